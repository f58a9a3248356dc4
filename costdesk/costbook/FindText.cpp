/*
 * Walks a document paragraph by paragraph and looks for a text in each one's laid-out lines. The
 * search record is both input and running state: position, line and column say where to start, and
 * on a match where it was found, while -1 in line or column means the near end for the direction.
 * Searching up reuses the forward search by reversing both the text and the needle. At page
 * markers of a costbook the walk may have pages loaded and must then find its place again.
 */
#include "costdesk/costbook/FindText.h"

#include "costdesk/costbook/IndexDataSource.h"
#include "costdesk/model/ParagraphKinds.h"

#include <algorithm>

namespace {

// Folds A to Z only; accented letters still have to match exactly.
void FoldCase(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool IsWordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Offset of the first acceptable occurrence of needle in haystack, or npos.
size_t FindOccurrence(const std::string& haystack, const std::string& needle, bool wholeWord)
{
    // Moves on by one character after a refused hit. For the whole word "cat" in "concat cat", the
    // hit at 3 is refused because "n" comes before it, and the one at 7 is returned.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        if (!wholeWord) return at;
        const bool startsWord = at == 0 || !IsWordChar(haystack[at - 1]);
        const size_t end = at + needle.size();
        const bool endsWord = end >= haystack.size() || !IsWordChar(haystack[end]);
        if (startsWord && endsWord) return at;
    }
    return std::string::npos;
}

bool IsUnsearched(int type) { return type == 1 || type == 2 || type == 3; }

// Searches the paragraph's lines from the record's line and column; true when found.
bool SearchParagraph(const CParagraph& paragraph, FindTextRecord& record, const std::string& needle, bool up)
{
    const int lineCount = paragraph.GetLineCount(record.displayFlags);
    if (record.line == -1) record.line = up ? lineCount - 1 : 0;
    for (; record.line >= 0 && record.line < lineCount; record.line += up ? -1 : 1) {
        std::string text = paragraph.GetOutputLineText(record.line, record.displayFlags, 0);
        if (text.empty()) {
            record.column = -1;
            continue;
        }
        const int length = static_cast<int>(text.size());
        if (record.column == -1) record.column = up ? length : 0;
        // Nothing lies left of column 0, so the search goes on at the end of the line above.
        if (up && record.column == 0) {
            record.column = -1;
            continue;
        }
        // A column beyond the end of this line is brought back to the line's length, which keeps
        // substr in range.
        const int column = std::clamp(record.column, 0, length);
        std::string haystack = up ? text.substr(0, static_cast<size_t>(column)) : text.substr(static_cast<size_t>(column));
        if (!record.matchCase) FoldCase(haystack);
        if (up) std::reverse(haystack.begin(), haystack.end());
        const size_t offset = FindOccurrence(haystack, needle, record.wholeWord != 0);
        if (offset == std::string::npos) {
            record.column = -1;
            continue;
        }
        record.outcome = FindTextRecord::kFound;
        // Turns an offset in the reversed text back into a column. Searching up for "pipe" in
        // "pipe tee pipe" from column 13 hits at offset 0, giving 13 - 4 - 0 = 9. Going down, the
        // match's own start is stored, so a caller wanting the next match must first move the
        // column on.
        record.column = up ? static_cast<int32_t>(haystack.size() - needle.size() - offset)
                           : column + static_cast<int32_t>(offset);
        return true;
    }
    // Lets the next paragraph start from its own near end.
    record.line = -1;
    record.column = -1;
    return false;
}

} // namespace

void FindTextInParagraphs(CParagraphDoc& document, FindTextRecord& record)
{
    const bool up = record.direction == FindTextRecord::kUp;
    std::string needle = record.text ? record.text : "";
    // An empty text would match everywhere; nothing is found.
    if (needle.empty()) {
        record.outcome = FindTextRecord::kEndReached;
        return;
    }
    if (!record.matchCase) FoldCase(needle);
    if (up) std::reverse(needle.begin(), needle.end());
    // Null for a document that is not a search host; the page loading below is then skipped.
    auto* costbook = dynamic_cast<CCostBookSearchHost*>(&document);

    POSITION position = record.position;
    CParagraph* paragraph = position ? document.GetAt(position) : nullptr;
    while (paragraph) {
        record.position = position;
        const int type = paragraph->GetType();
        if (IsUnsearched(type)) {
            record.line = -1;
            record.column = -1;
        } else if (SearchParagraph(*paragraph, record, needle, up)) {
            return;
        }

        const auto* marker = dynamic_cast<const CParagraphPT_PAGE*>(paragraph);
        if (marker && costbook) {
            int page = marker->GetPageNumber();
            // A marker opens its page, so going up past the marker of page 12 needs page 11, while
            // going down needs page 12.
            if (up && page > 1) --page;
            if (page < costbook->GetFirstLoadedPage() || page > costbook->GetLastLoadedPage()) {
                // The record number is taken before the rebuild because the position and the
                // paragraph may not survive it. Neither the marker nor the paragraph is used
                // afterwards; the walk resumes from the marker found again, or from the head.
                const uint32_t markerRecord = marker->GetRecordRef();
                costbook->RebuildPages(static_cast<uint32_t>(page), up ? 0 : 1, 2);
                position = document.FindParagraphByRecord(markerRecord);
                if (!position) position = document.GetHeadPosition();
                record.position = position;
            }
        }

        if (record.callback) {
            // The walk continues from the local position, so a callback that changes the record's
            // position does not move the search.
            record.callback->Step(document, record);
            if (record.outcome == FindTextRecord::kCancelled) return;
        }

        if (position) {
            if (up)
                document.GetPrev(position);
            else
                document.GetNext(position);
        }
        paragraph = position ? document.GetAt(position) : nullptr;
        if (!paragraph) {
            record.outcome = FindTextRecord::kEndReached;
            return;
        }
    }
    record.outcome = FindTextRecord::kEndReached;
}
