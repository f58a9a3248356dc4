/*
 * Answers repeated searches of one text from lists of positions held in a thread-local index. A
 * scope installs the index, FindInText fills a pattern's list on its first search, and the scope's
 * end restores the previous index. Scopes must therefore end in reverse order of creation.
 */
#include "jobcost/qbxmlkit/TextSearch.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace qbxmlkit {

namespace {

thread_local bool t_indexing = true;
thread_local uint64_t t_scanned = 0;

size_t ScanFor(std::string_view text, std::string_view pattern, size_t from)
{
    size_t at = text.find(pattern, from);
    // A match counts to its end: "ab" in "abcab" from 1 is found at 3 and adds 3 + 2 - 1 = 4. The
    // min stops a start beyond the end from wrapping the unsigned difference.
    t_scanned += (at == std::string_view::npos ? text.size() : at + pattern.size()) - std::min(from, text.size());
    return at;
}

} // namespace

struct detail::SearchIndex {
    std::string_view text;
    std::unordered_map<std::string, std::vector<size_t>> occurrences;

    const std::vector<size_t>& Of(std::string_view pattern)
    {
        auto [entry, added] = occurrences.try_emplace(std::string(pattern));
        // An absent pattern keeps its empty list, so it is scanned for once per index.
        if (added) {
            for (size_t at = ScanFor(text, pattern, 0); at != std::string_view::npos;
                 at = ScanFor(text, pattern, at + 1))
                entry->second.push_back(at);
        }
        return entry->second;
    }
};

namespace {
thread_local detail::SearchIndex* t_index = nullptr;
} // namespace

SearchIndexScope::SearchIndexScope(std::string_view text) : m_previous(t_index)
{
    if (!t_indexing) return;
    // Compared by address and length, so an equal copy elsewhere counts as another text.
    if (t_index && t_index->text.data() == text.data() && t_index->text.size() == text.size()) return;
    m_index = new detail::SearchIndex{text, {}};
    t_index = m_index;
}

SearchIndexScope::~SearchIndexScope()
{
    if (!m_index) return;
    t_index = m_previous;
    delete m_index;
}

size_t FindInText(std::string_view text, std::string_view pattern, size_t from)
{
    if (pattern.empty()) return from <= text.size() ? from : std::string_view::npos;
    if (from >= text.size() || !t_index || t_index->text.data() != text.data() || t_index->text.size() != text.size())
        return ScanFor(text, pattern, from);
    const std::vector<size_t>& at = t_index->Of(pattern);
    // With positions 0 and 3, a start of 1 gives 3.
    auto first = std::lower_bound(at.begin(), at.end(), from);
    return first == at.end() ? std::string_view::npos : *first;
}

void detail::SetSearchIndexing(bool on) { t_indexing = on; }
uint64_t detail::ScannedCharacters() { return t_scanned; }
void detail::ResetScannedCharacters() { t_scanned = 0; }

} // namespace qbxmlkit
