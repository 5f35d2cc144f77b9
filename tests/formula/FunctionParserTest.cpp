/*
 * Checks TFunctionParserBytes_64 through its public state. Each test calls Parse with a formula, a
 * variable letter set, a parameter letter set, a kind and a generate flag. It then compares the
 * byte postfix code, constant pool and counters, or the EFormulaError text when parsing fails.
 * Render turns the byte code into words so table rows stay readable; each operand in that code is
 * 0xFF, a kind byte and a two-byte big-endian slot. Several tests reuse one parser across Parse
 * calls, so they also check that each call resets what the previous one left.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "formula/FunctionParserBytes_64_Linux.h"

namespace {

// These assertions stop the build if the parser becomes copyable or movable; every test builds one
// in place and reuses it.
static_assert(std::is_default_constructible_v<TFunctionParserBytes_64>);
static_assert(!std::is_copy_constructible_v<TFunctionParserBytes_64>);
static_assert(!std::is_move_constructible_v<TFunctionParserBytes_64>);
static_assert(!std::is_copy_assignable_v<TFunctionParserBytes_64>);

// Postfix as words: variables by their lower-case letter, parameters by
// their upper-case letter ("p" is pi),
// literals by their pool value, every other byte as itself.
std::string Render(const TFunctionParserBytes_64& p) {
    std::string s;
    const ByteArray& code = p.Postfix;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!s.empty()) s += ' ';
        // Bytes other than the 0xFF marker carry their meaning in themselves, so they are copied
        // as characters.
        if (code[i] != 0xFF) {
            s += static_cast<char>(code[i]);
            continue;
        }
        // An operand needs the marker plus three bytes. A code cut short shows a visible tag
        // instead of reading past the end, so the comparison fails with a readable result.
        if (i + 3 >= code.size()) return s + "<cut operand>";
        const int kind = code[i + 1];
        // Slot numbers are big-endian: bytes 0 and 7 give slot 7, bytes 1 and 40 give slot 296.
        const int slot = code[i + 2] * 256 + code[i + 3];
        if (kind == 1) {
            // Variable slots start at 1, so slot 2 with Variables "UV" is V, printed as v; at()
            // throws rather than reading outside the letter set.
            s += static_cast<char>(std::tolower(p.Variables.at(static_cast<std::size_t>(slot - 1))));
        } else if (kind == 2) {
            // Parameter slots start at 6, right after the six fixed pool values, so slot 7 with
            // Parameters "PQ" is Q.
            s += p.Parameters.at(static_cast<std::size_t>(slot - 6));
        } else {
            char buf[64];
            // to_chars gives the shortest text that reads back to the same double and ignores the
            // locale, so 1.0 shows as 1 and 2.5 as 2.5.
            auto r = std::to_chars(buf, buf + sizeof buf, p.ConstantPool.at(static_cast<std::size_t>(slot)));
            s.append(buf, r.ptr);
        }
        // Skips the kind byte and both slot bytes; the loop increment then passes the last of
        // them.
        i += 3;
    }
    return s;
}

// One row of the postfix table: formula, variable letters, kind and expected Render output.
// Parameters are PQ for every row.
struct PostfixCase {
    const char* formula;
    const char* variables;
    int kind;
    const char* postfix;
};

// Lets gtest name a failing row by its formula and kind instead of by raw bytes.
void PrintTo(const PostfixCase& c, std::ostream* os) {
    *os << '"' << c.formula << "\" kind " << c.kind;
}

class PostfixTable : public ::testing::TestWithParam<PostfixCase> {};

TEST_P(PostfixTable, FormulaGivesPostfix) {
    const PostfixCase& c = GetParam();
    TFunctionParserBytes_64 p;
    // Generate is false here. A throw fails the row at once, so the Render comparison never sees a
    // parser left over from an error.
    ASSERT_NO_THROW(p.Parse(c.formula, c.variables, "PQ", c.kind, false)) << c.formula;
    EXPECT_EQ(Render(p), c.postfix) << c.formula;
}

INSTANTIATE_TEST_SUITE_P(
    Language, PostfixTable,
    ::testing::Values(
        // Functions: only directly before a bracket; all bracket kinds alike.
        PostfixCase{"sin(u)", "UV", 0, "u B"}, PostfixCase{"SIN (u)", "UV", 0, "u B"},
        PostfixCase{"Sin[u]", "UV", 0, "u B"}, PostfixCase{"cos{u}", "UV", 0, "u A"},
        PostfixCase{"log(u)", "UV", 0, "u F"}, PostfixCase{"sqr(u)", "UV", 0, "u D"},
        PostfixCase{"sqrt(u)", "UV", 0, "u E"}, PostfixCase{"argsinh(u)", "UV", 0, "u R"},
        // Function suffix: the longest suffix that names a function wins.
        PostfixCase{"xsin(u)", "UVWX", 0, "x u B *"}, PostfixCase{"asin(u)", "UV", 0, "u K"},
        PostfixCase{"usqrt(u)", "UV", 0, "u u E *"}, PostfixCase{"uvcosh(v)", "UV", 0, "u v * v I *"},
        PostfixCase{"u(v)", "UV", 0, "u v *"},
        // Implicit products; only a blank splits digits, TAB joins them.
        PostfixCase{"2u", "UV", 0, "2 u *"}, PostfixCase{"2(u)", "UV", 0, "2 u *"},
        PostfixCase{"(u)(v)", "UV", 0, "u v *"}, PostfixCase{"(u)2", "UV", 0, "u 2 *"},
        PostfixCase{"u 2", "UV", 0, "u 2 *"}, PostfixCase{"u v", "UV", 0, "u v *"},
        PostfixCase{"uv", "UV", 0, "u v *"}, PostfixCase{"2 3", "UV", 0, "2 3 *"},
        PostfixCase{"2\t3", "UV", 0, "23"}, PostfixCase{"2\r\n3", "UV", 0, "23"},
        PostfixCase{"sin(u)cos(v)", "UV", 0, "u B v A *"},
        // Decimal points.
        PostfixCase{"2.5", "UV", 0, "2.5"}, PostfixCase{"2 .5", "UV", 0, "2.5"},
        PostfixCase{"2. 5", "UV", 0, "2.5"}, PostfixCase{"2,5", "UV", 0, "2.5"},
        PostfixCase{"2'5", "UV", 0, "2.5"}, PostfixCase{"1", "UV", 0, "1"}, PostfixCase{"1.0", "UV", 0, "1"},
        PostfixCase{"01", "UV", 0, "1"},
        PostfixCase{"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "000000000000000000000000000000000000000000000000000000000000000000000000000001",
                    "UV", 0, "0"},
        PostfixCase{"007.50", "UV", 0, "7.5"},
        // Signs and operators.
        PostfixCase{"-u+v", "UV", 0, "u # v +"}, PostfixCase{"(+u)", "UV", 0, "u"},
        PostfixCase{"u-v+u", "UV", 0, "u v - u +"}, PostfixCase{"-u*v", "UV", 0, "u # v *"},
        PostfixCase{"u/v/u", "UV", 0, "u v / u /"}, PostfixCase{"u\\v", "UV", 0, "u v /"},
        PostfixCase{"u**2", "UV", 0, "u D"}, PostfixCase{"u* *v", "UV", 0, "v u F * C"},
        PostfixCase{"p*u+q", "UV", 0, "P u * Q +"},
        // Pi.
        PostfixCase{"pi", "UV", 0, "p"}, PostfixCase{"2pi", "UV", 0, "2 p *"},
        PostfixCase{"piu", "UV", 0, "p u *"}, PostfixCase{"upi", "UV", 0, "u p *"},
        PostfixCase{"ppi", "UV", 0, "P p *"},
        // Derivative notation in kinds 1, 2, 3 and 5 only.
        PostfixCase{"u'^2+v'^2-1", "UVWX", 2, "w D x D + 1 -"}, PostfixCase{"u'v'", "UVWX", 1, "w x *"},
        PostfixCase{"u''+v''", "UVWXYZ", 3, "y z +"}, PostfixCase{"u\"-v\"", "UVWXYZ", 5, "y z -"},
        PostfixCase{"2u'", "UVWX", 1, "2 w *"}, PostfixCase{"u'2", "UVWX", 1, "w 2 *"},
        PostfixCase{"u;v", "UV", 1, "u ; v"}, PostfixCase{"u'", "UVWX", 9, "w"},
        PostfixCase{"2'5", "UV", 1, "2.5"},
        // Integer powers become chains of squares.
        PostfixCase{"u^2", "UV", 0, "u D"}, PostfixCase{"u^3", "UV", 0, "u D u *"},
        PostfixCase{"u^7", "UV", 0, "u D u * D u *"}, PostfixCase{"u^8", "UV", 0, "u D D D"},
        PostfixCase{"u^255", "UV", 0, "u D u * D u * D u * D u * D u * D u * D u *"},
        PostfixCase{"u^(-2)", "UV", 0, "1 u D /"}, PostfixCase{"u^(-1)", "UV", 0, "1 u /"},
        PostfixCase{"u^((-3))", "UV", 0, "1 u D u * /"}, PostfixCase{"u^0", "UV", 0, "1"},
        PostfixCase{"u^1", "UV", 0, "u"}, PostfixCase{"u^1.0", "UV", 0, "u"},
        PostfixCase{"u^2.0", "UV", 0, "u D"}, PostfixCase{"u^2+v", "UV", 0, "u D v +"},
        PostfixCase{"u^1+v", "UV", 0, "u v +"}, PostfixCase{"u^0*v", "UV", 0, "1 v *"},
        PostfixCase{"2*u^2", "UV", 0, "2 u D *"}, PostfixCase{"-u^2", "UV", 0, "u D #"},
        PostfixCase{"(u+v)^2", "UV", 0, "u v + D"}, PostfixCase{"sin(u)^2", "UV", 0, "u B D"},
        PostfixCase{"u^2^3", "UV", 0, "u D D u D *"}, PostfixCase{"u^v^2", "UV", 0, "v D u F * C"},
        PostfixCase{"(u^2)^(1/2)", "UV", 0, "1 2 / u D F * C"},
        // General powers: exp(b ln a), left to right.
        PostfixCase{"u^2.5", "UV", 0, "2.5 u F * C"}, PostfixCase{"u^v", "UV", 0, "v u F * C"},
        PostfixCase{"-u^v", "UV", 0, "v u F * C #"}, PostfixCase{"u^v^u", "UV", 0, "u v u F * C F * C"},
        PostfixCase{"u^p", "UV", 0, "P u F * C"}, PostfixCase{"u^pi", "UV", 0, "p u F * C"},
        PostfixCase{"u^(-v)", "UV", 0, "v # u F * C"},
        PostfixCase{"u^2147483648", "UV", 0, "2147483648 u F * C"},
        PostfixCase{"u^(-2147483648)", "UV", 0, "2147483648 # u F * C"}));

// The largest int exponent still takes the squaring path; 2147483648, as the table shows, gives
// the exp(b ln a) form instead.
TEST(FunctionParser, LargestIntegerExponentExpands) {
    TFunctionParserBytes_64 p;
    p.Parse("u^2147483647", "UV", "", 0, false);
    // 2^31 - 1: thirty squarings, each followed by "* u".
    std::string expected = "u";
    for (int i = 0; i < 30; ++i)
        expected += " D u *";
    EXPECT_EQ(Render(p), expected);
    // The same parser is reused, and the negative exponent wraps the whole positive chain as 1 ...
    // /.
    p.Parse("u^(-2147483647)", "UV", "", 0, false);
    EXPECT_EQ(Render(p), "1 " + expected + " /");
}

// One failing input. The expected text is compared character for character with what().
struct MessageCase {
    const char* formula;
    const char* variables;
    const char* parameters;
    int kind;
    const char* message;
};

// Long formulas such as the 400-digit literal are cut to 40 characters in the row name.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << '"' << std::string(c.formula).substr(0, 40) << "\" -> " << c.message;
}

class MessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTable, InputGivesMessage) {
    const MessageCase& c = GetParam();
    TFunctionParserBytes_64 p;
    try {
        // Only EFormulaError is caught, so any other exception escapes and gtest reports the row
        // as failed.
        p.Parse(c.formula, c.variables, c.parameters, c.kind, false);
        ADD_FAILURE() << "accepted: " << c.formula;
    } catch (const EFormulaError& e) {
        EXPECT_STREQ(e.what(), c.message) << c.formula;
    }
    // After a failure the parser holds no postfix code and no token storage, so a later Parse on
    // the same object starts empty.
    EXPECT_TRUE(p.Postfix.empty());
    EXPECT_EQ(p.Tokens.Data, nullptr);
    EXPECT_TRUE(p.TokenStore.empty());
}

// The expected messages also show which check answers first. "u)$" reports the brackets though $
// is illegal. "u'" in kind 0 reads the apostrophe as a decimal point and so gives a number error.
// "ip" gives the spelling message without parameters but a syntax fault with PQ. 1E5 is not read
// as scientific notation, and eleven parameter letters are too many while ten pass in Limits.
INSTANTIATE_TEST_SUITE_P(
    Failures, MessageTable,
    ::testing::Values(
        MessageCase{"", "UV", "PQ", 0, "Some field may be empty"},
        MessageCase{"u$", "UV", "PQ", 0, "You have used an illegal character."},
        MessageCase{"u\xC3\xA9", "UV", "PQ", 0, "You have used an illegal character."},
        MessageCase{"u;v", "UV", "PQ", 0, "You have used an illegal character."},
        MessageCase{"u\"", "UVWXYZ", "PQ", 0, "You have used an illegal character."},
        MessageCase{"w\"", "UVWXYZ", "PQ", 3, "You have used an illegal character."},
        MessageCase{"((u)", "UV", "PQ", 0, "Check the parentheses, please."},
        MessageCase{"u)(", "UV", "PQ", 0, "Check the parentheses, please."},
        MessageCase{"u)$", "UV", "PQ", 0, "Check the parentheses, please."},
        MessageCase{"3.", "UV", "PQ", 0, "A number is miswritten."},
        MessageCase{".5", "UV", "PQ", 0, "A number is miswritten."},
        MessageCase{"1.2.3", "UV", "PQ", 0, "A number is miswritten."},
        MessageCase{"u'", "UVWX", "PQ", 0, "A number is miswritten."},
        MessageCase{"w'", "UVWX", "PQ", 2, "A number is miswritten."},
        MessageCase{"xint(u)", "UVWX", "PQ", 0, "No integrals allowed"},
        MessageCase{"print(u)", "UV", "PQ", 0, "No integrals allowed"},
        MessageCase{"integral(u)", "UV", "PQ", 0, "No integrals allowed"},
        MessageCase{"sin u", "UV", "PQ", 0, "You mispelled a function or variable"},
        MessageCase{"sin", "UV", "PQ", 0, "You mispelled a function or variable"},
        MessageCase{"w", "UV", "PQ", 0, "You mispelled a function or variable"},
        MessageCase{"1E5", "UV", "PQ", 0, "You mispelled a function or variable"},
        MessageCase{"ip", "UV", "", 0, "You mispelled a function or variable"},
        MessageCase{"u''", "UVWX", "PQ", 1, "You mispelled a function or variable"},
        MessageCase{"ip", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"wu", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"u+*v", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"u*-v", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"u^-2", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"()", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"u^", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"u***v", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"--u", "UV", "PQ", 0, "There is a sintax fault in the formula."},
        MessageCase{"u;", "UV", "PQ", 1, "There is a sintax fault in the formula."},
        MessageCase{"+ + +", "UV", "PQ", 0, "Formula reduces to nothing"},
        MessageCase{" + ", "UV", "PQ", 0, "Formula reduces to nothing"},
        MessageCase{"u", "UA", "PQ", 0, "The allowed variables must be in the range 'p' to 'z'."},
        MessageCase{"u", "UV", "PU", 0, "Bad parameter set"},
        MessageCase{"u", "UV", "PA", 0, "Bad parameter set"},
        MessageCase{"2", "", "PQRSTUVWXYZ", 0, "Formula too long"},
        // A literal that overflows a double is no number.
        MessageCase{"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
                    "UV", "PQ", 0, "A number is miswritten."},
        // Expansions that would grow without bound fail at once.
        MessageCase{"(((u^2147483647)^2147483647)^2147483647)^2147483647", "UV", "PQ", 0,
                    "Formula too long"}));

// Code is generated from the plain language only: no derivative notation.
TEST(FunctionParser, GenerateUsesThePlainPreprocessor) {
    // With generate false, kind 1 accepts "u;v", as the postfix table shows; with generate true
    // each of these kinds must refuse the ';'.
    TFunctionParserBytes_64 p;
    for (int kind : {1, 2, 3, 5}) {
        try {
            p.Parse("u;v", "UVWX", "", kind, true);
            ADD_FAILURE() << "accepted with kind " << kind;
        } catch (const EFormulaError& e) {
            EXPECT_STREQ(e.what(), "You have used an illegal character.");
        }
    }
}

TEST(FunctionParser, VariableLettersAreUpperCased) {
    TFunctionParserBytes_64 p;
    // Lower-case letter sets and formula are accepted. The parser stores upper-case copies and
    // joins variables, then parameters, into AllLetters.
    p.Parse("u*p", "uv", "pq", 0, false);
    EXPECT_EQ(p.Variables, "UV");
    EXPECT_EQ(p.Parameters, "PQ");
    EXPECT_EQ(p.AllLetters, "UVPQ");
    EXPECT_EQ(p.VariableCount, 2);
    EXPECT_EQ(p.ParameterCount, 2);
    // Formula keeps the whole text upper-cased, operators included.
    EXPECT_EQ(p.Formula, "U*P");
}

TEST(FunctionParser, UsedLettersInOrderOfMeeting) {
    TFunctionParserBytes_64 p;
    p.Parse("uv+w", "UVW", "PQ", 0, false);
    // UsedLetters lists each letter met once, parameters included, while UsedVariables keeps only
    // variable letters.
    EXPECT_EQ(p.UsedLetters, "VUW");
    EXPECT_EQ(p.UsedVariables, (std::set<char>{'U', 'V', 'W'}));

    p.Parse("q*u+p*u+2", "UV", "PQ", 0, false);
    EXPECT_EQ(p.UsedLetters, "QUP");
    EXPECT_EQ(p.UsedVariables, (std::set<char>{'U'}));

    // Kind 6 with empty letter sets is accepted; pi is no letter, so both stay empty.
    p.Parse("2*pi", "", "", 6, false);
    EXPECT_EQ(p.UsedLetters, "");
    EXPECT_TRUE(p.UsedVariables.empty());
}

TEST(FunctionParser, OperandBytes) {
    TFunctionParserBytes_64 p;
    p.Parse("v+q", "UV", "PQ", 0, false);
    // v is variable slot 2 (kind 1) and q is parameter slot 7 (kind 2), each written as 0xFF,
    // kind, high byte, low byte.
    EXPECT_EQ(p.Postfix, (ByteArray{0xFF, 1, 0, 2, 0xFF, 2, 0, 7, '+'}));
}

TEST(FunctionParser, PoolLayoutAndCounts) {
    TFunctionParserBytes_64 p;
    // With P and Q in slots 6 and 7, the 3 lands in slot 8 and is written with kind 3.
    p.Parse("u*v + 3", "UV", "PQ", 0, false);
    EXPECT_EQ(p.LastParamSlot, 7);
    EXPECT_EQ(p.LastConst, 8);
    EXPECT_EQ(p.StackDepth, 2);
    EXPECT_EQ(p.Base2, 10);
    // Pool size 13 is LastConst 8, plus two slots per stack level (2 * 2), plus one; Base2 10 is
    // LastConst plus StackDepth.
    ASSERT_EQ(p.ConstantPool.size(), 13u);
    const std::vector<double> head(p.ConstantPool.begin(), p.ConstantPool.begin() + 9);
    // The first six slots get these fixed values. Parameter slots follow, set to zero, and then
    // come the literals.
    EXPECT_EQ(head, (std::vector<double>{-230, 1e100, -1e100, 1e-100, -1e-100, 230, 0, 0, 3}));
    EXPECT_EQ(p.Postfix, (ByteArray{0xFF, 1, 0, 1, 0xFF, 1, 0, 2, '*', 0xFF, 3, 0, 8, '+'}));
}

TEST(FunctionParser, LiteralSlots) {
    TFunctionParserBytes_64 p;
    // The 1 takes no slot; equal values take one each.
    p.Parse("2+2+1", "UV", "PQ", 0, false);
    EXPECT_EQ(p.LastConst, 9);
    // Both 2s get their own slot, 8 and 9, while the 1 is coded as the byte '1' with no operand.
    EXPECT_EQ(p.Postfix, (ByteArray{0xFF, 3, 0, 8, 0xFF, 3, 0, 9, '+', '1', '+'}));
    // Without parameters LastParamSlot falls to 5, and literals start at slot 6.
    p.Parse("2+2+1", "UV", "", 0, false);
    EXPECT_EQ(p.LastParamSlot, 5);
    EXPECT_EQ(p.LastConst, 7);
    // Byte 3 is the low slot byte of the first operand.
    EXPECT_EQ(p.Postfix[3], 6);
    // An integer exponent keeps its slot though the code no longer names it.
    p.Parse("u^3+5", "UV", "PQ", 0, false);
    EXPECT_EQ(p.LastConst, 9);
    EXPECT_EQ(p.ConstantPool[8], 3.0);
    EXPECT_EQ(p.ConstantPool[9], 5.0);
    // The 3 sits in slot 8 but the code is the squaring chain; the 5 still follows in slot 9.
    EXPECT_EQ(Render(p), "u D u * 5 +");
}

TEST(FunctionParser, StackDepthOfNestedSums) {
    TFunctionParserBytes_64 p;
    // Right-nested sums keep every u on the stack until the innermost + runs, so depth grows with
    // nesting.
    p.Parse("u+(u+(u+u))", "UV", "", 0, false);
    EXPECT_EQ(p.StackDepth, 4);
    // Left-nested sums fold as they go, so depth never passes 2.
    p.Parse("((u+u)+u)+u", "UV", "", 0, false);
    EXPECT_EQ(p.StackDepth, 2);
    p.Parse("sin(u)", "UV", "", 0, false);
    EXPECT_EQ(p.StackDepth, 1);
    // The pool is LastConst 5 + 2 * 1 + 1 = 8.
    EXPECT_EQ(p.ConstantPool.size(), 6u + 2u);
}

TEST(FunctionParser, ParameterSlotsResetAndPoolShrinks) {
    TFunctionParserBytes_64 p;
    // Five literals with PQ fill slots 8 to 12. Slot 6 is then overwritten by hand to show that
    // the next Parse clears it.
    p.Parse("2+3+4+5+6", "UV", "PQ", 0, false);
    p.ConstantPool[6] = 7.0;
    // With PQRS the parameter slots run from 6 to 9 and there are no literals, so LastConst is 9
    // and the pool drops to 9 + 2 * 2 + 1 = 14.
    p.Parse("u+p", "UV", "PQRS", 0, false);
    EXPECT_EQ(p.LastConst, 9);
    EXPECT_EQ(p.ConstantPool.size(), 9u + 4u + 1u);
    EXPECT_EQ(p.ConstantPool[6], 0.0);
    EXPECT_EQ(p.ConstantPool[0], -230.0);
    EXPECT_EQ(p.ConstantPool[5], 230.0);
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// NestedSum(3) is "u+(u+(u))": n copies of u, each but the last opening a bracket, which needs n
// stack levels.
std::string NestedSum(int n) {
    return Repeat("u+(", n - 1) + "u" + Repeat(")", n - 1);
}

TEST(FunctionParser, Limits) {
    TFunctionParserBytes_64 p;
    // Operand stack: a sum of 55 levels fits every code, one of 56 does not
    // (the derivative codes need a free register at its last "+").
    p.Parse(NestedSum(55), "UV", "", 0, false);
    EXPECT_EQ(p.StackDepth, 55);
    // Inside the macro the catch checks the message, and the rethrow lets EXPECT_THROW see the
    // exception type.
    EXPECT_THROW(
        try { p.Parse(NestedSum(56), "UV", "", 0, false); } catch (const EFormulaError& e) {
            EXPECT_STREQ(e.what(), "Formula too long");
            throw;
        },
        EFormulaError);

    // Bracket nesting: 1000 deep is fine, 1001 is refused.
    p.Parse(Repeat("(", 1000) + "u" + Repeat(")", 1000), "UV", "", 0, false);
    // Redundant brackets leave no code, so a thousand of them still render as u.
    EXPECT_EQ(Render(p), "u");
    EXPECT_THROW(
        try {
            p.Parse(Repeat("(", 1001) + "u" + Repeat(")", 1001), "UV", "", 0, false);
        } catch (const EFormulaError& e) {
            EXPECT_STREQ(e.what(), "Formula too long");
            throw;
        },
        EFormulaError);

    // Ten parameters are allowed.
    p.Parse("2", "", "PQRSTUVWXY", 0, false);
    // Ten parameters take slots 6 to 15.
    EXPECT_EQ(p.LastParamSlot, 15);
}

TEST(FunctionParser, PoolSlotLimit) {
    TFunctionParserBytes_64 p;
    // No parameters: literals from slot 6; two stack levels of derivative slots.
    // 65526 literals end at slot 65531, + 2 * 2 = 65535.
    std::string f = "2";
    // f is "2" plus 65525 terms of "+2": 65526 literals, left-nested so the depth stays 2.
    for (int i = 1; i < 65526; ++i)
        f += "+2";
    p.Parse(f, "UV", "", 0, false);
    EXPECT_EQ(p.LastConst, 65531);
    // 65531 + 2 * 2 + 1 = 65536 slots, so the highest is 65535, the most a two-byte slot can name.
    EXPECT_EQ(p.ConstantPool.size(), 65536u);
    // One literal more would push the highest slot to 65536.
    f += "+2";
    try {
        p.Parse(f, "UV", "", 0, false);
        ADD_FAILURE() << "pool slot above 65535 accepted";
    } catch (const EFormulaError& e) {
        EXPECT_STREQ(e.what(), "Formula too long");
    }
    f += "+2+2+2+2+2";
    EXPECT_THROW(p.Parse(f, "UV", "", 0, false), EFormulaError);
}

TEST(FunctionParser, ExpansionGrowthFailsFast) {
    TFunctionParserBytes_64 p;
    // All three calls must finish within two seconds together, so a tower that is too large has to
    // be refused before it is expanded in full.
    const auto start = std::chrono::steady_clock::now();
    // Each level multiplies the text by about 30: three levels stay below 1 MiB.
    p.Parse("((u^2147483647)^2147483647)^2147483647", "UV", "", 0, false);
    // Three floors of u^2147483647 nest one squaring chain inside another, and the expected depth
    // is 4.
    EXPECT_EQ(p.StackDepth, 4); // one more level per floor of the tower
    std::string tower = "u";
    for (int i = 0; i < 100; ++i)
        tower = "(" + tower + "^2147483647)";
    // A hundred levels would multiply the text by about 30 a hundred times, and this must throw.
    EXPECT_THROW(p.Parse(tower, "UV", "", 0, false), EFormulaError);
    // Each of the 600 nested squares copies the base code once more, doubling it, and this too
    // must be refused.
    EXPECT_THROW(p.Parse(Repeat("(", 600) + "u" + Repeat(")^2", 600), "UV", "", 0, false), EFormulaError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Literal slots 6 .. 305 include bytes equal to "(", ")", "*", "+", "#" and 0xFF.
TEST(FunctionParser, ThreeHundredLiteralsSquared) {
    // Builds (2+2+...+2+u)^2 with 300 literal 2s.
    std::string f = "(";
    for (int i = 0; i < 300; ++i)
        f += "2+";
    f += "u)^2";
    TFunctionParserBytes_64 p;
    p.Parse(f, "UV", "", 0, false);
    ByteArray expected{0xFF, 3, 0, 6};
    // Slots 7 to 305 are written big-endian; for example slot 296 is bytes 1 and 40, the code of
    // '('.
    for (int slot = 7; slot <= 305; ++slot) {
        expected.insert(expected.end(), {0xFF, 3, static_cast<std::uint8_t>(slot >> 8),
                                         static_cast<std::uint8_t>(slot & 0xFF), '+'});
    }
    // u is variable slot 1, followed by the last + and the square.
    expected.insert(expected.end(), {0xFF, 1, 0, 1, '+', 'D'});
    EXPECT_EQ(p.Postfix, expected);
    EXPECT_EQ(p.LastConst, 306); // the exponent keeps its slot
    EXPECT_EQ(p.StackDepth, 2);
    // 306 + 2 * 2 + 1 = 311.
    EXPECT_EQ(p.ConstantPool.size(), 311u);

    // The same with a cube and a general power around slots that look like brackets.
    p.Parse(f.substr(0, f.size() - 1) + "3", "UV", "", 0, false);
    // n drops the trailing D, leaving the base code alone.
    const std::size_t n = expected.size() - 1;
    ByteArray cube(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n));
    cube.push_back('D');
    cube.insert(cube.end(), expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n));
    cube.push_back('*');
    EXPECT_EQ(p.Postfix, cube);
}

TEST(FunctionParser, GlobalParserLifecycle) {
    // Creates the shared parser that GlobalParser points to; FreeGlobalParser must then leave the
    // pointer null.
    InitFunctionParserUnit();
    ASSERT_NE(GlobalParser, nullptr);
    GlobalParser->Parse("u*v", "UV", "PQ", 0, false);
    EXPECT_EQ(Render(*GlobalParser), "u v *");
    FreeGlobalParser();
    EXPECT_EQ(GlobalParser, nullptr);
}

TEST(FunctionParser, FunctionTableOrder) {
    // 44 entries from COS to INTEGRAL. Lookup takes exact upper-case names only and answers '?'
    // for anything else, such as lower case or SINE.
    ASSERT_EQ(FunctionTable.size(), 44u);
    EXPECT_STREQ(FunctionTable[0].Name, "COS");
    EXPECT_STREQ(FunctionTable[43].Name, "INTEGRAL");
    // SEN maps to the same letter as SIN.
    EXPECT_EQ(LookUpFunction("SEN"), 'B');
    EXPECT_EQ(LookUpFunction("ARCOS"), 'L');
    EXPECT_EQ(LookUpFunction("ARGTH"), 'Q');
    EXPECT_EQ(LookUpFunction("INT"), 'S');
    EXPECT_EQ(LookUpFunction("sin"), '?');
    EXPECT_EQ(LookUpFunction("SINE"), '?');
}

// Random texts over the formula alphabet: never a crash or a hang, and every
// failure is one of the parser's own messages. What parses is well formed.
TEST(FunctionParser, RandomTextsParseOrFailCleanly) {
    // These are the accepted error texts; a what() outside this set fails at once.
    const std::set<std::string> messages{esomefieldmaybeempty, eillegalcharacter, echeckparentheses,
                                         enumbermiswritten,    enointegrals,      emispelled,
                                         esintaxfault,         ebadvariables,     ebadparameterset,
                                         ereducestonothing,    eformulatoolong};
    // The alphabet mixes letters, digits, separators, brackets, operators, quotes, TAB and the
    // illegal $.
    const std::string alphabet = "uvwxyzpqtUVWPQsincoexptalrgh0123456789.,'\"()[]{}+-*/^\\; \t$";
    const char* variableSets[] = {"UV", "UVWX", "UVWXYZ", "UVXY", "UVW", "T", ""};
    // A fixed seed gives the same 100000 texts on every run, so a failure can be repeated.
    std::mt19937 rng(20261212);
    TFunctionParserBytes_64 p;
    int accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string f;
        // Lengths run from 0 to 24, so the empty formula is among the inputs.
        const int length = static_cast<int>(rng() % 25);
        for (int k = 0; k < length; ++k)
            f += alphabet[rng() % alphabet.size()];
        const char* variables = variableSets[rng() % 7];
        const char* parameters = (rng() % 4 == 0) ? "" : "PQ";
        const int kind = static_cast<int>(rng() % 8);
        try {
            p.Parse(f, variables, parameters, kind, false);
        } catch (const EFormulaError& e) {
            ASSERT_TRUE(messages.count(e.what())) << e.what() << " for " << f;
            continue;
        }
        ++accepted;
        ASSERT_FALSE(p.Postfix.empty()) << f;
        // Pool size and Base2 must follow the layout from PoolLayoutAndCounts for every accepted
        // formula.
        ASSERT_EQ(p.ConstantPool.size(), p.LastConst + 2u * p.StackDepth + 1u) << f;
        ASSERT_EQ(p.Base2, p.LastConst + p.StackDepth) << f;
        // Without ";" the code is a proper postfix expression of one value.
        bool semicolon = false;
        // depth mirrors the evaluation stack: operands, '1' and 'p' push a value, and binary
        // operators pop one.
        int depth = 0;
        for (std::size_t k = 0; k < p.Postfix.size(); ++k) {
            const std::uint8_t c = p.Postfix[k];
            if (c == 0xFF) {
                ASSERT_LT(k + 3, p.Postfix.size());
                ++depth;
                k += 3;
            } else if (c == ';') {
                semicolon = true;
            } else if (c == '1' || c == 'p') {
                ++depth;
            } else if (c == '+' || c == '-' || c == '*' || c == '/') {
                --depth;
                // After ';' the code holds more than one expression, so the stack checks stop.
                if (!semicolon) {
                    ASSERT_GE(depth, 1) << f;
                }
            } else if (!semicolon) {
                // Any other byte must be negation or a function letter from A to R, which needs
                // one value and leaves one.
                ASSERT_TRUE(c == '#' || (c >= 'A' && c <= 'R')) << f << " has byte " << int(c);
                ASSERT_GE(depth, 1) << f;
            }
        }
        if (!semicolon) {
            // A well-formed expression leaves exactly one value.
            ASSERT_EQ(depth, 1) << f;
        }
    }
    // Guards against a parser that refuses nearly everything and so passes the loop without
    // checking anything.
    EXPECT_GT(accepted, 1000);
}

