/*
 * Turns a formula text into postfix byte code over a constant pool and, when asked, generates the
 * value code from it. Parse wraps ParseSteps, which checks the variable and parameter letters and
 * lays out the pool: fixed slots 0 to 5, then parameters from slot 6, then each literal constant.
 * It then runs a fixed pipeline: PreprocessText normalises the text, Tokenize and
 * ReadTokenSequence make one-byte operators and four-byte operand records, CheckSyntax tests each
 * adjacent pair of token classes, ExpandIntegerPowers rewrites integer powers as square chains,
 * and the PostfixOf* recursive descent emits the postfix code. The working buffers live for one
 * call only; Postfix, the pool, LastConst, StackDepth and Base2 remain for code generation.
 */
#include "formula/FunctionParserBytes_64_Linux.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "formula/X87Emitter.h"

// Names are matched whole against upper-cased text, and several spellings share one code letter;
// SplitWord refuses code 'S' outright.
const std::array<WrittenFunction, 44> FunctionTable = {{
    {"COS", 'A'},     {"SIN", 'B'},     {"SEN", 'B'},     {"EXP", 'C'},      {"SQR", 'D'},
    {"SQRT", 'E'},    {"LN", 'F'},      {"LOG", 'F'},     {"TG", 'G'},       {"TAN", 'G'},
    {"SH", 'H'},      {"SINH", 'H'},    {"CH", 'I'},      {"COSH", 'I'},     {"TH", 'J'},
    {"TANH", 'J'},    {"ARCSEN", 'K'},  {"ASEN", 'K'},    {"ARCSIN", 'K'},   {"ASIN", 'K'},
    {"ARCCOS", 'L'},  {"ACOS", 'L'},    {"ARCOS", 'L'},   {"ARCTG", 'M'},    {"ARCTAN", 'M'},
    {"ATAN", 'M'},    {"ABS", 'N'},     {"COTG", 'O'},    {"COTAN", 'O'},    {"COT", 'O'},
    {"ARGCH", 'P'},   {"ACOSH", 'P'},   {"ARGCOSH", 'P'}, {"ARCCOSH", 'P'},  {"ARCTANH", 'Q'},
    {"ARGTANH", 'Q'}, {"ARGTH", 'Q'},   {"ATANH", 'Q'},   {"ARCSINH", 'R'},  {"ASINH", 'R'},
    {"ARGSH", 'R'},   {"ARGSINH", 'R'}, {"INT", 'S'},     {"INTEGRAL", 'S'},
}};

// Created by InitFunctionParserUnit and destroyed by FreeGlobalParser.
std::unique_ptr<TFunctionParserBytes_64> GlobalParser;

namespace {

bool IsLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII only: a locale-aware upper-casing would turn "i" into a dotted capital
// under a Turkish locale and refuse "sin".
std::string UpperCaseAscii(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The '\0' test matters: strchr also finds the string's terminator, so without it a zero byte
// would count as an allowed letter.
bool InLetterRange(char c) {
    return c != '\0' && std::strchr(LetterRange, c) != nullptr;
}

// Operands go out as four bytes (OperandByte, the kind, then the slot with its high byte first);
// every other token is its single code byte. ReadTokenSequence reads the same layout back.
void AppendToken(ByteArray& code, const TParserToken& t) {
    if (t.IsOperand()) {
        code.push_back(OperandByte);
        code.push_back(t.Kind);
        code.push_back(static_cast<std::uint8_t>(t.Slot >> 8));
        code.push_back(static_cast<std::uint8_t>(t.Slot & 0xFF));
    } else {
        code.push_back(t.Code);
    }
}

TParserToken Single(char c) {
    return TParserToken{static_cast<std::uint8_t>(c), 0, 0};
}

// OperandByte and 0 never match: the first is the lead byte of an operand record, and strchr would
// match 0 against the terminator of set.
bool IsOneOf(std::uint8_t code, const char* set) {
    return code != OperandByte && code != 0 && std::strchr(set, static_cast<char>(code)) != nullptr;
}

// Bytes of SquareChain(b, m) for a base of baseBytes bytes.
std::uint64_t SquareChainBytes(std::uint64_t baseBytes, std::uint32_t m) {
    // Mirrors SquareChain byte for byte: for m >= 2 the three bytes are 'D', '(' and ')', and an
    // odd m adds '*' and one more base. Example: m = 5 with a 4-byte base gives 3 + (3 + 4) + (1 +
    // 4) = 15.
    if (m == 0) return 1;
    if (m == 1) return baseBytes;
    return 3 + SquareChainBytes(baseBytes, m / 2) + ((m & 1) ? 1 + baseBytes : 0);
}

// Output of the power expansion: keeps the byte size and the bracket depth.
struct TExpansionOutput {
    std::vector<TParserToken> Tokens;
    std::size_t Bytes = 0;
    // Depth counts the brackets pushed through here, so the bracket limit is checked again on the
    // expanded formula.
    std::int32_t Depth = 0;

    void Push(const TParserToken& t) {
        if (t.Code == '(') {
            if (++Depth > MaxBracketDepth) throw EFormulaError(eformulatoolong);
        } else if (t.Code == ')') {
            --Depth;
        }
        Tokens.push_back(t);
        Bytes += t.ByteCount();
    }
    void Push(char c) { Push(Single(c)); }
};

// Builds base^m by repeated squaring with the 'D' code (SQR in FunctionTable): m = 5 gives
// D(D(base))*base, m = 0 gives the constant 1 and m = 1 the base itself. The recursion is about
// log2 m deep.
void SquareChain(const std::vector<TParserToken>& base, std::uint32_t m, TExpansionOutput& out) {
    if (m == 0) {
        out.Push('1');
        return;
    }
    if (m == 1) {
        for (const auto& t : base)
            out.Push(t);
        return;
    }
    out.Push('D');
    out.Push('(');
    SquareChain(base, m / 2, out);
    out.Push(')');
    if (m & 1) {
        out.Push('*');
        for (const auto& t : base)
            out.Push(t);
    }
}

// Wraps the chain in brackets so it stays one unit for the base search of a later '^'; a negative
// n gives (1/(chain)), so x^-3 becomes (1/(D(x)*x)).
void ExpandIntegerPower(const std::vector<TParserToken>& base, std::int32_t n, TExpansionOutput& out) {
    // Negating through 64 bits keeps the magnitude exact for every int32 n.
    const std::uint32_t m =
        n < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(n)) : static_cast<std::uint32_t>(n);
    out.Push('(');
    if (n < 0) {
        out.Push('1');
        out.Push('/');
        out.Push('(');
    }
    SquareChain(base, m, out);
    if (n < 0) out.Push(')');
    out.Push(')');
}

} // namespace

