/*
 * Shows a paragraph document as a scrolling column of laid-out lines and turns keys, commands and
 * document updates into edits, caret moves and repaints. The line table gives a shown line's
 * paragraph, its number within the paragraph and its logical top; painting, hit testing, caret
 * placement and paging read it. Edits go to the document, and its hints come back through OnUpdate
 * to ApplyHint, which splices the table or rebuilds it. Paragraphs must be laid out before the
 * table is built, and the table must stand before pages are counted or the caret is placed.
 */
#include "costdesk/paragraphs/ParagraphView.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <typeinfo>

namespace {

// One setting for the whole program, not one per view: pressing Insert in one window changes how
// typing works in the others.
bool g_insertMode = true;

const std::map<unsigned, const char*>& BuiltInStrings()
{
    // Consulted by LoadParagraphViewString when the application's string table has no text for the
    // number, so a text found there takes the place of the one here.
    static const std::map<unsigned, const char*> strings{
        {CParagraphView::IDS_GENERATED_LINE, "Automatically generated lines cannot be edited."},
        {CParagraphView::IDS_DELETE_LINE, "The current line will be deleted.  Continue?"},
        {CParagraphView::IDS_TEXT_LINES_ONLY, "Typing is only valid on text lines."},
    };
    return strings;
}

// Paragraphs this answers true for get no records when the line table is built, so the caret, the
// selection and painting pass over them and FirstLineOfParagraph gives -1. The paragraph must not
// be null.
bool IsSkipped(const CParagraph* paragraph)
{
    const int type = paragraph->GetType();
    return type == 1 || type == 2 || type == 3 || paragraph->IsHidden();
}

// Null counts as not plain text, so callers may pass on what GetCurrentParagraph gave without a
// test of their own.
bool IsPlainText(const CParagraph* paragraph) { return paragraph && paragraph->GetType() == 0; }

// An empty rectangle adds nothing. Without the two tests an empty one at 0,0 would stretch the
// result to the origin; InvalidateLines starts from such an empty area and grows it line by line.
CRect Union(const CRect& a, const CRect& b)
{
    if (a.left >= a.right || a.top >= a.bottom) return b;
    if (b.left >= b.right || b.top >= b.bottom) return a;
    return CRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// Draws a selected line over its selection fill: forwards text and rules to the target in the
// selection's colours, keeps only the characters inside the highlight, and paints no
// backgrounds (GTK has no inverting raster operation to highlight with).
class SelectionOverlayDC : public CDC {
public:
    // Sets the selection's colours in the target at once, so that text drawn before any colour is
    // requested has them too. They are still set there when the overlay is gone.
    SelectionOverlayDC(CDC& target, const CRect& clip, COLORREF text, COLORREF back)
        : m_target(target), m_clip(clip), m_text(text), m_back(back)
    {
        m_target.SetTextColor(m_text);
        m_target.SetBkColor(m_back);
    }
    const CFont* SelectFont(const CFont* font) override { return m_target.SelectFont(font); }
    CSize GetTextExtent(std::string_view text) override { return m_target.GetTextExtent(text); }
    bool GetTextMetrics(TextMetrics& metrics) override { return m_target.GetTextMetrics(metrics); }
    // Remembers the requested colour and answers the one requested before it, so a caller that
    // saves and restores colours gets back what it set, while the target stays in the selection's
    // text colour. SetBkColor works the same way.
    COLORREF SetTextColor(COLORREF colour) override
    {
        std::swap(colour, m_requestedText);
        m_target.SetTextColor(m_text);
        return colour;
    }
    COLORREF SetBkColor(COLORREF colour) override
    {
        std::swap(colour, m_requestedBack);
        m_target.SetBkColor(m_back);
        return colour;
    }
    // Draws the run of characters that lie wholly inside the highlight and drops those cut by its
    // edge. With four cells of 10 from x = 0 and a highlight from 10 to 30, characters 1 and 2
    // qualify: first is 1, last is 3, and two characters are drawn at 10. Cell edges are measured
    // as prefix widths of the whole text, so they match where the plain line put them.
    void TextOut(int32_t x, int32_t y, std::string_view text) override
    {
        x += m_dx;
        y += m_dy;
        // The characters whose cells lie inside the highlight's horizontal extent.
        size_t first = text.size(), last = 0;
        int32_t firstX = x;
        for (size_t i = 0; i < text.size(); ++i) {
            const int32_t left = x + (i ? m_target.GetTextExtent(text.substr(0, i)).cx : 0);
            const int32_t right = x + m_target.GetTextExtent(text.substr(0, i + 1)).cx;
            if (left >= m_clip.left && right <= m_clip.right) {
                if (first == text.size()) {
                    first = i;
                    firstX = left;
                }
                last = i + 1;
            }
        }
        if (first < last) m_target.TextOut(firstX, y, text.substr(first, last - first));
    }
    // Dropped, because OnDraw has already filled the highlight and a background painted now would
    // cover it.
    void FillSolidRect(const CRect&, COLORREF) override {}
    void Rectangle(const CRect&, COLORREF, COLORREF) override {}
    void DrawSolidLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF, int penWidth) override
    {
        m_target.DrawSolidLine(x1 + m_dx, y1 + m_dy, x2 + m_dx, y2 + m_dy, m_text, penWidth);
    }
    CRect GetClipBox() override { return m_target.GetClipBox(); }
    bool IsPrinting() const override { return m_target.IsPrinting(); }
    bool CanBitBlt() const override { return false; }
    CSize LPtoDP(CSize size) override { return m_target.LPtoDP(size); }
    // Runs the callback on this object instead of a buffer, so that its output is still clipped
    // and recoloured. The buffer's own 0,0 must land on x,y, hence the offset; it is added and
    // taken off again so that nested calls accumulate and unwind.
    bool DrawBuffered(int32_t x, int32_t y, CSize, COLORREF, const std::function<void(CDC&)>& draw) override
    {
        m_dx += x;
        m_dy += y;
        draw(*this);
        m_dx -= x;
        m_dy -= y;
        return true;
    }

private:
    CDC& m_target;
    CRect m_clip;
    COLORREF m_text, m_back;
    COLORREF m_requestedText = 0, m_requestedBack = 0;
    int32_t m_dx = 0, m_dy = 0;
};

} // namespace

// ---- the line table ----

namespace {
// Relaxed order is enough, since the count is read by itself and orders no other memory.
std::atomic<size_t> g_recordsWritten{0};
} // namespace

size_t CViewLineTable::RecordsWritten() { return g_recordsWritten.load(std::memory_order_relaxed); }

// Finds the block holding an index, trying the block of the last lookup first because callers tend
// to walk neighbouring lines. An index at or past the end gives the last block, so callers check
// the range themselves.
size_t CViewLineTable::BlockOf(size_t index) const
{
    if (m_hint < m_blocks.size()) {
        const Block& block = m_blocks[m_hint];
        if (index >= block.first && index < block.first + block.tops.size()) return m_hint;
    }
    // The first block that starts after the index, less one, is the block containing it. With
    // blocks starting at 0, 200 and 390, index 200 finds the third block and steps back to the
    // second.
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                               [](size_t value, const Block& block) { return value < block.first; });
    m_hint = it == m_blocks.begin() ? 0 : static_cast<size_t>(it - m_blocks.begin()) - 1;
    return m_hint;
}

// Runs are sorted by their start within the block, so the last one starting at or before the local
// index is the one that covers it.
size_t CViewLineTable::RunOf(const Block& block, size_t local)
{
    auto it = std::upper_bound(block.runs.begin(), block.runs.end(), local,
                               [](size_t value, const Run& run) { return value < run.start; });
    return it == block.runs.begin() ? 0 : static_cast<size_t>(it - block.runs.begin()) - 1;
}

CViewLineRecord CViewLineTable::operator[](size_t index) const
{
    if (index >= m_count) throw std::out_of_range("line table index");
    const Block& block = m_blocks[BlockOf(index)];
    const size_t local = index - block.first;
    const Run& run = block.runs[RunOf(block, local)];
    return CViewLineRecord{block.top + block.tops[local], run.lineBase + static_cast<int32_t>(local - run.start),
                           run.paragraph};
}

void CViewLineTable::clear()
{
    m_blocks.clear();
    m_count = 0;
    m_hint = 0;
}

// Tops are stored relative to the block's, so moving everything after an edit costs one addition
// per later block. The first record sets that base. A record that carries on the last run's
// paragraph and numbering adds no run; a new paragraph or a jump in line numbers starts one.
void CViewLineTable::AppendTo(Block& block, const CViewLineRecord& record)
{
    if (block.tops.empty()) block.top = record.top;
    const auto local = static_cast<uint32_t>(block.tops.size());
    block.tops.push_back(record.top - block.top);
    if (!block.runs.empty()) {
        const Run& last = block.runs.back();
        if (last.paragraph == record.paragraph &&
            last.lineBase + static_cast<int32_t>(local - last.start) == record.lineInParagraph)
            return;
    }
    block.runs.push_back(Run{local, record.lineInParagraph, record.paragraph});
}

// Records must arrive from top to bottom, since the searches by top bisect. A block is opened only
// when a record goes into it at once, so no empty block is left for those searches, which read a
// block's last top.
void CViewLineTable::push_back(const CViewLineRecord& record)
{
    if (m_blocks.empty() || m_blocks.back().tops.size() >= m_blockLines) {
        m_blocks.emplace_back();
        m_blocks.back().first = m_count;
    }
    AppendTo(m_blocks.back(), record);
    ++m_count;
}

// Appends a block's records to the output in full form. A run stores no length: it ends where the
// next one starts, and the last one ends with the block.
void CViewLineTable::Materialize(size_t index, std::vector<CViewLineRecord>& out) const
{
    const Block& block = m_blocks[index];
    for (size_t r = 0; r < block.runs.size(); ++r) {
        const Run& run = block.runs[r];
        const size_t end = r + 1 < block.runs.size() ? block.runs[r + 1].start : block.tops.size();
        for (size_t local = run.start; local < end; ++local)
            out.push_back(CViewLineRecord{block.top + block.tops[local],
                                          run.lineBase + static_cast<int32_t>(local - run.start), run.paragraph});
    }
}

