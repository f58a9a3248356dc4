/*
 * Turns override text into SET items on an execution plan by recursive descent, with one token of
 * lookahead in m_token and its text in m_text. Run loops over the overrides, ParseOverride handles
 * one assignment, and ParseExpression and ParseTerm build its value bottom up through the action
 * functions below. Two limits run alongside: m_depth counts parser stack entries through Push and
 * Pop, and each Built carries the depth of its tree. Failures are thrown as private types and end
 * in Run. Each SET is pushed once its override is parsed, so earlier ones are already on the plan
 * if a later one fails.
 */
#include "update/downloader/OverrideParser.h"

#include "update/downloader/ServiceContext.h"

#include <algorithm>
#include <cstdio>

namespace {

// Binding of the binary operators, loosest first; 0 for any other token.
int Precedence(OverrideToken token)
{
    switch (token) {
    case OverrideToken::Concat: return 1;
    case OverrideToken::Or: return 2;
    case OverrideToken::Xor: return 3;
    case OverrideToken::And: return 4;
    default: return 0;
    }
}

// Call it only for a token with a nonzero Precedence; anything else would come out as AND.
const char* OperatorName(OverrideToken token)
{
    switch (token) {
    case OverrideToken::Concat: return "CONCAT";
    case OverrideToken::Or: return "OR";
    case OverrideToken::Xor: return "XOR";
    default: return "AND";
    }
}

} // namespace

// An unknown name does not stop the parse: it yields an Error item that takes the variable's place
// in the tree. A known name becomes a Func item without parameters.
COverrideExpression CreateVariable(const std::string& name)
{
    const ScriptFunction* f = FindScriptFunction(name);
    if (f == nullptr) {
        ServiceTrace().TRACE("Error creating Variable [%s]: Unknown Name!\n", name.c_str());
        return COverrideExpression::MakeError(E_UNEXPECTED);
    }
    ServiceTrace().TRACE("Creating Variable [%s] of type %s\n", name.c_str(),
                         COverrideExpression::TypeName(f->resultKind).c_str());
    return COverrideExpression(OverrideKind::Func, name);
}

// Parameter 0 is the setting and parameter 1 the value, the order ExecSET reads them in. The trace
// has to come before the moves, which empty both arguments.
void AssignSetting(ExecutionPlan& plan, COverrideExpression setting, COverrideExpression value)
{
    COverrideExpression set(OverrideKind::Func, "SET");
    ServiceTrace().TRACE("Assigning Setting:%s=%s\n", setting.ToString().c_str(), value.ToString().c_str());
    set.parameters.push_back(std::move(setting));
    set.parameters.push_back(std::move(value));
    plan.PushItem(set);
}

// Evaluates nothing: it moves the collected arguments into the call item. The Param item is only a
// carrier and is left without its parameters, so it is traced first.
COverrideExpression EvaluateFunction(COverrideExpression nameItem, COverrideExpression& list)
{
    ServiceTrace().TRACE("Evaluate Function [%s]. Params are %d:%s\n", nameItem.name.c_str(),
                         static_cast<int>(list.parameters.size()), list.ToString().c_str());
    for (auto& parameter : list.parameters) ServiceTrace().TRACE("[%s]\n", parameter.ToString().c_str());
    nameItem.parameters = std::move(list.parameters);
    ServiceTrace().TRACE("Function Result: (%s)\n", nameItem.ToString().c_str());
    return nameItem;
}

COverrideExpression StartParameterList(COverrideExpression item)
{
    COverrideExpression list;
    list.kind = OverrideKind::Param;
    list.parameters.push_back(std::move(item));
    return list;
}

COverrideExpression& AppendParameter(COverrideExpression& list, COverrideExpression item)
{
    list.parameters.push_back(std::move(item));
    return list;
}

COverrideExpression BuildOperator(const char* name, COverrideExpression left, COverrideExpression right)
{
    COverrideExpression call(OverrideKind::Func, name);
    call.parameters.push_back(std::move(left));
    call.parameters.push_back(std::move(right));
    return call;
}

COverrideExpression BuildOperator(const char* name, COverrideExpression operand)
{
    COverrideExpression call(OverrideKind::Func, name);
    call.parameters.push_back(std::move(operand));
    return call;
}

// Meant for one call per parser, since the scanner's position is not rewound. Empty text and a
// trailing ";" are syntax errors, because ParseOverride insists on a setting. A token that is too
// long is traced but sets no parse error on the plan.
bool OverrideParser::Run()
{
    try {
        m_depth = 1; // the start state
        Advance();
        ParseOverride();
        while (m_token == OverrideToken::Separator) {
            Push(1);
            Advance();
            ParseOverride();
            // Keeps the count level: start state and override_string make 2, ";" and the next
            // override make 4, and this returns to 2. The number of overrides is thus not limited
            // by the stack.
            Pop(2); // override_string ";" override, reduced to override_string
        }
        if (m_token != OverrideToken::End) throw SyntaxError{};
        return true;
    } catch (const SyntaxError&) {
        m_plan.SetParseError("syntax error");
    } catch (const StackOverflow&) {
        m_plan.SetParseError("parser stack overflow");
    } catch (const TokenTooLong&) {
        ServiceTrace().TRACE("Parsing stopped: a token is longer than %d characters\n",
                             static_cast<int>(OverrideScanner::kMaxTokenLength));
    }
    return false;
}