// Returns '?' when the name is not in the table; SplitWord tests for that value.
char LookUpFunction(const std::string& name) {
    for (const auto& f : FunctionTable)
        if (name == f.Name) return f.Code;
    return '?';
}

// Appends digits and points from position on and leaves position at the first other character,
// with character set to it ('\0' at the end). More than one point, an empty result, or a leading
// or trailing point is refused: "1.5.2" and "3." raise enumbermiswritten.
void ReadNumber(std::string& number, const std::string& text, char& character, std::size_t& position) {
    while (position < text.size() && (IsDigit(text[position]) || text[position] == '.')) {
        number += text[position];
        ++position;
    }
    character = position < text.size() ? text[position] : '\0';
    std::size_t points = 0;
    for (char c : number)
        if (c == '.') ++points;
    if (points > 1 || number.empty() || number.back() == '.' || number.front() == '.')
        throw EFormulaError(enumbermiswritten);
}

// Slots 0 to 5 hold fixed values that ParseSteps never overwrites, since it starts clearing at
// slot 6.
TFunctionParserBytes_64::TFunctionParserBytes_64() {
    ConstantPool.assign(32, 0.0);
    ConstantPool[0] = -230.0;
    ConstantPool[1] = 1e100;
    ConstantPool[2] = -1e100;
    ConstantPool[3] = 1e-100;
    ConstantPool[4] = -1e-100;
    ConstantPool[5] = 230.0;
}

TFunctionParserBytes_64::~TFunctionParserBytes_64() {
    ReleaseCode();
}

void TFunctionParserBytes_64::Parse(const std::string& formula, const std::string& variables,
                                    const std::string& parameters, std::int32_t kind, bool generate) {
    // The pool may be resized below, and code holds its address.
    ReleaseCode();
    try {
        ParseSteps(formula, variables, parameters, kind, generate);
    } catch (...) {
        // A failed parse leaves nothing that could be loaded by mistake.
        Postfix.clear();
        StackDepth = 0;
        Base2 = 0;
        throw;
    }
}

