/*
 * Ties each paragraph type code to its class and holds the behaviour of the text, heading, page
 * and line kinds. One table, indexed by type code, serves both the creation of paragraphs and the
 * registry of classes for archives. A source line reaches a paragraph through SetFromString, which
 * takes the text and the tag, and the bracketed attribute group in the tag is parsed and attached
 * there. The kinds differ in the order of those steps, and so in what has already changed when
 * they return 0.
 */
#include "costdesk/model/ParagraphKinds.h"

#include "costdesk/model/Links.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/PathUtil.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

// Each macro names the class and its direct base, and run-time type checks follow that chain. The
// graphics base uses the DYNAMIC form, which gives type information but no creation by class; the
// SERIAL form also carries a schema number, here 2.
IMPLEMENT_DYNCREATE(CTextParagraph, CParagraph)
IMPLEMENT_DYNCREATE(CTabbedParagraph, CTextParagraph)
IMPLEMENT_DYNCREATE(CHeaderParagraph, CTabbedParagraph)
IMPLEMENT_DYNAMIC(CGraphicsParagraph, CParagraph)

IMPLEMENT_SERIAL(CParagraphPT_TEXT, CTextParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_AUTOMATIC_LINE, CTextParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_ESTIMATE_LAST, CTextParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_DIVIDER, CTextParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_HEADING1, CHeaderParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_HEADING2, CHeaderParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_PAGE, CHeaderParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_TEXT_NOEDIT, CHeaderParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_GRAPHIC_LINE, CGraphicsParagraph, 2)

// The multi-price kinds name CCostBookParagraph as their base class.
IMPLEMENT_SERIAL(CParagraphPT_COST_2M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_3E, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_3M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_U2M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_4L, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_4M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_U3M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_HU3M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_HUMLT, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_5M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_U4M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_HUMLET, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_6M, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_U3T, CCostBookParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_COST_HUMLTS, CParagraphPT_COST_HUMLT, 2)

// Every estimate kind names CCostEstParagraph as its base class.
IMPLEMENT_SERIAL(CParagraphPT_SUBTOTAL_MARKER, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_MARKUP_OVERHEAD, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_MARKUP_PROFIT, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_ESTCOST, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_ESTIMATE_TOTAL, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_EST_TOTAL_MMLE, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_EST_TOTAL_SUBS, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_ESTIMATE_SUBTOTAL, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_TAX_MATERIALS, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_TAX_LABOR, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_TAX_EQUIPMENT, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_TAX_SUBS, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_TAX_CONTRACT, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_GRAND_TOTAL, CCostEstParagraph, 2)
IMPLEMENT_SERIAL(CParagraphPT_MARKUP_CONTINGENCY, CCostEstParagraph, 2)

