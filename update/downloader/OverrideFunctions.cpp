/*
 * Runs the operators, functions, variable reads and assignments of the override language. A
 * handler typically checks its parameter count, then the kinds its parameters declare, runs them
 * through Execute and checks what came back before it fills result and returns it. A parameter may
 * itself be a call, so a nested expression is worked out by recursion, with the symbol table
 * handed down as the shared state. The two file tests first confine their path to the table's
 * project folder; SET writes a symbol and GetVar reads one.
 */
#include "update/downloader/OverrideFunctions.h"

#include "update/downloader/FileUtil.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

namespace {

// Being noreturn, it lets callers go on after a failed check without a return or an else. The
// throw also leaves the handlers further up, so one bad parameter abandons the whole plan item.
[[noreturn]] void Fail(const std::string& message) { throw COverrideExpression::MakeError(E_UNEXPECTED, message); }

// Must run before a handler indexes parameters: the vector's operator[] has no bounds check, so a
// call written with too few arguments has to stop here.
void ExpectCount(const COverrideExpression& call, size_t count, const std::string& message)
{
    if (call.parameters.size() != count) Fail(message);
}

// Tests the declared kind without running anything. For a Func item with a known name that is the
// table's result kind, so a wrong type is refused before the parameter has had any effect; an
// unknown name counts as Func and fails a test for Bool or String. The tests of .kind after
// Execute look at the value that really came back.
bool IsKind(const COverrideExpression& value, OverrideKind kind) { return value.ValueKind() == kind; }

// Short circuit shared by AND and OR. stopValue is the operand value that settles the answer
// alone: false for AND, true for OR. If the first operand has the other value, the answer is
// simply the second: TRUE AND x is x, and FALSE OR x is x. When the first settles it, the second
// is neither run nor checked for its kind, though the count check still demands both.
COverrideExpression& EvalBoolPair(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols,
                                  const std::string& op, bool stopValue)
{
    ExpectCount(call, 2, op + ": Expects 2 parameters");
    const auto& first = call.parameters[0];
    if (!IsKind(first, OverrideKind::Bool)) Fail(op + ": First Parameter [" + first.name + "]must be BOOL");
    COverrideExpression a = first.Execute(symbols);
    if (a.boolValue == stopValue) {
        result = COverrideExpression(stopValue);
        return result;
    }
    const auto& second = call.parameters[1];
    if (!IsKind(second, OverrideKind::Bool)) Fail(op + ": Second Parameter [" + second.name + "] must be BOOL");
    COverrideExpression b = second.Execute(symbols);
    result = COverrideExpression(b.boolValue);
    return result;
}

// Runs the condition and then one branch only: parameter 1 when it is true, parameter 2 when
// false. A lookup that would fail in the other branch therefore does no harm. The kind test is
// made on the chosen branch's result, and the other branch's kind is not looked at here.
COverrideExpression& EvalIIF(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols,
                             const std::string& op, OverrideKind expected)
{
    ExpectCount(call, 3, op + ": Expects 3 parameters");
    const auto& condition = call.parameters[0];
    if (!IsKind(condition, OverrideKind::Bool)) Fail(op + ": First Parameter [" + condition.name + "] must be BOOL");
    COverrideExpression flag = condition.Execute(symbols);
    if (flag.kind != OverrideKind::Bool) Fail(op + ": First Parameter result [" + flag.name + "] was not BOOL");
    bool second = flag.boolValue;
    COverrideExpression chosen = call.parameters[second ? 1 : 2].Execute(symbols);
    if (chosen.kind != expected)
        Fail(op + ": " + (second ? "Second" : "Third") + " Parameter result [" + chosen.name +
             "] was not correct type" + COverrideExpression::TypeName(expected));
    result = chosen;
    return result;
}

// Evaluates the one String parameter of call, with the messages of the function named op.
std::string EvalOneString(const COverrideExpression& call, CSymbolTable& symbols, const std::string& op,
                          const std::string& countMessage)
{
    ExpectCount(call, 1, countMessage);
    if (!IsKind(call.parameters[0], OverrideKind::String)) Fail(op + ": First Parameter must be string");
    COverrideExpression value = call.parameters[0].Execute(symbols);
    if (value.kind != OverrideKind::String) Fail(op + ": First Parameter Result not string");
    return value.text;
}

// The host path of a path a program names, or false (traced) when it lies outside the project.
bool PathInsideProject(CSymbolTable& symbols, const std::string& path, std::string& hostPath)
{
    // ProjectFolder is empty unless a symbol table overrides it, and an empty folder refuses every
    // path, so under such a table both file tests answer false.
    if (ConfineToProjectFolder(symbols.ProjectFolder(), path, &hostPath)) return true;
    ServiceTrace().TRACE("Refusing file outside the project folder: [%s]\n", path.c_str());
    return false;
}

} // namespace

