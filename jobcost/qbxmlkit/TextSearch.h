// Finding a pattern in a response text, with an index of occurrences while a long text is read.
//
// The answer readers search one text forward for the same few dozen tags, thousands of times;
// a tag absent from a line's block is searched to the end of the text, so reading an answer of n
// lines scans the text about n times. While a SearchIndexScope lives on a thread, each pattern
// searched in its text is located once (every occurrence, overlapping ones too) and each later
// search is a binary search over those positions. The answers are exactly those of a plain scan:
// the first occurrence at or after the start. Searches of any other text scan as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qbxmlkit {

namespace detail {
struct SearchIndex;
}

// The 0-based position of the first occurrence of pattern at or after from, or npos; an empty
// pattern is found at from (when from <= text.size()).
size_t FindInText(std::string_view text, std::string_view pattern, size_t from);

// Indexes searches of text on this thread while it lives. The text must not change meanwhile.
// A scope inside a scope of the same text adds nothing; one of another text takes over until it
// ends.
class SearchIndexScope {
public:
    explicit SearchIndexScope(std::string_view text);
    ~SearchIndexScope();
    SearchIndexScope(const SearchIndexScope&) = delete;
    SearchIndexScope& operator=(const SearchIndexScope&) = delete;

private:
    detail::SearchIndex* m_index = nullptr;    // owned when this scope made it
    detail::SearchIndex* m_previous = nullptr; // the thread's index before this scope
};

namespace detail {
// Whether scopes index at all on this thread (on by default): tests and the fuzz target read the
// same answer both ways and compare.
void SetSearchIndexing(bool on);
// Characters passed over by searches on this thread since the last reset: each plain search
// counts what it scanned, an index what it scanned to locate its pattern.
uint64_t ScannedCharacters();
void ResetScannedCharacters();
} // namespace detail

} // namespace qbxmlkit