void OverrideParser::Advance()
{
    m_token = m_scanner.Next(m_text);
    if (m_token == OverrideToken::TooLong) throw TokenTooLong{};
}

void OverrideParser::Push(int entries)
{
    m_depth += entries;
    if (m_depth > kMaxStack) throw StackOverflow{};
}

// Leaves its token counted on the stack; the caller's later Pop has to include it.
void OverrideParser::Expect(OverrideToken token)
{
    if (m_token != token) throw SyntaxError{};
    Push(1);
    Advance();
}

// Needed besides Push because a chain of one operator keeps the stack flat while its tree grows: n
// operands give depth n. With the SET item on top, 199 operands reach exactly 200 and pass, and
// 200 fail.
int OverrideParser::Deeper(int depth)
{
    if (depth + 1 > kMaxTreeDepth) throw StackOverflow{};
    return depth + 1;
}

void OverrideParser::ParseOverride()
{
    if (m_token != OverrideToken::Setting) throw SyntaxError{};
    // Copied because Advance overwrites m_text.
    std::string setting = m_text;
    Push(1);
    Advance();
    Expect(OverrideToken::Equal);
    Built value = ParseExpression(1);
    Deeper(value.depth); // the SET item above it
    AssignSetting(m_plan, CreateVariable(setting), std::move(value.item));
    Pop(3);
    Push(1); // the override, reduced
}

// Precedence climbing: it takes operators binding at least as tightly as minPrecedence and leaves
// looser ones to the caller. In "a AND b OR c" the right side of AND is parsed with minimum 5, so
// it stops at OR, giving OR(AND(a, b), c). In "a & b OR c" the right side starts at 2 and takes
// the OR, giving CONCAT(a, OR(b, c)).
OverrideParser::Built OverrideParser::ParseExpression(int minPrecedence)
{
    Built left = ParseTerm();
    for (;;) {
        int precedence = Precedence(m_token);
        if (precedence == 0 || precedence < minPrecedence) return left;
        const char* name = OperatorName(m_token);
        Push(1);
        Advance();
        // The + 1 makes operators left-associative: "a & b & c" becomes CONCAT(CONCAT(a, b), c).
        Built right = ParseExpression(precedence + 1);
        Pop(2);
        const int depth = Deeper(std::max(left.depth, right.depth));
        left.item = BuildOperator(name, std::move(left.item), std::move(right.item));
        left.depth = depth;
    }
}

OverrideParser::Built OverrideParser::ParseTerm()
{
    // Each branch leaves one entry, the term, on the counted stack.
    switch (m_token) {
    case OverrideToken::Var:
    case OverrideToken::Setting: {
        Push(1);
        std::string name = m_text;
        Advance();
        return {CreateVariable(name), 1};
    }
    case OverrideToken::True:
    case OverrideToken::False:
    case OverrideToken::Number:
    case OverrideToken::String: {
        Push(1);
        COverrideExpression value = COverrideExpression::FromToken(m_token, m_text);
        Advance();
        return {std::move(value), 1};
    }
    case OverrideToken::Not: {
        Push(1);
        Advance();
        // The operand is a term, not an expression, so NOT binds tighter than any binary operator:
        // "NOT a AND b" is AND(NOT(a), b).
        Built operand = ParseTerm();
        Pop(1);
        const int depth = Deeper(operand.depth);
        return {BuildOperator("NOT", std::move(operand.item)), depth};
    }
    case OverrideToken::ParenLeft: {
        Push(1);
        Advance();
        Built inner = ParseExpression(1);
        Expect(OverrideToken::ParenRight);
        Pop(2);
        // Parentheses add no item, so the tree depth stays as it was; their nesting is bounded by
        // Push alone.
        return inner;
    }
    case OverrideToken::FunctionName: {
        Push(1);
        COverrideExpression nameItem = COverrideExpression::FromToken(m_token, m_text);
        Advance();
        Expect(OverrideToken::ParenLeft);
        // At least one argument is required, so "F()" is a syntax error.
        Built first = ParseExpression(1);
        int deepest = first.depth;
        COverrideExpression list = StartParameterList(std::move(first.item));
        while (m_token == OverrideToken::Comma) {
            Push(1);
            Advance();
            Built next = ParseExpression(1);
            deepest = std::max(deepest, next.depth);
            AppendParameter(list, std::move(next.item));
            // Drops the comma and its argument, so a long argument list does not use up the stack.
            Pop(2);
        }
        Expect(OverrideToken::ParenRight);
        Pop(3);
        const int depth = Deeper(deepest);
        return {EvaluateFunction(std::move(nameItem), list), depth};
    }
    default: throw SyntaxError{};
    }
}
