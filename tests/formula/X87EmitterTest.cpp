/*
 * Drives the x87 emitter directly with hand-built postfix programs. Postfix appends four-byte
 * operand records and one-byte operation codes; CompiledCode owns the pool, register state,
 * emission buffer, block and function that GenerateValueCodeBlock replaces on each call, and
 * releases the block when destroyed. Tests compare emitted bytes with the golden sequences, check
 * the size pass against the real length, trace spilling when more than eight values are live, run
 * the code against exact or long-double reference values, and check the executable mapping,
 * refusal of malformed programs and the x87 state after calls. A seeded random-program test
 * compares thousands of programs with an interpreter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "X87CodeSupport.h"
#include "formula/ExecutableMemory.h"
#include "formula/X87Emitter.h"

namespace {

// Postfix code written by hand, the way the parser lays it out.
struct Postfix {
    ByteArray bytes;
    // An operand record is the PostfixOperand marker, the kind and a 16-bit slot stored high byte
    // first; Interpret reads the slot back as hi*256+lo.
    Postfix& Var(int index) { return Operand(OperandVariable, 0, static_cast<std::uint8_t>(index)); }
    Postfix& Param(int slot) { return Operand(OperandParameter, 0, static_cast<std::uint8_t>(slot)); }
    // Splitting the slot makes literals past 255 reachable, e.g. slot 258 is stored as 1 and 2.
    Postfix& Lit(int slot) {
        return Operand(OperandLiteral, static_cast<std::uint8_t>(slot >> 8), static_cast<std::uint8_t>(slot));
    }
    // Each character becomes one code byte, so "+++" is three additions and raw bytes such as
    // "\xFF\x01" reach the emitter unchanged.
    Postfix& Op(std::string_view codes) {
        for (char c : codes)
            bytes.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    Postfix& Operand(std::uint8_t kind, std::uint8_t hi, std::uint8_t lo) {
        bytes.insert(bytes.end(), {PostfixOperand, kind, hi, lo});
        return *this;
    }
};

// An owner of value code, as the parser and the evaluator are: pool, block,
// emission buffer and function.
struct CompiledCode {
    // The six leading entries stay in every test, and the random test trims the pool to exactly
    // them, so parameters and literals use slot 6 onward.
    std::vector<double> Pool{-230, 1e100, -1e100, 1e-100, -1e-100, 230, 0, 0, 0, 0, 0, 0};
    X87RegisterState State;
    OpenByteArray Emission;
    void* Block = nullptr;
    std::int32_t BlockSize = 0;
    TCompiledFunction Function = NoCompiledCode;

    CompiledCode() = default;
    // Copying is deleted because the destructor releases Block, which two owners would release
    // twice.
    CompiledCode(const CompiledCode&) = delete;
    CompiledCode& operator=(const CompiledCode&) = delete;
    ~CompiledCode() { DropCodeBlock(Emission, Block, BlockSize, Function); }

    // Every owned field goes by reference, so block, size, emission buffer and function are
    // replaced together.
    void Generate(const Postfix& p, PowerByte power = PowerByte::Unexpected) {
        GenerateValueCodeBlock(p.bytes, Pool.data(), power, State, Emission, Block, BlockSize, Function);
    }
    // Copies the Last+1 bytes actually written, which can be fewer than BlockSize.
    ByteArray Emitted() const {
        const auto* data = static_cast<const std::uint8_t*>(Block);
        return ByteArray(data, data + Emission.Last + 1);
    }
    // The third argument is the index of the last value, -1 when there are none, and an empty list
    // passes a null pointer.
    double operator()(std::initializer_list<double> values = {}) const {
        return Function(nullptr, values.size() ? values.begin() : nullptr,
                        static_cast<std::int64_t>(values.size()) - 1);
    }
};

std::string PrologueFor(const double* pool) {
    std::uint8_t address[8];
    PointerToBytes(pool, address);
    return std::string(PrologueHead) + " " + ToHex(address, 8);
}

// A call that returns normally is recorded with ADD_FAILURE and the test goes on; exceptions other
// than EFormulaError escape.
void ExpectMessage(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const EFormulaError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(X87ValueCode, EachOperationEmitsPrologueLoadSequenceEpilogue) {
    for (const auto& c : GoldenSequences()) {
        // Labels any failure in this iteration with the operation code.
        SCOPED_TRACE(std::string(1, c.code));
        CompiledCode code;
        Postfix p;
        std::string loads;
        if (c.code == '/') {
            p.Var(1).Var(2).Op("/");
            loads = "DD 02 DD 42 08";
        } else {
            p.Var(1).Op(std::string(1, c.code));
            loads = "DD 02";
        }
        code.Generate(p);
        EXPECT_EQ(ToHex(code.Emitted()), Join({PrologueFor(code.Pool.data()), loads, c.bytes, EpilogueHex}));
        // SequenceSize must equal the golden byte count.
        EXPECT_EQ(SequenceSize(static_cast<std::uint8_t>(c.code)),
                  static_cast<std::int32_t>(Hex(c.bytes).size()));
        // The size pass counts every load as 6 bytes and is otherwise exact.
        const auto loadSlack = c.code == '/' ? (6 - 2) + (6 - 3) : 6 - 2;
        // For '/' the loads take 2 and 3 bytes, so the slack is 4 + 3 = 7; a single variable gives
        // 4.
        EXPECT_EQ(ValueCodeSize(p.bytes), static_cast<std::int32_t>(code.Emitted().size()) + loadSlack);
        // The block is allocated at the estimate, so BlockSize matches the size pass rather than
        // the emitted length.
        EXPECT_EQ(code.BlockSize, ValueCodeSize(p.bytes));
    }
}

TEST(X87ValueCode, SequenceSizesAndRegisterNeeds) {
    const std::string codes = "#ABCDEFGHIJKLMNOPQR/";
    const std::vector<int> sizes = {2,  21, 21, 53, 2, 14, 21, 21, 67, 67,
                                    67, 46, 42, 4,  2, 37, 30, 55, 28, 16};
    const std::vector<int> registers = {0, 1, 1, 2, 0, 1, 1, 1, 2, 2, 2, 2, 2, 1, 0, 2, 2, 2, 2, 1};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto code = static_cast<std::uint8_t>(codes[i]);
        EXPECT_EQ(SequenceSize(code), sizes[i]) << codes[i];
        EXPECT_EQ(SequenceRegisters(code), registers[i]) << codes[i];
    }
}

TEST(X87ValueCode, PrologueAndEpilogueBytes) {
    std::uint8_t storage[64];
    OpenByteArray buffer{-1, 63, storage};
    // A made-up address, never dereferenced, whose distinct bytes show their order: they come out
    // reversed, 88 first.
    const double* pool = reinterpret_cast<const double*>(0x1122334455667788ULL);
    EmitPrologue(buffer, pool);
    EXPECT_EQ(ToHex(storage, buffer.Last + 1), std::string(PrologueHead) + " 88 77 66 55 44 33 22 11");
    EXPECT_EQ(buffer.Last + 1, PrologueSize);
    // Resetting Last reuses the buffer from its start for the epilogue.
    buffer.Last = -1;
    EmitEpilogue(buffer);
    EXPECT_EQ(ToHex(storage, buffer.Last + 1), EpilogueHex);
    EXPECT_EQ(buffer.Last + 1, EpilogueSize);
}

TEST(X87ValueCode, OperandLoads) {
    struct Case {
        std::uint8_t kind, hi, lo;
        const char* bytes;
    };
    // Variable 1 and parameter or literal slot 0 take the shortest form; later slots add a
    // one-byte displacement and, past what a signed byte reaches, a four-byte one, never above
    // LongestLoadSize.
    const Case cases[] = {
        {OperandVariable, 0, 1, "DD 02"},
        {OperandVariable, 0, 3, "DD 42 10"},
        {OperandVariable, 0, 16, "DD 42 78"},
        {OperandParameter, 0, 6, "DD 40 30"},
        {OperandParameter, 0, 15, "DD 40 78"},
        {OperandParameter, 0, 0, "DD 00"},
        {OperandLiteral, 0, 7, "DD 80 38 00 00 00"},
        {OperandLiteral, 1, 2, "DD 80 10 08 00 00"},
        {OperandLiteral, 0xFF, 0xFF, "DD 80 F8 FF 07 00"},
        {OperandLiteral, 0, 0, "DD 00"},
        // Beyond a signed byte the long displacement keeps the address right.
        {OperandVariable, 0, 17, "DD 82 80 00 00 00"},
        {OperandParameter, 0, 16, "DD 80 80 00 00 00"},
        // An unknown kind loads nothing.
        {9, 0, 1, ""},
    };
    for (const auto& c : cases) {
        std::uint8_t storage[16];
        OpenByteArray buffer{-1, 15, storage};
        const std::uint8_t operand[4] = {PostfixOperand, c.kind, c.hi, c.lo};
        // The span has static extent 4, exactly one operand record.
        EmitOperand(std::span<const std::uint8_t, 4>(operand), buffer);
        EXPECT_EQ(ToHex(storage, buffer.Last + 1), c.bytes) << int(c.kind) << " " << int(c.lo);
        EXPECT_LE(buffer.Last + 1, LongestLoadSize);
    }
}

TEST(X87ValueCode, ByteHelpersAreLittleEndian) {
    // -40 in two's complement, least significant byte first.
    const auto b = IntegerToBytes(-40);
    EXPECT_EQ(ToHex(b.data(), 4), "D8 FF FF FF");
    std::uint8_t p[8];
    PointerToBytes(reinterpret_cast<const void*>(0x0102030405060708ULL), p);
    EXPECT_EQ(ToHex(p, 8), "08 07 06 05 04 03 02 01");
    std::uint8_t s[4];
    // 0x123 times 8 is 0x918, written little-endian.
    ScaledIndexToBytes(0x123, s);
    EXPECT_EQ(ToHex(s, 4), "18 09 00 00");
}

TEST(X87ValueCode, NineDeepSumSpillsAndUnspills) {
    // u+(u+(u+(u+(u+(u+(u+(u+(u+u))))))))
    Postfix p;
    // Ten loads precede the first addition, two more than the register stack holds.
    for (int i = 0; i < 10; ++i)
        p.Var(1);
    p.Op("+++++++++");
    CompiledCode code;
    code.Generate(p);
    std::string body;
    for (int i = 0; i < 8; ++i)
        body += "DD 02 ";
    body += "D9 F6 DD 9D D8 FF FF FF DD 02 "; // stack full: fdecstp; fstp [rbp-40] (slot 5)
    body += "D9 F6 DD 9D D0 FF FF FF DD 02 "; // slot 6
    for (int i = 0; i < 7; ++i)
        body += "DE C1 ";
    body += "DD 85 D0 FF FF FF D9 C9 DE C1 "; // fld [rbp-48]; fxch st(1); faddp
    body += "DD 85 D8 FF FF FF D9 C9 DE C1";  // fld [rbp-40]; ...
    EXPECT_EQ(ToHex(code.Emitted()), Join({PrologueFor(code.Pool.data()), body, EpilogueHex}));
    // Each of the ten loads is counted as 6 bytes but emits 2, hence 40 bytes of slack.
    EXPECT_EQ(ValueCodeSize(p.bytes), static_cast<std::int32_t>(code.Emitted().size()) + 10 * 4);
    // Ten times 1.25.
    EXPECT_EQ(code({1.25}), 12.5);
    EXPECT_EQ(code.State.FreeRegisters, 7);
    EXPECT_EQ(code.State.SpillCount, 4);
}

TEST(X87ValueCode, SpillOfTwoRegistersBeforeExponential) {
    // u+(u+(u+(u+(u+(u+(u+exp(u)))))))
    Postfix p;
    for (int i = 0; i < 8; ++i)
        p.Var(1);
    // 'C' needs two registers by SequenceRegisters, so with eight values live two must be stored
    // before it.
    p.Op("C+++++++");
    CompiledCode code;
    code.Generate(p);
    const std::string hex = ToHex(code.Emitted());
    // From a full stack: rotate and store into slot 5, then copy st(6) into slot 6 and free it.
    EXPECT_NE(hex.find("DD 02 D9 F6 DD 9D D8 FF FF FF D9 C6 DD 9D D0 FF FF FF DD C6 D9 EA DE C9"),
              std::string::npos);
    EXPECT_NE(hex.find("DD 85 D0 FF FF FF D9 C9 DE C1 DD 85 D8 FF FF FF D9 C9 DE C1"), std::string::npos);
    // Eight loads at 4 bytes of slack each.
    EXPECT_EQ(ValueCodeSize(p.bytes), static_cast<std::int32_t>(code.Emitted().size()) + 8 * 4);
    for (double u : {-1.5, 0.0, 0.75, 3.0})
        EXPECT_DOUBLE_EQ(code({u}), 7 * u + std::exp(u)) << u;
}

TEST(X87ValueCode, FortyEightSpillSlotsAndNoMore) {
    // 56 values fit in 8 registers and 48 slots; the 57th would pass slot 52.
    auto deepSum = [](int values) {
        Postfix p;
        for (int i = 0; i < values; ++i)
            p.Var(1);
        for (int i = 1; i < values; ++i)
            p.Op("+");
        return p;
    };
    CompiledCode code;
    code.Generate(deepSum(56));
    // Fifty-six halves sum to 28.
    EXPECT_EQ(code({0.5}), 28.0);
    EXPECT_NE(ToHex(code.Emitted()).find("DD 9D 60 FE FF FF"), std::string::npos); // slot 52
    // The refusal also drops the 56-value block generated before it, leaving the NaN function.
    ExpectMessage([&] { code.Generate(deepSum(57)); }, "Formula too long");
    EXPECT_EQ(code.Block, nullptr);
    EXPECT_TRUE(std::isnan(code({0.5})));
}

TEST(X87ValueCode, ExtendedPrecisionIsKept) {
    // (u + 1e16) - 1e16 at u = 1: the sum is exact in a 64-bit significand only.
    CompiledCode code;
    // Both literals are read from pool slots 6 and 7.
    code.Pool[6] = code.Pool[7] = 1e16;
    code.Generate(Postfix().Var(1).Lit(6).Op("+").Lit(7).Op("-"));
    EXPECT_EQ(code({1.0}), 1.0);
}

TEST(X87ValueCode, ValuesOfHandWrittenPrograms) {
    CompiledCode code;
    code.Pool[6] = 2.5;  // parameter
    code.Pool[7] = 0.25; // literal
    // (u - v) * p / w + 0.25 - pi, then negated
    code.Generate(Postfix().Var(1).Var(2).Op("-").Param(6).Op("*").Var(3).Op("/").Lit(7).Op("+").Op("p-#"));
    EXPECT_DOUBLE_EQ(code({5.0, 1.0, 4.0}), -((5.0 - 1.0) * 2.5 / 4.0 + 0.25 - std::numbers::pi));
    // '1' pushes the constant one, so this is 1 - u, -2 at u = 3.
    code.Generate(Postfix().Op("1").Var(1).Op("-"));
    EXPECT_EQ(code({3.0}), -2.0);
}

TEST(X87ValueCode, FullAngleReductionAndNonFiniteArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cosine, sine, tangent and cotangent.
    for (char f : std::string("ABGO")) {
        SCOPED_TRACE(std::string(1, f));
        CompiledCode code;
        code.Generate(Postfix().Var(1).Op(std::string(1, f)));
        // 1.7e308 is close to the largest double.
        for (double u : {1e30, -1e30, 1e300, 1.7e308}) {
            const double y = code({u});
            EXPECT_TRUE(std::isfinite(y)) << u;
            if (f == 'A' || f == 'B') {
                EXPECT_LE(std::abs(y), 1.0) << u;
            }
        }
        // Non-finite arguments end the loop with NaN, which the cotangent's
        // division guard turns into its substitute 0.
        for (double u : {inf, -inf, nan}) {
            const double y = code({u});
            if (f == 'O')
                EXPECT_EQ(y, 0.0) << u;
            else
                EXPECT_TRUE(std::isnan(y)) << u;
        }
        // The NaN paths too leave every register empty.
        EXPECT_EQ(ReadX87Environment().TagWord, 0xFFFF);
    }
}

TEST(X87ValueCode, RegisterStackEmptyAndControlWordKeptAfterEveryCall) {
    const std::uint16_t control = ReadX87Environment().ControlWord;
    for (const auto& c : GoldenSequences()) {
        CompiledCode code;
        Postfix p;
        if (c.code == '/')
            p.Var(1).Var(2).Op("/");
        else
            p.Var(1).Op(std::string(1, c.code));
        code.Generate(p);
        // With v = u - 0.5, u = 0.5 divides by zero, and the list crosses the substitute
        // boundaries at 0 and ±1.
        for (double u : {-3.0, -1.0, 0.0, 0.5, 1.0, 200.0}) {
            code({u, u - 0.5});
            const auto env = ReadX87Environment();
            EXPECT_EQ(env.TagWord, 0xFFFF) << c.code << " at " << u;
            EXPECT_EQ(env.ControlWord, control) << c.code;
        }
    }
    // The spilling programs too.
    Postfix p;
    for (int i = 0; i < 8; ++i)
        p.Var(1);
    // Eight loads and seven binary operations with cosh and sqrt between them force spills around
    // longer sequences.
    p.Op("I+/*-E++-");
    CompiledCode code;
    code.Generate(p);
    code({0.3});
    EXPECT_EQ(ReadX87Environment().TagWord, 0xFFFF);
}

TEST(X87ValueCode, BlockIsReadExecuteAndReplacedOnRegeneration) {
    CompiledCode code;
    code.Generate(Postfix().Var(1).Op("D"));
    void* first = code.Block;
    EXPECT_EQ(MappingPermissions(first), "r-xp");
    EXPECT_EQ(code({3.0}), 9.0);
    code.Generate(Postfix().Var(1).Op("N"));
    EXPECT_NE(code.Block, first); // built while the old block still existed
    EXPECT_EQ(MappingPermissions(first), "");
    EXPECT_EQ(MappingPermissions(code.Block), "r-xp");
    EXPECT_EQ(code({-3.0}), 3.0);
    // The buffer is left with no room over the read-execute block.
    ExpectMessage([&] { AddByte(code.Emission, 0x90); }, ewrongattempttowrite);
}

TEST(X87ValueCode, MalformedProgramsAreRefusedAndLeaveNoCode) {
    struct Case {
        Postfix program;
        PowerByte power;
        const char* message;
    };
    // One reason each: ';' and 'S' are not operation codes, '^' is refused unless Undigested and
    // then refused with its own message, '+' and 'A' lack operands, two values or none remain, raw
    // bytes and kind 9 form no valid record, and variables count from 1.
    const Case cases[] = {
        {Postfix().Var(1).Var(2).Op(";"), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Var(1).Var(2).Op("^"), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Var(1).Var(2).Op("^"), PowerByte::Undigested, "Undigested power symbol"},
        {Postfix().Var(1).Op("S"), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Var(1).Op("+"), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Op("A"), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Var(1).Var(2), PowerByte::Unexpected, efailedanalysis},
        {Postfix(), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Op("\xFF\x01"), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Operand(9, 0, 1), PowerByte::Unexpected, efailedanalysis},
        {Postfix().Var(0), PowerByte::Unexpected, efailedanalysis},
    };
    for (const auto& c : cases) {
        CompiledCode code;
        // Each case starts from working code so the test shows that a failure discards it.
        code.Generate(Postfix().Var(1));
        ASSERT_EQ(code({2.0}), 2.0);
        ExpectMessage([&] { code.Generate(c.program, c.power); }, c.message);
        EXPECT_EQ(code.Block, nullptr);
        EXPECT_EQ(code.BlockSize, 0);
        EXPECT_TRUE(std::isnan(code({2.0})));
        // A later generation works normally.
        code.Generate(Postfix().Var(1).Op("#"));
        EXPECT_EQ(code({2.0}), -2.0);
    }
}

TEST(ExecutableMemory, MappingFailureIsReportedInEnglish) {
    // 2^62 bytes cannot be mapped, and a zero-size pending block is refused with the same message.
    ExpectMessage([] { MapCodeBlock(std::size_t{1} << 62); }, ecannotmapcode);
    ExpectMessage([] { PendingCodeBlock block(0); }, ecannotmapcode);
}

TEST(ExecutableMemory, PendingBlockIsWritableUntilTaken) {
    void* block = nullptr;
    {
        // Writable until Take; after it the block is read-execute and stays mapped past the scope,
        // so the caller owns it.
        PendingCodeBlock pending(100);
        EXPECT_EQ(MappingPermissions(pending.Data()), "rw-p");
        pending.Data()[0] = 0xC3;
        block = pending.Take();
    }
    EXPECT_EQ(MappingPermissions(block), "r-xp");
    // Releasing with the mapped size reports success and unmaps the block.
    EXPECT_TRUE(ReleaseCodeBlock(block, 100));
    EXPECT_EQ(MappingPermissions(block), "");
}

TEST(ExecutableMemory, NoCodeGivesNaN) {
    // The placeholder function returns NaN whatever it is given.
    EXPECT_TRUE(std::isnan(NoCompiledCode(nullptr, nullptr, -1)));
}

} // namespace

namespace {

TEST(X87ValueCode, SpilledOperandsKeepTheirOrder) {
    // v1-(v2-(...-(v11-v12))) and v1/(v2/(.../(v11/v12))) with twelve distinct values:
    // four of them are spilled and reloaded as left operands of "-" and "/".
    std::vector<double> values;
    for (int i = 1; i <= 12; ++i)
        values.push_back(1.0 + 0.37 * i * (i % 3 == 0 ? -1 : 1));
    for (char op : std::string("-/")) {
        Postfix p;
        for (int i = 1; i <= 12; ++i)
            p.Var(i);
        for (int i = 1; i < 12; ++i)
            p.Op(std::string(1, op));
        // Folding from the right in long double follows the nesting of the program.
        long double expected = values[11];
        for (int i = 10; i >= 0; --i)
            expected = op == '-' ? values[i] - expected : values[i] / expected;
        CompiledCode code;
        code.Generate(p);
        EXPECT_NE(ToHex(code.Emitted()).find("DD 85"), std::string::npos);
        // 11 is the index of the twelfth value; the tolerance is relative to the expected value.
        EXPECT_NEAR(code.Function(nullptr, values.data(), 11), static_cast<double>(expected),
                    1e-14 * std::abs(static_cast<double>(expected)))
            << op;
    }
}

// Reference semantics of the value code in long double, substitutes included.
long double Reference(std::uint8_t code, long double x) {
    const long double pi = std::numbers::pi_v<long double>;
    auto exp2Saturated = [](long double y) -> long double {
        // Magnitudes past 230 saturate; a NaN also fails the test and, with y > 0 false, gives
        // 1e-100.
        if (!(std::abs(y) <= 230)) return y > 0 ? 1e100L : 1e-100L;
        return std::exp2(y);
    };
    switch (code) {
    case '#':
        return -x;
    case 'A':
        return std::cos(x);
    case 'B':
        return std::sin(x);
    case 'C':
        return exp2Saturated(x * std::numbers::log2e_v<long double>);
    case 'D':
        return x * x;
    case 'E':
        return x > 0 ? std::sqrt(x) : 0;
    case 'F':
        return x > 0 ? std::log(x) : -230;
    case 'G':
        return std::tan(x);
    case 'H':
    case 'I':
    case 'J': {
        // The hyperbolic functions go through the saturated exponential, so sinh(200) is (1e100 -
        // 1e-100)/2, as the value code gives.
        const long double e = Reference('C', x);
        if (code == 'H') return (e - 1 / e) / 2;
        if (code == 'I') return (e + 1 / e) / 2;
        return (e * e - 1) / (e * e + 1);
    }
    case 'K':
        return std::abs(x) <= 1 ? std::asin(x) : (x > 0 ? pi / 2 : -pi / 2);
    case 'L':
        return std::abs(x) <= 1 ? std::acos(x) : (x > 0 ? 0 : pi);
    case 'M':
        return std::atan(x);
    case 'N':
        return std::abs(x);
    case 'O': {
        // The argument is reduced modulo pi first, and a zero sine gives 0, the division
        // substitute.
        const long double r = std::fmod(x, pi);
        return std::sin(r) == 0 ? 0 : std::cos(r) / std::sin(r);
    }
    case 'P':
        return x >= 1 ? std::acosh(x) : 0;
    // The defining formulas, as computed (they lose a tiny x, where atanh and asinh would not).
    case 'Q':
        return std::abs(x) < 1 ? std::log((1 + x) / (1 - x)) / 2 : (x > 0 ? 230 : -230);
    case 'R':
        return std::copysign(std::log(std::abs(x) + std::sqrt(x * x + 1)), x);
    }
    // An unknown code gives NaN.
    return std::numeric_limits<long double>::quiet_NaN();
}

// The value of a postfix program in long double. With a perturbation, every
// operand and every intermediate result is moved by its own relative amount
// of that size, which exposes ill-conditioned programs.
long double Interpret(const ByteArray& postfix, const std::vector<double>& pool, const double* values,
                      long double perturbation, long double& largest) {
    std::vector<long double> stack;
    std::uint32_t k = 0;
    largest = 0;
    auto moved = [&](long double x) {
        // f lies in [-1, 0.998]: the counter times 2654435761, wrapping in 32 bits, modulo 1000,
        // then /500 - 1; k = 1 gives 761 and f = 0.522.
        const long double f = static_cast<long double>((++k * 2654435761u) % 1000) / 500 - 1;
        // An infinity sticks in largest, and the test then skips the program.
        if (!(std::abs(x) <= largest)) largest = std::abs(x);
        return x * (1 + perturbation * f);
    };
    for (std::size_t i = 0; i < postfix.size(); ++i) {
        const std::uint8_t b = postfix[i];
        if (b == PostfixOperand) {
            const int slot = postfix[i + 2] * 256 + postfix[i + 3];
            // Variables count from 1 into values; parameters and literals index the pool directly.
            stack.push_back(moved(postfix[i + 1] == OperandVariable ? values[slot - 1] : pool[slot]));
            i += 3;
        } else if (b == '1') {
            stack.push_back(moved(1));
        } else if (b == 'p') {
            stack.push_back(moved(std::numbers::pi_v<long double>));
        } else if (b == '+' || b == '-' || b == '*' || b == '/') {
            const long double y = stack.back();
            stack.pop_back();
            long double& x = stack.back();
            // Division by zero gives 0, the value code's substitute.
            x = moved(b == '+' ? x + y : b == '-' ? x - y : b == '*' ? x * y : y == 0 ? 0 : x / y);
        } else {
            stack.back() = moved(Reference(b, stack.back()));
        }
    }
    return stack.back();
}

std::string PoolText(const std::vector<double>& pool) {
    std::string s;
    // Only the literals, from slot 6 on, are printed.
    for (std::size_t i = 6; i < pool.size(); ++i)
        s += std::to_string(pool[i]) + " ";
    return s;
}

struct RandomProgram {
    std::uint64_t seed;
    std::uint32_t Next() {
        // A 64-bit linear congruential step; the top 31 bits are returned, so Uniform lies in [0,
        // 1).
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(seed >> 33);
    }
    double Uniform() { return Next() / 2147483648.0; }

    // Appends a random expression to p, its literals to pool.
    void Generate(Postfix& p, std::vector<double>& pool, int depth) {
        const std::uint32_t choice = Next() % 100;
        // A quarter of nodes, and every node at depth 0, become leaves: u, v, one, pi or a
        // literal.
        if (depth <= 0 || choice < 25) {
            switch (Next() % 5) {
            case 0:
                p.Var(1);
                break;
            case 1:
                p.Var(2);
                break;
            case 2:
                p.Op("1");
                break;
            case 3:
                p.Op("p");
                break;
            default:
                // Literals lie in [-3, 3) rounded to hundredths, e.g. Uniform 0.5 maps to 0.
                pool.push_back(std::round((Uniform() * 6 - 3) * 100) / 100);
                p.Lit(static_cast<int>(pool.size()) - 1);
                break;
            }
            return;
        }
        // Choices 25 to 54 make a unary node and 55 to 99 a binary one.
        if (choice < 55) {
            static const std::string unary = "#ABCDEFGHIJKLMNOPQR";
            Generate(p, pool, depth - 1);
            p.Op(std::string(1, unary[Next() % unary.size()]));
            return;
        }
        static const std::string binary = "+-*/";
        const char op = binary[Next() % 4];
        // Deeper right operands make deep operand stacks, hence spills.
        Generate(p, pool, depth - 1 - static_cast<int>(Next() % 3));
        Generate(p, pool, depth - 1);
        p.Op(std::string(1, op));
    }
};

