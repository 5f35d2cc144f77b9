/*
 * Tests the formula evaluator. Each test parses a formula with TFunctionParserBytes_64, loads it
 * into TEvaluatorBytes_64 and checks its three codes: value, value with first derivative, and
 * value with first and second derivatives. Results are compared with hand-computed numbers, with a
 * long double dual-number reference and with central differences of the value code. Other tests
 * check emitted bytes, block sizes, mapping permissions, parameters, reloads, failed loads and the
 * global evaluators. Value arrays hold all variables, then all first derivatives, then all second
 * derivatives, and many checks require every call to leave the x87 register stack empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "X87CodeSupport.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/X87Emitter.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A parse and a load, as the windows do it.
struct Loaded {
    // Holds the parsed formula that LoadFunction reads; tests also read its StackDepth and
    // Postfix.
    TFunctionParserBytes_64 parser;
    TEvaluatorBytes_64 evaluator;
    // The defaults declare variables U, V and parameters P, Q, which the tests' formulas write in
    // lower case.
    explicit Loaded(const std::string& formula, const std::string& variables = "UV",
                    const std::string& parameters = "PQ") {
        Load(formula, variables, parameters);
    }
    void Load(const std::string& formula, const std::string& variables = "UV",
              const std::string& parameters = "PQ") {
        // Kind 0 is used here; the failure tests use kind 1, which lets ';' through to the loader.
        parser.Parse(formula, variables, parameters, 0, false);
        evaluator.LoadFunction(parser);
    }
};

// Joins the parts in order, building the variables-then-derivatives layout: {2, 3}, {1, 0} gives
// {2, 3, 1, 0}.
std::vector<double> Concat(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Fails the test if f returns normally or the message differs; only EFormulaError is caught here,
// so any other exception escapes this helper.
void ExpectMessage(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const EFormulaError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Every x87 tag set to empty means no register is left in use by the generated code.
bool X87StackEmpty() {
    return ReadX87Environment().TagWord == 0xFFFF;
}

// ---- Edge cases of both derivative codes -----------------------------------

TEST(DerivativeCode, EdgeCasesInBothCodes) {
    // x, dx and ddx each hold entries for u and v; value, first and second are the expected
    // results of both derivative codes.
    struct Case {
        std::string formula;
        std::vector<double> x, dx, ddx;
        double value, first, second;
    };
    const double big = -1e10;
    // Worked third case: u*v at (2, 3) with u' = v' = 1, u'' = 0.5 and v'' = 2 gives first 1*3 +
    // 2*1 = 5 and second u''v + 2u'v' + uv'' = 1.5 + 2 + 4 = 7.5.
    const std::vector<Case> cases = {
        {"u*v", {2, 3}, {1, 0}, {0, 0}, 6, 3, 0},
        {"u*v", {2, 3}, {0, 1}, {0, 0}, 6, 2, 0},
        {"u*v", {2, 3}, {1, 1}, {0.5, 2}, 6, 5, 0.5 * 3 + 2 * 1 * 1 + 2 * 2},
        {"u/v", {1, 0}, {1, 1}, {1, 1}, 0, 0, 0},
        {"u/v", {-3, 0}, {2, -1}, {1, 5}, 0, 0, 0},
        {"ln(u)", {-1, 0}, {1, 0}, {1, 0}, -230, 0, 0},
        {"ln(u)", {0, 0}, {1, 0}, {1, 0}, -230, 0, 0},
        {"sqrt(u)", {0, 0}, {1, 0}, {1, 0}, 0, 0, 0},
        {"sqrt(u)", {-4, 0}, {1, 0}, {1, 0}, 0, 0, 0},
        // abs keeps the slots at 0 and above, negates them below.
        {"abs(u)", {0, 0}, {1, 0}, {0.5, 0}, 0, 1, 0.5},
        {"abs(u)", {-0.5, 0}, {1, 0}, {0.5, 0}, 0.5, -1, -0.5},
        {"-u", {2, 0}, {1, 0}, {3, 0}, -2, -1, -3},
        {"arcsin(u)", {1, 0}, {1, 0}, {1, 0}, pi / 2, 0, 0},
        {"arcsin(u)", {-1, 0}, {1, 0}, {1, 0}, -pi / 2, 0, 0},
        {"arcsin(u)", {3, 0}, {1, 0}, {1, 0}, pi / 2, 0, 0},
        {"arccos(u)", {1, 0}, {1, 0}, {1, 0}, 0, 0, 0},
        {"arccos(u)", {-1, 0}, {1, 0}, {1, 0}, pi, 0, 0},
        {"arccosh(u)", {1, 0}, {1, 0}, {1, 0}, 0, 0, 0},
        {"arccosh(u)", {0.5, 0}, {1, 0}, {1, 0}, 0, 0, 0},
        {"arctanh(u)", {2, 0}, {1, 0}, {1, 0}, 1e100, 0, 0},
        {"arctanh(u)", {-2, 0}, {1, 0}, {1, 0}, -1e100, 0, 0},
        {"arctanh(u)", {1, 0}, {1, 0}, {1, 0}, 1e100, 0, 0},
        {"cot(u)", {0, 0}, {1, 0}, {1, 0}, 0, 0, 0},
        // Saturated exponential: e = 1e100 in all three results.
        {"exp(u)", {200, 0}, {1, 0}, {0, 0}, 1e100, 1e100, 1e100},
        {"exp(u)", {-200, 0}, {1, 0}, {0, 0}, 1e-100, 1e-100, 1e-100},
        {"sin(u)", {0.7, 0}, {1, 0}, {0, 0}, std::sin(0.7), std::cos(0.7), -std::sin(0.7)},
        {"u*u", {3, 0}, {1, 0}, {0, 0}, 9, 6, 2},
        {"sqr(u)", {3, 0}, {2, 0}, {1, 0}, 9, 12, 2 * 4 + 6 * 1},
        {"u*u+v", {3, 1}, {1, 0}, {0, 0}, 10, 6, 2},
        // arcsinh keeps its odd symmetry far below 0.
        {"arcsinh(u)", {big, 0}, {1, 0}, {0, 0}, -std::asinh(1e10), 1 / std::sqrt(1e20 + 1), 1e-20},
        {"pi*u+1", {2, 0}, {1, 0}, {1, 0}, 2 * pi + 1, pi, pi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula + " at " + std::to_string(c.x[0]));
        // Each case gets a fresh parse and load, so no pool state carries over between formulas.
        Loaded f(c.formula);
        // The tolerance is relative above magnitude 1 and absolute (1e-15) below it.
        auto near = [](double got, double expected) {
            EXPECT_NEAR(got, expected, 1e-15 * std::max(1.0, std::abs(expected)));
        };
        // The first-derivative code reads four doubles here: u, v, u', v'.
        const Vector2 one = f.evaluator.ValueAndDerivative(Concat({c.x, c.dx}));
        near(one[0], c.value);
        near(one[1], c.first);
        // The second-derivative code reads six doubles, adding u'' and v''.
        const Vector3 two = f.evaluator.ValueAndTwoDerivatives(Concat({c.x, c.dx, c.ddx}));
        near(two[0], c.value);
        near(two[1], c.first);
        near(two[2], c.second);
        EXPECT_TRUE(X87StackEmpty());
    }
}

// With one variable, the arrays are {u, u', u''}. The expected values treat p and all literals as
// constants. Worked 1/u case: 2*1.69/0.512 - 0.6/0.64 = 6.6015625 - 0.9375 = 5.6640625.
TEST(DerivativeCode, ConstantOperandsHaveZeroDerivatives) {
    // Along u(t) with u = 0.8, u' = -1.3, u'' = 0.6, and p = 2.
    const double u = 0.8, u1 = -1.3, u2 = 0.6;
    struct Case {
        std::string formula;
        double value, first, second;
    };
    const std::vector<Case> cases = {
        {"u/2", u / 2, u1 / 2, u2 / 2},
        {"u/p", u / 2, u1 / 2, u2 / 2},
        {"u/(p-2)", 0, 0, 0},
        {"2-u", 2 - u, -u1, -u2},
        {"1/u", 1 / u, -u1 / (u * u), 2 * u1 * u1 / (u * u * u) - u2 / (u * u)},
        {"2*3+u", 6 + u, u1, u2},
        {"-p+u", u - 2, u1, u2},
        {"sin(2)*u", std::sin(2.0) * u, std::sin(2.0) * u1, std::sin(2.0) * u2},
        {"u*p*u", 2 * u * u, 4 * u * u1, 4 * u1 * u1 + 4 * u * u2},
        {"3", 3, 0, 0},
        {"p*2-1", 3, 0, 0},
        {"exp(p)", std::exp(2.0), 0, 0},
    };
    // One value sets the single parameter p to 2.
    const double two[] = {2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Loaded f(c.formula, "U", "P");
        TEvaluatorBytes_64& e = f.evaluator;
        e.SetParameters(two);
        // Whatever the slots held before, the call leaves the derivatives there.
        e.ConstantPool[static_cast<std::size_t>(e.LastConst) + 1] = 99;
        e.ConstantPool[static_cast<std::size_t>(e.Base2) + 1] = 99;
        const double values[] = {u, u1, u2};
        const Vector3 r = e.ValueAndTwoDerivatives(values);
        EXPECT_NEAR(r[0], c.value, 1e-15);
        EXPECT_NEAR(r[1], c.first, 1e-15);
        // The second derivative gets a tenfold looser bound than the value and first derivative.
        EXPECT_NEAR(r[2], c.second, 1e-14);
        // Only the LastConst + 1 slot is re-marked before the first-derivative call.
        e.ConstantPool[static_cast<std::size_t>(e.LastConst) + 1] = 99;
        // A span of two passes u and u' only.
        EXPECT_NEAR(e.ValueAndDerivative(std::span(values, 2))[1], c.first, 1e-15);
        EXPECT_TRUE(X87StackEmpty());
    }
}

TEST(DerivativeCode, ValueCodeKeepsItsOwnSubstitutes) {
    // Only the derivative codes saturate arctanh at +-1e100.
    Loaded f("arctanh(u)", "U", "");
    const double x[] = {2, 1, 0};
    // At u = 2, outside arctanh's domain, the value code gives 230 while the derivative codes give
    // 1e100.
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 1)), 230);
    EXPECT_EQ(f.evaluator.ValueAndDerivative(std::span(x, 2))[0], 1e100);
    const double y[] = {-2, 1, 0};
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(y, 1)), -230);
    EXPECT_EQ(f.evaluator.ValueAndTwoDerivatives(y)[0], -1e100);
}

// ---- Differential test against long double dual numbers -------------------

// Value, first and second derivative along t.
struct Jet {
    // Long double keeps the reference more precise than the double results it is compared with.
    long double v, d1, d2;
};
Jet operator+(Jet a, Jet b) {
    return {a.v + b.v, a.d1 + b.d1, a.d2 + b.d2};
}
Jet operator*(Jet a, Jet b) {
    // Product rule carried to second order: (ab)'' = a''b + 2a'b' + ab''.
    return {a.v * b.v, a.d1 * b.v + a.v * b.d1, a.d2 * b.v + 2 * a.d1 * b.d1 + a.v * b.d2};
}
// Follows from differentiating a = qb: a' = q'b + qb' gives q', and a'' = q''b + 2q'b' + qb''
// gives q''.
Jet operator/(Jet a, Jet b) {
    const long double q = a.v / b.v;
    const long double q1 = (a.d1 - q * b.d1) / b.v;
    return {q, q1, (a.d2 - 2 * q1 * b.d1 - q * b.d2) / b.v};
}
// Returns the jet of k*a + c; the constant c moves only the value.
Jet Scale(Jet a, long double k, long double c) {
    return {k * a.v + c, k * a.d1, k * a.d2};
}

// f, f', f'' at x.
struct Derivatives {
    long double f, f1, f2;
};
// Chain rule: d holds f, f', f'' at the inner value, so (f o a)' = f'a' and (f o a)'' = f''a'^2 +
// f'a''.
Jet Apply(const Derivatives& d, Jet a) {
    return {d.f, d.f1 * a.d1, d.f2 * a.d1 * a.d1 + d.f1 * a.d2};
}

struct ReferenceFunction {
    char code;
    const char* name;
    double lo, hi; // u and 0.7 u + 0.1 both lie inside the function's domain
    // Returns f, f' and f'' at a long double point.
    Derivatives (*at)(long double);
};

const std::vector<ReferenceFunction>& ReferenceFunctions() {
    using L = long double;
    // Built once on first use. abs appears twice with intervals that avoid its kink at 0; for [-2,
    // -0.3], the largest inner value is 0.7*(-0.3) + 0.1 = -0.11, still negative.
    static const std::vector<ReferenceFunction> table = {
        {'A', "cos", -3, 3,
         [](L x) -> Derivatives {
             return {std::cos(x), -std::sin(x), -std::cos(x)};
         }},
        {'B', "sin", -3, 3,
         [](L x) -> Derivatives {
             return {std::sin(x), std::cos(x), -std::sin(x)};
         }},
        {'C', "exp", -2, 2,
         [](L x) -> Derivatives {
             return {std::exp(x), std::exp(x), std::exp(x)};
         }},
        {'D', "sqr", -2, 2,
         [](L x) -> Derivatives {
             return {x * x, 2 * x, 2};
         }},
        {'E', "sqrt", 0.3, 2,
         [](L x) -> Derivatives {
             const L s = std::sqrt(x);
             return {s, 1 / (2 * s), -1 / (4 * x * s)};
         }},
        {'F', "ln", 0.3, 2,
         [](L x) -> Derivatives {
             return {std::log(x), 1 / x, -1 / (x * x)};
         }},
        {'G', "tan", -1.2, 1.2,
         [](L x) -> Derivatives {
             const L t = std::tan(x);
             // tan' = 1 + tan^2, and differentiating again gives 2 tan (1 + tan^2).
             return {t, 1 + t * t, 2 * t * (1 + t * t)};
         }},
        {'H', "sinh", -2, 2,
         [](L x) -> Derivatives {
             return {std::sinh(x), std::cosh(x), std::sinh(x)};
         }},
        {'I', "cosh", -2, 2,
         [](L x) -> Derivatives {
             return {std::cosh(x), std::sinh(x), std::cosh(x)};
         }},
        {'J', "tanh", -2, 2,
         [](L x) -> Derivatives {
             const L t = std::tanh(x);
             return {t, 1 - t * t, -2 * t * (1 - t * t)};
         }},
        {'K', "arcsin", -0.9, 0.9,
         [](L x) -> Derivatives {
             const L c = std::sqrt(1 - x * x);
             // Here c*c*c is (1 - x^2)^(3/2), the denominator of arcsin''.
             return {std::asin(x), 1 / c, x / (c * c * c)};
         }},
        {'L', "arccos", -0.9, 0.9,
         [](L x) -> Derivatives {
             const L c = std::sqrt(1 - x * x);
             return {std::acos(x), -1 / c, -x / (c * c * c)};
         }},
        {'M', "arctan", -2, 2,
         [](L x) -> Derivatives {
             const L w = 1 + x * x;
             return {std::atan(x), 1 / w, -2 * x / (w * w)};
         }},
        {'N', "abs", -2, -0.3,
         [](L x) -> Derivatives {
             return {std::fabs(x), x < 0 ? -1.0L : 1.0L, 0};
         }},
        {'N', "abs", 0.2, 2,
         [](L x) -> Derivatives {
             return {std::fabs(x), x < 0 ? -1.0L : 1.0L, 0};
         }},
        {'O', "cot", 0.3, 2.8,
         [](L x) -> Derivatives {
             const L c = 1 / std::tan(x);
             return {c, -(1 + c * c), 2 * c * (1 + c * c)};
         }},
        {'P', "arccosh", 1.6, 3,
         [](L x) -> Derivatives {
             const L s = std::sqrt(x * x - 1);
             return {std::acosh(x), 1 / s, -x / (s * s * s)};
         }},
        {'Q', "arctanh", -0.9, 0.9,
         [](L x) -> Derivatives {
             const L w = 1 - x * x;
             return {std::atanh(x), 1 / w, 2 * x / (w * w)};
         }},
        {'R', "arcsinh", -3, 3,
         [](L x) -> Derivatives {
             const L s = std::sqrt(x * x + 1);
             return {std::asinh(x), 1 / s, -x / (s * s * s)};
         }},
    };
    return table;
}

struct Shape {
    // Computes the jet of the same expression as text, given the jets of u and v.
    std::string text; // with F for the function
    Jet (*reference)(Jet u, Jet v, const ReferenceFunction& f);
};

std::string Replace(std::string text, const std::string& f) {
    // Replaces only the first 'F'. A text without one makes find return npos, and replace then
    // throws out_of_range.
    return text.replace(text.find('F'), 1, f);
}

const std::vector<Shape>& Shapes() {
    // The three shapes exercise the chain rule through an affine inner argument, a product, and a
    // quotient.
    static const std::vector<Shape> shapes = {
        // 0.7 and 0.1 as the pool holds them: doubles.
        {"F(0.7*u+0.1)",
         [](Jet u, Jet, const ReferenceFunction& f) {
             const long double k = 0.7, c = 0.1;
             // Scale(u, k, c) is the inner jet k u + c, whose derivatives scale by k alone.
             return Apply(f.at(k * u.v + c), Scale(u, k, c));
         }},
        {"F(u)*v", [](Jet u, Jet v, const ReferenceFunction& f) { return Apply(f.at(u.v), u) * v; }},
        {"F(u)/v", [](Jet u, Jet v, const ReferenceFunction& f) { return Apply(f.at(u.v), u) / v; }},
    };
    return shapes;
}

struct Point {
    double x[2], dx[2], ddx[2];
};

// Builds the i-th of 20 sample points from the function's interval and the index.
Point PointAt(const ReferenceFunction& f, int i) {
    // u is the midpoint of the i-th of 20 equal cells of [lo, hi]; for sin, i = 0 gives -3 +
    // 6*0.5/20 = -2.85.
    const double u = f.lo + (f.hi - f.lo) * (i + 0.5) / 20;
    // 7 and 20 are coprime, so 7i mod 20 visits 0 to 19 once each. v then stays in [0.6, 1.455],
    // never zero, which keeps F(u)/v finite; i = 1 gives 0.915.
    const double v = 0.6 + 0.9 * ((7 * i) % 20) / 20.0;
    // The first and second derivatives change linearly with i, so the 20 points also differ along
    // t.
    return {{u, v}, {0.8 - 0.07 * i, 0.3 + 0.05 * i}, {0.25 - 0.03 * i, -0.4 + 0.04 * i}};
}

Jet ReferenceAt(const Shape& shape, const ReferenceFunction& f, const Point& p) {
    // Packs each variable's value and derivatives into a jet for the reference computation.
    const Jet u{p.x[0], p.dx[0], p.ddx[0]};
    const Jet v{p.x[1], p.dx[1], p.ddx[1]};
    return shape.reference(u, v, f);
}

TEST(DerivativeCode, AgreesWithDualNumbersAndCentralDifferences) {
    for (const auto& f : ReferenceFunctions()) {
        for (const auto& shape : Shapes()) {
            const std::string formula = Replace(shape.text, f.name);
            SCOPED_TRACE(formula + " on [" + std::to_string(f.lo) + ", " + std::to_string(f.hi) + "]");
            // One load per formula and shape is reused for all 20 points, so the codes must not
            // depend on earlier calls.
            Loaded loaded(formula);
            TEvaluatorBytes_64& e = loaded.evaluator;
            for (int i = 0; i < 20; ++i) {
                const Point p = PointAt(f, i);
                const Jet ref = ReferenceAt(shape, f, p);
                const double one[4] = {p.x[0], p.x[1], p.dx[0], p.dx[1]};
                const double two[6] = {p.x[0], p.x[1], p.dx[0], p.dx[1], p.ddx[0], p.ddx[1]};
                const Vector2 first = e.ValueAndDerivative(one);
                const Vector3 second = e.ValueAndTwoDerivatives(two);
                // The bound is relative above magnitude 1 and absolute below it, measured against
                // the rounded reference.
                auto close = [](double got, long double expected, double tolerance) {
                    const double scale = std::max(1.0, std::abs(static_cast<double>(expected)));
                    return std::abs(got - static_cast<double>(expected)) <= tolerance * scale;
                };
                EXPECT_TRUE(close(first[0], ref.v, 1e-12))
                    << i << ": " << first[0] << " vs " << double(ref.v);
                EXPECT_TRUE(close(first[1], ref.d1, 1e-12))
                    << i << ": " << first[1] << " vs " << double(ref.d1);
                EXPECT_TRUE(close(second[0], ref.v, 1e-12)) << i;
                EXPECT_TRUE(close(second[1], ref.d1, 1e-12))
                    << i << ": " << second[1] << " vs " << double(ref.d1);
                EXPECT_TRUE(close(second[2], ref.d2, 1e-12))
                    << i << ": " << second[2] << " vs " << double(ref.d2);

                // Central differences of the value code along x(t) = x + t x' + t^2 x''/2.
                auto valueAt = [&](double t) {
                    // x(t) is the quadratic path whose first and second derivatives at t = 0 are
                    // x' and x''.
                    const double x[2] = {p.x[0] + t * p.dx[0] + t * t / 2 * p.ddx[0],
                                         p.x[1] + t * p.dx[1] + t * t / 2 * p.ddx[1]};
                    return e.ValueFunction(x);
                };
                // The differences carry truncation error of order h^2 and rounding error that
                // grows as h shrinks. The second difference divides by h2^2 = 1e-8, hence the
                // looser 1e-6 bound and the larger h2.
                const double h1 = 1e-5, h2 = 1e-4;
                const double d1 = (valueAt(h1) - valueAt(-h1)) / (2 * h1);
                // Standard three-point second difference, which estimates the second derivative of
                // the value along t.
                const double d2 = (valueAt(h2) - 2 * valueAt(0) + valueAt(-h2)) / (h2 * h2);
                EXPECT_TRUE(close(first[1], d1, 1e-6)) << i << ": " << first[1] << " vs " << d1;
                EXPECT_TRUE(close(second[2], d2, 1e-6)) << i << ": " << second[2] << " vs " << d2;
            }
            // Checked once per formula, after all 20 points.
            EXPECT_TRUE(X87StackEmpty());
        }
    }
}

// ---- Register budgets ------------------------------------------------------

TEST(DerivativeCode, SevenPendingSumsLeaveRoomForEveryFunction) {
    // Seven values wait in registers while f runs, so every budget must hold.
    for (const auto& f : ReferenceFunctions()) {
        // Seven additions wait on the innermost f(u); the reference is f(u) + 7u.
        const std::string formula = std::string("u+(u+(u+(u+(u+(u+(u+") + f.name + "(u)))))))";
        SCOPED_TRACE(formula);
        Loaded loaded(formula, "U", "");
        for (int i = 0; i < 5; ++i) {
            // Uses points 0, 4, 8, 12 and 16 of the twenty.
            const Point p = PointAt(f, i * 4);
            const Jet u{p.x[0], p.dx[0], p.ddx[0]};
            const Jet ref = Apply(f.at(u.v), u) + Scale(u, 7, 0);
            const double one[2] = {p.x[0], p.dx[0]};
            const double two[3] = {p.x[0], p.dx[0], p.ddx[0]};
            const Vector2 a = loaded.evaluator.ValueAndDerivative(one);
            // Checked after each call, so a leftover from either code is caught separately.
            EXPECT_TRUE(X87StackEmpty());
            const Vector3 b = loaded.evaluator.ValueAndTwoDerivatives(two);
            EXPECT_TRUE(X87StackEmpty());
            // The tolerance scales with the combined size of value and derivatives, at least
            // 1e-12.
            const double tol = 1e-12 * std::max(1.0L, std::abs(ref.v) + std::abs(ref.d1) + std::abs(ref.d2));
            EXPECT_NEAR(a[0], double(ref.v), tol);
            EXPECT_NEAR(a[1], double(ref.d1), tol);
            EXPECT_NEAR(b[0], double(ref.v), tol);
            EXPECT_NEAR(b[1], double(ref.d1), tol);
            EXPECT_NEAR(b[2], double(ref.d2), tol);
        }
    }
}

TEST(DerivativeCode, SevenPendingSumsLeaveRoomForEveryOperator) {
    struct Case {
        const char* inner;
        Jet (*reference)(Jet u);
    };
    const Case cases[] = {
        {"u*u", [](Jet u) { return u * u; }},
        {"u/(u+3)",
         [](Jet u) {
             // Jet{3, 0, 0} is a constant: it has zero derivatives.
             return u / (u + Jet{3, 0, 0});
         }},
        {"(u+2)-u*u",
         [](Jet u) {
             // (u + 2) - u*u, with the subtraction written as a scale by -1.
             return u + Jet{2, 0, 0} + Scale(u * u, -1, 0);
         }},
    };
    for (const auto& c : cases) {
        // Adds an extra pair of parentheses around the inner expression.
        const std::string formula = std::string("u+(u+(u+(u+(u+(u+(u+(") + c.inner + ")))))))";
        SCOPED_TRACE(formula);
        Loaded loaded(formula, "U", "");
        // The same array serves both codes; a span of two gives the first-derivative code only u
        // and u'.
        const double two[3] = {0.8, -1.3, 0.6};
        // u = 0.8, u' = -1.3, u'' = 0.6; seven added copies of u give Scale(u, 7, 0).
        const Jet ref = c.reference(Jet{0.8, -1.3, 0.6}) + Scale(Jet{0.8, -1.3, 0.6}, 7, 0);
        const Vector2 a = loaded.evaluator.ValueAndDerivative(std::span(two, 2));
        const Vector3 b = loaded.evaluator.ValueAndTwoDerivatives(two);
        EXPECT_TRUE(X87StackEmpty());
        EXPECT_NEAR(a[0], double(ref.v), 1e-14);
        EXPECT_NEAR(a[1], double(ref.d1), 1e-14);
        EXPECT_NEAR(b[0], double(ref.v), 1e-14);
        EXPECT_NEAR(b[1], double(ref.d1), 1e-14);
        EXPECT_NEAR(b[2], double(ref.d2), 1e-14);
    }
}

TEST(DerivativeCode, DeepFormulaMatchesShallowEquivalent) {
    // Right-nested products need more than eight registers: spills and
    // unspills must not disturb the derivative slots.
    Loaded deep("u*(v*(u*(v*(u*(v*(u*(v*(u*(v*(u*sin(v)))))))))))");
    Loaded shallow("u*v*u*v*u*v*u*v*u*v*u*sin(v)");
    // Right nesting holds every factor before the first product, whereas the left-to-right chain
    // folds each factor in at once.
    EXPECT_GT(deep.parser.StackDepth, 8);
    EXPECT_LE(shallow.parser.StackDepth, 3);
    const double one[4] = {1.1, 0.9, 0.3, -0.7};
    const double two[6] = {1.1, 0.9, 0.3, -0.7, 0.2, 0.5};
    const Vector2 a = deep.evaluator.ValueAndDerivative(one);
    const Vector2 b = shallow.evaluator.ValueAndDerivative(one);
    const Vector3 c = deep.evaluator.ValueAndTwoDerivatives(two);
    const Vector3 d = shallow.evaluator.ValueAndTwoDerivatives(two);
    // The tolerance is 1e-13 relative to the shallow result.
    for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-13 * std::abs(b[k]));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c[k], d[k], 1e-13 * std::abs(d[k]));
    EXPECT_TRUE(X87StackEmpty());
}

// ---- Bytes and sizes -------------------------------------------------------

std::string Disp32(std::int32_t value) {
    // Gives the four bytes of a 32-bit displacement in IntegerToBytes order as hex, for comparison
    // with emitted code.
    const auto b = IntegerToBytes(value);
    return ToHex(b.data(), 4);
}

TEST(DerivativeCode, LoadAndStoreEncodings) {
    Loaded f("u", "UV", "PQ"); // LastConst 7, depth 1, Base2 8
    TEvaluatorBytes_64& e = f.evaluator;
    ASSERT_EQ(e.LastConst, 7);
    ASSERT_EQ(e.Base2, 8);
    std::uint8_t storage[16];
    auto emitted = [&](auto&& emit) {
        // b.Last + 1 after the call is the number of bytes emitted into storage.
        OpenByteArray b{-1, 15, storage};
        emit(b);
        return ToHex(storage, static_cast<std::size_t>(b.Last + 1));
    };
    // The displacement is 8 times the entry's index in the value array. With n = 2, u' is entry 2
    // (0x10) and v' is entry 3 (0x18). Entry 2n + i - 1 = 4 (0x20) holds u''.
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitLoadVariableDerivative(1, b); }), "DD 42 10");
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitLoadVariableDerivative(2, b); }), "DD 42 18");
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitLoadVariableSecondDerivative(1, b); }), "DD 42 20");
    // 0x40 = 8*(LastConst + 1) and 0x48 = 8*(Base2 + 1), the pool slots the constant-operand test
    // marks with 99; the flag changes only the second byte.
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitStoreFirstDerivative(1, true, b); }),
              "DD 98 40 00 00 00");
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitStoreFirstDerivative(1, false, b); }),
              "DD 90 40 00 00 00");
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitStoreSecondDerivative(1, true, b); }),
              "DD 98 48 00 00 00");
    EXPECT_EQ(emitted([&](OpenByteArray& b) { e.EmitStoreSecondDerivative(1, false, b); }),
              "DD 90 48 00 00 00");

    // The whole codes of "u": derivative to its slot, then the value on top.
    std::uint8_t address[8];
    PointerToBytes(e.ConstantPool.data(), address);
    // Each code starts with PrologueHead followed by the pool's address as eight bytes.
    const std::string prologue = std::string(PrologueHead) + " " + ToHex(address, 8);
    const auto code = [](void* block, const OpenByteArray& em) {
        return ToHex(static_cast<const std::uint8_t*>(block), static_cast<std::size_t>(em.Last + 1));
    };
    EXPECT_EQ(code(e.DerivativeCodeBlock, e.DerivativeEmission),
              prologue + " DD 42 10 DD 98 40 00 00 00 DD 02 " + std::string(EpilogueHex));
    // The second-derivative code also loads u'' and stores it to the Base2 + 1 slot before loading
    // the value.
    EXPECT_EQ(code(e.SecondDerivativeCodeBlock, e.SecondDerivativeEmission),
              prologue + " DD 42 10 DD 98 40 00 00 00 DD 42 20 DD 98 48 00 00 00 DD 02 " +
                  std::string(EpilogueHex));
}

TEST(DerivativeCode, SixVariablesReachTheirSecondDerivativesWithLongDisplacements) {
    // 2n + i - 1 = 17 for the sixth variable: beyond a signed byte.
    Loaded f("u*v+w*x+y*z", "UVWXYZ", "");
    std::uint8_t storage[16];
    OpenByteArray b{-1, 15, storage};
    f.evaluator.EmitLoadVariableSecondDerivative(6, b);
    // 8*17 = 136 exceeds 127, so the emitted form carries a four-byte displacement.
    EXPECT_EQ(ToHex(storage, static_cast<std::size_t>(b.Last + 1)), "DD 82 " + Disp32(8 * 17));
    // Entries 0 to 5 are the variables, 6 to 11 their first derivatives and 12 to 17 their second
    // derivatives, each 0.5 + index.
    std::vector<double> values(18);
    for (int i = 0; i < 18; ++i)
        values[static_cast<std::size_t>(i)] = 0.5 + i;
    // x'' of each variable is 12.5 + i; d2 = sum over the pairs of a'' b + 2 a' b' + a b''.
    double d2 = 0, d1 = 0, value = 0;
    // k walks the pairs (u, v), (w, x), (y, z), applying the product rule to each.
    for (int k = 0; k < 6; k += 2) {
        const double a = values[k], bb = values[k + 1];
        const double a1 = values[6 + k], b1 = values[7 + k];
        const double a2 = values[12 + k], b2 = values[13 + k];
        value += a * bb;
        d1 += a1 * bb + a * b1;
        d2 += a2 * bb + 2 * a1 * b1 + a * b2;
    }
    const Vector3 r = f.evaluator.ValueAndTwoDerivatives(values);
    // EXPECT_DOUBLE_EQ allows only a few ulps, as the formula is plain sums and products.
    EXPECT_DOUBLE_EQ(r[0], value);
    EXPECT_DOUBLE_EQ(r[1], d1);
    EXPECT_DOUBLE_EQ(r[2], d2);
}

TEST(DerivativeCode, SizePassesBoundTheEmission) {
    const std::vector<std::string> formulas = {"u", "sin(u)*exp(v)+u", "u/(v-1)+arctanh(u)*arcsinh(v)",
                                               "u+(u+(u+(u+(u+(u+(u+(u+(u+cot(u)))))))))",
                                               "u*(v*(u*(v*(u*(v*(u*(v*(u*(v*(u/v))))))))))"};
    for (const auto& text : formulas) {
        SCOPED_TRACE(text);
        Loaded f(text);
        const TEvaluatorBytes_64& e = f.evaluator;
        // Each block size equals the result of its size pass.
        EXPECT_EQ(e.DerivativeBlockSize, e.FirstDerivativeCodeSize());
        EXPECT_EQ(e.SecondDerivativeBlockSize, e.SecondDerivativeCodeSize());
        EXPECT_EQ(e.ValueBlockSize, e.ValueCodeSize());
        // The first pass is exact; the second keeps 54 spare bytes.
        EXPECT_EQ(e.DerivativeEmission.Last + 1, e.DerivativeBlockSize);
        EXPECT_EQ(e.SecondDerivativeEmission.Last + 1 + 54, e.SecondDerivativeBlockSize);
        // The blocks are mapped readable and executable but not writable.
        EXPECT_EQ(MappingPermissions(e.DerivativeCodeBlock), "r-xp");
        EXPECT_EQ(MappingPermissions(e.SecondDerivativeCodeBlock), "r-xp");
    }
}

// ---- Evaluator -------------------------------------------------------------

TEST(Evaluator, ParametersAreSetInPlaceAndResetByReload) {
    Loaded f("u+p*v");
    // u = 1, v = 2, u' = 0, v' = 1, and zero second derivatives.
    const double x[] = {1, 2, 0, 1, 0, 0};
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 2)), 1);
    const double three[] = {3, 4, 5};
    f.evaluator.SetParameters(three); // more values than parameters: ignored
    // p is still 0: a call with more values than parameters changes nothing.
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 2)), 1);
    f.evaluator.SetParameters(std::span(three, 0));
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 2)), 1);
    f.evaluator.SetParameters(std::span(three, 2));
    // A span of two sets p = 3 and q = 4, so 1 + 3*2 = 7, and the derivative p*v' = 3.
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 2)), 7);
    EXPECT_EQ(f.evaluator.ValueAndDerivative(std::span(x, 4)), (Vector2{7, 3}));
    EXPECT_EQ(f.evaluator.ValueAndTwoDerivatives(x), (Vector3{7, 3, 0}));
    // Setting p to 3 again leaves the value at 7.
    f.evaluator.SetParameters(std::span(three, 1)); // p only
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 2)), 7);

    // Another formula replaces codes and pool; the old parameters are gone.
    f.Load("u*v");
    EXPECT_EQ(f.evaluator.ValueAndDerivative(std::span(x, 4)), (Vector2{2, 1}));
    f.Load("u+p*v");
    // After the reload p is 0 again, so u + p*v = 1.
    EXPECT_EQ(f.evaluator.ValueFunction(std::span(x, 2)), 1);
}

TEST(Evaluator, GradientOfThreeVariables) {
    Loaded f("u*v+w", "UVW", "PQ");
    // u*v + w at (2, 3, 5) has gradient (v, u, 1) = (3, 2, 1).
    EXPECT_EQ(f.evaluator.Gradient({2, 3, 5}), (Vector3{3, 2, 1}));
    Loaded g("sin(u)*v*v+exp(w)", "UVW", "");
    const Vector3 gr = g.evaluator.Gradient({0.5, 2, -1});
    EXPECT_NEAR(gr[0], std::cos(0.5) * 4, 1e-15);
    EXPECT_NEAR(gr[1], std::sin(0.5) * 4, 1e-15);
    EXPECT_NEAR(gr[2], std::exp(-1.0), 1e-16);
    // A function of two variables has no gradient here.
    Loaded h("u*v");
    EXPECT_TRUE(std::isnan(h.evaluator.Gradient({1, 2, 3})[0]));
}

// Checks that an evaluator without code answers every operation with NaN.
void ExpectNoCode(TEvaluatorBytes_64& e) {
    const double x[] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(e.HasCode());
    EXPECT_TRUE(std::isnan(e.ValueFunction(x)));
    for (double v : e.ValueAndDerivative(x))
        EXPECT_TRUE(std::isnan(v));
    for (double v : e.ValueAndTwoDerivatives(x))
        EXPECT_TRUE(std::isnan(v));
    for (double v : e.Gradient({1, 2, 3}))
        EXPECT_TRUE(std::isnan(v));
}

TEST(Evaluator, WithoutCodeEveryOperationGivesNaN) {
    // A default-constructed evaluator has never loaded a formula.
    TEvaluatorBytes_64 e;
    ExpectNoCode(e);
}

TEST(Evaluator, FailedLoadHoldsNoCodeAndNextLoadWorks) {
    TFunctionParserBytes_64 parser;
    TEvaluatorBytes_64 e;
    parser.Parse("u*v", "UV", "PQ", 0, false);
    e.LoadFunction(parser);
    ASSERT_TRUE(e.HasCode());
    // The derivative preprocessor of kind 1 lets ";" through; no code has it.
    parser.Parse("u;v", "UV", "PQ", 1, false);
    // The loader rejects ';' with this exact message.
    ExpectMessage([&] { e.LoadFunction(parser); }, "I did fail in analysing the function.");
    ExpectNoCode(e);
    // A failed load leaves both derivative block pointers null.
    EXPECT_EQ(e.DerivativeCodeBlock, nullptr);
    EXPECT_EQ(e.SecondDerivativeCodeBlock, nullptr);

    parser.Parse("u+v", "UV", "PQ", 0, false);
    e.LoadFunction(parser);
    const double x[] = {1, 2, 1, 1, 0, 0};
    EXPECT_EQ(e.ValueFunction(std::span(x, 2)), 3);
    // u' = v' = 1 gives first derivative 2, and u + v has zero second derivative.
    EXPECT_EQ(e.ValueAndTwoDerivatives(x), (Vector3{3, 2, 0}));
}

// The codes hold the pool's address.
static_assert(!std::is_copy_constructible_v<TEvaluatorBytes_64> &&
              !std::is_move_constructible_v<TEvaluatorBytes_64> &&
              !std::is_copy_assignable_v<TEvaluatorBytes_64> &&
              !std::is_move_assignable_v<TEvaluatorBytes_64>);

TEST(Evaluator, ReloadUnmapsTheOldCodes) {
    TFunctionParserBytes_64 parser;
    TEvaluatorBytes_64 e;
    parser.Parse("u*v", "UV", "", 0, false);
    e.LoadFunction(parser);
    // Saves the first load's blocks and pool pointer to compare after the reload.
    void* old[3] = {e.ValueCodeBlock, e.DerivativeCodeBlock, e.SecondDerivativeCodeBlock};
    const double* oldPool = e.ConstantPool.data();
    parser.Parse("u+v", "UV", "", 0, false);
    e.LoadFunction(parser);
    for (void* block : {e.ValueCodeBlock, e.DerivativeCodeBlock, e.SecondDerivativeCodeBlock}) {
        EXPECT_EQ(MappingPermissions(block), "r-xp");
        for (void* o : old)
            EXPECT_NE(block, o); // built while the old ones still existed
    }
    EXPECT_NE(e.ConstantPool.data(), oldPool);
    for (void* o : old)
        EXPECT_EQ(MappingPermissions(o), "");

    // A failed load unmaps them too.
    void* last[3] = {e.ValueCodeBlock, e.DerivativeCodeBlock, e.SecondDerivativeCodeBlock};
    // Kind 1 admits ';', which the loader then rejects.
    parser.Parse("u;v", "UV", "", 1, false);
    EXPECT_THROW(e.LoadFunction(parser), EFormulaError);
    for (void* o : last)
        EXPECT_EQ(MappingPermissions(o), "");
}

TEST(Evaluator, PowerByteIsUndigested) {
    TFunctionParserBytes_64 parser;
    parser.Parse("u*v", "UV", "", 0, false);
    // Replaces the last postfix byte with '^', which the loader rejects with the message below.
    parser.Postfix.back() = '^';
    TEvaluatorBytes_64 e;
    ExpectMessage([&] { e.LoadFunction(parser); }, "Undigested power symbol");
    ExpectNoCode(e);
}

TEST(Evaluator, ShortValueArraysGiveNaN) {
    Loaded f("u*v");
    const double x[] = {1, 2, 3};
    // u*v needs four entries for the first-derivative code and six for the second, so three give
    // NaN in the checked results.
    EXPECT_TRUE(std::isnan(f.evaluator.ValueAndDerivative(std::span(x, 3))[1]));
    EXPECT_TRUE(std::isnan(f.evaluator.ValueAndTwoDerivatives(std::span(x, 3))[2]));
}

TEST(Evaluator, RegeneratingOneCodeKeepsTheOthers) {
    Loaded f("u*v+q");
    const double q[] = {0, 2};
    // Sets q = 2 through the second parameter slot; p stays 0.
    f.evaluator.SetParameters(q);
    void* const value = f.evaluator.ValueCodeBlock;
    // Regenerates only the first-derivative code; the value block pointer must stay the same.
    f.evaluator.GenerateFirstDerivativeCode();
    EXPECT_EQ(f.evaluator.ValueCodeBlock, value);
    const double x[] = {2, 3, 1, 1, 0, 0};
    EXPECT_EQ(f.evaluator.ValueAndDerivative(std::span(x, 4)), (Vector2{8, 5}));
    // u*v + q at (2, 3) with u' = v' = 1 gives 8, 1*3 + 2*1 = 5, and 2u'v' = 2.
    EXPECT_EQ(f.evaluator.ValueAndTwoDerivatives(x), (Vector3{8, 5, 2}));
}

TEST(Evaluator, GlobalsAreMadeAndFreedExplicitly) {
    // Assumes the globals start empty, so no earlier test may leave them set.
    EXPECT_EQ(EvaluatorF, nullptr);
    InitEvaluatorUnit();
    ASSERT_NE(EvaluatorF, nullptr);
    ASSERT_NE(EvaluatorG, nullptr);
    // EvaluatorF and EvaluatorG must be distinct objects.
    EXPECT_NE(EvaluatorF.get(), EvaluatorG.get());
    EXPECT_FALSE(EvaluatorF->HasCode());
    FreeGlobalEvaluators();
    EXPECT_EQ(EvaluatorF, nullptr);
    EXPECT_EQ(EvaluatorG, nullptr);
}

} // namespace
