/*
 * Checks the page bitmap that drawings are rendered into and saved from. It covers the
 * Format_RGBA8888 storage with red and blue in page order, antialiased lines and polylines with
 * width, dashes, translucency and clipping, outlines and fills, and saving to image files. Each
 * test builds a fresh page, usually white through WhitePage, draws on it and reads pixels back in
 * one of two ways. pixelColor gives channels whatever the storage order, and ScanLine gives the
 * raw 32-bit words. Colours passed to drawing calls are in page order, so view colours go through
 * SwapRedBlue first. A clip set by SetClipRect lasts until NoClip, and a dash pattern lasts until
 * SetSolidPen.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ChildProcess.h"
#include "FileBytes.h"
#include "TestDisks.h"
#include "formula/VectorTools.h"
#include "platform/TPageBitmap.h"

namespace {

// White and black have equal red and blue bytes, so they read the same in page order and in view
// order and need no swap.
constexpr TColor32 White = 0xFFFFFFFFu;
constexpr TColor32 Black = 0xFF000000u;
// Opaque red as the views hold it (0xAARRGGBB), and in the page's order.
constexpr TColor32 Red = 0xFFFF0000u;
// Red and blue trade places, so Fill with this value must read back as red through pixelColor, and
// its stored word is expected to be 0xFF0000FF.
const TColor32 RedOnPage = VectorTools::SwapRedBlue(Red);

// Most tests start from white so that any ink shows as a drop below 255 in a channel.
TPageBitmap WhitePage(int w, int h) {
    TPageBitmap page(w, h);
    page.Fill(White);
    return page;
}

// The comparison goes through QColor, so alpha must be 255 as well: a partly covered or
// transparent pixel makes the row count as not white.
bool RowIsWhite(const TPageBitmap& page, int y) {
    for (int x = 0; x < page.Width(); ++x)
        if (page.Image.pixelColor(x, y) != QColor(255, 255, 255)) return false;
    return true;
}

} // namespace

// The Qt format fixes the bytes in memory as red, green, blue, alpha. pixelColor must therefore
// report red for a word filled in page order, while ScanLine shows the raw word.
TEST(PageBitmap, StoresRedAndBlueInPageOrder) {
    TPageBitmap page(4, 4);
    EXPECT_EQ(page.Image.format(), QImage::Format_RGBA8888);
    page.Fill(RedOnPage);
    const QColor c = page.Image.pixelColor(2, 3);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.blue(), 0);
    EXPECT_EQ(page.ScanLine(3)[2], 0xFF0000FFu);
}

// A one-pixel line along y = 249 fills row 249 alone only when pixel centres lie on whole
// coordinates. With centres at half-integers it would split into two rows of about half strength
// and fail the red >= 240 check. Columns near the ends are skipped, and rows 247 and 251 must get
// no ink at all.
TEST(PageBitmap, AntialiasedLineSitsOnThePixelCentres) {
    TPageBitmap page = WhitePage(500, 500);
    const std::vector<TPointF> line = {{0, 249}, {499, 249}};
    page.DrawPolyLineAntialias(line, RedOnPage, 1);
    for (int x = 5; x < 495; ++x) {
        const QColor c = page.Image.pixelColor(x, 249);
        ASSERT_GE(c.red(), 240) << x;
        ASSERT_LE(c.green(), 40) << x;
        ASSERT_LE(c.blue(), 40) << x;
    }
    EXPECT_TRUE(RowIsWhite(page, 247));
    EXPECT_TRUE(RowIsWhite(page, 251));
}

TEST(PageBitmap, DashesOfFourLeaveHalfTheLineBlank) {
    // Ink along a 400-pixel line: 200 pixels with (4, 4) dashes and flat ends;
    // square ends would give 250, a solid line 400.
    TPageBitmap page = WhitePage(420, 20);
    // SetDashPattern turns dashing on until SetSolidPen turns it off, which the end of this test
    // checks.
    page.SetDashPattern(4, 4);
    ASSERT_TRUE(page.Dashed());
    const std::vector<TPointF> line = {{0, 10}, {400, 10}};
    page.DrawPolyLineAntialias(line, Black, 1);
    // ink sums each pixel's darkness on the green channel over rows 8 to 12, so a black pixel
    // counts 1 and the total measures covered area. runs counts the starts of dark stretches on
    // row 10, one for each dash: 400 / 8 gives 50, give or take one.
    double ink = 0;
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < page.Width(); ++x) {
        for (int y = 8; y <= 12; ++y)
            ink += (255 - page.Image.pixelColor(x, y).green()) / 255.0;
        const bool dark = page.Image.pixelColor(x, 10).green() < 128;
        if (dark && !inRun) ++runs;
        inRun = dark;
    }
    EXPECT_NEAR(ink, 200, 4) << runs;
    EXPECT_GE(runs, 49);
    EXPECT_LE(runs, 51);

    page.SetSolidPen();
    EXPECT_FALSE(page.Dashed());
}

// NaN and infinity both split the polyline. The segment from 5 to 40 and the one from 60 to 95 are
// drawn, and the gap around x = 50 stays white. The infinite last point adds no segment, so
// nothing runs down column 95 to row 35.
TEST(PageBitmap, PointThatIsNotFiniteBreaksThePolyline) {
    TPageBitmap page = WhitePage(100, 40);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<TPointF> line = {{5, 20}, {40, 20}, {nan, 20}, {60, 20}, {95, 20}, {95, INFINITY}};
    page.DrawPolyLineAntialias(line, Black, 1);
    EXPECT_LT(page.Image.pixelColor(20, 20).green(), 50);
    EXPECT_LT(page.Image.pixelColor(80, 20).green(), 50);
    EXPECT_EQ(page.Image.pixelColor(50, 20).green(), 255);
    EXPECT_TRUE(RowIsWhite(page, 35));
}

TEST(PageBitmap, TranslucentLineBlendsOverThePage) {
    TPageBitmap page = WhitePage(50, 50);
    // Black's colour channels are kept and alpha becomes 0x60, about 38 % cover.
    page.DrawLineAntialias(5, 20, 45, 20, (Black & 0x00FFFFFFu) | 0x60000000u, 1);
    const QColor c = page.Image.pixelColor(25, 20);
    // 0x60 of 255 black over white leaves about 159.
    EXPECT_NEAR(c.green(), 255 - 0x60, 3);
    // Blending over an opaque page leaves the page opaque.
    EXPECT_EQ(c.alpha(), 255);
}

TEST(PageBitmap, ClipRectangleKeepsDrawingInside) {
    TPageBitmap page = WhitePage(100, 100);
    // On row 30, x = 5 lies left of the clip and x = 60 right of it, so only the middle stretch of
    // the 3-pixel line may show.
    page.SetClipRect({10, 10, 50, 50});
    const std::vector<TPointF> line = {{0, 30}, {99, 30}};
    page.DrawPolyLineAntialias(line, Black, 3);
    // The clip holds for fills as well: this band over rows 0 to 4 lies above the clip and must
    // leave row 2 white.
    page.FillRect({0, 0, 100, 5}, Black);
    EXPECT_LT(page.Image.pixelColor(30, 30).green(), 50);
    EXPECT_EQ(page.Image.pixelColor(60, 30).green(), 255);
    EXPECT_EQ(page.Image.pixelColor(5, 30).green(), 255);
    EXPECT_TRUE(RowIsWhite(page, 2));
    // After NoClip the same fill reaches the page's last column.
    page.NoClip();
    page.FillRect({0, 0, 100, 5}, Black);
    EXPECT_EQ(page.ScanLine(2)[99], Black);
}

TEST(PageBitmap, RectangleOutlineLeavesRightAndBottomOutside) {
    TPageBitmap page = WhitePage(20, 20);
    const TColor32 grey = 0xFF646464u;
    // Corners (4, 5) and (12, 15) with right and bottom excluded: the outline takes columns 4 to
    // 11 and rows 5 to 14, and the inside is left unfilled, as the cases below check.
    page.Rectangle({4, 5, 12, 15}, grey);
    struct Case {
        int x, y;
        bool framed;
    } cases[] = {{4, 5, true}, {11, 5, true},  {4, 14, true},  {11, 14, true}, {8, 5, true},
                 {4, 9, true}, {12, 5, false}, {4, 15, false}, {8, 9, false},  {3, 5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(page.ScanLine(c.y)[c.x] == grey, c.framed) << c.x << "," << c.y;
}

TEST(PageBitmap, SavesByExtensionAndReadsBackEqual) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TPageBitmap page = WhitePage(64, 48);
    const std::vector<TPointF> curve = {{3, 40}, {30, 5}, {60, 30}};
    page.DrawPolyLineAntialias(curve, RedOnPage, 2);
    // Alpha 0x60 makes this stroke blend with what lies under it, so the saved file holds
    // in-between colours as well as the solid ones.
    page.DrawLineAntialias(0, 0, 63, 47, 0x600000FFu, 1.5f); // translucent

    const std::string png = dir.filePath("page.png").toStdString();
    page.SaveToFile(png);
    QImage back(QString::fromStdString(png));
    ASSERT_FALSE(back.isNull());
    // The loader picks its own format, so the image is converted to the page's format first. PNG
    // is lossless, so every pixel must then match.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGBA8888), page.Image);

    // No extension: PNG.
    const std::string bare = dir.filePath("bare").toStdString();
    page.SaveToFile(bare);
    QFile f(QString::fromStdString(bare));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // With no extension the file is still written as PNG: its first four bytes are the PNG
    // signature.
    EXPECT_EQ(f.read(4), QByteArray("\x89PNG", 4));

    // Another format named by its extension.
    const std::string bmp = dir.filePath("page.bmp").toStdString();
    page.SaveToFile(bmp);
    QFile g(QString::fromStdString(bmp));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    // BMP files begin with the two bytes BM.
    EXPECT_EQ(g.read(2), QByteArray("BM"));
}

// A page over an image in a folder that takes no new file, on a full copy-on-write disk:
// the earlier image cannot be put back, and the message says that the image is damaged
// and, on a line of its own, where its bytes are kept.
TEST(PageBitmap, LockedFolderOnAFullCopyOnWriteDiskNamesTheCopyInTheMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The helper reports whether it could mount its folder on a full disk. When it could not, the
    // test is skipped with the helper's reason.
    const LockedFolderOnAFullDisk place(dir.path().toStdString());
    if (!place.Mounted()) GTEST_SKIP() << place.Why();
    const std::string image = place.Locked() + "/page.bmp";
    const TPageBitmap page = WhitePage(800, 600);
    page.SaveToFile(image);
    // The earlier bytes are kept to compare with the copy that the failed save leaves behind. 1u
    // << 20 is 1,048,576, so the image must be larger than that.
    const std::vector<std::uint8_t> earlier = ReadFileBytes(image);
    ASSERT_GT(earlier.size(), 1u << 20);
    ASSERT_TRUE(place.Lock(image));

    TPageBitmap changed = WhitePage(800, 600);
    changed.DrawLineAntialias(0, 0, 799, 599, RedOnPage, 3);
    // The save runs in a child process that first takes the folder's user. If that fails, the
    // message is "still root" and the comparison below fails. A save that goes through returns
    // "saved", and one that throws returns its what() text.
    const auto message = RunInChild([&] {
        if (!place.EnterAsItsUser()) return std::string("still root");
        try {
            changed.SaveToFile(image);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("saved");
    });
    const std::string copy = place.LeftInTemporary();
    // The message reads: the path, the system's own text for a full device, then a line saying the
    // file was left damaged, and a last line with the copy's path.
    EXPECT_EQ(message, "Cannot write " + image + ": " +
                           std::make_error_code(std::errc::no_space_on_device).message() +
                           "\nThe file itself was left damaged.\nIts earlier contents are in:\n" + copy);
    // The copy must hold the earlier image byte for byte.
    EXPECT_TRUE(ReadFileBytes(copy) == earlier) << "the copy does not hold the earlier image";
}

TEST(PageBitmap, UnwritableFormatOrPlaceThrows) {
    QTemporaryDir dir;
    TPageBitmap page = WhitePage(8, 8);
    // An extension with no matching writer and a directory that does not exist both throw
    // std::runtime_error.
    EXPECT_THROW(page.SaveToFile(dir.filePath("page.xyz").toStdString()), std::runtime_error);
    EXPECT_THROW(page.SaveToFile(dir.filePath("missing/dir/page.png").toStdString()), std::runtime_error);
}

TEST(PageBitmap, ThinLineSpreadsEachColumnOverTwoPixels) {
    // Slopes of 1/4 and -1/3: every column carries one pixel's worth of ink, split
    // between the two rows nearest the ideal line, also where the line comes in from
    // far outside the page.
    struct Case {
        TPointF a, b;
        int first, last; // columns checked
    };
    // First case: slope 25 / 100 = 1/4. Second case: slope -1029 / 3117, about -0.330, starting
    // 3000 pixels left of the page. At column 0 the ideal row is about 1030 - 990.4 = 39.6, inside
    // the 60-row page.
    const Case cases[] = {{{10, 10}, {110, 35}, 12, 108}, {{-3000, 1030}, {117, 1}, 0, 115}};
    for (const Case& c : cases) {
        TPageBitmap page = WhitePage(120, 60);
        const std::vector<TPointF> line = {c.a, c.b};
        page.DrawPolyLineAntialias(line, Black, 1);
        const double slope = (c.b.Y - c.a.Y) / (c.b.X - c.a.X);
        for (int x = c.first; x <= c.last; ++x) {
            double ink = 0, centre = 0;
            for (int y = 0; y < page.Height(); ++y) {
                // Darkness runs from 0 for white to 1 for black. ink is the column's total, and
                // centre / ink is the column's mean row weighted by darkness.
                const double a = (255 - page.Image.pixelColor(x, y).green()) / 255.0;
                ink += a;
                centre += a * y;
            }
            // Ideal row at column x; in the first case, x = 50 gives 10 + 40 / 4 = 20.
            const double ideal = c.a.Y + (x - c.a.X) * slope;
            if (ideal > page.Height() - 1) continue; // below the page: partly cut off
            ASSERT_NEAR(ink, 1, 0.02) << x;
            ASSERT_NEAR(centre / ink, ideal, 0.02) << x;
        }
    }
    TPageBitmap page = WhitePage(120, 60);
    const std::vector<TPointF> line = {{10, 10}, {110, 35}};
    page.DrawPolyLineAntialias(line, Black, 1);
    // Past the ends nothing is drawn: column 5 on the start's row and column 115 on the end's row
    // stay white.
    EXPECT_EQ(page.ScanLine(10)[5], White);
    EXPECT_EQ(page.ScanLine(35)[115], White);
}

TEST(PageBitmap, ThinLineBlendsClipsAndSurvivesHugeEnds) {
    TPageBitmap page = WhitePage(100, 100);
    const TColor32 halfBlack = (Black & 0x00FFFFFFu) | 0x60000000u;
    const std::vector<TPointF> translucent = {{5, 20}, {95, 20}};
    // A width-1 line is tested apart from the wider ones and must blend the same way: 255 - 0x60 =
    // 159 on green, with alpha staying 255.
    page.DrawPolyLineAntialias(translucent, halfBlack, 1);
    EXPECT_NEAR(page.Image.pixelColor(50, 20).green(), 255 - 0x60, 3);
    EXPECT_EQ(page.Image.pixelColor(50, 20).alpha(), 255);

    // The clip keeps x = 30 and excludes x = 60 and x = 5, as in the wider clip test.
    page.SetClipRect({10, 10, 50, 50});
    const std::vector<TPointF> clipped = {{0, 30}, {99, 30}};
    page.DrawPolyLineAntialias(clipped, Black, 1);
    EXPECT_LT(page.Image.pixelColor(30, 30).green(), 50);
    EXPECT_EQ(page.Image.pixelColor(60, 30).green(), 255);
    EXPECT_EQ(page.Image.pixelColor(5, 30).green(), 255);
    page.NoClip();

    // Far ends cost no more than the part inside the page.
    const std::vector<TPointF> huge = {{-1e30f, 70}, {1e30f, 70}, {50, -3e38f}};
    page.DrawPolyLineAntialias(huge, Black, 1);
    EXPECT_LT(page.Image.pixelColor(50, 70).green(), 50);
    EXPECT_EQ(page.Image.pixelColor(50, 90).green(), 255);
}

TEST(PageBitmap, ThinLineOnATransparentPageIsOpaqueWhereItCovers) {
    TPageBitmap page(40, 40);
    // A fresh page is not filled here, so it is cleared to transparent black first.
    page.Fill(0x00000000u);
    const std::vector<TPointF> line = {{5, 20}, {35, 20}};
    page.DrawPolyLineAntialias(line, RedOnPage, 1);
    const QColor c = page.Image.pixelColor(20, 20);
    // The centre row is fully covered, so the pixel is opaque red even over alpha 0. Two rows away
    // nothing is drawn and alpha stays 0.
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(page.Image.pixelColor(20, 22).alpha(), 0);
}
