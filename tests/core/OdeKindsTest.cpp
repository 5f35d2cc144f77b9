/*
 * Tests the plane ODE kinds that CreateOde builds: explicit first and second order (TOdeEf,
 * TOdeEs), Hamilton (TOdeH) and Lagrange (TOdeL). Each test compiles formulas into the global
 * EvaluatorF and EvaluatorG, sets the world bounds, and then either calls a kind's right-hand side
 * and helpers directly or runs DrawSolution and measures the stored SolutionCurves against a
 * relation that the exact solution keeps at zero. The fixture creates the integrator and the
 * evaluators in SetUp and frees them in the reverse order in TearDown. FakeMainForm counts
 * begin/end brackets, beeps and polls, and carries the stop request, so tests read the drawing's
 * side effects from it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "FakeMainForm.h"
#include "equations/FOde.h"
#include "equations/FOdeExplicit.h"
#include "equations/FOdeLagrangeHamilton.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"

namespace {

// Compiles a formula over the kind's letters into an evaluator, as the input panel does.
void Load(TEvaluatorBytes_64& Evaluator, const std::string& Formula, const std::string& Variables,
          std::int32_t Kind, double p = 0, double q = 0) {
    // Kind tells the parser which equation kind's letters it reads; "PQ" names the two parameters
    // that are filled after loading.
    TFunctionParserBytes_64 parser;
    parser.Parse(Formula, Variables, "PQ", Kind, false);
    Evaluator.LoadFunction(parser);
    // p fills the first parameter and q the second; with the defaults both are 0.
    const double parameters[2] = {p, q};
    Evaluator.SetParameters(parameters);
}

// The integrator is created before the evaluators and freed after them, so each test gets fresh
// globals.
class OdeKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateRunKut();
        InitEvaluatorUnit();
    }
    void TearDown() override {
        FreeGlobalEvaluators();
        FreeRunKut();
    }
    // The explicit kinds read the field from two formulas, F into EvaluatorF and G into
    // EvaluatorG, both with zero parameters.
    void LoadFG(const std::string& F, const std::string& G, const std::string& Variables, std::int32_t Kind) {
        Load(*EvaluatorF, F, Variables, Kind);
        Load(*EvaluatorG, G, Variables, Kind);
    }
    // Returns a reference into SolutionCurves, so it is valid only while ode lives and until it
    // draws again.
    static const cv2D& Curve(const TOde& ode, int i) { return ode.SolutionCurves.Items[i]; }
    // Largest deviation of a curve's points from a relation that its solution keeps at zero.
    template <class Relation> static double Deviation(const cv2D& c, Relation r) {
        // Starting at 0 makes an empty curve (Last = -1) report no deviation.
        double worst = 0;
        for (int i = 0; i <= c.Last; ++i) {
            const double d = std::fabs(r(c.Points[i][0], c.Points[i][1]));
            if (!(d <= worst)) worst = d; // NaN counts as worst
        }
        return worst;
    }

    FakeMainForm Form;
};

// Indices 0, 1, 4 and 5 give TOdeEf, TOdeEs, TOdeH and TOdeL. ReplaceCurrentOde stores into the
// global CurrentOde, which is reset here, before TearDown frees the evaluators.
TEST_F(OdeKindsTest, FactoryBuildsTheKindsOfTheirIndex) {
    EXPECT_NE(dynamic_cast<TOdeEf*>(CreateOde(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOdeEs*>(CreateOde(1).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOdeH*>(CreateOde(4).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOdeL*>(CreateOde(5).get()), nullptr);
    ReplaceCurrentOde(5);
    EXPECT_NE(dynamic_cast<TOdeL*>(CurrentOde.get()), nullptr);
    CurrentOde.reset();
}

// u' = -v, v' = u rotates (1, 0) about the origin, so the solution is the unit circle. The closure
// test ends the forward pass after one turn, leaving a single curve and a single begin/end
// bracket.
TEST_F(OdeKindsTest, ExplicitFirstOrderCircleClosesOnce) {
    LoadFG("-v", "u", "UV", 0);
    TOdeEf ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    ode.DrawSolution({1, 0}, {0, 0});
    ASSERT_EQ(ode.SolutionCurves.Last, 0);
    EXPECT_EQ(ode.Direction, 1); // closed: no backward pass
    const cv2D& c = Curve(ode, 0);
    EXPECT_GT(c.Last, 50);
    EXPECT_LT(Deviation(c, [](double u, double v) { return std::hypot(u, v) - 1; }), 1e-6);
    // It went once around: back near the start, with the last point at most a few pixels off.
    EXPECT_LT(std::hypot(c.Points[c.Last][0] - 1, c.Points[c.Last][1]), 10 * ode.PixelLength);
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
}

// u' = 1, v' = 0 gives the horizontal line v = 0.25, which is exact because v never changes. The
// forward pass stops at the border u = 2; then Direction becomes -1 and a second curve runs to u =
// -2 with strictly falling u.
TEST_F(OdeKindsTest, ExplicitFirstOrderRunsForwardThenBackward) {
    LoadFG("1", "0", "UV", 0);
    TOdeEf ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    ode.DrawSolution({0.5, 0.25}, {0, 0});
    ASSERT_EQ(ode.SolutionCurves.Last, 1);
    EXPECT_EQ(ode.Direction, -1);
    const cv2D& forward = Curve(ode, 0);
    const cv2D& backward = Curve(ode, 1);
    EXPECT_EQ(Deviation(forward, [](double, double v) { return v - 0.25; }), 0.0);
    EXPECT_EQ(Deviation(backward, [](double, double v) { return v - 0.25; }), 0.0);
    EXPECT_GT(forward.Points[forward.Last][0], 1.95);
    EXPECT_LT(backward.Points[backward.Last][0], -1.95);
    for (int i = 1; i <= backward.Last; ++i)
        ASSERT_LT(backward.Points[i][0], backward.Points[i - 1][0]);
}

// (2, 0) and (0, -2) lie on the border of [-2, 2]^2 and (3, 0) lies beyond it; none of them draws
// anything or opens a bracket.
TEST_F(OdeKindsTest, StartOnTheBorder) {
    // The first-order kind refuses it; the second-order kind hands it to the integrator.
    LoadFG("1", "0", "UV", 0);
    TOdeEf ef;
    ef.SetBounds({-2, -2, 0}, {2, 2, 0});
    for (const Vector2 start : {Vector2{2, 0}, Vector2{0, -2}, Vector2{3, 0}}) {
        ef.DrawSolution(start, {0, 0});
        EXPECT_EQ(ef.SolutionCurves.Last, -1);
    }
    EXPECT_EQ(Form.Begins, 0);

    // With zero acceleration, (3, 0) is refused before any bracket, while (2, 0) with velocity
    // (-1, 0) moves inwards and gives one curve.
    LoadFG("0", "0", "UVWX", 1);
    TOdeEs es;
    es.SetBounds({-2, -2, 0}, {2, 2, 0});
    es.DrawSolution({3, 0}, {-1, 0});
    EXPECT_EQ(es.SolutionCurves.Last, -1);
    EXPECT_EQ(Form.Begins, 0);
    es.DrawSolution({2, 0}, {-1, 0}); // moving inwards from the border
    EXPECT_EQ(Form.Begins, 1);
    ASSERT_EQ(es.SolutionCurves.Last, 0);
    EXPECT_GT(Curve(es, 0).Last, 10);
}

// At (u, v) = (2, 3): u*v = 6 and u - v = -1. The list starts with five entries and ends with
// exactly one, so GetDirections resizes it.
TEST_F(OdeKindsTest, ExplicitDirectionsAreTheFieldAtThePoint) {
    LoadFG("u*v", "u-v", "UV", 0);
    TOdeEf ef;
    Directions dirs;
    dirs.Items.resize(5);
    Vector2 velocity{9, 9};
    ef.GetDirections(dirs, velocity, {2, 3});
    EXPECT_EQ(dirs.Last, 0);
    ASSERT_EQ(dirs.Items.size(), 1u);
    EXPECT_EQ(dirs.Items[0], (Vector2{6, -1}));

    // Letters are u, v, then the velocities w = u' and x = v'. At (2, 3) with velocity (4, 5): u +
    // x = 2 + 5 = 7 and v*w = 3*4 = 12.
    LoadFG("u+x", "v*w", "UVWX", 1); // u'' = u + v', v'' = v u'
    TOdeEs es;
    velocity = {4, 5};
    es.GetDirections(dirs, velocity, {2, 3});
    EXPECT_EQ(dirs.Last, 0);
    EXPECT_EQ(dirs.Items[0], (Vector2{7, 12}));
}

// u'' = 0 and v'' = -1 from (0, 0) with velocity (1, 2) give u = t and v = 2t - t^2/2, so v = 2u -
// u^2/2. It reaches v = -1 at u = 2 + sqrt(6), about 4.45, before the right border u = 5.
TEST_F(OdeKindsTest, ExplicitSecondOrderParabolaEndsAtTheBorder) {
    LoadFG("0", "-1", "UVWX", 1);
    TOdeEs ode;
    ode.SetBounds({-1, -1, 0}, {5, 3, 0});
    ode.DrawSolution({0, 0}, {1, 2});
    ASSERT_EQ(ode.SolutionCurves.Last, 0);
    const cv2D& c = Curve(ode, 0);
    EXPECT_LT(Deviation(c, [](double u, double v) { return v - (2 * u - u * u / 2); }), 1e-8);
    // It leaves through the bottom, past the top of the parabola at u = 2.
    EXPECT_NEAR(c.Points[c.Last][1], -1, 0.05);
    EXPECT_GT(c.Points[c.Last][0], 4);
}

// The state is (u, v, u', v'). Velocity components of 9.99e6 in magnitude are still inside and 1e7
// is not. A position on the border counts as outside, and so does NaN; TOdeL agrees with TOdeEs on
// every case.
TEST_F(OdeKindsTest, SecondOrderTestsAndDistance) {
    TOdeEs es;
    es.SetBounds({-1, -1, 0}, {1, 1, 0});
    struct Case {
        double y[4];
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 9.99e6, -9.99e6}, true}, {{0, 0, 1e7, 0}, false}, {{0, 0, 0, -1e7}, false},
        {{1, 0, 0, 0}, false},           {{0, -1, 0, 0}, false},  {{0, 0, NAN, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(es.Inside(c.y), c.inside) << c.y[0] << ' ' << c.y[1] << ' ' << c.y[2] << ' ' << c.y[3];
        TOdeL l;
        l.SetBounds({-1, -1, 0}, {1, 1, 0});
        EXPECT_EQ(l.Inside(c.y), c.inside);
    }
    // For TOdeEs, a position difference (3, 4) gives 5 and a unit velocity difference gives log 2.
    // TOdeH instead measures all four coordinates alike: sqrt(1 + 4 + 4 + 16) = 5.
    const double o[4] = {0, 0, 0, 0}, a[4] = {3, 4, 0, 0}, b[4] = {0, 0, 1, 0};
    EXPECT_EQ(es.Distance(o, a), 5.0);
    EXPECT_EQ(es.Distance(o, b), std::log(2.0));
    TOdeH h;
    EXPECT_EQ(h.Distance(o, b), 1.0);
    const double c4[4] = {1, 2, 2, 4};
    EXPECT_EQ(h.Distance(o, c4), 5.0);
}

// Start (0, 0) with velocity (1, 0). The segment from (-0.5, 0.5) to (0.5, 0.5) passes 0.5 from
// the start, which is within the pixel length, so the velocities decide. The far segment at v = 2
// lies beyond that distance. For the segment from (1, 0) to (2, 0), the start's foot is at u = 0,
// outside it.
TEST_F(OdeKindsTest, SecondOrderClosesOnlyWithAMatchingVelocity) {
    TOdeEs es;
    es.SetBounds({-250, -250, 0}, {250, 250, 0}); // pixel length sqrt(2)
    // Start lies on the segment; the velocities decide.
    const double start[4] = {0, 0, 1, 0};
    const double prev[4] = {-0.5, 0.5, 1.02, 0}, cur[4] = {0.5, 0.5, 1.0, 0};
    EXPECT_TRUE(es.CurveClosed(start, prev, cur));
    const double prevOff[4] = {-0.5, 0.5, 1.2, 0.1}, curOff[4] = {0.5, 0.5, 1.0, 0};
    EXPECT_FALSE(es.CurveClosed(start, prevOff, curOff)); // 0.3 against 0.1
    // A crossing with a clearly different velocity (a figure eight).
    const double prevX[4] = {-0.5, 0.5, 0, 1}, curX[4] = {0.5, 0.5, 0, 1};
    EXPECT_FALSE(es.CurveClosed(start, prevX, curX));
    // Too far from the segment, or the foot outside it.
    const double far1[4] = {-0.5, 2, 1, 0}, far2[4] = {0.5, 2, 1, 0};
    EXPECT_FALSE(es.CurveClosed(start, far1, far2));
    const double out1[4] = {1, 0, 1, 0}, out2[4] = {2, 0, 1, 0};
    EXPECT_FALSE(es.CurveClosed(start, out1, out2));
}

// Load's last two arguments set p = q = 2. Ending within ten pixels of (1, 0) with fewer than 2000
// points, and with no beep, shows one clean turn.
TEST_F(OdeKindsTest, HamiltonEllipseCloses) {
    // The kind's default formula with p = q = 2: u^2 + 2 v^2 stays 1.
    Load(*EvaluatorF, "p(u^2+v^2)/2 + q(x^2+y^2)", "UVXY", 4, 2, 2);
    TOdeH ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    ode.DrawSolution({1, 0}, {0, 0.5});
    ASSERT_EQ(ode.SolutionCurves.Last, 0);
    const cv2D& c = Curve(ode, 0);
    EXPECT_GT(c.Last, 50);
    EXPECT_LT(Deviation(c, [](double u, double v) { return u * u + 2 * v * v - 1; }), 1e-6);
    EXPECT_LT(std::hypot(c.Points[c.Last][0] - 1, c.Points[c.Last][1]), 10 * ode.PixelLength);
    EXPECT_LT(c.Last, 2000); // closed after one turn
    EXPECT_EQ(Form.Beeps, 0);
}

// RHS writes (H_x, H_y, -H_u, -H_v) for the state (u, v, x, y) = (2, 3, 5, 7): H_x = 5, H_y = 7,
// -H_u = -v = -3 and -H_v = -u = -2. Direction -1 negates every component.
TEST_F(OdeKindsTest, HamiltonRightHandSideKeepsItsSignsAfterAPass) {
    Load(*EvaluatorF, "(x^2+y^2)/2 + u*v", "UVXY", 4);
    TOdeH ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    double f[4];
    const double y[4] = {2, 3, 5, 7};
    EXPECT_TRUE(ode.RHS(f, y));
    EXPECT_EQ(f[0], 5.0);  // H_x
    EXPECT_EQ(f[1], 7.0);  // H_y
    EXPECT_EQ(f[2], -3.0); // -H_u
    EXPECT_EQ(f[3], -2.0); // -H_v
    ode.Direction = -1;
    EXPECT_TRUE(ode.RHS(f, y));
    EXPECT_EQ(f[0], -5.0);
    EXPECT_EQ(f[2], 3.0);
    // Free motion leaves the domain; afterwards the read-out has the true signs again.
    Load(*EvaluatorF, "(x^2+y^2)/2", "UVXY", 4);
    ode.DrawSolution({0, 0}, {1, 0.5});
    ASSERT_EQ(ode.SolutionCurves.Last, 0);
    const cv2D& c = Curve(ode, 0);
    EXPECT_LT(Deviation(c, [](double u, double v) { return v - u / 2; }), 1e-12);
    EXPECT_GT(c.Points[c.Last][0], 1.95);
    EXPECT_TRUE(ode.RHS(f, y));
    EXPECT_EQ(f[0], 5.0);
    EXPECT_EQ(f[1], 7.0);
}

// TOdeH catches the exception from the poll handler: it puts the message on the status line, beeps
// once, and still closes its bracket.
TEST_F(OdeKindsTest, HamiltonShowsAFailureInsteadOfPassingItOn) {
    // A handler that fails at the integrator's first stop poll, on a circle of radius 1.
    Load(*EvaluatorF, "(x^2+y^2)/2 + (u^2+v^2)/2", "UVXY", 4);
    TOdeH ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    Form.OnPoll = [] { throw std::runtime_error("poll failed"); };
    EXPECT_NO_THROW(ode.DrawSolution({1, 0}, {0, 1}));
    EXPECT_EQ(Form.StatusText, "poll failed");
    EXPECT_EQ(Form.Beeps, 1);
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
    EXPECT_FALSE(Form.Busy);

    // The Lagrange kind passes the same failure on, with the bracket closed.
    Load(*EvaluatorF, "(w^2+x^2)/2 - (u^2+v^2)/2", "UVWX", 5);
    // The same formula rewritten in Lagrange letters. The exception leaves DrawSolution, yet both
    // counters reach 2, so the bracket is closed on the way out.
    TOdeL l;
    l.SetBounds({-2, -2, 0}, {2, 2, 0});
    EXPECT_THROW(l.DrawSolution({1, 0}, {0, 1}), std::runtime_error);
    EXPECT_EQ(Form.Begins, 2);
    EXPECT_EQ(Form.Ends, 2);
    EXPECT_FALSE(Form.Busy);
}

// L_u = -1 gives u'' = -1 and v'' = 0. From (0, 0) with velocity (1, 1): u = t - t^2/2 and v = t,
// so u = v - v^2/2. It reaches u = -3 at v = 1 + sqrt(7), about 3.65, below the top v = 4.
TEST_F(OdeKindsTest, LagrangeFallingBodyFollowsItsParabola) {
    Load(*EvaluatorF, "(u'^2+v'^2)/2 - u", "UVWX", 5);
    TOdeL ode;
    ode.SetBounds({-3, -1, 0}, {1, 4, 0});
    ode.DrawSolution({0, 0}, {1, 1});
    ASSERT_EQ(ode.SolutionCurves.Last, 0);
    const cv2D& c = Curve(ode, 0);
    EXPECT_GT(c.Last, 50);
    EXPECT_LT(Deviation(c, [](double u, double v) { return u - (v - v * v / 2); }), 1e-8);
    EXPECT_NEAR(c.Points[c.Last][0], -3, 0.05); // leaves through u = -3
}

// At (u, v, u', v') = (0.5, 0.5, 2, 3), the output is (u', v', u'', v'') = (2, 3, -1, 0) whatever
// Direction is.
TEST_F(OdeKindsTest, LagrangeIgnoresTheDirectionOfIntegration) {
    Load(*EvaluatorF, "(w^2+x^2)/2 - u", "UVWX", 5);
    TOdeL ode;
    const double y[4] = {0.5, 0.5, 2, 3};
    double forward[4], backward[4];
    ASSERT_TRUE(ode.RHS(forward, y));
    ode.Direction = -1;
    ASSERT_TRUE(ode.RHS(backward, y));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(forward[i], backward[i]);
    EXPECT_NEAR(forward[0], 2, 1e-12);
    EXPECT_NEAR(forward[1], 3, 1e-12);
    EXPECT_NEAR(forward[2], -1, 1e-12);
    EXPECT_NEAR(forward[3], 0, 1e-12);
}

// L is linear in the velocities, so L_pp L_qq - L_pq^2 = 0. RHS then returns false without writing
// f, and DrawSolution stores no curve but still opens and closes one bracket.
TEST_F(OdeKindsTest, DegenerateLagrangianGivesNoCurve) {
    Load(*EvaluatorF, "u + u' + v'", "UVWX", 5);
    TOdeL ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    double f[4] = {7, 7, 7, 7};
    const double y[4] = {0, 0, 1, 1};
    EXPECT_FALSE(ode.RHS(f, y));
    EXPECT_EQ(f[0], 7.0); // not written
    ode.DrawSolution({0, 0}, {1, 1});
    EXPECT_EQ(ode.SolutionCurves.Last, -1);
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
    EXPECT_FALSE(Form.Busy);
}

// Determinants of magnitude 1e-18 count as singular and 2e-18 do not, for either sign.
TEST_F(OdeKindsTest, LagrangeSingularThresholdIsExclusive) {
    // L = a u'^2/2 + v'^2/2 has L_pp L_qq - L_pq^2 = a exactly.
    struct Case {
        const char* Formula;
        bool Defined;
    };
    const Case cases[] = {
        {"0.000000000000000001*w^2/2 + x^2/2", false},
        {"0.000000000000000002*w^2/2 + x^2/2", true},
        {"-0.000000000000000002*w^2/2 + x^2/2", true},
        {"-0.000000000000000001*w^2/2 + x^2/2", false},
    };
    TOdeL ode;
    for (const Case& c : cases) {
        Load(*EvaluatorF, c.Formula, "UVWX", 5);
        double f[4] = {};
        const double y[4] = {0, 0, 1, 1};
        EXPECT_EQ(ode.RHS(f, y), c.Defined) << c.Formula;
    }
}

// Here p = w = u' and q = x = v'. Two letters are partials, for example L_up = d/dp of L_u = d/dp
// (v p + 2uq + cos(u) q^2) = v.
TEST_F(OdeKindsTest, LagrangePartialsMatchTheirFormulas) {
    Load(*EvaluatorF, "u*v*w + u^2*x + w^2*x*v + sin(u)*x^2 + w*x*cos(v)", "UVWX", 5);
    TOdeL ode;
    const double u = 0.3, v = -0.7, p = 1.2, q = 0.8;
    const double y[4] = {u, v, p, q};
    double L_u, L_v, L_up, L_uq, L_vp, L_vq, L_pp, L_pq, L_qq;
    ode.Partials(L_u, L_v, L_up, L_uq, L_vp, L_vq, L_pp, L_pq, L_qq, y);
    EXPECT_NEAR(L_u, v * p + 2 * u * q + std::cos(u) * q * q, 1e-9);
    EXPECT_NEAR(L_v, u * p + p * p * q - p * q * std::sin(v), 1e-9);
    EXPECT_NEAR(L_up, v, 1e-9);
    EXPECT_NEAR(L_uq, 2 * u + 2 * std::cos(u) * q, 1e-9);
    EXPECT_NEAR(L_vp, u + 2 * p * q - q * std::sin(v), 1e-9);
    EXPECT_NEAR(L_vq, p * p - p * std::sin(v), 1e-9);
    EXPECT_NEAR(L_pp, 2 * q * v, 1e-9);
    EXPECT_NEAR(L_pq, 2 * p * v + std::cos(v), 1e-9);
    EXPECT_NEAR(L_qq, 2 * std::sin(u), 1e-9);
}

// u' = -v - 0.02u, v' = u - 0.02v spirals slowly inward, so the forward pass runs to its point
// limit (over 1000 points) and the backward one leaves the domain.
TEST_F(OdeKindsTest, StopAtTheFirstPollCutsBothPasses) {
    // A slow spiral: unstopped, the inward pass runs to its point limit.
    LoadFG("-v - 0.02*u", "u - 0.02*v", "UV", 0);
    TOdeEf free;
    free.SetBounds({-2, -2, 0}, {2, 2, 0});
    free.DrawSolution({1, 0}, {0, 0});
    ASSERT_EQ(free.SolutionCurves.Last, 1);
    const int unstopped = Curve(free, 0).Last + 1;
    EXPECT_GT(unstopped, 1000);

    // StopAtPoll = 1 raises the stop request at the first poll. Each pass then ends at a multiple
    // of 25 points after exactly one poll, and the request is cleared when the bracket closes.
    Form.Polls = 0;
    Form.StopAtPoll = 1;
    TOdeEf ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    ode.DrawSolution({1, 0}, {0, 0});
    // The request ends the forward pass; still set, it ends the backward pass at its first poll.
    ASSERT_EQ(ode.SolutionCurves.Last, 1);
    for (int i = 0; i < 2; ++i) {
        const int points = Curve(ode, i).Last + 1;
        EXPECT_EQ(points % 25, 0) << i;
        EXPECT_LT(points, unstopped / 10) << i;
    }
    EXPECT_EQ(Form.Polls, 2);
    EXPECT_FALSE(Form.StopRequested);
}

} // namespace

namespace {

// A NaN or infinite start, or a NaN velocity, leaves at most one curve holding only its start
// point. Clearing between cases makes Last reflect this click alone; each of the 2 kinds times 3
// cases opens and closes one bracket, giving 6.
TEST_F(OdeKindsTest, NonFiniteStartOrVelocityGivesAtMostTheStartPoint) {
    const double nan = std::nan("");
    TOdeH h;
    TOdeL l;
    struct Kind {
        TOde* Ode;
        const char* Formula;
        const char* Variables;
        std::int32_t Index;
    };
    const Kind kinds[] = {{&h, "p(u^2+v^2)/2 + q(x^2+y^2)", "UVXY", 4}, {&l, "(w^2+x^2)/2 - u", "UVWX", 5}};
    const Vector2 starts[] = {{nan, 0}, {0, INFINITY}, {0, 0}};
    const Vector2 velocities[] = {{0, 1}, {0, 1}, {nan, 1}};
    for (const Kind& k : kinds) {
        Load(*EvaluatorF, k.Formula, k.Variables, k.Index, 2, 2);
        k.Ode->SetBounds({-2, -2, 0}, {2, 2, 0});
        for (int i = 0; i < 3; ++i) {
            k.Ode->Clear(true, false, false);
            k.Ode->DrawSolution(starts[i], velocities[i]);
            EXPECT_LE(k.Ode->SolutionCurves.Last, 0) << k.Index << ' ' << i;
            if (k.Ode->SolutionCurves.Last == 0) {
                EXPECT_EQ(k.Ode->SolutionCurves.Items[0].Last, 0) << k.Index << ' ' << i;
            }
        }
    }
    EXPECT_EQ(Form.Begins, 6);
    EXPECT_EQ(Form.Ends, 6);
    EXPECT_FALSE(Form.Busy);
}

} // namespace
