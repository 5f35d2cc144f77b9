// Forward-mode differentiation compiled into x87 code. The values of the
// postfix operand stack live where the value code keeps them (registers and
// spill slots); the first and second derivatives of the value at level k live
// in pool slots LastConst + k and Base2 + k, so spilling never touches them.
// Every item computes its value and rewrites the derivative slots of its level;
// constants are the exception: their derivatives are known to be zero, so
// they write no slots and the operations that meet them skip those terms.
#include <array>
#include <limits>
#include <vector>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/X87Emitter.h"

namespace {

[[noreturn]] void Refuse() {
    throw EFormulaError(efailedanalysis);
}

// Pool slots of the guard constants.
constexpr int PoolTenTo100 = 1;
constexpr int PoolMinusTenTo100 = 2;

// Where one item's derivatives live.
struct Level {
    int first;  // pool slot of the first derivative
    int second; // pool slot of the second derivative
};

// With a zero divisor on top both operands go, 0 is left, and the derivatives of the
// quotient (in a's slots) are 0; execution goes on at End, which the caller binds.
// Otherwise it goes on at Divide, right after the guard.
void EmitZeroDivisorGuard(X87Emitter& e, const Level& a, int order, X87Label& Divide, X87Label& End) {
    e.fldz();
    e.fcomip();
    e.jne(Divide);
    e.fstp_st(0);
    e.fstp_st(0);
    e.fldz();
    if (order == 2) e.fst_pool32(a.second);
    e.fst_pool32(a.first);
    e.jmp(End);
    e.Bind(Divide);
}

// From f', f (top first): the slot of the first derivative becomes f' x'.
void FinishFirst(X87Emitter& e, const Level& s) {
    e.fmul_pool32(s.first);
    e.fstp_pool32(s.first);
}

// From f'', f', f: second := f'' x'^2 + f' x'', first := f' x'. One push.
void FinishSecond(X87Emitter& e, const Level& s) {
    e.fmul_pool32(s.first);
    e.fmul_pool32(s.first);
    e.fld_st(1);
    e.fmul_pool32(s.second);
    e.faddp();
    e.fstp_pool32(s.second);
    FinishFirst(e, s);
}

// A guard replaced the value: both derivatives are 0. One push.
void ZeroDerivatives(X87Emitter& e, int order, const Level& s) {
    e.fldz();
    if (order == 2) e.fst_pool32(s.second);
    e.fstp_pool32(s.first);
}

// x on top -> 1 - x*x (or x*x - 1), x. Two pushes.
void PushOneMinusSquare(X87Emitter& e, bool reversed) {
    e.fld_st(0);
    e.fmul_st_st(0);
    e.fld1();
    if (reversed)
        e.fsubp(); // x*x - 1
    else
        e.fsubrp(); // 1 - x*x
}

// From c, x, f: f' = sign1 / c, f'' = sign2 x f'^3, leaving f'', f', f.
// One push. The inverse functions' second derivatives all have this form.
void FinishInverse(X87Emitter& e, bool negateFirst, bool negateSecond) {
    e.fld1();
    e.fdivrp();
    if (negateFirst) e.fchs();
    e.fxch_st(1);
    e.fld_st(1);
    e.fmul_st_st(0);
    e.fmul_st_st(2);
    e.fmulp();
    if (negateSecond) e.fchs();
}

// e on top -> (e - 1/e)/2, (e + 1/e)/2 (sinh on top of cosh). Two pushes.
void HyperbolicPair(X87Emitter& e) {
    e.fld1();
    e.fdiv_st_st(1); // 1/e, e
    e.fld_st(1);
    e.fadd_st_st(1); // e + 1/e, 1/e, e
    e.fxch_st(2);
    e.fsubrp(); // e - 1/e, e + 1/e
    e.fld1();
    e.fadd_st_st(0);
    e.fdiv_to_st(1);
    e.fdivp_st(2);
}

} // namespace

void TEvaluatorBytes_64::EmitLoadVariableDerivative(int i, OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    e.fld_value(VariableCount + i - 1);
}

void TEvaluatorBytes_64::EmitLoadVariableSecondDerivative(int i, OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    e.fld_value(2 * VariableCount + i - 1);
}