void TFunctionParserBytes_64::ParseSteps(const std::string& formula, const std::string& variables,
                                         const std::string& parameters, std::int32_t kind, bool generate) {
    // Every per-formula field is reset first, so one parser can be reused for another formula.
    UsedVariables.clear();
    UsedLetters.clear();
    Variables.clear();
    Postfix.clear();
    StackDepth = 0;
    Base2 = 0;
    Formula = formula;

    // An empty variable string means a formula of constants and parameters only.
    if (variables.empty()) {
        VariableCount = 0;
    } else {
        Variables = UpperCaseAscii(variables);
        VariableCount = static_cast<std::int32_t>(Variables.size());
        for (char c : Variables)
            if (!InLetterRange(c)) throw EFormulaError(ebadvariables);
    }
    // A parameter must be an allowed letter that is not also a variable, so each letter maps to
    // exactly one slot.
    Parameters = UpperCaseAscii(parameters);
    for (char c : Parameters)
        if (!InLetterRange(c) || Variables.find(c) != std::string::npos)
            throw EFormulaError(ebadparameterset);
    if (Parameters.size() > static_cast<std::size_t>(MaxParameters)) throw EFormulaError(eformulatoolong);
    ParameterCount = static_cast<std::int32_t>(Parameters.size());

    AllLetters = Variables + Parameters;
    // Parameter i (from 0) lives in slot 6 + i, so LastParamSlot is the last parameter slot, or 5
    // with no parameters. Example: two parameters take slots 6 and 7, and LastParamSlot is 7.
    LastParamSlot = static_cast<std::uint16_t>(ParameterCount + 5);
    // When the pool is too small it grows with 20 spare slots for the literal constants Tokenize
    // adds after LastParamSlot.
    if (ConstantPool.size() <= LastParamSlot) ConstantPool.resize(LastParamSlot + 20, 0.0);
    for (std::size_t s = 6; s <= LastParamSlot; ++s)
        ConstantPool[s] = 0.0;
    LastConst = LastParamSlot;

    // Its destructor runs both on success and when any later step raises, so the token buffers and
    // the bracket table are emptied whenever ParseSteps leaves.
    struct TokenRelease {
        TFunctionParserBytes_64& p;
        ~TokenRelease() {
            p.Tokens = OpenByteArray{};
            p.TokenStore.clear();
            p.PreprocessedText.clear();
            p.TokenSequence.clear();
            p.BracketMatch.clear();
        }
    } release{*this};

    // Primes after U and V are rewritten only by the derivative preprocessing, chosen when no code
    // is generated and kind is not 0, 4, 6 or 7.
    if (generate || kind == 0 || kind == 4 || kind == 6 || kind == 7)
        Preprocess();
    else
        PreprocessDerivatives();

    // Six bytes per preprocessed character bound the token bytes; the check keeps High, a 32-bit
    // index, from overflowing.
    const std::size_t capacity = 6 * PreprocessedText.size();
    if (capacity > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EFormulaError(eformulatoolong);
    TokenStore.resize(capacity);
    Tokens.Data = TokenStore.data();
    Tokens.High = static_cast<std::int32_t>(capacity) - 1;
    Tokens.Last = -1;

    Tokenize();
    PreprocessedText.clear();
    ReadTokenSequence();

    const std::string message = CheckSyntax();
    if (message != enoerror) throw EFormulaError(message);

    // Runs after the syntax check, so the expansion can rely on well-formed brackets and
    // operators.
    ExpandIntegerPowers();
    ComputeBracketMatches();
    // ExpandIntegerPowers moved the tokens, so the bracket table is rebuilt before the recursive
    // descent reads it.
    PostfixOfSum(0, TokenSequence.size(), Postfix);

    ComputeStackDepth();
    // Refused here rather than when a code is generated: whatever Parse
    // accepts loads into an evaluator.
    if (PeakRegisterDemand(Postfix) > MaxRegisterDemand || LastConst + 2 * StackDepth > MaxPoolSlot)
        throw EFormulaError(eformulatoolong);
    // After the constants the pool gets two areas of StackDepth slots each, LastConst + 1 to Base2
    // and Base2 + 1 to Base2 + StackDepth. Example: LastConst = 8 and StackDepth = 2 give a pool
    // of 13 slots and Base2 = 10.
    ConstantPool.resize(static_cast<std::size_t>(LastConst) + 2 * static_cast<std::size_t>(StackDepth) + 1);
    Base2 = static_cast<std::uint16_t>(LastConst + StackDepth);

    if (generate) GenerateCode();
}

void TFunctionParserBytes_64::Preprocess() {
    PreprocessText(false);
}

void TFunctionParserBytes_64::PreprocessDerivatives() {
    PreprocessText(true);
}

void TFunctionParserBytes_64::PreprocessText(bool derivatives) {
    Formula = UpperCaseAscii(Formula);
    if (Formula.empty()) throw EFormulaError(esomefieldmaybeempty);
    const std::string& f = Formula;
    std::string out;
    out.reserve(f.size() + f.size() / 2);
    std::int32_t depth = 0;
    // Both trackers start as '(' so that a leading '-' becomes the unary '#', a leading '+' is
    // dropped and no '*' goes before the first item.
    char lastEmitted = '(';
    char previousTyped = '(';
    auto emit = [&](char c) {
        out += c;
        lastEmitted = c;
    };
    // The loop stops early once a ')' has no opener; the depth check after it then raises
    // echeckparentheses.
    for (std::size_t i = 0; i < f.size() && depth >= 0; ++i) {
        const char c = f[i];
        // U' becomes (W) and V' becomes (X); U'' or U" becomes (Y) and V'' or V" becomes (Z). The
        // U or V already emitted is taken back, and lastEmitted is set to ')' so that a following
        // letter or digit gets a '*'.
        if (derivatives && (c == '\'' || c == '"') && (lastEmitted == 'U' || lastEmitted == 'V')) {
            const char letter = lastEmitted;
            out.pop_back();
            bool second = c == '"';
            if (!second && i + 1 < f.size() && f[i + 1] == '\'') {
                second = true;
                ++i;
            }
            if (second)
                out += letter == 'U' ? "(Y)" : "(Z)";
            else
                out += letter == 'U' ? "(W)" : "(X)";
            lastEmitted = ')';
            previousTyped = f[i];
            continue;
        }
        switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        // Outside the derivative case an apostrophe, like a comma, is a decimal point: "1,5" reads
        // as 1.5.
        case '\'':
        case ',':
        case '.':
            emit('.');
            break;
        case '(':
        case '[':
        case '{':
            // Implicit product: "2(x)" and "(a)(b)" get a '*'. After a letter none is added here;
            // Tokenize decides between a function call and a product.
            if (lastEmitted == ')' || IsDigit(lastEmitted)) emit('*');
            if (++depth > MaxBracketDepth) throw EFormulaError(eformulatoolong);
            emit('(');
            break;
        case ')':
        case ']':
        case '}':
            --depth;
            emit(')');
            break;
        case '*':
            // A second '*' in a row turns the pair into '^', so "x**2" means x^2.
            if (lastEmitted == '*') {
                out.back() = '^';
                lastEmitted = '^';
            } else {
                emit('*');
            }
            break;
        case '+':
            // A unary plus is dropped; a unary minus becomes '#', which PostfixOfPower applies
            // after the power.
            if (lastEmitted != '(') emit('+');
            break;
        case '-':
            emit(lastEmitted == '(' ? '#' : '-');
            break;
        case '/':
        case '\\':
            emit('/');
            break;
        case '^':
            emit('^');
            break;
        case ';':
            // ';' is accepted only by the derivative preprocessing.
            if (!derivatives) throw EFormulaError(eillegalcharacter);
            emit(';');
            break;
        default:
            if (IsDigit(c)) {
                // A digit after ')' or a letter gets a '*', so "x2" is X*2. After a digit it gets
                // one only when a space stood between them, so "2 3" is 2*3 while "23" stays one
                // number.
                if (lastEmitted == ')' || IsLetter(lastEmitted) ||
                    (IsDigit(lastEmitted) && previousTyped == ' '))
                    emit('*');
                emit(c);
            } else if (IsLetter(c)) {
                // Letters follow the same rule: "x y" becomes X*Y here, while "xy" stays one word
                // for SplitWord to split.
                if (lastEmitted == ')' || IsDigit(lastEmitted) ||
                    (IsLetter(lastEmitted) && previousTyped == ' '))
                    emit('*');
                emit(c);
            } else {
                throw EFormulaError(eillegalcharacter);
            }
        }
        previousTyped = c;
    }
    // A nonzero depth means unbalanced brackets, either left open or closed too early.
    if (depth != 0) throw EFormulaError(echeckparentheses);
    PreprocessedText = std::move(out);
}

