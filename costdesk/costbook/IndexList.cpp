/*
 * Answers the virtual keyword list's requests from an index source it does not own, and turns the
 * frame to the page of a picked entry. AnswerRequest looks up or walks to a record and Fill copies
 * its line into one shared buffer, so an answered text lasts only until the next line is filled.
 * While the source hides entries, steps go by entry position through the source's walks, otherwise
 * by line index.
 */
#include "costdesk/costbook/IndexList.h"

#include "costdesk/costbook/CostBookDoc.h"

#include <algorithm>
#include <cstring>

void CIndexList::Attach(CCostBookIndexHost* frame, CCostBookDoc* document)
{
    // The document's table owns the source, so attach again once the table has opened another.
    Attach(frame, document ? document->GetIndexTable().GetSource() : nullptr, document);
    if (document && m_source)
        m_source->SetDisplayFlags(document->ShowUnavailableMarkers(), document->SkipAvailabilityFilter());
}

void CIndexList::Attach(CCostBookIndexHost* frame, CIndexDataSource* source, CCostBookDoc* document)
{
    m_frame = frame;
    m_source = source;
    m_document = document;
}

bool CIndexList::GoToEntry(int index)
{
    const CIndexRecord* entry = EntryAt(index);
    if (!entry || entry->GetPageCount() == 0 || !m_frame) return false;
    int32_t kind = 0;
    const std::string text = m_source->GetEntryText(index, kind);
    // The entry record belongs to the source's cache, which the chooser's drawing may refill.
    const std::string displayText = entry->m_text;
    std::vector<uint32_t> pages;
    for (int page : entry->GetPageNumbers())
        if (page > 0) pages.push_back(static_cast<uint32_t>(page));
    // An entry may list only numbers that are not pages, such as 0.
    if (pages.empty()) return false;

    uint32_t page = pages.front();
    if (pages.size() > 1) {
        CChooseSectionRules rules;
        rules.SetEntries(pages, displayText, m_document);
        // Without a chooser, an entry with several pages counts as cancelled.
        const int chosen = m_chooser ? m_chooser(rules) : -1;
        if (chosen < 0) return false;
        page = static_cast<uint32_t>(chosen);
    }
    // The text is a local, so the frame may use the pointer only during this call.
    m_frame->GoToPage(page, &text, kind);
    return true;
}

void CIndexList::Forget(int position)
{
    if (m_source) m_source->Forget(position);
}

const CIndexRecord* CIndexList::Find(const std::string& text) { return m_source ? m_source->Find(text) : nullptr; }

void CIndexList::Fill(VlistRequest& record, const CIndexRecord* entry)
{
    if (!entry) {
        record.status = -1;
        return;
    }
    record.status = 0;
    // The index is the entry's position, so it jumps while hiding: with 3 and 4 hidden, 5 follows
    // 2.
    record.data = record.index = entry->m_position;
    const std::string line = entry->FormatKeyValue();
    // A 300-byte line is cut to 255, leaving room for the closing zero.
    const size_t n = std::min(line.size(), kMaxLineText);
    std::memcpy(m_text, line.data(), n);
    m_text[n] = '\0';
    record.text = m_text;
}

bool CIndexList::AnswerRequest(int request, VlistRequest& r)
{
    switch (request) {
    case VLR_FIND:
    case VLR_FIND_NEXT: Fill(r, Find(r.findText ? r.findText : "")); return true;
    case VLR_FIND_EXACT: Fill(r, FindExact(r.findText ? r.findText : "")); return true;
    case VLR_NOTHING:
    case VLR_NOTHING_TOO: return true;
    case VLR_LINE:
    case VLR_LINE_AGAIN:
    case VLR_BY_INDEX: Fill(r, EntryAt(r.index)); return true;
    // While hiding, the walks include their starting entry: entry 0 and the last entry are lines
    // of the list like any other when they are shown.
    case VLR_FIRST: Fill(r, Hiding() ? (m_source ? m_source->GetNextEntry(-1) : nullptr) : EntryAt(0)); return true;
    case VLR_PREVIOUS:
        if (Hiding()) {
            Fill(r, m_source->GetPrevEntry(r.data));
        } else {
            // The index moves even when no line is there; stepping back from 0 asks for -1 and
            // gets status -1.
            r.index -= 1;
            Fill(r, EntryAt(r.index));
        }
        return true;
    case VLR_NEXT:
        if (Hiding()) {
            Fill(r, m_source->GetNextEntry(r.data));
        } else {
            r.index += 1;
            Fill(r, EntryAt(r.index));
        }
        return true;
    // The walk looks before the position given, so starting at the count makes the last entry a
    // candidate.
    case VLR_LAST: Fill(r, Hiding() ? m_source->GetPrevEntry(Count()) : EntryAt(Count() - 1)); return true;
    case VLR_COUNT:
        // The count includes hidden entries, so no number is given while hiding.
        if (Hiding() || !m_source) {
            r.status = -1;
        } else {
            r.status = 0;
            r.index = Count();
        }
        return true;
    case VLR_BY_PERCENT: {
        // Multiplied in 64 bits to avoid overflow. With 200 entries, 50 gives 100, and 100 gives
        // 200, clamped to 199.
        const int64_t n = static_cast<int64_t>(Count()) * r.index / 100;
        const int position = static_cast<int>(std::clamp<int64_t>(n, 0, std::max(Count() - 1, 0)));
        // Starting one earlier lets the entry at position itself be found.
        Fill(r, Hiding() ? m_source->GetNextEntry(position - 1) : EntryAt(position));
        return true;
    }
    case VLR_FORGET: Forget(r.data); return true;
    default: return false;
    }
}

void CIndexList::LocateKeyword(CKeywordListControl& list, const std::string& text)
{
    const int index = list.FindLine(text);
    // A text without a line leaves the scroll position and selection alone.
    if (index < 0) return;
    list.SetTopLine(index);
    list.SelectLine(VLR_BY_INDEX, index);
}
