/*
 * Measures and draws lines of text in a font, two colours and a set of tab stops, keeps the style
 * runs of a paragraph, and builds the default styles per type code. A tabbed line goes from the
 * style to WalkTabbed, which places its segments, and drawing hands them back to the style as
 * plain text. Styles may own or merely point at their fonts and tab arrays, so copying treats the
 * two cases differently. The default table's colours must be resolved before styles are built from
 * it, because a style copies the colours but keeps pointers to the tab arrays.
 */
#include "costdesk/model/Style.h"

#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphTypes.h"

#include <algorithm>
#include <charconv>
#include <cstring>

IMPLEMENT_SERIAL(CStyle, CObject, 1)
IMPLEMENT_SERIAL(CKeyedStyleList, CObject, 1)

// ---- CStyle ----

CStyle::CStyle(const CFont* font)
{
    if (font) {
        m_font = font;
    } else {
        m_ownedFont = std::make_unique<CFont>(CFont::StockVariableFont());
        m_font = m_ownedFont.get();
    }
    m_textColour = ModelServices().GetColor(1);
    m_backColour = ModelServices().GetColor(0);
}

// The tab arrays are not copied here: the style points straight at the descriptor's arrays, which
// must outlive it. The default table meets this with static tab sets. A missing font, normal or
// bold, is replaced by an owned stock font, so neither pointer is left null by a null descriptor
// entry.
CStyle::CStyle(const StyleDescriptor& d)
{
    m_backColour = d.backColour;
    m_textColour = d.textColour;
    // The count is taken over only together with both arrays; otherwise it stays 0, and the loops
    // over the stops never touch a null pointer.
    if (d.tabCount > 0 && d.tabPositions && d.tabAlignments) {
        m_tabCount = d.tabCount;
        m_tabPositions = d.tabPositions;
        m_tabAlignments = d.tabAlignments;
    }
    if (d.font) {
        m_font = ModelServices().GetCachedFont(*d.font);
    } else {
        m_ownedFont = std::make_unique<CFont>(CFont::StockVariableFont());
        m_font = m_ownedFont.get();
    }
    if (d.boldFont) {
        m_boldFont = ModelServices().GetCachedFont(*d.boldFont);
    } else {
        m_ownedBoldFont = std::make_unique<CFont>(CFont::StockVariableFont());
        m_boldFont = m_ownedBoldFont.get();
    }
}

// Assignment reads nothing of the new object that is not already set, because the member
// initialisers in the class run first. They also leave the bold font and the link null in the
// copy.
CStyle::CStyle(const CStyle& other) : CObject() { *this = other; }

CStyle::~CStyle() = default;

// The target's own bold font and link stay as they were, since neither is touched here.
CStyle& CStyle::operator=(const CStyle& other)
{
    if (this == &other) return *this;
    if (other.m_ownedFont) {
        // An owned font dies with its style, so sharing the pointer would leave the copy dangling;
        // it gets a new font from the same settings. A shared font belongs to someone else and is
        // simply pointed at.
        auto font = std::make_unique<CFont>(other.m_ownedFont->GetLogFont());
        m_font = font.get();
        m_ownedFont = std::move(font);
    } else {
        m_ownedFont.reset();
        m_font = other.m_font;
    }
    m_textColour = other.m_textColour;
    m_backColour = other.m_backColour;
    SetTabs(other);
    return *this;
}

void CStyle::Serialize(CArchive&) {}

void CStyle::ReleaseFont()
{
    m_ownedFont.reset();
    m_font = nullptr;
}

// The font stays the caller's and must live as long as this style uses it. A font the style owned
// until now is deleted first.
void CStyle::SetFont(const CFont* font)
{
    ReleaseFont();
    m_font = font;
}

void CStyle::CreateFont(const LogFont& lf)
{
    ReleaseFont();
    m_ownedFont = std::make_unique<CFont>(lf);
    m_font = m_ownedFont.get();
}

void CStyle::SetBoldFont(const CFont* font)
{
    m_ownedBoldFont.reset();
    m_boldFont = font;
}

