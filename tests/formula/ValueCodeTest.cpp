/*
 * Checks formula evaluation through the parser and its generated x87 code.
 * EvaluateConstantExpression is held to closed forms, to the fixed substitutes given outside a
 * function's domain, to exponential saturation, to full reduction of huge angles, to the engine's
 * error messages with a zero result, and to leaving the register stack empty with the control word
 * unchanged. ParsedCode wraps TFunctionParserBytes_64 so later tests can compare its emitted bytes
 * with the golden sequences from X87CodeSupport.h, call the code, and watch a new or failed parse
 * replace it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "X87CodeSupport.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/X87Emitter.h"

namespace {

constexpr double pi = std::numbers::pi;

// Starts at -1 so an evaluation that never writes its result shows up as a mismatch.
double Evaluate(const std::string& text) {
    double value = -1;
    EvaluateConstantExpression(text, value);
    return value;
}

// Decimal text of 10 to the power zeros, e.g. Digits(3) is "1000".
std::string Digits(int zeros) {
    return "1" + std::string(static_cast<std::size_t>(zeros), '0');
}

TEST(EvaluateConstantExpression, FunctionsAndSubstitutes) {
    struct Case {
        std::string text;
        double expected;
    };
    const double ln2 = std::numbers::ln2;
    // The last group pins the language: 2^3^2 = 64 groups powers from the left as (2^3)^2, -2^2 =
    // -4 applies the power before the sign, and "2 3" = 6 multiplies adjacent factors.
    const std::vector<Case> cases = {
        // Every function inside its domain, against closed forms.
        {"cos(1)", std::cos(1.0)},
        {"sin(1)", std::sin(1.0)},
        {"exp(1)", std::numbers::e},
        {"sqr(3)", 9},
        {"sqrt(2)", std::numbers::sqrt2},
        {"ln(2)", ln2},
        {"log(10)", std::numbers::ln10},
        {"tan(1)", std::tan(1.0)},
        {"sinh(1)", (std::numbers::e - 1 / std::numbers::e) / 2},
        {"cosh(1)", (std::numbers::e + 1 / std::numbers::e) / 2},
        {"tanh(0.5)", std::tanh(0.5)},
        {"arcsin(0.5)", pi / 6},
        {"arccos(0.5)", pi / 3},
        {"arctan(1)", pi / 4},
        {"abs(-3)", 3},
        {"cot(1)", std::cos(1.0) / std::sin(1.0)},
        {"arccosh(2)", std::log(2 + std::sqrt(3.0))},
        {"arctanh(0.5)", std::log(3.0) / 2},
        {"arcsinh(1)", std::log(1 + std::numbers::sqrt2)},
        {"arcsin(1)", pi / 2},
        {"arccos(-1)", pi},
        // Exponential saturation where |x log2 e| passes 230, at x = 230 ln 2 = 159.42385...
        {"exp(159)", std::exp(159.0)},
        {"exp(159.4238)", std::exp(159.4238)},
        {"exp(159.4239)", 1e100},
        {"exp(160)", 1e100},
        {"exp(-160)", 1e-100},
        {"exp(-159.4238)", std::exp(-159.4238)},
        {"sinh(200)", (1e100 - 1e-100) / 2},
        // Substitutes.
        {"ln(0)", -230},
        {"ln(-1)", -230},
        {"sqrt(-4)", 0},
        {"sqrt(0)", 0},
        {"5/0", 0},
        {"0/0", 0},
        {"cot(0)", 0},
        {"cot(pi)", 0},
        {"arcsin(2)", pi / 2},
        {"arcsin(-2)", -pi / 2},
        {"arccos(2)", 0},
        {"arccos(-2)", pi},
        {"arccosh(0.5)", 0},
        {"arccosh(1)", 0},
        {"arctanh(1)", 230},
        {"arctanh(-1)", -230},
        {"arctanh(-3)", -230},
        // A power of a non-positive base goes through the logarithm's substitute.
        {"(-2)^0.5", std::exp(-115.0)},
        {"2^0.5", std::numbers::sqrt2},
        // Angles are reduced first.
        {"cos(200)", std::cos(200.0)},
        {"sin(200)", std::sin(200.0)},
        // The language around the code.
        {"2*pi", 6.283185307179586},
        {"(-2)^3", -8},
        {"2^3^2", 64},
        {"-2^2", -4},
        {"2^(-2)", 0.25},
        {"2 3", 6},
        {"arccosh(arccosh(20))", std::acosh(std::acosh(20.0))},
    };
    for (const auto& c : cases) {
        const double y = Evaluate(c.text);
        // Substitutes (0, ±230, ±1e100) are exact values and compared exactly; other results may
        // differ from the library by rounding, so they get the four-ulp tolerance of
        // EXPECT_DOUBLE_EQ.
        if (c.expected == 0 || std::abs(c.expected) == 230 || std::abs(c.expected) == 1e100)
            EXPECT_EQ(y, c.expected) << c.text;
        else
            EXPECT_DOUBLE_EQ(y, c.expected) << c.text;
    }
    // The loose check gives a readable value; the next line ties it to -ln(1 + √2).
    EXPECT_NEAR(Evaluate("arcsinh(-1)"), -0.88137, 5e-6);
    EXPECT_DOUBLE_EQ(Evaluate("arcsinh(-1)"), -std::log(1 + std::numbers::sqrt2));
}

TEST(EvaluateConstantExpression, LargeAnglesAreReducedCompletely) {
    // One partial remainder would leave sin(1e30) near 1.18e19 and tan(1e30) NaN.
    for (const std::string f : {"sin", "cos"}) {
        for (int zeros : {30, 100, 300}) {
            // A result inside [-1, 1] for 10^30, 10^100 and 10^300 shows the reduction ran to the
            // end.
            const double y = Evaluate(f + "(" + Digits(zeros) + ")");
            EXPECT_GE(y, -1.0) << f << zeros;
            EXPECT_LE(y, 1.0) << f << zeros;
        }
    }
    for (const std::string f : {"tan", "cot"})
        for (int zeros : {30, 300})
            EXPECT_TRUE(std::isfinite(Evaluate(f + "(" + Digits(zeros) + ")"))) << f;
    // Reduction by the x87's 2 pi: still right to many digits for moderate arguments.
    EXPECT_NEAR(Evaluate("sin(1000000)"), std::sin(1e6), 1e-12);
    EXPECT_NEAR(Evaluate("tan(1000000)"), std::tan(1e6), 1e-11);
    EXPECT_NEAR(Evaluate("cot(1000000)"), 1 / std::tan(1e6), 1e-11);
}

TEST(EvaluateConstantExpression, FailuresCarryTheEngineMessageAndGiveZero) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"u", "You mispelled a function or variable"},       {"", "Some field may be empty"},
        {"2+*3", "There is a sintax fault in the formula."}, {"(2", "Check the parentheses, please."},
        {"2;3", "You have used an illegal character."},
    };
    for (const auto& c : cases) {
        // Starting at 7 lets the check after the catch prove that a failed evaluation writes 0.
        double value = 7;
        try {
            EvaluateConstantExpression(c.text, value);
            // Reaching here means no exception; ADD_FAILURE records it and lets the loop try the
            // other cases.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
        EXPECT_EQ(value, 0.0) << c.text;
    }
}

TEST(EvaluateConstantExpression, LeavesTheX87StackEmptyAndControlWordAlone) {
    // A tag word of 0xFFFF marks all eight x87 registers empty, so each evaluation, including
    // those on substitute and saturation paths, must pop all it pushed.
    const auto before = ReadX87Environment();
    for (const char* text : {"sin(200)", "exp(300)", "arctanh(-3)", "1/0", "2^0.5", "cot(0)", "arccos(2)"}) {
        Evaluate(text);
        const auto after = ReadX87Environment();
        EXPECT_EQ(after.TagWord, 0xFFFF) << text;
        EXPECT_EQ(after.ControlWord, before.ControlWord) << text;
    }
}

// The parser's GenerateCode over formulas with variables.
struct ParsedCode {
    TFunctionParserBytes_64 Parser;
    // Parses with the given variable letters; the remaining Parse arguments are the same in every
    // test here.
    explicit ParsedCode(const std::string& formula, const std::string& variables = "U") {
        Parser.Parse(formula, variables, "", 6, true);
    }
    // Passes the parser's data, the values in order, and the index of the last value, the calling
    // convention all tests here use.
    double operator()(std::initializer_list<double> values) const {
        return Parser.ValueFunction.Code(Parser.ValueFunction.Data, values.begin(),
                                         static_cast<std::int64_t>(values.size()) - 1);
    }
    // Renders the Emission.Last+1 bytes written into the code block in the spaced hex form of the
    // golden strings.
    std::string Hex() const {
        return ToHex(static_cast<const std::uint8_t*>(Parser.CodeBlock), Parser.Emission.Last + 1);
    }
};

TEST(ParserValueCode, EmitsTheSharedBytes) {
    ParsedCode code("sin(u)/v", "UV");
    std::uint8_t address[8];
    // The prologue embeds the constant pool's address as eight little-endian bytes, so the
    // expected text is built at run time.
    PointerToBytes(code.Parser.ConstantPool.data(), address);
    EXPECT_EQ(code.Hex(), std::string(PrologueHead) + " " + ToHex(address, 8) +
                              " DD 02 D9 EB D8 C0 D9 C9 D9 F8 DD 7D F0 F6 45 F1 04 75 F5 DD D9 D9 FE DD 42 08"
                              " D9 EE DF F1 75 08 DD D8 DD D8 D9 EE EB 02 DE F9 " +
                              std::string(EpilogueHex));
    // The block is sized by the size pass over the postfix, not by the bytes actually written.
    EXPECT_EQ(code.Parser.CodeBlockSize, ValueCodeSize(code.Parser.Postfix));
    EXPECT_EQ(MappingPermissions(code.Parser.CodeBlock), "r-xp");
    EXPECT_DOUBLE_EQ(code({2.0, 4.0}), std::sin(2.0) / 4);
    // v = 0 takes the division substitute, 0.
    EXPECT_EQ(code({2.0, 0.0}), 0.0);
}

TEST(ParserValueCode, EveryOneOperationFormulaHasItsGoldenBytes) {
    const std::map<char, std::string> formulas = {
        {'#', "-u"},      {'A', "cos(u)"},     {'B', "sin(u)"},     {'C', "exp(u)"},     {'D', "sqr(u)"},
        {'E', "sqrt(u)"}, {'F', "ln(u)"},      {'G', "tan(u)"},     {'H', "sinh(u)"},    {'I', "cosh(u)"},
        {'J', "tanh(u)"}, {'K', "arcsin(u)"},  {'L', "arccos(u)"},  {'M', "arctan(u)"},  {'N', "abs(u)"},
        {'O', "cot(u)"},  {'P', "arccosh(u)"}, {'Q', "arctanh(u)"}, {'R', "arcsinh(u)"}, {'/', "u/v"},
    };
    // Each golden sequence is reached through a one-operation formula; only division loads two
    // variables.
    for (const auto& c : GoldenSequences()) {
        ParsedCode code(formulas.at(c.code), "UV");
        std::uint8_t address[8];
        PointerToBytes(code.Parser.ConstantPool.data(), address);
        const std::string loads = c.code == '/' ? "DD 02 DD 42 08" : "DD 02";
        EXPECT_EQ(code.Hex(), Join({PrologueHead, ToHex(address, 8), loads, c.bytes, EpilogueHex})) << c.code;
        // The block may be longer than the code, since the size pass overcounts loads.
        EXPECT_GE(code.Parser.CodeBlockSize, code.Parser.Emission.Last + 1);
    }
}

TEST(ParserValueCode, DeepSumsSpillAndUnspill) {
    // Ten loads precede the first addition, two more than the register stack holds, so values must
    // be spilled and reloaded.
    ParsedCode nine("u+(u+(u+(u+(u+(u+(u+(u+(u+u))))))))");
    EXPECT_NE(nine.Hex().find("D9 F6 DD 9D D8 FF FF FF"), std::string::npos); // spill to slot 5
    EXPECT_NE(nine.Hex().find("DD 85 D8 FF FF FF D9 C9"), std::string::npos); // unspill from slot 5
    ParsedCode withExp("u+(u+(u+(u+(u+(u+(u+exp(u)))))))");
    EXPECT_NE(withExp.Hex().find("D9 C6 DD 9D D0 FF FF FF DD C6"), std::string::npos); // copy-store-free
    for (double u : {-2.0, 0.0, 0.3, 1.5}) {
        // 10u and 7u + e^u show that spilled values come back to the right places.
        EXPECT_DOUBLE_EQ(nine({u}), 10 * u) << u;
        EXPECT_DOUBLE_EQ(withExp({u}), 7 * u + std::exp(u)) << u;
        EXPECT_EQ(ReadX87Environment().TagWord, 0xFFFF);
    }
}

TEST(ParserValueCode, ComputesInExtendedPrecision) {
    // 1e16 is above 2^53, so a double cannot hold 1e16 + 1, while the x87's 64-bit significand
    // keeps the 1 until the subtraction.
    ParsedCode code("(u+10000000000000000)-10000000000000000");
    EXPECT_EQ(code({1.0}), 1.0); // a double-precision engine gives 0
}

TEST(ParserValueCode, NewParseReplacesCodeAndFailedParseLeavesNaN) {
    TFunctionParserBytes_64 parser;
    const double u = 3;
    // Before any Parse the function returns NaN instead of running code.
    EXPECT_TRUE(std::isnan(parser.ValueFunction.Code(nullptr, &u, 0))); // never parsed
    parser.Parse("u*u", "U", "", 6, true);
    EXPECT_EQ(parser.ValueFunction.Code(nullptr, &u, 0), 9.0);
    parser.Parse("u+1", "U", "", 6, true);
    EXPECT_EQ(parser.ValueFunction.Code(nullptr, &u, 0), 4.0);
    // A failed parse drops the previous block, clears the size and restores the NaN function; the
    // next parse works again.
    EXPECT_THROW(parser.Parse("u+", "U", "", 6, true), std::runtime_error);
    EXPECT_EQ(parser.CodeBlock, nullptr);
    EXPECT_EQ(parser.CodeBlockSize, 0);
    EXPECT_TRUE(std::isnan(parser.ValueFunction.Code(nullptr, &u, 0)));
    parser.Parse("u-1", "U", "", 6, true);
    EXPECT_EQ(parser.ValueFunction.Code(nullptr, &u, 0), 2.0);
}

} // namespace
