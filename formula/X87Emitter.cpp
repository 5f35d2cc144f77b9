/*
 * Turns postfix formula code into x87 machine code for a function that reads variables from a
 * values array and constants from the parser's pool, whose address is written into the code.
 * X87Emitter appends single instructions to a bounded OpenByteArray, and the Emit* sequences build
 * guarded arithmetic and functions from them, replacing out-of-domain results with pool guard
 * constants. ValueCodeSize walks the postfix once, simulating register spills, to bound the code
 * size; EmitValueCode walks it again with the same spill bookkeeping, so the two walks must stay
 * in step. GenerateValueCodeBlock runs both, installs the new block and then releases the old one.
 */
#include "formula/X87Emitter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "formula/FormulaError.h"

namespace {

// An internal inconsistency of the generator; the fixed sequences never reach it.
[[noreturn]] void GeneratorFault() {
    throw EFormulaError(efailedanalysis);
}

} // namespace

// The register number is added to a base byte, so it must lie in 0..7, the eight x87 registers.
std::uint8_t X87Emitter::Reg(std::uint8_t base, int i) {
    if (i < 0 || i > 7) GeneratorFault();
    return static_cast<std::uint8_t>(base + i);
}

void X87Emitter::Disp8(int displacement) {
    // Written as a signed byte: -8 becomes 0xF8.
    if (displacement < -128 || displacement > 127) GeneratorFault();
    AddByte(out_, static_cast<std::uint8_t>(static_cast<std::int8_t>(displacement)));
}

void X87Emitter::Disp32(std::int64_t displacement) {
    if (displacement < std::numeric_limits<std::int32_t>::min() ||
        displacement > std::numeric_limits<std::int32_t>::max())
        GeneratorFault();
    // Lowest byte first.
    const auto bytes = IntegerToBytes(static_cast<std::int32_t>(displacement));
    AddBytes(out_, bytes);
}

void X87Emitter::fld_pool(int slot) {
    const std::int64_t displacement = 8 * static_cast<std::int64_t>(slot);
    // Slot 0 needs no displacement, slots 1..15 fit a signed byte (8*15 = 120), and larger slots
    // take four bytes: slot 20 gives 160 and the long form.
    if (slot == 0) {
        Op(0xDD, 0x00);
    } else if (displacement <= 127) {
        Op(0xDD, 0x40);
        Disp8(static_cast<int>(displacement));
    } else {
        // Beyond a signed byte the long form keeps the address right.
        fld_pool32(slot);
    }
}

void X87Emitter::fld_pool32(int slot) {
    // Unlike fld_pool, every slot above 0 takes the four-byte displacement, so the length does not
    // vary with the slot.
    if (slot == 0) {
        Op(0xDD, 0x00);
        return;
    }
    Op(0xDD, 0x80);
    Disp32(8 * static_cast<std::int64_t>(slot));
}

void X87Emitter::PoolOp(std::uint8_t opcode, std::uint8_t modrm, int slot) {
    Op(opcode, modrm);
    Disp32(8 * static_cast<std::int64_t>(slot));
}

void X87Emitter::fld_value(int index) {
    // Reads the values array in eight-byte steps, with the same three displacement widths as
    // fld_pool.
    const std::int64_t displacement = 8 * static_cast<std::int64_t>(index);
    if (index == 0) {
        Op(0xDD, 0x02);
    } else if (displacement <= 127) {
        Op(0xDD, 0x42);
        Disp8(static_cast<int>(displacement));
    } else {
        Op(0xDD, 0x82);
        Disp32(displacement);
    }
}

void X87Emitter::fld_frame(int slot) {
    Op(0xDD, 0x85);
    // Frame slot k lies 8*k bytes below the frame pointer: slot 3 is at -24.
    Disp32(-8 * static_cast<std::int64_t>(slot));
}

void X87Emitter::fstp_frame(int slot) {
    Op(0xDD, 0x9D);
    Disp32(-8 * static_cast<std::int64_t>(slot));
}

void X87Emitter::fstp_frame8(int slot) {
    Op(0xDD, 0x5D);
    Disp8(-8 * slot);
}

void X87Emitter::movsd_xmm0_frame8(int slot) {
    Bytes({0xF2, 0x0F, 0x10, 0x45});
    Disp8(-8 * slot);
}