// Replaces count records from at on and moves those behind them by shift. The new records carry
// final tops; the shift applies to the old records that stay. Blocks touched by the change are
// flattened, edited and cut up again, while later blocks only get a new first index and top.
void CViewLineTable::Replace(size_t at, size_t count, const std::vector<CViewLineRecord>& records, int32_t shift)
{
    // A range reaching past the end is cut to the table, so at equal to the count means appending.
    at = std::min(at, m_count);
    count = std::min(count, m_count - at);
    g_recordsWritten.fetch_add(records.size(), std::memory_order_relaxed);
    // An empty table has nothing behind the new records, so the shift has no use here.
    if (m_blocks.empty()) {
        for (const CViewLineRecord& record : records) push_back(record);
        return;
    }
    // The common case of typing within a line: the same number of records with the same owners
    // needs no new blocks.
    if (count == records.size() && count > 0 && ReplaceInPlace(at, records, shift)) return;
    // The blocks that hold the replaced records (or the place they go), with a small neighbour
    // taken in so that blocks do not shrink to nothing.
    size_t firstBlock = BlockOf(at == m_count ? m_count - 1 : at);
    size_t lastBlock = count ? BlockOf(at + count - 1) : firstBlock;
    if (at == m_count) firstBlock = lastBlock = m_blocks.size() - 1;
    // The place of the edit is kept relative to this block's start, because a neighbour may still
    // be put in front of it below.
    const size_t base = m_blocks[firstBlock].first;
    std::vector<CViewLineRecord> flat;
    for (size_t b = firstBlock; b <= lastBlock; ++b) Materialize(b, flat);
    const size_t local = at - base;
    if (flat.size() - count + records.size() < m_blockLines / 4 && lastBlock + 1 < m_blocks.size())
        Materialize(++lastBlock, flat);
    // The same test again for the block before, as the block after may not have existed or not
    // have held enough. With a bound of 256 a result of fewer than 64 records takes a neighbour
    // in.
    if (flat.size() - count + records.size() < m_blockLines / 4 && firstBlock > 0) {
        std::vector<CViewLineRecord> before;
        Materialize(--firstBlock, before);
        flat.insert(flat.begin(), before.begin(), before.end());
    }
    const size_t start = m_blocks[firstBlock].first;
    // When a block was put in front, base - start is its length and moves the edit's place by that
    // much; otherwise the difference is 0.
    const size_t offset = base - start + local;
    // Shifted before the erase and insert, while the kept tail can still be told from the new
    // records, whose tops must not move.
    for (size_t i = offset + count; i < flat.size(); ++i) flat[i].top += shift;
    flat.erase(flat.begin() + static_cast<ptrdiff_t>(offset), flat.begin() + static_cast<ptrdiff_t>(offset + count));
    flat.insert(flat.begin() + static_cast<ptrdiff_t>(offset), records.begin(), records.end());
    g_recordsWritten.fetch_add(flat.size(), std::memory_order_relaxed);
    // Into blocks of at most three quarters of the bound, so that the next edits there fit.
    const size_t per = std::max<size_t>(m_blockLines * 3 / 4, 1);
    // Rounded up, then the records are spread evenly. With a bound of 256, per is 192; 500 records
    // make 3 pieces ending at 166, 333 and 500. There are never more pieces than records, so no
    // piece is empty. Nothing left gives no pieces, and the old blocks just go.
    const size_t pieces = flat.empty() ? 0 : (flat.size() + per - 1) / per;
    std::vector<Block> made(pieces);
    for (size_t p = 0, i = 0; p < pieces; ++p) {
        const size_t end = flat.size() * (p + 1) / pieces;
        made[p].first = start + i;
        for (; i < end; ++i) AppendTo(made[p], flat[i]);
    }
    const size_t removedBlocks = lastBlock - firstBlock + 1;
    m_blocks.erase(m_blocks.begin() + static_cast<ptrdiff_t>(firstBlock),
                   m_blocks.begin() + static_cast<ptrdiff_t>(firstBlock + removedBlocks));
    m_blocks.insert(m_blocks.begin() + static_cast<ptrdiff_t>(firstBlock), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
    // Adjusted after the old blocks have been exchanged, and before the loop below applies the
    // same difference to the first index of the later blocks.
    m_count = m_count - count + records.size();
    // The blocks after: their first index and their top.
    for (size_t b = firstBlock + pieces; b < m_blocks.size(); ++b) {
        Block& block = m_blocks[b];
        block.first = block.first - count + records.size();
        block.top += shift;
    }
    // The remembered block number may now name a different block or none, so the next lookup
    // starts afresh.
    m_hint = 0;
}

// Changes nothing and answers false unless the records match the present ones in paragraph and
// line number within a single block. The whole comparison therefore comes before the first write,
// and Replace can still take the long way.
bool CViewLineTable::ReplaceInPlace(size_t at, const std::vector<CViewLineRecord>& records, int32_t shift)
{
    // As many records in one block, of the same paragraphs and lines: only tops change.
    const size_t b = BlockOf(at);
    Block& block = m_blocks[b];
    const size_t local = at - block.first;
    if (local + records.size() > block.tops.size()) return false;
    for (size_t k = 0; k < records.size(); ++k) {
        const Run& run = block.runs[RunOf(block, local + k)];
        if (run.paragraph != records[k].paragraph ||
            run.lineBase + static_cast<int32_t>(local + k - run.start) != records[k].lineInParagraph)
            return false;
    }
    // The base of the block stays as it is even when its first record moves; the relative top then
    // just differs from 0.
    for (size_t k = 0; k < records.size(); ++k) block.tops[local + k] = records[k].top - block.top;
    // The rest of this block is moved record by record, the later blocks through their base alone.
    if (shift != 0) {
        for (size_t i = local + records.size(); i < block.tops.size(); ++i) block.tops[i] += shift;
        for (size_t after = b + 1; after < m_blocks.size(); ++after) m_blocks[after].top += shift;
    }
    return true;
}

void CViewLineTable::CutRunAt(Block& block, size_t local)
{
    if (local == 0 || local >= block.tops.size()) return;
    const size_t r = RunOf(block, local);
    if (block.runs[r].start == local) return;
    Run cut = block.runs[r];
    cut.lineBase += static_cast<int32_t>(local - cut.start);
    cut.start = static_cast<uint32_t>(local);
    block.runs.insert(block.runs.begin() + static_cast<ptrdiff_t>(r + 1), cut);
}

// Undoes cuts that no longer separate anything: a run that continues the one kept before it in
// paragraph and numbering is dropped, and the kept one covers its lines because runs end where the
// next begins. Compacts in place, writing at or before the place being read.
void CViewLineTable::MergeRuns(Block& block)
{
    size_t kept = 0;
    for (size_t r = 0; r < block.runs.size(); ++r) {
        if (kept > 0) {
            const Run& last = block.runs[kept - 1];
            const Run& run = block.runs[r];
            if (last.paragraph == run.paragraph &&
                last.lineBase + static_cast<int32_t>(run.start - last.start) == run.lineBase)
                continue;
        }
        block.runs[kept++] = block.runs[r];
    }
    block.runs.resize(kept);
}

// Gives the records from from up to, not including, to another paragraph and adds lineDelta to
// their line numbers, without touching tops. This lets a splice keep the lines an edit only moved.
// An empty range does nothing.
void CViewLineTable::Repoint(size_t from, size_t to, POSITION paragraph, int32_t lineDelta)
{
    to = std::min(to, m_count);
    if (from >= to) return;
    for (size_t b = BlockOf(from); b < m_blocks.size() && m_blocks[b].first < to; ++b) {
        Block& block = m_blocks[b];
        // The range in this block's own indices. It may begin in an earlier block or end in a
        // later one, so both ends are limited to the block.
        const size_t lo = from > block.first ? from - block.first : 0;
        const size_t hi = std::min(to - block.first, block.tops.size());
        CutRunAt(block, lo);
        CutRunAt(block, hi);
        for (Run& run : block.runs)
            if (run.start >= lo && run.start < hi) {
                run.paragraph = paragraph;
                run.lineBase += lineDelta;
            }
        // The changed runs may now continue their neighbours, and the cuts may have turned out to
        // be needless.
        MergeRuns(block);
    }
}

// Walks the runs in table order, so the first match is the paragraph's first shown line even when
// its lines spread over several blocks. The cost grows with the number of runs rather than lines.
// Gives npos for a paragraph without lines.
size_t CViewLineTable::FirstOf(POSITION paragraph) const
{
    for (const Block& block : m_blocks)
        for (const Run& run : block.runs)
            if (run.paragraph == paragraph) return block.first + run.start;
    return npos;
}

// The first record whose top is y or lower on the page; the count when every line starts above y.
// Both steps bisect, which needs tops that do not decrease.
size_t CViewLineTable::LowerBoundTop(int32_t y) const
{
    // The first block whose last top is at least y, then the first such top in it.
    auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), y, [](const Block& block, int32_t value) {
        return block.top + block.tops.back() < value;
    });
    if (it == m_blocks.end()) return m_count;
    const auto in = std::lower_bound(it->tops.begin(), it->tops.end(), y - it->top);
    return it->first + static_cast<size_t>(in - it->tops.begin());
}

// As LowerBoundTop, but a line starting exactly at y is passed over. With tops 0, 240 and 480, y =
// 240 gives 2 here and 1 there.
size_t CViewLineTable::UpperBoundTop(int32_t y) const
{
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), y, [](int32_t value, const Block& block) {
        return value < block.top + block.tops.back();
    });
    if (it == m_blocks.end()) return m_count;
    const auto in = std::upper_bound(it->tops.begin(), it->tops.end(), y - it->top);
    return it->first + static_cast<size_t>(in - it->tops.begin());
}

// Edges that merely touch do not intersect, and neither does an empty rectangle. On false the
// output is an empty rectangle, not the inverted one computed first.
bool IntersectRects(const CRect& a, const CRect& b, CRect& out)
{
    out = CRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (a.left < a.right && a.top < a.bottom && b.left < b.right && b.top < b.bottom && out.left < out.right &&
        out.top < out.bottom)
        return true;
    out = CRect{};
    return false;
}

CRect OffsetRectByMinus(const CRect& rect, CViewPoint point)
{
    return CRect{rect.left - point.x, rect.top - point.y, rect.right - point.x, rect.bottom - point.y};
}

CViewPoint PointDifference(CViewPoint a, CViewPoint b) { return CViewPoint{a.x - b.x, a.y - b.y}; }

// Gives the signed distance to the nearest edge on each axis, 0 where the point is within it. With
// left 10 and right 100, x = 4 gives -6 and x = 130 gives 30. Points on the right and bottom edges
// count as inside.
bool PointOutsideRect(CViewPoint point, const CRect& rect, CViewPoint& distance)
{
    distance = CViewPoint{};
    if (point.x < rect.left)
        distance.x = point.x - rect.left;
    else if (point.x > rect.right)
        distance.x = point.x - rect.right;
    if (point.y < rect.top)
        distance.y = point.y - rect.top;
    else if (point.y > rect.bottom)
        distance.y = point.y - rect.bottom;
    return distance.x != 0 || distance.y != 0;
}

// The loaded string table comes first, then the built-in texts; an unknown number gives an empty
// string.
std::string LoadParagraphViewString(unsigned id)
{
    std::string text;
    if (platform::ui::Strings().Load(id, text)) return text;
    auto it = BuiltInStrings().find(id);
    return it == BuiltInStrings().end() ? std::string() : std::string(it->second);
}

bool CParagraphView::GetInsertMode() { return g_insertMode; }
void CParagraphView::SetInsertMode(bool insert) { g_insertMode = insert; }

// Reads the starting display options from the profile and registers for document updates. The view
// keeps a reference and uses it again in the destructor, so the document must outlive it.
CParagraphView::CParagraphView(CParagraphDoc& document) : m_document(document)
{
    const CDocumentServices& services = DocumentServices();
    if (services.GetProfileInt("Estimate Options", "DblSpace", 0)) m_displayOptions |= DOUBLE_SPACE;
    if (services.GetProfileInt("Estimate Options", "ShowAdjust", 0)) m_displayOptions |= SHOW_ADJUSTED;
    if (services.GetProfileInt("Estimate Options", "ShowUnits", 0)) m_displayOptions |= SHOW_UNIT_COSTS;
    m_document.AddObserver(this);
}

CParagraphView::~CParagraphView()
{
    if (m_window) m_window->HidePageTip();
    // Without this the document would go on notifying a view that no longer exists.
    m_document.RemoveObserver(this);
}

// ---- conversions ----

int32_t CParagraphView::ToPixelsX(int32_t v) { return MulDiv(v, GetDevicePixelsPerInchX(), LOGICAL_UNITS_PER_INCH); }
int32_t CParagraphView::ToPixelsY(int32_t v) { return MulDiv(v, GetDevicePixelsPerInchY(), LOGICAL_UNITS_PER_INCH); }
// MulDiv rounds to the nearest unit, so a length taken to pixels and back need not come out the
// same.
int32_t CParagraphView::ToLogicalX(int32_t v) { return MulDiv(v, LOGICAL_UNITS_PER_INCH, GetDevicePixelsPerInchX()); }
int32_t CParagraphView::ToLogicalY(int32_t v) { return MulDiv(v, LOGICAL_UNITS_PER_INCH, GetDevicePixelsPerInchY()); }

// Converts the edges rather than origin and size, so a line's bottom and the next line's top fall
// on the same pixel and no gap opens between them.
CRect CParagraphView::ToDevice(const CRect& logical) const
{
    return CRect{ToPixelsX(logical.left - m_origin.x), ToPixelsY(logical.top - m_origin.y),
                 ToPixelsX(logical.right - m_origin.x), ToPixelsY(logical.bottom - m_origin.y)};
}

// In logical units. Without a window the client size is 0, which gives an empty rectangle at the
// origin.
CRect CParagraphView::GetVisibleRect() const
{
    const CSize client = m_window ? m_window->GetClientPixels() : CSize{};
    return CRect{m_origin.x, m_origin.y, m_origin.x + ToLogicalX(client.cx), m_origin.y + ToLogicalY(client.cy)};
}