void TEvaluatorBytes_64::EmitStoreFirstDerivative(int level, bool pop, OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    if (pop)
        e.fstp_pool32(LastConst + level);
    else
        e.fst_pool32(LastConst + level);
}

void TEvaluatorBytes_64::EmitStoreSecondDerivative(int level, bool pop, OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    if (pop)
        e.fstp_pool32(Base2 + level);
    else
        e.fst_pool32(Base2 + level);
}

bool TEvaluatorBytes_64::EmitDerivativeOperand(int order, std::span<const std::uint8_t, 4> operand, int level,
                                               OpenByteArray& buffer) const {
    switch (operand[1]) {
    case OperandVariable: {
        const int i = operand[3];
        EmitLoadVariableDerivative(i, buffer);
        EmitStoreFirstDerivative(level, true, buffer);
        if (order == 2) {
            EmitLoadVariableSecondDerivative(i, buffer);
            EmitStoreSecondDerivative(level, true, buffer);
        }
        EmitLoadVariable(i, buffer);
        return false;
    }
    case OperandParameter:
        if (order == 1)
            EmitLoadParameter(operand[3], buffer);
        else
            EmitLoadLiteral(operand[3], buffer);
        return true;
    case OperandLiteral:
        EmitLoadLiteral(operand[2] * 256 + operand[3], buffer);
        return true;
    default:
        Refuse();
    }
}

void TEvaluatorBytes_64::EmitDerivativeConstant(std::uint8_t code, OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    if (code == '1')
        e.fld1();
    else
        e.fldpi();
}

// Writes the zero derivatives of a constant into the slots of its level. One push.
void TEvaluatorBytes_64::EmitZeroDerivatives(int order, int level, OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    e.fldz();
    if (order == 2) EmitStoreSecondDerivative(level, false, buffer);
    EmitStoreFirstDerivative(level, true, buffer);
}

// a at level - 1 under b at level (top); the result replaces both and its
// derivatives go to the slots of level - 1.
bool TEvaluatorBytes_64::EmitDerivativeBinary(int order, std::uint8_t code, int level, bool zeroA, bool zeroB,
                                              OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    const Level a{LastConst + level - 1, Base2 + level - 1};
    const Level b{LastConst + level, Base2 + level};
    if (zeroA && zeroB) {
        // Two constants: the value alone.
        EmitArithmetic(e, code);
        return true;
    }
    if (zeroB) {
        // A constant right operand scales or leaves the derivatives of a.
        switch (code) {
        case '+':
            e.faddp();
            return false;
        case '-':
            e.fsubp();
            return false;
        case '*':
            e.fld_pool32(a.first);
            e.fmul_st_st(1);
            e.fstp_pool32(a.first);
            if (order == 2) {
                e.fld_pool32(a.second);
                e.fmul_st_st(1);
                e.fstp_pool32(a.second);
            }
            e.fmulp();
            return false;
        default: {
            X87Label divide, end;
            EmitZeroDivisorGuard(e, a, order, divide, end);
            e.fld1();
            e.fdivrp(); // r = 1/b, a
            e.fld_pool32(a.first);
            e.fmul_st_st(1);
            e.fstp_pool32(a.first);
            if (order == 2) {
                e.fld_pool32(a.second);
                e.fmul_st_st(1);
                e.fstp_pool32(a.second);
            }
            e.fmulp();
            e.Bind(end);
            return false;
        }
        }
    }
    if (zeroA && code != '/') {
        // A constant left operand: the derivatives of b, negated or scaled.
        const bool scale = code == '*';
        e.fld_pool32(b.first);
        if (scale) e.fmul_st_st(2);
        if (code == '-') e.fchs();
        e.fstp_pool32(a.first);
        if (order == 2) {
            e.fld_pool32(b.second);
            if (scale) e.fmul_st_st(2);
            if (code == '-') e.fchs();
            e.fstp_pool32(a.second);
        }
        if (code == '+')
            e.faddp();
        else if (code == '-')
            e.fsubp();
        else
            e.fmulp();
        return false;
    }
    if (zeroA) EmitZeroDerivatives(order, level - 1, buffer);
    switch (code) {
    case '+':
    case '-': {
        const bool add = code == '+';
        e.fld_pool32(a.first);
        if (add)
            e.fadd_pool32(b.first);
        else
            e.fsub_pool32(b.first);
        e.fstp_pool32(a.first);
        if (order == 2) {
            e.fld_pool32(a.second);
            if (add)
                e.fadd_pool32(b.second);
            else
                e.fsub_pool32(b.second);
            e.fstp_pool32(a.second);
        }
        if (add)
            e.faddp();
        else
            e.fsubp();
        break;
    }
    case '*':
        if (order == 2) {
            // a'' b + 2 a' b' + a b''
            e.fld_pool32(a.second);
            e.fmul_st_st(1);
            e.fld_pool32(b.second);
            e.fmul_st_st(3);
            e.faddp();
            e.fld_pool32(a.first);
            e.fmul_pool32(b.first);
            e.fadd_st_st(0);
            e.faddp();
            e.fstp_pool32(a.second);
        }
        // a' b + a b'
        e.fld_pool32(a.first);
        e.fmul_st_st(1);
        e.fld_pool32(b.first);
        e.fmul_st_st(3);
        e.faddp();
        e.fstp_pool32(a.first);
        e.fmulp();
        break;
    case '/': {
        // Zero divisor: 0 with derivatives 0, as the value code's guard.
        X87Label divide, end;
        EmitZeroDivisorGuard(e, a, order, divide, end);
        // r = 1/b, q = a r, q' = (a' - q b') r, q'' = (a'' - 2 q' b' - q b'') r
        e.fld1();
        e.fdivrp(); // r, a
        e.fxch_st(1);
        e.fmul_st_st(1); // q, r
        e.fld_pool32(b.first);
        e.fmul_st_st(1);
        e.fsubr_pool32(a.first);
        e.fmul_st_st(2); // q', q, r
        if (order == 2) {
            e.fld_st(0);
            e.fmul_pool32(b.first);
            e.fadd_st_st(0);
            e.fsubr_pool32(a.second); // a'' - 2 q' b', q', q, r
            e.fld_st(2);
            e.fmul_pool32(b.second);
            e.fsubp();
            e.fmul_st_st(3); // q'', q', q, r
            e.fstp_pool32(a.second);
        }
        e.fstp_pool32(a.first);
        e.fstp_st(1);
        e.Bind(end);
        break;
    }
    default:
        Refuse();
    }
    return false;
}

