/*
 * Checks two drawing classes that need the application object. A panel shows what is drawn on its
 * canvas. A page bitmap measures and draws text in a chosen font, with no antialiasing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "platform/TPageBitmap.h"
#include "windows/TCanvasPanel.h"

TEST(CanvasPanel, ShowsItsFrontBuffer) {
    TCanvasPanel panel(60, 40);
    EXPECT_EQ(panel.size(), QSize(60, 40));
    panel.Canvas().BrushColor = 0xFF0000FFu;
    // The rectangle reads as left, top, right, bottom. Pixel (35, 15) stays white, so 30 is the
    // right edge and not a width; a width of 30 would fill up to x = 39.
    panel.Canvas().FillRect({10, 10, 30, 20});
    const QImage shown = panel.grab().toImage();
    // 0xFF0000FF shows as blue, so colours hold alpha, red, green and blue from the top byte down.
    EXPECT_EQ(shown.pixelColor(15, 15), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(35, 15), QColor(255, 255, 255));
}

// Fonts need the application object, which only this test executable has.
TEST(PageBitmapText, TextInTheChosenFontAndHeight) {
    TPageBitmap page(400, 60);
    page.Fill(0xFFFFFFFFu);
    page.SetFont("DejaVu Serif", 25, false, false);
    const int narrow = page.TextWidth("Dominio: ");
    const int wide = page.TextWidth("Dominio: -2 < u < 2");
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, narrow);
    page.SetBold(true);
    EXPECT_GE(page.TextWidth("Dominio: -2 < u < 2"), wide);

    page.TextOut(10, 20, "Dominio", 0xFF000000u);
    int top = 60, bottom = -1, right = -1, grey = 0;
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x) {
            const QColor c = page.Image.pixelColor(x, y);
            if (c == QColor(255, 255, 255)) continue;
            if (c != QColor(0, 0, 0)) ++grey; // without antialiasing: black or white only
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            right = std::max(right, x);
        }
    EXPECT_EQ(grey, 0);
    EXPECT_GE(top, 20);
    // Every glyph pixel must lie from the top given to TextOut down to the font height plus two
    // rows, which is rows 20 to 46.
    EXPECT_LT(bottom, 20 + 25 + 2);
    EXPECT_GT(right, 10);
    EXPECT_LE(right, 10 + page.TextWidth("Dominio"));
}