void TFunctionParserBytes_64::Tokenize() {
    const std::string& text = PreprocessedText;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsLetter(c)) {
            std::size_t j = i;
            while (j < text.size() && IsLetter(text[j]))
                ++j;
            // Whether a '(' follows decides if SplitWord looks for a function name at the end of
            // the word. A word with no function before a bracket is a product, so "X(" gets a '*'.
            const bool followed = j < text.size() && text[j] == '(';
            bool found = false;
            const ByteArray bytes = SplitWord(text.substr(i, j - i), followed, found);
            AddBytes(Tokens, bytes);
            if (followed && !found) AddByte(Tokens, '*');
            i = j;
        } else if (IsDigit(c)) {
            std::string number;
            char next = c;
            ReadNumber(number, text, next, i);
            double value = 0.0;
            const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            // from_chars reports both overflow and underflow as out of range. A text whose first
            // non-zero character is the point, such as a decimal below the smallest double,
            // underflows and is taken as 0; any other is refused.
            if (ec == std::errc::result_out_of_range) {
                // Out of range is either overflow or underflow; only a number
                // with a nonzero integer part can overflow.
                const std::size_t nonZero = number.find_first_not_of('0');
                if (nonZero != std::string::npos && number[nonZero] != '.')
                    throw EFormulaError(enumbermiswritten);
                value = 0.0;
            } else if (ec != std::errc() || ptr != number.data() + number.size()) {
                throw EFormulaError(enumbermiswritten);
            }
            if (!std::isfinite(value)) throw EFormulaError(enumbermiswritten);
            // The constant 1 needs no pool slot because it is the single byte '1'. Every other
            // literal takes a new slot, even when the same value appeared before.
            if (value == 1.0) {
                AddByte(Tokens, '1');
            } else {
                // Slots are written as two bytes, so LastConst is capped at MaxPoolSlot before it
                // grows.
                if (LastConst >= MaxPoolSlot) throw EFormulaError(eformulatoolong);
                ++LastConst;
                if (ConstantPool.size() <= LastConst) ConstantPool.resize(LastConst + 16, 0.0);
                ConstantPool[LastConst] = value;
                AddBytes(Tokens, {OperandByte, 3, static_cast<std::uint8_t>(LastConst >> 8),
                                  static_cast<std::uint8_t>(LastConst & 0xFF)});
            }
        } else if (c == '.') {
            throw EFormulaError(enumbermiswritten);
        } else {
            AddByte(Tokens, static_cast<std::uint8_t>(c));
            ++i;
        }
    }
}

