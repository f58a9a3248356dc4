/*
 * Formats, measures, draws and exports the lines of cost paragraphs, and supplies the layout and
 * field splitting of costbook lines. Nearly everything passes through one display text per
 * paragraph: FormatLine writes an output line into it, and the measuring, drawing and hit-testing
 * code reads it back. Each format overwrites the previous line, so a caller formats the line it
 * wants just before using the text. Sizes are kept per layout index, which GetLayoutIndex derives
 * from the output line and flags, and are filled by Layout or, for deferred lines, on the first
 * width or count query. Measuring outside a drawing call uses a shared, counted reference context.
 */
#include "costdesk/model/CostParagraph.h"

#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/Graphics.h"
#include "libs/commonutil/PathUtil.h"

#include <algorithm>
#include <limits>

// The last two entries name CCostEstParagraph although the C++ base of both classes is
// CAmountLineParagraph. That class declares no runtime class of its own, so the runtime chain
// steps over it.
IMPLEMENT_DYNAMIC(CCostBaseParagraph, CParagraph)
IMPLEMENT_DYNAMIC(CCostBookParagraph, CCostBaseParagraph)
IMPLEMENT_DYNAMIC(CCostEstParagraph, CCostBaseParagraph)
IMPLEMENT_DYNAMIC(CMarkupBaseParagraph, CCostEstParagraph)
IMPLEMENT_DYNAMIC(CParagraphTaxBase, CCostEstParagraph)

// ---- documents ----

const CCostBookDocument* AsCostBookDocument(const CParagraphOwner* owner)
{
    return dynamic_cast<const CCostBookDocument*>(owner);
}

CEstimateDocument* AsEstimateDocument(CParagraphOwner* owner) { return dynamic_cast<CEstimateDocument*>(owner); }

const CEstimateDocument* AsEstimateDocument(const CParagraphOwner* owner)
{
    return dynamic_cast<const CEstimateDocument*>(owner);
}

const CParagraphListOwner* AsParagraphListOwner(const CParagraphOwner* owner)
{
    return dynamic_cast<const CParagraphListOwner*>(owner);
}

// ---- the shared reference context ----

namespace {

std::unique_ptr<CDC> MakeFixedMetricDC() { return std::make_unique<CFixedMetricDC>(); }

// The context lives only while uses is above zero; the factory outlasts it and serves the next
// creation.
struct ReferenceDC {
    ReferenceDCFactory factory = &MakeFixedMetricDC;
    std::unique_ptr<CDC> dc;
    int uses = 0;
};

ReferenceDC& Reference()
{
    static ReferenceDC reference;
    return reference;
}

} // namespace

// Null restores the fixed-metric default. A context already in use stays as it is, so the new
// factory takes effect once the last use has ended. The previous factory is returned so that a
// caller can put it back.
ReferenceDCFactory SetReferenceDCFactory(ReferenceDCFactory factory)
{
    ReferenceDCFactory previous = Reference().factory;
    Reference().factory = factory ? factory : &MakeFixedMetricDC;
    return previous;
}

// The first use creates the context and nested uses share it. When the factory yields null, the
// fixed-metric context steps in.
CReferenceDCUse::CReferenceDCUse()
{
    ReferenceDC& r = Reference();
    if (!r.dc) r.dc = r.factory();
    if (!r.dc) r.dc = MakeFixedMetricDC();
    ++r.uses;
    m_dc = r.dc.get();
}

CReferenceDCUse::~CReferenceDCUse()
{
    ReferenceDC& r = Reference();
    if (--r.uses <= 0) {
        r.uses = 0;
        r.dc.reset();
    }
}

bool ReferenceDCExists() { return Reference().dc != nullptr; }

// ---- CCostBaseParagraph ----

std::string& CCostBaseParagraph::MutableDisplayText() const
{
    // The text is created on demand, even for a mere read. This matters to
    // CCostBookParagraph::Layout, which does nothing while no text exists.
    auto* self = const_cast<CCostBaseParagraph*>(this);
    if (!self->m_displayText) self->m_displayText.emplace();
    return *self->m_displayText;
}

const std::string& CCostBaseParagraph::DisplayText() const { return MutableDisplayText(); }

