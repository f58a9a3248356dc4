// Text styles, style runs and the default paragraph styles.
#pragma once

#include "costdesk/model/Graphics.h"
#include "platform/archive/archive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TabAlignment : int32_t { TAB_LEFT = 1, TAB_RIGHT = 2 };

struct TabStop {
    int32_t position = 0;
    int32_t alignment = TAB_LEFT;
    friend bool operator==(const TabStop&, const TabStop&) = default;
};

// A style's settings as the default table and the documents pass them.
struct StyleDescriptor {
    const LogFont* font = nullptr;
    const LogFont* boldFont = nullptr;
    COLORREF backColour = 0;
    COLORREF textColour = 0;
    int32_t tabCount = 0;
    const int32_t* tabPositions = nullptr;
    const int32_t* tabAlignments = nullptr;
};

// The two texts of a linked text run.
struct CStyleLink {
    std::string target;
    std::string text;
};

class CStyle : public CObject {
    DECLARE_SERIAL(CStyle)
public:
    // With a font: shares it. Without: owns a font made from the stock variable font.
    explicit CStyle(const CFont* font = nullptr);
    explicit CStyle(const StyleDescriptor& descriptor);
    CStyle(const CStyle& other);
    ~CStyle() override;
    // Shared fonts stay shared, an owned font is recreated; colours and tab stops are copied
    // (into owned arrays); the bold font and the link are not copied.
    CStyle& operator=(const CStyle& other);

    void Serialize(CArchive& ar) override; // writes and reads nothing

    void SetFont(const CFont* font);
    void CreateFont(const LogFont& lf);
    const CFont* GetFont() const { return m_font; }
    const CFont* GetBoldFont() const { return m_boldFont; }
    // The bold font is shared (the application's cache owns it).
    void SetBoldFont(const CFont* font);
    COLORREF GetTextColor() const { return m_textColour; }
    void SetTextColor(COLORREF colour) { m_textColour = colour; }
    COLORREF GetBackColor() const { return m_backColour; }
    void SetBackColor(COLORREF colour) { m_backColour = colour; }

    void SetTabs(const CStyle& other);
    int32_t GetTabCount() const { return m_tabCount; }
    TabStop GetTabStop(int index) const;
    // The first stop right of x; (0, left) when none.
    TabStop GetTabStopAfter(int32_t x) const;

    int GetTextMetrics(CDC* dc, TextMetrics* metrics) const;
    CSize GetTextExtent(CDC* dc, const char* text, int length) const;
    int TextOut(CDC* dc, int32_t x, int32_t y, const char* text, int length) const;
    CSize TextOutBuffered(CDC* dc, int32_t x, int32_t y, const char* text, int length, int32_t top,
                          int32_t height) const;
    void GetRtfParagraphPrefix(std::string& out) const;

    void SetLink(const CStyleLink& link) { m_link = std::make_unique<CStyleLink>(link); }
    const CStyleLink* GetLink() const { return m_link.get(); }

private:
    void ReleaseFont();

    const CFont* m_font = nullptr;
    std::unique_ptr<CFont> m_ownedFont;
    const CFont* m_boldFont = nullptr;
    std::unique_ptr<CFont> m_ownedBoldFont;
    COLORREF m_textColour = 0;
    COLORREF m_backColour = 0;
    int32_t m_tabCount = 0;
    const int32_t* m_tabPositions = nullptr;
    const int32_t* m_tabAlignments = nullptr;
    std::vector<int32_t> m_ownedPositions;
    std::vector<int32_t> m_ownedAlignments;
    std::unique_ptr<CStyleLink> m_link;
};

// A style that belongs to nobody, for code that has no document default (never null).
const CStyle* GetFallbackStyle();

// Style runs of a paragraph, ordered by start. The list holds the styles but deletes them only
// where an operation says so.
class CKeyedStyleList : public CObject {
    DECLARE_SERIAL(CKeyedStyleList)
public:
    struct Run {
        uint16_t start;
        CStyle* style;
    };

