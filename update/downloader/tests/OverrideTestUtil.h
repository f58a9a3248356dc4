// Helpers for the override language tests: a plain symbol table and a tree form of items.
#pragma once

#include "update/downloader/OverrideExpression.h"

#include <map>
#include <string>

// The tree of an item: calls as NAME(p1,p2), literals as TRUE, FALSE, 2, "text", errors as ERR.
inline std::string Tree(const COverrideExpression& item)
{
    switch (item.kind) {
    case OverrideKind::Bool: return item.boolValue ? "TRUE" : "FALSE";
    case OverrideKind::Number: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", item.numberValue);
        return buffer;
    }
    case OverrideKind::String: return "\"" + item.text + "\"";
    case OverrideKind::Error: return "ERR";
    case OverrideKind::Func:
    case OverrideKind::Param: {
        std::string out = item.name + "(";
        for (size_t i = 0; i < item.parameters.size(); ++i) out += (i ? "," : "") + Tree(item.parameters[i]);
        return out + ")";
    }
    default: return "?";
    }
}
