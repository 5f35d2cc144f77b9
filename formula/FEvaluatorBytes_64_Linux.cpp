/*
 * Compiles a parsed formula into three executable blocks, for the value, the first derivative and
 * the second derivative, and calls them through stored method pointers. LoadFunction takes the
 * parser's counts, postfix and constant pool, and builds all three blocks against the new pool.
 * Only after all three builds succeed does it install them and release the old blocks. BuildCode
 * sizes each block before emitting into it. BuiltCode owns a block until InstallCode moves it into
 * the evaluator fields that Slot names. The derivative entry points run their code, then read the
 * results from pool slots LastConst + 1 and Base2 + 1.
 */
#include "formula/FEvaluatorBytes_64_Linux.h"

#include <limits>
#include <utility>

#include "formula/X87Emitter.h"

std::unique_ptr<TEvaluatorBytes_64> EvaluatorF;
std::unique_ptr<TEvaluatorBytes_64> EvaluatorG;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// A finished, read-execute block that is released unless handed on.
struct TEvaluatorBytes_64::BuiltCode {
    BuiltCode() = default;
    BuiltCode(const BuiltCode&) = delete;
    BuiltCode& operator=(const BuiltCode&) = delete;
    // A block still held here was never installed, so it is released when the holder goes out of
    // scope.
    ~BuiltCode() {
        if (Block != nullptr) ReleaseCodeBlock(Block, static_cast<std::size_t>(Size));
    }
    void* Block = nullptr;
    std::int32_t Size = 0;
    std::int32_t Used = 0;
};

// The fields of one kind of code.
struct TEvaluatorBytes_64::CodeSlot {
    // Every member is a reference, so assigning through a CodeSlot writes the evaluator's own
    // fields.
    void*& Block;
    std::int32_t& Size;
    OpenByteArray& Emission;
    TEvaluatorMethod& Function;
};

TEvaluatorBytes_64::CodeSlot TEvaluatorBytes_64::Slot(CodeKind kind) {
    switch (kind) {
    case CodeKind::Value:
        return {ValueCodeBlock, ValueBlockSize, ValueEmission, ValueFunction};
    case CodeKind::First:
        return {DerivativeCodeBlock, DerivativeBlockSize, DerivativeEmission, DerivativeFunction};
    // Any kind other than Value or First selects the second-derivative fields.
    default:
        return {SecondDerivativeCodeBlock, SecondDerivativeBlockSize, SecondDerivativeEmission,
                SecondDerivativeFunction};
    }
}

TEvaluatorBytes_64::TEvaluatorBytes_64() = default;

TEvaluatorBytes_64::~TEvaluatorBytes_64() {
    ReleaseAllCode();
}

void TEvaluatorBytes_64::ReleaseAllCode() {
    for (CodeKind kind : {CodeKind::Value, CodeKind::First, CodeKind::Second}) {
        CodeSlot s = Slot(kind);
        if (s.Block != nullptr) ReleaseCodeBlock(s.Block, static_cast<std::size_t>(s.Size));
        s.Block = nullptr;
        s.Size = 0;
        s.Emission = OpenByteArray{};
        s.Function = TEvaluatorMethod{};
    }
}

std::int32_t TEvaluatorBytes_64::ValueCodeSize() const {
    return ::ValueCodeSize(Postfix, PowerByte::Undigested);
}

void TEvaluatorBytes_64::BuildCode(CodeKind kind, BuiltCode& built) {
    const double* address = ConstantPool.data();
    // The size pass runs first and its result fixes the block length; emission may use fewer
    // bytes, as the derivative sizes include spare bytes.
    const std::int32_t size = kind == CodeKind::Value   ? ValueCodeSize()
                              : kind == CodeKind::First ? FirstDerivativeCodeSize()
                                                        : SecondDerivativeCodeSize();
    PendingCodeBlock fresh(size);
    // Last starts at -1, so Last + 1 is always the count of bytes written.
    OpenByteArray emission{-1, size - 1, fresh.Data()};
    if (kind == CodeKind::Value) {
        X87RegisterState state;
        EmitValueCode(Postfix, address, state, emission);
        // The derivative path stores these two fields inside EmitDerivativeCode instead.
        FreeRegisters = state.FreeRegisters;
        SpillCount = state.SpillCount;
    } else {
        EmitDerivativeCode(kind == CodeKind::First ? 1 : 2, address, emission);
    }
    built.Used = emission.Last + 1;
    built.Block = fresh.Take();
    built.Size = size;
}

void TEvaluatorBytes_64::InstallCode(CodeKind kind, BuiltCode& built, void*& Old, std::int32_t& OldSize) {
    CodeSlot s = Slot(kind);
    Old = s.Block;
    OldSize = s.Size;
    s.Block = built.Block;
    s.Size = built.Size;
    // The emission record ends at the used length, not at the block size.
    s.Emission = OpenByteArray{built.Used - 1, built.Used - 1, static_cast<std::uint8_t*>(s.Block)};
    s.Function = TEvaluatorMethod{reinterpret_cast<TCompiledFunction>(s.Block), nullptr};
    // Clearing the holder keeps its destructor from releasing the block that is now installed.
    built.Block = nullptr;
}

