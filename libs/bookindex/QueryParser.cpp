/*
 * Splits a query in one pass over its characters. Parse builds a word along with its sign and
 * quote state, and Commit files it in the matching sets once the term ends. The sets are added to,
 * not cleared, so separate results need separate parsers.
 */
#include "libs/bookindex/QueryParser.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

// Doubles inner quotes so that Parse reads them back as one: a"b becomes "a""b" and yields the
// phrase a"b.
std::string CQueryParser::EscapeQuotes(const std::string& query)
{
    std::string out = "\"";
    for (char c : query) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

void CQueryParser::Commit(std::string& word, Kind kind, bool quoted, bool closed, int mode)
{
    if (word.empty()) return;
    // An unclosed quote is kept as part of the term: "red car without its end stays a phrase with
    // the leading quote.
    if (quoted && !closed) word.insert(word.begin(), '"');
    // Exclusion is tested first, so mode 1 can't turn a "-" term into a required one.
    if (kind == Kind::Excluded) m_excluded.insert(word);
    else if (kind == Kind::Required || mode == 1) m_required.insert(word);
    else m_optional.insert(word);
    if (quoted) m_phrases.insert(word);
}

HRESULT CQueryParser::Parse(const std::string& queryIn, int mode)
{
    const std::string query = mode == 2 ? EscapeQuotes(queryIn) : queryIn;
    std::string word;
    Kind kind = Kind::Plain;
    bool quoted = false, closed = false, between = true, endPending = false;

    const size_t n = query.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = query[i];
        const bool last = i + 1 == n;
        const char next = last ? '\0' : query[i + 1];

        if (endPending) {
            Commit(word, kind, quoted, closed, mode);
            word.clear();
            kind = Kind::Plain;
            quoted = closed = endPending = false;
            between = true;
        }
        if (between) {
            if (c == '+') {
                kind = Kind::Required;
                between = false;
            } else if (c == '-') {
                kind = Kind::Excluded;
                between = false;
            } else if (c == '"') {
                kind = Kind::Plain;
                quoted = true;
                between = false;
            } else if (!IsBlank(c)) {
                word += c;
                between = false;
            }
            continue;
        }
        const bool inPhrase = quoted && !closed;
        // Outside a phrase a plus inside a word is dropped: a+b becomes ab.
        if (c == '+' && !inPhrase) continue;
        if (c == '"') {
            if (inPhrase && (last || IsBlank(next))) {
                closed = true;
                endPending = true;
            } else if (word.empty() && !quoted) {
                // Opens a phrase right after a sign, as in +"red car".
                quoted = true;
            } else if (next == '"' && i + 2 < n) {
                word += '"';
                ++i;
            } else {
                word += '"';
            }
            continue;
        }
        if (IsBlank(c) && !inPhrase) {
            endPending = true;
            continue;
        }
        word += c;
    }
    if (!between || endPending) Commit(word, kind, quoted, closed, mode);
    return S_OK;
}
