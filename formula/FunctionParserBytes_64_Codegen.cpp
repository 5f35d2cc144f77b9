// Value code of the parser: the shared x87 generator over the parser's postfix
// code and pool, and EvaluateConstantExpression, which reads every number field.
#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/X87Emitter.h"

void TFunctionParserBytes_64::GenerateCode() {
    X87RegisterState state{FreeRegisters, SpillCount};
    ValueFunction.Data = nullptr;
    try {
        GenerateValueCodeBlock(Postfix, ConstantPool.data(), PowerByte::Unexpected, state, Emission,
                               CodeBlock, CodeBlockSize, ValueFunction.Code);
    } catch (...) {
        FreeRegisters = state.FreeRegisters;
        SpillCount = state.SpillCount;
        throw;
    }
    FreeRegisters = state.FreeRegisters;
    SpillCount = state.SpillCount;
}

void TFunctionParserBytes_64::ReleaseCode() {
    DropCodeBlock(Emission, CodeBlock, CodeBlockSize, ValueFunction.Code);
    ValueFunction.Data = nullptr;
}

void EvaluateConstantExpression(const std::string& text, double& value) {
    value = 0;
    TFunctionParserBytes_64 parser;
    parser.Parse(text, "", "", 6, true);
    value = parser.ValueFunction.Code(parser.ValueFunction.Data, nullptr, -1);
}