// Moves the view by whole pixels. The origin may therefore end slightly off the requested place,
// and ScrollToLine records the top line itself instead of deriving it from the origin.
void CParagraphView::ScrollByLogical(int32_t dx, int32_t dy)
{
    CSize pixels{dx, dy}, remainder;
    TwipsToPixels(pixels, remainder);
    if (m_window && (pixels.cx || pixels.cy)) m_window->ScrollContents(-pixels.cx, -pixels.cy);
    // Advanced by what the pixels amount to, not by dx, so that the origin agrees with the
    // contents already moved on screen. A step smaller than a pixel moves neither.
    m_origin.x += ToLogicalX(pixels.cx);
    m_origin.y += ToLogicalY(pixels.cy);
}

// ---- observer ----

void CParagraphView::OnDocumentUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject)
{
    OnUpdate(sender, hint, hintObject);
}

// A paragraph hint is handled in detail; anything else, null included, means the whole document
// may have changed, so everything is laid out and the table rebuilt.
void CParagraphView::OnUpdate(CDocumentObserver*, intptr_t, CObject* hintObject)
{
    if (auto* hint = dynamic_cast<CParaViewHint*>(hintObject)) {
        ApplyHint(*hint);
        return;
    }
    CReferenceDCUse dc;
    m_document.LayoutParagraphs(dc.Get(), m_document.GetPageWidth(), m_document.GetPageHeight(), FALSE);
    RebuildLayout(0);
    UpdateCaretPosition(m_caretLine, m_caretOffset);
    if (m_window) m_window->Invalidate(nullptr, true);
}

// The order matters: layout gives the paragraphs their lines, the table is built from those, and
// paging and caret placement read the table. The frame is told about pages once the count is
// known.
void CParagraphView::OnInitialUpdate()
{
    CWaitCursor wait;
    CReferenceDCUse dc;
    m_document.LayoutParagraphs(dc.Get(), m_document.GetPageWidth(), m_document.GetPageHeight(), FALSE);
    RebuildLayout(0);
    ScrollToLine(0);
    PreparePrintPages(m_window ? m_window->GetPrinterPageRect() : CRect{});
    UpdateCaretAndScroll(0, 0, true);
    NotifyFramePages();
    if (m_window) m_window->UpdateNow();
}

// ---- line table ----

void CParagraphView::RebuildLayout(int keep)
{
    CWaitCursor wait;
    POSITION remembered = nullptr;
    int rememberedLine = 0;
    const int rememberedOffset = m_caretOffset;
    if (!keep && !m_rebuilding && !m_lines.empty()) {
        const int caret = std::clamp(m_caretLine, 0, GetLineCount() - 1);
        POSITION position = m_lines[static_cast<size_t>(caret)].paragraph;
        // The document may have removed the paragraph before the view was told, so a position from
        // the old table is checked before anything is done with it.
        if (m_document.GetParagraphs().HasNode(position)) {
            remembered = position;
            rememberedLine = caret - FindLineOfParagraph(position);
        }
    }

    m_lines.clear();
    int32_t top = 0;
    for (POSITION pos = m_document.GetHeadPosition(); pos;) {
        POSITION at = pos;
        CParagraph* paragraph = m_document.GetNext(pos);
        if (IsSkipped(paragraph)) continue;
        const int lines = paragraph->GetLineCount(m_displayOptions);
        for (int line = 0; line < lines; ++line) {
            // The record holds the node's position taken before GetNext moved on, and the top is
            // the sum of the heights before it. The heights depend on the display options in force
            // now.
            m_lines.push_back(LineRecord{top, line, at});
            top += paragraph->GetLineHeight(line, m_displayOptions);
        }
    }

    // The selection's line numbers refer to the old table, so it cannot survive the rebuild. The
    // repaint is requested first, while it can still be seen that there was one.
    if (!m_selection.IsEmptyOrNone() && m_window) m_window->Invalidate(nullptr, false);
    m_selection.Clear();
    SetCursorShape(CURSOR_IBEAM);

    if (m_lines.empty()) {
        // The nested call below also found no lines, as when the document refused the new
        // paragraph. Returning here ends the recursion after one level; the table then stays
        // empty, which the other methods check for.
        if (m_rebuilding) return;
        // An editable line is always there: an empty text paragraph after the headings.
        m_rebuilding = true;
        CParagraph* empty = CreateParagraphObject(0);
        // After the last paragraph of type 3, else of type 2, else after the first paragraph. In
        // an empty document the position is null, and the insertion appends.
        POSITION after = m_document.GetLastPositionOfType(3);
        if (!after) after = m_document.GetLastPositionOfType(2);
        if (!after) after = m_document.GetHeadPosition();
        {
            // Keeps the insertion from notifying the views, which would bring this view back into
            // the rebuild while it is still running.
            CParagraphDoc::SuspendUpdatesScope quiet(m_document);
            m_document.InsertParagraphAfter(after, empty);
        }
        CReferenceDCUse dc;
        m_document.LayoutParagraphs(dc.Get(), m_document.GetPageWidth(), m_document.GetPageHeight(), FALSE);
        RebuildLayout(keep);
        m_rebuilding = false;
        return;
    }

    if (remembered && m_document.GetParagraphs().HasNode(remembered)) {
        const size_t found = m_lines.FirstOf(remembered);
        if (found != CViewLineTable::npos)
            UpdateCaretPosition(static_cast<int>(found) + rememberedLine, rememberedOffset);
        else
            UpdateCaretPosition(rememberedLine, rememberedOffset);
    } else {
        UpdateCaretPosition(m_caretLine, m_caretOffset);
    }
}

// Works from the least change upwards: layout of the listed paragraphs, then a splice or rebuild
// of the table, then repainting. A paragraph whose line count changes during layout ends in
// FullUpdate, because every line below it has moved.
void CParagraphView::ApplyHint(CParaViewHint& hint)
{
    CReferenceDCUse dc;
    if (hint.m_layout) {
        if (hint.m_paragraphs.IsEmpty()) {
            FullUpdate(true, &hint);
            return;
        }
        for (POSITION pos = hint.m_paragraphs.GetHeadPosition(); pos;) {
            CParagraph* paragraph = hint.m_paragraphs.GetNext(pos);
            // A listed paragraph may have left the document since the hint was made; it has
            // nothing to lay out here.
            if (!paragraph || !m_document.FindParagraph(paragraph)) continue;
            const int before = paragraph->GetLineCount(m_displayOptions);
            paragraph->Layout(dc.Get(), m_document.GetPageWidth(), m_document.GetPageHeight());
            const int after = paragraph->GetLineCount(m_displayOptions);
            // A paragraph the table does not show yet counts as changed too.
            const bool shown = IsSkipped(paragraph) || FirstLineOfParagraph(paragraph) >= 0;
            if (before != after || !shown) {
                // The background is erased only when the paragraph lost lines.
                FullUpdate(after < before, &hint);
                return;
            }
        }
        // Cleared in the hint object itself, so whoever reads the same hint next does not lay
        // these paragraphs out again.
        hint.m_layout = 0;
    }
    if (hint.m_rebuild) {
        // Each splice refuses, leaving the table untouched, when the hint does not have its shape,
        // so they can be tried in turn before the full rebuild.
        if (!SpliceBreakLines(hint) && !SpliceEditedLines(hint)) RebuildLayout(0);
        PlaceCaretFromHint(hint);
    }
    if (hint.m_repaint) {
        if (m_window) {
            m_window->Invalidate(nullptr, false);
            m_window->UpdateNow();
        }
        return;
    }

    const CRect visible = GetVisibleRect();
    size_t n = 0;
    // n counts the listed paragraphs, including those skipped below, because the hint's first and
    // last lines are parallel to the list.
    for (POSITION pos = hint.m_paragraphs.GetHeadPosition(); pos; ++n) {
        CParagraph* paragraph = hint.m_paragraphs.GetNext(pos);
        const int first = FirstLineOfParagraph(paragraph);
        if (first < 0 || !m_window) continue;
        // With a line range only those rows are invalidated; a paragraph without one is repainted
        // over its whole bounds.
        if (n < hint.m_firstLines.size() && n < hint.m_lastLines.size()) {
            const int from = first + hint.m_firstLines[n];
            const int to = std::min(first + hint.m_lastLines[n], GetLineCount() - 1);
            for (int line = from; line <= to; ++line) {
                const CParagraph* owner = GetLineParagraph(line);
                const int inParagraph = m_lines[static_cast<size_t>(line)].lineInParagraph;
                const int32_t top = m_lines[static_cast<size_t>(line)].top;
                // The whole row: a line made shorter leaves its old end to be painted over.
                CRect rect{0, top, std::max(owner->GetLineWidth(inParagraph, m_displayOptions), visible.right),
                           top + owner->GetLineHeight(inParagraph, m_displayOptions)};
                CRect shown;
                if (IntersectRects(rect, visible, shown)) {
                    const CRect device = ToDevice(shown);
                    m_window->Invalidate(&device, false);
                }
            }
        } else {
            CRect bounds;
            paragraph->GetBounds(bounds, 0, m_lines[static_cast<size_t>(first)].top, m_displayOptions);
            // Widened to the window's edge for the same reason as single rows: the paragraph may
            // have been wider before.
            bounds.right = std::max(bounds.right, visible.right);
            CRect shown;
            if (IntersectRects(bounds, visible, shown)) {
                const CRect device = ToDevice(shown);
                m_window->Invalidate(&device, false);
            }
        }
    }
    PlaceCaretFromHint(hint);
    if (m_window) m_window->UpdateNow();
}

// Counts the lines the table holds for a paragraph, which after an edit differs from the
// paragraph's own count. first must be the index of its first record.
int CParagraphView::ParagraphLineCount(POSITION position, int first) const
{
    // The paragraph's records are one block, each knowing its line: the block's end by bisection.
    const auto inBlock = [&](size_t i) {
        if (i >= m_lines.size()) return false;
        const LineRecord record = m_lines[i];
        return record.paragraph == position && record.lineInParagraph == static_cast<int32_t>(i) - first;
    };
    // With four records from 10 to 13, lo ends at 13 and hi at 14, and 13 - 10 + 1 gives 4. The
    // result is at least 1.
    size_t lo = static_cast<size_t>(first), hi = m_lines.size(); // lo in the block, hi past it
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (inBlock(mid) ? lo : hi) = mid;
    }
    return static_cast<int>(lo) - first + 1;
}

// Handles an edit inside one paragraph without rebuilding. A selection makes it refuse, since the
// full rebuild also clears the selection. All refusals come before the first change to the table.
bool CParagraphView::SpliceEditedLines(const CParaViewHint& hint)
{
    // One paragraph's edit whose lines from the first changed one on are laid out anew: only its
    // records from there change; the records after them move by what the heights above changed,
    // and the paragraph's own are renumbered.
    if (hint.m_paragraphs.GetCount() != 1 || hint.m_firstLines.size() != 1 || hint.m_joinedLines != 0 ||
        m_rebuilding || m_lines.empty() || !m_selection.IsEmptyOrNone())
        return false;
    CParagraph* paragraph = hint.m_paragraphs.GetHeadParagraph();
    if (!paragraph || IsSkipped(paragraph)) return false;
    const POSITION position = m_document.FindParagraph(paragraph);
    const int first = FirstLineOfParagraph(paragraph);
    const int newCount = paragraph->GetLineCount(m_displayOptions);
    if (!position || first < 0 || newCount < 1) return false;
    const int oldCount = ParagraphLineCount(position, first);
    const int delta = newCount - oldCount;
    // The hint's range holds the new lines; the old ones it replaced end delta lines from its end,
    // and the lines after them are the old lines after those, in order. A range that reaches the
    // paragraph's end replaces the rest of it.
    const int from = std::clamp(hint.m_firstLines[0], 0, std::min(oldCount, newCount) - 1);
    int lastNew = std::min(hint.m_lastLines.empty() ? newCount - 1 : hint.m_lastLines[0], newCount - 1);
    int lastOld = lastNew - delta;
    // The range does not leave a usable tail of old lines, so everything from the first changed
    // line to the paragraph's end is written anew.
    if (lastNew < from || lastOld < from - 1 || lastOld >= oldCount - 1) {
        lastNew = newCount - 1;
        lastOld = oldCount - 1;
    }
    const size_t oldAfter = static_cast<size_t>(first + lastOld + 1);
    const bool endOfTable = oldAfter >= m_lines.size();
    // Read before the replacement, as the shift is the new end of the written lines less the old
    // top of the line that followed.
    const int32_t oldNextTop = endOfTable ? 0 : m_lines[oldAfter].top;
    int32_t top = m_lines[static_cast<size_t>(first + from)].top;
    std::vector<LineRecord> records;
    records.reserve(static_cast<size_t>(lastNew - from + 1));
    for (int line = from; line <= lastNew; ++line) {
        records.push_back(LineRecord{top, line, position});
        top += paragraph->GetLineHeight(line, m_displayOptions);
    }
    m_lines.Replace(static_cast<size_t>(first + from), static_cast<size_t>(lastOld - from + 1), records,
                    endOfTable ? 0 : top - oldNextTop);
    // Only the paragraph's remaining lines get new numbers; in the example records 4 and 5 each go
    // up by one. Lines of later paragraphs keep theirs and have merely moved.
    if (delta != 0)
        m_lines.Repoint(static_cast<size_t>(first + lastNew + 1), static_cast<size_t>(first + newCount), position, delta);
    return true;
}