void X87Emitter::fnstsw_frame8(int slot) {
    Op(0xDD, 0x7D);
    Disp8(-8 * slot);
}

void X87Emitter::test_byte_rbp(int displacement, std::uint8_t mask) {
    Op(0xF6, 0x45);
    Disp8(displacement);
    AddByte(out_, mask);
}

void X87Emitter::sub_rsp(std::int32_t amount) {
    Bytes({0x48, 0x81, 0xEC});
    Disp32(amount);
}

void X87Emitter::mov_rax_imm64(const void* address) {
    // Two prefix bytes and the 64-bit address, lowest byte first: ten bytes.
    std::uint8_t bytes[10] = {0x48, 0xB8};
    PointerToBytes(address, bytes + 2);
    AddBytes(out_, bytes);
}

void X87Emitter::Jump(std::uint8_t opcode, X87Label& to) {
    AddByte(out_, opcode);
    // A bound label lies behind, so the displacement is known now; it counts from the end of the
    // two-byte jump, hence Position() + 1 after the opcode.
    if (to.IsBound()) {
        Disp8(to.target_ - (Position() + 1));
        return;
    }
    // An unbound label records where its displacement byte goes and gets a 0 placeholder for Bind
    // to patch; its site array has fixed capacity.
    if (to.count_ == static_cast<int>(to.sites_.size())) GeneratorFault();
    to.sites_[static_cast<std::size_t>(to.count_++)] = Position();
    AddByte(out_, 0);
}

void X87Emitter::Bind(X87Label& label) {
    if (label.IsBound()) GeneratorFault();
    // Patches every recorded forward jump: a displacement byte at 101 and a label bound at 110
    // give 110 - 102 = 8; forward distances above 127 do not fit.
    label.target_ = Position();
    for (int i = 0; i < label.count_; ++i) {
        const std::int32_t site = label.sites_[static_cast<std::size_t>(i)];
        const std::int32_t distance = label.target_ - (site + 1);
        if (distance > 127) GeneratorFault();
        out_.Data[site] = static_cast<std::uint8_t>(distance);
    }
}