// A row of FormatFloatWidth expectations: value, width and exact text.
struct WidthCase {
    double x;
    int width;
    const char* text;
};

void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.x << " width " << c.width;
}

class FormatFloatWidthTable : public ::testing::TestWithParam<WidthCase> {};

TEST_P(FormatFloatWidthTable, Text) {
    const WidthCase& c = GetParam();
    EXPECT_EQ(FormatFloatWidth(c.x, c.width), c.text) << c.x << " width " << c.width;
}

INSTANTIATE_TEST_SUITE_P(Texts, FormatFloatWidthTable,
                         ::testing::Values(WidthCase{-0.5, 7, "-0.5000"}, WidthCase{1234.5678, 7, "1234.56"},
                                           WidthCase{3.14159, 4, "3.14"}, WidthCase{-3.14159, 5, "-3.14"},
                                           WidthCase{123.456, 4, "123"}, WidthCase{12345.6, 4, "12346"},
                                           WidthCase{-1234.5, 4, "-1234"}, WidthCase{1e6, 4, "1000000"},
                                           WidthCase{1234.9, 4, "1234"}, WidthCase{0.0, 4, "0.00"},
                                           WidthCase{-0.0, 4, "0.00"}, WidthCase{2.5, 1, "2"},
                                           WidthCase{0.99999999, 4, "1.00"}, WidthCase{99.96, 4, "99.9"},
                                           WidthCase{1e-20, 4, "0.00"},
                                           WidthCase{123456789.0, 7, "123456789"},
                                           WidthCase{0.001234, 7, "0.00123"}));

