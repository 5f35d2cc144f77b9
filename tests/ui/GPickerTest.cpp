/*
 * Tests for the TGPicker colour-control window: its layout and texts, seeded slider start values,
 * how slider, hue-box and meter clicks become values, colours and the screen and export tables,
 * and when the surface hears of a change. The fixture seeds the slider values and builds a picker.
 * It then points the global SurfaceColourTarget at a CountingSurface, so each test can count the
 * Recolor and PaintBackground calls that its own actions cause. Computation tests swap MainForm
 * for a local state and restore it afterwards.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>

#include "windows/FGPicker.h"
#include "windows/core/ColourPictures.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

// Red and blue exchanged, written out byte by byte.
TColor32 Swapped(TColor32 c) {
    // Precedence makes each term (c >> n) & 0xFF; for example 0xFF112233 becomes 0xFF332211, with
    // alpha and green kept in place.
    const TColor32 a = c >> 24 & 0xFF, r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return a << 24 | b << 16 | g << 8 | r;
}

// Counting both calls separately lets tests tell a full recolour from a background-only repaint.
struct CountingSurface : TSurfaceColourTarget {
    int Recolors = 0, Backgrounds = 0;
    void Recolor() override { ++Recolors; }
    void PaintBackground() override { ++Backgrounds; }
};

class GPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seeding before construction makes the random start values repeatable;
        // SlidersStartAt90PlusUpTo29AndShowTheirValue relies on this.
        SeedSliderValues(12345);
        Picker = std::make_unique<TGPicker>();
        // Set only after the picker exists, so only calls caused by the test's own actions reach
        // the counter.
        SurfaceColourTarget = &Surface;
    }
    void TearDown() override {
        // Cleared before the picker goes, so the global never points at Surface once the fixture's
        // members are destroyed.
        SurfaceColourTarget = nullptr;
        Picker.reset();
    }
    // The default y of 3 is the middle row of a 7-pixel-high slider.
    void Click(TPaintBox32* box, int x, int y = 3, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(box, button, {}, QPoint(x, y));
    }
    // Any pixel differing from 0xFFC0C0C0 counts as bar; a value v shows as v + 1 such pixels, so
    // 0 still gives 1 and 127 gives 128.
    int BarPixels(const TPaintBox32* slider, int row) {
        int n = 0;
        for (int x = 0; x < SliderWidth; ++x)
            n += slider->Buffer.Pixel(x, row) != 0xFFC0C0C0u;
        return n;
    }

    CountingSurface Surface;
    std::unique_ptr<TGPicker> Picker;
};

TEST_F(GPickerTest, WindowLayoutAndTexts) {
    EXPECT_EQ(Picker->windowTitle().toStdString(), "Controles de Color");
    EXPECT_EQ(Picker->size(), QSize(552, 314));
    EXPECT_EQ(Picker->pos(), QPoint(150, 0));
    EXPECT_TRUE(Picker->isVisible());
    // Construction registers the picker in gPicker, and destruction clears it again (checked
    // below).
    EXPECT_EQ(gPicker, Picker.get());
    EXPECT_EQ(Picker->HSBox->geometry(), QRect(344, 36, 176, 176));
    EXPECT_EQ(Picker->bcBox->geometry(), QRect(344, 272, 176, 12));
    EXPECT_EQ(Picker->RReflBlue->geometry(), QRect(169, 280, 128, 7));
    EXPECT_EQ(Picker->gamutReverse->geometry(), QRect(168, 92, 128, 128));
    const std::pair<QLabel*, const char*> labels[] = {{Picker->AmbLabel, "Luz Ambiental"},
                                                      {Picker->PLLabel, "Foco puntual"},
                                                      {Picker->ObverseColorsLabel, "Colores Anverso"},
                                                      {Picker->ReverseColorsLabel, "Colores Reverso"},
                                                      {Picker->ObverseReflLabel, "Reflectividad Anverso"},
                                                      {Picker->ReverseReflLabel, "Reflectividad Reverso"},
                                                      {Picker->HuesLabel, "Tonos de Color"},
                                                      {Picker->ccLabel, "Color de las curvas"},
                                                      {Picker->bcLabel, "Color de fondo"}};
    for (auto [label, text] : labels)
        EXPECT_EQ(label->text().toStdString(), text);
    Picker.reset();
    EXPECT_EQ(gPicker, nullptr);
}

// Slider colours cycle red, green, blue with j % 3, so the sliders come in RGB triples: index 4 is
// the second triple's green (PLGreen), index 9 the fourth triple's red (RReflRed).
TEST_F(GPickerTest, SlidersStartAt90PlusUpTo29AndShowTheirValue) {
    std::array<int, SliderCount> first{};
    for (int j = 0; j < SliderCount; ++j) {
        const ColorSlider& s = Picker->Sliders[j];
        first[j] = s.Value;
        EXPECT_GE(s.Value, 90);
        EXPECT_LE(s.Value, 119);
        EXPECT_EQ(s.Control->Tag, j);
        EXPECT_EQ(s.BarColour, (std::array<TColor32, 3>{0xFFFF0000u, 0xFF00AA00u, 0xFF0000FFu}[j % 3]));
        EXPECT_EQ(BarPixels(s.Control, 3), s.Value + 1);
        // Column 0 is always filled because the bar is at least one pixel long.
        EXPECT_EQ(s.Control->Buffer.Pixel(0, 0), s.BarColour);
    }
    EXPECT_EQ(Picker->Sliders[4].Control, Picker->PLGreen);
    EXPECT_EQ(Picker->Sliders[9].Control, Picker->RReflRed);
    // The same seed gives the same start values.
    Picker.reset();
    SeedSliderValues(12345);
    Picker = std::make_unique<TGPicker>();
    for (int j = 0; j < SliderCount; ++j)
        EXPECT_EQ(Picker->Sliders[j].Value, first[j]);
}

// The click's x becomes the value directly, capped at 127: x = 140 gives 127 and a 128-pixel bar.
// Rows 0, 6 and 2 all agree, so the bar fills the slider's full height. Each of the three clicks
// recolours the surface once.
TEST_F(GPickerTest, SliderClickSetsValueRecomputesTablesAndRecolours) {
    Click(Picker->ALGreen, 140);
    EXPECT_EQ(Picker->Sliders[1].Value, 127);
    EXPECT_EQ(BarPixels(Picker->ALGreen, 0), 128);
    Click(Picker->ALGreen, 0);
    EXPECT_EQ(Picker->Sliders[1].Value, 0);
    EXPECT_EQ(BarPixels(Picker->ALGreen, 6), 1);
    Click(Picker->ALGreen, 77);
    EXPECT_EQ(Picker->Sliders[1].Value, 77);
    EXPECT_EQ(BarPixels(Picker->ALGreen, 2), 78);
    EXPECT_EQ(Surface.Recolors, 3);

    // Every slider at 0: every entry is Tone[0] in all three channels.
    for (const ColorSlider& s : Picker->Sliders)
        Click(s.Control, 0);
    // A step of 15 samples 0, 15, ..., 255, since 255 = 17 * 15. It covers both ends of both
    // sides' tables.
    for (int side = 1; side <= 2; ++side)
        for (int a = 0; a < 256; a += 15)
            for (int p = 0; p < 256; p += 15)
                ASSERT_EQ(ScreenGamut(side, a, p), 0xFF141414u);
    EXPECT_EQ(Picker->gamutReverse->Buffer.Pixel(127, 0), 0xFF141414u);
    // One recolour for every slider click.
    EXPECT_EQ(Surface.Recolors, 3 + SliderCount);
}

// Values are written straight into the sliders, as a file would, so one UpdateAll must redraw
// everything and recolour once. In the 128 x 128 pictures, x runs from a = 0 to a = 255, and y
// runs from p = 255 at the top to p = 0 at the bottom. Side 1 shows in gamutObverse, side 2 in
// gamutReverse.
TEST_F(GPickerTest, TablePicturesShowTheScreenTable) {
    for (int j = 0; j < SliderCount; ++j)
        Picker->Sliders[j].Value = static_cast<std::uint8_t>(10 * j + 5);
    Picker->UpdateAll();
    EXPECT_EQ(Surface.Recolors, 1);
    EXPECT_EQ(Picker->gamutObverse->Buffer.Pixel(0, 127), ScreenGamut(1, 0, 0));
    EXPECT_EQ(Picker->gamutObverse->Buffer.Pixel(127, 0), ScreenGamut(1, 255, 255));
    EXPECT_EQ(Picker->gamutReverse->Buffer.Pixel(127, 127), ScreenGamut(2, 255, 0));
    EXPECT_EQ(Picker->gamutReverse->Buffer.Pixel(0, 0), ScreenGamut(2, 0, 255));
    EXPECT_NE(ScreenGamut(1, 255, 255), ScreenGamut(2, 255, 255));
}

// 200 is above the slider range and is pulled back to 127 by UpdateAll.
TEST_F(GPickerTest, UpdateAllClampsSliderValuesFromAFile) {
    Picker->Sliders[0].Value = 200;
    Picker->UpdateAll();
    EXPECT_EQ(Picker->Sliders[0].Value, 127);
    EXPECT_EQ(BarPixels(Picker->ALRed, 0), 128);
}

TEST_F(GPickerTest, ExportTableIsTheScreenTableWithRedAndBlueExchanged) {
    Click(Picker->PLBlue, 20);
    // The export table is filled only by this explicit call. The full 256 x 256 sweep of each side
    // stops at the first mismatch.
    Picker->ComputeBGRAGAmuts();
    for (int side = 1; side <= 2; ++side)
        for (int a = 0; a < 256; ++a)
            for (int p = 0; p < 256; ++p)
                ASSERT_EQ(ExportGamut(side, a, p), Swapped(ScreenGamut(side, a, p)));
}

// The meters run from black at x = 0 to white at x = 175, and the hue box starts with pure red at
// its top-left corner. The curve colour is read from the curve meter at x = 141 and the background
// from its meter at x = 98. Hue follows hue-box x / 176 and lightness follows meter x / 175.
TEST_F(GPickerTest, ColoursAfterCreation) {
    const TBitmap32& cc = Picker->ccBox->Buffer;
    const TBitmap32& bc = Picker->bcBox->Buffer;
    const TBitmap32& hs = Picker->HSBox->Buffer;
    EXPECT_EQ(hs.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(cc.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(cc.Pixel(175, 0), 0xFFFFFFFFu);
    EXPECT_EQ(bc.Pixel(0, 11), 0xFF000000u);
    EXPECT_EQ(bc.Pixel(175, 11), 0xFFFFFFFFu);

    // The curve colour is the meter's colour under the marker, not the marker's yellow.
    EXPECT_NE(CurveColor, 0xFFFFFF00u);
    EXPECT_EQ(CurveColor, cc.Pixel(141, 0));
    EXPECT_EQ(CurveColorBGRA, Swapped(CurveColor));
    EXPECT_EQ(SurfaceBackColor, bc.Pixel(98, 0));
    EXPECT_EQ(ExportBackColor, Swapped(SurfaceBackColor));
    const QColor curve = QColor::fromRgba(CurveColor), back = QColor::fromRgba(SurfaceBackColor);
    EXPECT_NEAR(curve.hslHueF(), 30.0 / 176, 0.01);
    EXPECT_NEAR(curve.lightnessF(), 141.0 / 175, 0.01);
    EXPECT_NEAR(back.hslHueF(), 112.0 / 176, 0.01);
    EXPECT_NEAR(back.lightnessF(), 98.0 / 175, 0.01);
    EXPECT_EQ(Picker->CurvesHue, Picker->HSBitmap->Pixel(30, 45));
    EXPECT_EQ(Picker->BackHue, Picker->HSBitmap->Pixel(112, 89));

    // Diamond in the curve meter, X in the background meter, both in the hue box.
    EXPECT_EQ(cc.Pixel(141, 6), 0xFFFFFF00u);
    EXPECT_EQ(cc.Pixel(143, 7), 0xFF000000u);
    EXPECT_EQ(cc.Pixel(141, 3), 0xFF000000u);
    EXPECT_EQ(cc.Pixel(141, 2), CurveColor);
    EXPECT_EQ(bc.Pixel(98, 6), 0xFFFFFFFFu);
    EXPECT_EQ(bc.Pixel(95, 3), 0xFF000000u);
    EXPECT_EQ(bc.Pixel(101, 9), 0xFF000000u);
    EXPECT_EQ(hs.Pixel(30, 45), 0xFFFFFF00u);
    EXPECT_EQ(hs.Pixel(33, 45), 0xFF000000u);
    EXPECT_EQ(hs.Pixel(112, 89), 0xFFFFFFFFu);
    EXPECT_EQ(hs.Pixel(109, 92), 0xFF000000u);
    // The hue picture itself keeps no marker.
    EXPECT_NE(Picker->HSBitmap->Pixel(30, 45), 0xFFFFFF00u);
}

// A left click sets the curve hue point and a right click the background one. The meter positions
// stay, so each colour is re-read at x = 141 or 98 with the new hue.
TEST_F(GPickerTest, HueBoxClicksMoveTheMarkersByButton) {
    Click(Picker->HSBox, 100, 20, Qt::LeftButton);
    EXPECT_EQ(Picker->CurvesHSPoint.X, 100);
    EXPECT_EQ(Picker->CurvesHSPoint.Y, 20);
    EXPECT_EQ(Picker->CurvesHue, Picker->HSBitmap->Pixel(100, 20));
    EXPECT_EQ(CurveColor, Picker->ccBox->Buffer.Pixel(141, 0));
    EXPECT_NEAR(QColor::fromRgba(CurveColor).hslHueF(), 100.0 / 176, 0.01);

    const TColor32 curve = CurveColor;
    Click(Picker->HSBox, 10, 150, Qt::RightButton);
    EXPECT_EQ(Picker->BackHSPoint.X, 10);
    EXPECT_EQ(Picker->BackHSPoint.Y, 150);
    EXPECT_EQ(CurveColor, curve);
    EXPECT_EQ(SurfaceBackColor, Picker->bcBox->Buffer.Pixel(98, 0));
    EXPECT_EQ(ExportBackColor, Swapped(SurfaceBackColor));
    // A right click does not reach the surface at once.
    EXPECT_EQ(Surface.Backgrounds, 0);

    // The middle button only redraws: positions set directly (as a file sets them)
    // are taken, clamped into the picture.
    Picker->CurvesHSPoint = {300, -5};
    Picker->BackHSPoint = {-40, 1000};
    Picker->CurvesMeterX = -3;
    Picker->BackMeterX = 999;
    // Out-of-range points and meter positions are clamped to 0..175. The meter ends then give
    // black for the curve colour (x = 0) and white for the background (x = 175).
    Click(Picker->HSBox, 50, 50, Qt::MiddleButton);
    EXPECT_EQ(Picker->CurvesHSPoint.X, 175);
    EXPECT_EQ(Picker->CurvesHSPoint.Y, 0);
    EXPECT_EQ(Picker->BackHSPoint.X, 0);
    EXPECT_EQ(Picker->BackHSPoint.Y, 175);
    EXPECT_EQ(Picker->CurvesMeterX, 0);
    EXPECT_EQ(Picker->BackMeterX, 175);
    EXPECT_EQ(CurveColor, 0xFF000000u);
    EXPECT_EQ(SurfaceBackColor, 0xFFFFFFFFu);
}

TEST_F(GPickerTest, MeterClicksSetTheColours) {
    Click(Picker->ccBox, 0, 6);
    EXPECT_EQ(Picker->CurvesMeterX, 0);
    EXPECT_EQ(CurveColor, 0xFF000000u);
    EXPECT_EQ(Picker->ccBox->Buffer.Pixel(0, 6), 0xFFFFFF00u);
    // Moving the marker to x = 0 restores the meter colour at the old spot, x = 141.
    EXPECT_EQ(Picker->ccBox->Buffer.Pixel(141, 6), Picker->ccBox->Buffer.Pixel(141, 0));
    // The right button on the curve meter also picks the colour, here white at x = 175.
    Click(Picker->ccBox, 175, 2, Qt::RightButton);
    EXPECT_EQ(CurveColor, 0xFFFFFFFFu);
    Click(Picker->ccBox, 60, 6);
    EXPECT_EQ(CurveColor, Picker->ccBox->Buffer.Pixel(60, 0));
    EXPECT_EQ(CurveColorBGRA, Swapped(CurveColor));
    EXPECT_EQ(Surface.Backgrounds, 0);

    Click(Picker->bcBox, 30, 6);
    EXPECT_EQ(Picker->BackMeterX, 30);
    EXPECT_EQ(SurfaceBackColor, Picker->bcBox->Buffer.Pixel(30, 0));
    EXPECT_EQ(ExportBackColor, Swapped(SurfaceBackColor));
    EXPECT_EQ(Picker->bcBox->Buffer.Pixel(30, 6), 0xFFFFFFFFu);
    // A background-meter click paints the background once without a full recolour, while
    // curve-meter clicks reach the surface not at all.
    EXPECT_EQ(Surface.Backgrounds, 1);
    EXPECT_EQ(Surface.Recolors, 0);
}

// The table pictures react to no button: colours, table entries, picture pixels and surface counts
// all stay the same.
TEST_F(GPickerTest, ClicksOnTheTablePicturesChangeNothing) {
    const TColor32 curve = CurveColor, back = SurfaceBackColor, entry = ScreenGamut(1, 200, 100);
    const QImage obverse = Picker->gamutObverse->Buffer.Image.copy();
    Click(Picker->gamutObverse, 64, 64);
    Click(Picker->gamutReverse, 10, 100, Qt::RightButton);
    EXPECT_EQ(CurveColor, curve);
    EXPECT_EQ(SurfaceBackColor, back);
    EXPECT_EQ(ScreenGamut(1, 200, 100), entry);
    EXPECT_EQ(Picker->gamutObverse->Buffer.Image, obverse);
    EXPECT_EQ(Surface.Recolors + Surface.Backgrounds, 0);
}

TEST_F(GPickerTest, DuringAComputationColoursChangeAndTheSurfaceIsRedrawnWhenItEnds) {
    TMainFormState state;
    TMainFormState* previous = MainForm;
    // MainForm is swapped for a local state so that WatchScope brackets act on it; it is restored
    // at the end.
    MainForm = &state;
    {
        WatchScope outer(state);
        {
            // An inner bracket's end clears Busy; the outer computation still runs.
            WatchScope inner(state);
        }
        Click(Picker->OReflRed, 0);
        Click(Picker->RReflRed, 0);
        Click(Picker->OReflGreen, 0);
        Click(Picker->RReflGreen, 0);
        Click(Picker->ALBlue, 0);
        Click(Picker->bcBox, 20, 6);
        // Bits 8 to 23 are the red and green bytes. They equal 0x14, the level an all-zero table
        // showed, so the table is recomputed during the computation even though the surface is not
        // told.
        EXPECT_EQ((ScreenGamut(1, 255, 255) >> 8) & 0xFFFF, 0x1414u);
        EXPECT_EQ(SurfaceBackColor, Picker->bcBox->Buffer.Pixel(20, 0));
        EXPECT_EQ(Surface.Recolors + Surface.Backgrounds, 0);
    }
    // The end of the outermost computation recolours once, background and all,
    // with no further call.
    EXPECT_EQ(Surface.Recolors, 1);
    // The pending recolour also covers the background change, so no separate PaintBackground
    // follows.
    EXPECT_EQ(Surface.Backgrounds, 0);
    // A background change alone waits as such.
    {
        WatchScope outer(state);
        Click(Picker->bcBox, 21, 6);
        EXPECT_EQ(Surface.Backgrounds, 0);
    }
    // With only a background change pending, the end of the bracket makes a single PaintBackground
    // call and no recolour.
    EXPECT_EQ(Surface.Backgrounds, 1);
    EXPECT_EQ(Surface.Recolors, 1);
    // Outside a computation at once.
    Click(Picker->bcBox, 22, 6);
    EXPECT_EQ(Surface.Backgrounds, 2);
    MainForm = previous;
}

} // namespace
