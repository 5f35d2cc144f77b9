/*
 * Implements the colour window. Twelve sliders feed the gamut coefficients, a hue and saturation
 * box sets two hues, and two meters turn those hues into the curve and surface background colours.
 * Construction builds the widgets, fills every table and picture, and only then registers the
 * window in gPicker. Each mouse handler changes one value, recomputes what depends on it, redraws,
 * and passes the change on to the surface. It emits SettingsChanged only when a stored value
 * actually moved. Surface redraws asked for while the main form computes are merged into one
 * callback that runs when the form is idle.
 */
#include "windows/FGPicker.h"

#include <QLabel>
#include <QPointer>

#include "windows/core/ColourPictures.h"
#include "windows/core/FGPickerGlobals.h"
#include "windows/core/resstrings.h"

// Set by the constructor; the destructor clears it only if it still points at that window.
TGPicker* gPicker = nullptr;

namespace {

constexpr TColor32 MarkEdge = 0xFF000000u;
constexpr TColor32 MarkFill = 0xFFFFFF00u;

QLabel* MakeLabel(QWidget* parent, int left, int top) {
    auto* label = new QLabel(parent);
    label->move(left, top);
    return label;
}

} // namespace

// A top-level window even when it has a parent.
TGPicker::TGPicker(QWidget* parent) : QWidget(parent, Qt::Window) {
    BuildLayout();
    CreateAll();
    gPicker = this;
    show();
}

TGPicker::~TGPicker() {
    if (gPicker == this) gPicker = nullptr;
    HSBitmap.reset();
}

void TGPicker::BuildLayout() {
    setFixedSize(552, 314);
    move(150, 0);
    // The tag is the slider's index in Sliders; MouseDownInControl reads it back to find which
    // slider was clicked.
    auto slider = [this](int left, int top, int tag) {
        auto* box = new TPaintBox32(this, left, top, SliderWidth, SliderHeight);
        box->Tag = tag;
        box->OnMouseDown = [this](TPaintBox32* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            MouseDownInControl(s, b, m, x, y);
        };
        return box;
    };
    auto mbox = [this](int left, int top, int width, int height) {
        auto* box = new TPaintBox32(this, left, top, width, height);
        box->OnMouseDown = [this](TPaintBox32* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            MouseDownInMBox(s, b, m, x, y);
        };
        return box;
    };

    AmbLabel = MakeLabel(this, 8, 12);
    ALRed = slider(9, 28, 0);
    ALGreen = slider(9, 44, 1);
    ALBlue = slider(9, 60, 2);
    PLLabel = MakeLabel(this, 168, 12);
    PLRed = slider(169, 28, 3);
    PLGreen = slider(169, 44, 4);
    PLBlue = slider(169, 60, 5);
    ObverseColorsLabel = MakeLabel(this, 8, 76);
    gamutObverse = mbox(8, 92, GamutBoxSize, GamutBoxSize);
    ReverseColorsLabel = MakeLabel(this, 169, 76);
    gamutReverse = mbox(168, 92, GamutBoxSize, GamutBoxSize);
    ObverseReflLabel = MakeLabel(this, 8, 232);
    OReflRed = slider(9, 248, 6);
    OReflGreen = slider(9, 264, 7);
    OReflBlue = slider(9, 280, 8);
    ReverseReflLabel = MakeLabel(this, 169, 232);
    RReflRed = slider(169, 248, 9);
    RReflGreen = slider(169, 264, 10);
    RReflBlue = slider(169, 280, 11);
    HuesLabel = MakeLabel(this, 344, 20);
    // The box has its own handler, because left and right clicks move different markers.
    HSBox = new TPaintBox32(this, 344, 36, HSBoxSize, HSBoxSize);
    HSBox->OnMouseDown = [this](TPaintBox32* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        MouseDownInHSBox(s, b, m, x, y);
    };
    ccLabel = MakeLabel(this, 344, 220);
    ccBox = mbox(344, 236, HSBoxSize, MeterHeight);
    bcLabel = MakeLabel(this, 344, 256);
    bcBox = mbox(344, 272, HSBoxSize, MeterHeight);
}

