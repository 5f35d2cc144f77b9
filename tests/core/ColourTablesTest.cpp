/*
 * Checks the colour tables, and the pictures drawn from them, against precomputed values. The tone
 * curve is tested at pinned entries, by its sum and by its shape. Tables builds a screen gamut
 * from slider values, and parameterised cases compare single entries of it with hand-computed
 * words. The other tests cover the export gamut's red-blue swap, slider clicks, seeded start
 * values, and the slider bar, gamut, hue box, meter and mark pictures, checked pixel by pixel
 * where the shape is simple.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "windows/core/ColourPictures.h"
#include "windows/core/ColourTables.h"

namespace {

// Expected values below were computed apart from this code, from the formulas
// with single-precision steps (a short script) and checked by hand at a few points.

TEST(ToneCurve, PinnedEntriesAndSum) {
    TToneCurve tone{};
    FillToneCurve(tone);
    const std::pair<int, int> pinned[] = {{0, 20},    {1, 21},    {2, 22},    {10, 30},   {50, 76},
                                          {100, 137}, {128, 170}, {200, 236}, {240, 253}, {245, 254},
                                          {246, 254}, {247, 255}, {248, 255}, {255, 255}};
    for (auto [i, v] : pinned)
        EXPECT_EQ(tone[i], v) << "entry " << i;
    // The sum covers all 256 entries, so a change at an unpinned entry still fails unless another
    // entry offsets it.
    EXPECT_EQ(std::accumulate(tone.begin(), tone.end(), 0), 40620);
}

TEST(ToneCurve, RisesAndSaturatesFrom247) {
    TToneCurve tone{};
    FillToneCurve(tone);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(tone[i], tone[i - 1]) << i;
    for (int i = 247; i < 256; ++i)
        EXPECT_EQ(tone[i], 255) << i;
    // Entry 246 still being below 255 shows that saturation starts exactly at 247.
    EXPECT_LT(tone[246], 255);
}

struct Tables {
    TToneCurve Tone{};
    TGamutCoefs Coef{};
    std::unique_ptr<TGamut> Screen = std::make_unique<TGamut>();

    // Order matters: the tone curve and the coefficients are filled before FillScreenGamut reads
    // them.
    explicit Tables(const TSliderValues& values) {
        FillToneCurve(Tone);
        ComputeCoefs(values, SliderWidth, Coef);
        FillScreenGamut(Tone, Coef, *Screen);
    }
    // Indexed by side (1 or 2), then ambient and point, each from 0 to 255.
    TColor32 operator()(int side, int a, int p) const { return (*Screen)(side, a, p); }
};

TEST(ColourTables, AllSlidersAtZeroGiveTone0Everywhere) {
    Tables t(TSliderValues{});
    for (int side = 1; side <= 2; ++side)
        for (int a = 0; a < 256; ++a)
            for (int p = 0; p < 256; ++p)
                ASSERT_EQ(t(side, a, p), 0xFF141414u) << side << a << p;
}

TEST(ColourTables, ScaleOfTheCoefficients) {
    TSliderValues v{};
    v.fill(127);
    TGamutCoefs coef{};
    ComputeCoefs(v, SliderWidth, coef);
    // 127 * 127 * 163.5825 / 128^2
    for (float c : coef)
        EXPECT_FLOAT_EQ(c, 161.036508f);
}

struct EntryCase {
    const char* Name;
    TSliderValues Values;
    int Side, Ambient, Point;
    TColor32 Expected;
};

class ColourTableEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ColourTableEntries, MatchTheFormula) {
    const EntryCase& e = GetParam();
    Tables t(e.Values);
    // The hex output shows the word actually produced, next to the case's name.
    EXPECT_EQ(t(e.Side, e.Ambient, e.Point), e.Expected)
        << e.Name << " side " << e.Side << " a " << e.Ambient << " p " << e.Point << std::hex << " got "
        << t(e.Side, e.Ambient, e.Point);
}

// Sliders: AL r g b, PL r g b, OR r g b, RR r g b.
constexpr TSliderValues Mixed{64, 0, 127, 0, 64, 127, 127, 127, 127, 64, 64, 0};
constexpr TSliderValues AllMax{127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
constexpr TSliderValues Ramp{100, 90, 80, 110, 120, 30, 50, 60, 70, 127, 1, 33};

INSTANTIATE_TEST_SUITE_P(
    HandComputed, ColourTableEntries,
    ::testing::Values(
        EntryCase{"mixed", Mixed, 1, 0, 0, 0xFF141414}, EntryCase{"mixed", Mixed, 1, 255, 0, 0xFF7214CD},
        EntryCase{"mixed", Mixed, 1, 0, 255, 0xFF1472CD}, EntryCase{"mixed", Mixed, 1, 255, 255, 0xFF7272FF},
        EntryCase{"mixed", Mixed, 1, 128, 64, 0xFF4129A2}, EntryCase{"mixed", Mixed, 2, 255, 0, 0xFF411414},
        EntryCase{"mixed", Mixed, 2, 0, 255, 0xFF144114}, EntryCase{"mixed", Mixed, 2, 17, 200, 0xFF173714},
        EntryCase{"allmax", AllMax, 1, 255, 0, 0xFFCDCDCD},
        EntryCase{"allmax", AllMax, 2, 255, 255, 0xFFFFFFFF},
        EntryCase{"allmax", AllMax, 2, 128, 64, 0xFFA2A2A2}, EntryCase{"ramp", Ramp, 1, 255, 255, 0xFF8FA86D},
        EntryCase{"ramp", Ramp, 1, 17, 200, 0xFF475829}, EntryCase{"ramp", Ramp, 2, 255, 0, 0xFFA91530},
        EntryCase{"ramp", Ramp, 2, 255, 255, 0xFFFF163B}, EntryCase{"ramp", Ramp, 2, 128, 64, 0xFF881525}));

TEST(ColourTables, SaturatedChannelShows255) {
    // All sliders at 127: 322 before clamping at (255, 255).
    Tables t(AllMax);
    EXPECT_EQ(t(1, 255, 255), 0xFFFFFFFFu);
    // At (200, 200) every channel is already clamped to 255.
    EXPECT_EQ(t(1, 200, 200), 0xFFFFFFFFu);
}

TEST(ColourTables, ExportSideIsScreenSideWithRedAndBlueExchanged) {
    Tables t(Ramp);
    auto exported = std::make_unique<TGamut>();
    FillExportGamut(*t.Screen, *exported);
    for (int side = 1; side <= 2; ++side) {
        for (int a = 0; a < 256; ++a)
            for (int p = 0; p < 256; ++p) {
                const TColor32 s = t(side, a, p), x = (*exported)(side, a, p);
                // For example, screen word 0xFF102030 must read 0xFF302010 in the export gamut:
                // alpha and green stay, and the two outer colour bytes swap.
                ASSERT_EQ(x, (s & 0xFF00FF00u) | ((s >> 16) & 0xFFu) | ((s & 0xFFu) << 16)) << a << " " << p;
            }
    }
    EXPECT_EQ(FGPicker::SwapRedBlue(0xFF102030u), 0xFF302010u);
}

TEST(Sliders, ValueOfAClickIsTheColumnClamped) {
    const std::pair<int, int> cases[] = {{-5, 0},    {0, 0},     {1, 1},     {64, 64},
                                         {127, 127}, {128, 127}, {1000, 127}};
    // Clicks outside the bar still give a value from 0 to 127.
    for (auto [x, v] : cases)
        EXPECT_EQ(SliderValueAt(x), v) << x;
}

TEST(Sliders, StartValuesLieIn90To119AndRepeatWithTheSeed) {
    SeedSliderValues(7);
    std::array<int, 200> first{};
    for (int& v : first)
        v = SliderStartValue();
    // Reseeding with 7 must replay the same 200 values. The flags low and high require both ends
    // of the range 90 to 119 to occur.
    SeedSliderValues(7);
    bool low = false, high = false;
    for (int v : first) {
        EXPECT_EQ(SliderStartValue(), v);
        EXPECT_GE(v, 90);
        EXPECT_LE(v, 119);
        low |= v == 90;
        high |= v == 119;
    }
    EXPECT_TRUE(low && high);
}

TEST(ColourPictures, SliderBarColoursValuePlusOnePixels) {
    TBitmap32 bm(SliderWidth, SliderHeight);
    for (int value : {0, 1, 64, 127}) {
        DrawSliderBar(bm, static_cast<std::uint8_t>(value), 0xFF00AA00u);
        for (int y = 0; y < SliderHeight; ++y) {
            int coloured = 0;
            for (int x = 0; x < SliderWidth; ++x) {
                const TColor32 c = bm.Pixel(x, y);
                EXPECT_TRUE(c == 0xFF00AA00u || c == 0xFFC0C0C0u);
                coloured += c == 0xFF00AA00u;
            }
            // The count is value + 1 because the bar covers columns 0 to value inclusive.
            EXPECT_EQ(coloured, value + 1) << value;
        }
    }
}

TEST(ColourPictures, GamutPictureCornersAndOrientation) {
    Tables t(Ramp);
    TBitmap32 bm(GamutBoxSize, GamutBoxSize);
    DrawGamutPicture(bm, *t.Screen, 2);
    // Ambient rises to the right and point rises upward, so row 127 is point 0 and row 0 is point
    // 255.
    EXPECT_EQ(bm.Pixel(0, 127), t(2, 0, 0));
    EXPECT_EQ(bm.Pixel(127, 127), t(2, 255, 0));
    EXPECT_EQ(bm.Pixel(0, 0), t(2, 0, 255));
    EXPECT_EQ(bm.Pixel(127, 0), t(2, 255, 255));
    // Column 1: round(255/127) = 2; row 64: round(255 - 64 * 255/127) = round(126.496) = 126.
    EXPECT_EQ(bm.Pixel(1, 64), t(2, 2, 126));
}

TEST(ColourPictures, HueBoxAndMeterEnds) {
    TBitmap32 hs(HSBoxSize, HSBoxSize);
    FillHSbm(hs);
    // The top left pixel is pure red at full saturation.
    EXPECT_EQ(hs.Pixel(0, 0), 0xFFFF0000u);
    // Saturation 1 - 175/176 is nearly grey at the bottom.
    const QColor bottom = QColor::fromRgba(hs.Pixel(88, 175));
    EXPECT_LE(std::abs(bottom.red() - bottom.blue()), 2);
    // Hue 1/3 across is green.
    EXPECT_EQ(QColor::fromRgba(hs.Pixel(59, 0)).green(), 255);

    TBitmap32 meter(HSBoxSize, MeterHeight);
    FillMeter(meter, 0xFF3080C0u);
    for (int y = 0; y < MeterHeight; ++y) {
        // Whatever the colour, the meter runs from black at column 0 to white at column 175, and
        // its middle keeps the colour's hue.
        EXPECT_EQ(meter.Pixel(0, y), 0xFF000000u);
        EXPECT_EQ(meter.Pixel(175, y), 0xFFFFFFFFu);
    }
    const QColor mid = QColor::fromRgba(meter.Pixel(88, 3));
    EXPECT_NEAR(mid.hslHueF(), QColor(0x30, 0x80, 0xC0).hslHueF(), 0.01);
    FillMeter(meter, 0xFF808080u);
    const QColor grey = QColor::fromRgba(meter.Pixel(100, 0));
    // A grey input gives no tint: red equals blue along the meter.
    EXPECT_EQ(grey.red(), grey.blue());
}

TEST(ColourPictures, DiamondAndXMarks) {
    TBitmap32 bm(20, 12);
    bm.Image.fill(0xFF808080u);
    DrawDiamondMark(bm, {10, 6}, 0xFF000000u, 0xFFFFFF00u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // For example, (12, 7) has d = 2 + 1 = 3 and is black outline; d under 3 is yellow
            // fill, and anything beyond stays grey.
            const int d = std::abs(x - 10) + std::abs(y - 6);
            const TColor32 want = d < 3 ? 0xFFFFFF00u : d == 3 ? 0xFF000000u : 0xFF808080u;
            ASSERT_EQ(bm.Pixel(x, y), want) << x << "," << y;
        }

    bm.Image.fill(0xFF808080u);
    DrawXMark(bm, {10, 6});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            const int dx = x - 10, dy = y - 6;
            TColor32 want = 0xFF808080u;
            // Both diagonals reach 3 pixels each way in black, and then the centre is overwritten
            // with white.
            if (std::abs(dx) <= 3 && (dx == dy || dx == -dy)) want = 0xFF000000u;
            if (dx == 0 && dy == 0) want = 0xFFFFFFFFu;
            ASSERT_EQ(bm.Pixel(x, y), want) << x << "," << y;
        }
}

TEST(ColourPictures, MarksAtTheEdgesStayInside) {
    TBitmap32 bm(HSBoxSize, MeterHeight);
    bm.Image.fill(0xFF808080u);
    DrawDiamondMark(bm, {0, 0}, 0xFF000000u, 0xFFFFFF00u);
    DrawXMark(bm, {175, 11});
    EXPECT_EQ(bm.Pixel(0, 0), 0xFFFFFF00u);
    EXPECT_EQ(bm.Pixel(175, 11), 0xFFFFFFFFu);
    // (172, 8) is three steps up the X's diagonal from (175, 11), so the mark is still drawn with
    // its centre on the corner.
    EXPECT_EQ(bm.Pixel(172, 8), 0xFF000000u);
    // ClampToPicture limits a coordinate to the range 0 to 175.
    EXPECT_EQ(ClampToPicture(-1), 0);
    EXPECT_EQ(ClampToPicture(176), 175);
    EXPECT_EQ(ClampToPicture(98), 98);
}

} // namespace
