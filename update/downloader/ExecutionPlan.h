// An override program made ready to run: Parse turns the text into one SET item per override,
// Validate checks the items against the function table (comments say what is wrong), Execute
// runs them in order against a row's symbols. A failing item does not stop later ones.
#pragma once

#include "update/downloader/OverrideExpression.h"

#include <string>
#include <vector>

class ExecutionPlan {
public:
    ExecutionPlan() = default;
    ExecutionPlan(const ExecutionPlan&) = delete;
    ExecutionPlan& operator=(const ExecutionPlan&) = delete;

    // True when the whole text is one or more overrides separated by ";". A syntax error is
    // recorded (and traced) as "syntax error", nesting past the parser's 200-entry stack as
    // "parser stack overflow"; items pushed before the error stay. Nothing goes to standard
    // output. Parses of different plans may run at the same time.
    bool Parse(const std::string& text);
    // The last parse's error; empty when it had none.
    const std::string& GetParseError() const { return m_parseError; }
    void SetParseError(const std::string& message);
    void PushItem(const COverrideExpression& item);
    bool Validate();
    // S_OK when every item ran, else the result of the last failure (its message is a comment).
    HRESULT Execute(CSymbolTable& symbols);

    const std::vector<std::string>& GetComments() const { return m_comments; }
    const std::vector<COverrideExpression>& GetItems() const { return m_items; }

private:
    std::vector<COverrideExpression> m_items;
    std::vector<std::string> m_comments;
    std::string m_parseError;
};