ByteArray TFunctionParserBytes_64::SplitWord(const std::string& word, bool followedByBracket,
                                             bool& functionFound) {
    functionFound = false;
    std::size_t letterEnd = word.size();
    char code = '?';
    // Tries the suffixes from the longest. For "XSIN" before '(' it checks "XSIN" and then "SIN",
    // which matches, so letterEnd = 1 and the result is X, '*', then the code of SIN. One-letter
    // words never name a function.
    if (followedByBracket && word.size() >= 2) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            code = LookUpFunction(word.substr(k));
            if (code != '?') {
                letterEnd = k;
                break;
            }
        }
        // INT and INTEGRAL are known names but are refused with their own message.
        if (code == 'S') throw EFormulaError(enointegrals);
        functionFound = code != '?';
    }
    // Letters are taken from the last to the first (that order decides the
    // messages and UsedLetters) and written out front to back afterwards.
    struct Piece {
        std::uint8_t Bytes[5];
        std::uint8_t Count;
    };
    std::vector<Piece> pieces;
    pieces.reserve(letterEnd);
    for (std::size_t k = letterEnd; k-- > 0;) {
        const char c = word[k];
        const bool last = k + 1 == letterEnd;
        Piece piece{};
        // Variables come first in AllLetters, so at < Variables.size() tells a variable (slot at +
        // 1) from a parameter (slot 6 plus its index in Parameters).
        const std::size_t at = AllLetters.find(c);
        if (at != std::string::npos) {
            const bool variable = at < Variables.size();
            const std::size_t lo = variable ? at + 1 : 5 + Parameters.find(c) + 1;
            piece = Piece{
                {OperandByte, static_cast<std::uint8_t>(variable ? 1 : 2), 0, static_cast<std::uint8_t>(lo)},
                4};
            if (variable) UsedVariables.insert(c);
            if (UsedLetters.find(c) == std::string::npos) UsedLetters += c;
        } else if (c == 'I' && k > 0 && word[k - 1] == 'P') {
            piece = Piece{{'p'}, 1};
            --k;
        } else {
            // An unknown last letter gives emispelled, an unknown earlier one esintaxfault.
            throw EFormulaError(last ? emispelled : esintaxfault);
        }
        // Every piece but the last carries a trailing '*', so "XY" becomes X*Y once the pieces are
        // written front to back.
        if (!last) piece.Bytes[piece.Count++] = '*';
        pieces.push_back(piece);
    }
    ByteArray bytes;
    bytes.reserve(5 * pieces.size() + 2);
    for (std::size_t k = pieces.size(); k-- > 0;)
        bytes.insert(bytes.end(), pieces[k].Bytes, pieces[k].Bytes + pieces[k].Count);
    // A function code is joined to the letters before it as a product: "XSIN(" is X*SIN(.
    if (functionFound) {
        if (letterEnd > 0) bytes.push_back('*');
        bytes.push_back(static_cast<std::uint8_t>(code));
    }
    return bytes;
}

void TFunctionParserBytes_64::ReadTokenSequence() {
    TokenSequence.clear();
    // A lone OperandByte too near the end to hold a whole record is kept as a one-byte token.
    for (std::int32_t i = 0; i <= Tokens.Last;) {
        const std::uint8_t b = Tokens.Data[i];
        if (b == OperandByte && i + 3 <= Tokens.Last) {
            TokenSequence.push_back(
                TParserToken{b, Tokens.Data[i + 1],
                             static_cast<std::uint16_t>(Tokens.Data[i + 2] << 8 | Tokens.Data[i + 3])});
            i += 4;
        } else {
            TokenSequence.push_back(TParserToken{b, 0, 0});
            ++i;
        }
    }
}

