// Values of the override language, the small programs a content row carries in DynamicFieldInfo
// ("FORCED = NOT FileExists(AddPathSep(HomeDir) & FileName)"). One type serves as value and as
// plan item: a Func item names a function, an operator, a variable or SET, with its parameters.
//
// Names are looked up in one fixed function table without regard to case. A handler evaluates
// its own parameters, so AND, OR and the IIF forms evaluate only what they need. Failures are
// thrown as an Error value (result E_UNEXPECTED and a message) and caught per plan item by
// ExecutionPlan.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <string>
#include <vector>

enum class OverrideKind : uint32_t { None = 0, Bool = 1, Number = 2, String = 3, Func = 4, Param = 6, Error = 7 };

// The scanner's tokens (OverrideScanner.h); the value constructor takes one with its text.
enum class OverrideToken : int {
    End = 0,
    Separator,    // ;
    Equal,        // =
    Var,          // a name that is no keyword
    Setting,      // FORCED, SNOOZEABLE, DOWNLOAD_FILE
    ParenLeft,    // (
    ParenRight,   // )
    Comma,        // ,
    String,       // "..."
    FunctionName, // a function keyword, or a name directly followed by "("
    Number,
    Concat,       // &
    True,
    False,
    Or,
    Xor,
    And,
    Not,
    Character,    // any other single character: no rule accepts it
    TooLong,      // a token past the scanner's limit
};

class CSymbolTable;

class COverrideExpression {
public:
    COverrideExpression() = default;
    COverrideExpression(OverrideKind kind, const std::string& text) { SetFromString(kind, text); }
    explicit COverrideExpression(bool value) : kind(OverrideKind::Bool), boolValue(value) {}
    explicit COverrideExpression(double value) : kind(OverrideKind::Number), numberValue(value) {}
    explicit COverrideExpression(const std::string& value) : kind(OverrideKind::String), text(value) {}
    explicit COverrideExpression(const char* value) : COverrideExpression(std::string(value ? value : "")) {}

    // A token's value: FunctionName gives Func, Number a Number, True and False a Bool, any
    // other token a String; the text is then set as that kind's value.
    static COverrideExpression FromToken(OverrideToken token, const std::string& text);
    // A symbol's value from its text: the kind the function table gives the name (None when the
    // table has no such name).
    static COverrideExpression FromSymbol(const std::string& symbolName, const std::string& text);
    static COverrideExpression MakeError(HRESULT result, const std::string& message = {});

    // None and String: the text; Bool: true for "TRUE", "1" or "T" in any case; Number: the text
    // read as a double; Func: the name; Param and Error: the kind only.
    void SetFromString(OverrideKind kind, const std::string& text);

    // The form a row stores: Bool "1"/"0", Number "%f", Error "0x" and the result in lower-case
    // hexadecimal, others their text. Also stored in text.
    std::string GetValueText();
    // The form trace lines show. Also stored in text.
    std::string ToString();
    static std::string TypeName(uint32_t kind);
    static std::string TypeName(OverrideKind kind) { return TypeName(static_cast<uint32_t>(kind)); }
    // The table's result kind for a Func item with a known name, Func for an unknown one, else
    // the value's own kind.
    OverrideKind ValueKind() const;

    // Appends what is wrong with the item to comments; true when nothing is.
    bool Validate(int depth, std::vector<std::string>& comments) const;
    // The item's value; throws an Error value on failure.
    COverrideExpression Execute(CSymbolTable& symbols) const;

    OverrideKind kind = OverrideKind::None;
    std::string name;
    bool boolValue = false;
    double numberValue = 0.0;
    std::string text;
    HRESULT result = S_OK;
    std::vector<COverrideExpression> parameters;
};

// The symbols a program reads and writes: the columns of one content row.
class CSymbolTable {
public:
    virtual ~CSymbolTable() = default;
    virtual COverrideExpression GetSymbol(const std::string& name) = 0;
    virtual int32_t SetSymbol(const std::string& name, COverrideExpression& value) = 0;
    // The folder the files a program tests must lie in (ProjectFolder.h); empty refuses every path.
    virtual std::string ProjectFolder() const { return {}; }

    // Nesting depth of the running evaluation; indents trace lines.
    int32_t depth = 0;
};

// One row of the function table.
using ScriptHandler = COverrideExpression& (*)(const COverrideExpression& call, COverrideExpression& result,
                                               CSymbolTable& symbols);
struct ScriptFunction {
    const char* name;
    ScriptHandler handler;
    OverrideKind resultKind;
    bool settable;
    uint32_t parameterCount;
    OverrideKind parameterKinds[5];
};

// The row whose name equals name without regard to case; null when none.
const ScriptFunction* FindScriptFunction(const std::string& name);
