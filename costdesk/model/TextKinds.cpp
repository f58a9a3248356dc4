// The tabbed paragraph, the heading exports, read-only text runs and the graphic line.
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/PathUtil.h"

#include <algorithm>

namespace {

constexpr int32_t kGraphicLineHeight = 105;

std::string Underline() { return std::string(74, '_'); }

// True only when every bit of mode is set, so a mode of several bits is not taken as set because
// of one of them.
bool HasMode(uint32_t flags, uint32_t mode) { return (flags & mode) == mode; }

void TrimBlanksAndTabs(std::string& text)
{
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) {
        text.clear();
        return;
    }
    size_t e = text.find_last_not_of(" \t");
    text = text.substr(b, e - b + 1);
}

// The export of a heading: first form with "@" fields and the fixed-width form, second form
// without them. The result is also kept as the paragraph's display string.
std::string HeadingExport(const CParagraph& p, std::string* display, uint32_t flags, int offset, bool firstForm)
{
    // An offset that is negative or past the end gives an empty body, to which output still adds
    // the rule.
    const std::string& text = p.GetText();
    std::string out = offset >= 0 && static_cast<size_t>(offset) < text.size() ? text.substr(static_cast<size_t>(offset))
                                                                                 : std::string();
    if (flags & PO_OUTPUT) {
        // The converters below work on tab-separated columns, so "@" becomes a tab before any of
        // them runs.
        if (firstForm) std::replace(out.begin(), out.end(), '@', '\t');
        if (firstForm && HasMode(flags, PO_FIXED_TEXT)) {
            static const int widths[8] = {7, 7, 6, 13, 13, 13, 13, 13};
            ConvertTabDelim2FixedText(out, 8, widths);
        } else if (HasMode(flags, PO_COMMA_EXPORT)) {
            ConvertTabDelim2CsvFields(out);
        }
        if (!HasMode(flags, PO_RICH_TEXT)) {
            // The rule is a field of its own in the comma-separated form, quoted like the rest.
            const bool comma = HasMode(flags, PO_COMMA_EXPORT);
            out += "\r\n" + (comma ? DoubleQuoteString(Underline().c_str()) : Underline()) + "\r\n";
            // The text now ends in a line break, which is not in the trimmed set, so only blanks
            // and tabs at the front go.
            TrimBlanksAndTabs(out);
        } else {
            // Trimming looks for raw tab characters, so it comes before they are converted. The
            // blank after the last \par is added later and stays, ending that control word before
            // any text that follows.
            TrimBlanksAndTabs(out);
            ConvertTabDelim2RTFTabs(out);
            out += "\\par" + Underline() + "\\par ";
            std::string prefix;
            p.GetStyleAt(0)->GetRtfParagraphPrefix(prefix);
            out = prefix + out;
        }
    }
    if (display) *display = out;
    return out;
}

} // namespace

// ---- CTabbedParagraph ----

CSize CTabbedParagraph::MeasureText(CSize& out, CDC* dc, uint32_t, int count, int)
{
    out = CSize{};
    if (count < 1) return out;
    return GetTabbedTextExtent(out, dc, GetStyleAt(0), GetText().c_str(), count);
}

int CTabbedParagraph::FitText(CDC* dc, uint32_t, int32_t width, CSize&, int, int)
{
    CSize measured;
    return TabbedCharFromX(dc, GetStyleAt(0), GetText().c_str(), width, measured);
}

int CTabbedParagraph::DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int)
{
    int32_t width = m_owner ? m_owner->GetLayoutWidth() : 0;
    return DrawTabbed(dc, displayFlags, x, y, width, 0, 0, 0);
}

int CTabbedParagraph::DrawTabbed(CDC* dc, uint32_t, int32_t x, int32_t y, int32_t, int32_t, int32_t, int32_t)
{
    const std::string& text = GetText();
    const int length = static_cast<int>(text.size());
    if (!dc) return length;
    CSize drawn;
    if (dc->IsPrinting())
        DrawTabbedText(drawn, dc, x, y, GetStyleAt(0), text.c_str(), length);
    else
        DrawTabbedTextBox(drawn, dc, x, y, GetStyleAt(0), text.c_str(), length);
    return length;
}