// Handles Enter and the joining of two paragraphs. A split lists the paragraph and the new one
// after it; a join lists the surviving paragraph and says how many lines the joined one had. Every
// check precedes the first change, so false leaves the table as it was.
bool CParagraphView::SpliceBreakLines(const CParaViewHint& hint)
{
    const bool split = hint.m_paragraphs.GetCount() == 2 && hint.m_firstLines.size() == 2 && hint.m_joinedLines == 0;
    const bool join = hint.m_paragraphs.GetCount() == 1 && hint.m_firstLines.size() == 1 && hint.m_joinedLines > 0;
    if ((!split && !join) || m_rebuilding || m_lines.empty() || !m_selection.IsEmptyOrNone()) return false;
    POSITION listed = hint.m_paragraphs.GetHeadPosition();
    CParagraph* paragraph = hint.m_paragraphs.GetNext(listed);
    CParagraph* added = split ? hint.m_paragraphs.GetNext(listed) : nullptr;
    const POSITION position = paragraph ? m_document.FindParagraph(paragraph) : nullptr;
    if (!position || IsSkipped(paragraph)) return false;
    POSITION addedPosition = position;
    if (split) {
        // GetNext moves the position on to the following node, which must be the second listed
        // paragraph; otherwise the hint does not describe a plain split.
        m_document.GetNext(addedPosition);
        if (!addedPosition || m_document.GetAt(addedPosition) != added || IsSkipped(added)) return false;
    }
    const int first = FirstLineOfParagraph(paragraph);
    const int newCount = paragraph->GetLineCount(m_displayOptions);
    const int addedCount = split ? added->GetLineCount(m_displayOptions) : 0;
    if (first < 0 || newCount < 1 || (split && addedCount < 1)) return false;
    const int oldCount = ParagraphLineCount(position, first);
    const size_t lo = static_cast<size_t>(first + oldCount - 1); // the paragraph's last record
    // Replaced: the paragraph's records from the first changed line on, and the joined paragraph's.
    const size_t oldAfter = static_cast<size_t>(first + oldCount) + static_cast<size_t>(hint.m_joinedLines);
    // The table holds fewer lines than the hint says were joined, so it cannot be the state the
    // hint was made from.
    if (oldAfter > m_lines.size()) return false;
    POSITION gone = nullptr;
    if (join) {
        // The joined paragraph's records: one block (as every paragraph's), numbered from 0, whose
        // ends are checked.
        gone = oldAfter > lo + 1 ? m_lines[lo + 1].paragraph : nullptr;
        const auto joined = static_cast<int32_t>(oldAfter - lo - 2);
        if (!gone || m_lines[lo + 1].lineInParagraph != 0 || m_lines[oldAfter - 1].paragraph != gone ||
            m_lines[oldAfter - 1].lineInParagraph != joined ||
            (oldAfter < m_lines.size() && m_lines[oldAfter].paragraph == gone) ||
            m_document.GetParagraphs().HasNode(gone))
            return false;
    }
    // As in SpliceEditedLines, the first changed line must exist before and after, because its old
    // top is the starting point.
    const int from = std::clamp(hint.m_firstLines[0], 0, std::min(oldCount, newCount) - 1);
    // The last lines of the paragraph the break leaves last were the last lines before it, moved
    // unchanged (the model says how many): their records are given the other paragraph and line
    // numbers, and are not written again.
    const int made = newCount - from + addedCount;
    const int replacedCount = static_cast<int>(oldAfter) - (first + from);
    // At least one record is written and at least one old one replaced, whatever the hint says.
    int kept = std::clamp(hint.m_keptLines, 0, std::min(made, replacedCount) - 1);
    const int lastOwnOld = split ? oldCount : hint.m_joinedLines; // lines of the old last paragraph
    const int lastOwnNew = split ? addedCount : newCount;
    // The kept lines must also fit behind the first line of the paragraph that was last before and
    // of the one that is last now.
    kept = std::max(0, std::min({kept, lastOwnOld - 1, lastOwnNew - 1}));
    if (split && kept > oldCount - from - 1) kept = std::max(0, oldCount - from - 1);
    const size_t keptAt = oldAfter - static_cast<size_t>(kept);
    const bool endOfTable = oldAfter >= m_lines.size();
    // Top of the first kept line, or of the line after the change when none is kept. It is read
    // now because Replace moves it.
    const int32_t oldKeptTop = keptAt < m_lines.size() ? m_lines[keptAt].top : 0;
    int32_t top = m_lines[static_cast<size_t>(first + from)].top;
    std::vector<LineRecord> records;
    records.reserve(static_cast<size_t>(made - kept));
    const auto fill = [&](CParagraph* owner, POSITION at, int line, int end) {
        for (; line < end; ++line) {
            records.push_back(LineRecord{top, line, at});
            top += owner->GetLineHeight(line, m_displayOptions);
        }
    };
    if (split) {
        fill(paragraph, position, from, newCount);
        // Stops short of the kept lines, which are already in the table and only need another
        // owner.
        fill(added, addedPosition, 0, addedCount - kept);
    } else {
        fill(paragraph, position, from, newCount - kept);
    }
    const bool shiftAfter = kept > 0 || !endOfTable;
    // Nothing lies behind the new records when no line is kept and the table ends here, so there
    // is nothing to shift.
    m_lines.Replace(static_cast<size_t>(first + from), static_cast<size_t>(replacedCount - kept), records,
                    shiftAfter ? top - oldKeptTop : 0);
    if (kept > 0) {
        const size_t keptFrom = static_cast<size_t>(first + from) + records.size();
        m_lines.Repoint(keptFrom, keptFrom + static_cast<size_t>(kept), split ? addedPosition : position,
                        lastOwnNew - lastOwnOld);
    }
    return true;
}

// The hint's caret is placed after the rebuild, as the rebuild sets the caret itself from the old
// place.
void CParagraphView::FullUpdate(bool erase, const CParaViewHint* hint)
{
    CReferenceDCUse dc;
    m_document.LayoutParagraphs(dc.Get(), m_document.GetPageWidth(), m_document.GetPageHeight(), FALSE);
    RebuildLayout(0);
    if (hint) PlaceCaretFromHint(*hint);
    if (m_window) {
        m_window->Invalidate(nullptr, erase);
        m_window->UpdateNow();
    }
}

// Leaves the caret alone when the hint names no place, when its paragraph has left the document or
// when that paragraph has no lines.
void CParagraphView::PlaceCaretFromHint(const CParaViewHint& hint)
{
    if (!hint.m_caretPosition || !m_document.GetParagraphs().HasNode(hint.m_caretPosition)) return;
    const CParagraph* paragraph = m_document.GetAt(hint.m_caretPosition);
    const int first = FirstLineOfParagraph(paragraph);
    if (first < 0) return;
    int line, offset;
    // An offset of 0 is not taken as the paragraph's start: as for the types kept together, the
    // caret then goes to the end of the last line.
    if (hint.m_caretOffset != 0 && !ParagraphTypeKeepTogether(paragraph->GetType())) {
        // An edit of this paragraph alone says where its changed lines begin: the search starts there.
        int near = -1;
        if (hint.m_paragraphs.GetCount() == 1 && hint.m_paragraphs.Contains(paragraph) && !hint.m_firstLines.empty())
            near = first + hint.m_firstLines[0];
        FindLineOfCharIndex(first, hint.m_caretOffset, line, offset, near);
    } else {
        line = first + paragraph->GetLineCount(m_displayOptions) - 1;
        offset = GetLineLength(line);
    }
    UpdateCaretPosition(line, offset);
}

// Null for a line outside the table and for a record whose paragraph the document no longer holds;
// callers must be ready for both.
CParagraph* CParagraphView::GetLineParagraph(int line) const
{
    if (line < 0 || line >= GetLineCount()) return nullptr;
    POSITION position = m_lines[static_cast<size_t>(line)].paragraph;
    return m_document.GetParagraphs().HasNode(position) ? m_document.GetAt(position) : nullptr;
}

int CParagraphView::GetLineLength(int line) const
{
    if (line < 0 || line >= GetLineCount()) return 0;
    // The table returns records by value; binding one to a const reference keeps it alive to the
    // end of the method.
    const LineRecord& record = m_lines[static_cast<size_t>(line)];
    return m_document.GetLineLengthAt(record.paragraph, record.lineInParagraph, m_displayOptions);
}

int32_t CParagraphView::GetLineHeight(int line) const
{
    const CParagraph* paragraph = GetLineParagraph(line);
    return paragraph ? paragraph->GetLineHeight(m_lines[static_cast<size_t>(line)].lineInParagraph, m_displayOptions)
                     : 0;
}

CParagraphView::LineRecord CParagraphView::GetLine(int line) const { return m_lines[static_cast<size_t>(line)]; }

// Answers 0 for a paragraph without lines, which cannot be told from the first line.
// FirstLineOfParagraph gives -1 instead.
int CParagraphView::FindLineOfParagraph(POSITION paragraph) const
{
    const size_t found = m_lines.FirstOf(paragraph);
    return found == CViewLineTable::npos ? 0 : static_cast<int>(found);
}

int CParagraphView::FirstLineOfParagraph(const CParagraph* paragraph) const
{
    POSITION position = paragraph ? m_document.FindParagraph(paragraph) : nullptr;
    if (!position) return -1;
    const size_t found = m_lines.FirstOf(position);
    return found == CViewLineTable::npos ? -1 : static_cast<int>(found);
}

// Turns a place on a line into a character index within the whole paragraph, which stays
// meaningful when the text wraps differently after an edit. Without a paragraph the offset comes
// back unchanged.
int CParagraphView::GetCharIndex(int line, int offset) const
{
    const CParagraph* paragraph = GetLineParagraph(line);
    if (!paragraph) return offset;
    return paragraph->GetLineStart(m_lines[static_cast<size_t>(line)].lineInParagraph, m_displayOptions) + offset;
}

// Chooses where a search for a character index may begin, so that a long paragraph need not be
// walked from its first line. The near line is a mere guess: outside the paragraph, or starting
// behind the index, it is dropped in favour of the first line.
int CParagraphView::SearchStartLine(int firstLine, int nearLine, int index, bool strict) const
{
    if (nearLine <= firstLine || nearLine >= GetLineCount()) return firstLine;
    if (m_lines[static_cast<size_t>(nearLine)].paragraph != m_lines[static_cast<size_t>(firstLine)].paragraph)
        return firstLine;
    // Only a text paragraph's lines have starts of their own.
    if (!IsPlainText(GetLineParagraph(firstLine))) return firstLine;
    const int start = GetCharIndex(nearLine, 0);
    return (strict ? start < index : start <= index) ? nearLine : firstLine;
}

