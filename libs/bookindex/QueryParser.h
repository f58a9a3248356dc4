// Splits a typed query into required ("+"), optional, excluded ("-") and phrase terms.
#pragma once

#include "platform/base/base.h"

#include <set>
#include <string>

class CQueryParser {
public:
    CQueryParser() = default;
    virtual ~CQueryParser() = default;

    // Mode 0: plain terms are optional; 1: plain terms are required; 2: the whole query is
    // one phrase. Other modes act as 0.
    HRESULT Parse(const std::string& query, int mode);

    std::set<std::string> CopyRequired() const { return m_required; }
    std::set<std::string> CopyOptional() const { return m_optional; }
    std::set<std::string> CopyExcluded() const { return m_excluded; }
    std::set<std::string> CopyPhrases() const { return m_phrases; }

    static std::string EscapeQuotes(const std::string& query);

private:
    enum class Kind { Plain, Required, Excluded };
    void Commit(std::string& word, Kind kind, bool quoted, bool closed, int mode);

    std::set<std::string> m_required;
    std::set<std::string> m_optional;
    std::set<std::string> m_excluded;
    std::set<std::string> m_phrases;
};