// ---- headings ----

const CStyle* CHeaderParagraph::GetStyle() const
{
    // The style comes from the root paragraph's owner, and callers must expect null when the root
    // has none. A negative style type counts as 0, and user content picks the second set of
    // defaults.
    const CParagraph* root = RootParagraph();
    if (!root->GetOwner()) return nullptr;
    int type = GetStyleType();
    return root->GetOwner()->GetTypeDefault(type < 0 ? 0 : type, root->IsUserContent() ? 1 : 0);
}

std::string CParagraphPT_HEADING1::GetTextAt(uint32_t, int) const { return std::string(); }

std::string CParagraphPT_HEADING1::GetExportText(uint32_t flags, int offset) const
{
    // The display text is a cache, written by const calls.
    return HeadingExport(*this, const_cast<CParagraphPT_HEADING1*>(this)->GetDisplayText(), flags, offset, true);
}

std::string CParagraphPT_HEADING2::GetTextAt(uint32_t, int) const { return std::string(); }

std::string CParagraphPT_HEADING2::GetExportText(uint32_t flags, int offset) const
{
    // In this form "@" characters stay as they are and the fixed-width mode has no effect on the
    // columns.
    return HeadingExport(*this, const_cast<CParagraphPT_HEADING2*>(this)->GetDisplayText(), flags, offset, false);
}

// ---- read-only text ----

int CParagraphPT_TEXT_NOEDIT::BuildStyleRuns()
{
    if (!m_owner) return 1;
    const CStyle* own = m_owner->GetTypeDefault(m_type, m_isUserContent ? 1 : 0);
    CStyle base(own ? *own : *GetFallbackStyle());
    CParagraphAttributes attrs;
    if (const CParagraphAttributes* a = GetAttributes()) attrs = *a;
    if (attrs.HasTabs()) {
        // The tabs attribute holds the tag of a paragraph type, whose default style lends its
        // stops. An unknown tag or a type without a default keeps the base stops.
        int tabsType = ParagraphTypeFromTag(attrs.GetTabs().c_str());
        if (const CStyle* named = tabsType >= 0 ? m_owner->GetTypeDefault(tabsType, 0) : nullptr) base.SetTabs(*named);
    }
    if (attrs.HasBold()) {
        // The ranges are laid over one another, each running to 65535, so their order matters.
        // With bold from 5 to 9, the base covers 0 onward, bold covers 5 onward, and the base
        // again covers 10 onward, which leaves 5 to 9 bold. A start of 0 needs no base before it,
        // and an end of 0xFFFF means bold to the end, with nothing after it.
        if (attrs.GetBoldStart() != 0) SetStyleRange(new CStyle(base), 0, 65535);
        auto* bold = new CStyle(base);
        const StyleDescriptor* def = m_owner->FindStyleDef(m_type);
        if (def && def->boldFont) bold->SetFont(ModelServices().GetCachedFont(*def->boldFont));
        SetStyleRange(bold, attrs.GetBoldStart(), 65535);
        if (attrs.GetBoldEnd() < 0xFFFF) SetStyleRange(new CStyle(base), attrs.GetBoldEnd() + 1, 65535);
    } else if (attrs.HasTabs()) {
        SetStyleRange(new CStyle(base), 0, 65535);
    }
    return 0;
}

// ---- graphic line ----

CParagraphPT_GRAPHIC_LINE* CParagraphPT_GRAPHIC_LINE::RootLine()
{
    // Falls back to the line itself when the root is of another kind. Layout and Draw pass their
    // work on only when this gives another object, so the rule's size is set and drawn on the
    // root.
    CParagraph* root = RootParagraph();
    return root != this && root->IsKindOf(RUNTIME_CLASS(CParagraphPT_GRAPHIC_LINE))
               ? static_cast<CParagraphPT_GRAPHIC_LINE*>(root)
               : this;
}

const CParagraphPT_GRAPHIC_LINE* CParagraphPT_GRAPHIC_LINE::RootLine() const
{
    return const_cast<CParagraphPT_GRAPHIC_LINE*>(this)->RootLine();
}