void CParagraphView::FindLineOfCharIndex(int firstLine, int index, int& line, int& offset, int nearLine) const
{
    line = firstLine;
    offset = 0;
    if (firstLine < 0 || firstLine >= GetLineCount()) return;
    POSITION paragraph = m_lines[static_cast<size_t>(firstLine)].paragraph;
    // Every line before a near line that starts before the index ends before it too.
    line = SearchStartLine(firstLine, nearLine, index, true);
    // From here on the index counts from the line the search starts at.
    if (line != firstLine) index -= GetCharIndex(line, 0);
    // Stops at the paragraph's last line even when the index is larger; the offset then exceeds
    // the line, and the caret methods limit it.
    while (index > GetLineLength(line) && line + 1 < GetLineCount() &&
           m_lines[static_cast<size_t>(line + 1)].paragraph == paragraph) {
        index -= GetLineLength(line);
        ++line;
    }
    offset = std::max(0, index);
}

void CParagraphView::LineOfCharIndexByStart(int firstLine, int index, int& line, int& offset, int nearLine) const
{
    line = firstLine;
    offset = index;
    if (firstLine < 0 || firstLine >= GetLineCount()) return;
    POSITION paragraph = m_lines[static_cast<size_t>(firstLine)].paragraph;
    for (int l = SearchStartLine(firstLine, nearLine, index, false);
         l < GetLineCount() && m_lines[static_cast<size_t>(l)].paragraph == paragraph; ++l) {
        const int start = GetCharIndex(l, 0);
        if (start > index) break;
        line = l;
        offset = index - start;
    }
}

int CParagraphView::LineAtY(int32_t y) const
{
    if (m_lines.empty()) return 0;
    const size_t after = m_lines.UpperBoundTop(y);
    return after == 0 ? 0 : static_cast<int>(after) - 1;
}

POSITION CParagraphView::GetCurrentParagraphId() const
{
    if (m_caretLine < 0 || m_caretLine >= GetLineCount()) return nullptr;
    POSITION position = m_lines[static_cast<size_t>(m_caretLine)].paragraph;
    return m_document.GetParagraphs().HasNode(position) ? position : nullptr;
}

CParagraph* CParagraphView::GetCurrentParagraph() const
{
    POSITION position = GetCurrentParagraphId();
    return position ? m_document.GetAt(position) : nullptr;
}

// Carries both the line in the paragraph and the line in the table. The latter holds for the
// present table only, which is why a rebuild clears the selection.
CTextPosition CParagraphView::PositionAt(int line, int offset) const
{
    if (line < 0 || line >= GetLineCount()) return CTextPosition{};
    const LineRecord& record = m_lines[static_cast<size_t>(line)];
    return CTextPosition(&m_document, record.paragraph, record.lineInParagraph, line, offset, m_displayOptions);
}

// ---- display options ----

void CParagraphView::SetShowUnitCosts(bool on)
{
    // This and the next setters only switch the option. The table keeps the tops computed with the
    // old options until it is rebuilt.
    m_displayOptions = on ? m_displayOptions | SHOW_UNIT_COSTS : m_displayOptions & ~SHOW_UNIT_COSTS;
}
void CParagraphView::SetShowAdjusted(bool on)
{
    m_displayOptions = on ? m_displayOptions | SHOW_ADJUSTED : m_displayOptions & ~SHOW_ADJUSTED;
}
void CParagraphView::SetDoubleSpace(bool on)
{
    m_displayOptions = on ? m_displayOptions | DOUBLE_SPACE : m_displayOptions & ~DOUBLE_SPACE;
}
void CParagraphView::SetShowComponentCosts(bool on)
{
    // The stored bit means hidden, so switching the costs on clears it.
    m_displayOptions = on ? m_displayOptions & ~HIDE_COMPONENT_COSTS : m_displayOptions | HIDE_COMPONENT_COSTS;
}

// ---- caret ----

CViewPoint CParagraphView::GetLinePoint(int line, int offset) const
{
    CParagraph* paragraph = GetLineParagraph(line);
    // A line without a paragraph gives the point 0,0, not an error.
    if (!paragraph) return CViewPoint{};
    CReferenceDCUse dc;
    const LineRecord& record = m_lines[static_cast<size_t>(line)];
    return CViewPoint{paragraph->XFromChar(dc.Get(), record.lineInParagraph, m_displayOptions, offset), record.top};
}

int CParagraphView::ColumnFromX(int line, int32_t x) const
{
    CParagraph* paragraph = GetLineParagraph(line);
    if (!paragraph) return 0;
    CReferenceDCUse dc;
    return paragraph->CharFromX(dc.Get(), m_lines[static_cast<size_t>(line)].lineInParagraph, m_displayOptions, x);
}

void CParagraphView::PointToLineColumn(CViewPoint logical, int& line, int& column) const
{
    line = LineAtY(logical.y);
    column = ColumnFromX(line, logical.x);
}

// Client pixels become logical units before the origin is added, since the origin is itself
// logical.
void CParagraphView::LineFromPoint(CViewPoint client, int& line, int& column) const
{
    PointToLineColumn(CViewPoint{ToLogicalX(client.x) + m_origin.x, ToLogicalY(client.y) + m_origin.y}, line, column);
}

CTextPosition CParagraphView::PositionFromPoint(CViewPoint client) const
{
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    return PositionAt(line, column);
}

// Places the caret after limiting line and offset to what exists and, if asked, scrolls to it. It
// answers 1 even for an empty table; the move methods pass that on and give 0 only when they
// refuse.
int CParagraphView::UpdateCaretAndScroll(int line, int offset, bool scroll)
{
    if (m_lines.empty()) return 1;
    line = std::clamp(line, 0, GetLineCount() - 1);
    offset = std::clamp(offset, 0, GetLineLength(line));
    CParagraph* paragraph = GetLineParagraph(line);
    CReferenceDCUse dc;
    CViewPoint point = GetLinePoint(line, offset);
    // The caret of a line that is not plain text spans its whole paragraph.
    if (paragraph && !IsPlainText(paragraph)) {
        const int first = line - m_lines[static_cast<size_t>(line)].lineInParagraph;
        point.y = m_lines[static_cast<size_t>(std::max(first, 0))].top;
    }
    // Scrolling comes before the pixel position is computed below, because it changes the origin
    // that position is measured from.
    if (scroll && m_caretEnabled) {
        ScrollCaretIntoView(line, offset);
        if (m_window) m_window->UpdateNow();
        UpdateCurrentPage(m_topLine);
    }
    m_caretLine = line;
    m_caretOffset = offset;
    m_caretPixel = CViewPoint{ToPixelsX(point.x - m_origin.x), ToPixelsY(point.y - m_origin.y)};
    // Caret and selection are not shown together: with a selection a visible caret is hidden.
    if (m_selection.IsEmptyOrNone()) {
        ShowLineCaret();
    } else if (m_window && m_caretShown) {
        m_window->HideCaret();
        m_caretShown = false;
    }
    return 1;
}

// The variant that does not scroll, for use after a table change and before a scroll the caller
// does itself.
void CParagraphView::UpdateCaretPosition(int line, int offset)
{
    if (m_lines.empty()) return;
    // Clamped from below as well: a line taken from a paragraph without lines may be negative.
    line = std::clamp(line, 0, GetLineCount() - 1);
    offset = std::clamp(offset, 0, GetLineLength(line));
    CParagraph* paragraph = GetLineParagraph(line);
    CViewPoint point = GetLinePoint(line, offset);
    if (paragraph && !IsPlainText(paragraph)) {
        const int first = line - m_lines[static_cast<size_t>(line)].lineInParagraph;
        point.y = m_lines[static_cast<size_t>(std::max(first, 0))].top;
    }
    m_caretLine = line;
    m_caretOffset = offset;
    m_caretPixel = CViewPoint{ToPixelsX(point.x - m_origin.x), ToPixelsY(point.y - m_origin.y)};
    ShowLineCaret();
}

// The caret is shown only with the focus, a window and no selection. It is destroyed and created
// anew each time because its height is fixed at creation and differs from line to line.
void CParagraphView::ShowLineCaret()
{
    if (!m_caretEnabled || !m_window || !m_focused) return;
    m_window->DestroyCaret();
    m_caretShown = false;
    if (!m_selection.IsEmptyOrNone()) return;
    CParagraph* paragraph = GetLineParagraph(m_caretLine);
    int32_t height = 0;
    if (paragraph) {
        if (IsPlainText(paragraph)) {
            height = paragraph->GetLineHeight(m_lines[static_cast<size_t>(m_caretLine)].lineInParagraph,
                                              m_displayOptions);
        } else {
            CSize extent;
            // The whole paragraph's height, matching the caret's top, which the callers set to the
            // paragraph's first line.
            height = paragraph->GetExtent(extent, m_displayOptions).cy;
        }
    }
    m_caretHeight = ToPixelsY(height);
    m_window->CreateCaret(m_caretHeight);
    m_window->SetCaretPos(m_caretPixel.x, m_caretPixel.y);
    m_window->ShowCaret();
    m_caretShown = true;
}

void CParagraphView::OnSetFocus()
{
    m_focused = true;
    NotifyFramePages();
    if (!m_selection.IsEmptyOrNone()) {
        if (m_window) m_window->Invalidate(nullptr, false);
        m_highlight = true;
    } else {
        ShowLineCaret();
    }
}

void CParagraphView::OnKillFocus()
{
    m_focused = false;
    if (m_window) m_window->DestroyCaret();
    m_caretShown = false;
    // Switched off before the selection is invalidated, so that the repaint draws those lines
    // without the highlight. The selection itself stays.
    m_highlight = false;
    InvalidateSelection();
}

// ---- selection ----

void CParagraphView::SetCursorShape(int cursor)
{
    m_cursor = cursor;
    if (m_window) m_window->SetCursorShape(cursor);
}

// Accepts the ends in either order and limits them to the lines OnDraw last painted. When none of
// them is among those, the area stays empty and nothing is invalidated.
void CParagraphView::InvalidateLines(int first, int last)
{
    if (!m_window || m_lines.empty()) return;
    if (first > last) std::swap(first, last);
    first = std::max(first, m_topLine);
    last = std::min({last, m_lastDrawnLine, GetLineCount() - 1});
    CRect area;
    for (int line = first; line <= last; ++line) {
        const int32_t top = m_lines[static_cast<size_t>(line)].top;
        const CRect visible = GetVisibleRect();
        area = Union(area, ToDevice(CRect{visible.left, top, visible.right, top + GetLineHeight(line)}));
    }
    if (area.left < area.right && area.top < area.bottom) m_window->Invalidate(&area, false);
}

void CParagraphView::InvalidateSelection()
{
    if (m_selection.IsEmptyOrNone() || !m_window) return;
    // A non-text line highlights its whole paragraph.
    int first = m_selection.GetStart().m_line, last = m_selection.GetStop().m_line;
    // Widened upwards to the paragraph's first line here and downwards to its last below, because
    // OnDraw highlights such a paragraph as one block.
    if (first >= 0 && first < GetLineCount()) first -= m_lines[static_cast<size_t>(first)].lineInParagraph;
    if (last >= 0 && last < GetLineCount()) {
        POSITION paragraph = m_lines[static_cast<size_t>(last)].paragraph;
        while (last + 1 < GetLineCount() && m_lines[static_cast<size_t>(last + 1)].paragraph == paragraph) ++last;
    }
    InvalidateLines(first, last);
}

void CParagraphView::BeginSelectionAt(const CTextPosition& position)
{
    m_selectionStartLine = position.m_line;
    m_selectionStartOffset = position.m_offset;
    // Must come before Clear, since it reads the lines to repaint from the selection.
    InvalidateSelection();
    m_selection.Clear();
    SetCursorShape(CURSOR_IBEAM);
    m_selection.Begin(position);
}

void CParagraphView::BeginSelectionAtCaret() { BeginSelectionAt(PositionAt(m_caretLine, m_caretOffset)); }

