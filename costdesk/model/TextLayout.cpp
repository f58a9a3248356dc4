// Layout, measuring, drawing, hit testing and editing of text paragraphs.
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"

#include <algorithm>
#include <climits>

IMPLEMENT_DYNAMIC(CParaViewHint, CObject)

namespace {

// Height of an empty line whose style gives no metrics.
constexpr int32_t kEmptyLineHeight = 240;
// A line's character count is a 16-bit value.
constexpr int kMaxLineChars = 0xFFFF;

uint32_t PackExtent(CSize size)
{
    return (static_cast<uint32_t>(size.cy & 0xFFFF) << 16) | static_cast<uint32_t>(size.cx & 0xFFFF);
}

template <typename Chars, typename Extents>
void StoreLine(Chars& chars, Extents& extents, size_t line, int count, CSize size)
{
    if (chars.size() <= line) chars.resize(line + 1, 0);
    if (extents.size() <= line) extents.resize(line + 1, 0);
    chars[line] = static_cast<uint16_t>(count);
    extents[line] = PackExtent(size);
}

// The most characters of the first runLength characters of text whose width fits in maxWidth
// that start at position (widths grow with the characters), and that prefix's extent. The prefix tried doubles until
// it no longer fits, then the fitting length is bisected between the last two tries, so the work
// follows the length that fits and not the run's: a paragraph of one long line wraps in time
// linear in its length.
int FitRun(const CStyle* style, CDC* dc, const CParagraphText& text, int position, int runLength, int32_t maxWidth,
           CSize& fitted)
{
    fitted = CSize{};
    if (maxWidth < 1 || runLength < 1) return 0;
    // Only the prefix tried is read, so the run need not lie in one piece past it.
    auto fits = [&](int length, CSize& size) {
        size = style->GetTextExtent(dc, text.Span(static_cast<size_t>(position), static_cast<size_t>(length)), length);
        return size.cx >= 0 && size.cx <= maxWidth;
    };
    int lo = 0, hi = 0; // lo fits, hi does not (0: not found yet)
    CSize size;
    for (int probe = std::min(64, runLength);; probe = std::min(2 * probe, runLength)) {
        if (!fits(probe, size)) {
            hi = probe;
            break;
        }
        lo = probe;
        fitted = size;
        if (probe == runLength) return runLength;
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (fits(mid, size)) {
            lo = mid;
            fitted = size;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The shared display context of RecalcLayout, counted by its users.
struct SharedDisplayContext {
    std::unique_ptr<CDC> dc;
    int users = 0;
};

SharedDisplayContext& DisplayContext()
{
    static SharedDisplayContext shared;
    return shared;
}

class DisplayContextUse {
public:
    DisplayContextUse()
    {
        SharedDisplayContext& shared = DisplayContext();
        if (!shared.dc) shared.dc = ModelServices().CreateDisplayContext();
        ++shared.users;
    }
    ~DisplayContextUse()
    {
        SharedDisplayContext& shared = DisplayContext();
        if (--shared.users <= 0) {
            shared.users = 0;
            shared.dc.reset();
        }
    }
    DisplayContextUse(const DisplayContextUse&) = delete;
    DisplayContextUse& operator=(const DisplayContextUse&) = delete;
    CDC* Get() const { return DisplayContext().dc.get(); }
};

} // namespace

// ---- measuring ----

int32_t CTextParagraph::EmptyLineHeight(CDC* dc) const
{
    TextMetrics tm;
    const CStyle* style = GetStyleAt(0);
    if (style && style->GetTextMetrics(dc, &tm) && tm.height + tm.externalLeading > 0)
        return tm.height + tm.externalLeading;
    return kEmptyLineHeight;
}

CSize CTextParagraph::MeasureText(CSize& out, CDC* dc, uint32_t, int count, int start)
{
    out = CSize{};
    const CParagraphText& text = GetTextStore();
    const int length = static_cast<int>(text.size());
    int position = std::max(0, start);
    int done = 0;
    while (done < count && position < length) {
        const CStyle* style = GetStyleAt(position);
        int next = length;
        if (GetNextRunStart(position, &next)) next = std::min(next, length);
        int run = std::min(next - position, count - done);
        if (run <= 0) break;
        CSize size = style->GetTextExtent(dc, text.Span(static_cast<size_t>(position), static_cast<size_t>(run)), run);
        out.cx += size.cx;
        out.cy = std::max(out.cy, size.cy);
        position += run;
        done += run;
    }
    return out;
}

int CTextParagraph::FitText(CDC* dc, uint32_t flags, int32_t width, CSize& size, int breakAtBlanks, int start)
{
    if (width < 1) return 0;
    size = CSize{};
    const CParagraphText& text = GetTextStore();
    const int length = static_cast<int>(text.size());
    if (start < 0 || start >= length) return 0;
    int32_t remaining = width;
    int position = start, count = 0;

    // Run by run while whole runs fit.
    const CStyle* style = nullptr;
    int k = 0;
    CSize part;
    while (true) {
        style = GetStyleAt(position);
        int next = length;
        if (GetNextRunStart(position, &next)) next = std::min(next, length);
        const int run = next - position;
        if (run <= 0) return count;
        k = FitRun(style, dc, text, position, run, remaining, part);
        if (k < run) break;
        size.cx += part.cx;
        size.cy = std::max(size.cy, part.cy);
        position += run;
        count += run;
        remaining -= part.cx;
        if (position >= length) return count;
    }

    // The run that does not fit.
    int total = count + k;
    if (breakAtBlanks) {
        for (int i = total; i >= 1; --i) {
            char c = text[static_cast<size_t>(start + i)];
            if (c == ' ' || c == '\t') {
                MeasureText(size, dc, flags, i + 1, start);
                return i + 1;
            }
        }
    }
    size.cx += part.cx;
    size.cy = std::max(size.cy, part.cy);
    return total;
}

// ---- layout ----

int CTextParagraph::Layout(CDC* dc, int32_t width, int32_t)
{
    const int length = static_cast<int>(GetTextStore().size());
    std::vector<uint16_t> chars;
    std::vector<uint32_t> extents;
    if (length > 0) {
        int consumed = 0;
        for (size_t line = 0; consumed < length; ++line) {
            CSize size;
            const int count = LayLineAt(dc, width, consumed, size);
            StoreLine(chars, extents, line, count, size);
            consumed += count;
        }
    } else {
        int32_t layoutWidth = m_owner ? m_owner->GetLayoutWidth() : 0;
        StoreLine(chars, extents, 0, 0, CSize{layoutWidth, EmptyLineHeight(dc)});
    }
    SetLineTable(std::move(chars), std::move(extents));
    SnapLineExtents();
    return 1;
}

int CTextParagraph::LayLineAt(CDC* dc, int32_t width, int start, CSize& size)
{
    const int length = static_cast<int>(GetTextStore().size());
    int count;
    if (ParagraphTypeWordWraps(m_type)) {
        count = FitText(dc, 0, width, size, 1, start);
    } else {
        count = std::min(length - start, kMaxLineChars);
        MeasureText(size, dc, 0, count, start);
    }
    // Every line takes at least one character, so a layout always ends; no line holds more
    // characters than its 16-bit count can say.
    if (count < 1 || count > kMaxLineChars) {
        count = std::clamp(count, 1, kMaxLineChars);
        MeasureText(size, dc, 0, count, start);
    }
    return count;
}

int CTextParagraph::LayoutLine(CDC* dc, int32_t width, int32_t, int line)
{
    if (line < 0) return 0;
    const int length = static_cast<int>(GetTextStore().size());
    if (length == 0) {
        // The empty text keeps exactly one line.
        if (line != 0) return 0;
        m_lineChars.assign(1, 0);
        m_lineExtents.assign(1, SnapExtent(PackExtent(CSize{width, EmptyLineHeight(dc)})));
        LineCountChangedAt(0);
        m_needsLayout = 0;
        return 1;
    }
    int start = GetLineStart(line, 0);
    if (start >= length) return 0;
    CSize size;
    const int count = LayLineAt(dc, width, start, size);
    // Only this line changes: the other lines' extents were snapped when they were laid out.
    const auto at = static_cast<size_t>(line);
    StoreLine(m_lineChars, m_lineExtents, at, count, size);
    m_lineExtents[at] = SnapExtent(m_lineExtents[at]);
    LineCountChangedAt(at);
    m_needsLayout = 0;
    return 1;
}

int CTextParagraph::RecalcLayout(int skipLayout)
{
    if (!m_needsLayout) return 0;
    int32_t width = m_owner ? m_owner->GetLayoutWidth() : 0;
    int32_t height = m_owner ? m_owner->GetLayoutHeight() : 0;
    DisplayContextUse context;
    if (!skipLayout) Layout(context.Get(), width, height);
    m_modified = 0;
    return 1;
}

// ---- hit testing ----

int CTextParagraph::CharFromX(CDC* dc, int line, uint32_t flags, int32_t x)
{
    CSize size;
    int c = FitText(dc, flags, x, size, 0, GetLineStart(line, flags));
    return std::min(c, GetLineCharCount(line, flags));
}

int32_t CTextParagraph::XFromChar(CDC* dc, int line, uint32_t flags, int count)
{
    CSize size;
    return MeasureText(size, dc, flags, count, GetLineStart(line, flags)).cx;
}

// ---- drawing ----

int CTextParagraph::Draw(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags)
{
    int lines = GetLineCount(displayFlags);
    for (int line = 0; line < lines; ++line) {
        if (!DrawLine(dc, x, y, displayFlags, line)) break;
        y += GetLineHeight(line, displayFlags);
    }
    return 1;
}

int CTextParagraph::DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line)
{
    if (!dc) return 0;
    const CParagraphText& store = GetTextStore();
    const int length = static_cast<int>(store.size());
    const int start = GetLineStart(line, displayFlags);
    if (start >= length) {
        if (!dc->IsPrinting()) {
            COLORREF back = GetStyleAt(start)->GetBackColor();
            dc->Rectangle(CRect{x, y, x + GetLineWidth(line, displayFlags), y + GetLineHeight(line, displayFlags)},
                          back, back);
        }
        return 1;
    }
    const int end = std::min(length, start + GetLineCharCount(line, displayFlags));
    // The line's characters in one piece: text[position] for positions in [start, end).
    const char* const text =
        store.Span(static_cast<size_t>(start), static_cast<size_t>(std::max(0, end - start))) - start;

    // Walks the style runs of the line: visit(position, run length, style).
    auto walk = [&](auto&& visit) {
        int position = start;
        while (position < end) {
            int next = 0;
            bool hasNext = GetNextRunStart(position, &next) != 0;
            int run = (hasNext ? std::min(next, end) : end) - position;
            if (run > 0) visit(position, run, GetStyleAt(position));
            if (!hasNext || next == 0 || next >= end) break;
            position = next;
        }
    };

    // Pass 1: the tallest run and its descent give the common baseline.
    int32_t tallest = 0, tallestDescent = 0;
    walk([&](int position, int run, const CStyle* style) {
        CSize size = style->GetTextExtent(dc, text + position, run);
        if (size.cy > tallest) {
            tallest = size.cy;
            TextMetrics tm;
            tallestDescent = style->GetTextMetrics(dc, &tm) ? tm.descent : 0;
        }
    });

    // Pass 2: every run on that baseline, one after the other.
    const int32_t extra = std::max(0, GetLineHeight(line, displayFlags) - tallest);
    int32_t runX = x;
    walk([&](int position, int run, const CStyle* style) {
        CSize size = style->GetTextExtent(dc, text + position, run);
        TextMetrics tm;
        int32_t descent = style->GetTextMetrics(dc, &tm) ? tm.descent : 0;
        int32_t runY = y + (tallest - size.cy) + (descent - tallestDescent);
        const char* p = text + position;
        if (!dc->IsPrinting() && dc->CanBitBlt())
            style->TextOutBuffered(dc, runX, runY, p, run, y - extra, tallest + 2 * extra);
        else
            style->TextOut(dc, runX, runY, p, run);
        runX += size.cx;
    });
    return 1;
}

// ---- editing ----

void CTextParagraph::RelayoutAfterEdit(CDC* dc, CParaViewHint* hint, const EditedLines& edit, uint32_t flags)
{
    if (!hint) return;
    hint->m_paragraphs.AddTail(this);
    hint->m_rebuild = 0;
    if (!dc) {
        hint->m_layout = 1;
        return;
    }
    hint->m_layout = 0;
    auto setFollowing = [hint] {
        hint->m_rebuild = 1;
        hint->m_repaint = 1;
    };
    const int32_t width = m_owner ? m_owner->GetLayoutWidth() : 0;
    const int32_t height = m_owner ? m_owner->GetLayoutHeight() : 0;
    const int length = static_cast<int>(GetTextStore().size());
    const int lineCount = edit.lineCount;
    if (!edit.tableWasCurrent || length == 0 || edit.oldLength == 0 || lineCount < 1) {
        // The line table did not describe the text before the edit, or the text was or is empty:
        // the paragraph is laid out whole.
        const int before = GetLineCount(flags);
        Layout(dc, width, height);
        setFollowing();
        hint->m_firstLines.push_back(0);
        hint->m_lastLines.push_back(std::max(0, std::max(before, GetLineCount(flags)) - 1));
        return;
    }
    // A word may move back up: relayout starts one line before the edited one, whose start the
    // edit did not move. New lines are laid out from there until one starts, at or after the
    // edit's end, where any old line started (shifted by the change): from there on the text is
    // the old text shifted, so its lines are the old lines. The old line matched may be another
    // than the one of the same number (word wrap moving a pasted run down the paragraph meets the
    // old breaks a line earlier or later), so the old starts are walked beside the new ones.
    const int first = std::clamp(edit.line > 0 ? edit.line - 1 : 0, 0, lineCount - 1);
    const int firstStart = GetLineStart(first, flags);
    std::vector<uint16_t> chars;
    std::vector<uint32_t> extents;
    int newStart = firstStart;  // start of the next new line (new text)
    int oldLine = first;        // the first old line not yet passed ...
    int oldStart = firstStart;  // ... and its start (old text)
    while (true) {
        CSize size;
        const int count = LayLineAt(dc, width, newStart, size);
        chars.push_back(static_cast<uint16_t>(count));
        extents.push_back(SnapExtent(PackExtent(size)));
        newStart += count;
        if (newStart >= length) {
            oldLine = lineCount;
            break;
        }
        if (newStart < edit.end) continue;
        const int target = newStart - edit.change;
        while (oldLine < lineCount && oldStart < target) oldStart += m_lineChars[static_cast<size_t>(oldLine++)];
        if (oldLine < lineCount && oldStart == target) break;
    }
    // Old lines [first, oldLine) give way to the new ones.
    const int replaced = oldLine - first;
    const int made = static_cast<int>(chars.size());
    bool heightsKept = replaced == made;
    for (int k = 0; heightsKept && k < made; ++k)
        heightsKept = (m_lineExtents[static_cast<size_t>(first + k)] >> 16) == (extents[static_cast<size_t>(k)] >> 16);
    m_lineChars.Splice(static_cast<size_t>(first), static_cast<size_t>(replaced), chars);
    m_lineExtents.Splice(static_cast<size_t>(first), static_cast<size_t>(replaced), extents);
    LineCountChangedAt(static_cast<size_t>(first));
    m_needsLayout = 0;
    // The view's records after the new lines move when their number or the heights above change.
    if (!heightsKept) setFollowing();
    hint->m_firstLines.push_back(first);
    hint->m_lastLines.push_back(first + made - 1);
}

namespace {

// The offset of (line, column), kept inside the text.
size_t EditOffset(const CParagraph& p, int line, int col, uint32_t flags)
{
    long pos = static_cast<long>(p.GetLineStart(line, flags)) + col;
    return static_cast<size_t>(std::clamp(pos, 0L, static_cast<long>(p.GetTextStore().size())));
}

} // namespace

CTextParagraph::EditedLines CTextParagraph::BeginEdit(int line, size_t offset, int change) const
{
    EditedLines edit;
    edit.line = line;
    edit.change = change;
    edit.end = static_cast<int>(offset) + std::max(change, 0);
    edit.lineCount = static_cast<int>(m_lineChars.size());
    edit.oldLength = static_cast<int>(GetTextStore().size());
    // A table laid out since the last change covers the text exactly.
    edit.tableWasCurrent = !m_needsLayout && !m_lineChars.empty();
    return edit;
}

// The text changes in place; when that fails it stays as it was.
int CTextParagraph::EditInsertText(CDC* dc, CParaViewHint* hint, const std::string& inserted, uint32_t flags,
                                   int line, int col)
{
    const size_t pos = EditOffset(*this, line, col, flags);
    EditedLines edit = BeginEdit(line, pos, static_cast<int>(inserted.size()));
    SpliceText(pos, 0, inserted);
    RelayoutAfterEdit(dc, hint, edit, flags);
    return 1;
}

int CTextParagraph::EditDeleteChar(CDC* dc, CParaViewHint* hint, uint32_t flags, int line, int col)
{
    const size_t pos = EditOffset(*this, line, col, flags);
    EditedLines edit = BeginEdit(line, pos, -1);
    SpliceText(pos, 1, {});
    RelayoutAfterEdit(dc, hint, edit, flags);
    return 1;
}

int CTextParagraph::EditDeleteRange(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out)
{
    if (!GetRangeText(line1, col1, line2, col2, flags, out)) return 0;
    const size_t p1 = EditOffset(*this, line1, col1, flags);
    const size_t p2 = std::max(p1, EditOffset(*this, line2, col2, flags));
    SpliceText(p1, p2 - p1, {});
    return 1;
}

int CTextParagraph::EditSplitAt(uint32_t flags, int line, int col, std::string& out)
{
    const size_t pos = EditOffset(*this, line, col, flags);
    out = GetTextStore().Substr(pos);
    SpliceText(pos, out.size(), {});
    return 1;
}

int CTextParagraph::LineOfOffset(size_t offset) const
{
    const size_t lines = m_lineChars.size();
    if (lines < 2) return 0;
    // The known starts (GetLineStart's) are extended until one passes the offset.
    GetLineStart(0, 0);
    if (m_lineStarts.empty()) m_lineStarts.push_back(0);
    while (m_lineStarts.size() <= lines && static_cast<size_t>(m_lineStarts.back()) <= offset) {
        const size_t i = m_lineStarts.size();
        m_lineStarts.push_back(m_lineStarts[i - 1] + m_lineChars[i - 1]);
    }
    const auto known = m_lineStarts.begin() + static_cast<ptrdiff_t>(std::min(m_lineStarts.size(), lines));
    const auto after = std::upper_bound(m_lineStarts.begin(), known, static_cast<int32_t>(std::min<size_t>(offset, INT32_MAX)));
    return std::max(0, static_cast<int>(after - m_lineStarts.begin()) - 1);
}

int CTextParagraph::ReplaceTextAt(CDC* dc, CParaViewHint* hint, size_t offset, size_t count, std::string_view inserted)
{
    const size_t length = GetTextStore().size();
    offset = std::min(offset, length);
    count = std::min(count, length - offset);
    const int line = m_needsLayout ? 0 : LineOfOffset(offset);
    EditedLines edit = BeginEdit(line, offset, static_cast<int>(inserted.size()) - static_cast<int>(count));
    // Past the edit's end the new text is the old one shifted, whatever was taken out.
    edit.end = static_cast<int>(offset + inserted.size());
    SpliceText(offset, count, inserted);
    RelayoutAfterEdit(dc, hint, edit, 0);
    return 1;
}

namespace {

// Whether two text paragraphs measure alike: one style run each, the same style.
bool MeasureAlike(const CTextParagraph& a, const CTextParagraph& b)
{
    int next = 0;
    return !a.GetNextRunStart(0, &next) && !b.GetNextRunStart(0, &next) && a.GetStyleAt(0) == b.GetStyleAt(0);
}

} // namespace

int CTextParagraph::SplitInto(CDC* dc, CParaViewHint* hint, size_t offset, CTextParagraph& into)
{
    const size_t length = GetTextStore().size();
    offset = std::min(offset, length);
    const bool carry = dc && hint && !m_needsLayout && !m_lineChars.empty() && MeasureAlike(*this, into);
    const int line = carry ? LineOfOffset(offset) : 0;
    // Where the offset's line starts in the tail (at or before its start).
    const int oldStart = carry ? GetLineStart(line, 0) - static_cast<int>(offset) : 0;
    EditedLines edit = BeginEdit(line, offset, -static_cast<int>(length - offset));
    edit.end = static_cast<int>(offset);
    const size_t moved = length - offset;
    SplitTextInto(offset, into);
    if (!carry) {
        if (hint) {
            hint->m_paragraphs.AddTail(this);
            hint->m_paragraphs.AddTail(&into);
            hint->m_layout = 1;
        }
        return 1;
    }
    // The tail's lines, taken before this paragraph's table is cut at the offset: new ones until
    // one starts where an old one did, then the old ones (copied once).
    const int32_t width = m_owner ? m_owner->GetLayoutWidth() : 0;
    const int tailLength = static_cast<int>(moved);
    if (tailLength > 0) {
        const size_t lineCount = m_lineChars.size();
        std::vector<uint16_t> chars;
        std::vector<uint32_t> extents;
        size_t old = static_cast<size_t>(line);
        bool met = false;
        int start = 0, oldAt = oldStart;
        while (true) {
            CSize size;
            const int count = into.LayLineAt(dc, width, start, size);
            chars.push_back(static_cast<uint16_t>(count));
            extents.push_back(SnapExtent(PackExtent(size)));
            start += count;
            if (start >= tailLength) break;
            while (old < lineCount && oldAt < start) oldAt += m_lineChars[old++];
            if (old < lineCount && oldAt == start) {
                met = true;
                break;
            }
        }
        // The tail's table: the new lines, then the old ones from the one met, which stay in
        // this paragraph's storage (the layout below cuts this paragraph's table before them).
        if (met) {
            into.m_lineChars = m_lineChars.ShareTail(std::move(chars), old);
            into.m_lineExtents = m_lineExtents.ShareTail(std::move(extents), old);
            into.m_lineStarts.clear();
        } else {
            into.SetLineTable(std::move(chars), std::move(extents));
        }
        into.SetNeedsLayout(false);
        hint->m_keptLines = met ? static_cast<int32_t>(lineCount - old) : 0;
    }
    RelayoutAfterEdit(dc, hint, edit, 0);
    if (tailLength == 0) into.Layout(dc, width, m_owner ? m_owner->GetLayoutHeight() : 0);
    hint->m_paragraphs.AddTail(&into);
    hint->m_firstLines.push_back(0);
    hint->m_lastLines.push_back(into.GetLineCount(0) - 1);
    hint->m_rebuild = 1;
    hint->m_repaint = 1;
    return 1;
}

int CTextParagraph::JoinFrom(CDC* dc, CParaViewHint* hint, CTextParagraph& next)
{
    const size_t joinAt = GetTextStore().size();
    const size_t added = next.GetTextStore().size();
    const bool carry = dc && hint && !m_needsLayout && !m_lineChars.empty() && !next.m_needsLayout &&
                       !next.m_lineChars.empty() && joinAt > 0 && added > 0 && MeasureAlike(*this, next);
    const int lineCount = static_cast<int>(m_lineChars.size());
    const int first = carry ? std::max(0, lineCount - 2) : 0;
    const int firstStart = carry ? GetLineStart(first, 0) : 0;
    CLineTable<uint16_t> nextChars;
    CLineTable<uint32_t> nextExtents;
    if (carry) {
        nextChars = std::move(next.m_lineChars);
        nextExtents = std::move(next.m_lineExtents);
    }
    JoinTextFrom(next);
    if (!carry) {
        if (hint) {
            hint->m_paragraphs.AddTail(this);
            hint->m_layout = 1;
        }
        return 1;
    }
    // From the line before this paragraph's last one: new lines until one starts where a line of
    // the appended paragraph did, then that paragraph's lines.
    const int32_t width = m_owner ? m_owner->GetLayoutWidth() : 0;
    const int length = static_cast<int>(joinAt + added);
    std::vector<uint16_t> chars;
    std::vector<uint32_t> extents;
    size_t nextLine = 0;
    int nextStart = static_cast<int>(joinAt); // where next's line nextLine starts in the joined text
    bool met = false;
    for (int start = firstStart;;) {
        CSize size;
        const int count = LayLineAt(dc, width, start, size);
        chars.push_back(static_cast<uint16_t>(count));
        extents.push_back(SnapExtent(PackExtent(size)));
        start += count;
        if (start >= length) break;
        if (start <= static_cast<int>(joinAt)) continue;
        while (nextLine < nextChars.size() && nextStart < start) nextStart += nextChars[nextLine++];
        if (nextLine < nextChars.size() && nextStart == start) {
            met = true;
            break;
        }
    }
    // This paragraph's first lines, the new lines, then the appended paragraph's from the one
    // met (written between the two when they share storage, as after a split).
    const size_t kept = met ? nextChars.size() - nextLine : 0;
    const size_t from = met ? nextLine : nextChars.size();
    m_lineChars.Truncate(static_cast<size_t>(first));
    m_lineExtents.Truncate(static_cast<size_t>(first));
    m_lineChars.JoinWith(chars, nextChars, from);
    m_lineExtents.JoinWith(extents, nextExtents, from);
    LineCountChangedAt(static_cast<size_t>(first));
    m_needsLayout = 0;
    next.SetLineTable({}, {});
    hint->m_paragraphs.AddTail(this);
    hint->m_layout = 0;
    hint->m_keptLines = static_cast<int32_t>(kept);
    hint->m_firstLines.push_back(first);
    hint->m_lastLines.push_back(static_cast<int>(m_lineChars.size()) - 1);
    hint->m_rebuild = 1;
    hint->m_repaint = 1;
    return 1;
}

int CParagraphPT_TEXT::InsertText(CDC* dc, CParaViewHint* hint, const std::string& text, uint32_t flags, int line,
                                  int col)
{
    return EditInsertText(dc, hint, text, flags, line, col);
}

int CParagraphPT_TEXT::DeleteChar(CDC* dc, CParaViewHint* hint, uint32_t flags, int line, int col)
{
    return EditDeleteChar(dc, hint, flags, line, col);
}

int CParagraphPT_TEXT::DeleteRange(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out)
{
    return EditDeleteRange(line1, col1, line2, col2, flags, out);
}

int CParagraphPT_TEXT::SplitAt(uint32_t flags, int line, int col, std::string& out)
{
    return EditSplitAt(flags, line, col, out);
}
