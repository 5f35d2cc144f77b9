/*
 * Checks TBitmap32: the layout of its words, clipping of pixel access and of lines, lines with and
 * without their end pixel, opaque copying by DrawTo, and batching of change notices. CountOf
 * tallies the pixels of one colour, so each case also shows that nothing else was written.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "platform/TBitmap32.h"

namespace {

int CountOf(const TBitmap32& bm, TColor32 c) {
    int n = 0;
    for (int y = 0; y < bm.Height(); ++y)
        for (int x = 0; x < bm.Width(); ++x)
            n += bm.ScanLine(y)[x] == c;
    return n;
}

constexpr TColor32 Grey = 0xFFC0C0C0u;
constexpr TColor32 Green = 0xFF00AA00u;

} // namespace

TEST(Bitmap32, WordsAreAarrggbb) {
    TBitmap32 bm(3, 2);
    EXPECT_EQ(bm.Image.format(), QImage::Format_ARGB32);
    bm.Clear(0xFF102030u);
    // Reading through QColor checks the stored bytes against Qt's own meaning of ARGB32, not just
    // the word handed in.
    const QColor c = bm.Image.pixelColor(2, 1);
    EXPECT_EQ(c.red(), 0x10);
    EXPECT_EQ(c.green(), 0x20);
    EXPECT_EQ(c.blue(), 0x30);
    EXPECT_EQ(bm.Pixel(2, 1), 0xFF102030u);
}

TEST(Bitmap32, PixelAccessOutsideIsHarmless) {
    TBitmap32 bm(4, 4);
    bm.Clear(Grey);
    bm.SetPixel(-1, 0, Green);
    bm.SetPixel(4, 3, Green);
    bm.SetPixel(3, 3, Green);
    EXPECT_EQ(CountOf(bm, Green), 1);
    EXPECT_EQ(bm.Pixel(3, 3), Green);
    EXPECT_EQ(bm.Pixel(4, 0), 0u);
    EXPECT_EQ(bm.Pixel(0, -1), 0u);
}

TEST(Bitmap32, LinesWithAndWithoutTheirEndPixel) {
    TBitmap32 bm(128, 7);
    bm.Clear(Grey);
    // A slider bar: columns 0 to Value inclusive.
    bm.Line(0, 3, 90, 3, Green, true);
    EXPECT_EQ(CountOf(bm, Green), 91);
    EXPECT_EQ(bm.Pixel(90, 3), Green);
    EXPECT_EQ(bm.Pixel(91, 3), Grey);

    bm.Clear(Grey);
    bm.PenColor = Green;
    bm.MoveTo(0, 0);
    bm.LineTo(6, 6); // leaves out (6, 6), where the next segment starts
    bm.LineTo(12, 0);
    // Two 6-step diagonals each leave out their end, giving 6 + 6 = 12 pixels; (6, 6) is painted
    // once, as the second segment's start.
    EXPECT_EQ(CountOf(bm, Green), 12);
    EXPECT_EQ(bm.Pixel(3, 3), Green);
    EXPECT_EQ(bm.Pixel(6, 6), Green);
    EXPECT_EQ(bm.Pixel(12, 0), Grey);

    // Clipped at the edges, no matter how far outside the ends lie.
    bm.Clear(Grey);
    bm.Line(-1000, 2, 1000, 2, Green, true);
    EXPECT_EQ(CountOf(bm, Green), 128);
    bm.Line(5, -50, 5, 50, Green, false);
    // The column has 7 pixels, rows 0 to 6. (5, 2) was already green, so only 6 are new.
    EXPECT_EQ(CountOf(bm, Green), 128 + 6);
}

TEST(Bitmap32, DrawToCopiesOpaquelyAndClips) {
    TBitmap32 src(4, 3), dest(6, 6);
    src.Clear(0x80112233u); // translucent: copied as it is, not blended
    dest.Clear(Grey);
    src.DrawTo(dest, 4, 1);
    EXPECT_EQ(dest.Pixel(4, 1), 0x80112233u);
    EXPECT_EQ(dest.Pixel(5, 3), 0x80112233u);
    EXPECT_EQ(dest.Pixel(3, 1), Grey);
    EXPECT_EQ(dest.Pixel(4, 4), Grey);
    // Placed at (4, 1), only columns 4 and 5 of the 4x3 source fit, which gives 2 x 3 = 6 pixels.
    EXPECT_EQ(CountOf(dest, 0x80112233u), 6);
    // At (-3, -2), only source pixel (3, 2) lands inside, at (0, 0).
    src.DrawTo(dest, -3, -2);
    EXPECT_EQ(dest.Pixel(0, 0), 0x80112233u);
    EXPECT_EQ(dest.Pixel(1, 0), Grey);
}

TEST(Bitmap32, ChangeNoticeWaitsForTheOutermostEndUpdate) {
    TBitmap32 bm(5, 5);
    int notices = 0;
    bm.OnChange = [&] { ++notices; };
    bm.BeginUpdate();
    bm.BeginUpdate();
    bm.Clear(Grey);
    bm.ScanLine(2)[2] = Green;
    // Brackets nest by depth; the inner EndUpdate only lowers the depth and sends no notice.
    bm.EndUpdate();
    EXPECT_TRUE(bm.Updating());
    EXPECT_EQ(notices, 0);
    bm.EndUpdate();
    EXPECT_FALSE(bm.Updating());
    EXPECT_EQ(notices, 1);
    bm.EndUpdate(); // unmatched: nothing
    EXPECT_EQ(notices, 1);
    bm.Line(0, 0, 4, 4, Green, true); // outside a bracket: at once
    EXPECT_EQ(notices, 2);
}