// Moves the free end of the selection, with the anchor fixed. False when the position has no
// document or the selection refuses the end.
bool CParagraphView::ExtendSelectionTo(const CTextPosition& position)
{
    if (m_window && m_caretShown) {
        m_window->HideCaret();
        m_caretShown = false;
    }
    if (!m_highlight) {
        InvalidateSelection();
        m_highlight = true;
    }
    if (!position.m_document) return false;
    const CTextPosition anchor = m_selection.GetAnchor();
    const CTextPosition oldEnd = m_selection.GetEnd();
    if (oldEnd.m_document) {
        // The free end has crossed the anchor or come back to it, as with anchor 5, old end 8 and
        // new position 3. The old stretch is dropped and the selection begun again at the anchor,
        // so the lines on the former side do not stay highlighted.
        const bool between = (oldEnd < anchor && anchor < position) || (position < anchor && anchor < oldEnd);
        if (between || position == anchor) {
            InvalidateSelection();
            m_selection.Clear();
            SetCursorShape(CURSOR_IBEAM);
            m_selection.Begin(anchor);
            if (m_window) m_window->Invalidate(nullptr, false);
        }
    }
    // After such a restart there may be no end yet; the anchor then stands in, and the repaint
    // covers the lines from there to the new position.
    const CTextPosition previousEnd = m_selection.GetEnd().m_document ? m_selection.GetEnd() : anchor;
    const bool set = m_selection.SetEnd(position);
    if (set) InvalidateLines(previousEnd.m_line, position.m_line);
    const CTextPosition& start = m_selection.GetStart();
    // Kept apart from the selection, as clearing it discards the start. DeleteBackward and
    // TypeCharacter need it afterwards to place the caret.
    m_selectionStartLine = start.m_line;
    m_selectionStartOffset = start.m_offset;
    if (m_window) m_window->UpdateNow();
    return set;
}

bool CParagraphView::ExtendSelectionToCaret() { return ExtendSelectionTo(PositionAt(m_caretLine, m_caretOffset)); }

void CParagraphView::FinishSelectionAt(const CTextPosition& position)
{
    m_selection.Finish(position);
    const CTextPosition& start = m_selection.GetStart();
    m_selectionStartLine = start.m_line;
    m_selectionStartOffset = start.m_offset;
}

void CParagraphView::SelectAll()
{
    if (m_lines.empty()) return;
    m_selection.Clear();
    m_selectionStartLine = 0;
    m_selectionStartOffset = 0;
    m_selection.Begin(PositionAt(0, 0));
    const int last = GetLineCount() - 1;
    const CParagraph* paragraph = GetLineParagraph(last);
    // The end of the selection is the character count of the last line, counted for the line
    // within its paragraph.
    const int length =
        paragraph ? paragraph->GetLineCharCount(m_lines[static_cast<size_t>(last)].lineInParagraph, m_displayOptions)
                  : 0;
    FinishSelectionAt(PositionAt(last, length));
    if (!m_selection.IsEmptyOrNone()) {
        if (m_window) m_window->Invalidate(nullptr, false);
        if (m_window && m_caretShown) {
            m_window->HideCaret();
            m_caretShown = false;
        }
    }
}

void CParagraphView::ClearSelection()
{
    // Requests the repaint while the selection can still say which lines it covered.
    InvalidateSelection();
    m_selection.Clear();
}

void CParagraphView::ShowSelection()
{
    m_highlight = true;
    InvalidateSelection();
}

// ---- navigation ----

void CParagraphView::Refuse()
{
    // m_beep is off while TypeCharacter moves the caret for its own purposes, so that a refused
    // move there stays silent.
    if (m_beep && m_window) m_window->Beep(0);
}

int CParagraphView::MoveLeft()
{
    if (m_caretOffset > 0) return UpdateCaretAndScroll(m_caretLine, m_caretOffset - 1, true);
    if (m_caretLine > 0) return UpdateCaretAndScroll(m_caretLine - 1, GetLineLength(m_caretLine - 1), true);
    Refuse();
    return 0;
}

int CParagraphView::MoveRight()
{
    const int length = GetLineLength(m_caretLine);
    // An empty line has nothing to step over, so the move goes straight to the next line; on the
    // last line MoveDown refuses.
    if (length == 0) return MoveDown();
    if (m_caretOffset < length) return UpdateCaretAndScroll(m_caretLine, m_caretOffset + 1, true);
    if (m_caretLine + 1 < GetLineCount()) return UpdateCaretAndScroll(m_caretLine + 1, 0, true);
    Refuse();
    return 0;
}

// Keeps the offset, which is limited to the next line's length. On the last line the first press
// goes to the line's end and only the next one is refused.
int CParagraphView::MoveDown()
{
    if (m_caretLine + 1 < GetLineCount()) return UpdateCaretAndScroll(m_caretLine + 1, m_caretOffset, true);
    const int length = GetLineLength(m_caretLine);
    if (m_caretOffset < length) return UpdateCaretAndScroll(m_caretLine, length, true);
    Refuse();
    return 0;
}

int CParagraphView::MoveUp()
{
    int target = m_caretLine - 1;
    const CParagraph* paragraph = GetLineParagraph(m_caretLine);
    // A paragraph that does not wrap is one block: Up leaves it.
    if (paragraph && !ParagraphTypeWordWraps(paragraph->GetType()))
        target = m_caretLine - m_lines[static_cast<size_t>(m_caretLine)].lineInParagraph - 1;
    if (target < 0) {
        Refuse();
        return 0;
    }
    return UpdateCaretAndScroll(target, m_caretOffset, true);
}

int CParagraphView::MoveToLineEnd() { return UpdateCaretAndScroll(m_caretLine, GetLineLength(m_caretLine), true); }

int CParagraphView::PageUpTarget() const
{
    if (m_lines.empty()) return 0;
    const CRect visible = GetVisibleRect();
    const int32_t topHeight = GetLineHeight(std::clamp(m_topLine, 0, GetLineCount() - 1));
    // Chosen so that the present top line ends up at the bottom of the window. With origin 3000, a
    // window height of 1000 and a top line of 240, the target is the first line starting at 2240
    // or below.
    const int32_t t = std::max(0, m_origin.y - (visible.Height() - topHeight));
    const size_t at = m_lines.LowerBoundTop(t);
    return at == m_lines.size() ? GetLineCount() - 1 : static_cast<int>(at);
}

int CParagraphView::MoveToFirstLine() { return UpdateCaretAndScroll(0, 0, true); }
int CParagraphView::MoveToLastLine() { return UpdateCaretAndScroll(GetLineCount() - 1, 0, true); }

// False tells the caller that the command was not handled here.
bool CParagraphView::OnViewCommand(unsigned id)
{
    switch (id) {
    case ID_EDIT_SELECT_ALL: SelectAll(); return true;
    case ID_GO_FIRST_LINE: MoveToFirstLine(); return true;
    case ID_GO_LAST_LINE: MoveToLastLine(); return true;
    default: return false;
    }
}

// ---- keys ----

void CParagraphView::OnKeyDown(unsigned key, bool shift, bool control)
{
    if (control && key == VK_TAB && m_window) m_window->ActivateNextChild();
    // The navigation keys have consecutive codes, from Page Up to Down, so one range test covers
    // the eight cases below.
    if (key >= VK_PRIOR && key <= VK_DOWN) {
        if (!shift) {
            InvalidateSelection();
            m_selection.Clear();
            SetCursorShape(CURSOR_IBEAM);
        } else if (!m_selection.IsExtending()) {
            // The anchor is set before the caret moves; the selection is then extended to wherever
            // the key took it.
            BeginSelectionAtCaret();
        }
        switch (key) {
        case VK_PRIOR:
            // The caret is set first because OnVScroll returns early when the top line is already
            // the target, and the caret should move even then. It does not scroll, so OnVScroll
            // computes the same target again.
            UpdateCaretPosition(PageUpTarget(), m_caretOffset);
            OnVScroll(SB_PAGEUP, 0);
            break;
        case VK_NEXT:
            UpdateCaretPosition(m_lastVisibleLine, m_caretOffset);
            OnVScroll(SB_PAGEDOWN, 0);
            break;
        case VK_END: UpdateCaretAndScroll(m_caretLine, GetLineLength(m_caretLine), true); break;
        case VK_HOME: UpdateCaretAndScroll(m_caretLine, 0, true); break;
        case VK_LEFT: MoveLeft(); break;
        case VK_UP: MoveUp(); break;
        case VK_RIGHT: MoveRight(); break;
        case VK_DOWN: MoveDown(); break;
        default: break;
        }
        if (shift) ExtendSelectionToCaret();
    }
    if (key == VK_INSERT) SetInsertMode(!GetInsertMode());
}

// Characters 8, 10, 13 and 27 are backspace, line feed, return and escape. What reaches the end is
// typed text, which only a plain text paragraph takes.
void CParagraphView::OnChar(unsigned character, bool control)
{
    CParagraph* paragraph = GetCurrentParagraph();
    switch (character) {
    case 8:
        // Backspace on a line that is not text concerns the whole paragraph: generated ones are
        // refused, others are deleted after a question.
        if (!m_selection.IsEmptyOrNone() || IsPlainText(paragraph)) {
            DeleteBackward();
        } else if (paragraph && ParagraphTypeIsGenerated(paragraph->GetType())) {
            DocumentServices().SetStatusText(LoadParagraphViewString(IDS_GENERATED_LINE));
            if (m_window) m_window->Beep(MB_ICONHAND);
        } else if (paragraph && platform::ui::MessageBox(LoadParagraphViewString(IDS_DELETE_LINE), {},
                                                         platform::ui::MB_YESNO) == platform::ui::IDYES) {
            m_document.DeleteParagraphAt(GetCurrentParagraphId());
        }
        return;
    case 10:
    case 27: return;
    case 13:
        if (!m_selection.IsEmptyOrNone()) {
            m_document.DeleteSelection(m_selection, 0, m_displayOptions);
            UpdateCaretAndScroll(m_selectionStartLine, m_selectionStartOffset, true);
            InvalidateSelection();
            m_selection.Clear();
            SetCursorShape(CURSOR_IBEAM);
            ShowLineCaret();
        } else {
            InsertBreak();
        }
        return;
    default: break;
    }
    if (control) {
        if (m_window) m_window->Beep(0);
        return;
    }
    if (!IsPlainText(paragraph)) {
        if (paragraph && paragraph->GetType() == 28) {
            // Typing on the end line goes into a new text line, when one was made for it.
            OnViewCommand(ID_INSERT_TEXT_LINE);
            if (IsPlainText(GetCurrentParagraph())) {
                // The current paragraph is plain text now, so the nested call cannot come back to
                // this branch.
                OnChar(character, control);
                return;
            }
        }
        DocumentServices().SetStatusText(LoadParagraphViewString(IDS_TEXT_LINES_ONLY));
        if (m_window) m_window->Beep(0);
        return;
    }
    TypeCharacter(static_cast<char>(character));
}

// Typing replaces a selection, overwrites or inserts. With a selection the document deletes and
// types in one operation.
void CParagraphView::TypeCharacter(char character)
{
    if (!m_selection.IsEmptyOrNone()) {
        m_document.DeleteSelection(m_selection, character, m_displayOptions);
        UpdateCaretAndScroll(m_selectionStartLine, m_selectionStartOffset, true);
        InvalidateSelection();
        m_selection.Clear();
        SetCursorShape(CURSOR_IBEAM);
        // The caret was put at the start of the deleted text; this steps over the character typed
        // there.
        MoveRight();
        return;
    }
    if (!GetInsertMode()) {
        // Overwrite: the character under the caret goes first; at a paragraph's end the break
        // to a following text paragraph is overwritten, and nothing of another kind.
        const bool beep = m_beep;
        m_beep = false;
        const POSITION before = GetCurrentParagraphId();
        const int oldLine = m_caretLine, oldOffset = m_caretOffset;
        MoveRight();
        const POSITION after = GetCurrentParagraphId();
        const bool moved = m_caretLine != oldLine || m_caretOffset != oldOffset;
        if (moved && after == before) {
            // Stepping over the end of a wrapped line lands at the start of the next without
            // passing a character. A second step makes the deletion below take the first character
            // of that line instead of the last one before it.
            if (m_caretLine != oldLine && m_caretOffset == 0) MoveRight();
            DeleteBackward();
        } else if (moved && IsPlainText(GetCurrentParagraph())) {
            // The caret now stands at the start of the next text paragraph, where deleting
            // backwards joins the two.
            DeleteBackward();
        } else if (moved) {
            // The next paragraph is of another kind and must stay as it is, so the caret goes
            // back.
            MoveLeft();
        }
        m_beep = beep;
    }
    InsertCharacter(character);
}