TEST(FormatFloatWidth, ReadsBackWithinTheDigitsShown) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 20000; ++i) {
        // Magnitudes run from under 1e-4 to about 1e10, with both signs.
        const double x = mantissa(rng) * std::pow(10.0, static_cast<int>(rng() % 14) - 4);
        for (int width : {4, 5, 7}) {
            const std::string s = FormatFloatWidth(x, width);
            ASSERT_EQ(s.find_first_of("eE"), std::string::npos) << s;
            ASSERT_NE(s.back(), '.') << s;
            double y = 0;
            const auto r = std::from_chars(s.data(), s.data() + s.size(), y);
            ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
            const std::size_t point = s.find('.');
            const int decimals = point == std::string::npos ? 0 : static_cast<int>(s.size() - point - 1);
            // The read-back value must lie within one unit of the last shown decimal, with 0.1
            // percent slack for rounding in the parse.
            ASSERT_LE(std::fabs(y - x), std::pow(10.0, -decimals) * 1.001)
                << x << " width " << width << " " << s;
            const std::size_t integerDigits = (point == std::string::npos ? s.size() : point);
            // The length is held to width only when the integer digits fit in it.
            if (integerDigits <= static_cast<std::size_t>(width)) {
                ASSERT_LE(s.size(), static_cast<std::size_t>(width));
            }
        }
    }
    // 1e300 prints as a plain integer of 301 digits. Only the first 16 are checked, since the
    // later digits come from the binary value.
    const std::string big = FormatFloatWidth(1e300, 4);
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(0, 16), "1000000000000000");
}