// Takes the stops into arrays of its own, so this style no longer depends on the lifetime of the
// other one or of the table behind it.
void CStyle::SetTabs(const CStyle& other)
{
    // Assigning a vector from a range inside itself is undefined, so a style passed to itself must
    // stop here.
    if (&other == this) return;
    m_ownedPositions.assign(other.m_tabPositions, other.m_tabPositions + other.m_tabCount);
    m_ownedAlignments.assign(other.m_tabAlignments, other.m_tabAlignments + other.m_tabCount);
    m_tabCount = other.m_tabCount;
    // The pointers are taken after both assignments, which may move the vectors' storage.
    m_tabPositions = m_ownedPositions.data();
    m_tabAlignments = m_ownedAlignments.data();
}

TabStop CStyle::GetTabStop(int index) const
{
    if (index < 0 || index >= m_tabCount) return TabStop{0, TAB_LEFT};
    return TabStop{m_tabPositions[index], m_tabAlignments[index]};
}

TabStop CStyle::GetTabStopAfter(int32_t x) const
{
    // Takes the first match, so the stops have to be in ascending order. Position 0 in the result
    // means that no stop was found, which WalkTabbed tests for.
    for (int i = 0; i < m_tabCount; ++i)
        if (m_tabPositions[i] > x) return TabStop{m_tabPositions[i], m_tabAlignments[i]};
    return TabStop{0, TAB_LEFT};
}

int CStyle::GetTextMetrics(CDC* dc, TextMetrics* metrics) const
{
    if (!m_font || !dc || !metrics) return 0;
    const CFont* previous = dc->SelectFont(m_font);
    bool ok = dc->GetTextMetrics(*metrics);
    dc->SelectFont(previous);
    return ok ? 1 : 0;
}

// Unlike TextOut, a negative length is not worked out here but gives an empty extent.
CSize CStyle::GetTextExtent(CDC* dc, const char* text, int length) const
{
    // Only the measured characters are read: a text that ends inside them measures nothing.
    if (!dc || !text || length < 1 || std::memchr(text, '\0', static_cast<size_t>(length))) return CSize{};
    const CFont* previous = dc->SelectFont(m_font);
    // Justification left on the device context would widen the spaces and falsify the measurement.
    // It is not restored afterwards, unlike the font.
    dc->SetTextJustification(0, 0);
    CSize size;
    std::string_view view(text, static_cast<size_t>(length));
    if (m_tabCount > 0 && view.find('\t') != std::string_view::npos)
        GetTabbedTextExtent(size, dc, this, text, length);
    else
        size = dc->GetTextExtent(view);
    dc->SelectFont(previous);
    return size;
}

// A negative length means the whole string and a null text counts as empty. A positive length is
// used as given, so that many characters must be readable.
int CStyle::TextOut(CDC* dc, int32_t x, int32_t y, const char* text, int length) const
{
    if (!dc) return 0;
    if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
    if (!text) length = 0;
    const CFont* previous = dc->SelectFont(m_font);
    dc->SetTextJustification(0, 0);
    COLORREF oldBack = dc->SetBkColor(m_backColour);
    COLORREF oldText = dc->SetTextColor(m_textColour);
    std::string_view view(text ? text : "", static_cast<size_t>(length));
    // DrawTabbedText calls back into this method for each non-empty segment. Those hold no tab, so
    // the second call takes the plain branch and the recursion ends there.
    if (m_tabCount > 0 && view.find('\t') != std::string_view::npos) {
        CSize drawn;
        DrawTabbedText(drawn, dc, x, y, this, text, length);
    } else {
        dc->TextOut(x, y, view);
    }
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBack);
    dc->SelectFont(previous);
    return 1;
}

