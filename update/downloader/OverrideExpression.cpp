/*
 * Builds, checks, runs and prints the nodes of a small script language, backed by a static table
 * of functions. A node's kind decides which of its fields count, such as name for a function,
 * numberValue for a number or result for an error. Validate and Execute both look a function up by
 * name in the table, the first to compare the parameters with its row, the second to call its
 * handler. Execute checks neither the number nor the kinds of parameters, so a tree should pass
 * Validate first. Results are nodes too, which GetValueText and ToString turn into text.
 */
#include "update/downloader/OverrideExpression.h"

#include "update/downloader/OverrideFunctions.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <charconv>
#include <cstdio>

namespace {

using K = OverrideKind;

// Each row gives name, handler, result kind, whether SET may assign to it, parameter count and
// parameter kinds. The row with the null name ends the search in FindScriptFunction, so new rows
// go above it. SET lists None for its parameters because Validate compares its two sides with each
// other instead.
const ScriptFunction kFunctions[] = {
    {"AND", ExecAND, K::Bool, false, 2, {K::Bool, K::Bool}},
    {"OR", ExecOR, K::Bool, false, 2, {K::Bool, K::Bool}},
    {"XOR", ExecXOR, K::Bool, false, 2, {K::Bool, K::Bool}},
    {"NOT", ExecNOT, K::Bool, false, 1, {K::Bool}},
    {"CONCAT", ExecConCat, K::String, false, 2, {K::String, K::String}},
    {"IIFS", ExecIIFS, K::String, false, 3, {K::Bool, K::String, K::String}},
    {"IIFB", ExecIIFB, K::Bool, false, 3, {K::Bool, K::Bool, K::Bool}},
    {"IIFN", ExecIIFN, K::Number, false, 3, {K::Bool, K::Number, K::Number}},
    {"IsUnderstood", ExecIsUnderstood, K::Bool, false, 1, {K::String}},
    {"FileVersionAtLeast", ExecFileVersionAtLeast, K::Bool, false, 2, {K::String, K::String}},
    {"FileExists", ExecFileExists, K::Bool, false, 1, {K::String}},
    {"AddPathSep", ExecAddPathSep, K::String, false, 1, {K::String}},
    {"SET", ExecSET, K::None, false, 2, {K::None, K::None}},
    {"AVAR", ExecGetVar, K::Bool, false, 0, {}},
    {"BVAR", ExecGetVar, K::Bool, false, 0, {}},
    {"CVAR", ExecGetVar, K::Bool, false, 0, {}},
    {"FORCED", ExecGetVar, K::Bool, true, 0, {}},
    {"HomeDir", ExecGetVar, K::String, true, 0, {}},
    {"FileName", ExecGetVar, K::String, true, 0, {}},
    {nullptr, nullptr, K::None, false, 0, {}},
};

// Writes six decimals whatever the locale, so 1.5 becomes "1.500000". The largest double needs 309
// digits before the point, which the buffer holds with room to spare.
std::string FormatNumber(double value)
{
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "nan";
    return std::string(buffer, r.ptr);
}

std::string Hex(HRESULT value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<uint32_t>(value));
    return buffer;
}

} // namespace

// Ignores case. The pointer leads into the static table, so callers never free it, and it is null
// for an unknown name.
const ScriptFunction* FindScriptFunction(const std::string& name)
{
    std::string wanted = ToUpper(name);
    for (const ScriptFunction* f = kFunctions; f->name != nullptr; ++f)
        if (ToUpper(f->name) == wanted) return f;
    return nullptr;
}

COverrideExpression COverrideExpression::FromToken(OverrideToken token, const std::string& text)
{
    OverrideKind kind = OverrideKind::String;
    switch (token) {
    case OverrideToken::FunctionName: kind = OverrideKind::Func; break;
    case OverrideToken::Number: kind = OverrideKind::Number; break;
    case OverrideToken::True:
    case OverrideToken::False: kind = OverrideKind::Bool; break;
    default: break;
    }
    return COverrideExpression(kind, text);
}

// The node takes the kind that the symbol's function returns, or None when the table does not know
// the symbol.
COverrideExpression COverrideExpression::FromSymbol(const std::string& symbolName, const std::string& text)
{
    const ScriptFunction* f = FindScriptFunction(symbolName);
    return COverrideExpression(f ? f->resultKind : OverrideKind::None, text);
}

COverrideExpression COverrideExpression::MakeError(HRESULT code, const std::string& message)
{
    COverrideExpression e;
    e.kind = OverrideKind::Error;
    e.result = code;
    e.name = message;
    return e;
}

void COverrideExpression::SetFromString(OverrideKind newKind, const std::string& value)
{
    kind = newKind;
    switch (kind) {
    case OverrideKind::None:
    case OverrideKind::String: text = value; break;
    case OverrideKind::Bool: {
        std::string upper = ToUpper(value);
        // Only these three spellings, in upper or lower case, are true; other text, such as "yes",
        // gives false.
        boolValue = upper == "TRUE" || upper == "1" || upper == "T";
        break;
    }
    case OverrideKind::Number: {
        // A leading number as the C library reads one, whatever the locale.
        const char* p = value.c_str();
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
        // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
        // " +2.5abc" gives 2.5, while "abc" and numbers out of range give 0.
        if (*p == '+') ++p;
        double number = 0.0;
        auto r = std::from_chars(p, value.c_str() + value.size(), number);
        numberValue = r.ec == std::errc() ? number : 0.0;
        break;
    }
    case OverrideKind::Func: name = value; break;
    default: break;
    }
}