namespace {

// The position is the type code: CParagraphPT_TEXT is 0, CParagraphPT_PAGE is 1, and so on. Codes
// 10, 11, 17, 18 and 21 have no class, and their null entries must stay, or every later code would
// point to the wrong class.
const CRuntimeClass* const kTypeClasses[PARAGRAPH_TYPE_COUNT] = {
    RUNTIME_CLASS(CParagraphPT_TEXT),
    RUNTIME_CLASS(CParagraphPT_PAGE),
    RUNTIME_CLASS(CParagraphPT_HEADING1),
    RUNTIME_CLASS(CParagraphPT_HEADING2),
    RUNTIME_CLASS(CParagraphPT_COST_2M),
    RUNTIME_CLASS(CParagraphPT_COST_3E),
    RUNTIME_CLASS(CParagraphPT_COST_3M),
    RUNTIME_CLASS(CParagraphPT_COST_U2M),
    RUNTIME_CLASS(CParagraphPT_COST_4L),
    RUNTIME_CLASS(CParagraphPT_COST_4M),
    nullptr,
    nullptr,
    RUNTIME_CLASS(CParagraphPT_COST_U3M),
    RUNTIME_CLASS(CParagraphPT_COST_HU3M),
    RUNTIME_CLASS(CParagraphPT_COST_HUMLT),
    RUNTIME_CLASS(CParagraphPT_COST_5M),
    RUNTIME_CLASS(CParagraphPT_COST_U4M),
    nullptr,
    nullptr,
    RUNTIME_CLASS(CParagraphPT_COST_HUMLET),
    RUNTIME_CLASS(CParagraphPT_COST_6M),
    nullptr,
    RUNTIME_CLASS(CParagraphPT_SUBTOTAL_MARKER),
    RUNTIME_CLASS(CParagraphPT_MARKUP_OVERHEAD),
    RUNTIME_CLASS(CParagraphPT_MARKUP_PROFIT),
    RUNTIME_CLASS(CParagraphPT_AUTOMATIC_LINE),
    RUNTIME_CLASS(CParagraphPT_ESTCOST),
    RUNTIME_CLASS(CParagraphPT_ESTIMATE_TOTAL),
    RUNTIME_CLASS(CParagraphPT_ESTIMATE_LAST),
    RUNTIME_CLASS(CParagraphPT_DIVIDER),
    RUNTIME_CLASS(CParagraphPT_EST_TOTAL_MMLE),
    RUNTIME_CLASS(CParagraphPT_EST_TOTAL_SUBS),
    RUNTIME_CLASS(CParagraphPT_GRAPHIC_LINE),
    RUNTIME_CLASS(CParagraphPT_ESTIMATE_SUBTOTAL),
    RUNTIME_CLASS(CParagraphPT_TAX_MATERIALS),
    RUNTIME_CLASS(CParagraphPT_TAX_LABOR),
    RUNTIME_CLASS(CParagraphPT_TAX_EQUIPMENT),
    RUNTIME_CLASS(CParagraphPT_TAX_SUBS),
    RUNTIME_CLASS(CParagraphPT_TAX_CONTRACT),
    RUNTIME_CLASS(CParagraphPT_GRAND_TOTAL),
    RUNTIME_CLASS(CParagraphPT_TEXT_NOEDIT),
    RUNTIME_CLASS(CParagraphPT_COST_U3T),
    RUNTIME_CLASS(CParagraphPT_MARKUP_CONTINGENCY),
    RUNTIME_CLASS(CParagraphPT_COST_HUMLTS),
};

// Shared by the plain, rich text and comma-separated outputs, so the line has the same length in
// each.
std::string Rule() { return std::string(74, '_'); }

// Parses the attribute group of a source line into the paragraph: 1 when taken (or none), 0
// when the group was refused.
int TakeAttributeGroup(CParagraph& p, const std::string& sourceLine, int strict)
{
    // Parsed into a local record first, so a refused group leaves the paragraph's present
    // attributes alone.
    CParagraphAttributes record;
    int r = CParagraphAttributes::ParseFromLine(sourceLine, record, p.GetType(), std::string(), strict != 0);
    if (r == 0) {
        p.SetAttributes(record);
        return 1;
    }
    // Status 1 means the line has no group; the paragraph then keeps the attributes it had.
    return r == 1 ? 1 : 0;
}

} // namespace

// Gives null both for a code outside the table and for one of its gaps, so callers need a single
// test.
const CRuntimeClass* ParagraphTypeRuntimeClass(int code)
{
    return code >= 0 && code < PARAGRAPH_TYPE_COUNT ? kTypeClasses[code] : nullptr;
}

// Null means that the code has no class, while a failed creation throws. The cast is unchecked and
// relies on every class in the table deriving from CParagraph. The new object is not kept here.
CParagraph* CreateParagraphObject(int code)
{
    const CRuntimeClass* cls = ParagraphTypeRuntimeClass(code);
    if (!cls) return nullptr;
    CObject* object = cls->CreateObject();
    if (!object) throw std::bad_alloc();
    return static_cast<CParagraph*>(object);
}

