#pragma once
// Evaluator of one compiled defining function: its own copy of the parser's
// postfix code and constant pool, and three native functions generated from
// them: the value, the value with the first derivative along a direction and
// the value with first and second derivatives along a curve.
//
// Values arrays: x1..xn for the value code; x1..xn, x1'..xn' for the first
// derivative; x1..xn, x1'..xn', x1''..xn'' for the second (n = VariableCount).
// The derivative codes leave dF/dt in pool slot LastConst + 1 and d2F/dt2 in
// Base2 + 1; the operations below read them back at once.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formula/ExecutableMemory.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/InfByteArrays.h"
#include "formula/VectorTools.h"

class X87Emitter;

// A generated function with its (unused) data pointer. Calling it with a
// values array passes the array's address and highest index.
struct TEvaluatorMethod {
    TCompiledFunction Code = NoCompiledCode;
    void* Data = nullptr;
    double operator()(std::span<const double> values) const {
        return Code(Data, values.data(), static_cast<std::int64_t>(values.size()) - 1);
    }
};

class TEvaluatorBytes_64 {
public:
    TEvaluatorBytes_64();
    ~TEvaluatorBytes_64();
    // The codes hold the pool's address: the evaluator never moves.
    TEvaluatorBytes_64(const TEvaluatorBytes_64&) = delete;
    TEvaluatorBytes_64& operator=(const TEvaluatorBytes_64&) = delete;
    TEvaluatorBytes_64(TEvaluatorBytes_64&&) = delete;
    TEvaluatorBytes_64& operator=(TEvaluatorBytes_64&&) = delete;

    // Copies the parse result and builds all three codes; the old codes are
    // released only once the new ones exist. If anything raises, the
    // evaluator holds no code (every operation gives NaN) and the exception
    // passes on. Parameters start at 0.
    void LoadFunction(TFunctionParserBytes_64& parser);
    // p, q, ... into the parameter slots; ignored unless 1 <= size <= ParameterCount.
    void SetParameters(std::span<const double> values);

    bool HasCode() const { return ValueCodeBlock != nullptr; }

    // F(x) and its derivative along d (values x1..xn, d1..dn).
    Vector2 ValueAndDerivative(std::span<const double> values);
    // Gradient of a function of exactly three variables.
    Vector3 Gradient(const Vector3& point);
    // F, dF/dt, d2F/dt2 along a curve (values x, x', x'').
    Vector3 ValueAndTwoDerivatives(std::span<const double> values);

    // Regenerate one code for the current postfix code and pool.
    void GenerateValueCode();
    void GenerateFirstDerivativeCode();
    void GenerateSecondDerivativeCode();
    // Size passes: upper bounds of each code's bytes.
    std::int32_t ValueCodeSize() const;
    std::int32_t FirstDerivativeCodeSize() const;
    std::int32_t SecondDerivativeCodeSize() const;

    // Loads of the directional derivatives of variable i (1-based) and stores
    // of the top of the x87 stack into the derivative slots of a level.
    void EmitLoadVariableDerivative(int i, OpenByteArray& buffer) const;
    void EmitLoadVariableSecondDerivative(int i, OpenByteArray& buffer) const;
    void EmitStoreFirstDerivative(int level, bool pop, OpenByteArray& buffer) const;
    void EmitStoreSecondDerivative(int level, bool pop, OpenByteArray& buffer) const;

    // Fields, in the documented order.
    std::vector<double> ConstantPool;
    std::uint8_t FreeRegisters = 8;
    std::int32_t LastConst = 0;
    std::int32_t Base2 = 0;
    std::uint8_t SpillCount = 4;
    std::int32_t VariableCount = 0;
    std::int32_t ParameterCount = 0;
    std::int32_t PostfixLength = 0;
    ByteArray Postfix;
    void* ValueCodeBlock = nullptr;
    OpenByteArray ValueEmission;
    void* DerivativeCodeBlock = nullptr;
    OpenByteArray DerivativeEmission;
    void* SecondDerivativeCodeBlock = nullptr;
    OpenByteArray SecondDerivativeEmission;
    std::int32_t ValueBlockSize = 0;
    std::int32_t DerivativeBlockSize = 0;
    std::int32_t SecondDerivativeBlockSize = 0;
    // ValueFunction(values) evaluates F; the Code pointers are the raw functions.
    TEvaluatorMethod ValueFunction;
    TEvaluatorMethod DerivativeFunction;
    TEvaluatorMethod SecondDerivativeFunction;

private:
    struct CodeSlot;
    struct BuiltCode;
    enum class CodeKind { Value, First, Second };
    CodeSlot Slot(CodeKind kind);
    // One code for the current postfix code and pool into a fresh block.
    void BuildCode(CodeKind kind, BuiltCode& built);
    // Puts a built block into its slot; the slot's old block and size go to Old and OldSize.
    void InstallCode(CodeKind kind, BuiltCode& built, void*& Old, std::int32_t& OldSize);
    std::int32_t DerivativeCodeSize(int order) const;
    void EmitDerivativeCode(int order, const double* pool, OpenByteArray& buffer);
    // Each item returns whether its derivatives are known to be zero (a
    // constant): those are never stored, and operations on them skip the terms.
    bool EmitDerivativeOperand(int order, std::span<const std::uint8_t, 4> operand, int level,
                               OpenByteArray& buffer) const;
    void EmitDerivativeConstant(std::uint8_t code, OpenByteArray& buffer) const;
    bool EmitDerivativeBinary(int order, std::uint8_t code, int level, bool zeroA, bool zeroB,
                              OpenByteArray& buffer) const;
    bool EmitDerivativeFunction(int order, std::uint8_t code, int level, bool zeroArgument,
                                OpenByteArray& buffer) const;
    void EmitZeroDerivatives(int order, int level, OpenByteArray& buffer) const;
    void Regenerate(CodeKind kind);
    void ReleaseAllCode();
    bool DerivativeSlotsValid() const;
};

// The evaluators of the first and second defining function; made by
// InitEvaluatorUnit (from main, after the parser), freed by FreeGlobalEvaluators.
extern std::unique_ptr<TEvaluatorBytes_64> EvaluatorF;
extern std::unique_ptr<TEvaluatorBytes_64> EvaluatorG;
void InitEvaluatorUnit();
void FreeGlobalEvaluators();
