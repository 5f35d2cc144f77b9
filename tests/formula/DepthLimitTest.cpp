// Deep formulas: what Parse accepts loads into an evaluator and evaluates
// right in all three codes, and one step deeper Parse refuses it with
// "Formula too long", while the same postfix code handed to the generators
// directly cannot be generated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"

namespace {

// ---- A formula as a tree: its text, its postfix code, and a reference ----

// Value with first and second derivative along a curve.
struct Jet {
    long double f = 0, d1 = 0, d2 = 0;
};

Jet Chain(const Jet& x, long double f, long double df, long double ddf) {
    return {f, df * x.d1, ddf * x.d1 * x.d1 + df * x.d2};
}

struct FunctionInfo {
    char code;
    const char* name;
};
const std::vector<FunctionInfo> Functions = {
    {'A', "cos"},    {'B', "sin"},  {'C', "exp"},  {'D', "sqr"},     {'E', "sqrt"},    {'F', "ln"},
    {'G', "tan"},    {'H', "sinh"}, {'I', "cosh"}, {'J', "tanh"},    {'K', "arcsin"},  {'L', "arccos"},
    {'M', "arctan"}, {'N', "abs"},  {'O', "cot"},  {'P', "arccosh"}, {'Q', "arctanh"}, {'R', "arcsinh"},
};

const char* NameOf(char code) {
    for (const auto& f : Functions)
        if (f.code == code) return f.name;
    return "?";
}

// The functions inside their domains, where no guard acts.
Jet Apply(char code, const Jet& x) {
    const long double a = x.f;
    switch (code) {
    case '#':
        return {-x.f, -x.d1, -x.d2};
    case 'A':
        return Chain(x, std::cos(a), -std::sin(a), -std::cos(a));
    case 'B':
        return Chain(x, std::sin(a), std::cos(a), -std::sin(a));
    case 'C':
        return Chain(x, std::exp(a), std::exp(a), std::exp(a));
    case 'D':
        return Chain(x, a * a, 2 * a, 2);
    case 'E':
        return Chain(x, std::sqrt(a), 0.5L / std::sqrt(a), -0.25L / (a * std::sqrt(a)));
    case 'F':
        return Chain(x, std::log(a), 1 / a, -1 / (a * a));
    case 'G': {
        const long double t = std::tan(a);
        return Chain(x, t, 1 + t * t, 2 * t * (1 + t * t));
    }
    case 'H':
        return Chain(x, std::sinh(a), std::cosh(a), std::sinh(a));
    case 'I':
        return Chain(x, std::cosh(a), std::sinh(a), std::cosh(a));
    case 'J': {
        const long double t = std::tanh(a);
        return Chain(x, t, 1 - t * t, -2 * t * (1 - t * t));
    }
    case 'K':
        return Chain(x, std::asin(a), 1 / std::sqrt(1 - a * a), a / std::pow(1 - a * a, 1.5L));
    case 'L':
        return Chain(x, std::acos(a), -1 / std::sqrt(1 - a * a), -a / std::pow(1 - a * a, 1.5L));
    case 'M':
        return Chain(x, std::atan(a), 1 / (1 + a * a), -2 * a / ((1 + a * a) * (1 + a * a)));
    case 'N':
        return a < 0 ? Jet{-x.f, -x.d1, -x.d2} : x;
    case 'O': {
        const long double c = 1 / std::tan(a);
        return Chain(x, c, -(1 + c * c), 2 * c * (1 + c * c));
    }
    case 'P':
        return Chain(x, std::acosh(a), 1 / std::sqrt(a * a - 1), -a / std::pow(a * a - 1, 1.5L));
    case 'Q':
        return Chain(x, std::atanh(a), 1 / (1 - a * a), 2 * a / ((1 - a * a) * (1 - a * a)));
    case 'R':
        return Chain(x, std::asinh(a), 1 / std::sqrt(a * a + 1), -a / std::pow(a * a + 1, 1.5L));
    }
    ADD_FAILURE() << "no reference for " << code;
    return {};
}

struct Node;
using Tree = std::shared_ptr<const Node>;

// A leaf 'u', 'v', '2' (a literal) or '1'; a binary "+-*/" with left and
// right; "#" or a function code with its argument in left.
struct Node {
    char op;
    Tree left, right;
};

Tree Leaf(char c) {
    return std::make_shared<Node>(Node{c, nullptr, nullptr});
}
Tree Bin(char op, Tree a, Tree b) {
    return std::make_shared<Node>(Node{op, std::move(a), std::move(b)});
}
Tree Fn(char code, Tree a) {
    return std::make_shared<Node>(Node{code, std::move(a), nullptr});
}

bool IsBinary(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/';
}

// Every operand is bracketed, so the text parses to exactly the tree.
std::string TextOf(const Tree& t) {
    switch (t->op) {
    case 'u':
    case 'v':
    case '1':
    case '2':
        return std::string(1, t->op);
    case '#':
        return "(-(" + TextOf(t->left) + "))";
    default:
        if (IsBinary(t->op)) return "(" + TextOf(t->left) + ")" + t->op + "(" + TextOf(t->right) + ")";
        return std::string(NameOf(t->op)) + "(" + TextOf(t->left) + ")";
    }
}

// Variables "UV" and parameters "PQ": the literals take pool slots 8, 9, ...
// in the order they stand in the text, which is the postfix order.
void AppendPostfix(const Tree& t, ByteArray& code, int& literals) {
    switch (t->op) {
    case 'u':
    case 'v':
        code.insert(code.end(), {0xFF, 1, 0, static_cast<std::uint8_t>(t->op == 'u' ? 1 : 2)});
        return;
    case '2': {
        const int slot = 8 + literals++;
        code.insert(code.end(),
                    {0xFF, 3, static_cast<std::uint8_t>(slot >> 8), static_cast<std::uint8_t>(slot)});
        return;
    }
    case '1':
        code.push_back('1');
        return;
    default:
        AppendPostfix(t->left, code, literals);
        if (t->right) AppendPostfix(t->right, code, literals);
        code.push_back(static_cast<std::uint8_t>(t->op));
    }
}

// Values u, v, their first derivatives and their second derivatives.
struct Point {
    double u, v, du, dv, ddu, ddv;
};

Jet Reference(const Tree& t, const Point& p) {
    switch (t->op) {
    case 'u':
        return {p.u, p.du, p.ddu};
    case 'v':
        return {p.v, p.dv, p.ddv};
    case '1':
        return {1, 0, 0};
    case '2':
        return {2, 0, 0};
    default:
        break;
    }
    const Jet a = Reference(t->left, p);
    if (!IsBinary(t->op)) return Apply(t->op, a);
    const Jet b = Reference(t->right, p);
    switch (t->op) {
    case '+':
        return {a.f + b.f, a.d1 + b.d1, a.d2 + b.d2};
    case '-':
        return {a.f - b.f, a.d1 - b.d1, a.d2 - b.d2};
    case '*':
        return {a.f * b.f, a.d1 * b.f + a.f * b.d1, a.d2 * b.f + 2 * a.d1 * b.d1 + a.f * b.d2};
    default: {
        const long double q = a.f / b.f;
        const long double q1 = (a.d1 - q * b.d1) / b.f;
        return {q, q1, (a.d2 - 2 * q1 * b.d1 - q * b.d2) / b.f};
    }
    }
}

enum class Outcome { Loaded, Refused };

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFormulaError& e) {
        return e.what();
    }
    return "";
}