// Number text and upper-casing do not follow the locale.
TEST(FunctionParser, SameResultsUnderOtherLocales) {
    // setlocale with null reads the current locale without changing it. The result is copied into
    // a string because later setlocale calls may overwrite the returned text.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    int tried = 0;
    // German writes decimal commas, and Turkish upper-cases i to a dotted capital; the formula
    // holds 1,5 and the i of sin and pi.
    for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        // A locale not installed on the machine is skipped.
        if (!std::setlocale(LC_ALL, name)) continue;
        ++tried;
        TFunctionParserBytes_64 p;
        std::string rendered, text, letters;
        try {
            p.Parse("2.5*sin(u)+1,5*pi", "uv", "pq", 0, false);
            rendered = Render(p);
            letters = p.UsedLetters;
        } catch (const EFormulaError& e) {
            rendered = e.what();
        }
        text = FormatFloatWidth(-0.5, 7);
        // The locale is restored before any check, so nothing after this point runs under the test
        // locale.
        std::setlocale(LC_ALL, saved.c_str());
        EXPECT_EQ(rendered, "2.5 u B * 1.5 p * +") << name;
        EXPECT_EQ(letters, "U") << name;
        EXPECT_EQ(text, "-0.5000") << name;
    }
    std::setlocale(LC_ALL, saved.c_str());
    // Skips rather than passes when neither locale could be set, so the result shows that the
    // check did not run.
    if (tried == 0) GTEST_SKIP() << "neither de_DE.UTF-8 nor tr_TR.UTF-8 is installed";
}

} // namespace
