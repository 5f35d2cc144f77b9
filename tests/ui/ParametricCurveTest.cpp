/*
 * Tests the parametric-curve window. The fixture accepts the main window's default equation and
 * opens the window through the View menu action, which sets the global ParametricCurve. Most tests
 * fill the two formula boxes and the t range, press Draw or call OnEnterButton, and then check
 * what that left behind. They look at CurrentOde->AuxCurves, where Last is -1 when there are no
 * curves, at the curve's points, at the window's own message line and at the pixels drawn on the
 * curves panel. The globals ParametricCurve, CurrentOde and gPicker are shared between the window,
 * the main form and these checks.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "InputTyping.h"
#include "equations/FOde.h"
#include "platform/TPageBitmap.h"
#include "windows/FGPicker.h"
#include "windows/FMainForm.h"
#include "windows/FParametricCurve.h"
#include "windows/TCanvasPanel.h"
#include "windows/core/FMainFormState.h"
#include "windows/core/resstrings.h"

namespace {

// Reads the window's own status line; an empty string means the press raised no message.
std::string Message(const TParametricCurve& w) {
    return w.InfoBar->currentMessage().toStdString();
}

// The main window with its default equation accepted (domain [-2, 2]^2) and
// the parametric-curve window opened from the View menu.
struct ParamFixture : ::testing::Test {
    TMainForm form;
    TParametricCurve* win = nullptr;

    // The order matters: the equation must be accepted before the menu action is enabled, and only
    // the trigger sets the global ParametricCurve that win copies.
    void SetUp() override {
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded);
        ASSERT_TRUE(form.AddParamCurve->isEnabled());
        form.AddParamCurve->trigger();
        win = ParametricCurve;
        ASSERT_NE(win, nullptr);
    }

    // Only writes the four fields; nothing is evaluated until the caller clicks Draw or calls
    // OnEnterButton.
    void SetInput(const char* u, const char* v, const char* tMin, const char* tMax) {
        win->uEdit->setPlainText(u);
        win->vEdit->setPlainText(v);
        win->tMinEdit->setText(tMin);
        win->tMaxEdit->setText(tMax);
    }

    // Valid indices run from 0 to AuxCurves.Last, so callers assert Last before reading.
    const cv2D& Aux(int i) const { return CurrentOde->AuxCurves.Items[i]; }
};

// Reduces a colour to one grey level from 0 to 255, so dashes and background can be told apart by
// thresholds.
int Gray(const QColor& c) {
    return qGray(c.rgb());
}

} // namespace

TEST_F(ParamFixture, WindowLayoutCaptionsAndDefaults) {
    using namespace resstrings;
    EXPECT_TRUE(win->isWindow());
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->parentWidget(), &form);
    EXPECT_EQ(win->size(), QSize(477, 179));
    EXPECT_EQ(win->pos(), QPoint(526, 630));
    EXPECT_EQ(win->windowTitle().toStdString(), eparametriccurve);

    // A zero width in r means only the top-left corner is checked, because labels size themselves
    // to their text.
    struct Case {
        QWidget* w;
        QRect r; // width 0: the size is the text's own
        const char* text;
    };
    const std::vector<Case> cases = {
        {win->Label5, {4, 8, 0, 0}, "u(t)  ="},
        {win->uEdit, {47, 4, 418, 40}, "t cos(t)"},
        {win->Label1, {4, 48, 0, 0}, "v(t) ="},
        {win->vEdit, {47, 44, 418, 40}, "sin(t)"},
        {win->tMinEdit, {47, 92, 51, 24}, "-4"},
        {win->uLabel, {105, 97, 0, 0}, "< t <"},
        {win->tMaxEdit, {155, 92, 51, 24}, "4"},
        {win->PickColorButton, {358, 92, 104, 22}, epickcolor},
        {win->DrawButton, {232, 120, 90, 28}, edrawit},
        {win->InfoBar, {0, 154, 477, 25}, ""},
    };
    // Each widget's shown text is read by its concrete type. Labels must also be bold and
    // plain-text boxes must have a white base; a widget of any other type compares as an empty
    // string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.w->parentWidget(), win);
        EXPECT_EQ(c.w->geometry().topLeft(), c.r.topLeft());
        if (c.r.width() > 0) {
            EXPECT_EQ(c.w->size(), c.r.size());
        }
        std::string shown;
        if (auto* l = qobject_cast<QLabel*>(c.w)) {
            shown = l->text().toStdString();
            EXPECT_TRUE(l->font().bold());
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(c.w)) {
            shown = m->toPlainText().toStdString();
            EXPECT_EQ(m->palette().color(QPalette::Base), QColor(Qt::white));
        } else if (auto* e = qobject_cast<QLineEdit*>(c.w)) {
            shown = e->text().toStdString();
        } else if (auto* b = qobject_cast<QToolButton*>(c.w)) {
            shown = b->text().toStdString();
        }
        EXPECT_EQ(shown, c.text);
    }
    EXPECT_EQ(win->PickColorButton->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
    EXPECT_EQ(win->DrawButton->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    EXPECT_EQ(Message(*win), "");
}

// Closing only hides the window, so triggering the action again reuses the same object with its
// formulas intact, and exactly one such child exists.
TEST_F(ParamFixture, MenuCommandMakesTheWindowOnceAndShowsItAgain) {
    win->close();
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(ParametricCurve, win); // closing only hides it
    win->uEdit->setPlainText("t^2");
    form.AddParamCurve->trigger();
    EXPECT_EQ(ParametricCurve, win);
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->uEdit->toPlainText().toStdString(), "t^2"); // the formulas stay
    EXPECT_EQ(form.findChildren<TParametricCurve*>().size(), 1);
}

TEST_F(ParamFixture, UnitCircleIsOneAuxiliaryCurveOnTheCircle) {
    SetInput("cos(t)", "sin(t)", "0", "2*pi");
    QTest::mouseClick(win->DrawButton, Qt::LeftButton);
    EXPECT_EQ(Message(*win), "");
    EXPECT_DOUBLE_EQ(win->tMin, 0);
    EXPECT_DOUBLE_EQ(win->tMax, 2 * std::numbers::pi);
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, -1);
    // Last equal to 0 means exactly one auxiliary curve was added, and the empty solution list
    // shows the press added no solution curve.
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    const cv2D& c = Aux(0);
    // Unit speed and unit curvature: the turn bound 0.06 q/c = 0.06 is below
    // a thirtieth of the diagonal sqrt(32), so every step is 0.06, and the
    // last point is the first one at or beyond 2 pi.
    ASSERT_EQ(c.Last, 105);
    for (int k = 0; k <= c.Last; ++k) {
        const Vector2& p = c.Points[k];
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12) << k;
        EXPECT_NEAR(p[0], std::cos(0.06 * k), 1e-12) << k;
        EXPECT_NEAR(p[1], std::sin(0.06 * k), 1e-12) << k;
    }
    // Worked numbers: 0.06 × 105 = 6.30 is at least 2π ≈ 6.283, while 0.06 × 104 = 6.24 is below
    // it.
    EXPECT_GE(0.06 * 105, 2 * std::numbers::pi);
    EXPECT_LT(0.06 * 104, 2 * std::numbers::pi);
}

TEST_F(ParamFixture, CurveIsDrawnDashedOnTheCurvesPanel) {
    SetInput("cos(t)", "sin(t)", "0", "2*pi");
    win->OnEnterButton();
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    // Domain [-2, 2]^2 on 500 pixels: the unit circle has radius 125 about
    // the centre. Walk it one degree at a time on the back buffer and on
    // the panel, which must show the same.
    const QImage& page = form.CurvesBm->Image;
    const QImage& panel = form.Curves->Canvas().Image;
    int inked = 0, blank = 0;
    for (int deg = 0; deg < 360; ++deg) {
        const double a = deg * std::numbers::pi / 180;
        int darkest = 255;
        // Three radii allow for the drawn line landing a pixel inside or outside the exact circle;
        // the darkest of them is kept.
        for (double r : {124.0, 125.0, 126.0}) {
            // The domain's 4 units span 500 pixels, so there are 125 pixels per unit with the
            // origin at (250, 250). The y axis is flipped because pixel rows grow downward: at 90°
            // the samples fall on (250, 124..126).
            const int x = static_cast<int>(std::nearbyint(250 + r * std::cos(a)));
            const int y = static_cast<int>(std::nearbyint(250 - r * std::sin(a)));
            const int g = Gray(page.pixelColor(x, y));
            darkest = std::min(darkest, g);
            // The panel on screen must match the back buffer to within two grey levels at every
            // sample.
            EXPECT_NEAR(Gray(panel.pixelColor(x, y)), g, 2) << deg;
        }
        // Samples between 128 and 230 count as neither inked nor blank, so anti-aliased edges
        // can't tip either count.
        if (darkest < 128) ++inked;
        if (darkest > 230) ++blank;
    }
    // Dashes and gaps of equal length.
    EXPECT_GT(inked, 90);
    EXPECT_GT(blank, 90);
    // Nothing else is drawn.
    EXPECT_EQ(page.pixelColor(250, 250), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(10, 490), QColor(Qt::white));
}

// Two presses with the default formulas must give point-for-point identical curves, compared
// exactly rather than to a tolerance.
TEST_F(ParamFixture, DefaultsAddOneCurvePerPressEachTheSame) {
    win->OnEnterButton();
    win->OnEnterButton();
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 1);
    const cv2D& a = Aux(0);
    const cv2D& b = Aux(1);
    ASSERT_GT(a.Last, 10);
    ASSERT_EQ(a.Last, b.Last);
    for (int k = 0; k <= a.Last; ++k) {
        EXPECT_EQ(a.Points[k][0], b.Points[k][0]);
        EXPECT_EQ(a.Points[k][1], b.Points[k][1]);
    }
    // It starts at t = -4 on (t cos t, sin t) and ends at or beyond t = 4.
    EXPECT_NEAR(a.Points[0][0], -4 * std::cos(4.0), 1e-12);
    EXPECT_NEAR(a.Points[0][1], -std::sin(4.0), 1e-12);
    const Vector2& last = a.Points[a.Last];
    const Vector2& before = a.Points[a.Last - 1];
    // Each point lies on the curve: v = sin t gives t (the curve passes
    // t = 4 with v near -0.76, where asin picks pi - t).
    const double tLast = std::numbers::pi - std::asin(last[1]);
    EXPECT_NEAR(last[0], tLast * std::cos(tLast), 1e-9);
    EXPECT_GE(tLast, 4.0 - 1e-9);
    // The point before the last is still below t = 4, so the curve stops at the first point past
    // tMax.
    EXPECT_LT(std::numbers::pi - std::asin(before[1]), 4.0);
}

TEST_F(ParamFixture, StepsCoverAThirtiethOfTheDiagonalAlongAFastLine) {
    // Speed 10, no turn: h = S/10 with S = sqrt(32)/30, so consecutive points
    // are S apart.
    SetInput("10t - 1", "0", "0", "0.2");
    win->OnEnterButton();
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    const cv2D& c = Aux(0);
    // S ≈ 0.18856, so h ≈ 0.018856. Then 0.2 / h ≈ 10.61 rounds up to 11 steps, so Last is 11.
    const double S = std::sqrt(32.0) / 30;
    ASSERT_EQ(c.Last, static_cast<int>(std::ceil(0.2 / (S / 10))));
    for (int k = 1; k <= c.Last; ++k) {
        EXPECT_NEAR(c.Points[k][0] - c.Points[k - 1][0], S, 1e-12) << k;
        EXPECT_EQ(c.Points[k][1], 0.0);
    }
    // At t = 0 the formula 10t - 1 gives -1 exactly.
    EXPECT_EQ(c.Points[0][0], -1.0);
}

TEST_F(ParamFixture, CurveStandingStillAdvancesByAThreeHundredthOfTheRange) {
    // "2-3" evaluates to -1, so the speed is 0 and t advances by 8 / 300 per step, reaching 4 at
    // the 300th step.
    SetInput("1", "2-3", "-4", "4");
    win->OnEnterButton();
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    const cv2D& c = Aux(0);
    EXPECT_EQ(c.Last, 300); // 301 points
    for (int k = 0; k <= c.Last; ++k) {
        EXPECT_EQ(c.Points[k][0], 1.0);
        EXPECT_EQ(c.Points[k][1], -1.0);
    }
}

// Both range boxes are evaluated as constant formulas: -sqrt(4) gives -2, and with u = t the first
// x equals tMin.
TEST_F(ParamFixture, RangeTextsAreConstantFormulas) {
    SetInput("t", "t", "-sqrt(4)", "2*pi");
    win->OnEnterButton();
    EXPECT_EQ(Message(*win), "");
    EXPECT_DOUBLE_EQ(win->tMin, -2);
    EXPECT_DOUBLE_EQ(win->tMax, 2 * std::numbers::pi);
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    const cv2D& c = Aux(0);
    EXPECT_DOUBLE_EQ(c.Points[0][0], -2);
    EXPECT_GE(c.Points[c.Last][0], 2 * std::numbers::pi);
}

// Each rejected press leaves no curve and leaves both evaluators unset. Equal or reversed
// endpoints get the same message; p, q and u are refused as names in these formulas, and 10^400 is
// refused as not finite.
TEST_F(ParamFixture, RejectedInputIsShownAndAddsNoCurve) {
    using namespace resstrings;
    struct Case {
        const char *u, *v, *tMin, *tMax;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"cos(t)", "sin(t)", "1", "1", etminlessthantmax},
        {"cos(t)", "sin(t)", "2", "-2", etminlessthantmax},
        {"cos(t", "sin(t)", "0", "1", "Check the parentheses, please."},
        {"cos(t)", "p t", "0", "1", "You mispelled a function or variable"},
        {"q", "t", "0", "1", "You mispelled a function or variable"},
        {"u", "t", "0", "1", "You mispelled a function or variable"},
        {"", "t", "0", "1", "Some field may be empty"},
        {"t", "t", "t", "1", "You mispelled a function or variable"},
        {"t", "t", "0", "", "Some field may be empty"},
        {"t", "t", "0", "1$", "You have used an illegal character."},
        {"t", "t", "0", "10^400", enotfinite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.u) + " | " + c.v + " | " + c.tMin + " | " + c.tMax);
        SetInput(c.u, c.v, c.tMin, c.tMax);
        win->OnEnterButton();
        EXPECT_EQ(Message(*win), c.message);
        EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
        EXPECT_FALSE(win->UEvaluator);
        EXPECT_FALSE(win->VEvaluator);
    }
    // The next press starts with a clear message line.
    SetInput("t", "t", "0", "1");
    win->OnEnterButton();
    EXPECT_EQ(Message(*win), "");
    EXPECT_EQ(CurrentOde->AuxCurves.Last, 0);
}

// A formula longer than a box takes, however the box came to hold it, is refused with the
// reason Enter gives in the main window; blanks around one as long as it takes don't count.
TEST_F(ParamFixture, AFormulaPastTheBoundIsRefusedWithTheReason) {
    // full holds exactly MaxFormulaLength characters and over holds one more.
    const std::string full = SumOf("t", MaxFormulaLength).toStdString(),
                      over = SumOf("t", MaxFormulaLength + 1).toStdString();
    ASSERT_EQ(full.size(), MaxFormulaLength);
    struct Case {
        std::string u, v, message;
    };
    const std::vector<Case> cases = {
        {over, "t", FormulaTooLong()},
        {"t", over, FormulaTooLong()},
        {" " + full + "\n", full, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u.size()) + " | " + std::to_string(c.v.size()));
        SetInput(c.u.c_str(), c.v.c_str(), "0", "1");
        QTest::mouseClick(win->DrawButton, Qt::LeftButton);
        EXPECT_EQ(Message(*win), c.message);
        // A success adds curve index 0, because each refusal before it left Last at -1.
        EXPECT_EQ(CurrentOde->AuxCurves.Last, c.message.empty() ? 0 : -1);
    }
}

// Without the fixture, the equation "u +" is rejected, so the window is opened directly and its
// press has no equation to use.
TEST(ParametricCurve, WithoutAnAcceptedEquationAsksForOne) {
    TMainForm form;
    form.f1Memo->setPlainText("u +"); // rejected
    form.OnEnterButton();
    ASSERT_FALSE(form.OdeLoaded);
    form.AddParametricCurve();
    ASSERT_NE(ParametricCurve, nullptr);
    // Clearing the main status first lets the last check show that the request went to the
    // window's line.
    form.Inform("", false);
    ParametricCurve->OnEnterButton();
    EXPECT_EQ(ParametricCurve->InfoBar->currentMessage().toStdString(), resstrings::epleaseenterode);
    EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
    EXPECT_EQ(form.StatusText, ""); // the window's own line, not the main status bar
}

// Return and Enter typed at the end of a formula must leave its text unchanged.
TEST_F(ParamFixture, EnterInAFormulaAddsNoLine) {
    win->uEdit->setFocus();
    win->uEdit->moveCursor(QTextCursor::End);
    QTest::keyClick(win->uEdit, Qt::Key_Return);
    QTest::keyClick(win->uEdit, Qt::Key_Enter);
    EXPECT_EQ(win->uEdit->toPlainText().toStdString(), "t cos(t)");
    QTest::keyClick(win->vEdit, Qt::Key_Return);
    EXPECT_EQ(win->vEdit->toPlainText().toStdString(), "sin(t)");
}

// The picker is hidden first, so its visibility afterwards can only come from the button.
TEST_F(ParamFixture, ColourButtonShowsTheColourWindow) {
    ASSERT_NE(gPicker, nullptr);
    gPicker->hide();
    QTest::mouseClick(win->PickColorButton, Qt::LeftButton);
    EXPECT_TRUE(gPicker->isVisible());
}

// Enter in the main window empties the auxiliary curves back to -1.
TEST_F(ParamFixture, MainWindowEnterClearsTheAuxiliaryCurves) {
    win->OnEnterButton();
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    form.OnEnterButton();
    EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
}

// Destroying the form at the end of the block must also reset the global ParametricCurve to null.
TEST(ParametricCurve, WindowGoesWithTheMainWindow) {
    {
        TMainForm form;
        form.AddParametricCurve();
        ASSERT_NE(ParametricCurve, nullptr);
    }
    EXPECT_EQ(ParametricCurve, nullptr);
}

TEST_F(ParamFixture, StepThatCannotAdvanceEndsTheCurve) {
    // u' = 1e300 squares to infinity: the step S/sqrt(q) is 0 and t would
    // never move; the curve keeps its first point and the press returns.
    SetInput("10^300 t", "t", "0", "1");
    win->OnEnterButton();
    // An advance of zero ends the curve quietly: no message is shown, and the one curve keeps only
    // its t = 0 point, where v is 0.
    EXPECT_EQ(Message(*win), "");
    ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    EXPECT_EQ(Aux(0).Last, 0);
    EXPECT_EQ(Aux(0).Points[0][1], 0.0);
}