int CParagraphPT_GRAPHIC_LINE::Layout(CDC* dc, int32_t width, int32_t height)
{
    if (RootLine() != this) return RootLine()->Layout(dc, width, height);
    m_ruleWidth = width;
    m_ruleHeight = kGraphicLineHeight;
    // One line with no characters, its height in the upper 16 bits and its width in the lower:
    // width 600 and height 105 give 0x00690258. The table must be in place before its extents are
    // snapped.
    SetLineTable({0}, {(static_cast<uint32_t>(m_ruleHeight & 0xFFFF) << 16) | static_cast<uint32_t>(width & 0xFFFF)});
    SnapLineExtents();
    return 1;
}

int CParagraphPT_GRAPHIC_LINE::LayoutLine(CDC* dc, int32_t width, int32_t height, int)
{
    return Layout(dc, width, height);
}

int CParagraphPT_GRAPHIC_LINE::Draw(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags)
{
    if (RootLine() != this) return RootLine()->Draw(dc, x, y, displayFlags);
    if (!dc) return 1;
    CModelServices& services = ModelServices();
    COLORREF colour = services.GetColor(m_isUserContent && services.GetColorUBKLines() == 0 ? 5 : 4);
    const CKeyedStyleList& runs = GetStyleRuns();
    if (!runs.IsEmpty() && runs.GetRun(0).start == 0 && runs.GetRun(0).style)
        colour = runs.GetRun(0).style->GetTextColor();
    // The band is cleared to white first, since filling it later would cover the line. With height
    // 105 the line lies at y + 52, rounded down.
    dc->FillSolidRect(CRect{x, y, x + m_ruleWidth, y + m_ruleHeight}, RGB(255, 255, 255));
    const int32_t middle = y + m_ruleHeight / 2;
    dc->DrawSolidLine(x, middle, x + m_ruleWidth, middle, colour, 1);
    return 1;
}

int CParagraphPT_GRAPHIC_LINE::DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int)
{
    return Draw(dc, x, y, displayFlags);
}

CSize CParagraphPT_GRAPHIC_LINE::MeasureText(CSize& out, CDC*, uint32_t, int count, int)
{
    // The rule is not measured in part: a count other than 0 gives the whole width, and the height
    // is given even for 0.
    out = CSize{count != 0 ? m_ruleWidth : 0, m_ruleHeight};
    return out;
}

int CParagraphPT_GRAPHIC_LINE::CharFromX(CDC*, int, uint32_t, int32_t) { return 0; }

int32_t CParagraphPT_GRAPHIC_LINE::XFromChar(CDC*, int, uint32_t, int count) { return count != 0 ? m_ruleWidth : 0; }

int CParagraphPT_GRAPHIC_LINE::GetLineCount(uint32_t) const { return 1; }
int CParagraphPT_GRAPHIC_LINE::GetLineStart(int, uint32_t) const { return 0; }
int CParagraphPT_GRAPHIC_LINE::GetLineCharCount(int, uint32_t) const { return 0; }

int32_t CParagraphPT_GRAPHIC_LINE::GetLineHeight(int, uint32_t) const { return RootLine()->m_ruleHeight; }
int32_t CParagraphPT_GRAPHIC_LINE::GetLineWidth(int, uint32_t) const { return RootLine()->m_ruleWidth; }

std::string CParagraphPT_GRAPHIC_LINE::GetLineText(int, uint32_t flags, int) const { return GetExportText(flags, 0); }

int CParagraphPT_GRAPHIC_LINE::DrawRule(CDC* dc, int32_t, int32_t x, int32_t y, int32_t width, int32_t, int32_t)
{
    if (!dc) return 1;
    // Draws at y itself, not in the middle of a band, and takes position and width from the
    // caller, so no layout has to come first. The line's thickness comes from the device context,
    // where Draw uses 1.
    const CStyle* style = m_owner ? m_owner->GetTypeDefault(TypeCode, 0) : nullptr;
    COLORREF colour = (style ? style : GetFallbackStyle())->GetTextColor();
    dc->DrawSolidLine(x, y, x + width, y, colour, dc->GetBorderWidth());
    return 1;
}
