/*
 * Drives the main form's curves panel with mouse and key events sent through the application, then
 * reads back the panel's pixels, the status line, the crosses and the solution curves. Each test
 * loads an equation with Load, which types the kind and inputs and presses Enter. ShowException is
 * pointed at shown so error messages can be counted, and TearDown clears it again. The domain
 * starts as [-2, 2] on both axes over 500 pixels, 0.008 units a pixel, so (375, 125) is the point
 * (1, 1) and (250, 250) is the origin. Many tests replace the equation object's callbacks to set
 * what it returns or to count calls.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "InputTyping.h"
#include "equations/FOde.h"
#include "equations/FOdeImplicit.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "platform/TPanelCanvas.h"
#include "windows/FMainForm.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"
#include "windows/core/resstrings.h"

namespace {

std::string Text(const QLineEdit* e) {
    return e->text().toStdString();
}

// A move, press or release with the given buttons and keys, through the
// application as the window system would deliver it.
void Mouse(QWidget* w, QEvent::Type Type, QPoint Pos, Qt::MouseButtons Buttons = Qt::NoButton,
           Qt::KeyboardModifiers Keys = Qt::NoModifier, Qt::MouseButton Button = Qt::NoButton) {
    // sendEvent delivers at once, so the form's handlers have run when Mouse returns. The keys
    // ride on the event only; no key press is sent.
    QMouseEvent e(Type, QPointF(Pos), QPointF(w->mapToGlobal(Pos)), Button, Buttons, Keys);
    QApplication::sendEvent(w, &e);
}

// A move with no button and no key held.
void Move(QWidget* w, QPoint Pos) {
    Mouse(w, QEvent::MouseMove, Pos);
}

class CurvesPanel : public ::testing::Test {
protected:
    TMainForm form;
    std::vector<QString> shown;

    void SetUp() override {
        // The lambda captures this, so TearDown must clear it before the fixture and its vector go
        // away.
        TApplication::ShowException = [this](const QString& m) { shown.push_back(m); };
    }
    void TearDown() override { TApplication::ShowException = nullptr; }

    // Selects the kind, types the input and presses Enter.
    void Load(std::int32_t Kind, const char* F, const char* G = "0", const char* Bound = "20") {
        form.FileUi.AskSave = [] { return 7; }; // the earlier equation goes unsaved
        TypeInput(form, Kind, F, G, Bound);
        form.OnEnterButton();
        // An ASSERT in a helper ends only the helper. The failure is recorded with the status
        // text, and the calling test carries on.
        ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
    }

    TColor32 Panel(int X, int Y) const {
        // Reads the ARGB word straight from the scan line, so it compares with TColor32 values
        // such as 0xFFFFFFFF for white. Callers keep X and Y inside the image.
        return reinterpret_cast<const TColor32*>(form.CurvesCanvas->Image.constScanLine(Y))[X];
    }
    // Something drawn at the pixel or next to it (the equation object maps the
    // domain onto 499 pixels, the mouse onto 500).
    bool DrawnNear(int X, int Y) const {
        // Checks the 3 by 3 block around the pixel, so a curve one pixel off between the two
        // mappings still counts.
        for (int y = Y - 1; y <= Y + 1; ++y)
            for (int x = X - 1; x <= X + 1; ++x)
                if (Panel(x, y) != 0xFFFFFFFFu) return true;
        return false;
    }
    std::string Status() const { return form.InfoText->text().toStdString(); }
    const cv2DArray& Solutions() const { return CurrentOde->SolutionCurves; }
    // Counts drawn pixels over the whole panel. Crosses and bands are drawn by XOR, so drawing
    // them a second time must bring this count back exactly.
    int NonWhite() const {
        int n = 0;
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x)
                n += Panel(x, y) != 0xFFFFFFFFu;
        return n;
    }
};

} // namespace

TEST_F(CurvesPanel, ExplicitKindShowsPointAndDerivativesWithOneCrossAndClickDrawsBothWays) {
    Load(0, "u", "v");
    Move(form.Curves, QPoint(375, 125));
    EXPECT_EQ(Status(), "u= 1.00000 ,  v= 1.00000 ; u'= 1.00000 , v'= 1.00000");
    EXPECT_TRUE(form.CrossesShown);
    // Last is the index of the last cross, so 0 means a single cross.
    EXPECT_EQ(form.Crosses.Last, 0);
    // (1, 1) on the square panel: a cross up and to the right, 41.67 pixels per unit.
    EXPECT_EQ(form.Crosses.Ends[0].X, 375 + 42);
    EXPECT_EQ(form.Crosses.Ends[0].Y, 125 - 42);
    // XOR red on white shows cyan, on the segment and on the ring.
    EXPECT_EQ(Panel(385, 115), 0xFF00FFFFu);
    EXPECT_EQ(Panel(372, 125), 0xFF00FFFFu);

    // Set beforehand so the test can see that the click clears it.
    form.Saved = true;
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
    // A forward and a backward curve from (1, 1).
    ASSERT_EQ(Solutions().Last, 1);
    for (int c = 0; c < 2; ++c) {
        const cv2D& curve = Solutions().Items[c];
        EXPECT_GT(curve.Last, 5);
        EXPECT_EQ(curve.Points[0], (Vector2{1, 1}));
        // With u' = u and v' = v, the curve through (1, 1) stays on u = v, so each end has equal
        // coordinates.
        EXPECT_NEAR(curve.Points[curve.Last][0], curve.Points[curve.Last][1], 1e-6);
    }
    // Item 0 runs forward with u growing; item 1 runs backward.
    EXPECT_GT(Solutions().Items[0].Points[1][0], 1);
    EXPECT_LT(Solutions().Items[1].Points[1][0], 1);
    EXPECT_EQ(form.InitialPoint, (Vector2{1, 1}));
    EXPECT_FALSE(form.Saved);
    // The curve u = v runs along the panel's diagonal; the crosses are gone.
    EXPECT_FALSE(form.CrossesShown);
    // Pixel x on the diagonal is (x, 500 - x). At x = 313 this is u = v = 0.504.
    for (int x : {313, 400, 480})
        EXPECT_TRUE(DrawnNear(x, 500 - x)) << x;
    EXPECT_EQ(Panel(100, 100), 0xFFFFFFFFu);
    // This pixel lay on the cross's ring; erasing by XOR made it white again.
    EXPECT_EQ(Panel(372, 125), 0xFFFFFFFFu);
}

TEST_F(CurvesPanel, ImplicitKindCountsVelocitiesAndLeavesNoGhostCrosses) {
    // The admissible velocities: u' = u, v' = +-sqrt(1 - u^2).
    Load(2, "u'^2+v'^2-1", "u'-u");
    // The pixel count before any cross is drawn.
    const int clean = NonWhite();
    Move(form.Curves, QPoint(250, 250));
    EXPECT_EQ(Status(), "u= 0.00000 ,  v= 0.00000  ; 2 velocidades");
    ASSERT_EQ(form.Crosses.Last, 1);
    // At the origin u' = 0 and v'^2 = 1, so both crosses are vertical, 42 pixels up and 42 pixels
    // down.
    EXPECT_EQ(form.Crosses.Ends[0].X, 250);
    EXPECT_EQ(form.Crosses.Ends[1].X, 250);
    EXPECT_EQ(std::min(form.Crosses.Ends[0].Y, form.Crosses.Ends[1].Y), 250 - 42);
    EXPECT_EQ(std::max(form.Crosses.Ends[0].Y, form.Crosses.Ends[1].Y), 250 + 42);
    const int withCrosses = NonWhite();
    // The two segments add at least about 84 pixels.
    EXPECT_GT(withCrosses, clean + 80);

    Move(form.Curves, QPoint(480, 100)); // u > 1: none there
    // u = -2 + 480 × 0.008 = 1.84 and v = 2 - 100 × 0.008 = 1.2. Then u' = 1.84 would need v'^2 =
    // 1 - 3.39, which is below zero.
    EXPECT_EQ(Status(), "u= 1.84000 ,  v= 1.20000  ; 0 velocidades");
    EXPECT_FALSE(form.CrossesShown);
    EXPECT_EQ(NonWhite(), clean);
    Move(form.Curves, QPoint(250, 250));
    EXPECT_EQ(NonWhite(), withCrosses);
    // The detour through (300, 250) checks that crosses drawn at a point in between are also taken
    // down.
    Move(form.Curves, QPoint(300, 250));
    Move(form.Curves, QPoint(480, 100));
    EXPECT_EQ(NonWhite(), clean);
}

TEST_F(CurvesPanel, CrossesAreCutToHalfTheDomainDiagonalAndSkipWhatIsNoNumber) {
    Load(0, "u", "v");
    struct Case {
        Vector2 d;
        TPixel end; // from (250, 250); -1 -1: no segment
    };
    // With 1e300 the squared length overflows a double. The expected end is still along (1, 1),
    // cut to 117.85 pixels, which is 83.3 pixels along each axis: (333, 167).
    const double huge = 1e300;
    // At 41.67 pixels a unit, (1, 0) ends 42 pixels to the right (292), and (0, -0.5) ends 21
    // pixels down (271), since screen y grows downward.
    const std::vector<Case> cases = {
        {{1, 0}, {292, 250}},
        {{0, -0.5}, {250, 271}},
        // Half the diagonal of [-2, 2]^2 is 2.83 units: 117.85 pixels.
        {{10, 0}, {368, 250}},
        {{huge, huge}, {333, 167}},
        {{std::nan(""), 0}, {-1, -1}},
        {{INFINITY, 0}, {-1, -1}},
    };
    for (const Case& c : cases) {
        // Every call now returns this one direction. Last = 0 means one entry.
        form.Equation.GetDirections = [&](Directions& d, Vector2&, const Vector2&) {
            d.Items[0] = c.d;
            d.Last = 0;
        };
        std::int32_t count = -1;
        // count reports how many directions there were, even when the only one is skipped.
        form.DrawCrossesFO(count, false, 250, 250);
        EXPECT_EQ(count, 1);
        if (c.end.X < 0) {
            EXPECT_FALSE(form.CrossesShown);
            EXPECT_EQ(form.Crosses.Last, -1);
        } else {
            ASSERT_TRUE(form.CrossesShown);
            EXPECT_EQ(form.Crosses.Ends[0].X, c.end.X) << c.d[0];
            EXPECT_EQ(form.Crosses.Ends[0].Y, c.end.Y) << c.d[1];
        }
        // Passing true takes the crosses down again. count becomes 0, and the panel is white again
        // after every case.
        form.DrawCrossesFO(count, true, 0, 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(NonWhite(), 0);
    }
}

TEST_F(CurvesPanel, CrossesOfAHugeDomainStayNearThePanel) {
    Load(0, "u", "v");
    // Only u widens to ±1e6, which is 4000 units a pixel.
    form.uMinEdit->setText("-1000000");
    form.uMaxEdit->setText("1000000");
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    form.Equation.GetDirections = [](Directions& d, Vector2&, const Vector2&) {
        d.Items[0] = {4e5, 0};
        d.Last = 0;
    };
    std::int32_t count = 0;
    form.DrawCrossesFO(count, false, 100, 100);
    // The end is expected 1000 pixels right of the pointer, in a panel 500 pixels wide.
    EXPECT_EQ(form.Crosses.Ends[0].X, 1100);
    EXPECT_EQ(form.Crosses.Ends[0].Y, 100);
}

TEST_F(CurvesPanel, ArcLengthCrossesAreUnitDirectionsOfTheirAngles) {
    Load(6, "w");
    form.Equation.GetDirections = [](Directions& d, Vector2&, const Vector2&) {
        d.Items[0] = {0, 0};
        // In this kind the first component is an angle. Angles 0, π/2 and π give unit directions
        // (1, 0), (0, 1) and (-1, 0), each drawn 42 pixels long.
        d.Items[1] = {std::acos(-1.0) / 2, 0};
        d.Items[2] = {std::acos(-1.0), 0};
        d.Last = 2;
    };
    // (200, 300) is u = -2 + 1.6 = -0.4 and v = 2 - 2.4 = -0.4.
    Move(form.Curves, QPoint(200, 300));
    EXPECT_EQ(Status(), "u= -0.4000 ,  v= -0.4000  ; 3 velocidades");
    ASSERT_EQ(form.Crosses.Last, 2);
    EXPECT_EQ(form.Crosses.Ends[0].X, 242);
    EXPECT_EQ(form.Crosses.Ends[0].Y, 300);
    EXPECT_EQ(form.Crosses.Ends[1].X, 200);
    EXPECT_EQ(form.Crosses.Ends[1].Y, 258);
    EXPECT_EQ(form.Crosses.Ends[2].X, 158);
}

TEST_F(CurvesPanel, ExplicitSecondOrderDragShowsAccelerationsAndReleaseStartsTheCurve) {
    Load(1, "u", "0");
    form.Saved = true;
    const int clean = NonWhite();
    // The press starts a drag. The pointer's offset from the press point becomes the velocity.
    QTest::mousePress(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
    EXPECT_TRUE(form.DraggingVelocity);
    // 125 pixels to the right is a velocity of (1, 0).
    QTest::mouseMove(form.Curves, QPoint(375, 250));
    // F at the pointer's point (1, 0).
    EXPECT_EQ(Status(), "u= 0.00000 ,  v= 0.00000 ; u'= 1.00000 , v'= 0.00000 ; u\"= 1.00000 , v\"= 0.00000");
    // The rubber band: purple XOR shows light green.
    EXPECT_EQ(Panel(300, 250), 0xFF7FFF7Fu);
    // The band to the old end is erased by XOR, so (300, 250) is white again.
    QTest::mouseMove(form.Curves, QPoint(250, 125));
    EXPECT_EQ(Panel(300, 250), 0xFFFFFFFFu);
    EXPECT_EQ(Panel(250, 200), 0xFF7FFF7Fu);
    QTest::mouseMove(form.Curves, QPoint(375, 250));
    QTest::mouseRelease(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 250));
    // One curve from (0, 0) with velocity (1, 0): u" = u, v" = 0 keeps it on v = 0.
    ASSERT_EQ(Solutions().Last, 0);
    const cv2D& curve = Solutions().Items[0];
    ASSERT_GT(curve.Last, 5);
    EXPECT_EQ(curve.Points[0], (Vector2{0, 0}));
    EXPECT_GT(curve.Points[1][0], 0);
    // With v" = 0 and v' = 0 at the start, v stays within 1e-9 of zero.
    EXPECT_NEAR(curve.Points[curve.Last][1], 0, 1e-9);
    EXPECT_FALSE(form.DraggingVelocity);
    EXPECT_FALSE(form.Saved);
    // The band is gone and the curve is drawn along the middle row.
    EXPECT_NE(NonWhite(), clean);
    // (400, 250) is u = 1.2 on the line v = 0.
    EXPECT_TRUE(DrawnNear(400, 250));
    EXPECT_EQ(Panel(250, 200), 0xFFFFFFFFu);
}

TEST_F(CurvesPanel, DragReadOutsOfTheOtherSecondOrderKinds) {
    struct Case {
        std::int32_t kind;
        const char* F;
        const char* readout;
    };
    // Drag from (250, 250) = (0, 0) to (375, 125): velocity (1, 1).
    const std::vector<Case> cases = {
        {3, "u\"", "u= 0.00000 ,  v= 0.00000 ; u'= 1.00000 , v'= 1.00000 ; 1 aceleraciones"},
        {4, "x^2+y^2+u",
         "u= 0.00000 ,  v= 0.00000 ; x= 1.00000 , y= 1.00000 ; u'= 2.00000 , v'= 0.50000 ; "
         "u\"= -0.2500 , v\"= 1234.56"},
        {5, "u'^2+v'^2-u",
         "u= 0.00000 ,  v= 0.00000 ; u'= 2.00000 , v'= 0.50000 ; u\"= -0.2500 , v\"= 1234.56"},
        {7, "x", "u= 0.00000 ,  v= 0.00000 ; w= 0.78539 ; 2 aceleraciones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Load(c.kind, c.F, "v\"");
        std::vector<double> rhsAt;
        // RHS now returns set values. The readout shows 1234.5678 as 1234.56.
        form.Equation.RHS = [&](std::span<double> f, std::span<const double> y) {
            rhsAt.assign(y.begin(), y.end());
            f[0] = 2;
            f[1] = 0.5;
            f[2] = -0.25;
            f[3] = 1234.5678;
            return true;
        };
        form.Equation.GetDirections = [&](Directions& d, Vector2& v, const Vector2&) {
            d.Last = c.kind == 7 ? 1 : 0;
            // Kind 7 turns the velocity into its angle: atan2(1, 1) = 0.785398…, shown as 0.78539.
            if (c.kind == 7) v[0] = std::atan2(v[1], v[0]);
        };
        QTest::mousePress(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
        QTest::mouseMove(form.Curves, QPoint(375, 125));
        EXPECT_EQ(Status(), c.readout);
        if (c.kind == 4 || c.kind == 5) {
            // Kinds 4 and 5 evaluate at the state (u, v, dragged velocity) = (0, 0, 1, 1).
            EXPECT_EQ(rhsAt, (std::vector<double>{0, 0, 1, 1}));
        }
        QTest::mouseRelease(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
    }
}

TEST_F(CurvesPanel, WithoutADragSecondOrderKindsShowThePoint) {
    Load(5, "u'^2+u");
    Move(form.Curves, QPoint(125, 375));
    EXPECT_EQ(Status(), "u= -1.0000 ,  v= -1.0000");
    Move(form.Curves, QPoint(600, 375)); // outside: kept
    EXPECT_EQ(Status(), "u= -1.0000 ,  v= -1.0000");
}

TEST_F(CurvesPanel, WhichPressesStartCurves) {
    struct Case {
        std::int32_t kind;
        Qt::MouseButton button;
        int solutions;
    };
    // Right and middle presses start one curve in kinds 0 and 2. They start none in kinds 1, 4 and
    // 7, and leave no drag running.
    const std::vector<Case> cases = {
        {0, Qt::RightButton, 1}, {0, Qt::MiddleButton, 1}, {2, Qt::RightButton, 1},
        {1, Qt::RightButton, 0}, {4, Qt::MiddleButton, 0}, {7, Qt::RightButton, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Load(c.kind,
             c.kind == 2   ? "u'"
             : c.kind == 7 ? "x"
             : c.kind == 4 ? "x u"
                           : "u",
             c.kind == 0 ? "v" : "v'");
        int solutions = 0;
        form.Equation.DrawSolution = [&](const Vector2&, const Vector2&) { ++solutions; };
        QTest::mouseClick(form.Curves, c.button, Qt::NoModifier, QPoint(100, 100));
        EXPECT_EQ(solutions, c.solutions);
        EXPECT_FALSE(form.DraggingVelocity);
    }
}

TEST_F(CurvesPanel, NothingHappensBeforeAnInputIsLoaded) {
    int calls = 0;
    form.Equation.DrawSolution = [&](const Vector2&, const Vector2&) { ++calls; };
    form.Equation.GetDirections = [&](Directions&, Vector2&, const Vector2&) { ++calls; };
    // Only the status text is set. No equation is loaded, so neither callback may run and the
    // panel stays white.
    form.Inform("x", false);
    Move(form.Curves, QPoint(100, 100));
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Status(), "x");
    EXPECT_EQ(NonWhite(), 0);
}

TEST_F(CurvesPanel, CtrlPansTheDomainByEachPixelStep) {
    Load(0, "u", "v");
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
    ASSERT_EQ(Solutions().Last, 1);
    form.Saved = true;
    ASSERT_EQ(form.EnterButton->text().toStdString(), "");

    // The first move with Ctrl only arms the change and keeps the position. The limits stay as
    // they were.
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::ControlModifier);
    EXPECT_TRUE(form.ChangingFrame);
    EXPECT_EQ(Text(form.uMinEdit), "-2"); // arming only
    // 10 pixels right at 0.008 a pixel moves both u limits by -0.08. The written limits then show
    // two decimals.
    Mouse(form.Curves, QEvent::MouseMove, {110, 100}, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(Text(form.uMinEdit), "-2.08");
    EXPECT_EQ(Text(form.vMinEdit), "-2.00");
    EXPECT_EQ(Text(form.uMaxEdit), "1.92");
    EXPECT_EQ(Text(form.vMaxEdit), "2.00");
    // The button text changes from empty, and Saved is cleared by the pan.
    EXPECT_EQ(form.EnterButton->text().toStdString(), resstrings::eenter);
    EXPECT_FALSE(form.Saved);
    EXPECT_DOUBLE_EQ(form.MinCorner[0], -2.08);
    EXPECT_DOUBLE_EQ(form.uAtPixel0, -2.08);
    EXPECT_NEAR(form.Centers[0], -0.08, 1e-12);
    // Down by 25 pixels moves v up by 0.2: the picture follows the pointer.
    Mouse(form.Curves, QEvent::MouseMove, {110, 125}, Qt::NoButton, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(form.MinCorner[1], -1.8);
    EXPECT_DOUBLE_EQ(form.MaxCorner[1], 2.2);
    EXPECT_EQ(Text(form.vMaxEdit), "2.20");
    // The curve through (1, 1) now lies 10 pixels to the right and 25 down.
    EXPECT_TRUE(DrawnNear(313 + 10, 187 + 25));
    EXPECT_FALSE(DrawnNear(313, 187));

    // A held key repeats as press and release pairs: not its release.
    QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(form.uMaxEdit, &repeated);
    EXPECT_TRUE(form.ChangingFrame);
    // A real release ends the change. It keeps the curves and the loaded equation, and CurrentOde
    // takes the new corner.
    QTest::keyRelease(&form, Qt::Key_Control);
    EXPECT_FALSE(form.ChangingFrame);
    EXPECT_EQ(Solutions().Last, 1);
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_DOUBLE_EQ(form.MinCorner[0], -2.08);
    EXPECT_DOUBLE_EQ(CurrentOde->MinCorner[0], -2.08);
}

TEST_F(CurvesPanel, ShiftRescalesAboutTheCentre) {
    Load(0, "u", "v");
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::ShiftModifier);
    // Right by 50: u range times 0.7; up by 25: v range times 0.85.
    Mouse(form.Curves, QEvent::MouseMove, {150, 75}, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(form.MinCorner[0], -1.4);
    EXPECT_DOUBLE_EQ(form.MaxCorner[0], 1.4);
    EXPECT_DOUBLE_EQ(form.MinCorner[1], -1.7);
    EXPECT_DOUBLE_EQ(form.MaxCorner[1], 1.7);
    EXPECT_DOUBLE_EQ(form.Ranges[0], 2.8);
    EXPECT_DOUBLE_EQ(form.uPerPixel, 2.8 / 500);
    EXPECT_EQ(Text(form.uMinEdit), "-1.40");
    EXPECT_EQ(Text(form.vMaxEdit), "1.70");
    // Left widens again.
    Mouse(form.Curves, QEvent::MouseMove, {50, 75}, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(form.MaxCorner[0], 1.4 * 1.6);
    // A plain move ends the change; kind 0 keeps its loaded input.
    Move(form.Curves, QPoint(60, 75));
    EXPECT_FALSE(form.ChangingFrame);
    EXPECT_TRUE(form.OdeLoaded);
}

TEST_F(CurvesPanel, LimitsWrittenBackReadAsTheDomainAndKind2ReadsThemAtOnce) {
    Load(2, "u'", "v'");
    form.uMinEdit->setText("-20000");
    form.uMaxEdit->setText("20000");
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    // With u over ±20000, one pixel is 80 units.
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::ControlModifier);
    Mouse(form.Curves, QEvent::MouseMove, {101, 100}, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(Text(form.uMinEdit), "-20080");
    EXPECT_EQ(Text(form.uMaxEdit), "19920");
    // The release reaches the memo, not the panel, and still ends the change. Kind 2 then reads
    // the edits again as Enter would, so InputTexts[2] holds the written limit.
    QTest::keyRelease(form.f1Memo, Qt::Key_Control);
    EXPECT_FALSE(form.ChangingFrame);
    // Enter has read the edits again.
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_EQ(form.MinCorner[0], -20080);
    EXPECT_EQ(form.MaxCorner[0], 19920);
    EXPECT_EQ(form.InputTexts[2], "-20080");
}

TEST_F(CurvesPanel, ACollapsingRescaleIsReportedOnceAndKeepsTheDomain) {
    Load(0, "u", "v");
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::ShiftModifier);
    // 170 pixels right gives a factor of 1 - 1.02 = -0.02. The range would not be positive, so the
    // message is shown and the domain kept.
    Mouse(form.Curves, QEvent::MouseMove, {270, 100}, Qt::NoButton, Qt::ShiftModifier);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].toStdString(), resstrings::edomorbm);
    EXPECT_EQ(form.MinCorner, (Vector3{-2, -2, 0}));
    EXPECT_EQ(form.MaxCorner, (Vector3{2, 2, 0}));
    EXPECT_DOUBLE_EQ(form.uPerPixel, 4.0 / 500);
    EXPECT_EQ(Text(form.uMinEdit), "-2");
    EXPECT_TRUE(form.ChangingFrame);
    // The next steps go on from the kept domain; a pan never collapses.
    Mouse(form.Curves, QEvent::MouseMove, {275, 100}, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(shown.size(), 1u);
    // Five more pixels from the kept domain give 1 - 0.03 = 0.97.
    EXPECT_DOUBLE_EQ(form.MaxCorner[0], 2 * 0.97);
    Mouse(form.Curves, QEvent::MouseMove, {499, 0}, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(shown.size(), 1u);
    // Upwards by 167 pixels collapses v.
    Mouse(form.Curves, QEvent::MouseMove, {499, 200}, Qt::NoButton, Qt::ShiftModifier);
    // Going from row 200 to row 33 is 167 pixels up, a factor of 1 - 1.002, below zero.
    Mouse(form.Curves, QEvent::MouseMove, {499, 33}, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(CurvesPanel, HeldKeysWithAButtonOrTogetherDoNotChangeTheDomain) {
    Load(0, "u", "v");
    // Ctrl with Shift or with Alt, and Ctrl with a button held, must neither arm the change nor
    // move a limit.
    for (auto keys : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
        Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, keys);
        Mouse(form.Curves, QEvent::MouseMove, {120, 100}, Qt::NoButton, keys);
    }
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::LeftButton, Qt::ControlModifier);
    Mouse(form.Curves, QEvent::MouseMove, {120, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(form.ChangingFrame);
    EXPECT_EQ(form.MinCorner[0], -2);
}

TEST_F(CurvesPanel, LeavingThePanelEndsTheChangeAndTracesTheDiscriminantAgain) {
    Load(2, "u'", "v'");
    int traced = 0;
    // Counts the discriminant traces.
    form.Equation.ComputeDiscriminant = [&] { ++traced; };
    QEvent leave(QEvent::Leave);
    // Nothing is being changed yet, so leaving traces nothing.
    QApplication::sendEvent(form.Curves, &leave);
    EXPECT_EQ(traced, 0);
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::ShiftModifier);
    // 10 pixels left gives 4 × 1.06 = 4.24, which is ±2.12 about the centre.
    Mouse(form.Curves, QEvent::MouseMove, {90, 100}, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(form.Curves, &leave);
    EXPECT_EQ(traced, 1);
    EXPECT_FALSE(form.ChangingFrame);
    // The limits stay as written, until an Enter reads them.
    EXPECT_DOUBLE_EQ(form.MaxCorner[0], 2.12);
}

TEST_F(CurvesPanel, APressWhileComputingOnlyAsksToStop) {
    Load(0, "u", "v");
    int calls = 0;
    form.Equation.DrawSolution = [&](const Vector2&, const Vector2&) { ++calls; };
    // A marked value, so the test can see that a move made no update.
    form.CurPoint = TPixel{7, 7};
    {
        WatchScope busy(form);
        form.Busy = false; // as an inner bracket leaves it
        // The click only asks to stop; DrawSolution is not called.
        QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        EXPECT_TRUE(form.StopRequested);
        EXPECT_EQ(calls, 0);
        Move(form.Curves, QPoint(120, 100));
        EXPECT_EQ(form.CurPoint.X, 7);
    }
}

TEST_F(CurvesPanel, AClickDispatchedAtAStopPollEndsTheRunningCurve) {
    // A wavy curve: short steps, so the integrator polls often.
    Load(0, "1", "sin(20u)");
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(10, 250));
    ASSERT_GE(Solutions().Last, 0);
    const std::int32_t full = Solutions().Items[0].Last;
    ASSERT_GT(full, 200);

    CurrentOde->Clear(true, false, false);
    // The second click waits in the queue until the first poll of the integrator.
    const QPoint at(200, 250);
    // A posted event waits in the queue until something processes events, here the integrator's
    // poll during the next click's curve.
    QCoreApplication::postEvent(form.Curves, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at),
                                                             QPointF(form.Curves->mapToGlobal(at)),
                                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(10, 250));
    ASSERT_GE(Solutions().Last, 0);
    EXPECT_EQ(Solutions().Items[0].Points[0][0], form.FromDrawingToParams(10, 250)[0]);
    // The stop cut the curve to fewer than a quarter of the full run's points.
    EXPECT_LT(Solutions().Items[0].Last, full / 4);
    EXPECT_FALSE(form.StopRequested);
    EXPECT_FALSE(form.Computing());
}

TEST_F(CurvesPanel, ThePanelTurnsPlainWhiteWhenNothingIsLoaded) {
    Load(0, "u", "v");
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
    Move(form.Curves, QPoint(100, 300));
    ASSERT_GT(NonWhite(), 100);
    // A refused input leaves the equation loaded, its curves on the panel.
    form.uMinEdit->setText("3");
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    EXPECT_GT(NonWhite(), 100);
    EXPECT_FALSE(form.CrossesShown);

    form.uMinEdit->setText("-2");
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
    ASSERT_GT(NonWhite(), 100);
    form.FileUi.AskSave = [] { return 7; };
    // Changing the kind with the earlier equation unsaved leaves the panel all white.
    form.ChangeODEType(form.KindItem(1));
    EXPECT_EQ(NonWhite(), 0);
}

TEST_F(CurvesPanel, ADragReleasedWhereItStartedIntegratesWithZeroVelocity) {
    Load(5, "u'^2+v'^2-u");
    std::vector<Vector2> velocities;
    // DrawSolution is replaced, so nothing reaches the panel and only the velocity is kept.
    form.Equation.DrawSolution = [&](const Vector2&, const Vector2& v) { velocities.push_back(v); };
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
    ASSERT_EQ(velocities.size(), 1u);
    EXPECT_EQ(velocities[0], (Vector2{0, 0}));
    EXPECT_EQ(NonWhite(), 0);
}

TEST_F(CurvesPanel, DragReadOutsFromTheEquationObjects) {
    struct Case {
        std::int32_t kind;
        const char* F;
        const char* G;
        const char* readout;
    };
    // Drag from (250, 250) = (0, 0) to (375, 125): velocity (1, 1).
    const std::vector<Case> cases = {
        {3, "u\"", "v\"", "u= 0.00000 ,  v= 0.00000 ; u'= 1.00000 , v'= 1.00000 ; 1 aceleraciones"},
        // Hamilton: u' = H_x, v' = H_y, x' = -H_u, y' = -H_v.
        {4, "x^2+y^2+u", "",
         "u= 0.00000 ,  v= 0.00000 ; x= 1.00000 , y= 1.00000 ; u'= 2.00000 , v'= 2.00000 ; u\"= -1.0000 , "
         "v\"= 0.00000"},
        // Lagrange: u" = L_u, v" = L_v for L = (u'^2 + v'^2)/2 - u.
        {5, "(u'^2+v'^2)/2 - u", "",
         "u= 0.00000 ,  v= 0.00000 ; u'= 1.00000 , v'= 1.00000 ; u\"= -1.0000 , v\"= 0.00000"},
        // The angle of (1, 1) and the one curvature x = 0.
        {7, "x", "", "u= 0.00000 ,  v= 0.00000 ; w= 0.78539 ; 1 aceleraciones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Load(c.kind, c.F, c.G);
        QTest::mousePress(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
        QTest::mouseMove(form.Curves, QPoint(375, 125));
        EXPECT_EQ(Status(), c.readout);
        QTest::mouseRelease(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
        // Each kind's release starts at least one curve.
        EXPECT_GE(Solutions().Last, 0);
    }
}

TEST_F(CurvesPanel, LeavingAfterAPanTracesTheImplicitDiscriminantInTheNewDomain) {
    // Loads without typing, so kind 2's own equations are used.
    form.ChangeODEType(form.KindItem(2));
    form.OnEnterButton(); // the kind's own equations, which have a discriminant
    ASSERT_TRUE(form.OdeLoaded);
    auto* ode = dynamic_cast<TOdeIf*>(CurrentOde.get());
    ASSERT_NE(ode, nullptr);
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    const std::int32_t solutions = Solutions().Last;
    const auto points = [&] {
        std::int32_t n = 0;
        // Last is the last index, so each curve adds Last + 1 points.
        for (std::int32_t i = 0; i <= ode->Discriminant.Last; ++i)
            n += ode->Discriminant.Items[i].Last + 1;
        return n;
    };
    // The next assertion shows this leaves no discriminant points, so any points found afterward
    // come from the leave.
    ode->Clear(false, true, false);
    ASSERT_EQ(points(), 0);
    Mouse(form.Curves, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::ControlModifier);
    // 50 pixels right shifts u by -0.4, so the minimum becomes -2.4.
    Mouse(form.Curves, QEvent::MouseMove, {150, 100}, Qt::NoButton, Qt::ControlModifier);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form.Curves, &leave);
    EXPECT_FALSE(form.ChangingFrame);
    EXPECT_GT(points(), 0);
    EXPECT_EQ(Solutions().Last, solutions);
    EXPECT_DOUBLE_EQ(ode->MinCorner[0], -2.4);
}
