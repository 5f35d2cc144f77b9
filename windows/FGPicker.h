#pragma once
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/TBitmap32.h"
#include "windows/TPaintBox32.h"
#include "windows/core/ColourTables.h"
#include "windows/core/FMainFormState.h"

class QLabel;

// One light or reflectivity slider.
struct ColorSlider {
    TPaintBox32* Control = nullptr;
    TColor32 BarColour = 0;
    std::uint8_t Value = 0; // 0 to 127
};

// The colour window: twelve sliders from which the surface's colour tables are
// computed, a hue and saturation box and two lightness meters for the curve and
// surface background colours. Creating it fills the colour globals and shows it.
class TGPicker : public QWidget {
    Q_OBJECT
public:
    explicit TGPicker(QWidget* parent = nullptr);
    ~TGPicker() override;

    QLabel* AmbLabel = nullptr;
    TPaintBox32 *ALRed = nullptr, *ALGreen = nullptr, *ALBlue = nullptr;
    QLabel* PLLabel = nullptr;
    TPaintBox32 *PLRed = nullptr, *PLGreen = nullptr, *PLBlue = nullptr;
    QLabel* ObverseColorsLabel = nullptr;
    TPaintBox32* gamutObverse = nullptr;
    QLabel* ReverseColorsLabel = nullptr;
    TPaintBox32* gamutReverse = nullptr;
    QLabel* ObverseReflLabel = nullptr;
    TPaintBox32 *OReflRed = nullptr, *OReflGreen = nullptr, *OReflBlue = nullptr;
    QLabel* ReverseReflLabel = nullptr;
    TPaintBox32 *RReflRed = nullptr, *RReflGreen = nullptr, *RReflBlue = nullptr;
    QLabel* HuesLabel = nullptr;
    TPaintBox32* HSBox = nullptr;
    QLabel* ccLabel = nullptr;
    TPaintBox32* ccBox = nullptr;
    QLabel* bcLabel = nullptr;
    TPaintBox32* bcBox = nullptr;

    std::unique_ptr<TBitmap32> HSBitmap;
    TGamutCoefs Coef{};
    TColor32 CurvesHue = 0;
    TColor32 BackHue = 0;
    std::array<TColor32, 3> BarColours{0xFFFF0000u, 0xFF00AA00u, 0xFF0000FFu};
    TToneCurve Tone{};
    TPixel CurvesHSPoint{30, 45};
    TPixel BackHSPoint{112, 89};
    std::int32_t CurvesMeterX = 141;
    std::int32_t BackMeterX = 98;
    std::array<ColorSlider, SliderCount> Sliders;

    void ComputeGamuts();
    void ComputeBGRAGAmuts();
    void DrawGamuts();
    void DrawControl(int Index);
    void FillHSbm();
    void FillMeter(TBitmap32& Meter, TColor32 Colour);
    void DrawHSandMeters();
    void UpdateAll();
    void DispatchGamutsChanged();
    void DispatchBackgroundChanged();
    void DispatchCurvesColorChanged();

    void MouseDownInControl(TPaintBox32* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                            int Y);
    void MouseDownInHSBox(TPaintBox32* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                          int Y);
    void MouseDownInMBox(TPaintBox32* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                         int Y);

signals:
    // A click changed a slider, a colour marker or a meter: what a file of the surface
    // kind stores.
    void SettingsChanged();

private:
    // Recolours the surface, or only its background; while a computation runs,
    // once it has ended.
    void RedrawSurface(bool BackgroundOnly);
    void RedrawWaitingSurface();
    void BuildLayout();
    void CreateAll();
    void SetCurveMeter();
    void SetBackMeter();

    bool RecolourWaiting = false;
    bool BackgroundWaiting = false;
};

extern TGPicker* gPicker;
