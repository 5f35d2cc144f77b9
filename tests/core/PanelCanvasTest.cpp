/*
 * Checks the panel canvas: a Format_RGB32 image drawn on through a pen colour, a brush colour and
 * a pen mode. Xor mode lets a drawing be erased by drawing it again, which the crosses of the
 * curves panel depend on. Fills use the brush whatever the pen mode. CopyFrom brings a page bitmap
 * across, turns page order into screen order, makes every pixel opaque and reports the changed
 * area once through OnChange.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "platform/TPageBitmap.h"
#include "platform/TPanelCanvas.h"

namespace {

// Colours here are in screen order 0xAARRGGBB, the order QImage::pixel returns for RGB32.
constexpr TColor32 Red = 0xFFFF0000u;
constexpr TColor32 Purple = 0xFF800080u;

// The crosses of the curves panel: segments from the pointer and a small circle.
void DrawCross(TPanelCanvas& c, int X, int Y) {
    c.PenColor = Red;
    c.PenMode = TPenMode::Xor;
    // Ends of the five segments that all start at the pointer (X, Y).
    const int ends[][2] = {{X + 40, Y - 12}, {X - 40, Y + 12}, {X + 3, Y + 41}, {X - 3, Y - 41}, {X + 41, Y}};
    for (const auto& e : ends)
        c.Line(X, Y, e[0], e[1]);
    c.Ellipse(X - 3, Y - 3, X + 3, Y + 3);
    // Back to Copy so that later drawing in a test overwrites normally.
    c.PenMode = TPenMode::Copy;
}

} // namespace

TEST(PanelCanvas, XorCrossTwiceRestoresEveryPixel) {
    TPanelCanvas canvas(120, 100);
    EXPECT_EQ(canvas.Image.format(), QImage::Format_RGB32);
    // A background with a different colour in every pixel.
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            canvas.Image.setPixel(x, y, 0xFF000000u | (x * 2u) << 16 | (y * 2u) << 8 | ((x + y) & 0xFFu));
    // Each pixel differs: red is 2x, green is 2y and blue is (x + y) & 0xFF. So any pixel XORed an
    // odd number of times shows up in the comparison.
    const QImage before = canvas.Image.copy();

    DrawCross(canvas, 60, 50);
    EXPECT_NE(canvas.Image, before);
    DrawCross(canvas, 60, 50);
    EXPECT_EQ(canvas.Image, before);

    // Also across the border, where the segments are clipped.
    DrawCross(canvas, 2, 97);
    DrawCross(canvas, 2, 97);
    EXPECT_EQ(canvas.Image, before);
}

TEST(PanelCanvas, XorColoursOnWhite) {
    TPanelCanvas canvas(30, 30);
    canvas.BrushColor = 0xFFFFFFFFu;
    canvas.FillRect({0, 0, 30, 30});
    canvas.PenMode = TPenMode::Xor;
    canvas.PenColor = Red;
    canvas.Line(2, 5, 20, 5);
    // 0xFFFFFF ^ 0xFF0000 = 0x00FFFF, with alpha kept at 0xFF.
    EXPECT_EQ(canvas.Image.pixel(10, 5), 0xFF00FFFFu); // cyan
    EXPECT_EQ(canvas.Image.pixel(20, 5), 0xFFFFFFFFu); // end pixel left out
    canvas.PenColor = Purple;
    canvas.Line(2, 9, 20, 9);
    // 0xFFFFFF ^ 0x800080 = 0x7FFF7F.
    EXPECT_EQ(canvas.Image.pixel(10, 9), 0xFF7FFF7Fu); // light green
}

TEST(PanelCanvas, SmallCircleAroundThePointer) {
    TPanelCanvas canvas(20, 20);
    canvas.PenColor = Red;
    // Given its bounding box, the circle must touch columns and rows 7 and 13 and reach neither 14
    // nor the centre.
    canvas.Ellipse(7, 7, 13, 13);
    const QRgb red = 0xFFFF0000u;
    // The four points where the bounding box's middle lines meet its edges.
    for (const auto& p : std::vector<std::pair<int, int>>{{13, 10}, {7, 10}, {10, 7}, {10, 13}})
        EXPECT_EQ(canvas.Image.pixel(p.first, p.second), red) << p.first << "," << p.second;
    // Only the rim is drawn: the centre keeps its colour and the pixel just past the box stays
    // clear.
    EXPECT_NE(canvas.Image.pixel(10, 10), red);
    EXPECT_NE(canvas.Image.pixel(14, 10), red);
    // Symmetric about the centre.
    for (int y = 6; y <= 14; ++y)
        for (int x = 6; x <= 14; ++x)
            EXPECT_EQ(canvas.Image.pixel(x, y) == red, canvas.Image.pixel(20 - x, 20 - y) == red);
}

TEST(PanelCanvas, FillRectUsesTheBrushInAnyPenMode) {
    TPanelCanvas canvas(10, 10);
    canvas.PenMode = TPenMode::Xor;
    canvas.BrushColor = 0xFF123456u;
    canvas.FillRect({2, 3, 5, 4});
    // In Xor mode a second identical fill would clear the area. Instead the pixel stays
    // 0xFF123456, so fills ignore the pen mode. The rectangle covers columns 2 to 4 of row 3 only,
    // and the untouched pixels show that a new canvas starts white.
    canvas.FillRect({2, 3, 5, 4});
    EXPECT_EQ(canvas.Image.pixel(4, 3), 0xFF123456u);
    EXPECT_EQ(canvas.Image.pixel(5, 3), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.Image.pixel(4, 4), 0xFFFFFFFFu);
}

TEST(PanelCanvas, CopyFromPageTurnsPageOrderIntoScreenOrder) {
    TPageBitmap page(8, 8);
    page.Fill(0xFF0000FFu);            // red in page order
    // Page pixel (2, 1) lands at canvas (3, 2) and must read back as opaque blue, 0xFF0000FF.
    page.ScanLine(1)[2] = 0x00FF0000u; // blue, transparent: shown opaque
    TPanelCanvas canvas(10, 10);
    int notices = 0;
    // OnChange must fire once, with the Qt rectangle (x, y, width, height) = (1, 1, 8, 8) for the
    // target {1, 1, 9, 9}.
    canvas.OnChange = [&](const QRect& r) {
        ++notices;
        EXPECT_EQ(r, QRect(1, 1, 8, 8));
    };
    canvas.CopyFrom(page, {1, 1, 9, 9});
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(canvas.Image.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(canvas.Image.pixel(3, 2), 0xFF0000FFu);
    // The page's last pixel lands at (8, 8); (9, 9) and (0, 0) lie outside the target and stay
    // white.
    EXPECT_EQ(canvas.Image.pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(canvas.Image.pixel(9, 9), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.Image.pixel(0, 0), 0xFFFFFFFFu);
}