// Replaces x on top by f(x); with x', x'' read from the slots of the level,
// first := f'(x) x' and second := f''(x) x'^2 + f'(x) x''.
bool TEvaluatorBytes_64::EmitDerivativeFunction(int order, std::uint8_t code, int level, bool zeroArgument,
                                                OpenByteArray& buffer) const {
    X87Emitter e(buffer);
    if (zeroArgument) {
        if (code == '#') {
            e.fchs();
            return true;
        }
        // Rare (a function of a constant): give the argument its zero slots.
        EmitZeroDerivatives(order, level, buffer);
    }
    const Level s{LastConst + level, Base2 + level};
    // Stack f', f for the first order; the second order pushes f'' first.
    auto finish = [&] {
        if (order == 1)
            FinishFirst(e, s);
        else
            FinishSecond(e, s);
    };
    switch (code) {
    case '#':
        e.fchs();
        e.fld_pool32(s.first);
        e.fchs();
        e.fstp_pool32(s.first);
        if (order == 2) {
            e.fld_pool32(s.second);
            e.fchs();
            e.fstp_pool32(s.second);
        }
        break;
    case 'A': // cos: -sin, -cos
        EmitReduceByTwoPi(e);
        e.fsincos(); // cos, sin
        e.fxch_st(1);
        e.fchs();
        if (order == 2) {
            e.fld_st(1);
            e.fchs();
        }
        finish();
        break;
    case 'B': // sin: cos, -sin
        EmitReduceByTwoPi(e);
        e.fsincos();
        if (order == 2) {
            e.fld_st(1);
            e.fchs();
        }
        finish();
        break;
    case 'C': // every derivative is e, saturated or not
        EmitExponential(e);
        if (order == 2) {
            e.fld_pool32(s.first);
            e.fmul_st_st(0);
            e.fadd_pool32(s.second);
            e.fmul_st_st(1);
            e.fstp_pool32(s.second);
        }
        e.fld_pool32(s.first);
        e.fmul_st_st(1);
        e.fstp_pool32(s.first);
        break;
    case 'D': // x*x: 2x, 2
        if (order == 2) {
            e.fld_pool32(s.first);
            e.fmul_st_st(0);
            e.fld_pool32(s.second);
            e.fmul_st_st(2);
            e.faddp();
            e.fadd_st_st(0);
            e.fstp_pool32(s.second);
        }
        e.fld_st(0);
        e.fadd_st_st(0);
        FinishFirst(e, s);
        e.fmul_st_st(0);
        break;
    case 'E': { // sqrt: 1/(2 sqrt x), -2 f'^3
        X87Label positive, end;
        e.fldz();
        e.fcomip();
        e.jb(positive);
        e.fstp_st(0);
        e.fldz();
        ZeroDerivatives(e, order, s);
        e.jmp(end);
        e.Bind(positive);
        e.fsqrt();
        e.fld_st(0);
        e.fadd_st_st(0);
        e.fld1();
        e.fdivrp();
        if (order == 2) {
            e.fld_st(0);
            e.fmul_st_st(0);
            e.fmul_st_st(1);
            e.fadd_st_st(0);
            e.fchs();
        }
        finish();
        e.Bind(end);
        break;
    }
    case 'F': { // ln: 1/x, -1/x^2
        X87Label positive, end;
        e.fldz();
        e.fcomip();
        e.jb(positive);
        e.fstp_st(0);
        e.fld_pool(5);
        e.fchs();
        ZeroDerivatives(e, order, s);
        e.jmp(end);
        e.Bind(positive);
        e.fld1();
        e.fdiv_st_st(1); // 1/x, x
        e.fxch_st(1);
        e.fldln2();
        e.fxch_st(1);
        e.fyl2x();
        e.fxch_st(1);
        if (order == 2) {
            e.fld_st(0);
            e.fmul_st_st(0);
            e.fchs();
        }
        finish();
        e.Bind(end);
        break;
    }
    case 'G': // tan t: 1 + t^2, 2 t (1 + t^2)
        EmitReduceByPi(e);
        e.fptan();
        e.fstp_st(0);
        e.fld_st(0);
        e.fmul_st_st(0);
        e.fld1();
        e.faddp();
        if (order == 2) {
            e.fld_st(0);
            e.fmul_st_st(2);
            e.fadd_st_st(0);
        }
        finish();
        break;
    case 'H': // sinh: cosh, sinh
        EmitExponential(e);
        HyperbolicPair(e); // sinh, cosh
        e.fxch_st(1);
        if (order == 2) e.fld_st(1);
        finish();
        break;
    case 'I': // cosh: sinh, cosh
        EmitExponential(e);
        HyperbolicPair(e);
        if (order == 2) e.fld_st(1);
        finish();
        break;
    case 'J': // tanh th: 1 - th^2, -2 th (1 - th^2)
        EmitSequence('J', buffer);
        e.fld_st(0);
        e.fmul_st_st(0);
        e.fld1();
        e.fsubrp();
        if (order == 2) {
            e.fld_st(0);
            e.fmul_st_st(2);
            e.fadd_st_st(0);
            e.fchs();
        }
        finish();
        break;
    case 'K':   // arcsin: 1/c, x/c^3 with c = sqrt(1 - x^2)
    case 'L': { // arccos: -1/c, -x/c^3
        const bool cosine = code == 'L';
        X87Label outside, end;
        e.fld_st(0);
        e.fabs();
        e.fld1();
        e.fcomip();
        e.fstp_st(0);
        e.jbe(outside); // |x| >= 1, or NaN
        PushOneMinusSquare(e, false);
        e.fsqrt(); // c, x
        if (order == 1) {
            e.fld1();
            e.fdiv_st_st(1);
            if (cosine) e.fchs();
            e.fxch_st(2); // x, c, f'
            if (!cosine) e.fxch_st(1);
            e.fpatan();
            e.fxch_st(1);
        } else {
            e.fld_st(1);
            e.fld_st(1); // c, x, c, x
            if (cosine) e.fxch_st(1);
            e.fpatan(); // f, c, x
            e.fxch_st(2);
            e.fxch_st(1); // c, x, f
            FinishInverse(e, cosine, false);
        }
        finish();
        e.jmp(end);
        e.Bind(outside);
        e.fldz();
        e.fcomip();
        e.fstp_st(0);
        if (cosine) {
            X87Label zero, done;
            e.jb(zero);
            e.fldpi();
            e.jmp(done);
            e.Bind(zero);
            e.fldz();
            e.Bind(done);
        } else {
            X87Label positive;
            e.fld1();
            e.fchs();
            e.fldpi();
            e.fscale();
            e.fstp_st(1); // pi/2
            e.jb(positive);
            e.fchs();
            e.Bind(positive);
        }
        ZeroDerivatives(e, order, s);
        e.Bind(end);
        break;
    }
    case 'M': // atan: 1/(1 + x^2), -2x f'^2
        e.fld_st(0);
        e.fmul_st_st(0);
        e.fld1();
        e.faddp();
        e.fld1();
        e.fdivrp(); // f', x
        if (order == 1) {
            e.fxch_st(1);
            e.fld1();
            e.fpatan();
            e.fxch_st(1);
        } else {
            e.fld_st(0);
            e.fmul_st_st(0);
            e.fmul_st_st(2);
            e.fadd_st_st(0);
            e.fchs(); // f'', f', x
            e.fxch_st(2);
            e.fld1();
            e.fpatan();
            e.fxch_st(2);
        }
        finish();
        break;
    case 'N': { // abs: below 0 the derivatives change sign, elsewhere they stay
        X87Label end;
        e.fldz();
        e.fcomip();
        e.fabs();
        e.jbe(end); // x >= 0, or NaN
        e.fld_pool32(s.first);
        e.fchs();
        e.fstp_pool32(s.first);
        if (order == 2) {
            e.fld_pool32(s.second);
            e.fchs();
            e.fstp_pool32(s.second);
        }
        e.Bind(end);
        break;
    }
    case 'O': { // cot c: -(1 + c^2), 2 c (1 + c^2)
        X87Label nonzero, end;
        EmitReduceByPi(e);
        e.fldz();
        e.fcomip();
        e.jne(nonzero); // a zero (or NaN) reduced argument has no cotangent
        e.fstp_st(0);
        e.fldz();
        ZeroDerivatives(e, order, s);
        e.jmp(end);
        e.Bind(nonzero);
        e.fsincos();
        e.fdivrp(); // cos / sin
        e.fld_st(0);
        e.fmul_st_st(0);
        e.fld1();
        e.faddp();
        e.fchs();
        if (order == 2) {
            e.fld_st(0);
            e.fmul_st_st(2);
            e.fadd_st_st(0);
            e.fchs();
        }
        finish();
        e.Bind(end);
        break;
    }
    case 'P': { // arccosh: 1/s, -x/s^3 with s = sqrt(x^2 - 1)
        X87Label inside, end;
        e.fld1();
        e.fcomip();
        e.jb(inside); // x > 1, or NaN
        e.fstp_st(0);
        e.fldz();
        ZeroDerivatives(e, order, s);
        e.jmp(end);
        e.Bind(inside);
        PushOneMinusSquare(e, true);
        e.fsqrt(); // s, x
        if (order == 1) {
            e.fld1();
            e.fdiv_st_st(1);
            e.fxch_st(2); // x, s, f'
            e.faddp();
            e.fldln2();
            e.fxch_st(1);
            e.fyl2x();
            e.fxch_st(1);
        } else {
            e.fld_st(1);
            e.fadd_st_st(1); // x + s, s, x
            e.fldln2();
            e.fxch_st(1);
            e.fyl2x(); // f, s, x
            e.fxch_st(2);
            e.fxch_st(1);
            FinishInverse(e, false, true);
        }
        finish();
        e.Bind(end);
        break;
    }
    case 'Q': { // arctanh: 1/(1 - x^2), 2x f'^2
        X87Label outside, end;
        e.fld_st(0);
        e.fabs();
        e.fld1();
        e.fcomip();
        e.fstp_st(0);
        e.jbe(outside); // |x| >= 1, or NaN
        if (order == 2) e.fld_st(0);
        e.fld1();
        e.fadd_st_st(1);
        e.fxch_st(1);
        e.fld1();
        e.fsubrp();       // 1 - x, 1 + x
        e.fdivr_st_st(1); // ratio = (1 + x)/(1 - x), 1 + x
        e.fld_st(1);
        e.fmul_st_st(0);
        e.fdivr_st_st(1); // ratio / (1 + x)^2 = f', ratio, 1 + x
        e.fstp_st(2);
        e.fldln2();
        e.fxch_st(1);
        e.fyl2x();
        e.fld1();
        e.fadd_st_st(0);
        e.fdivp(); // f, f'
        if (order == 1) {
            e.fxch_st(1);
        } else {
            e.fxch_st(2); // x, f', f
            e.fld_st(1);
            e.fmul_st_st(0);
            e.fmulp();
            e.fadd_st_st(0);
        }
        finish();
        e.jmp(end);
        e.Bind(outside);
        {
            X87Label negative, done;
            e.fldz();
            e.fcomip();
            e.fstp_st(0);
            e.ja(negative);
            e.fld_pool(PoolTenTo100);
            e.jmp(done);
            e.Bind(negative);
            e.fld_pool(PoolMinusTenTo100);
            e.Bind(done);
        }
        ZeroDerivatives(e, order, s);
        e.Bind(end);
        break;
    }
    case 'R': { // arcsinh, odd: 1/s, -x/s^3 with s = sqrt(x^2 + 1)
        X87Label notNegative;
        e.fldz();
        e.fcomip(); // the flags wait for the sign below
        e.fld_st(0);
        e.fmul_st_st(0);
        e.fld1();
        e.faddp();
        e.fsqrt(); // s, x
        if (order == 1) {
            e.fld1();
            e.fdiv_st_st(1);
            e.fxch_st(2); // x, s, f'
            e.fabs();
            e.faddp();
            e.fldln2();
            e.fxch_st(1);
            e.fyl2x();
            e.jbe(notNegative);
            e.fchs();
            e.Bind(notNegative);
            e.fxch_st(1);
        } else {
            e.fld_st(1);
            e.fabs();
            e.fadd_st_st(1); // |x| + s, s, x
            e.fldln2();
            e.fxch_st(1);
            e.fyl2x();
            e.jbe(notNegative);
            e.fchs();
            e.Bind(notNegative); // f, s, x
            e.fxch_st(2);
            e.fxch_st(1);
            FinishInverse(e, false, true);
        }
        finish();
        break;
    }
    default:
        Refuse();
    }
    return false;
}