void CParagraphView::InsertCharacter(char character)
{
    const CParagraph* paragraph = GetCurrentParagraph();
    if (!paragraph) return;
    const int line = m_caretLine;
    const int first = line - m_lines[static_cast<size_t>(line)].lineInParagraph;
    // Taken before the edit: the document's update may change the line table while InsertTextAt
    // runs, so the line and offset from before cannot be used afterwards.
    const int index = GetCharIndex(line, m_caretOffset);
    POSITION position = m_document.FindParagraph(paragraph);
    CReferenceDCUse dc;
    if (!m_document.InsertTextAt(dc.Get(), position, character, m_displayOptions,
                                 m_lines[static_cast<size_t>(line)].lineInParagraph, m_caretOffset))
        return;
    const int newFirst = FirstLineOfParagraph(paragraph);
    // The search starts one line above the old one. Typing at index 7 looks for index 8, the place
    // behind the new character.
    const int from = newFirst >= 0 ? newFirst : first;
    int target, offset;
    // The typed character is on the caret's line or the next; a word may have moved up a line.
    FindLineOfCharIndex(from, index + 1, target, offset, from + (line - first) - 1);
    UpdateCaretAndScroll(target, offset, true);
}

// On a text line Enter splits the paragraph and puts the caret at the start of the second part; on
// another line it opens the command that suits it.
void CParagraphView::InsertBreak()
{
    CParagraph* paragraph = GetCurrentParagraph();
    if (!paragraph) return;
    if (!IsPlainText(paragraph)) {
        SendCommandForLine(paragraph);
        return;
    }
    const int inParagraph = m_lines[static_cast<size_t>(m_caretLine)].lineInParagraph;
    if (!m_document.SplitParagraphAt(m_document.FindParagraph(paragraph), m_displayOptions, inParagraph,
                                     m_caretOffset))
        return;
    const int first = FirstLineOfParagraph(paragraph);
    // The paragraph keeps its lines up to the caret's (or the one before it, for a break at a
    // line's start): its next line is searched from there.
    int next = first < 0 ? m_caretLine : std::max(first, std::min(m_caretLine - 1, GetLineCount() - 1));
    const POSITION position = m_document.FindParagraph(paragraph);
    while (next < GetLineCount() && m_lines[static_cast<size_t>(next)].paragraph == position) ++next;
    UpdateCaretAndScroll(next, 0, true);
}

void CParagraphView::SendCommandForLine(CParagraph* paragraph)
{
    const int type = paragraph->GetType();
    unsigned command = 0;
    // The first match wins, so the numbered types are decided before the general tests for cost
    // and generated lines. A type that matches nothing just beeps.
    if (type == 22)
        command = ID_INSERT_SUBTOTAL;
    else if (type == 23 || type == 24)
        command = ID_EDIT_MARKUP;
    else if (type >= 34 && type <= 38)
        command = ID_EDIT_TAX_RATES;
    else if (ParagraphTypeIsCost(type))
        command = ID_EDIT_CHANGE_COST_LINE;
    else if (ParagraphTypeIsGenerated(type))
        command = ID_INSERT_TEXT_LINE;
    if (command)
        OnViewCommand(command);
    else if (m_window)
        m_window->Beep(MB_ICONHAND);
}

// Deletes the selection or the character before the caret, and joins two text paragraphs at a
// paragraph's start. Gives 0 when nothing was deleted.
int CParagraphView::DeleteBackward()
{
    if (!m_selection.IsEmptyOrNone()) {
        const BOOL result = m_document.DeleteSelection(m_selection, 0, m_displayOptions);
        if (result) {
            InvalidateSelection();
            m_selection.Clear();
            SetCursorShape(CURSOR_IBEAM);
            UpdateCaretAndScroll(m_selectionStartLine, m_selectionStartOffset, true);
        }
        return result;
    }
    CParagraph* paragraph = GetCurrentParagraph();
    if (!IsPlainText(paragraph)) return 0;
    const int line = m_caretLine;
    const int offset = m_caretOffset;
    const int inParagraph = m_lines[static_cast<size_t>(line)].lineInParagraph;
    const int index = GetCharIndex(line, offset);
    POSITION position = m_document.FindParagraph(paragraph);
    // GetPrev answers the paragraph at the position and moves the position to its predecessor.
    POSITION previousPosition = position;
    m_document.GetPrev(previousPosition);
    const CParagraph* previous = previousPosition ? m_document.GetAt(previousPosition) : nullptr;
    const bool joins = index == 0 && IsPlainText(previous);
    int target = 0;
    if (joins) {
        const int lines = previous->GetLineCount(m_displayOptions);
        const int last = std::max(0, lines - 1);
        // The length of the previous paragraph's text, which is where the join will be. It must be
        // read before the edit, as the paragraph is longer afterwards.
        target = previous->GetLineStart(last, m_displayOptions) + previous->GetLineCharCount(last, m_displayOptions);
    }
    CReferenceDCUse dc;
    // At a line's start the offset passed is -1, which stands for the character before the line.
    const BOOL result = m_document.DeleteCharAt(dc.Get(), position, m_displayOptions, inParagraph, offset - 1);
    if (!result) return result;
    if (joins) {
        const int first = FirstLineOfParagraph(previous);
        if (first >= 0) {
            int toLine, toOffset;
            // The caret goes to the seam, found again by character index because the joined text
            // may wrap differently.
            LineOfCharIndexByStart(first, target, toLine, toOffset);
            UpdateCaretAndScroll(toLine, toOffset, true);
        }
    } else if (index > 0) {
        const int first = FirstLineOfParagraph(paragraph);
        if (first >= 0) {
            int toLine, toOffset;
            // The search starts one line higher, since deleting a character can let a word move up
            // to the line before.
            LineOfCharIndexByStart(first, index - 1, toLine, toOffset, first + inParagraph - 1);
            UpdateCaretAndScroll(toLine, toOffset, true);
        }
    }
    return result;
}

void CParagraphView::DeleteSelection()
{
    if (m_selection.IsEmptyOrNone()) return;
    m_document.DeleteSelection(m_selection, 0, m_displayOptions);
    m_selection.Clear();
    // The table must match the shortened document before the caret is put at the start of what was
    // deleted.
    RebuildLayout(0);
    m_document.Recalculate(0);
    UpdateCaretAndScroll(m_selectionStartLine, m_selectionStartOffset, true);
}

// ---- painting ----

void CParagraphView::OnDraw(CDC& dc)
{
    if (m_lines.empty()) return;
    const CRect visible = GetVisibleRect();
    const CRect clip = dc.GetClipBox();
    // The table may have become shorter since the last scroll.
    m_topLine = std::clamp(m_topLine, 0, GetLineCount() - 1);
    const bool selected = m_highlight && !m_selection.IsEmptyOrNone();
    const CTextPosition start = m_selection.GetStart();
    const CTextPosition stop = m_selection.GetStop();

    if (!dc.IsPrinting()) {
        for (POSITION pos = m_document.GetHeadPosition(); pos;) {
            const CParagraph* paragraph = m_document.GetNext(pos);
            if (paragraph->GetType() == 2 || paragraph->GetType() == 3) {
                ShowHeading(paragraph->GetExportText(m_displayOptions, 0), 0);
                break;
            }
        }
    }

    CReferenceDCUse reference;
    int32_t widest = 0;
    // Painting begins at the top line rather than at the clip's top, because the loop also finds
    // the widest line and the last visible one for scrolling.
    int32_t y = m_lines[static_cast<size_t>(m_topLine)].top;
    bool belowWindow = false;
    for (int line = m_topLine; line < GetLineCount(); ++line) {
        CParagraph* paragraph = GetLineParagraph(line);
        if (!paragraph) continue;
        const int inParagraph = m_lines[static_cast<size_t>(line)].lineInParagraph;
        const int32_t width = paragraph->GetLineWidth(inParagraph, m_displayOptions);
        const int32_t height = paragraph->GetLineHeight(inParagraph, m_displayOptions);
        widest = std::max(widest, width);
        if (!IsSkipped(paragraph)) {
            const CRect rect{0, y, width, y + height};
            CRect seen, onDevice;
            const CRect moved{rect.left - m_origin.x, rect.top - m_origin.y, rect.right - m_origin.x,
                              rect.bottom - m_origin.y};
            if (IntersectRects(rect, visible, seen) && IntersectRects(moved, clip, onDevice)) {
                const int32_t x0 = -m_origin.x, y0 = y - m_origin.y;
                CRect highlight;
                // Text is highlighted from the start character on the first line and up to the
                // stop character on the last, in full between them. Other paragraphs are
                // highlighted as a whole, whichever of their lines is being drawn.
                if (selected && start.m_line <= line && line <= stop.m_line) {
                    highlight = moved;
                    if (IsPlainText(paragraph)) {
                        if (line == start.m_line)
                            highlight.left =
                                x0 + paragraph->XFromChar(reference.Get(), inParagraph, m_displayOptions, start.m_offset);
                        if (line == stop.m_line)
                            highlight.right =
                                x0 + paragraph->XFromChar(reference.Get(), inParagraph, m_displayOptions, stop.m_offset);
                    } else {
                        CRect bounds;
                        const int first = line - inParagraph;
                        paragraph->GetBounds(bounds, x0, m_lines[static_cast<size_t>(first)].top - m_origin.y,
                                             m_displayOptions);
                        highlight = bounds;
                    }
                }
                paragraph->DrawLine(&dc, x0, y0, m_displayOptions, inParagraph);
                if (highlight.left < highlight.right && highlight.top < highlight.bottom && m_window) {
                    // The fill covers the line just drawn, so the overlay then draws the
                    // highlighted part again in the selection's colours.
                    dc.FillSolidRect(highlight, m_window->GetSelectionBackColor());
                    SelectionOverlayDC overlay(dc, highlight, m_window->GetSelectionTextColor(),
                                               m_window->GetSelectionBackColor());
                    paragraph->DrawLine(&overlay, x0, y0, m_displayOptions, inParagraph);
                }
            }
        }
        y += height;
        // This counts a line cut off at the window's bottom, while m_lastVisibleLine takes it only
        // when it fits or is the table's last. Page Down uses the latter, so a cut line is shown
        // in full next.
        m_lastDrawnLine = line;
        if (y <= visible.bottom || line == GetLineCount() - 1) m_lastVisibleLine = line;
        if (y > visible.bottom) {
            belowWindow = true;
            break;
        }
    }

    if (!belowWindow) {
        // The area below the last line belongs to no paragraph and would otherwise keep old
        // contents.
        const CRect rest{clip.left, std::max(clip.top, y - m_origin.y), clip.right, clip.bottom};
        if (rest.top < rest.bottom) dc.FillSolidRect(rest, ModelServices().GetColor(0));
    }

    if (m_window) {
        m_window->SetVerticalScroll(GetLineCount(), m_topLine);
        // widest covers the lines passed in this paint alone, so the horizontal range follows what
        // is on screen.
        if (widest + kLeftMargin <= visible.Width()) {
            if (m_window->GetHorizontalRange() > 0 || m_origin.x != -kLeftMargin) {
                // At rest the origin lies kLeftMargin left of the text, so the scroll position is
                // the origin plus that margin. This paint used the old origin, hence the repaint.
                m_origin.x = -kLeftMargin;
                m_window->SetHorizontalScroll(0, 0);
                ScrollCaretIntoView(m_topLine, 0);
                m_window->SetFrameHorizontalOffset(m_origin.x);
                m_window->Invalidate(nullptr, false);
            }
        } else {
            m_window->SetHorizontalScroll(widest + kLeftMargin - visible.Width(), m_origin.x + kLeftMargin);
        }
    }
    OnTopParagraphChanged(m_lines[static_cast<size_t>(m_topLine)].paragraph);
}

// ---- scrolling ----