// Queries are const but may have to lay out first, hence the cast. Clearing m_modified comes after
// Layout, and a paragraph without an owner is laid out with width and height 0. Layout may
// reformat the display text, so call this before formatting a line, not between formatting and
// reading.
void CCostBaseParagraph::LayoutIfNeeded() const
{
    if (!NeedsLayout()) return;
    auto* self = const_cast<CCostBaseParagraph*>(this);
    CReferenceDCUse use;
    int32_t width = m_owner ? m_owner->GetLayoutWidth() : 0;
    int32_t height = m_owner ? m_owner->GetLayoutHeight() : 0;
    self->Layout(use.Get(), width, height);
    self->m_modified = 0;
}

namespace {

// The width field of a line extent whose text is not measured yet. A measured width never takes
// it: widths are capped one below.
constexpr uint32_t kDeferredWidth = 0xFFFF;

} // namespace

// Measures whatever the display text holds now, so the line must be formatted first. Both arrays
// grow to reach the index, with zeros in any gap. An extent packs the height into the high 16 bits
// and the width into the low 16: height 16 and width 200 give 0x001000C8. The character count
// stops at 65535.
void CCostBaseParagraph::StoreLineMetrics(CDC* dc, int index)
{
    if (index < 0) return;
    const std::string& text = DisplayText();
    CSize size;
    GetTabbedTextExtent(size, dc, GetStyle(), text.c_str(), static_cast<int>(text.size()));
    size_t i = static_cast<size_t>(index);
    if (m_lineChars.size() <= i) m_lineChars.resize(i + 1, 0);
    if (m_lineExtents.size() <= i) m_lineExtents.resize(i + 1, 0);
    m_lineChars[i] = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
    m_lineExtents[i] = (static_cast<uint32_t>(size.cy & 0xFFFF) << 16) |
                       std::min<uint32_t>(static_cast<uint32_t>(size.cx) & 0xFFFF, kDeferredWidth - 1);
}

// A height of 16 is stored as 0x0010FFFF; the low half is the mark that MeasureIfDeferred looks
// for.
void CCostBaseParagraph::DeferLineMetrics(int index, int32_t height)
{
    if (index < 0) return;
    size_t i = static_cast<size_t>(index);
    if (m_lineChars.size() <= i) m_lineChars.resize(i + 1, 0);
    if (m_lineExtents.size() <= i) m_lineExtents.resize(i + 1, 0);
    m_lineChars[i] = 0;
    m_lineExtents[i] = (static_cast<uint32_t>(height & 0xFFFF) << 16) | kDeferredWidth;
}

void CCostBaseParagraph::MeasureDeferredLine(int index)
{
    // Kinds that never defer a line have nothing to measure; the mark is taken off.
    if (index >= 0 && static_cast<size_t>(index) < m_lineExtents.size())
        m_lineExtents[static_cast<size_t>(index)] &= 0xFFFF0000u;
}

// The deferred line's text must already be in the display text. StoreLineMetrics overwrites the
// whole extent, so the height is saved beforehand and joined to the snapped width afterwards. The
// second cap is needed because snapping could otherwise produce the deferred mark itself.
void CCostBaseParagraph::StoreDeferredLineMetrics(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_lineExtents.size()) return;
    const size_t i = static_cast<size_t>(index);
    const uint32_t height = m_lineExtents[i] & 0xFFFF0000u;
    {
        CReferenceDCUse use;
        StoreLineMetrics(use.Get(), index);
    }
    const uint32_t width = std::min<uint32_t>(SnapExtent(m_lineExtents[i]) & 0xFFFF, kDeferredWidth - 1);
    m_lineExtents[i] = height | width;
}

// Acts only on an index that exists and still carries the mark, so a line is not measured again at
// each query.
void CCostBaseParagraph::MeasureIfDeferred(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_lineExtents.size()) return;
    if ((m_lineExtents[static_cast<size_t>(index)] & 0xFFFF) != kDeferredWidth) return;
    const_cast<CCostBaseParagraph*>(this)->MeasureDeferredLine(index);
}

std::string CCostBaseParagraph::GetOutputLineText(int line, uint32_t flags, int) const
{
    FormatLine(line, flags);
    return DisplayText();
}

std::string CCostBaseParagraph::GetLineText(int line, uint32_t flags, int) const
{
    FormatLine(line, flags);
    return DisplayText();
}

