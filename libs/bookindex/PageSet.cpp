/*
 * Collects page marks in an ordered map and folds them into runs only when they are read. Merging
 * sets m_dirty, and the reading calls normalise first if it is set. The cursor is a page number,
 * so a walk can continue even if folding has erased the page it stood on.
 */
#include "libs/bookindex/PageSet.h"

#include <iterator>

void CPageSet::Merge(const PageMap& other)
{
    for (const auto& [page, mark] : other) MergePage(page, mark);
}

void CPageSet::MergePage(uint32_t page, int32_t mark)
{
    auto [it, inserted] = m_pages.try_emplace(page, mark);
    if (inserted) {
        m_dirty = true;
    } else if (it->second == 0) {
        it->second = mark;
        m_dirty = true;
    }
}

// Folds in one pass, comparing each entry with the last one kept. Single pages 3, 4, 5 and 9
// become 3 (1), 5 (-1) and 9 (0): 3 and 4 form a run, then 5 replaces 4 as its end.
void CPageSet::Normalise()
{
    m_dirty = false;
    auto prev = m_pages.end();
    auto it = m_pages.begin();
    while (it != m_pages.end()) {
        if (prev != m_pages.end()) {
            const uint32_t p = prev->first;
            const int32_t m = prev->second;
            // The first test keeps p + 1 from wrapping to 0.
            const bool adjacent = p != 0xFFFFFFFFu && it->first == p + 1;
            if (m == 1) {
                if (it->second != -1) {
                    it = m_pages.erase(it); // inside the run
                    continue;
                }
            } else if (m == -1) {
                // A second end mark means overlapping runs: 3-7 and 5-10 lose the inner 5, then 7
                // gives way to 10.
                if (it->second == -1 || adjacent) {
                    it->second = -1; // extends the run that just ended
                    m_pages.erase(prev);
                }
            } else if (adjacent && it->second == 1) {
                prev->second = 1; // the run starts one page earlier
                it = m_pages.erase(it);
                continue;
            } else if (adjacent && it->second == 0) {
                prev->second = 1;
                it->second = -1;
            }
        }
        prev = it;
        ++it;
    }
}

HRESULT CPageSet::First(unsigned long& page, int& mark)
{
    if (m_pages.empty()) return E_POINTER;
    if (m_dirty) Normalise();
    auto it = m_pages.begin();
    m_cursor = Cursor::At;
    m_cursorPage = it->first;
    page = it->first;
    mark = it->second;
    return S_OK;
}

HRESULT CPageSet::Next(unsigned long& page, int& mark)
{
    if (m_cursor == Cursor::None) return First(page, mark);
    if (m_dirty) Normalise();
    if (m_cursor == Cursor::End) return E_POINTER;
    auto it = m_pages.upper_bound(m_cursorPage);
    if (it == m_pages.end()) {
        m_cursor = Cursor::End;
        return E_POINTER;
    }
    m_cursorPage = it->first;
    page = it->first;
    mark = it->second;
    return S_OK;
}

HRESULT CPageSet::Nth(int n, unsigned long& page, int& mark)
{
    // Folding can shrink the map, so it has to come before the range check.
    if (m_dirty) Normalise();
    if (n < 0 || n >= Count()) return E_INVALIDARG;
    auto it = std::next(m_pages.begin(), n);
    m_cursor = Cursor::At;
    m_cursorPage = it->first;
    page = it->first;
    mark = it->second;
    return S_OK;
}

HRESULT CPageSet::ResetPosition()
{
    m_cursor = Cursor::None;
    return S_OK;
}

HRESULT FormatPageSet(CPageSet& set, std::string& text)
{
    if (set.m_pages.empty()) {
        text = "No Pages";
        return E_FAIL;
    }
    if (set.m_dirty) set.Normalise();
    text.clear();
    bool first = true;
    int32_t before = 0;
    for (const auto& [page, mark] : set.m_pages) {
        // A run's first page carries mark 1, so a dash follows it; other pages are followed by a
        // comma.
        if (!first) text += before == 1 ? "-" : ", ";
        text += std::to_string(page);
        before = mark;
        first = false;
    }
    return S_OK;
}