// Draws through an off-screen buffer that covers at least the given height. The result is the
// covered extent, or an empty one when the buffered drawing fails.
CSize CStyle::TextOutBuffered(CDC* dc, int32_t x, int32_t y, const char* text, int length, int32_t top,
                              int32_t height) const
{
    if (!dc) return CSize{};
    if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
    CSize extent = GetTextExtent(dc, text, length);
    if (extent.cy < height) extent.cy = height;
    // An extent that shrinks to no device pixels in height leaves nothing to draw, but its logical
    // size is still reported to the caller.
    if (dc->LPtoDP(extent).cy <= 0) return extent;
    // The buffer's origin stands for (x, top), so the text goes to x 0 and to y less top. With y
    // 120 and top 100 it is drawn at 20 inside the buffer.
    bool drawn = dc->DrawBuffered(x, top, extent, m_backColour,
                                  [&](CDC& buffer) { TextOut(&buffer, 0, y - top, text, length); });
    return drawn ? extent : CSize{};
}

void CStyle::GetRtfParagraphPrefix(std::string& out) const
{
    // Written in place: a Copy asks it for every line it renders as rich text.
    out.assign("\\pard\\fs20");
    char digits[16];
    for (int i = 0; i < m_tabCount; ++i) {
        // In RTF the alignment word applies to the next tab stop, so it has to come before the
        // position. A left stop at 4320 and a right stop at 9000 give \pard\fs20\tx4320\tqr\tx9000
        // and a space.
        if (m_tabAlignments[i] == TAB_RIGHT) out.append("\\tqr");
        out.append("\\tx");
        out.append(digits, std::to_chars(digits, digits + sizeof digits, m_tabPositions[i]).ptr);
    }
    // The space ends the last control word; without it, digits at the start of the text would be
    // read as part of the tab position.
    if (m_tabCount > 0) out += ' ';
}

const CStyle* GetFallbackStyle()
{
    // Built on the first call, because the constructor asks ModelServices for its colours. One
    // object is shared by all callers, so none may delete it.
    static const CStyle fallback;
    return &fallback;
}

// ---- tabbed text ----