namespace {

// Operands are classed by kind: 1 is a variable, while 2 (parameters) and 3 (literals) are both
// constants; any other kind is Invalid.
TTokenClass ClassOf(const TParserToken& t) {
    if (!t.IsOperand()) return TokenClassTable[t.Code];
    if (t.Kind == 1) return TTokenClass::Variable;
    if (t.Kind == 2 || t.Kind == 3) return TTokenClass::Constant;
    return TTokenClass::Invalid;
}

// Which class may follow which: after '(' or an operator come an operand, a function or '(' (and
// after '(' also a MinusSign); after an operand or ')' only ')' or an operator; after a function
// only '('.
bool IsBadSequence(TTokenClass previous, TTokenClass current) {
    using C = TTokenClass;
    if (current == C::Invalid) return true;
    switch (previous) {
    case C::Open:
        return !(current == C::Open || current == C::MinusSign || current == C::Constant ||
                 current == C::Variable || current == C::Function);
    case C::Close:
    case C::Constant:
    case C::Variable:
        return !(current == C::Close || current == C::Operator);
    case C::Operator:
    case C::MinusSign:
        return !(current == C::Open || current == C::Constant || current == C::Variable ||
                 current == C::Function);
    case C::Function:
        return current != C::Open;
    case C::Invalid:
        return true;
    }
    return true;
}

} // namespace

std::string TFunctionParserBytes_64::CheckSyntax() const {
    if (TokenSequence.empty()) return ereducestonothing;
    // Starting from Open and checking a final Close treat the formula as if bracketed, so it
    // cannot start with an operator or end with an operator or a function.
    TTokenClass previous = TTokenClass::Open;
    for (const auto& t : TokenSequence) {
        const TTokenClass current = ClassOf(t);
        if (IsBadSequence(previous, current)) return esintaxfault;
        previous = current;
    }
    if (IsBadSequence(previous, TTokenClass::Close)) return esintaxfault;
    return enoerror;
}

void TFunctionParserBytes_64::ComputeBracketMatches() {
    // Each matched bracket points at its partner; unmatched entries stay -1, which FindOperator
    // and PostfixOfAtom treat as reaching end.
    BracketMatch.assign(TokenSequence.size(), -1);
    std::vector<std::int32_t> open;
    for (std::size_t i = 0; i < TokenSequence.size(); ++i) {
        const std::uint8_t c = TokenSequence[i].Code;
        if (c == '(') {
            open.push_back(static_cast<std::int32_t>(i));
        } else if (c == ')' && !open.empty()) {
            BracketMatch[i] = open.back();
            BracketMatch[static_cast<std::size_t>(open.back())] = static_cast<std::int32_t>(i);
            open.pop_back();
        }
    }
}

// Scans [first, end) at bracket depth 0 for one of operators, jumping over each bracketed group; a
// ')' also stops the scan. Returns end when nothing is found or a group runs past end.
std::size_t TFunctionParserBytes_64::FindOperator(std::size_t first, std::size_t end,
                                                  const char* operators) const {
    for (std::size_t i = first; i < end; ++i) {
        const std::uint8_t c = TokenSequence[i].Code;
        if (c == '(') {
            const std::int32_t m = BracketMatch[i];
            if (m < 0 || static_cast<std::size_t>(m) >= end) return end;
            i = static_cast<std::size_t>(m);
        } else if (c == ')' || IsOneOf(c, operators)) {
            return i;
        }
    }
    return end;
}

// Accepts an exponent that, apart from enclosing brackets and one leading '#', is a single '1' or
// a literal with an integral value below 2^31 in magnitude. (-3) gives n = -3, while 2.5 or a
// parameter gives false.
bool TFunctionParserBytes_64::IsIntegerExponent(std::size_t first, std::size_t end, std::int32_t& n) const {
    while (end - first >= 2 && TokenSequence[first].Code == '(' && TokenSequence[end - 1].Code == ')') {
        ++first;
        --end;
    }
    bool negative = false;
    if (first < end && TokenSequence[first].Code == '#') {
        negative = true;
        ++first;
    }
    if (end - first != 1) return false;
    const TParserToken& t = TokenSequence[first];
    if (t.Code == '1') {
        n = 1;
    } else if (t.IsOperand() && t.Kind == 3) {
        const double v = ConstantPool[t.Slot];
        // Beyond 32 bits the exponent stays a general power.
        if (!(std::fabs(v) < 2147483648.0) || v != std::trunc(v)) return false;
        n = static_cast<std::int32_t>(v);
    } else {
        return false;
    }
    if (negative) n = -n;
    return true;
}

