/*
 * Turns override text into a list of items and then makes separate passes over it. Parsing fills
 * the list through PushItem; Validate and Execute walk it in order. Those two passes share
 * m_comments and clear it first, so the comments belong to the latest pass. Parse itself clears
 * just the error text, not the items.
 */
#include "update/downloader/ExecutionPlan.h"

#include "update/downloader/OverrideParser.h"
#include "update/downloader/ServiceContext.h"

bool ExecutionPlan::Parse(const std::string& text)
{
    ServiceTrace().TRACE("Parsing: %s\n", text.c_str());
    m_parseError.clear();
    try {
        OverrideParser parser(*this, text);
        return parser.Run();
    } catch (...) {
        // An exception becomes a plain false; GetParseError stays empty unless SetParseError was
        // called before it.
        return false;
    }
}

void ExecutionPlan::SetParseError(const std::string& message)
{
    m_parseError = message;
    ServiceTrace().TRACE("Parsing failed: %s\n", message.c_str());
}

void ExecutionPlan::PushItem(const COverrideExpression& item)
{
    m_items.push_back(item);
    ServiceTrace().TRACE("pushing # %d, %s\n", static_cast<int>(m_items.size()), m_items.back().ToString().c_str());
}

bool ExecutionPlan::Validate()
{
    auto& trace = ServiceTrace();
    m_comments.clear();
    trace.TRACE("Validating ExecutionPlan: Here we go....!\n");
    bool valid = true;
    for (size_t i = 0; i < m_items.size(); ++i) {
        trace.TRACE("Validating Execution Item # %d.\n", static_cast<int>(i));
        // After the first invalid item the rest are traced but not checked.
        if (valid) valid = m_items[i].Validate(1, m_comments);
        trace.TRACE("-- Done.\n");
    }
    trace.TRACE("The plan is: %s\n", valid ? "valid." : "INVALID.  Validation Comments:");
    trace.TRACE("That's all folks!\n");
    return valid;
}

HRESULT ExecutionPlan::Execute(CSymbolTable& symbols)
{
    auto& trace = ServiceTrace();
    m_comments.clear();
    symbols.depth = 0;
    HRESULT result = S_OK;
    trace.TRACE("ExecutingPlan: Here we go....!\n");
    for (size_t i = 0; i < m_items.size(); ++i) {
        trace.TRACE("Executing Item # %d.\n", static_cast<int>(i));
        try {
            m_items[i].Execute(symbols);
        } catch (const COverrideExpression& error) {
            trace.TRACE("Plan Execution threw exception");
            // An exception of another type leaves Execute and ends the run.
            result = error.result;
            m_comments.push_back(error.name);
        }
        trace.TRACE("-- Done.\n");
    }
    trace.TRACE("That's all folks!\n");
    return result;
}
