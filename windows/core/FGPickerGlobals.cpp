#include "windows/core/FGPickerGlobals.h"

#include <QColor>

#include "formula/VectorTools.h"

namespace {

// The colour window's hue box is 176 x 176 (hue across, saturation down, at
// lightness 0.5) and its meters are 176 wide (lightness column / 175). Its
// markers start at these places.
constexpr int HSBoxSize = 176;
constexpr int MeterLast = 175;
constexpr int CurvesHSX = 30, CurvesHSY = 45, CurvesMeterX = 141;
constexpr int BackHSX = 112, BackHSY = 89, BackMeterX = 98;

// The meter pixel under a marker: hue and saturation of the hue-box pixel at
// (X, Y), lightness of the meter column.
TColor32 MarkerColour(int X, int Y, int MeterX) {
    const QColor hue =
        QColor::fromHslF(static_cast<float>(X) / HSBoxSize, 1.0f - static_cast<float>(Y) / HSBoxSize, 0.5f);
    const QColor boxPixel = QColor::fromRgb(hue.rgb()); // quantised as the picture holds it
    const QColor meter = QColor::fromHslF(boxPixel.hslHueF(), boxPixel.hslSaturationF(),
                                          static_cast<float>(MeterX) / MeterLast);
    return meter.rgb() | 0xFF000000u;
}

} // namespace

TGamut ScreenGamut{};
TGamut ExportGamut{};
TColor32 CurveColor = MarkerColour(CurvesHSX, CurvesHSY, CurvesMeterX);
TColor32 SurfaceBackColor = MarkerColour(BackHSX, BackHSY, BackMeterX);
TColor32 CurveColorBGRA = VectorTools::SwapRedBlue(CurveColor);
TColor32 ExportBackColor = VectorTools::SwapRedBlue(SurfaceBackColor);