void TEvaluatorBytes_64::LoadFunction(TFunctionParserBytes_64& parser) {
    // The old codes keep running on the old pool until they are released, so
    // the new pool is a separate array, swapped in at the end.
    std::vector<double> pool = parser.ConstantPool;
    VariableCount = parser.VariableCount;
    ParameterCount = parser.ParameterCount;
    LastConst = parser.LastConst;
    Base2 = parser.Base2;
    Postfix = parser.Postfix;
    PostfixLength = static_cast<std::int32_t>(Postfix.size());

    BuiltCode value, first, second;
    try {
        // Swapping vectors exchanges their buffers without copying, so the address taken in
        // BuildCode stays valid when the pool is swapped in again below.
        std::swap(pool, ConstantPool); // the size passes check the new pool
        // Runs on normal exit and on exceptions alike, so ConstantPool holds the old pool again
        // when the try block is left.
        struct Restore {
            std::vector<double>& a;
            std::vector<double>& b;
            ~Restore() { std::swap(a, b); }
        } restore{pool, ConstantPool};
        BuildCode(CodeKind::Value, value);
        BuildCode(CodeKind::First, first);
        BuildCode(CodeKind::Second, second);
    } catch (...) {
        // A failed build releases every installed block and keeps the new pool.
        ReleaseAllCode();
        ConstantPool = std::move(pool);
        throw;
    }

    // Install the new codes and pool, then release the old codes.
    void* oldBlocks[3];
    std::int32_t oldSizes[3];
    BuiltCode* built[3] = {&value, &first, &second};
    const CodeKind kinds[3] = {CodeKind::Value, CodeKind::First, CodeKind::Second};
    for (int k = 0; k < 3; ++k)
        InstallCode(kinds[k], *built[k], oldBlocks[k], oldSizes[k]);
    // The new pool becomes current at the same address the code was built against. The old pool
    // stays alive until the old blocks are released.
    std::swap(pool, ConstantPool); // the old pool lives in pool until the end
    bool released = true;
    for (int k = 0; k < 3; ++k)
        if (oldBlocks[k] != nullptr && !ReleaseCodeBlock(oldBlocks[k], static_cast<std::size_t>(oldSizes[k])))
            released = false;
    // If any old block fails to release, every block is released and the error is reported.
    if (!released) {
        ReleaseAllCode();
        throw EFormulaError(ebadrelease);
    }
}

void TEvaluatorBytes_64::Regenerate(CodeKind kind) {
    BuiltCode built;
    try {
        BuildCode(kind, built);
    } catch (...) {
        // Unlike LoadFunction, one failed rebuild here discards the other kinds' code as well.
        ReleaseAllCode();
        throw;
    }
    void* old = nullptr;
    std::int32_t oldSize = 0;
    InstallCode(kind, built, old, oldSize);
    if (old != nullptr && !ReleaseCodeBlock(old, static_cast<std::size_t>(oldSize))) {
        ReleaseAllCode();
        throw EFormulaError(ebadrelease);
    }
}

void TEvaluatorBytes_64::GenerateValueCode() {
    Regenerate(CodeKind::Value);
}

void TEvaluatorBytes_64::GenerateFirstDerivativeCode() {
    Regenerate(CodeKind::First);
}

void TEvaluatorBytes_64::GenerateSecondDerivativeCode() {
    Regenerate(CodeKind::Second);
}

void TEvaluatorBytes_64::SetParameters(std::span<const double> values) {
    // Parameters start at pool index 6, so two values go to slots 6 and 7. Empty input, too many
    // values, or a short pool leave the pool unchanged.
    if (values.empty() || values.size() > static_cast<std::size_t>(ParameterCount)) return;
    if (ConstantPool.size() < 6 + values.size()) return;
    for (std::size_t j = 0; j < values.size(); ++j)
        ConstantPool[6 + j] = values[j];
}

// The operations read the derivative slots right after the call. Without code,
// or with fewer values than the code reads, they give NaN.
Vector2 TEvaluatorBytes_64::ValueAndDerivative(std::span<const double> values) {
    // The input holds the variable values followed by their direction derivatives, so it needs 2 ×
    // VariableCount entries.
    if (DerivativeCodeBlock == nullptr || values.size() < 2 * static_cast<std::size_t>(VariableCount))
        return {NaN, NaN};
    const double f = DerivativeFunction(values);
    // The first derivative of the result is at level 1, which is pool slot LastConst + 1.
    return {f, ConstantPool[static_cast<std::size_t>(LastConst) + 1]};
}

Vector3 TEvaluatorBytes_64::Gradient(const Vector3& point) {
    if (DerivativeCodeBlock == nullptr || VariableCount != 3) return {NaN, NaN, NaN};
    Vector3 gradient;
    double values[6] = {point[0], point[1], point[2], 0, 0, 0};
    // Each pass sets the direction to one unit vector, so the derivative read back is that
    // coordinate's partial derivative.
    for (int k = 0; k < 3; ++k) {
        values[3] = k == 0;
        values[4] = k == 1;
        values[5] = k == 2;
        DerivativeFunction.Code(DerivativeFunction.Data, values, 5);
        gradient[static_cast<std::size_t>(k)] = ConstantPool[static_cast<std::size_t>(LastConst) + 1];
    }
    return gradient;
}

Vector3 TEvaluatorBytes_64::ValueAndTwoDerivatives(std::span<const double> values) {
    if (SecondDerivativeCodeBlock == nullptr || values.size() < 3 * static_cast<std::size_t>(VariableCount))
        return {NaN, NaN, NaN};
    const double f = SecondDerivativeFunction(values);
    // For the second order, the second derivative of the result is at Base2 + 1.
    return {f, ConstantPool[static_cast<std::size_t>(LastConst) + 1],
            ConstantPool[static_cast<std::size_t>(Base2) + 1]};
}

void InitEvaluatorUnit() {
    EvaluatorF = std::make_unique<TEvaluatorBytes_64>();
    EvaluatorG = std::make_unique<TEvaluatorBytes_64>();
}

void FreeGlobalEvaluators() {
    // Resetting runs the destructors, which release every code block.
    EvaluatorF.reset();
    EvaluatorG.reset();
}
