/*
 * Carries out a text search's start and outcome on the costbook view. The start is read from the
 * caret and its paragraph remembered; the outcome then rebuilds the pages around the paragraph
 * concerned. A match also rebuilds the view's lines, moves the caret and brings the frame forward.
 */
#include "costdesk/estimate/CostBookIndexViewAdapter.h"

#include "costdesk/estimate/CostBookView.h"
#include "platform/ui/ui.h"

#include <cstring>

CCostBookIndexViewAdapter::CCostBookIndexViewAdapter(CCostBookView& view, std::function<void()> activateFrame)
    : m_view(view), m_activateFrame(std::move(activateFrame))
{
}

CParagraphDoc& CCostBookIndexViewAdapter::GetFindDocument() { return m_view.GetDocument(); }

void CCostBookIndexViewAdapter::GetFindStart(FindTextRecord& record)
{
    const CostBookCell caret = m_view.GetCaret();
    const CTextPosition start = m_view.MakeTextPosition(caret.line, caret.column);
    record.position = start.m_position;
    record.line = start.m_lineInParagraph;
    record.column = start.m_offset;
    record.displayFlags = m_view.GetLayoutFlags();
    // Stands in for the record's position when a search ends without one.
    m_startPosition = start.m_position;
}

void CCostBookIndexViewAdapter::OnFindProgress(FindTextRecord& record)
{
    CCostBookDoc& document = m_view.GetDocument();
    if (record.outcome == FindTextRecord::kCancelled || record.outcome == FindTextRecord::kEndReached) {
        const POSITION where = record.position ? record.position : m_startPosition;
        if (where && document.FindParagraph(document.GetAt(where)))
            document.RebuildPages(document.GetPageNumberAt(where), 2, 2);
        if (record.outcome == FindTextRecord::kEndReached) {
            const char* end = record.direction == FindTextRecord::kUp ? "beginning" : "end";
            platform::ui::MessageBox(std::string("The search has reached the ") + end + " of the costbook.",
                                     "Find Text in Costbook", platform::ui::MB_OK);
        }
        return;
    }
    if (record.outcome != FindTextRecord::kFound || !record.position) return;

    // The paragraph itself is kept across the rebuild, since its position is looked up again
    // afterwards to match the new line table.
    CParagraph* matched = document.GetAt(record.position);
    document.RebuildPages(document.GetPageNumberAt(record.position), 2, 2);
    m_view.RebuildLines(true);
    const POSITION now = document.FindParagraph(matched);
    int32_t first = 0;
    for (int32_t line = 0; now && line < m_view.GetLineCount(); ++line)
        if (m_view.GetLine(line)->position == now) {
            first = line;
            break;
        }
    const int32_t line = first + record.line;
    const int32_t length = record.text ? static_cast<int32_t>(std::strlen(record.text)) : 0;
    // The view has no call yet that selects a range by text positions: the caret marks the match.
    m_view.ClearSelection();
    // The caret goes to the match's far side in the search direction: four letters found at column
    // 5 put it at 9 going down, at 5 going up.
    m_view.SetCaret(line, record.direction == FindTextRecord::kUp ? record.column : record.column + length, true);
    if (m_activateFrame) m_activateFrame();
}