// Parse and load as the windows do, and check the three codes at p against
// the reference. Refused: the message, and that the generators themselves
// cannot take the same postfix code.
Outcome ParseAndLoad(const Tree& t, const std::vector<Point>& points) {
    const std::string text = TextOf(t);
    ByteArray postfix;
    int literals = 0;
    AppendPostfix(t, postfix, literals);
    SCOPED_TRACE(text.size() < 400 ? text : text.substr(0, 200) + "..." + text.substr(text.size() - 200));

    TFunctionParserBytes_64 parser;
    TEvaluatorBytes_64 evaluator;
    const std::string parsed = MessageOf([&] { parser.Parse(text, "UV", "PQ", 0, false); });
    if (parsed.empty()) {
        EXPECT_EQ(parser.Postfix, postfix);
        const std::string loaded = MessageOf([&] { evaluator.LoadFunction(parser); });
        EXPECT_EQ(loaded, "") << "accepted by Parse but not loaded";
        if (!loaded.empty()) return Outcome::Loaded;
        for (const Point& p : points) {
            const Jet r = Reference(t, p);
            auto near = [](long double ref) { return 1e-10 * (1 + std::fabs(static_cast<double>(ref))); };
            const std::vector<double> x = {p.u, p.v, p.du, p.dv, p.ddu, p.ddv};
            const std::span<const double> all(x);
            const double v = evaluator.ValueFunction(all.first(2));
            const Vector2 one = evaluator.ValueAndDerivative(all.first(4));
            const Vector3 two = evaluator.ValueAndTwoDerivatives(all);
            EXPECT_NEAR(v, r.f, near(r.f));
            EXPECT_NEAR(one[0], r.f, near(r.f));
            EXPECT_NEAR(one[1], r.d1, near(r.d1));
            EXPECT_NEAR(two[0], r.f, near(r.f));
            EXPECT_NEAR(two[1], r.d1, near(r.d1));
            EXPECT_NEAR(two[2], r.d2, near(r.d2));
        }
        return Outcome::Loaded;
    }
    EXPECT_EQ(parsed, "Formula too long");
    // The same postfix code, handed over as a parse would leave it.
    std::int32_t depth = 0, count = 0;
    for (std::size_t i = 0; i < postfix.size(); ++i) {
        if (postfix[i] == 0xFF) {
            ++count;
            i += 3;
        } else if (postfix[i] == '1') {
            ++count;
        } else if (IsBinary(static_cast<char>(postfix[i]))) {
            --count;
        }
        depth = std::max(depth, count);
    }
    parser.Postfix = postfix;
    parser.VariableCount = 2;
    parser.ParameterCount = 2;
    parser.LastConst = static_cast<std::uint16_t>(7 + literals);
    parser.StackDepth = depth;
    parser.Base2 = static_cast<std::uint16_t>(parser.LastConst + depth);
    parser.ConstantPool.assign(static_cast<std::size_t>(parser.LastConst + 2 * depth + 1), 0.0);
    for (int s = 8; s <= parser.LastConst; ++s)
        parser.ConstantPool[static_cast<std::size_t>(s)] = 2.0;
    EXPECT_EQ(MessageOf([&] { evaluator.LoadFunction(parser); }), "Formula too long")
        << "refused by Parse though every code can be generated";
    return Outcome::Refused;
}