const CArchiveClassRegistry& ParagraphClassRegistry()
{
    // Built on the first call and shared from then on; C++ makes this initialization run once even
    // with several threads. The table's null entries are passed to Add as well.
    static const CArchiveClassRegistry registry = [] {
        CArchiveClassRegistry r;
        for (const CRuntimeClass* c : kTypeClasses) r.Add(c);
        return r;
    }();
    return registry;
}

// ---- text branch ----

int CTextParagraph::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    // The text is replaced whatever the group's status, so a return of 0 means that the attributes
    // were refused, not that nothing changed.
    CParagraphAttributes record;
    int r = CParagraphAttributes::ParseFromLine(tag, record, m_type, data, flag != 0);
    SetText(data, 0);
    if (r == 0) {
        SetAttributes(record);
    } else if (r == 1) {
        // With no group, the whole text gets the default style of type 0. Without an owner there
        // are no defaults to take, so the styles stay as they are.
        if (m_owner) {
            if (const CStyle* base = m_owner->GetTypeDefault(0, 0)) SetStyleRange(new CStyle(*base), 0, 65535);
        }
    } else {
        return 0;
    }
    // Bare words are looked at only when the text had no HTML links.
    if (m_owner && ExtractHtmlLinks(*this, GetText()) == 0) MarkBareLinkWords(*this);
    return 1;
}

// Returns 1 when there is no owner to supply styles and 0 once the runs are in order. With tabs or
// bold the runs are built anew; otherwise existing runs may be kept.
int CTextParagraph::BuildStyleRuns()
{
    if (!m_owner) return 1;
    // Works on a copy, so that a paragraph without attributes can be treated like one with an
    // empty record.
    CParagraphAttributes attrs;
    if (const CParagraphAttributes* a = GetAttributes()) attrs = *a;
    const CStyle* base = m_owner->GetTypeDefault(0, m_isUserContent ? 1 : 0);
    if (!base) base = GetFallbackStyle();
    if (!attrs.HasTabs() && !attrs.HasBold()) {
        // Runs already present are kept if the paragraph is not a continuation and its first run
        // starts at 0; otherwise one run covers the whole text.
        if (IsContinuation() || m_styles.IsEmpty() || m_styles.GetRun(0).start != 0)
            SetStyleRange(new CStyle(*base), 0, 65535);
        return 0;
    }
    SetStyleRange(new CStyle(*base), 0, 65535);
    CStyle tabStyle(*base);
    if (attrs.HasTabs()) {
        // The tabs attribute names a paragraph type, and only the tab stops of that type's default
        // style are taken. An unknown tag gives a negative type and leaves the base tab stops.
        int tabsType = ParagraphTypeFromTag(attrs.GetTabs().c_str());
        if (const CStyle* named = tabsType >= 0 ? m_owner->GetTypeDefault(tabsType, 0) : nullptr)
            tabStyle.SetTabs(*named);
    }
    SetStyleRange(new CStyle(tabStyle), 0, 65535);
    if (attrs.HasBold()) {
        auto* bold = new CStyle(*base);
        const StyleDescriptor* def = m_owner->FindStyleDef(m_type);
        if (def && def->boldFont) bold->SetFont(ModelServices().GetCachedFont(*def->boldFont));
        // Comes after the full-range styles, which would otherwise cover the bold stretch.
        SetStyleRange(bold, attrs.GetBoldStart(), attrs.GetBoldEnd());
    }
    return 0;
}

// Looks for a type tag in the cost record's unit first, then in the tabs attribute, and falls back
// to 0. Continuations ask their root, which must therefore be a header paragraph too. An unknown
// tag in the tabs attribute returns the negative lookup result, so callers have to expect one.
int CHeaderParagraph::GetStyleType() const
{
    if (IsContinuation()) return static_cast<const CHeaderParagraph*>(RootParagraph())->GetStyleType();
    if (const ParaParseStruct* r = GetCostRecord()) {
        int t = ParagraphTypeFromTag(r->Unit.c_str());
        if (t >= 0) return t;
    }
    if (const CParagraphAttributes* a = GetAttributes()) return ParagraphTypeFromTag(a->GetTabs().c_str());
    return 0;
}

