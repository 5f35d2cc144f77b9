#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "formula/ExecutableMemory.h"
#include "formula/InfByteArrays.h"

// x86-64 / x87 code for compiled formulas. X87Emitter writes single
// instructions into a bounded buffer; the functions below it build the value
// code of a postfix program (frame, register accounting with spills, operand
// loads, one guarded sequence per operation). The parser and the evaluator
// both generate through them, so they emit identical bytes.

// A jump target inside one sequence. Jumps are short (rel8); forward jumps are
// patched when the label is bound.
class X87Label {
public:
    bool IsBound() const { return target_ >= 0; }

private:
    friend class X87Emitter;
    std::array<std::int32_t, 4> sites_{};
    int count_ = 0;
    std::int32_t target_ = -1;
};

class X87Emitter {
public:
    explicit X87Emitter(OpenByteArray& out) : out_(out) {}
    std::int32_t Position() const { return out_.Last + 1; }

    // Constants pushed onto the register stack.
    void fld1() { Op(0xD9, 0xE8); }
    void fldz() { Op(0xD9, 0xEE); }
    void fldpi() { Op(0xD9, 0xEB); }
    void fldl2e() { Op(0xD9, 0xEA); }
    void fldln2() { Op(0xD9, 0xED); }

    // Operations on st.
    void fchs() { Op(0xD9, 0xE0); }
    void fabs() { Op(0xD9, 0xE1); }
    void fsqrt() { Op(0xD9, 0xFA); }
    void frndint() { Op(0xD9, 0xFC); }
    void f2xm1() { Op(0xD9, 0xF0); }
    void fscale() { Op(0xD9, 0xFD); }
    void fprem() { Op(0xD9, 0xF8); }
    void fsin() { Op(0xD9, 0xFE); }
    void fcos() { Op(0xD9, 0xFF); }
    void fsincos() { Op(0xD9, 0xFB); }
    void fptan() { Op(0xD9, 0xF2); }
    void fpatan() { Op(0xD9, 0xF3); }
    void fyl2x() { Op(0xD9, 0xF1); }
    void fdecstp() { Op(0xD9, 0xF6); }

    // Register stack.
    void fld_st(int i) { Op(0xD9, Reg(0xC0, i)); }
    void fxch_st(int i) { Op(0xD9, Reg(0xC8, i)); }
    void fstp_st(int i) { Op(0xDD, Reg(0xD8, i)); }
    void ffree_st(int i) { Op(0xDD, Reg(0xC0, i)); }

    // st := st op st(i).
    void fadd_st_st(int i) { Op(0xD8, Reg(0xC0, i)); }
    void fmul_st_st(int i) { Op(0xD8, Reg(0xC8, i)); }
    void fsub_st_st(int i) { Op(0xD8, Reg(0xE0, i)); }  // st - st(i)
    void fsubr_st_st(int i) { Op(0xD8, Reg(0xE8, i)); } // st(i) - st
    void fdiv_st_st(int i) { Op(0xD8, Reg(0xF0, i)); }  // st / st(i)
    void fdivr_st_st(int i) { Op(0xD8, Reg(0xF8, i)); } // st(i) / st

    // st(1) := st(1) op st, then pop (Intel operand order).
    void faddp() { Op(0xDE, 0xC1); }
    void fmulp() { Op(0xDE, 0xC9); }
    void fsubp() { Op(0xDE, 0xE9); }                   // st(1) - st
    void fsubrp() { Op(0xDE, 0xE1); }                  // st - st(1)
    void fdivp() { Op(0xDE, 0xF9); }                   // st(1) / st
    void fdivrp() { Op(0xDE, 0xF1); }                  // st / st(1)
    void fdivp_st(int i) { Op(0xDE, Reg(0xF8, i)); }   // st(i) := st(i) / st, then pop
    void fdiv_to_st(int i) { Op(0xDC, Reg(0xF8, i)); } // st(i) := st(i) / st

    // Compares st with st(1) into CF/ZF/PF and pops.
    void fcomip() { Op(0xDF, 0xF1); }

