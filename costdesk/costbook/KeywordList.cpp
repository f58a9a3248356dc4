/*
 * Keeps a run of lines from a longer list that a provider holds, and moves that run by asking for
 * the neighbours of the lines at its ends. Each movement fetches its new lines first, then passes
 * them to Replace, which alone changes m_lines and hands back those that left. The selection is an
 * entry index, not a row, so it survives scrolling out of view. The count and last index are read
 * only in Reset, so the scroll bar follows a changed index only after another Reset.
 */
#include "costdesk/costbook/KeywordList.h"

#include <algorithm>
#include <set>

// Status starts at -1, so a provider that accepts the request but leaves the status alone counts
// as having failed.
bool CKeywordListModel::Ask(int code, VlistRequest& record)
{
    record.controlId = m_controlId;
    record.status = -1;
    record.text = nullptr;
    if (!m_provider || !m_provider->AnswerRequest(code, record)) return false;
    return record.status == 0;
}

// The answer overwrites record.index, and the text is copied into the line. On failure the line
// stays untouched.
bool CKeywordListModel::AskLine(int code, int32_t data, int32_t index, Line& line)
{
    VlistRequest record;
    record.data = data;
    record.index = index;
    if (!Ask(code, record)) return false;
    line.index = record.index;
    line.text = record.text ? record.text : "";
    return true;
}

// Going down first keeps the given line on top where possible. With 5 rows and entries 0 to 9,
// starting at 8 adds 9, then 7, 6 and 5, giving 5 to 9.
std::vector<CKeywordListModel::Line> CKeywordListModel::PageFrom(const Line& first)
{
    std::vector<Line> lines{first};
    Line line;
    while (static_cast<int>(lines.size()) < m_rows &&
           AskLine(VLR_NEXT, lines.back().index, lines.back().index, line))
        lines.push_back(line);
    while (static_cast<int>(lines.size()) < m_rows &&
           AskLine(VLR_PREVIOUS, lines.front().index, lines.front().index, line))
        lines.insert(lines.begin(), line);
    return lines;
}

// Lines in both pages must not be forgotten, hence the set: going from 3, 4, 5 to 4, 5, 6 hands
// back only 3.
void CKeywordListModel::Replace(std::vector<Line> lines)
{
    std::set<int32_t> kept;
    for (const Line& line : lines) kept.insert(line.index);
    for (const Line& old : m_lines)
        if (!kept.count(old.index)) {
            VlistRequest record;
            record.data = record.index = old.index;
            Ask(VLR_FORGET, record);
        }
    m_lines = std::move(lines);
}

void CKeywordListModel::SetRows(int rows)
{
    rows = std::max(rows, 1);
    if (rows == m_rows) return;
    m_rows = rows;
    if (m_lines.empty()) return;
    if (static_cast<int>(m_lines.size()) > m_rows) {
        std::vector<Line> lines(m_lines.begin(), m_lines.begin() + m_rows);
        Replace(std::move(lines));
    } else {
        Replace(PageFrom(m_lines.front()));
    }
}

void CKeywordListModel::Clear()
{
    Replace({});
    m_selection = -1;
}

void CKeywordListModel::Reset()
{
    Clear();
    VlistRequest record;
    m_count = Ask(VLR_COUNT, record) ? record.index : -1;
    m_lastIndex = m_count >= 0 ? m_count - 1 : -1;
    if (m_count < 0) {
        // Without a count, the last line's index becomes the scale for percentages.
        Line last;
        if (AskLine(VLR_LAST, 0, 0, last)) m_lastIndex = last.index;
    }
    Home();
}

void CKeywordListModel::SetTopLine(int index)
{
    Line line;
    if (AskLine(VLR_BY_INDEX, index, index, line)) Replace(PageFrom(line));
}

void CKeywordListModel::LineDown()
{
    if (m_lines.empty()) return;
    Line line;
    if (!AskLine(VLR_NEXT, m_lines.back().index, m_lines.back().index, line)) return;
    std::vector<Line> lines = m_lines;
    lines.push_back(line);
    if (static_cast<int>(lines.size()) > m_rows) lines.erase(lines.begin());
    Replace(std::move(lines));
}

