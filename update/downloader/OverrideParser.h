// The parser of the override language and the actions that build plan items.
//
//   override_string := override { ";" override }        (the whole text)
//   override        := SETTING "=" expression           (pushes SET(setting, expression))
//   expression      := term { op term }                 ops loosest first: "&", OR, XOR, AND; all
//                                                       left-associative
//   term            := VAR | SETTING | TRUE | FALSE | NUMBER | STRING | NOT term
//                    | "(" expression ")" | FUNCTION_NAME "(" expression { "," expression } ")"
//
// Operators become calls of the function of their name (CONCAT for "&"), so "a AND b" and
// "AND(a, b)" build the same item. The parser counts the entries a table-driven LALR(1) parser of
// this grammar would hold and fails past 200 of them, as such a parser's stack does. An item tree
// deeper than 200 levels fails the same way ("parser stack overflow"), whatever built it (a long
// chain of one operator nests as deep as its length): everything that walks a plan's items
// (validation, execution, copies) recurses once per level.
#pragma once

#include "update/downloader/ExecutionPlan.h"
#include "update/downloader/OverrideScanner.h"

#include <string>

class OverrideParser {
public:
    static constexpr int kMaxStack = 200;
    static constexpr int kMaxTreeDepth = 200;

    OverrideParser(ExecutionPlan& plan, const std::string& text) : m_plan(plan), m_scanner(text) {}
    // True when the whole text was accepted.
    bool Run();

private:
    struct SyntaxError {};
    struct StackOverflow {};
    struct TokenTooLong {};

    void Advance();
    void Push(int entries);
    void Pop(int entries) { m_depth -= entries; }
    void Expect(OverrideToken token);
    // An item with the depth of its tree (1 for a leaf).
    struct Built {
        COverrideExpression item;
        int depth = 1;
    };
    void ParseOverride();
    Built ParseExpression(int minPrecedence);
    Built ParseTerm();
    // 1 + the deepest of the parts; past kMaxTreeDepth a stack overflow.
    int Deeper(int depth);

    ExecutionPlan& m_plan;
    OverrideScanner m_scanner;
    OverrideToken m_token = OverrideToken::End;
    std::string m_text;
    int m_depth = 0;
};

// The parser's actions.
COverrideExpression CreateVariable(const std::string& name);
void AssignSetting(ExecutionPlan& plan, COverrideExpression setting, COverrideExpression value);
COverrideExpression EvaluateFunction(COverrideExpression nameItem, COverrideExpression& list);
COverrideExpression StartParameterList(COverrideExpression item);
COverrideExpression& AppendParameter(COverrideExpression& list, COverrideExpression item);
COverrideExpression BuildOperator(const char* name, COverrideExpression left, COverrideExpression right);
COverrideExpression BuildOperator(const char* name, COverrideExpression operand);
