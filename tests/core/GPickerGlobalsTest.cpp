#include <gtest/gtest.h>

#include <QColor>

#include "formula/VectorTools.h"
#include "windows/core/FGPickerGlobals.h"

TEST(ColourGlobals, TablesHoldTwoSidesOf256By256Colours) {
    EXPECT_EQ(sizeof(TGamut), 2u * 256u * 256u * sizeof(TColor32));
    // Sides are numbered 1 (obverse) and 2 (reverse), as the shade records store them.
    EXPECT_EQ(&ScreenGamut(1, 0, 0), &ScreenGamut.Entries[0][0][0]);
    EXPECT_EQ(&ScreenGamut(2, 255, 7), &ScreenGamut.Entries[1][255][7]);
    EXPECT_EQ(&ExportGamut(2, 3, 255), &ExportGamut.Entries[1][3][255]);
}

TEST(ColourGlobals, PageOrderColoursAreTheViewColoursWithRedAndBlueExchanged) {
    EXPECT_EQ(CurveColorBGRA, VectorTools::SwapRedBlue(CurveColor));
    EXPECT_EQ(ExportBackColor, VectorTools::SwapRedBlue(SurfaceBackColor));
    EXPECT_EQ(CurveColor >> 24, 0xFFu);
    EXPECT_EQ(SurfaceBackColor >> 24, 0xFFu);
}

TEST(ColourGlobals, StartAsTheColourWindowsMarkersGiveThem) {
    // Curve marker: hue box (30, 45), meter column 141; background marker: hue
    // box (112, 89), column 98. Box 176 x 176 (hue across, saturation down),
    // meters lightness = column / 175.
    struct Case {
        TColor32 colour;
        double hue, saturation, lightness;
    } cases[] = {{CurveColor, 30.0 / 176, 1 - 45.0 / 176, 141.0 / 175},
                 {SurfaceBackColor, 112.0 / 176, 1 - 89.0 / 176, 98.0 / 175}};
    for (const Case& c : cases) {
        const QColor q = QColor::fromRgb(c.colour);
        EXPECT_NEAR(q.hslHueF(), c.hue, 0.01);
        EXPECT_NEAR(q.hslSaturationF(), c.saturation, 0.02);
        EXPECT_NEAR(q.lightnessF(), c.lightness, 0.01);
    }
}