void TGPicker::CreateAll() {
    FillToneCurve(Tone);
    setWindowTitle(QString::fromUtf8(resstrings::eshowcolorcontrols));

    // This order must match the tags given in BuildLayout, so that Sliders[Tag].Control is the box
    // that carries that tag.
    TPaintBox32* controls[SliderCount] = {ALRed,    ALGreen,    ALBlue,    PLRed,    PLGreen,    PLBlue,
                                          OReflRed, OReflGreen, OReflBlue, RReflRed, RReflGreen, RReflBlue};
    for (int j = 0; j < SliderCount; ++j)
        Sliders[j].Control = controls[j];
    for (int j = 0; j < SliderCount; ++j) {
        // j % 3 gives red, green, blue in turn for each group of three sliders.
        Sliders[j].BarColour = BarColours[j % 3];
        Sliders[j].Value = SliderStartValue();
        // The buffer is sized before DrawControl draws the bar into it.
        Sliders[j].Control->Buffer.SetSize(SliderWidth, SliderHeight);
        DrawControl(j);
    }

    gamutObverse->Buffer.SetSize(GamutBoxSize, GamutBoxSize);
    gamutReverse->Buffer.SetSize(GamutBoxSize, GamutBoxSize);
    // ComputeGamuts reads the slider values, so it runs only after all of them are set.
    ComputeGamuts();
    DrawGamuts();

    ccBox->Buffer.SetSize(HSBoxSize, MeterHeight);
    bcBox->Buffer.SetSize(HSBoxSize, MeterHeight);
    // HSBitmap keeps the picture without markers; each redraw copies it into HSBox first, so old
    // markers never remain.
    HSBitmap = std::make_unique<TBitmap32>(HSBoxSize, HSBoxSize);
    HSBox->Buffer.SetSize(HSBoxSize, HSBoxSize);
    FillHSbm();

    CurvesMeterX = 141;
    BackMeterX = 98;
    CurvesHSPoint = {30, 45};
    BackHSPoint = {112, 89};
    // Besides drawing, this sets CurvesHue and BackHue and, through the meters, CurveColor and
    // SurfaceBackColor.
    DrawHSandMeters();

    AmbLabel->setText(QString::fromUtf8(resstrings::eamb));
    PLLabel->setText(QString::fromUtf8(resstrings::epl));
    ObverseColorsLabel->setText(QString::fromUtf8(resstrings::eobversecolors));
    ReverseColorsLabel->setText(QString::fromUtf8(resstrings::ereversecolors));
    ObverseReflLabel->setText(QString::fromUtf8(resstrings::eobverserefl));
    ReverseReflLabel->setText(QString::fromUtf8(resstrings::ereverserefl));
    HuesLabel->setText(QString::fromUtf8(resstrings::ehues));
    ccLabel->setText(QString::fromUtf8(resstrings::ecurvescolor));
    bcLabel->setText(QString::fromUtf8(resstrings::ebackcolor));
    for (QLabel* label : {AmbLabel, PLLabel, ObverseColorsLabel, ReverseColorsLabel, ObverseReflLabel,
                          ReverseReflLabel, HuesLabel, ccLabel, bcLabel})
        label->adjustSize();
}

void TGPicker::ComputeGamuts() {
    TSliderValues values{};
    for (int j = 0; j < SliderCount; ++j)
        values[j] = Sliders[j].Value;
    // The slider box width is passed as the scale for the slider values.
    ComputeCoefs(values, ALRed->width(), Coef);
    FillScreenGamut(Tone, Coef, ScreenGamut);
}

void TGPicker::ComputeBGRAGAmuts() {
    // Derived from ScreenGamut, so it is valid only after ComputeGamuts; the export calls it just
    // before rendering.
    FillExportGamut(ScreenGamut, ExportGamut);
}

void TGPicker::DrawGamuts() {
    DrawGamutPicture(gamutObverse->Buffer, ScreenGamut, 1);
    DrawGamutPicture(gamutReverse->Buffer, ScreenGamut, 2);
    gamutObverse->Repaint();
    gamutReverse->Repaint();
}

void TGPicker::DrawControl(int Index) {
    // Indices outside the sliders are ignored.
    if (Index < 0 || Index >= SliderCount) return;
    ColorSlider& s = Sliders[Index];
    // A value from a file may lie beyond the bar; the slider shows what the tables use.
    if (s.Value > MaxSliderValue) s.Value = MaxSliderValue;
    DrawSliderBar(s.Control->Buffer, s.Value, s.BarColour);
    s.Control->Repaint();
}

void TGPicker::FillHSbm() {
    ::FillHSbm(*HSBitmap);
}

void TGPicker::FillMeter(TBitmap32& Meter, TColor32 Colour) {
    ::FillMeter(Meter, Colour);
}

void TGPicker::SetCurveMeter() {
    CurvesMeterX = ClampToPicture(CurvesMeterX);
    FillMeter(ccBox->Buffer, CurvesHue);
    // The colour is read before the diamond is drawn, so the marker's own pixels never become the
    // curve colour.
    CurveColor = ccBox->Buffer.Pixel(CurvesMeterX, MeterMarkRow);
    CurveColorBGRA = FGPicker::SwapRedBlue(CurveColor);
    DrawDiamondMark(ccBox->Buffer, {CurvesMeterX, MeterMarkRow}, MarkEdge, MarkFill);
}

void TGPicker::SetBackMeter() {
    BackMeterX = ClampToPicture(BackMeterX);
    FillMeter(bcBox->Buffer, BackHue);
    // As in SetCurveMeter, the colour is sampled before the X mark covers that pixel.
    SurfaceBackColor = bcBox->Buffer.Pixel(BackMeterX, MeterMarkRow);
    ExportBackColor = FGPicker::SwapRedBlue(SurfaceBackColor);
    DrawXMark(bcBox->Buffer, {BackMeterX, MeterMarkRow});
}

