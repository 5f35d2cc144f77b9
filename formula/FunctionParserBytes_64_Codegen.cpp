// Temporary stand-in until the x87 value-code generator lands.
#include "formula/FunctionParserBytes_64_Linux.h"

void TFunctionParserBytes_64::GenerateCode() {
    throw EFormulaError("Code generation is not available");
}

void TFunctionParserBytes_64::ReleaseCode() {
    CodeBlock = nullptr;
    CodeBlockSize = 0;
    ValueFunction = TValueMethod{};
    Emission = OpenByteArray{};
}