COverrideExpression& ExecAND(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    return EvalBoolPair(call, result, symbols, "AND", false);
}

COverrideExpression& ExecOR(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    return EvalBoolPair(call, result, symbols, "OR", true);
}

// Neither operand can settle an exclusive or alone, so there is no short circuit: both run, in
// order, before either result is checked. For two Bools the answer is plain inequality, so TRUE
// XOR TRUE is false.
COverrideExpression& ExecXOR(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    ExpectCount(call, 2, "XOR: Expects 2 parameters");
    if (!IsKind(call.parameters[0], OverrideKind::Bool)) Fail("XOR: First Parameter must be BOOL");
    if (!IsKind(call.parameters[1], OverrideKind::Bool)) Fail("XOR: Second Parameter must be BOOL");
    COverrideExpression a = call.parameters[0].Execute(symbols);
    COverrideExpression b = call.parameters[1].Execute(symbols);
    if (a.kind != OverrideKind::Bool) Fail("XOR: First Parameter must be BOOL");
    if (b.kind != OverrideKind::Bool) Fail("XOR: Second Parameter must be BOOL");
    result = COverrideExpression(a.boolValue != b.boolValue);
    return result;
}

COverrideExpression& ExecNOT(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    ExpectCount(call, 1, "NOT: Expects 1 parameter");
    if (!IsKind(call.parameters[0], OverrideKind::Bool)) Fail("NOT: First Parameter must be BOOL");
    COverrideExpression a = call.parameters[0].Execute(symbols);
    if (a.kind != OverrideKind::Bool) Fail("NOT: First Parameter must be BOOL");
    result = COverrideExpression(!a.boolValue);
    return result;
}

COverrideExpression& ExecIIFS(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    return EvalIIF(call, result, symbols, "IIFS", OverrideKind::String);
}

COverrideExpression& ExecIIFB(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    return EvalIIF(call, result, symbols, "IIFB", OverrideKind::Bool);
}

COverrideExpression& ExecIIFN(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    return EvalIIF(call, result, symbols, "IIFN", OverrideKind::Number);
}

// Also the target of the "&" operator. Nothing is converted: a Number on either side fails instead
// of being turned into text. The first result is checked before the second parameter runs.
COverrideExpression& ExecConCat(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    ExpectCount(call, 2, "CONCAT: Expects 2 parameters");
    if (!IsKind(call.parameters[0], OverrideKind::String)) Fail("CONCAT: First Parameter must be string");
    if (!IsKind(call.parameters[1], OverrideKind::String)) Fail("CONCAT: Second Parameter must be string");
    COverrideExpression a = call.parameters[0].Execute(symbols);
    if (a.kind != OverrideKind::String) Fail("CONCAT: First Result must be string");
    COverrideExpression b = call.parameters[1].Execute(symbols);
    if (b.kind != OverrideKind::String) Fail("CONCAT: Second Result must be string");
    result = COverrideExpression(a.text + b.text);
    return result;
}

// The name to look up arrives as string data, so one the table lacks gives an ordinary false,
// where GetVar would fail. The table holds variables and settings besides functions, so those
// names answer true as well.
COverrideExpression& ExecIsUnderstood(const COverrideExpression& call, COverrideExpression& result,
                                      CSymbolTable& symbols)
{
    std::string text = EvalOneString(call, symbols, "ISUNDERSTOOD", "ISUNDERSTOOD: Expects 1 parameters");
    result = COverrideExpression(FindScriptFunction(text) != nullptr);
    return result;
}

COverrideExpression& ExecFileExists(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    std::string path = EvalOneString(call, symbols, "FileExists", "FileExists: Expects 1 parameters");
    ServiceTrace().TRACE("Checking for file: [%s]\n", path.c_str());
    std::string host;
    // The confinement test must come first: it fills host, and && keeps FileExistsByFind from
    // running on an empty path after a refusal.
    result = COverrideExpression(PathInsideProject(symbols, path, host) && FileExistsByFind(host));
    return result;
}