// Rewrites each '^' with an integer exponent in one pass, building the new sequence in out and
// searching for each base among the tokens already output. A base that is itself an expanded power
// is then one bracketed unit, so x^2^3 squares the square.
void TFunctionParserBytes_64::ExpandIntegerPowers() {
    ComputeBracketMatches();
    // remainingBytes is the byte size of the input still unread, so out.Bytes plus remainingBytes
    // is the size of the whole formula at each step.
    std::size_t remainingBytes = 0;
    for (const auto& t : TokenSequence)
        remainingBytes += t.ByteCount();

    TExpansionOutput out;
    out.Tokens.reserve(TokenSequence.size());
    std::vector<TParserToken> base;
    std::size_t i = 0;
    while (i < TokenSequence.size()) {
        const TParserToken& t = TokenSequence[i];
        std::int32_t n = 0;
        std::size_t exponentEnd = 0;
        if (t.Code == '^') {
            exponentEnd = FindOperator(i + 1, TokenSequence.size(), "*+-/^");
        }
        // Any other token is copied, including a '^' with a non-integer exponent, which
        // PostfixOfPower turns into exp and ln.
        if (t.Code != '^' || !IsIntegerExponent(i + 1, exponentEnd, n)) {
            out.Push(t);
            remainingBytes -= t.ByteCount();
            ++i;
            continue;
        }
        std::size_t exponentBytes = 0; // "^" and the exponent
        for (std::size_t k = i; k < exponentEnd; ++k)
            exponentBytes += TokenSequence[k].ByteCount();
        remainingBytes -= exponentBytes;

        // The base ends before "^" and starts after the nearest operator or
        // unmatched "(" at depth 0; brackets and operands count as units.
        std::size_t baseStart = out.Tokens.size();
        std::int32_t depth = 0;
        while (baseStart > 0) {
            const TParserToken& b = out.Tokens[baseStart - 1];
            if (b.Code == ')') {
                ++depth;
            } else if (b.Code == '(') {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && IsOneOf(b.Code, "*+-/^#")) {
                break;
            }
            --baseStart;
        }
        // The base tokens are copied before out is truncated, because ExpandIntegerPower writes
        // the chain where the base stood.
        base.assign(out.Tokens.begin() + static_cast<std::ptrdiff_t>(baseStart), out.Tokens.end());
        std::size_t baseBytes = 0;
        for (const auto& b : base)
            baseBytes += b.ByteCount();

        const std::uint32_t m =
            n < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(n)) : static_cast<std::uint32_t>(n);
        // Refuse only growth: a long formula of squares shrinks as it expands.
        const std::uint64_t before = out.Bytes + exponentBytes + remainingBytes;
        const std::uint64_t grown =
            (out.Bytes - baseBytes) + SquareChainBytes(baseBytes, m) + (n < 0 ? 6 : 2) + remainingBytes;
        // Refused only when the formula both grows and exceeds MaxTokenBytes. Example: x^2 with a
        // 4-byte x and a 4-byte constant costs 4 + 5 = 9 bytes before and (D(x)) costs 2 + 7 = 9
        // after.
        if (grown > before && grown > MaxTokenBytes) throw EFormulaError(eformulatoolong);

        out.Tokens.resize(baseStart);
        out.Bytes -= baseBytes;
        ExpandIntegerPower(base, n, out);
        // Parsing resumes after the exponent, so the '^' and its exponent tokens are never copied.
        i = exponentEnd;
    }
    TokenSequence.swap(out.Tokens);
}

// Works left to right at depth 0, so a-b+c becomes a b - c +. An empty range emits nothing.
void TFunctionParserBytes_64::PostfixOfSum(std::size_t first, std::size_t end, ByteArray& code) const {
    std::size_t p = FindOperator(first, end, "+-");
    PostfixOfProduct(first, p, code);
    while (p < end && IsOneOf(TokenSequence[p].Code, "+-")) {
        const std::uint8_t op = TokenSequence[p].Code;
        const std::size_t q = FindOperator(p + 1, end, "+-");
        PostfixOfProduct(p + 1, q, code);
        code.push_back(op);
        p = q;
    }
}

// The same scheme one level down: a/b*c becomes a b / c *.
void TFunctionParserBytes_64::PostfixOfProduct(std::size_t first, std::size_t end, ByteArray& code) const {
    std::size_t p = FindOperator(first, end, "*/");
    PostfixOfPower(first, p, code);
    while (p < end && IsOneOf(TokenSequence[p].Code, "*/")) {
        const std::uint8_t op = TokenSequence[p].Code;
        const std::size_t q = FindOperator(p + 1, end, "*/");
        PostfixOfPower(p + 1, q, code);
        code.push_back(op);
        p = q;
    }
}