    // Memory operands: pool slots off rax, values off rdx, frame slots off rbp
    // (frame slot k is the qword at rbp - 8k).
    void fld_pool(int slot);   // short form, as parameters and guard constants are loaded
    void fld_pool32(int slot); // 32-bit displacement, as literals are loaded
    // st := st op pool slot, and stores into a pool slot; 32-bit displacements.
    void fadd_pool32(int slot) { PoolOp(0xDC, 0x80, slot); }
    void fmul_pool32(int slot) { PoolOp(0xDC, 0x88, slot); }
    void fsub_pool32(int slot) { PoolOp(0xDC, 0xA0, slot); }  // st - slot
    void fsubr_pool32(int slot) { PoolOp(0xDC, 0xA8, slot); } // slot - st
    void fst_pool32(int slot) { PoolOp(0xDD, 0x90, slot); }
    void fstp_pool32(int slot) { PoolOp(0xDD, 0x98, slot); }
    void fld_value(int index); // values[index]
    void fld_frame(int slot);  // fld qword [rbp - 8k], 32-bit displacement
    void fstp_frame(int slot); // fstp qword [rbp - 8k], 32-bit displacement
    void fstp_frame8(int slot);
    void movsd_xmm0_frame8(int slot);
    void fnstsw_frame8(int slot);
    // test byte [rbp + displacement], mask
    void test_byte_rbp(int displacement, std::uint8_t mask);

    // Integer instructions of the prologue and epilogue.
    void push_rbp() { AddByte(out_, 0x55); }
    void mov_rbp_rsp() { Bytes({0x48, 0x89, 0xE5}); }
    void sub_rsp(std::int32_t amount);
    void mov_rdx_rsi() { Bytes({0x48, 0x89, 0xF2}); }
    void mov_rax_imm64(const void* address);
    void leave() { AddByte(out_, 0xC9); }
    void ret() { AddByte(out_, 0xC3); }

    // Short jumps.
    void jb(X87Label& to) { Jump(0x72, to); }
    void jbe(X87Label& to) { Jump(0x76, to); }
    void ja(X87Label& to) { Jump(0x77, to); }
    void jne(X87Label& to) { Jump(0x75, to); }
    void jmp(X87Label& to) { Jump(0xEB, to); }
    void Bind(X87Label& label);

private:
    static std::uint8_t Reg(std::uint8_t base, int i);
    void Op(std::uint8_t a, std::uint8_t b) { Bytes({a, b}); }
    void Bytes(std::initializer_list<std::uint8_t> bytes) { AddBytes(out_, bytes); }
    void Disp8(int displacement);
    void Disp32(std::int64_t displacement);
    void Jump(std::uint8_t opcode, X87Label& to);
    void PoolOp(std::uint8_t opcode, std::uint8_t modrm, int slot);

    OpenByteArray& out_;
};

// Byte helpers, least significant byte first.
std::array<std::uint8_t, 4> IntegerToBytes(std::int32_t value);
void PointerToBytes(const void* pointer, std::uint8_t* destination);    // 8 bytes
void ScaledIndexToBytes(std::int32_t index, std::uint8_t* destination); // the 4 bytes of 8 * index

// Generator state: how many x87 registers are empty at the current point of
// the generated function, and the highest spill slot in use.
struct X87RegisterState {
    std::uint8_t FreeRegisters = 8;
    std::uint8_t SpillCount = 4;
};

// Frame of a generated function: 52 qword slots below rbp. Slot 1 carries the
// result, slot 2 receives the status word while an angle is reduced, slots
// 5..52 hold spilled values.
inline constexpr std::int32_t FrameBytes = 0x1A0;
inline constexpr int ResultSlot = 1;
inline constexpr int StatusSlot = 2;
inline constexpr int FirstSpillSlot = 5;
inline constexpr int LastSpillSlot = 52;

inline constexpr std::int32_t PrologueSize = 24;
inline constexpr std::int32_t EpilogueSize = 10;
inline constexpr std::int32_t LongestLoadSize = 6;

// Postfix bytes.
inline constexpr std::uint8_t PostfixOperand = 0xFF;
inline constexpr std::uint8_t OperandVariable = 1;
inline constexpr std::uint8_t OperandParameter = 2;
inline constexpr std::uint8_t OperandLiteral = 3;
// The items that pop two values and push one, and those that work on the top value.
inline constexpr bool IsBinaryOperator(std::uint8_t b) {
    return b == '+' || b == '-' || b == '*' || b == '/';
}
inline constexpr bool IsFunctionItem(std::uint8_t b) {
    return b == '#' || (b >= 'A' && b <= 'R');
}

