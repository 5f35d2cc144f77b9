#pragma once
// Formula parser: text -> token stream -> postfix byte code + constant pool.
//
// Constant pool layout (doubles; generated code holds the pool's address, so
// the pool must not move while code exists):
//   0 .. 5                        -230, 1e100, -1e100, 1e-100, -1e-100, 230
//                                 (guard substitutes; set once by the constructor)
//   6 .. LastParamSlot            parameters in the order of the parameter string
//                                 (0 here; the evaluator's copy gets the values)
//   LastParamSlot+1 .. LastConst  number literals, one slot each, in text order
//                                 (equal values too; an integer exponent keeps its slot)
//   LastConst+1 .. Base2          one slot per stack level for first derivatives
//   Base2+1 .. Base2+StackDepth   one slot per stack level for second derivatives
// After Parse the pool has exactly LastConst + 2*StackDepth + 1 entries.
//
// Postfix bytes: operand = 0xFF, kind, hi, lo (kind 1 variable lo = 1-based index,
// kind 2 parameter lo = pool slot, kind 3 literal slot hi*256+lo); "1"; "p" (pi);
// "+" "-" "*" "/"; "#" negate; "A".."R" functions. Operand bytes may equal any
// operator byte, so code must be walked forwards, four bytes per operand.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formula/ExecutableMemory.h"
#include "formula/FormulaError.h"
#include "formula/InfByteArrays.h"

inline constexpr const char* esomefieldmaybeempty = "Some field may be empty";
inline constexpr const char* eillegalcharacter = "You have used an illegal character.";
inline constexpr const char* echeckparentheses = "Check the parentheses, please.";
inline constexpr const char* enumbermiswritten = "A number is miswritten.";
inline constexpr const char* enointegrals = "No integrals allowed";
inline constexpr const char* emispelled = "You mispelled a function or variable";
inline constexpr const char* esintaxfault = "There is a sintax fault in the formula.";
inline constexpr const char* ebadvariables = "The allowed variables must be in the range 'p' to 'z'.";
inline constexpr const char* ebadparameterset = "Bad parameter set";
inline constexpr const char* ereducestonothing = "Formula reduces to nothing";
inline constexpr const char* enoerror = "There is no error";
inline constexpr const char* eformulatoolong = "Formula too long";

// Limits the code generators can honour; refused at parse time. The operand
// stack is bounded by the registers and spill slots that the value and
// derivative codes need at each item (PeakRegisterDemand, X87Emitter.h).
inline constexpr std::int32_t MaxPoolSlot = 65535; // slots are 16-bit in the code
inline constexpr std::int32_t MaxParameters = 10;
inline constexpr std::int32_t MaxBracketDepth = 1000;
inline constexpr std::size_t MaxTokenBytes = std::size_t{1} << 20;

inline constexpr const char* LetterRange = "PQRSTUVWXYZ";
inline constexpr std::uint8_t OperandByte = 0xFF;

struct WrittenFunction {
    const char* Name;
    char Code;
};
extern const std::array<WrittenFunction, 44> FunctionTable;

// Returns the function code of name, or '?'.
char LookUpFunction(const std::string& name);

// Reads the rest of a number whose first digit is character at text[position]:
// collects digits and points into number, leaves position on the first other
// character (or at the end) and character on it ('\0' at the end).
void ReadNumber(std::string& number, const std::string& text, char& character, std::size_t& position);

enum class TTokenClass : std::uint8_t {
    Open,
    Close,
    Operator,
    MinusSign,
    Constant,
    Variable,
    Function,
    Invalid
};

// Class of every single-byte token; operands are classed by their kind.
inline constexpr std::array<TTokenClass, 256> TokenClassTable = [] {
    std::array<TTokenClass, 256> t{};
    t.fill(TTokenClass::Invalid);
    t['('] = TTokenClass::Open;
    t[')'] = TTokenClass::Close;
    for (unsigned char c : {'*', '+', '-', '/', ';', '^'})
        t[c] = TTokenClass::Operator;
    t['#'] = TTokenClass::MinusSign;
    t['1'] = TTokenClass::Constant;
    t['p'] = TTokenClass::Constant;
    for (unsigned char c = 'A'; c <= 'Z'; ++c)
        t[c] = TTokenClass::Function;
    return t;
}();