// Takes the first line from col1, the last up to col2 and those between in full, with no separator
// added. Columns are clamped to the text: on a single line "abcdef", 2 to 4 gives "cd", and 4 to 2
// gives nothing. If line1 is after line2 the result is empty, yet the answer is still 1.
int CCostBaseParagraph::GetRangeText(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out) const
{
    out.clear();
    for (int line = line1; line <= line2; ++line) {
        FormatLine(line, flags);
        const std::string& text = DisplayText();
        auto clampTo = [&](int v) { return static_cast<size_t>(std::clamp(v, 0, static_cast<int>(text.size()))); };
        if (line == line1) {
            size_t from = clampTo(col1);
            if (line1 == line2) {
                size_t to = clampTo(col2);
                if (to > from) out.append(text, from, to - from);
            } else {
                out.append(text, from, std::string::npos);
            }
        } else if (line == line2) {
            out.append(text, 0, clampTo(col2));
        } else {
            out += text;
        }
    }
    return 1;
}

std::string CCostBaseParagraph::GetExportText(uint32_t flags, int) const
{
    // All bits of PO_RICH_TEXT must be set, as the mask may hold more than one.
    const bool rich = (flags & PO_RICH_TEXT) == PO_RICH_TEXT;
    std::string joined;
    int lines = GetLineCount(flags);
    std::string prefix;
    for (int line = 0; line < lines; ++line) {
        FormatLine(line, flags);
        if (rich) {
            // A copy is converted, so the tabs in the display text itself stay as they were.
            std::string text = DisplayText();
            ConvertTabDelim2RTFTabs(text);
            prefix.clear();
            if (const CStyle* style = GetStyle()) style->GetRtfParagraphPrefix(prefix);
            joined += prefix;
            joined += text;
            joined += "\\par";
        } else {
            joined += DisplayText();
            joined += "\r\n";
        }
    }
    // From here until the next format the display text is the whole export, and GetTextLength
    // counts all of it.
    MutableDisplayText() = joined;
    return joined;
}

std::string CCostBaseParagraph::GetTextAt(uint32_t, int) const { return std::string(); }

int CCostBaseParagraph::GetLineStart(int, uint32_t) const { return 0; }

// Layout has to come first because it fills the arrays, and a deferred line is then measured
// before its count is read. An index outside the arrays gives 0.
int CCostBaseParagraph::GetLineCharCount(int line, uint32_t flags) const
{
    LayoutIfNeeded();
    int index = GetLayoutIndex(line, flags);
    MeasureIfDeferred(index);
    return index >= 0 && static_cast<size_t>(index) < m_lineChars.size() ? m_lineChars[static_cast<size_t>(index)] : 0;
}

// Does not trigger the deferred measurement, since the height is already known when a line is
// deferred.
int32_t CCostBaseParagraph::GetLineHeight(int line, uint32_t flags) const
{
    LayoutIfNeeded();
    int index = GetLayoutIndex(line, flags);
    return index >= 0 && static_cast<size_t>(index) < m_lineExtents.size()
               ? static_cast<int32_t>(m_lineExtents[static_cast<size_t>(index)] >> 16)
               : 0;
}

int32_t CCostBaseParagraph::GetLineWidth(int line, uint32_t flags) const
{
    LayoutIfNeeded();
    int index = GetLayoutIndex(line, flags);
    MeasureIfDeferred(index);
    return index >= 0 && static_cast<size_t>(index) < m_lineExtents.size()
               ? static_cast<int32_t>(m_lineExtents[static_cast<size_t>(index)] & 0xFFFF)
               : 0;
}

int CCostBaseParagraph::GetTextLength(uint32_t) const { return static_cast<int>(DisplayText().size()); }

CSize CCostBaseParagraph::MeasureText(CSize& out, CDC* dc, uint32_t, int count, int)
{
    const std::string& text = DisplayText();
    // Counts outside the text are clamped, so XFromChar with a count past the end gives the full
    // width of the line.
    int n = std::clamp(count, 0, static_cast<int>(text.size()));
    return GetTabbedTextExtent(out, dc, GetStyle(), text.c_str(), n);
}

int CCostBaseParagraph::DisplayCharFromX(CDC* dc, int, int32_t x, int, int, int, int)
{
    CSize size;
    return TabbedCharFromX(dc, GetStyle(), DisplayText().c_str(), x, size);
}