bool TEvaluatorBytes_64::DerivativeSlotsValid() const {
    const std::int64_t depth = static_cast<std::int64_t>(Base2) - LastConst;
    return LastConst >= 5 && depth >= 1 &&
           static_cast<std::int64_t>(ConstantPool.size()) >= static_cast<std::int64_t>(Base2) + depth + 1;
}

// The walk of the emission below, with the same register decisions; every
// item is emitted into a scratch buffer and counted, so the result is exact
// but for the spare bytes.
std::int32_t TEvaluatorBytes_64::DerivativeCodeSize(int order) const {
    if (!DerivativeSlotsValid()) Refuse();
    const int depth = Base2 - LastConst;
    X87RegisterState state;
    std::int64_t size = PrologueSize;
    std::array<std::uint8_t, 512> scratch;
    auto measure = [&](auto&& emit) {
        OpenByteArray b{-1, static_cast<std::int32_t>(scratch.size()) - 1, scratch.data()};
        emit(b);
        return static_cast<std::int64_t>(b.Last) + 1;
    };
    std::vector<bool> zero(static_cast<std::size_t>(depth) + 1);
    const std::span<const std::uint8_t> postfix = Postfix;
    int level = 0;
    for (std::size_t i = 0; i < postfix.size();) {
        const std::uint8_t b = postfix[i];
        if (b == PostfixOperand) {
            if (postfix.size() - i < 4) Refuse();
            const auto operand = postfix.subspan(i).first<4>();
            const int slot = operand[2] * 256 + operand[3];
            const bool valid =
                (operand[1] == OperandVariable && slot >= 1 && slot <= VariableCount) ||
                ((operand[1] == OperandParameter || operand[1] == OperandLiteral) && slot <= LastConst);
            if (!valid || ++level > depth) Refuse();
            size += SpillSize(state, RegistersRequested(order, b));
            size += measure(
                [&](OpenByteArray& o) { zero[level] = EmitDerivativeOperand(order, operand, level, o); });
            --state.FreeRegisters;
            i += 4;
            continue;
        }
        if (b == '1' || b == 'p') {
            if (++level > depth) Refuse();
            size += SpillSize(state, RegistersRequested(order, b));
            size += measure([&](OpenByteArray& o) { EmitDerivativeConstant(b, o); });
            zero[level] = true;
            --state.FreeRegisters;
        } else if (IsBinaryOperator(b)) {
            if (level < 2) Refuse();
            if (state.FreeRegisters == 7) size += UnspillSize(state);
            size += SpillSize(state, RegistersRequested(order, b));
            size += measure([&](OpenByteArray& o) {
                zero[level - 1] = EmitDerivativeBinary(order, b, level, zero[level - 1], zero[level], o);
            });
            ++state.FreeRegisters;
            --level;
        } else if (IsFunctionItem(b)) {
            if (level < 1) Refuse();
            size += SpillSize(state, RegistersRequested(order, b));
            size += measure([&](OpenByteArray& o) {
                zero[level] = EmitDerivativeFunction(order, b, level, zero[level], o);
            });
        } else if (b == '^') {
            throw EFormulaError(eundigestedpower);
        } else {
            Refuse();
        }
        ++i;
    }
    if (level != 1) Refuse();
    if (zero[1]) size += measure([&](OpenByteArray& o) { EmitZeroDerivatives(order, 1, o); });
    size += EpilogueSize;
    if (order == 2) size += 54;
    if (size > std::numeric_limits<std::int32_t>::max()) throw EFormulaError(ecodetoolong);
    return static_cast<std::int32_t>(size);
}