// Gives a Bool as "1" or "0", which SetFromString reads back as the same value. The result is also
// kept in text, overwriting what was there, so the method cannot be const.
std::string COverrideExpression::GetValueText()
{
    switch (kind) {
    case OverrideKind::Bool: text = boolValue ? "1" : "0"; break;
    case OverrideKind::Number: text = FormatNumber(numberValue); break;
    case OverrideKind::Error: text = "0x" + Hex(result); break;
    default: break;
    }
    return text;
}

std::string COverrideExpression::ToString()
{
    switch (kind) {
    case OverrideKind::Bool: text = boolValue ? "true" : "false"; break;
    case OverrideKind::Number: text = FormatNumber(numberValue); break;
    case OverrideKind::Func: text = name + "()"; break;
    case OverrideKind::Param: {
        std::string joined;
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (i) joined += ',';
            joined += parameters[i].ToString();
        }
        text = joined;
        break;
    }
    case OverrideKind::Error:
        // MakeError(E_UNEXPECTED, ...) prints as "(Failed!):HResult: 0x8000ffff"; the message
        // stays in name and is not shown.
        text = std::string(SUCCEEDED(result) ? "(Succeeded!):" : "(Failed!):") + "HResult: 0x" + Hex(result);
        break;
    default: break;
    }
    return text;
}

// Validate passes table kinds in here, so these numbers have to stay in step with OverrideKind. 5
// has no name of its own and gives "unknown type".
std::string COverrideExpression::TypeName(uint32_t kind)
{
    switch (kind) {
    case 0: return "None";
    case 1: return "Bool";
    case 2: return "Number";
    case 3: return "String";
    case 4: return "Func";
    case 6: return "Param";
    case 7: return "Error";
    default: return "unknown type";
    }
}

// A function counts as the kind it returns, which lets IIFN stand where a Number is expected. An
// unknown function stays Func, a kind that no table row asks for.
OverrideKind COverrideExpression::ValueKind() const
{
    if (kind != OverrideKind::Func) return kind;
    const ScriptFunction* f = FindScriptFunction(name);
    return f ? f->resultKind : OverrideKind::Func;
}

// Appends its findings to comments without clearing earlier ones. Only functions are checked;
// other nodes pass as they are.
bool COverrideExpression::Validate(int depth, std::vector<std::string>& comments) const
{
    if (kind != OverrideKind::Func) return true;
    const ScriptFunction* f = FindScriptFunction(name);
    if (f == nullptr) {
        comments.push_back("Unknown command:" + name);
        return false;
    }
    bool valid = true;
    if (parameters.size() != f->parameterCount) {
        comments.push_back("Wrong # of parameters for " + name + " - expects " + std::to_string(f->parameterCount));
        valid = false;
    }
    if (ToUpper(name) == "SET" && parameters.size() == 2) {
        const COverrideExpression& target = parameters[0];
        const COverrideExpression& value = parameters[1];
        if (target.ValueKind() != value.ValueKind()) {
            comments.push_back("Type mismatch between " + target.name + " and " + value.name);
            valid = false;
        }
        const ScriptFunction* targetRow = FindScriptFunction(target.name);
        if (targetRow == nullptr || !targetRow->settable) {
            comments.push_back("Attempting to set unsettable object:" + target.name);
            valid = false;
        }
    } else {
        // The smaller count keeps the loop inside both lists: NOT with two parameters has only the
        // first one compared, after the wrong number has been noted.
        size_t places = std::min<size_t>(parameters.size(), f->parameterCount);
        for (size_t i = 0; i < places; ++i) {
            if (parameters[i].ValueKind() != f->parameterKinds[i]) {
                comments.push_back(name + ": Type mismatch for Parameter # " + std::to_string(i + 1) + " " +
                                   parameters[i].name + " - expected " + TypeName(f->parameterKinds[i]));
                valid = false;
            }
        }
    }
    // Parameters are checked up to the first invalid one, also below an item already found invalid,
    // so an unknown function is named even where its use is a type mismatch too.
    for (const auto& parameter : parameters)
        if (!parameter.Validate(depth + 1, comments)) return false;
    return valid;
}

COverrideExpression COverrideExpression::Execute(CSymbolTable& symbols) const
{
    ++symbols.depth;
    COverrideExpression value;
    if (kind == OverrideKind::Func) {
        const ScriptFunction* f = FindScriptFunction(name);
        // The handler receives this node with its parameters not yet evaluated, and puts its
        // answer in value.
        if (f != nullptr)
            f->handler(*this, value, symbols);
        else
            value = MakeError(E_UNEXPECTED);
    } else {
        // A node that is not a function evaluates to a copy of itself.
        value = *this;
    }
    --symbols.depth;
    return value;
}