int CParagraphView::ScrollCaretIntoView(int line, int offset)
{
    if (m_lines.empty()) return 1;
    line = std::clamp(line, 0, GetLineCount() - 1);
    CRect allowed = GetVisibleRect();
    // Room kept free around the caret: the margin on both sides and a strip at the bottom, so that
    // it does not stick to the window's edge.
    allowed.left += kLeftMargin;
    allowed.right -= kLeftMargin;
    allowed.bottom -= kCaretBottomRoom;
    const CViewPoint point = GetLinePoint(line, offset);
    const bool insideX = point.x >= allowed.left && point.x <= allowed.right;
    const bool insideY = point.y >= allowed.top && point.y < allowed.bottom;
    if (insideX && insideY) return 1;
    int32_t dx = 0, dy = 0;
    if (point.y >= allowed.bottom) {
        const int32_t height = GetLineHeight(line);
        // Enough to bring the line's bottom up to the limit. With lines of 240, origin 0, a limit
        // of 1000 and the caret line at 1200, this is 440.
        dy = std::max(point.y + height - allowed.bottom, height);
        int top = LineAtY(m_origin.y + dy);
        if (m_lines[static_cast<size_t>(top)].top != m_origin.y + dy && top + 1 < GetLineCount()) ++top;
        dy = m_lines[static_cast<size_t>(top)].top - m_origin.y;
        m_topLine = top;
    } else if (point.y < allowed.top) {
        // Above the window the caret's line simply becomes the top line.
        m_topLine = line;
        dy = point.y - m_origin.y;
    }
    if (point.x < allowed.left)
        dx = point.x - allowed.left;
    else if (point.x > allowed.right)
        dx = point.x - allowed.right;
    ScrollByLogical(dx, dy);
    if (m_window) {
        m_window->SetFrameHorizontalOffset(m_origin.x);
        m_window->SetVerticalScroll(GetLineCount(), m_topLine);
    }
    return 1;
}

void CParagraphView::ScrollToLine(int line)
{
    if (m_lines.empty()) return;
    line = std::clamp(line, 0, GetLineCount() - 1);
    ScrollByLogical(0, m_lines[static_cast<size_t>(line)].top - m_origin.y);
    // Recorded separately, since the origin is rounded to whole pixels and may miss the line's top
    // slightly.
    m_topLine = line;
    if (m_window) {
        m_window->SetVerticalScroll(GetLineCount(), m_topLine);
        m_window->SetFrameHorizontalOffset(m_origin.x);
    }
}

// Vertical positions are line numbers, not distances; the window always starts at a line.
void CParagraphView::OnVScroll(int code, int position)
{
    if (m_lines.empty()) return;
    int target = m_topLine;
    switch (code) {
    case SB_LINEUP: target = m_topLine - 1; break;
    case SB_LINEDOWN: target = m_topLine + 1; break;
    case SB_PAGEUP: target = PageUpTarget(); break;
    case SB_PAGEDOWN: target = m_lastVisibleLine; break;
    case SB_THUMBPOSITION: target = position; break;
    // While the thumb is dragged only the page tip follows; the view moves once the final position
    // arrives.
    case SB_THUMBTRACK: {
        char text[32];
        std::snprintf(text, sizeof text, "Page: %d", PageOfLine(position));
        if (m_window) m_window->ShowPageTip(text);
        m_thumbTracking = true;
        return;
    }
    case SB_ENDSCROLL:
        if (m_window) m_window->HidePageTip();
        m_thumbTracking = false;
        return;
    default: return;
    }
    target = std::clamp(target, 0, GetLineCount() - 1);
    if (target == m_topLine) return;
    ScrollToLine(target);
    UpdateCurrentPage(m_topLine);
    // The caret goes along to the new top line. As that line is already in view, this normally
    // scrolls no further.
    UpdateCaretAndScroll(target, m_caretOffset, true);
}

void CParagraphView::OnHScroll(int code, int position)
{
    int32_t dx = 0;
    switch (code) {
    case SB_LINEUP: dx = -15; break;
    case SB_LINEDOWN: dx = 15; break;
    case SB_PAGEUP: dx = -150; break;
    case SB_PAGEDOWN: dx = 150; break;
    case SB_THUMBPOSITION: dx = position - (m_origin.x + kLeftMargin); break;
    default: return;
    }
    // The result is kept between 0 and the range OnDraw set last; without a window the range is 0
    // and the view returns to its left edge.
    const int range = m_window ? m_window->GetHorizontalRange() : 0;
    const int32_t wanted = m_origin.x + dx + kLeftMargin;
    if (wanted < 0) dx = -(m_origin.x + kLeftMargin);
    if (wanted > range) dx = range - (m_origin.x + kLeftMargin);
    ScrollByLogical(dx, 0);
    if (m_window) {
        m_window->SetHorizontalScroll(range, m_origin.x + kLeftMargin);
        m_window->SetFrameHorizontalOffset(m_origin.x);
        m_window->UpdateNow();
    }
}

// ---- pages ----

void CParagraphView::NotifyFramePages()
{
    if (m_window) m_window->SetFramePageInfo(m_currentPage, m_pageCount);
}

int CParagraphView::PageOfLine(int line) const
{
    auto it = std::upper_bound(m_pageStarts.begin(), m_pageStarts.end(), line);
    return std::max(1, static_cast<int>(it - m_pageStarts.begin()));
}

void CParagraphView::UpdateCurrentPage(int topLine)
{
    m_currentPage = m_pageStarts.size() < 2 ? 1 : PageOfLine(topLine);
    NotifyFramePages();
}

void CParagraphView::GoToPage(int page)
{
    m_currentPage = page;
    // Pages count from 1 and their starts from index 0. The caret is set without scrolling, so the
    // page's first line stays at the top.
    if (page >= 1 && page <= static_cast<int>(m_pageStarts.size())) {
        const int line = m_pageStarts[static_cast<size_t>(page - 1)];
        ScrollToLine(line);
        m_topLine = std::clamp(line, 0, std::max(0, GetLineCount() - 1));
        UpdateCaretPosition(m_topLine, m_caretOffset);
        if (m_window) m_window->UpdateNow();
    }
    NotifyFramePages();
}

void CParagraphView::PreparePrintPages(const CRect& pageRect)
{
    m_pageCount = 1;
    m_pageStarts.assign(1, 0);
    if (pageRect.Width() > 0 && pageRect.Height() > 0) {
        int32_t y = pageRect.top;
        bool pageHasLine = false;
        for (int line = 0; line < GetLineCount(); ++line) {
            const int32_t height = GetLineHeight(line);
            // A page ends only once it holds a line: a line taller than the page gets its own.
            if (pageHasLine && y + height > pageRect.bottom - kHeaderBlock) {
                ++m_pageCount;
                m_pageStarts.push_back(line);
                y = pageRect.top;
            }
            // If the page runs from 0 and the header leaves 1000, lines of 240 reach 960 after
            // four; the fifth would reach 1200 and starts the next page.
            y += height;
            pageHasLine = true;
        }
    }
    NotifyFramePages();
}

// Gives the print area in print units, measured from the corner of the printable area. Margins are
// 3/4 inch left and bottom and 1/2 inch right and top, less what the device leaves blank itself.
CRect CParagraphView::PrintPageRect(CSize pageSize, const CRect& printable, CSize pixelsPerInch)
{
    // A missing resolution is taken as 1, because it divides below.
    const int ppiX = pixelsPerInch.cx > 0 ? pixelsPerInch.cx : 1;
    const int ppiY = pixelsPerInch.cy > 0 ? pixelsPerInch.cy : 1;
    // Margins from the paper's edge, less what the device cannot print there.
    const int32_t left = std::max(0, ppiX * 3 / 4 - printable.left);
    const int32_t top = std::max(0, ppiY / 2 - printable.top);
    const int32_t right = std::max(0, ppiX / 2 - (pageSize.cx - printable.right));
    const int32_t bottom = std::max(0, ppiY * 3 / 4 - (pageSize.cy - printable.bottom));
    auto lx = [&](int32_t v) { return MulDiv(v, kPrintUnitsPerInch, ppiX); };
    auto ly = [&](int32_t v) { return MulDiv(v, kPrintUnitsPerInch, ppiY); };
    const int32_t width = printable.Width(), height = printable.Height();
    // At 600 pixels per inch, on paper 5100 wide and printable from 150 to 4950, the left margin
    // is 450 - 150 = 300 and the right one 300 - 150 = 150. The area then runs from 300 to 4650
    // pixels before conversion.
    return CRect{lx(left), ly(top), lx(width - right), ly(height - bottom)};
}

void CParagraphView::PrintPage(CDC& dc, PrintInfo& info)
{
    // Comes first because it lowers the top of the draw rectangle, which is where the lines begin.
    PrintHeaderFooter(dc, info);
    // Needs at least one page start, which PreparePrintPages provides even for an empty table.
    const int page = std::clamp(info.page, 1, static_cast<int>(m_pageStarts.size()));
    const int first = m_pageStarts[static_cast<size_t>(page - 1)];
    const int last = page < static_cast<int>(m_pageStarts.size()) ? m_pageStarts[static_cast<size_t>(page)] - 1
                                                                   : GetLineCount() - 1;
    int32_t y = info.drawRect.top;
    const COLORREF ink = ModelServices().GetColor(1);
    for (int line = first; line <= last; ++line) {
        CParagraph* paragraph = GetLineParagraph(line);
        if (!paragraph) continue;
        const int inParagraph = m_lines[static_cast<size_t>(line)].lineInParagraph;
        // The preview keeps the paragraphs' own colours; on paper everything is drawn in one.
        if (info.preview)
            paragraph->DrawLine(&dc, info.drawRect.left, y, m_displayOptions, inParagraph);
        else
            paragraph->DrawLineInColor(&dc, info.drawRect.left, y, m_displayOptions, inParagraph, ink);
        y += paragraph->GetLineHeight(inParagraph, m_displayOptions);
    }
    AfterPrintPage(dc, info);
}

// Draws two text lines, the first heading and a rule, then reserves a fixed block for them.
// PreparePrintPages subtracts the same kHeaderBlock, so both must change together.
void CParagraphView::PrintHeaderFooter(CDC& dc, PrintInfo& info)
{
    static const LogFont kFont{"Arial", 200, 400, false, false, false, 0, 4, 2, 2, 0x22};
    static const LogFont kBold{"Arial", 200, 700, false, false, false, 0, 4, 2, 2, 0x22};
    CModelServices& services = ModelServices();
    const StyleDescriptor descriptor{&kFont, &kBold, services.GetColor(0), services.GetColor(1), 0, nullptr, nullptr};
    CStyle style(descriptor);

    char line1[160];
    std::snprintf(line1, sizeof line1, "Construction Estimate %s",
                  (m_displayOptions & SHOW_UNIT_COSTS) ? "With Unit Costs " : "");
    char header[200];
    std::snprintf(header, sizeof header, "%s\tPage %d", line1, info.page);
    const std::string line2 = "File Name: " + m_document.GetPathName();

    const int32_t x = info.drawRect.left;
    int32_t y = info.drawRect.top;
    CSize size;
    DrawTabbedText(size, &dc, x, y, &style, header, static_cast<int>(std::strlen(header)));
    y += size.cy;
    DrawTabbedText(size, &dc, x, y, &style, line2.c_str(), static_cast<int>(line2.size()));
    // The rule is as long as the file name line, or as the heading when there is one.
    int32_t rule = size.cx;
    y += size.cy + size.cy / 2;

    for (POSITION pos = m_document.GetHeadPosition(); pos;) {
        CParagraph* paragraph = m_document.GetNext(pos);
        if (paragraph->GetType() == 2 || paragraph->GetType() == 3) {
            paragraph->Draw(&dc, x, y, m_displayOptions);
            CSize extent;
            paragraph->GetExtent(extent, m_displayOptions);
            y += extent.cy;
            rule = extent.cx;
            break;
        }
    }
    y += 60;
    dc.DrawSolidLine(x, y, x + rule, y, services.GetColor(1), 1);
    // Changes the caller's rectangle, so this must run once for a page; a second call with the
    // same info would move the lines down again.
    info.drawRect.top += kHeaderBlock;
}