// The tag must begin with this type's own tag, in any letter case, and be longer than it. With an
// own tag of "T", both "T-AB" and "TAB" store "AB" as the unit, which GetStyleType later reads. A
// tag that does not fit returns 0 after the text and the attributes have already been set.
int CParagraphPT_HEADING2::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    SetText(data, 0);
    if (!TakeAttributeGroup(*this, tag, flag)) return 0;
    // The group is cut off first, or it would end up in the unit.
    std::string line = CParagraphAttributes::StripAttributeTag(tag);
    const std::string own = ParagraphTypeTag(m_type);
    if (line.size() > own.size() && platform::EqualNoCase(line.substr(0, own.size()), own)) {
        size_t at = own.size();
        if (line[at] == '-') ++at;
        if (ParaParseStruct* r = GetCostRecord()) r->Unit = line.substr(at);
        MarkChanged(this);
        return 1;
    }
    return 0;
}

int CParagraphPT_PAGE::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    // The page number, read as the C library reads a decimal; one that no int holds is a bad page,
    // refused before anything changes.
    long long page = 0;
    if (!tag.empty()) {
        // strtoll sets errno only on failure, so an old ERANGE would make a good number look too
        // large.
        errno = 0;
        // Skips the tag's first character and stops at the first non-digit: "P12[Long]" gives 12,
        // and a tag of one character gives 0.
        page = std::strtoll(tag.c_str() + 1, nullptr, 10);
        if (errno == ERANGE || page < INT32_MIN || page > INT32_MAX) return 0;
    }
    // Empty data keeps the present text, unlike in the other kinds here.
    if (!data.empty()) SetText(data, 0);
    if (!tag.empty()) {
        if (ParaParseStruct* r = GetCostRecord()) r->Qty = static_cast<double>(page);
        MarkChanged(this);
    }
    // The page number is already stored at this point and stays even if the group is refused.
    return TakeAttributeGroup(*this, tag, flag);
}

int CParagraphPT_PAGE::GetPageNumber() const
{
    const ParaParseStruct* r = GetCostRecord();
    if (!r) return 0;
    // The quantity may come from a file: only a value an int holds is a page.
    const double qty = r->Qty.GetValue();
    // The limits lie one beyond the int range because the cast drops the fraction: 2147483647.5
    // still gives 2147483647. A NaN fails both comparisons and gives 0.
    return qty > INT32_MIN - 1.0 && qty < INT32_MAX + 1.0 ? static_cast<int>(qty) : 0;
}

int CParagraphPT_TEXT_NOEDIT::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    // The group is checked before the text is set, so a refused group leaves this paragraph
    // unchanged.
    if (!TakeAttributeGroup(*this, tag, flag)) return 0;
    SetText(data, 0);
    // The runs were built for the text before; a run may start only inside the text.
    if (GetAttributes()) BuildStyleRuns();
    return 1;
}

int CParagraphPT_GRAPHIC_LINE::SetFromString(const std::string& data, const std::string& tag, int flag)
{
    SetText(data, 0);
    return TakeAttributeGroup(*this, tag, flag);
}

// The paragraph's own text shows only without PO_OUTPUT; output gets the drawn rule in its place.
std::string CParagraphPT_GRAPHIC_LINE::GetTextAt(uint32_t flags, int) const
{
    if (!(flags & PO_OUTPUT)) return GetText();
    // In the comma-separated form the rule is a quoted field like every other.
    if ((flags & PO_MODE_MASK) == PO_COMMA_EXPORT) return DoubleQuoteString(Rule().c_str()) + "\r\n";
    // Compares with the full mask, so a flag sharing only some of its bits does not switch to rich
    // text.
    return Rule() + ((flags & PO_RICH_TEXT) == PO_RICH_TEXT ? "\\par\r\n" : "\r\n");
}

// Adds no flags of its own, so the caller must pass PO_OUTPUT to get the rule.
std::string CParagraphPT_GRAPHIC_LINE::GetExportText(uint32_t flags, int offset) const
{
    return GetTextAt(flags, offset);
}