void CKeywordListModel::LineUp()
{
    if (m_lines.empty()) return;
    Line line;
    if (!AskLine(VLR_PREVIOUS, m_lines.front().index, m_lines.front().index, line)) return;
    std::vector<Line> lines = m_lines;
    lines.insert(lines.begin(), line);
    if (static_cast<int>(lines.size()) > m_rows) lines.pop_back();
    Replace(std::move(lines));
}

void CKeywordListModel::PageDown()
{
    if (m_lines.empty()) return;
    Line line;
    if (!AskLine(VLR_NEXT, m_lines.back().index, m_lines.back().index, line)) return;
    Replace(PageFrom(line));
}

// With 5 rows and 3 on top, this collects 0, 1 and 2, then appends 3 and 4.
void CKeywordListModel::PageUp()
{
    if (m_lines.empty()) return;
    std::vector<Line> above;
    Line line;
    int32_t from = m_lines.front().index;
    while (static_cast<int>(above.size()) < m_rows && AskLine(VLR_PREVIOUS, from, from, line)) {
        above.insert(above.begin(), line);
        from = line.index;
    }
    if (above.empty()) return;
    // Near the start the page is completed with the lines already shown.
    for (size_t i = 0; static_cast<int>(above.size()) < m_rows && i < m_lines.size(); ++i)
        above.push_back(m_lines[i]);
    Replace(std::move(above));
}

void CKeywordListModel::Home()
{
    Line line;
    if (AskLine(VLR_FIRST, 0, 0, line)) Replace(PageFrom(line));
    else Replace({});
}

void CKeywordListModel::End()
{
    Line line;
    if (AskLine(VLR_LAST, 0, 0, line)) Replace(PageFrom(line));
}

int CKeywordListModel::GetScrollRange() const { return m_count >= 0 ? m_count : 100; }

int CKeywordListModel::GetScrollThumb() const
{
    if (m_count >= 0) return std::min(m_rows, std::max(m_count, 1));
    return 1;
}

int CKeywordListModel::GetScrollPosition() const
{
    const int top = GetTopLine();
    if (top < 0) return 0;
    if (m_count >= 0) return top;
    if (m_lastIndex <= 0) return 0;
    // The top line's own percentage stays below 100 when several lines show, so reaching the last
    // entry is reported as 100 outright.
    if (m_lines.back().index >= m_lastIndex) return 100;
    return static_cast<int>(static_cast<int64_t>(top) * 100 / m_lastIndex);
}

void CKeywordListModel::ScrollTo(int position)
{
    Line line;
    if (m_count >= 0) {
        // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs
        // ordered bounds.
        const int index = std::clamp(position, 0, std::max(m_count - 1, 0));
        if (AskLine(VLR_BY_INDEX, index, index, line)) Replace(PageFrom(line));
    } else {
        const int percent = std::clamp(position, 0, 100);
        if (AskLine(VLR_BY_PERCENT, 0, percent, line)) Replace(PageFrom(line));
    }
}

int CKeywordListModel::RowOf(int index) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].index == index) return static_cast<int>(i);
    return -1;
}

void CKeywordListModel::Select(int code, int index)
{
    switch (code) {
    case VLR_FIRST:
        Home();
        m_selection = GetTopLine();
        break;
    case VLR_BY_INDEX:
        if (RowOf(index) < 0) SetTopLine(index);
        // Stays -1 if the provider could not supply that very entry.
        m_selection = RowOf(index) >= 0 ? index : -1;
        break;
    case 0:
        if (RowOf(index) >= 0) m_selection = index;
        break;
    default: m_selection = -1; break;
    }
}

void CKeywordListModel::MoveSelection(int delta)
{
    if (m_lines.empty()) return;
    int row = RowOf(m_selection);
    // With no selection in view, the key only picks the nearest end: the bottom line for up, the
    // top line for down.
    if (row < 0) {
        m_selection = delta < 0 ? m_lines.back().index : m_lines.front().index;
        return;
    }
    row += delta;
    if (row < 0) {
        // At the very first entry LineUp changes nothing, so the selection stays there.
        LineUp();
        row = 0;
    } else if (row >= static_cast<int>(m_lines.size())) {
        LineDown();
        row = static_cast<int>(m_lines.size()) - 1;
    }
    m_selection = m_lines[row].index;
}

// Neither scrolls nor selects; the caller does that with the returned index.
int CKeywordListModel::Find(const std::string& text)
{
    VlistRequest record;
    record.findText = text.c_str();
    return Ask(VLR_FIND, record) ? record.index : -1;
}