inline constexpr const char* efailedanalysis = "I did fail in analysing the function.";
inline constexpr const char* eundigestedpower = "Undigested power symbol";
inline constexpr const char* ecodetoolong = "Formula too long";

// How a "^" byte is reported: the parser never leaves one in its code, the
// evaluator names it.
enum class PowerByte { Unexpected, Undigested };

void EmitPrologue(OpenByteArray& buffer, const double* pool);
void EmitEpilogue(OpenByteArray& buffer);

// Spills the deepest register values until at least n registers are free.
void EnsureFreeRegisters(X87RegisterState& state, int n, OpenByteArray& buffer);
// Bytes the same call would emit; updates the state the same way.
std::int32_t SpillSize(X87RegisterState& state, int n);
// Reloads the highest spilled value under the single value in registers.
void Unspill(X87RegisterState& state, OpenByteArray& buffer);
std::int32_t UnspillSize(X87RegisterState& state);

void EmitLoadVariable(int index, OpenByteArray& buffer); // 1-based index into values
void EmitLoadParameter(int slot, OpenByteArray& buffer);
void EmitLoadLiteral(int slot, OpenByteArray& buffer);
// Dispatches on the kind byte of a 4-byte operand; another kind emits nothing.
void EmitOperand(std::span<const std::uint8_t, 4> operand, OpenByteArray& buffer);

// The guarded sequence of "#", "A".."R" and "/": it replaces the argument(s)
// on top of the register stack by the result.
int SequenceRegisters(std::uint8_t code); // free registers the sequence needs above its argument
std::int32_t SequenceSize(std::uint8_t code);
void EmitSequence(std::uint8_t code, OpenByteArray& buffer);
// Shared with the derivative code: 2^st saturated at 1e100 / 1e-100 beyond
// |st| > 230, and st(1) / st with 0 for a zero divisor.
void EmitPowerOfTwo(X87Emitter& e);
// st := st rem 2 pi, st := st rem pi (remainder repeated until complete).
void EmitReduceByTwoPi(X87Emitter& e);
void EmitReduceByPi(X87Emitter& e);
void EmitExponential(X87Emitter& e);
void EmitGuardedDivision(X87Emitter& e);
// st(1) + st, st(1) - st, st(1) * st or the guarded st(1) / st, popping one register.
void EmitArithmetic(X87Emitter& e, std::uint8_t code);

// Free registers that a code asks for (EnsureFreeRegisters) before a postfix
// item: order 0 is the value code, 1 and 2 the first and second derivative
// codes. Operands, "1" and "p" ask for the register they load into.
int RegistersRequested(int order, std::uint8_t item);
// Spilling frees only the registers requested, so an item that has to spill
// leaves (values on the stack) + (registers requested) - 8 values in the
// spill slots. All three codes can be generated from a postfix code exactly
// when that sum never exceeds the registers and spill slots together.
inline constexpr std::int32_t MaxRegisterDemand = 8 + (LastSpillSlot - FirstSpillSlot + 1);
// The largest such sum over the items of postfix and the three codes; bytes
// that are no item count for nothing.
std::int32_t PeakRegisterDemand(std::span<const std::uint8_t> postfix);

// Size pass of the value code: an upper bound of its bytes. Raises on a byte
// that is no operation, an operand that would load nothing, and a program that
// does not leave exactly one value.
std::int32_t ValueCodeSize(std::span<const std::uint8_t> postfix, PowerByte power = PowerByte::Unexpected);
// Emits prologue, body and epilogue. The pool must outlive the code unmoved.
void EmitValueCode(std::span<const std::uint8_t> postfix, const double* pool, X87RegisterState& state,
                   OpenByteArray& buffer);

inline constexpr const char* ebadrelease = "Bad integral sintax";

// One value-code generation for an object that owns (block, blockSize,
// function, emission): the new block is built and made read-execute before
// the old one is released. After any failure the object holds no code and
// function returns NaN; nothing is released twice. The emission buffer is
// left over the finished block with no room to write.
void GenerateValueCodeBlock(std::span<const std::uint8_t> postfix, const double* pool, PowerByte power,
                            X87RegisterState& state, OpenByteArray& emission, void*& block,
                            std::int32_t& blockSize, TCompiledFunction& function);
// Releases the object's code (if any) and leaves it holding none.
void DropCodeBlock(OpenByteArray& emission, void*& block, std::int32_t& blockSize,
                   TCompiledFunction& function);