// u + (u + (... + (inner))) with count u's in front.
Tree Spine(int count, Tree inner, char op = '+') {
    for (int i = 0; i < count; ++i)
        inner = Bin(op, Leaf('u'), inner);
    return inner;
}

// u = 1.5 and v = 0.3 lie inside the domain of every function.
const std::vector<Point> Points = {{1.5, 0.3, 1, 0, 0, 0}, {1.5, 0.3, 0.25, -0.5, 0.75, 2}};

// The largest size that Parse accepts, in [from, to); checks every size on
// the way, and that the next one is refused.
int LargestAccepted(const std::function<Tree(int)>& shape, int from, int to) {
    int largest = -1;
    bool refused = false;
    for (int n = from; n < to; ++n) {
        if (ParseAndLoad(shape(n), Points) == Outcome::Loaded) {
            EXPECT_FALSE(refused) << "accepted after a refusal, at size " << n;
            largest = n;
        } else {
            refused = true;
        }
    }
    EXPECT_TRUE(refused) << "nothing refused below size " << to;
    return largest;
}

// ---- Tests -----------------------------------------------------------------

TEST(DepthLimit, TheItemAtTheDeepestPointSetsTheLimit) {
    // An item at stack depth d makes a code ask for r more free registers;
    // 8 registers and 48 spill slots hold d + r <= 56. The derivative codes
    // ask for 1 before "+", "-" and "#", 2 before "abs" and "exp", and 3
    // before "*", "/" and every other function.
    struct Case {
        std::string item;
        int limit;
    };
    std::vector<Case> cases = {{"+", 55}, {"-", 55}, {"*", 53}, {"/", 53}, {"#", 55}};
    for (const auto& f : Functions)
        cases.push_back({std::string(1, f.code), f.code == 'N' || f.code == 'C' ? 54 : 53});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const char op = c.item[0];
        // The deepest point is the item itself: two values under a binary
        // operator, one under a function, on top of the u's of the spine.
        Tree inner;
        int values;
        if (IsBinary(op)) {
            inner = Bin(op, Leaf('v'), Leaf('u'));
            values = 2;
        } else {
            inner = Fn(op, Leaf(op == 'P' ? 'u' : 'v'));
            values = 1;
        }
        const int largest = LargestAccepted([&](int n) { return Spine(n - values, inner); }, 50, 59);
        EXPECT_EQ(largest, c.limit);
    }
}

