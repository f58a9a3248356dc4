#include "jobcost/qbxmlkit/basCommonProcs.h"

#include "jobcost/qbxmlkit/TextSearch.h"
#include "jobcost/qbxmlkit/basGlobals.h"

#include <algorithm>
#include <limits>

namespace qbxmlkit {

namespace {

constexpr size_t kEmptyFormWindow = 100;

// 0-based position of pattern lying wholly inside [from, from + window), or npos. Only the window
// is searched: an occurrence beyond it would not count.
size_t FindInWindow(const std::string& text, const std::string& pattern, size_t from, size_t window)
{
    if (from >= text.size()) return std::string::npos;
    size_t at = std::string_view(text).substr(from, window).find(pattern);
    return at == std::string_view::npos ? at : from + at;
}

} // namespace

std::string getElementValue(const std::string& text, const std::string& name, int32_t& foundPos,
                            int32_t& searchPos, bool required, const std::string& context)
{
    if (searchPos < 1) RaiseRuntimeError(errInvalidProcedureCall);
    if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaiseRuntimeError(errOverflow);
    const size_t from = static_cast<size_t>(searchPos) - 1;
    const size_t npos = std::string::npos;

    size_t empty = std::min(FindInWindow(text, "<" + name + "/>", from, kEmptyFormWindow),
                            FindInWindow(text, "<" + name + " />", from, kEmptyFormWindow));
    const std::string opening = "<" + name + ">";
    // With the empty form close by, only a filled form before it matters: the search for one stops
    // there instead of running on through the rest of the text.
    size_t open = npos;
    if (from < text.size()) {
        if (empty != npos)
            open = std::string_view(text).substr(0, empty).find(opening, from);
        else
            open = FindInText(text, opening, from);
    }

    std::string value;
    if (empty != npos && (open == npos || empty < open)) {
        foundPos = static_cast<int32_t>(empty + 1);
        searchPos = static_cast<int32_t>(text.find("/>", empty) + 1);
        return value;
    }
    if (open != npos) {
        size_t start = open + opening.size();
        foundPos = static_cast<int32_t>(start + 1);
        size_t close = FindInText(text, "</" + name + ">", start);
        searchPos = close == npos ? 0 : static_cast<int32_t>(close + 1);
        if (close != npos) value = text.substr(start, close - start);
    } else {
        foundPos = searchPos;
    }
    if (value.empty() && required)
        RaiseEmptyElementError(context + opening, "QbXmlKit.basCommonProcs.getElementValue");
    return value;
}

void RaiseEmptyElementError(const std::string& what, const std::string& source)
{
    std::string description =
        "The response returned a an empty '" + what + "'.\r\nThis element is not allowed to be empty.";
    GlobalMyErr()->Raise(nullptr, PARING, source, description);
    // Raise returns only for a record numbered 0, which PARING is not; a replaced error object
    // that fails to throw still must not let the caller go on.
    RaiseError(PARING, source, description);
}

} // namespace qbxmlkit