namespace {

// Walks the tab-separated segments of one line: calls emit(start x, segment) for each and
// returns the extent.
template <class Emit> CSize WalkTabbed(CDC* dc, const CStyle* style, std::string_view text, Emit&& emit)
{
    // The width is the right edge of what has been placed so far, measured from the start of the
    // line; every tab is resolved against it. The caller must have selected the style's font,
    // since segments are measured with the current one.
    int32_t width = 0, height = 0;
    size_t pos = 0;
    bool first = true;
    while (true) {
        size_t tab = text.find('\t', pos);
        std::string_view segment = text.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
        CSize seg = segment.empty() ? CSize{} : dc->GetTextExtent(segment);
        int32_t start = width;
        if (!first) {
            TabStop stop = style->GetTabStopAfter(width);
            // Beyond the last stop the line moves to the next multiple of 720: a width of 700
            // gives 720, and a width of exactly 720 gives 1440, so a tab does not stand still.
            if (stop.position == 0) stop = TabStop{(width / 720 + 1) * 720, TAB_LEFT};
            if (stop.alignment == TAB_RIGHT) {
                // The segment ends at a right stop: at stop 4320 a segment 500 wide starts at
                // 3820. If the line already reaches 4000, the segment starts there instead and
                // runs past the stop.
                start = stop.position - seg.cx;
                if (start < width) start = width; // the stop lies left: the text simply follows
            } else {
                start = stop.position > width ? stop.position : width;
            }
        }
        // An empty segment emits nothing but still moves the width to its stop, so two tabs in a
        // row advance two stops.
        if (!segment.empty()) emit(start, segment);
        width = start + seg.cx;
        if (seg.cy > height) height = seg.cy;
        first = false;
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    // No segment had any height, as with an empty line or one of tabs alone. The font's line
    // height is used so that the line still takes up room.
    if (height == 0) {
        TextMetrics tm;
        if (dc->GetTextMetrics(tm)) height = tm.height + tm.externalLeading;
    }
    return CSize{width, height};
}

std::string_view LineView(const char* text, int length)
{
    if (!text) return std::string_view();
    if (length < 0) return std::string_view(text);
    // Up to length characters, and never past the text's end.
    const void* end = std::memchr(text, '\0', static_cast<size_t>(length));
    return std::string_view(text, end ? static_cast<size_t>(static_cast<const char*>(end) - text)
                                      : static_cast<size_t>(length));
}

} // namespace

CSize GetTabbedTextExtent(CSize& out, CDC* dc, const CStyle* style, const char* text, int length)
{
    out = CSize{};
    if (!dc || !style) return out;
    const CFont* previous = dc->SelectFont(style->GetFont());
    out = WalkTabbed(dc, style, LineView(text, length), [](int32_t, std::string_view) {});
    dc->SelectFont(previous);
    return out;
}

CSize DrawTabbedText(CSize& out, CDC* dc, int32_t x, int32_t y, const CStyle* style, const char* text, int length)
{
    out = CSize{};
    if (!dc || !style) return out;
    const CFont* previous = dc->SelectFont(style->GetFont());
    // TextOut puts back the font it found, which is the one selected above, so the next segment is
    // measured in the right font.
    out = WalkTabbed(dc, style, LineView(text, length), [&](int32_t start, std::string_view segment) {
        std::string piece(segment);
        // Segments hold no tab, so the style draws them plainly.
        style->TextOut(dc, x + start, y, piece.c_str(), static_cast<int>(piece.size()));
    });
    dc->SelectFont(previous);
    return out;
}

// ---- CKeyedStyleList ----

void CKeyedStyleList::Serialize(CArchive&) {}

// A run reaches from its start to the start of the next one, so in the ordered list the last run
// at or before the offset is the one that covers it. An offset before the first run gives -1.
int CKeyedStyleList::FindLastAtOrBefore(int offset) const
{
    for (int i = static_cast<int>(m_runs.size()) - 1; i >= 0; --i)
        if (m_runs[static_cast<size_t>(i)].start <= offset) return i;
    return -1;
}

int CKeyedStyleList::FindFirstAfter(int offset) const
{
    for (size_t i = 0; i < m_runs.size(); ++i)
        if (m_runs[i].start > offset) return static_cast<int>(i);
    return -1;
}

CStyle* CKeyedStyleList::FindStyleAt(int offset) const
{
    int i = FindLastAtOrBefore(offset);
    return i < 0 ? nullptr : m_runs[static_cast<size_t>(i)].style;
}

int CKeyedStyleList::GetRunStartAt(int offset) const
{
    int i = FindLastAtOrBefore(offset);
    return i < 0 ? 0 : m_runs[static_cast<size_t>(i)].start;
}

// Leaves start untouched when no later run exists. SetRange relies on this: it presets the text
// length and keeps it if there is no further run.
int CKeyedStyleList::FindNextStart(int offset, int* start) const
{
    int i = FindFirstAfter(offset);
    if (i < 0) return 0;
    if (start) *start = m_runs[static_cast<size_t>(i)].start;
    return 1;
}

// Counts from 1: with runs at 0 and 5, offset 7 gives 2. An empty list gives 0, and an offset
// before the first run gives the number of runs.
int CKeyedStyleList::GetRunIndexAt(int offset) const
{
    if (m_runs.empty()) return 0;
    int i = FindLastAtOrBefore(offset);
    return i < 0 ? static_cast<int>(m_runs.size()) : i + 1;
}

CStyle* CKeyedStyleList::SetRun(int start, CStyle* style)
{
    // Starts are held in 16 bits, so 65536 would become 0.
    uint16_t s = static_cast<uint16_t>(start);
    auto it = std::lower_bound(m_runs.begin(), m_runs.end(), s, [](const Run& r, uint16_t v) { return r.start < v; });
    if (it != m_runs.end() && it->start == s) {
        CStyle* previous = it->style;
        it->style = style;
        // Setting the same style again returns null, so that the caller does not delete a style
        // the list still holds.
        return previous == style ? nullptr : previous;
    }
    if (m_runs.capacity() == 0) {
        // Most paragraphs have no runs: room is made with the first.
        const auto at = it - m_runs.begin();
        // Reserving invalidates the iterator, so the insert position is kept as an index and
        // turned back into an iterator afterwards.
        m_runs.reserve(m_blockSize);
        it = m_runs.begin() + at;
    }
    m_runs.insert(it, Run{s, style});
    return nullptr;
}

// Removes the run that covers the offset, even if it starts earlier, and hands its style to the
// caller. The run before it then extends over the gap.
CStyle* CKeyedStyleList::RemoveRunAt(int offset)
{
    int i = FindLastAtOrBefore(offset);
    if (i < 0) return nullptr;
    CStyle* style = m_runs[static_cast<size_t>(i)].style;
    m_runs.erase(m_runs.begin() + i);
    return style;
}

void CKeyedStyleList::DeleteAll()
{
    for (Run& r : m_runs) delete r.style;
    m_runs.clear();
}

// The end position is inclusive, so the text that keeps its style starts at to + 1. A style may
// serve several runs, which is why one that was replaced is deleted only after a search of the
// whole list.
void CKeyedStyleList::SetRange(CStyle* style, int textLength, int from, int to, const CStyle* fallback)
{
    if (!fallback) fallback = GetFallbackStyle();
    auto styleUsed = [this](const CStyle* s) {
        return std::any_of(m_runs.begin(), m_runs.end(), [s](const Run& r) { return r.style == s; });
    };
    // Sets a run and deletes the style it replaced when no run uses it any more.
    auto setRun = [&](int start, CStyle* s) {
        CStyle* replaced = SetRun(start, s);
        if (replaced && !styleUsed(replaced)) delete replaced;
    };
    auto splitInside = [&]() {
        const CStyle* covering = FindStyleAt(from);
        // The copy must be made first: setting the run at from may replace and delete the very
        // style being copied.
        auto* copy = new CStyle(covering ? *covering : *fallback);
        setRun(from, style);
        setRun(to + 1, copy);
    };

    // 65535 stands for the end of the text and has no following position; to + 1 would wrap to 0
    // in the 16-bit start.
    if (m_runs.size() == 1 && from != 0 && to != 65535) {
        splitInside();
        return;
    }
    if (to != 65535 && to < textLength) {
        bool runInside = std::any_of(m_runs.begin(), m_runs.end(),
                                     [&](const Run& r) { return r.start >= from + 1 && r.start <= to + 1; });
        if (!runInside) {
            splitInside();
            return;
        }
    }
    if (from == 0 && to == 65535) {
        DeleteAll();
        SetRun(0, style);
        return;
    }
    int i = 0;
    // From here, i is 0 or the start of a run, so RemoveRunAt(i) takes out the run starting there.
    // With runs at 0, 5 and 10 in a text of 20, setting 3 to 7 skips the run at 0, moves the run
    // at 5 to 8 and adds the new one at 3, giving starts 0, 3, 8 and 10.
    while (i <= to) {
        if (i >= from) {
            int next = textLength;
            FindNextStart(i, &next);
            // This run goes on beyond the range, so it is not dropped: its start moves to the
            // first character after the range.
            if (next > to + 1) {
                CStyle* moved = RemoveRunAt(i);
                if (moved) setRun(to + 1, moved);
                break;
            }
            CStyle* removed = RemoveRunAt(i);
            if (removed && removed != style && !styleUsed(removed)) delete removed;
        }
        int nextStart = 0;
        if (!FindNextStart(i, &nextStart) || nextStart > to) break;
        i = nextStart;
    }
    setRun(from, style);
    // Goes backwards so that erasing a run does not shift those still to be checked. A run
    // starting exactly at the text length stays.
    for (int k = static_cast<int>(m_runs.size()) - 1; k >= 0; --k) {
        if (m_runs[static_cast<size_t>(k)].start > textLength) {
            CStyle* s = m_runs[static_cast<size_t>(k)].style;
            m_runs.erase(m_runs.begin() + k);
            // The list owns the style it was given, also when that run falls beyond the text.
            if (!styleUsed(s)) delete s;
        }
    }
}

// ---- default style table ----

namespace {

const LogFont kDefaultFont{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 34};
const LogFont kDefaultBoldFont{"Arial", -200, 700, false, false, false, 0, 4, 2, 2, 34};

struct TabSet {
    std::vector<int32_t> positions;
    std::vector<int32_t> alignments;
};

TabSet MakeTabs(std::initializer_list<std::pair<int32_t, char>> stops)
{
    TabSet t;
    for (auto [pos, kind] : stops) {
        t.positions.push_back(pos);
        t.alignments.push_back(kind == 'R' ? TAB_RIGHT : TAB_LEFT);
    }
    return t;
}

// Sets are addressed by letter, A for the first to K for the eleventh. They are static because the
// table, and the styles built from it, point into their vectors.
const TabSet& Tabs(char set)
{
    static const TabSet sets[] = {
        MakeTabs({{200, 'L'}, {300, 'L'}, {400, 'L'}, {4320, 'L'}, {5472, 'L'}, {6624, 'L'}, {7776, 'L'}, {9029, 'L'}}),
        MakeTabs({{200, 'L'}, {300, 'L'}, {400, 'L'}, {4320, 'R'}, {5472, 'R'}, {6624, 'R'}, {7776, 'R'}, {9029, 'R'}}),
        MakeTabs({{150, 'L'}, {900, 'L'}, {1550, 'L'}, {2360, 'L'}, {3400, 'L'}, {5200, 'L'}, {6375, 'L'}, {8565, 'L'}}),
        MakeTabs({{200, 'L'}, {300, 'L'}, {400, 'L'}, {5608, 'R'}, {6100, 'R'}, {7056, 'R'}, {8064, 'R'}, {9158, 'R'}}),
        MakeTabs({{200, 'L'}, {300, 'L'}, {400, 'L'}, {3600, 'L'}, {4694, 'L'}, {6134, 'R'}, {7142, 'R'}, {8150, 'R'},
                  {9158, 'R'}}),
        MakeTabs({{200, 'L'}, {300, 'L'}, {400, 'L'}, {3888, 'R'}, {4896, 'R'}, {5904, 'R'}, {6912, 'R'}, {7920, 'R'},
                  {9029, 'R'}}),
        MakeTabs({{2000, 'R'}, {4100, 'R'}, {5700, 'R'}, {7300, 'R'}, {9000, 'R'}, {9300, 'L'}}),
        MakeTabs({{4320, 'L'}, {9000, 'R'}}),
        MakeTabs({{600, 'R'}, {1500, 'R'}, {1800, 'R'}, {2400, 'L'}, {4100, 'R'}, {5700, 'R'}, {7300, 'R'}, {9000, 'R'}}),
        MakeTabs({{2000, 'R'}, {4100, 'R'}, {5700, 'R'}, {7300, 'R'}, {9000, 'R'}}),
        MakeTabs({{9000, 'R'}}),
    };
    return sets[set - 'A'];
}

// Built inside a function so that it is ready even if another static initialiser asks for it
// first. Its size does not change afterwards, so pointers from GetDefaultStyleTable stay valid.
std::vector<StyleTableEntry>& Table()
{
    static std::vector<StyleTableEntry> table = [] {
        // Tab set and text colour index per type code.
        const char* sets = "AACABBBBBBBBBDDBBEEEFBGHHAIHAAJKAHHHHHHHHBHD";
        const int colours[PARAGRAPH_TYPE_COUNT] = {1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 2, 3, 2,
                                                   1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 2};
        std::vector<StyleTableEntry> t;
        for (int code = 0; code < PARAGRAPH_TYPE_COUNT; ++code) {
            const TabSet& tabs = Tabs(sets[code]);
            StyleDescriptor d;
            d.font = &kDefaultFont;
            d.boldFont = &kDefaultBoldFont;
            d.tabCount = static_cast<int32_t>(tabs.positions.size());
            d.tabPositions = tabs.positions.data();
            d.tabAlignments = tabs.alignments.data();
            t.push_back(StyleTableEntry{code, d, 0, colours[code]});
        }
        for (StyleTableEntry& e : t) {
            e.descriptor.textColour = ModelServices().GetColor(e.textColourIndex);
            e.descriptor.backColour = ModelServices().GetColor(e.backColourIndex);
        }
        return t;
    }();
    return table;
}

// The table is filled once at static initialisation, like the program's own.
const bool s_tableReady = (Table(), true);

} // namespace

const StyleTableEntry* GetDefaultStyleTable() { return Table().data(); }

int GetDefaultStyleTableCount() { return static_cast<int>(Table().size()); }

// Updates the entries in place. Styles built earlier hold copies of the colours and do not change.
void ResolveStyleTableColors()
{
    for (StyleTableEntry& e : Table()) {
        e.descriptor.textColour = ModelServices().GetColor(e.textColourIndex);
        e.descriptor.backColour = ModelServices().GetColor(e.backColourIndex);
    }
}

// ---- per-document default styles ----

CTypeDefaultStyles::CTypeDefaultStyles(const StyleTableEntry* table, int count)
    : m_table(table), m_count(count), m_styles(2 * PARAGRAPH_TYPE_COUNT)
{
    (void)s_tableReady;
    ForEachParagraphType(
        [](int code, void* ctx) {
            auto* self = static_cast<CTypeDefaultStyles*>(ctx);
            const StyleDescriptor* d = self->FindStyleDef(code);
            // A type without a table row leaves its two slots null, and Get then returns null for
            // it. Returning 0 here would end the walk and leave the later types without styles.
            if (!d) return 1;
            auto normal = std::make_unique<CStyle>(*d);
            auto user = std::make_unique<CStyle>(*d);
            if (ModelServices().GetColorUBKLines() == 0) user->SetTextColor(ModelServices().GetColor(5));
            // Slots come in pairs, the type's normal style first: type 3 uses slots 6 and 7. Get
            // computes the same index.
            self->m_styles[static_cast<size_t>(2 * code)] = std::move(normal);
            self->m_styles[static_cast<size_t>(2 * code + 1)] = std::move(user);
            return 1;
        },
        this);
}

CTypeDefaultStyles::~CTypeDefaultStyles() = default;

const CStyle* CTypeDefaultStyles::Get(int type, int variant) const
{
    if (type < 0 || type >= PARAGRAPH_TYPE_COUNT) return nullptr;
    return m_styles[static_cast<size_t>(2 * type + (variant ? 1 : 0))].get();
}

// Searches by type code rather than by position, so a table may be incomplete or in another order;
// the first matching row counts.
const StyleDescriptor* CTypeDefaultStyles::FindStyleDef(int type) const
{
    if (!m_table) return nullptr;
    for (int i = 0; i < m_count; ++i)
        if (m_table[i].typeCode == type) return &m_table[i].descriptor;
    return nullptr;
}

CSize DrawTabbedTextBox(CSize& out, CDC* dc, int32_t x, int32_t y, const CStyle* style, const char* text, int length)
{
    GetTabbedTextExtent(out, dc, style, text, length);
    if (!dc || !style || out.cx <= 0 || out.cy <= 0) return out;
    CRect clip = dc->GetClipBox();
    CSize box{std::max(out.cx, clip.Width()), out.cy};
    dc->DrawBuffered(x, y, box, style->GetBackColor(), [&](CDC& buffer) {
        // The extent of this second pass is dropped; out keeps the measured size of the line, not
        // the width of the box.
        CSize drawn;
        DrawTabbedText(drawn, &buffer, 0, 0, style, text, length);
    });
    return out;
}

// Every prefix is measured from the start of the line, because a tab's width depends on what
// precedes it. Take "ab", a tab and "cd", with characters 100 wide and a left stop at 720. For x
// 850 the search starts after the tab; the prefix up to c is 820 wide and the one up to d 920, so
// the result is 4. An x of 500, inside the tab's gap, gives 3, the position just after the tab.
int TabbedCharFromX(CDC* dc, const CStyle* style, const char* text, int32_t x, CSize& out)
{
    out = CSize{};
    if (!dc || !style || !text) return 0;
    int length = static_cast<int>(std::strlen(text));
    // The segment that holds x starts after the last tab whose preceding text ends left of x.
    int segmentStart = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\t') continue;
        GetTabbedTextExtent(out, dc, style, text, i);
        if (out.cx > x) break;
        segmentStart = i + 1;
    }
    // Then one character at a time until the prefix reaches x.
    for (int n = segmentStart + 1; n <= length; ++n) {
        GetTabbedTextExtent(out, dc, style, text, n);
        if (out.cx >= x) return n - 1;
    }
    return length;
}
