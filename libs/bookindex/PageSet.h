// Page sets: the pages of one id as single pages and runs, merged from several index lines.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <map>
#include <string>

// Page number -> run mark: 1 first page of a run, -1 last page of a run, 0 a single page.
using PageMap = std::map<uint32_t, int32_t>;

class CPageSet {
public:
    CPageSet() = default;
    CPageSet(const CPageSet&) = default;
    CPageSet& operator=(const CPageSet&) = default;
    virtual ~CPageSet() = default;

    // Adds the pages of another map; a page already present keeps a non-zero mark.
    void Merge(const PageMap& other);
    // Merge of a single page entry.
    void MergePage(uint32_t page, int32_t mark);
    // Folds the map into single pages and runs.
    void Normalise();

    int Count() const { return static_cast<int>(m_pages.size()); }
    HRESULT First(unsigned long& page, int& mark);
    HRESULT Next(unsigned long& page, int& mark);
    HRESULT Nth(int n, unsigned long& page, int& mark);
    HRESULT ResetPosition();

    const PageMap& Pages() const { return m_pages; }
    bool NeedsNormalising() const { return m_dirty; }

private:
    friend HRESULT FormatPageSet(CPageSet& set, std::string& text);

    enum class Cursor { None, At, End };

    PageMap m_pages;
    Cursor m_cursor = Cursor::None;
    uint32_t m_cursorPage = 0; // the page the cursor stands on when At
    bool m_dirty = false;
};

// Page text such as "3-7, 12"; "No Pages" and E_FAIL for an empty set.
HRESULT FormatPageSet(CPageSet& set, std::string& text);