std::int32_t TEvaluatorBytes_64::FirstDerivativeCodeSize() const {
    return DerivativeCodeSize(1);
}

std::int32_t TEvaluatorBytes_64::SecondDerivativeCodeSize() const {
    return DerivativeCodeSize(2);
}

void TEvaluatorBytes_64::EmitDerivativeCode(int order, const double* pool, OpenByteArray& buffer) {
    X87RegisterState state;
    state.SpillCount = FirstSpillSlot - 1;
    EmitPrologue(buffer, pool);
    state.FreeRegisters = 8;
    std::vector<bool> zero(static_cast<std::size_t>(Base2 - LastConst) + 1);
    const std::span<const std::uint8_t> postfix = Postfix;
    int level = 0;
    for (std::size_t i = 0; i < postfix.size();) {
        const std::uint8_t b = postfix[i];
        if (b == PostfixOperand) {
            EnsureFreeRegisters(state, RegistersRequested(order, b), buffer);
            ++level;
            zero[level] = EmitDerivativeOperand(order, postfix.subspan(i).first<4>(), level, buffer);
            --state.FreeRegisters;
            i += 4;
            continue;
        }
        if (b == '1' || b == 'p') {
            EnsureFreeRegisters(state, RegistersRequested(order, b), buffer);
            ++level;
            EmitDerivativeConstant(b, buffer);
            zero[level] = true;
            --state.FreeRegisters;
        } else if (IsBinaryOperator(b)) {
            if (state.FreeRegisters == 7) Unspill(state, buffer);
            EnsureFreeRegisters(state, RegistersRequested(order, b), buffer);
            zero[level - 1] = EmitDerivativeBinary(order, b, level, zero[level - 1], zero[level], buffer);
            ++state.FreeRegisters;
            --level;
        } else if (IsFunctionItem(b)) {
            EnsureFreeRegisters(state, RegistersRequested(order, b), buffer);
            zero[level] = EmitDerivativeFunction(order, b, level, zero[level], buffer);
        } else {
            Refuse();
        }
        ++i;
    }
    // A constant formula still leaves its (zero) derivatives where they are read.
    if (zero[1]) EmitZeroDerivatives(order, 1, buffer);
    EmitEpilogue(buffer);
    FreeRegisters = state.FreeRegisters;
    SpillCount = state.SpillCount;
}