void TFunctionParserBytes_64::PostfixOfPower(std::size_t first, std::size_t end, ByteArray& code) const {
    if (first >= end) return;
    // A leading '#' negates the whole power, so -x^y is -(x^y).
    const bool negate = TokenSequence[first].Code == '#';
    if (negate) ++first;
    // a^b^c is (a^b)^c = exp(c ln(exp(b ln a))): the pieces' code comes last
    // piece first, so walk the depth-0 "^" from the right.
    std::size_t pieceEnd = end;
    // For a^b the code is b a F * C, that is exp(b ln a), with F and C the LN and EXP codes of
    // FunctionTable; each further depth-0 '^' adds one more F * C.
    std::size_t powers = 0;
    std::size_t k = end;
    while (k > first) {
        --k;
        const std::uint8_t c = TokenSequence[k].Code;
        // A ')' jumps to its '(' so that a '^' inside brackets is left for the inner recursion.
        if (c == ')') {
            const std::int32_t m = BracketMatch[k];
            if (m >= static_cast<std::int32_t>(first)) k = static_cast<std::size_t>(m);
        } else if (c == '^') {
            PostfixOfAtom(k + 1, pieceEnd, code);
            pieceEnd = k;
            ++powers;
        }
    }
    PostfixOfAtom(first, pieceEnd, code);
    for (std::size_t j = 0; j < powers; ++j) {
        code.push_back('F');
        code.push_back('*');
        code.push_back('C');
    }
    if (negate) code.push_back('#');
}

void TFunctionParserBytes_64::PostfixOfAtom(std::size_t first, std::size_t end, ByteArray& code) const {
    if (first >= end) return;
    const TParserToken& t = TokenSequence[first];
    std::size_t rest = first + 1;
    // An unmatched or out-of-range bracket closes at end.
    auto closing = [&](std::size_t open) -> std::size_t {
        const std::int32_t m = BracketMatch[open];
        return m < 0 || static_cast<std::size_t>(m) >= end ? end : static_cast<std::size_t>(m);
    };
    // A bracketed group is parsed as a full sum.
    if (t.Code == '(') {
        const std::size_t close = closing(first);
        PostfixOfSum(first + 1, close, code);
        rest = close + 1;
    } else if (!t.IsOperand() && t.Code >= 'A' && t.Code <= 'R' && first + 1 < end &&
               TokenSequence[first + 1].Code == '(') {
        // A function letter from 'A' to 'R' followed by '(' emits its argument, then its code, so
        // SIN(x) becomes x B.
        const std::size_t close = closing(first + 1);
        PostfixOfSum(first + 2, close, code);
        code.push_back(t.Code);
        rest = close + 1;
    } else {
        AppendToken(code, t);
    }
    // Anything left (only text around a ";") stays where it stood; the code
    // generators refuse it.
    for (std::size_t i = rest; i < end; ++i)
        AppendToken(code, TokenSequence[i]);
}

// Simulates the postfix stack: operands, '1' and 'p' push one, the four binary operators pop one
// net, and function codes and '#' replace the top. Example: b a F * C peaks at 2.
void TFunctionParserBytes_64::ComputeStackDepth() {
    std::int32_t count = 0;
    StackDepth = 0;
    // The skip of three bytes passes over the rest of an operand record so that its slot bytes are
    // never read as operators.
    for (std::size_t i = 0; i < Postfix.size(); ++i) {
        const std::uint8_t c = Postfix[i];
        if (c == OperandByte) {
            ++count;
            i += 3;
        } else if (c == '1' || c == 'p') {
            ++count;
        } else if (c == '+' || c == '-' || c == '*' || c == '/') {
            --count;
        }
        if (count > StackDepth) StackDepth = count;
    }
}

void InitFunctionParserUnit() {
    GlobalParser = std::make_unique<TFunctionParserBytes_64>();
}

void FreeGlobalParser() {
    GlobalParser.reset();
}

// Formats x in fixed notation rounded to width + 2 significant digits (kept between 1 and 17),
// then cut to width characters. An integer part wider than width, or a negative width, gives the
// value rounded to an integer instead. Example: 3.14159 with width 5 gives "3.141590", cut to
// "3.141"; 12345.6 with width 3 gives "12346".
std::string FormatFloatWidth(double x, std::int32_t width) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    if (x == 0.0) x = 0.0; // no "-0"
    char buf[400];
    // Round to width + 2 significant digits, shown in fixed notation.
    const int precision = width + 2 < 1 ? 1 : (width + 2 > 17 ? 17 : width + 2);
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision - 1);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    // from_chars accepts no leading '+', so a positive exponent's sign is stepped over; a '-' is
    // parsed with the digits.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    // The scientific exponent tells where the leading digit sits, so this many places after the
    // point leave exactly precision significant digits, clamped to 0 through 15.
    int decimals = precision - 1 - exponent;
    if (decimals < 0) decimals = 0;
    if (decimals > 15) decimals = 15;
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    const std::size_t point = s.find('.');
    const std::size_t integerLength = point == std::string::npos ? s.size() : point;
    if (width < 0 || integerLength > static_cast<std::size_t>(width)) {
        // Never drop digits of the integer part: round to the nearest integer.
        double whole = std::nearbyint(x);
        if (whole == 0.0) whole = 0.0;
        r = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
        return std::string(buf, r.ptr);
    }
    // Cutting drops trailing digits without rounding them, and a cut that ends on the point drops
    // the point too.
    if (s.size() > static_cast<std::size_t>(width)) s.resize(static_cast<std::size_t>(width));
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