void TGPicker::DrawHSandMeters() {
    // Clamped so that the pixel reads below stay inside the bitmap.
    CurvesHSPoint = {ClampToPicture(CurvesHSPoint.X), ClampToPicture(CurvesHSPoint.Y)};
    BackHSPoint = {ClampToPicture(BackHSPoint.X), ClampToPicture(BackHSPoint.Y)};

    HSBitmap->DrawTo(HSBox->Buffer, 0, 0);
    // Hues come from the clean HSBitmap, not from HSBox, which already has markers on it.
    CurvesHue = HSBitmap->Pixel(CurvesHSPoint.X, CurvesHSPoint.Y);
    BackHue = HSBitmap->Pixel(BackHSPoint.X, BackHSPoint.Y);
    DrawDiamondMark(HSBox->Buffer, CurvesHSPoint, MarkEdge, MarkFill);
    DrawXMark(HSBox->Buffer, BackHSPoint);
    HSBox->Repaint();

    // The meters are filled from the hues just read, so they come after them.
    SetCurveMeter();
    ccBox->Repaint();
    SetBackMeter();
    bcBox->Repaint();
}

void TGPicker::UpdateAll() {
    // Redrawing each slider also clamps any value above MaxSliderValue before the gamuts use it.
    for (int j = 0; j < SliderCount; ++j)
        DrawControl(j);
    ComputeGamuts();
    DrawGamuts();
    DispatchGamutsChanged();
}

void TGPicker::DispatchGamutsChanged() {
    // A gamut change recolours the whole surface; a background change repaints only the
    // background.
    RedrawSurface(false);
}

void TGPicker::DispatchBackgroundChanged() {
    RedrawSurface(true);
}

void TGPicker::RedrawSurface(bool BackgroundOnly) {
    if (!SurfaceColourTarget) return;
    if (MainForm && MainForm->Computing()) {
        // The recolouring draws the surface curves, which opens a busy bracket of
        // its own: it waits for the running computation to end.
        const bool queued = RecolourWaiting || BackgroundWaiting;
        (BackgroundOnly ? BackgroundWaiting : RecolourWaiting) = true;
        if (!queued)
            MainForm->WhenIdle([picker = QPointer<TGPicker>(this)] {
                if (picker) picker->RedrawWaitingSurface();
            });
        return;
    }
    if (BackgroundOnly)
        SurfaceColourTarget->PaintBackground();
    else
        SurfaceColourTarget->Recolor();
}

void TGPicker::RedrawWaitingSurface() {
    const bool all = RecolourWaiting, background = BackgroundWaiting;
    // The flags are cleared before redrawing, so a request made during the redraw starts a new
    // wait instead of being absorbed.
    RecolourWaiting = BackgroundWaiting = false;
    if (!SurfaceColourTarget) return;
    // A full recolouring paints the background as well.
    if (all)
        SurfaceColourTarget->Recolor();
    else if (background)
        SurfaceColourTarget->PaintBackground();
}

void TGPicker::DispatchCurvesColorChanged() {}

void TGPicker::MouseDownInControl(TPaintBox32* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    // A null sender gives -1, which the range check rejects.
    const int j = Sender ? Sender->Tag : -1;
    if (j < 0 || j >= SliderCount) return;
    const std::uint8_t before = Sliders[j].Value;
    Sliders[j].Value = SliderValueAt(X);
    DrawControl(j);
    ComputeGamuts();
    DrawGamuts();
    DispatchGamutsChanged();
    // The sliders and gamuts are redrawn even for an unchanged value; only the signal depends on a
    // change.
    if (Sliders[j].Value != before) emit SettingsChanged();
}

void TGPicker::MouseDownInHSBox(TPaintBox32*, Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
    // For any button other than left or right, no marker moves, but the box and meters are still
    // redrawn.
    const TPixel curves = CurvesHSPoint, back = BackHSPoint;
    if (Button == Qt::LeftButton)
        CurvesHSPoint = {ClampToPicture(X), ClampToPicture(Y)};
    else if (Button == Qt::RightButton)
        BackHSPoint = {ClampToPicture(X), ClampToPicture(Y)};
    DrawHSandMeters();
    if (CurvesHSPoint != curves || BackHSPoint != back) emit SettingsChanged();
}

void TGPicker::MouseDownInMBox(TPaintBox32* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    // A sender that is neither meter changes nothing and emits nothing.
    const std::int32_t curves = CurvesMeterX, back = BackMeterX;
    if (Sender == ccBox) {
        CurvesMeterX = ClampToPicture(X);
        SetCurveMeter();
        DispatchCurvesColorChanged();
        ccBox->Repaint();
    } else if (Sender == bcBox) {
        BackMeterX = ClampToPicture(X);
        SetBackMeter();
        DispatchBackgroundChanged();
        bcBox->Repaint();
    }
    if (CurvesMeterX != curves || BackMeterX != back) emit SettingsChanged();
}