std::array<std::uint8_t, 4> IntegerToBytes(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

void PointerToBytes(const void* pointer, std::uint8_t* destination) {
    auto u = reinterpret_cast<std::uintptr_t>(pointer);
    for (int i = 0; i < 8; ++i, u >>= 8)
        destination[i] = static_cast<std::uint8_t>(u);
}

void ScaledIndexToBytes(std::int32_t index, std::uint8_t* destination) {
    // The product is formed unsigned, so a large index wraps modulo 2^32 instead of overflowing a
    // signed int.
    const auto bytes = IntegerToBytes(static_cast<std::int32_t>(8 * static_cast<std::uint32_t>(index)));
    std::memcpy(destination, bytes.data(), 4);
}

// push rbp; mov rbp,rsp; sub rsp,0x1A0; mov rdx,rsi; mov rax,pool
void EmitPrologue(OpenByteArray& buffer, const double* pool) {
    X87Emitter e(buffer);
    e.push_rbp();
    e.mov_rbp_rsp();
    e.sub_rsp(FrameBytes);
    e.mov_rdx_rsi();
    e.mov_rax_imm64(pool);
}

// The result leaves through frame slot 1 into xmm0.
void EmitEpilogue(OpenByteArray& buffer) {
    X87Emitter e(buffer);
    // The pop empties the x87 stack; a double is returned in xmm0 under the System V ABI, and no
    // instruction moves x87 to xmm directly, hence the trip through memory.
    e.fstp_frame8(ResultSlot);
    e.movsd_xmm0_frame8(ResultSlot);
    e.leave();
    e.ret();
}

namespace {

// Takes the next spill slot; the parser refuses formulas deep enough to run
// out of them, so this only guards the frame against a generator fault.
int NextSpillSlot(X87RegisterState& state) {
    // Slots are handed out upwards from FirstSpillSlot; SpillCount is the last one taken.
    if (state.SpillCount >= LastSpillSlot) throw EFormulaError(ecodetoolong);
    return ++state.SpillCount;
}

} // namespace

void EnsureFreeRegisters(X87RegisterState& state, int n, OpenByteArray& buffer) {
    X87Emitter e(buffer);
    if (state.FreeRegisters >= n) return;
    // fld below needs an empty register to copy into, so a full stack is first relieved by
    // rotation.
    if (state.FreeRegisters == 0) {
        // The stack is full: rotate the deepest value to the top, store and pop it.
        const int k = NextSpillSlot(state);
        e.fdecstp();
        e.fstp_frame(k);
        state.FreeRegisters = 1;
    }
    // Spilling always takes the oldest value still in a register, so higher slots hold newer
    // values and Unspill reloads them last in, first out.
    while (state.FreeRegisters < n) {
        // Copy the deepest value to the top, store it, and empty its register.
        const int k = NextSpillSlot(state);
        // With f free registers the values occupy st0..st(7-f); after fld pushes a copy and fstp
        // pops it, the original is back at st(7-f), which ffree empties.
        const int deepest = 7 - state.FreeRegisters;
        e.fld_st(deepest);
        e.fstp_frame(k);
        e.ffree_st(deepest);
        ++state.FreeRegisters;
    }
}

std::int32_t SpillSize(X87RegisterState& state, int n) {
    // Mirrors EnsureFreeRegisters step for step without emitting, advancing the same state; the 8
    // and 10 bytes must equal what EnsureFreeRegisters writes for each case.
    std::int32_t size = 0;
    if (state.FreeRegisters >= n) return 0;
    if (state.FreeRegisters == 0) {
        NextSpillSlot(state);
        state.FreeRegisters = 1;
        size += 8;
    }
    while (state.FreeRegisters < n) {
        NextSpillSlot(state);
        ++state.FreeRegisters;
        size += 10;
    }
    return size;
}

void Unspill(X87RegisterState& state, OpenByteArray& buffer) {
    if (state.SpillCount < FirstSpillSlot) GeneratorFault();
    X87Emitter e(buffer);
    // The spilled value is the older operand: loading puts it on top and fxch moves it beneath the
    // newer one, the order a binary operator expects.
    e.fld_frame(state.SpillCount);
    e.fxch_st(1);
    --state.SpillCount;
    --state.FreeRegisters;
}

std::int32_t UnspillSize(X87RegisterState& state) {
    if (state.SpillCount < FirstSpillSlot) GeneratorFault();
    --state.SpillCount;
    --state.FreeRegisters;
    return 8;
}

void EmitLoadVariable(int index, OpenByteArray& buffer) {
    X87Emitter e(buffer);
    // Variables are 1-based in the postfix code: index 1 reads values[0].
    e.fld_value(index - 1);
}

void EmitLoadParameter(int slot, OpenByteArray& buffer) {
    X87Emitter e(buffer);
    e.fld_pool(slot);
}

void EmitLoadLiteral(int slot, OpenByteArray& buffer) {
    X87Emitter e(buffer);
    e.fld_pool32(slot);
}

void EmitOperand(std::span<const std::uint8_t, 4> operand, OpenByteArray& buffer) {
    // operand[0] is the marker, operand[1] the kind; variables and parameters use only the low
    // byte, literals hi*256+lo. Other kinds emit nothing, and ValueCodeSize refuses them first.
    switch (operand[1]) {
    case OperandVariable:
        EmitLoadVariable(operand[3], buffer);
        break;
    case OperandParameter:
        EmitLoadParameter(operand[3], buffer);
        break;
    case OperandLiteral:
        EmitLoadLiteral(operand[2] * 256 + operand[3], buffer);
        break;
    default:
        break;
    }
}

// ---- The sequences -------------------------------------------------------

namespace {

// st := st rem st(1), repeating the partial remainder until the status word's
// C2 flag says it is complete (rax holds the pool, so the status word goes
// through the frame). A non-finite argument gives NaN with C2 clear.
void EmitFullRemainder(X87Emitter& e) {
    constexpr std::uint8_t C2InHighByte = 0x04; // bit 10 of the status word
    X87Label again;
    // The label is bound before the loop body, so jne becomes a backward jump with a known
    // displacement.
    e.Bind(again);
    e.fprem();
    e.fnstsw_frame8(StatusSlot);
    // The stored status word is little-endian, so +1 addresses its high byte, where bit 10 is bit
    // 2.
    e.test_byte_rbp(-8 * StatusSlot + 1, C2InHighByte);
    e.jne(again);
}

// Pool slots of the guard constants.
constexpr int PoolMinus230 = 0;
constexpr int PoolTenTo100 = 1;
constexpr int PoolTenToMinus100 = 3;
constexpr int Pool230 = 5;

void EmitSquareRoot(X87Emitter& e) {
    X87Label positive, end;
    // fcomip compares 0 with x and pops the 0; jb is taken when 0 < x, and any other x is popped
    // and replaced by 0.
    e.fldz();
    e.fcomip();
    e.jb(positive);
    e.fstp_st(0);
    e.fldz();
    e.jmp(end);
    e.Bind(positive);
    e.fsqrt();
    e.Bind(end);
}

void EmitLogarithm(X87Emitter& e) {
    X87Label positive, end;
    e.fldz();
    e.fcomip();
    // x <= 0 gives -230, the negated guard at slot 5; otherwise fyl2x forms ln2 * log2 x = ln x.
    e.jb(positive);
    e.fstp_st(0);
    e.fld_pool(Pool230);
    e.fchs();
    e.jmp(end);
    e.Bind(positive);
    e.fldln2();
    e.fxch_st(1);
    e.fyl2x();
    e.Bind(end);
}

// (e -+ 1/e) / 2
void EmitHyperbolic(X87Emitter& e, bool sine) {
    // With e^x on top, a copy, its reciprocal and their sum or difference give e ± 1/e, and
    // dividing by 1 + 1 halves it.
    EmitExponential(e);
    e.fld_st(0);
    e.fld1();
    e.fdivrp();
    if (sine)
        e.fsubp();
    else
        e.faddp();
    e.fld1();
    e.fadd_st_st(0);
    e.fdivp();
}

void EmitHyperbolicTangent(X87Emitter& e) {
    EmitExponential(e);
    // Squaring e^x gives e^(2x); the rest forms (e^(2x) - 1)/(e^(2x) + 1), which is tanh x.
    e.fmul_st_st(0);
    e.fld1();
    e.fsubr_st_st(1);
    e.fxch_st(1);
    e.fld1();
    e.faddp();
    e.fdivp();
}

// Jumps to outside when |x| > 1 (or x is NaN); x stays on top.
void EmitJumpOutsideUnit(X87Emitter& e, X87Label& outside) {
    e.fld_st(0);
    e.fabs();
    e.fld1();
    e.fcomip();
    // fstp leaves the CPU flags alone, so jb still sees the comparison of 1 with |x|.
    e.fstp_st(0);
    e.jb(outside);
}

// x, sqrt(1 - x*x)
void EmitCosineOfArcsine(X87Emitter& e) {
    e.fld_st(0);
    e.fmul_st_st(0);
    e.fld1();
    e.fsubrp();
    e.fsqrt();
}

void EmitArcsine(X87Emitter& e) {
    X87Label outside, end;
    EmitJumpOutsideUnit(e, outside);
    EmitCosineOfArcsine(e);
    // fpatan of x over sqrt(1 - x*x) is arcsine x.
    e.fpatan();
    e.jmp(end);
    e.Bind(outside);
    e.fldz();
    e.fcomip();
    // The comparison of 0 with x survives to jb; fscale turns pi into pi/2 using the -1 below it,
    // so x > 1 gives pi/2 and x < -1 gives -pi/2.
    e.fstp_st(0);
    e.fld1();
    e.fchs();
    e.fldpi();
    e.fscale();
    e.fstp_st(1);
    e.jb(end);
    e.fchs();
    e.Bind(end);
}

void EmitArccosine(X87Emitter& e) {
    X87Label outside, zero, end;
    EmitJumpOutsideUnit(e, outside);
    EmitCosineOfArcsine(e);
    // Swapping the pair makes fpatan give the angle whose cosine is x.
    e.fxch_st(1);
    e.fpatan();
    e.jmp(end);
    e.Bind(outside);
    e.fldz();
    e.fcomip();
    e.fstp_st(0);
    // x > 1 gives 0 and x < -1 gives pi.
    e.jb(zero);
    e.fldpi();
    e.jmp(end);
    e.Bind(zero);
    e.fldz();
    e.Bind(end);
}

void EmitCotangent(X87Emitter& e) {
    // fsincos leaves cos on top of sin; after the swap sin is the divisor, so the guarded division
    // gives cos/sin, or 0 where sin is 0.
    EmitReduceByPi(e);
    e.fsincos();
    e.fxch_st(1);
    EmitGuardedDivision(e);
}

void EmitInverseHyperbolicCosine(X87Emitter& e) {
    X87Label below, end;
    e.fld1();
    e.fcomip();
    // ja is taken when 1 > x, giving 0; otherwise ln(x + sqrt(x*x - 1)).
    e.ja(below);
    e.fld_st(0);
    e.fmul_st_st(0);
    e.fld1();
    e.fsubp();
    e.fsqrt();
    e.faddp();
    e.fldln2();
    e.fxch_st(1);
    e.fyl2x();
    e.jmp(end);
    e.Bind(below);
    e.fstp_st(0);
    e.fldz();
    e.Bind(end);
}

void EmitInverseHyperbolicTangent(X87Emitter& e) {
    X87Label outside, negative, end;
    e.fld_st(0);
    e.fabs();
    e.fld1();
    e.fcomip();
    e.fstp_st(0);
    // jbe is taken when 1 <= |x|; inside, the ratio of 1 + x and 1 - x is logged and halved.
    e.jbe(outside);
    e.fld_st(0);
    e.fld1();
    e.faddp();
    e.fxch_st(1);
    e.fld1();
    e.fsubrp();
    e.fdivp();
    e.fldln2();
    e.fxch_st(1);
    e.fyl2x();
    e.fld1();
    e.fadd_st_st(0);
    e.fdivp();
    e.jmp(end);
    e.Bind(outside);
    e.fldz();
    e.fcomip();
    e.fstp_st(0);
    // x >= 1 gives 230 and x <= -1 gives -230, the pool's guard values.
    e.ja(negative);
    e.fld_pool(Pool230);
    e.jmp(end);
    e.Bind(negative);
    e.fld_pool(PoolMinus230);
    e.Bind(end);
}

// ln(|x| + sqrt(x*x + 1)) with the sign of x; the flags of the first
// comparison survive the x87 operations up to the jump.
void EmitInverseHyperbolicSine(X87Emitter& e) {
    X87Label end;
    e.fldz();
    e.fcomip();
    e.fabs();
    e.fld_st(0);
    e.fmul_st_st(0);
    e.fld1();
    e.faddp();
    e.fsqrt();
    e.faddp();
    e.fldln2();
    e.fxch_st(1);
    e.fyl2x();
    // The flags still hold the comparison of 0 with x, so jbe keeps the result for x >= 0 and fchs
    // restores the sign of negative x.
    e.jbe(end);
    e.fchs();
    e.Bind(end);
}

// registers is the order-0 demand SequenceRegisters reports; size is the byte count SequenceSize
// adds in ValueCodeSize.
struct SequenceInfo {
    std::uint8_t registers; // free registers needed above the argument
    std::uint8_t size;      // bytes
};

// "A".."R"; the sizes are pinned by the tests against the emitted bytes.
constexpr SequenceInfo FunctionSequences[18] = {
    {1, 21}, {1, 21}, {2, 53}, {0, 2}, {1, 14}, {1, 21}, {1, 21}, {2, 67}, {2, 67},
    {2, 67}, {2, 46}, {2, 42}, {1, 4}, {0, 2},  {2, 37}, {2, 30}, {2, 55}, {2, 28},
};
constexpr SequenceInfo NegationSequence = {0, 2};
constexpr SequenceInfo DivisionSequence = {1, 16};

// Negation and division have their own entries; any code outside 'A'..'R' is a generator fault.
const SequenceInfo& InfoOf(std::uint8_t code) {
    if (code == '#') return NegationSequence;
    if (code == '/') return DivisionSequence;
    if (code >= 'A' && code <= 'R') return FunctionSequences[code - 'A'];
    GeneratorFault();
}

} // namespace

void EmitReduceByTwoPi(X87Emitter& e) {
    // 2pi is built as pi + pi; with x on top the full remainder reduces x into one period and fstp
    // st(1) drops 2pi, so fsin and fcos get a small argument.
    e.fldpi();
    e.fadd_st_st(0);
    e.fxch_st(1);
    EmitFullRemainder(e);
    e.fstp_st(1);
}

void EmitReduceByPi(X87Emitter& e) {
    e.fldpi();
    e.fxch_st(1);
    EmitFullRemainder(e);
    e.fstp_st(1);
}

void EmitPowerOfTwo(X87Emitter& e) {
    X87Label saturate, large, end;
    e.fld_st(0);
    e.fabs();
    // |y| above 230 (pool slot 5) jumps to saturate.
    e.fld_pool(Pool230);
    e.fcomip();
    e.fstp_st(0);
    e.jb(saturate);
    // 2^y = 2^(y - round y) scaled by 2^(round y)
    e.fld_st(0);
    // Example y = 2.5: frndint gives 2 under the default round-to-nearest-even, 2^0.5 comes from
    // f2xm1 plus 1, and fscale by 2 gives 5.657; the fraction stays in [-0.5, 0.5], inside f2xm1's
    // range.
    e.frndint();
    e.fxch_st(1);
    e.fsub_st_st(1);
    e.f2xm1();
    e.fld1();
    e.faddp();
    e.fscale();
    e.fstp_st(1);
    e.jmp(end);
    e.Bind(saturate);
    e.fldz();
    e.fcomip();
    e.fstp_st(0);
    // Saturated y > 230 gives 1e100 and y < -230 gives 1e-100, from pool slots 1 and 3.
    e.jb(large);
    e.fld_pool(PoolTenToMinus100);
    e.jmp(end);
    e.Bind(large);
    e.fld_pool(PoolTenTo100);
    e.Bind(end);
}

void EmitExponential(X87Emitter& e) {
    // x*log2(e) fed to 2^y is e^x, so exp saturates like EmitPowerOfTwo, above |x| of about 159.
    e.fldl2e();
    e.fmulp();
    EmitPowerOfTwo(e);
}

void EmitGuardedDivision(X87Emitter& e) {
    X87Label divide, end;
    // The zero is compared with the divisor on top; a zero divisor pops both operands and leaves 0
    // in place of an infinity.
    e.fldz();
    e.fcomip();
    e.jne(divide);
    e.fstp_st(0);
    e.fstp_st(0);
    e.fldz();
    e.jmp(end);
    e.Bind(divide);
    e.fdivp();
    e.Bind(end);
}

void EmitArithmetic(X87Emitter& e, std::uint8_t code) {
    switch (code) {
    case '+':
        e.faddp();
        break;
    case '-':
        e.fsubp();
        break;
    case '*':
        e.fmulp();
        break;
    // Any code other than + - * is treated as division; callers pass only binary operators.
    default:
        EmitGuardedDivision(e);
    }
}

int SequenceRegisters(std::uint8_t code) {
    return InfoOf(code).registers;
}

std::int32_t SequenceSize(std::uint8_t code) {
    return InfoOf(code).size;
}

void EmitSequence(std::uint8_t code, OpenByteArray& buffer) {
    X87Emitter e(buffer);
    switch (code) {
    case '#':
        e.fchs();
        break;
    case '/':
        EmitGuardedDivision(e);
        break;
    case 'A':
        EmitReduceByTwoPi(e);
        e.fcos();
        break;
    case 'B':
        EmitReduceByTwoPi(e);
        e.fsin();
        break;
    case 'C':
        EmitExponential(e);
        break;
    case 'D':
        e.fmul_st_st(0);
        break;
    case 'E':
        EmitSquareRoot(e);
        break;
    case 'F':
        EmitLogarithm(e);
        break;
    case 'G':
        EmitReduceByPi(e);
        // fptan pushes 1 above the tangent; popping it leaves tan x.
        e.fptan();
        e.fstp_st(0);
        break;
    case 'H':
        EmitHyperbolic(e, true);
        break;
    case 'I':
        EmitHyperbolic(e, false);
        break;
    case 'J':
        EmitHyperbolicTangent(e);
        break;
    case 'K':
        EmitArcsine(e);
        break;
    case 'L':
        EmitArccosine(e);
        break;
    case 'M':
        e.fld1();
        // fpatan of x over 1 is arctangent x.
        e.fpatan();
        break;
    case 'N':
        e.fabs();
        break;
    case 'O':
        EmitCotangent(e);
        break;
    case 'P':
        EmitInverseHyperbolicCosine(e);
        break;
    case 'Q':
        EmitInverseHyperbolicTangent(e);
        break;
    case 'R':
        EmitInverseHyperbolicSine(e);
        break;
    default:
        GeneratorFault();
    }
}

// ---- The walk ------------------------------------------------------------

namespace {

[[noreturn]] void BadByte(std::uint8_t b, PowerByte power) {
    // A '^' left in the code while power is Undigested gets its own message; every other bad byte
    // is a generic analysis failure.
    if (b == '^' && power == PowerByte::Undigested) throw EFormulaError(eundigestedpower);
    throw EFormulaError(efailedanalysis);
}

} // namespace

int RegistersRequested(int order, std::uint8_t item) {
    // Loads need one register at every order.
    if (item == PostfixOperand || item == '1' || item == 'p') return 1;
    if (IsBinaryOperator(item)) {
        // The value code pops into a register it already holds; its division
        // needs one for the zero it compares with.
        if (order == 0) return item == '/' ? 1 : 0;
        if (item == '+' || item == '-') return 1;
        // At order 1 a product or quotient needs 2 and at order 2 it needs 3.
        return order == 1 ? 2 : 3;
    }
    // Beyond order 0, negation needs 1 and every other function 2 at order 1; at order 2 'N' needs
    // 1, 'C' 2, the rest 3.
    if (order == 0) return SequenceRegisters(item);
    if (item == '#') return 1;
    if (order == 1) return 2;
    if (item == 'N') return 1;
    if (item == 'C') return 2;
    return 3;
}

std::int32_t PeakRegisterDemand(std::span<const std::uint8_t> postfix) {
    // depth counts the values before the item, and each order's demand is added to it. Example "x
    // y +": x gives 1, y gives 2, '+' at depth 2 asks 0, 1, 1, so the peak is 3.
    std::int32_t depth = 0;
    std::int32_t peak = 0;
    for (std::size_t i = 0; i < postfix.size(); ++i) {
        const std::uint8_t b = postfix[i];
        const bool push = b == PostfixOperand || b == '1' || b == 'p';
        if (push || IsBinaryOperator(b) || IsFunctionItem(b)) {
            for (int order = 0; order <= 2; ++order)
                peak = std::max(peak, depth + RegistersRequested(order, b));
        }
        if (push)
            ++depth;
        else if (IsBinaryOperator(b))
            --depth;
        // Skips the operand's three remaining bytes, which may equal operator codes.
        if (b == PostfixOperand) i += 3;
    }
    return peak;
}

std::int32_t ValueCodeSize(std::span<const std::uint8_t> postfix, PowerByte power) {
    X87RegisterState state;
    // Operands are counted at LongestLoadSize though shorter forms may be emitted, so the result
    // is an upper bound the block is sized by.
    std::int64_t size = PrologueSize;
    int depth = 0; // values on the operand stack; a malformed program is refused
    for (std::size_t i = 0; i < postfix.size();) {
        const std::uint8_t b = postfix[i];
        if (b == PostfixOperand) {
            // An operand that would load nothing, or values[-1], is refused here
            // rather than unbalancing the register stack.
            if (postfix.size() - i < 4) BadByte(b, power);
            const std::uint8_t kind = postfix[i + 1];
            if (kind != OperandVariable && kind != OperandParameter && kind != OperandLiteral)
                BadByte(b, power);
            if (kind == OperandVariable && postfix[i + 3] == 0) BadByte(b, power);
            size += SpillSize(state, RegistersRequested(0, b)) + LongestLoadSize;
            --state.FreeRegisters;
            ++depth;
            i += 4;
            continue;
        }
        if (b == '1' || b == 'p') {
            size += SpillSize(state, RegistersRequested(0, b)) + 2;
            --state.FreeRegisters;
            ++depth;
        } else if (IsBinaryOperator(b)) {
            if (depth < 2) BadByte(b, power);
            // One occupied register means the other operand was spilled; reloading it costs 8
            // bytes before the operator.
            if (state.FreeRegisters == 7) size += UnspillSize(state);
            size += SpillSize(state, RegistersRequested(0, b));
            // Addition, subtraction and multiplication are two-byte instructions; division uses
            // its guarded sequence.
            size += b == '/' ? SequenceSize(b) : 2;
            ++state.FreeRegisters;
            --depth;
        } else if (IsFunctionItem(b)) {
            if (depth < 1) BadByte(b, power);
            size += SpillSize(state, RegistersRequested(0, b)) + SequenceSize(b);
        } else {
            BadByte(b, power);
        }
        ++i;
    }
    // A well-formed program leaves exactly one value.
    if (depth != 1) throw EFormulaError(efailedanalysis);
    size += EpilogueSize;
    // Summed in 64 bits and refused beyond the 32-bit size.
    if (size > std::numeric_limits<std::int32_t>::max()) throw EFormulaError(ecodetoolong);
    return static_cast<std::int32_t>(size);
}

void EmitValueCode(std::span<const std::uint8_t> postfix, const double* pool, X87RegisterState& state,
                   OpenByteArray& buffer) {
    X87Emitter e(buffer);
    // Reset so the first spill takes FirstSpillSlot; the x87 stack is empty at entry, so all eight
    // registers start free.
    state.SpillCount = FirstSpillSlot - 1;
    EmitPrologue(buffer, pool);
    state.FreeRegisters = 8;
    for (std::size_t i = 0; i < postfix.size();) {
        const std::uint8_t b = postfix[i];
        if (b == PostfixOperand) {
            if (postfix.size() - i < 4) GeneratorFault();
            EnsureFreeRegisters(state, RegistersRequested(0, b), buffer);
            EmitOperand(postfix.subspan(i).first<4>(), buffer);
            --state.FreeRegisters;
            i += 4;
            continue;
        }
        if (b == '1' || b == 'p') {
            EnsureFreeRegisters(state, RegistersRequested(0, b), buffer);
            if (b == '1')
                e.fld1();
            else
                e.fldpi();
            --state.FreeRegisters;
        } else if (IsBinaryOperator(b)) {
            // Same reload as in ValueCodeSize, so the emitted bytes match the count.
            if (state.FreeRegisters == 7) Unspill(state, buffer);
            EnsureFreeRegisters(state, RegistersRequested(0, b), buffer);
            EmitArithmetic(e, b);
            ++state.FreeRegisters;
        } else if (IsFunctionItem(b)) {
            EnsureFreeRegisters(state, RegistersRequested(0, b), buffer);
            // A unary sequence replaces the top value, so the free count is unchanged.
            EmitSequence(b, buffer);
        } else {
            GeneratorFault();
        }
        ++i;
    }
    EmitEpilogue(buffer);
}

void DropCodeBlock(OpenByteArray& emission, void*& block, std::int32_t& blockSize,
                   TCompiledFunction& function) {
    // Everything is reset together, so no pointer or function survives into freed memory.
    if (block != nullptr) ReleaseCodeBlock(block, static_cast<std::size_t>(blockSize));
    block = nullptr;
    blockSize = 0;
    function = NoCompiledCode;
    emission = OpenByteArray{};
}

void GenerateValueCodeBlock(std::span<const std::uint8_t> postfix, const double* pool, PowerByte power,
                            X87RegisterState& state, OpenByteArray& emission, void*& block,
                            std::int32_t& blockSize, TCompiledFunction& function) {
    void* code = nullptr;
    std::int32_t size = 0;
    try {
        state.SpillCount = FirstSpillSlot - 1;
        // Sized first so the block is allocated once; the cursor's High is size - 1, so an
        // undercount surfaces as an exception from AddByte, not a write past the block.
        size = ValueCodeSize(postfix, power);
        PendingCodeBlock fresh(size);
        emission = OpenByteArray{-1, size - 1, fresh.Data()};
        EmitValueCode(postfix, pool, state, emission);
        code = fresh.Take();
    } catch (...) {
        // Any failure also drops the previous block, so the parser is left with no code rather
        // than old code.
        DropCodeBlock(emission, block, blockSize, function);
        throw;
    }
    // The new block is installed before the old one is released; a failed release drops the new
    // block too and reports ebadrelease.
    void* const old = block;
    const std::int32_t oldSize = blockSize;
    block = code;
    blockSize = size;
    function = reinterpret_cast<TCompiledFunction>(code);
    // The cursor stays on the new block with High = Last, so any later write throws.
    emission.Data = static_cast<std::uint8_t*>(code);
    emission.High = emission.Last; // the block is read-execute now
    if (old != nullptr && !ReleaseCodeBlock(old, static_cast<std::size_t>(oldSize))) {
        DropCodeBlock(emission, block, blockSize, function);
        throw EFormulaError(ebadrelease);
    }
}
