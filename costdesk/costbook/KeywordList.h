// The walking of the virtual keyword list, apart from its window: the lines it shows, asked of
// its provider one by one (first, next, previous, last, by index, by percent), the selection and
// the scroll bar. While the provider hides entries it gives no count, so the scroll bar stands for
// a percentage of the index. Lines that leave the list are handed back to the provider.
#pragma once

#include "costdesk/costbook/IndexList.h"

#include <cstdint>
#include <string>
#include <vector>

class CKeywordListModel {
public:
    struct Line {
        int32_t index = -1;
        std::string text;
    };

    explicit CKeywordListModel(int controlId = 152) : m_controlId(controlId) {}

    void SetProvider(CVlistProvider* provider) { m_provider = provider; }
    CVlistProvider* GetProvider() const { return m_provider; }
    // The number of lines the window has room for (at least 1); more room is filled at once.
    void SetRows(int rows);
    int GetRows() const { return m_rows; }
    const std::vector<Line>& GetLines() const { return m_lines; }

    // Hands back every line, asks for the count and fills from the first line.
    void Reset();
    // Hands back every line.
    void Clear();

    int GetTopLine() const { return m_lines.empty() ? -1 : m_lines.front().index; }
    void SetTopLine(int index);
    void LineDown();
    void LineUp();
    void PageDown();
    void PageUp();
    void Home();
    void End();

    // The entry count, or -1 while the provider gives none.
    int GetCount() const { return m_count; }
    // The scroll bar: entries when the count is known, else percent (0..100).
    int GetScrollRange() const;
    int GetScrollPosition() const;
    int GetScrollThumb() const;
    // The thumb was dragged to a position of that range.
    void ScrollTo(int position);

    int GetSelection() const { return m_selection; }
    // VLR_FIRST: the first line; VLR_BY_INDEX: the line of index; 0: that line when shown; -1: none.
    void Select(int code, int index);
    // Up / Down keys: the selection moves a line, scrolling when it leaves the list.
    void MoveSelection(int delta);
    // The row of the shown line with that index, or -1.
    int RowOf(int index) const;

    // The index of the line the provider finds for the text, or -1.
    int Find(const std::string& text);

private:
    bool Ask(int code, VlistRequest& record);
    bool AskLine(int code, int32_t data, int32_t index, Line& line);
    // A full page from the line down, topped up from above when the index ends first.
    std::vector<Line> PageFrom(const Line& first);
    void Replace(std::vector<Line> lines);

    CVlistProvider* m_provider = nullptr;
    int m_controlId;
    int m_rows = 1;
    int m_count = -1;
    int m_lastIndex = -1;
    int m_selection = -1;
    std::vector<Line> m_lines;
};