// One token of the structured sequence: Code is the token byte, or OperandByte
// with Kind and Slot (variable index, parameter slot or literal slot).
struct TParserToken {
    std::uint8_t Code = 0;
    std::uint8_t Kind = 0;
    std::uint16_t Slot = 0;
    bool IsOperand() const { return Code == OperandByte; }
    std::size_t ByteCount() const { return IsOperand() ? 4 : 1; }
};

// Generated value code: data pointer (unused), values[0..highIndex].
using TValueCode = TCompiledFunction;
struct TValueMethod {
    // Until code exists, calling gives NaN rather than jumping to null.
    TValueCode Code = NoCompiledCode;
    void* Data = nullptr;
};

class TFunctionParserBytes_64 {
public:
    TFunctionParserBytes_64();
    ~TFunctionParserBytes_64();
    TFunctionParserBytes_64(const TFunctionParserBytes_64&) = delete;
    TFunctionParserBytes_64& operator=(const TFunctionParserBytes_64&) = delete;

    void Parse(const std::string& formula, const std::string& variables, const std::string& parameters,
               std::int32_t kind, bool generate);

    // Front end.
    void Preprocess();
    void PreprocessDerivatives();
    void Tokenize();
    ByteArray SplitWord(const std::string& word, bool followedByBracket, bool& functionFound);

    // Token sequence.
    void ReadTokenSequence();
    std::string CheckSyntax() const;
    void ExpandIntegerPowers();
    bool IsIntegerExponent(std::size_t first, std::size_t end, std::int32_t& n) const;
    std::size_t FindOperator(std::size_t first, std::size_t end, const char* operators) const;

    // Translation; each appends the code of TokenSequence[first, end) to code.
    void PostfixOfSum(std::size_t first, std::size_t end, ByteArray& code) const;
    void PostfixOfProduct(std::size_t first, std::size_t end, ByteArray& code) const;
    void PostfixOfPower(std::size_t first, std::size_t end, ByteArray& code) const;
    void PostfixOfAtom(std::size_t first, std::size_t end, ByteArray& code) const;
    void ComputeStackDepth();

    // Value code (x87 generator): fills CodeBlock, CodeBlockSize, ValueFunction.
    void GenerateCode();
    // Frees the code block; every Parse calls it first, since Parse may move the pool.
    void ReleaseCode();

    // Fields, in the documented order.
    std::string Formula;
    std::string PreprocessedText;
    OpenByteArray Tokens;
    ByteArray TokenStore;
    std::string Variables;
    std::string Parameters;
    std::string AllLetters;
    std::uint8_t SpillCount = 0;
    std::uint8_t FreeRegisters = 0;
    OpenByteArray Emission;
    void* CodeBlock = nullptr;
    std::int32_t CodeBlockSize = 0;
    std::uint16_t LastParamSlot = 0;
    ByteArray Postfix;
    std::int32_t VariableCount = 0;
    std::int32_t ParameterCount = 0;
    std::uint16_t LastConst = 0;
    std::uint16_t Base2 = 0;
    std::int32_t StackDepth = 0;
    std::vector<double> ConstantPool;
    std::string UsedLetters;
    std::set<char> UsedVariables;
    TValueMethod ValueFunction;

    // Structured form of the token stream, used from the syntax check on:
    // operand bytes can equal operator bytes, so the raw stream is never scanned
    // backwards. BracketMatch[i] is the index of the partner of a bracket at i.
    std::vector<TParserToken> TokenSequence;
    std::vector<std::int32_t> BracketMatch;

private:
    void ParseSteps(const std::string& formula, const std::string& variables, const std::string& parameters,
                    std::int32_t kind, bool generate);
    void PreprocessText(bool derivatives);
    void ComputeBracketMatches();
};

// The parser the windows compile formulas with; made by InitFunctionParserUnit
// (called from main), freed by FreeGlobalParser.
extern std::unique_ptr<TFunctionParserBytes_64> GlobalParser;
void InitFunctionParserUnit();
void FreeGlobalParser();

// The value of a formula without letters (a number field such as 2*pi).
// Raises the formula engine's messages; value is 0 after a failure.
void EvaluateConstantExpression(const std::string& text, double& value);

// x as short text (no exponent, "." separator) of about width characters.
std::string FormatFloatWidth(double x, std::int32_t width);