    explicit CKeyedStyleList(int blockSize = 10)
        : m_blockSize(static_cast<uint16_t>(blockSize > 0 ? (blockSize < 0xFFFF ? blockSize : 0xFFFF) : 10))
    {
    }
    ~CKeyedStyleList() override = default;
    CKeyedStyleList(const CKeyedStyleList&) = delete;
    CKeyedStyleList& operator=(const CKeyedStyleList&) = delete;

    void Serialize(CArchive& ar) override; // writes and reads nothing

    bool IsEmpty() const { return m_runs.empty(); }
    int GetCount() const { return static_cast<int>(m_runs.size()); }
    const Run& GetRun(int index) const { return m_runs.at(static_cast<size_t>(index)); }

    CStyle* FindStyleAt(int offset) const;
    int GetRunStartAt(int offset) const;
    int FindNextStart(int offset, int* start) const;
    int GetRunIndexAt(int offset) const;
    // Indexes into the run order; -1 when none.
    int FindFirstAfter(int offset) const;
    int FindLastAtOrBefore(int offset) const;
    // Sets the run at start; returns the style it replaced (the caller's to delete), or null.
    CStyle* SetRun(int start, CStyle* style);
    CStyle* RemoveRunAt(int offset);
    void DeleteAll();
    void RemoveAll() { m_runs.clear(); }
    // Characters from..to (65535: to the end) take style; the text after to keeps its style.
    // Where no run covers a position whose style must be kept, fallback is used.
    void SetRange(CStyle* style, int textLength, int from, int to, const CStyle* fallback = nullptr);

private:
    std::vector<Run> m_runs;
    uint16_t m_blockSize; // room made with the first run
};

// The default paragraph style table: one entry per type code.
struct StyleTableEntry {
    int typeCode;
    StyleDescriptor descriptor;
    int backColourIndex;
    int textColourIndex;
};

const StyleTableEntry* GetDefaultStyleTable();
int GetDefaultStyleTableCount();
// Fills the entries' colours from the application's colour table.
void ResolveStyleTableColors();

// The two default styles per type that a paragraph document builds from a style table
// (variant 1 uses application colour 5 for its text while ColorUBKLines is 0).
class CTypeDefaultStyles {
public:
    CTypeDefaultStyles(const StyleTableEntry* table, int count);
    ~CTypeDefaultStyles();
    CTypeDefaultStyles(const CTypeDefaultStyles&) = delete;
    CTypeDefaultStyles& operator=(const CTypeDefaultStyles&) = delete;

    const CStyle* Get(int type, int variant) const;
    const StyleDescriptor* FindStyleDef(int type) const;

private:
    const StyleTableEntry* m_table;
    int m_count;
    std::vector<std::unique_ptr<CStyle>> m_styles; // 2 per type code, null when none
};

// Tab-aware measuring and drawing of one line in a style: a tab advances to the style's
// first stop right of the current width, or to the next multiple of 720.
CSize GetTabbedTextExtent(CSize& out, CDC* dc, const CStyle* style, const char* text, int length);
CSize DrawTabbedText(CSize& out, CDC* dc, int32_t x, int32_t y, const CStyle* style, const char* text, int length);
// The flicker-free screen form of DrawTabbedText: the line goes through an off-screen buffer as
// wide as the wider of the line and the clip box, filled with the style's background. Draws
// nothing for an empty extent.
CSize DrawTabbedTextBox(CSize& out, CDC* dc, int32_t x, int32_t y, const CStyle* style, const char* text, int length);
// The character index of a tabbed line at x: the characters before the first prefix whose
// width reaches x (the text length when x lies beyond its end); the last extent measured is
// left in out.
int TabbedCharFromX(CDC* dc, const CStyle* style, const char* text, int32_t x, CSize& out);
