/*
 * Checks the directions view, a 364-pixel square buffer that FillDirectionsBox colours by the
 * signs of F and G over a grid of values p and q. The arc-length kinds instead get a band for F
 * alone. Grey axes run along row and column 182. Load picks the kind and types F, G and the bound.
 * At reads the buffer, and Shown reads what the widget paints. With bound 20, column i stands for
 * p = -20 + 40 i / 364 and row j for q = 20 - 40 j / 364.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <string>
#include <vector>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TBitmap32.h"
#include "windows/FMainForm.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"
#include <memory>

namespace {

constexpr TColor32 White = 0xFFFFFFFFu, Yellow = 0xFFFFFF00u, Cyan = 0xFF00FFFFu, Green = 0xFF00FF00u;
constexpr TColor32 Magenta = 0xFFFF22FFu, Red = 0xFFFF2200u, Blue = 0xFF0022FFu, DarkGreen = 0xFF002200u;
// Clear is white with zero alpha. The arc-length band leaves it outside itself, and on screen it
// shows as white.
constexpr TColor32 Grey = 0xFFBBBBBBu, Clear = 0x00FFFFFFu;

class DirectionsView : public ::testing::Test {
protected:
    TMainForm form;

    void Load(std::int32_t Kind, const char* F, const char* G, const char* Bound) {
        form.FileUi.AskSave = [] { return 7; }; // the earlier equation goes unsaved
        form.ChangeODEType(form.KindItem(Kind));
        form.f1Memo->setPlainText(F);
        form.f2Memo->setPlainText(G);
        form.wMaxEdit->setText(Bound);
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
    }
    TColor32 At(int X, int Y) const { return form.DirectionsBox->Buffer.Pixel(X, Y); }
    // What the view shows on screen.
    TColor32 Shown(int X, int Y) const {
        // The grab is converted to ARGB32 so that pixel() gives words comparable to TColor32.
        const QImage im = form.DirectionsBox->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return im.pixel(X, Y);
    }
};

} // namespace

TEST_F(DirectionsView, ImplicitFirstOrderShowsTheSignQuadrantsWithGreyAxes) {
    Load(2, "u'", "v'", "20");
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), QPointF(100, 100), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // In kind 2 a pointer move over the curves panel is enough to fill the view.
    QApplication::sendEvent(form.Curves, &move);
    // Top left has p, q = -20, 20, so F < 0 and G > 0: cyan. Top right is white, bottom left is
    // green, and bottom right (F > 0, G < 0) is yellow.
    EXPECT_EQ(At(0, 0), Cyan);
    EXPECT_EQ(At(363, 0), White);
    EXPECT_EQ(At(0, 363), Green);
    EXPECT_EQ(At(363, 363), Yellow);
    EXPECT_EQ(At(100, 100), Cyan);
    EXPECT_EQ(At(300, 300), Yellow);
    for (int i = 0; i < 364; ++i) {
        ASSERT_EQ(At(i, 182), Grey) << i;
        ASSERT_EQ(At(182, i), Grey) << i;
    }
    EXPECT_EQ(At(183, 181), White);
    EXPECT_EQ(At(181, 183), Green);
    // The buffer must not be left in its updating state.
    EXPECT_FALSE(form.DirectionsBox->Buffer.Updating());
    EXPECT_EQ(Shown(0, 0), Cyan);
    EXPECT_EQ(Shown(182, 10), Grey);
}

TEST_F(DirectionsView, ImplicitSecondOrderTakesTheVelocityAndItsOwnColours) {
    // F = u" - u', G = v" - v': the signs change at p = a and q = c.
    Load(3, "u\"-u'", "v\"-v'", "20");
    // Column 191 is p = 0.989 and column 192 is p = 1.099. Row 200 is q = -1.978 and row 201 is q
    // = -2.088.
    form.FillDirectionsBox(0, 0, 1, -2);
    // Column i stands for -20 + 40 i / 364: p >= 1 from column 192 on;
    // row j for 20 - 40 j / 364: q >= -2 down to row 200.
    EXPECT_EQ(At(191, 10), Blue);       // F < 0, G >= 0
    EXPECT_EQ(At(192, 10), Magenta);    // F >= 0, G >= 0
    EXPECT_EQ(At(192, 201), Red);       // F >= 0, G < 0
    EXPECT_EQ(At(191, 201), DarkGreen); // F < 0, G < 0
    EXPECT_EQ(At(192, 200), Magenta);
    EXPECT_EQ(At(10, 182), Grey);
}

TEST_F(DirectionsView, ArcLengthKindsDrawABandOnWhite) {
    struct Case {
        std::int32_t kind;
        const char* F;
        double a;    // where F changes sign
        bool rising; // F < 0 left of it
    };
    const std::vector<Case> cases = {
        {6, "w", 0, true},   // column 182 stands for about 0: not pinned
        {7, "x-w", 1, true}, // F = x - w at the direction angle 1
        {7, "w-x", -1.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.F);
        Load(c.kind, c.F, "0", "20");
        // The third argument is where F changes sign.
        form.FillDirectionsBox(0.5, 0.5, c.a, 7);
        for (int i : {0, 100, 181, 183, 191, 192, 300, 363}) {
            const double p = -20 + 40.0 * i / 364;
            const bool negative = c.rising ? p < c.a : p > c.a;
            // The band covers rows 178 to 187 around the axis row 182.
            for (int row : {178, 182, 187})
                ASSERT_EQ(At(i, row), negative ? Blue : Magenta) << i << " " << row;
            // Rows outside the band stay fully transparent.
            EXPECT_EQ(At(i, 177), Clear);
            EXPECT_EQ(At(i, 188), Clear);
            EXPECT_EQ(At(i, 0), Clear);
        }
    }
    // On screen the clear rows are white.
    EXPECT_EQ(Shown(5, 5), White);
    EXPECT_EQ(Shown(300, 180), Blue);
}

TEST_F(DirectionsView, ABoundOfZeroGivesOneColour) {
    Load(2, "u'+1", "v'-1", "0");
    // With bound 0 every p and q is 0, so F = 1 ≥ 0 and G = -1 < 0 all over: yellow. The steps of
    // 13 never land on the axes, 182 = 14 × 13, and the check skips those.
    form.FillDirectionsBox(0, 0, 0, 0);
    for (int j = 0; j < 364; j += 13)
        for (int i = 0; i < 364; i += 13)
            if (i != 182 && j != 182) {
                ASSERT_EQ(At(i, j), Yellow) << i << " " << j;
            }
}

TEST_F(DirectionsView, NoValueCountsAsNegativeAndOtherKindsLeaveTheView) {
    Load(6, "w", "0", "3");
    // An evaluator without code gives no number.
    TFunctionParserBytes_64 empty;
    try {
        // Loading an empty parser may throw. The test needs only that the evaluator ends with no
        // code.
        EvaluatorF->LoadFunction(empty);
    } catch (const std::exception&) {
    }
    ASSERT_FALSE(EvaluatorF->HasCode());
    form.FillDirectionsBox(0, 0, 0, 0);
    // With no value, F counts as negative, so the band is blue at both ends.
    EXPECT_EQ(At(300, 182), Blue);
    EXPECT_EQ(At(0, 182), Blue);

    Load(0, "u", "v", "20");
    // A marked pixel shows that kind 0 leaves the buffer untouched.
    form.DirectionsBox->Buffer.SetPixel(5, 5, 0xFF123456u);
    form.FillDirectionsBox(0, 0, 0, 0);
    EXPECT_EQ(At(5, 5), 0xFF123456u);
    EXPECT_FALSE(form.DirectionsBox->Buffer.Updating());
}

TEST_F(DirectionsView, ADragInTheImplicitSecondOrderKindFillsTheViewAtTheStart) {
    Load(3, "u\"-u'", "v\"-v'", "20");
    QTest::mousePress(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
    // The velocity (1, 0) puts the sign change at p = 1 and q = 0. Row 181 is q = 0.11 (magenta)
    // and row 183 is q = -0.11 (red).
    QTest::mouseMove(form.Curves, QPoint(375, 250)); // velocity (1, 0)
    EXPECT_EQ(At(191, 10), Blue);
    EXPECT_EQ(At(192, 10), Magenta);
    EXPECT_EQ(At(192, 181), Magenta);
    EXPECT_EQ(At(192, 183), Red);
    QTest::mouseRelease(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 250));
}