TEST(X87ValueCode, RandomProgramsAgreeWithLongDoubleReference) {
    // The fixed seed makes the 3000 programs the same on every run.
    RandomProgram random{12345};
    int compared = 0, spilling = 0;
    for (int n = 0; n < 3000; ++n) {
        const double values[2] = {random.Uniform() * 4 - 2, random.Uniform() * 4 - 2};
        CompiledCode code;
        // Keeps the six leading constants so each program's literals start at slot 6.
        code.Pool.resize(6);
        Postfix p;
        random.Generate(p, code.Pool, 11);
        code.Generate(p);
        const double y = code.Function(nullptr, values, 1);
        // ASSERT stops at the first program that leaves a register occupied.
        ASSERT_EQ(ReadX87Environment().TagWord, 0xFFFF);
        // Counts programs that store to a spill slot, the byte pair the spill tests search for.
        if (ToHex(code.Emitted()).find("DD 9D") != std::string::npos) ++spilling;
        // Spills round to double (and overflow beyond its range) and substitutes
        // jump, so only programs whose value is stable under relative changes of
        // 1e-12 and whose intermediate values fit a double count.
        long double largest = 0, ignored = 0;
        const long double expected = Interpret(p.bytes, code.Pool, values, 0, largest);
        const long double moved = Interpret(p.bytes, code.Pool, values, 1e-12L, ignored);
        const long double scale = 1 + std::abs(expected);
        // A program counts only if its largest magnitude stays below 1e300 and the perturbed value
        // is within 1e-9 of the scale.
        if (!(largest < 1e300L) || !(std::abs(moved - expected) <= 1e-9L * scale)) continue;
        ++compared;
        // The tolerance 1e-7 times 1 + |expected| is relative for large values and absolute near
        // 0.
        EXPECT_NEAR(y, static_cast<double>(expected), 1e-7 * static_cast<double>(scale))
            << "program " << n << ": " << ToHex(p.bytes) << " at " << values[0] << ", " << values[1]
            << " pool " << PoolText(code.Pool);
    }
    // Most programs must pass the filters and enough must spill for the comparison to cover
    // spilling code.
    EXPECT_GT(compared, 2000);
    EXPECT_GT(spilling, 100);
}

} // namespace
