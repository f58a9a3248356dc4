/*
 * Tracks a selection as an anchor that stays put and an end that moves: Begin sets the anchor,
 * SetEnd moves the end, and Finish keeps or drops the result. The end may lie before the anchor,
 * so the queries go through GetStart and GetStop, which put the two in order.
 */
#include "costdesk/paragraphs/TextPosition.h"

bool CSelectionRange::Begin(const CTextPosition& position)
{
    // A repeated Begin while extending keeps the first anchor and the current end.
    if (!m_extending) {
        m_anchor = position;
        m_end.Clear();
        m_extending = true;
    }
    return m_extending;
}

bool CSelectionRange::SetEnd(const CTextPosition& position)
{
    if (m_extending) m_end = position;
    return m_extending;
}

int CSelectionRange::Finish(const CTextPosition& position)
{
    // Equality covers all six fields, so the same line and offset with other layout flags still
    // makes a selection. Finish without a running extension drops a selection finished earlier.
    if (m_extending && !(position == m_anchor)) {
        m_end = position;
        m_extending = false;
        return 0;
    }
    Clear();
    return 1;
}

int CSelectionRange::Clear()
{
    m_anchor.Clear();
    m_end.Clear();
    m_extending = false;
    return 1;
}

int CSelectionRange::Contains(int line, int offset) const
{
    if (IsEmptyOrNone()) return 0;
    const CTextPosition& start = GetStart();
    const CTextPosition& stop = GetStop();
    // Both ends count as inside: from (2, 5) to (4, 1), the places (2, 5), (3, 0) and (4, 1) give
    // 1, while (4, 2) gives 0.
    if ((line == start.m_line && offset == start.m_offset) || (line == stop.m_line && offset == stop.m_offset))
        return 1;
    return TextPosLess(start.m_line, start.m_offset, line, offset) &&
                   TextPosLess(line, offset, stop.m_line, stop.m_offset)
               ? 1
               : 0;
}

bool CSelectionRange::IsBeforeStart(int line, int offset) const
{
    const CTextPosition& start = GetStart();
    return TextPosLess(line, offset, start.m_line, start.m_offset);
}