// True when the file's version equals or exceeds the wanted one. Wrong counts or kinds throw, but
// a refused path, a missing file, a file whose version cannot be read and a wanted version that
// does not parse all give false.
COverrideExpression& ExecFileVersionAtLeast(const COverrideExpression& call, COverrideExpression& result,
                                            CSymbolTable& symbols)
{
    const std::string op = "ExecFileVersionAtLeast";
    ExpectCount(call, 2, op + ": Expects 2 parameters");
    if (!IsKind(call.parameters[0], OverrideKind::String)) Fail(op + ": First Parameter must be string");
    if (!IsKind(call.parameters[1], OverrideKind::String)) Fail(op + ": Second Parameter must be string");
    COverrideExpression file = call.parameters[0].Execute(symbols);
    if (file.kind != OverrideKind::String) Fail(op + ": First Parameter Result not string");
    COverrideExpression version = call.parameters[1].Execute(symbols);
    if (version.kind != OverrideKind::String) Fail(op + ": Second Parameter Result not string");
    ServiceTrace().TRACE("Checking for file: [%s]\n", file.text.c_str());

    bool atLeast = false;
    std::string host;
    uint32_t fileHigh = 0, fileLow = 0, wantedHigh = 0, wantedLow = 0;
    // Each step needs the one before it: host is set by the first, and the version numbers count
    // only if both reads succeed. The high halves decide and the low halves matter only on a tie:
    // high 2, low 0 passes against 1 and 9, while 1 and 9 fails against 1 and 10.
    if (PathInsideProject(symbols, file.text, host) && FileExistsByFind(host) && GetFileVersion(host, fileHigh, fileLow) &&
        ParseVersionText(version.text, wantedHigh, wantedLow))
        atLeast = fileHigh > wantedHigh || (fileHigh == wantedHigh && fileLow >= wantedLow);
    result = COverrideExpression(atLeast);
    return result;
}

COverrideExpression& ExecAddPathSep(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    std::string text = EvalOneString(call, symbols, "AddPathSep", "AddPathSep: Expects 1 parameters");
    result = COverrideExpression(EnsureSuffix(text, "\\"));
    return result;
}

// The target is never executed; only its name is used, since running it would read the old value.
// The value is run after the target and both declared kinds have passed, so a refused assignment
// has no side effects.
COverrideExpression& ExecSET(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    ExpectCount(call, 2, "SET: Expects 2 parameters");
    const auto& target = call.parameters[0];
    const ScriptFunction* row = FindScriptFunction(target.name);
    // The order matters: settable may be read only once row is known not to be null.
    if (target.kind != OverrideKind::Func || row == nullptr || !row->settable)
        Fail("SET: First Parameter not a settable object");
    if (target.ValueKind() != call.parameters[1].ValueKind()) Fail("SET: Type mismatch.");
    COverrideExpression value = call.parameters[1].Execute(symbols);
    symbols.SetSymbol(target.name, value);
    // An assignment has no value to hand back, so success is an Error item carrying S_OK. It is
    // returned, not thrown, unlike the failures.
    result = COverrideExpression::MakeError(S_OK);
    return result;
}

// Reads the variable named by the call item itself, which has no parameters to evaluate.
COverrideExpression& ExecGetVar(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols)
{
    // A negative depth is taken as zero, because converted to size_t it would ask for an enormous
    // string.
    std::string indent(static_cast<size_t>(symbols.depth > 0 ? symbols.depth : 0), ' ');
    const ScriptFunction* row = FindScriptFunction(call.name);
    if (row == nullptr) {
        ServiceTrace().TRACE("%sError finding Variable [%s]: Unknown Name!\n", indent.c_str(), call.name.c_str());
        Fail("GetVar: Unknown Name");
    }
    ServiceTrace().TRACE("%sLooking up Variable [%s] of type %s\n", indent.c_str(), call.name.c_str(),
                         COverrideExpression::TypeName(call.ValueKind()).c_str());
    COverrideExpression value = symbols.GetSymbol(call.name);
    // GetSymbol is virtual and may return any kind, so its value is held to the kind the table
    // promises; IsKind has already let callers rely on that promise.
    if (value.kind != row->resultKind) Fail("GetVar: Type Mismatch");
    result = value;
    return result;
}