int CCostBaseParagraph::DrawDisplayText(CDC* dc, uint32_t, int32_t x, int32_t y, int32_t, int, int, int)
{
    const std::string& text = DisplayText();
    CSize size;
    if (dc->IsPrinting())
        DrawTabbedText(size, dc, x, y, GetStyle(), text.c_str(), static_cast<int>(text.size()));
    else
        DrawTabbedTextBox(size, dc, x, y, GetStyle(), text.c_str(), static_cast<int>(text.size()));
    return static_cast<int>(text.size());
}

// Formatting here means the drawn text does not depend on which line was formatted last.
int CCostBaseParagraph::DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t flags, int line)
{
    FormatLine(line, flags);
    return DrawDisplayText(dc, flags, x, y, m_owner ? m_owner->GetLayoutWidth() : 0, 0, 0, 0);
}

int CCostBaseParagraph::Draw(CDC* dc, int32_t x, int32_t y, uint32_t flags)
{
    int lines = GetLineCount(flags);
    for (int line = 0; line < lines; ++line) {
        DrawLine(dc, x, y, flags, line);
        // The height query may run a layout that overwrites the display text; this does no harm,
        // because DrawLine formats the next line afresh.
        y += GetLineHeight(line, flags);
    }
    return lines;
}

// The line index is ignored and the whole paragraph is laid out.
int CCostBaseParagraph::LayoutLine(CDC* dc, int32_t width, int32_t height, int) { return Layout(dc, width, height); }

int CCostBaseParagraph::CharFromX(CDC* dc, int line, uint32_t flags, int32_t x)
{
    FormatLine(line, flags);
    return DisplayCharFromX(dc, 0, x, 0, 0, 0, 0);
}

int32_t CCostBaseParagraph::XFromChar(CDC* dc, int line, uint32_t flags, int count)
{
    FormatLine(line, flags);
    CSize size;
    MeasureText(size, dc, flags, count, 0);
    return size.cx;
}

// ---- CCostBookParagraph ----

int CCostBookParagraph::Layout(CDC* dc, int32_t, int32_t)
{
    // Without a display text there is no line to format; SplitColumns supplies one when the source
    // line is parsed.
    if (!m_displayText) return 0;
    FormatLine(0, 0);
    // Index 1 matches what GetLayoutIndex answers for these lines; slot 0 is only filler.
    StoreLineMetrics(dc, 1);
    SnapLineExtents();
    return 1;
}

int CCostBookParagraph::SplitColumns(int, std::vector<std::string>& columns, ParaParseStruct& record,
                                     const std::string& data, const std::string& tag, int strict)
{
    CParagraphAttributes attributes;
    // A result of 0 from the parse means the attributes can be used; otherwise the line keeps
    // those it had.
    if (CParagraphAttributes::ParseFromLine(tag, attributes, m_type, data, strict != 0) == 0) SetAttributes(attributes);
    MutableDisplayText() = data;
    record.Clear();
    return SplitTabbedFields(data, columns);
}

namespace {

// The inherited keys of a costbook line; material when `material`, else equipment.
CMatrixIdList CostBookMatrixIds(const CCostBookParagraph& line, bool material)
{
    CMatrixIdList list;
    const CParagraphAttributes* attributes = line.GetAttributes();
    if (attributes) list = material ? attributes->GetMatKeys() : attributes->GetEqpKeys();
    const CCostBookDocument* book = AsCostBookDocument(line.GetOwner());
    // Keys already on the line win, and the search in the book runs only when there are none.
    if (!book || !list.IsEmpty()) return list;
    list = material ? book->FindMaterialMatrixIds(&line) : book->FindEquipmentMatrixIds(&line);
    // The keys found are stored on the line, so the next call returns them without a search. An
    // empty result is searched for again each time, as is a line without attributes.
    if (attributes) {
        auto* writable = const_cast<CParagraphAttributes*>(attributes);
        if (material)
            writable->SetMatKeys(list);
        else
            writable->SetEqpKeys(list);
    }
    return list;
}

} // namespace

CMatrixIdList CCostBookParagraph::GetMaterialMatrixIds() const { return CostBookMatrixIds(*this, true); }
CMatrixIdList CCostBookParagraph::GetEquipmentMatrixIds() const { return CostBookMatrixIds(*this, false); }