TEST(DepthLimit, SumsProductsNestedFunctionsAndDivisionsAtTheLimit) {
    struct Case {
        const char* name;
        std::function<Tree(int)> shape;
        int limit;
    };
    auto nested = [](int n, auto&& level, Tree innermost) {
        for (int i = 0; i < n; ++i)
            innermost = level(innermost);
        return innermost;
    };
    const std::vector<Case> cases = {
        // u + (u + ... + (u)): n values.
        {"sum", [](int n) { return Spine(n - 1, Leaf('u')); }, 55},
        {"difference", [](int n) { return Spine(n - 1, Leaf('u'), '-'); }, 55},
        {"product", [](int n) { return Spine(n - 1, Leaf('u'), '*'); }, 53},
        // sin(u + sin(u + ... sin(u + v))): n sines, depth n + 1.
        {"nested sines",
         [&](int n) {
             return nested(
                 n, [](Tree t) { return Fn('B', Bin('+', Leaf('u'), t)); }, Leaf('v'));
         },
         53},
        {"nested arctangents of products",
         [&](int n) {
             return nested(
                 n, [](Tree t) { return Fn('M', Bin('*', Leaf('v'), t)); }, Leaf('u'));
         },
         52},
        // u / (v + u / (v + ... u / (v + u))): n quotients, depth 2n + 1.
        {"continued fraction",
         [&](int n) {
             return nested(
                 n, [](Tree t) { return Bin('/', Leaf('u'), Bin('+', Leaf('v'), t)); }, Leaf('u'));
         },
         26},
        // u - (v / (u - (v / ...))) with the literal 2 and "1" as well.
        {"quotients with constants",
         [&](int n) {
             return nested(
                 n, [](Tree t) { return Bin('-', Leaf('1'), Bin('/', Leaf('2'), Bin('+', Leaf('v'), t))); },
                 Leaf('u'));
         },
         17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int largest = LargestAccepted(c.shape, c.limit - 2, c.limit + 3);
        EXPECT_EQ(largest, c.limit);
    }
}

TEST(DepthLimit, ClosedFormsAtTheLimit) {
    // u + ... + u with 55 terms and u * ... * u with 53 factors, the deepest
    // sum and product that load, against their closed forms; one term more
    // is refused by Parse.
    TFunctionParserBytes_64 parser;
    TEvaluatorBytes_64 evaluator;
    const double u = 1.25, du = 0.5, ddu = -2;
    parser.Parse(TextOf(Spine(54, Leaf('u'))), "UV", "PQ", 0, false);
    EXPECT_EQ(parser.StackDepth, 55);
    evaluator.LoadFunction(parser);
    const std::vector<double> x = {u, 0, du, 0, ddu, 0};
    Vector3 r = evaluator.ValueAndTwoDerivatives(x);
    EXPECT_DOUBLE_EQ(evaluator.ValueFunction(std::span<const double>(x).first(2)), 55 * u);
    EXPECT_DOUBLE_EQ(r[0], 55 * u);
    EXPECT_DOUBLE_EQ(r[1], 55 * du);
    EXPECT_DOUBLE_EQ(r[2], 55 * ddu);
    EXPECT_EQ(MessageOf([&] { parser.Parse(TextOf(Spine(55, Leaf('u'))), "UV", "PQ", 0, false); }),
              "Formula too long");

    parser.Parse(TextOf(Spine(52, Leaf('u'), '*')), "UV", "PQ", 0, false);
    EXPECT_EQ(parser.StackDepth, 53);
    evaluator.LoadFunction(parser);
    r = evaluator.ValueAndTwoDerivatives(x);
    const double n = 53;
    EXPECT_NEAR(r[0], std::pow(u, n), 1e-12 * std::pow(u, n));
    EXPECT_NEAR(r[1], n * std::pow(u, n - 1) * du, 1e-12 * std::pow(u, n) * n);
    const double second = n * (n - 1) * std::pow(u, n - 2) * du * du + n * std::pow(u, n - 1) * ddu;
    EXPECT_NEAR(r[2], second, 1e-12 * std::pow(u, n) * n * n);
    EXPECT_EQ(MessageOf([&] { parser.Parse(TextOf(Spine(53, Leaf('u'), '*')), "UV", "PQ", 0, false); }),
              "Formula too long");
}

TEST(DepthLimit, NumberFieldsFollowTheSameLimit) {
    // 1 + (1 + ... + 1): 55 terms are a number, 56 are refused like a formula.
    std::string text = "1";
    for (int i = 1; i < 55; ++i)
        text = "1+(" + text + ")";
    double value = -1;
    EvaluateConstantExpression(text, value);
    EXPECT_EQ(value, 55);
    EXPECT_EQ(MessageOf([&] { EvaluateConstantExpression("1+(" + text + ")", value); }), "Formula too long");
    EXPECT_EQ(value, 0);
}

// Random formulas around the limit: a right-nested spine whose steps are
// binary operators with small left operands, functions and divisions by a
// literal, so that the deepest point and the item there vary. Values stay
// bounded (functions of bounded derivative, factors below 1).
Tree RandomFormula(std::mt19937& random, int steps) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char bounded[] = {'A', 'B', 'M', 'J', 'R', '#'};
    auto small = [&]() -> Tree {
        switch (pick(6)) {
        case 0:
            return Leaf('v');
        case 1:
            return Leaf('2');
        case 2:
            return Leaf('1');
        case 3:
            return Bin('*', Leaf('v'), Leaf('v'));
        case 4:
            return Bin('/', Leaf('v'), Leaf('u'));
        default:
            return Fn(bounded[pick(6)], Leaf('u'));
        }
    };
    Tree t;
    switch (pick(4)) {
    case 0:
        t = Leaf('u');
        break;
    case 1:
        t = Bin("+-*/"[pick(4)], Leaf('v'), Leaf('u'));
        break;
    default:
        t = Fn(bounded[pick(6)], Leaf('u'));
    }
    for (int i = 0; i < steps; ++i) {
        switch (pick(8)) {
        case 0:
        case 1:
            t = Bin('+', small(), t);
            break;
        case 2:
            t = Bin('-', small(), t);
            break;
        case 3:
            // v = 0.3 keeps products of the spine small.
            t = Bin('*', Leaf('v'), t);
            break;
        case 4:
            t = Bin('/', t, Leaf('2'));
            --i; // no deeper
            break;
        default:
            t = Fn(bounded[pick(6)], t);
            --i;
        }
    }
    return t;
}

TEST(DepthLimit, RandomFormulasNearTheLimitLoadWhenParseAcceptsThem) {
    std::mt19937 random(20240517);
    int loaded = 0, refused = 0;
    for (int k = 0; k < 300; ++k) {
        const Tree t = RandomFormula(random, 50 + static_cast<int>(random() % 8));
        (ParseAndLoad(t, Points) == Outcome::Loaded ? loaded : refused)++;
        if (HasFailure()) break;
    }
    // Both sides of the limit were met.
    EXPECT_GT(loaded, 30);
    EXPECT_GT(refused, 30);
}

} // namespace
