/*
 * Keeps a paragraph's text, style runs, costs, attributes and line table, and supplies fallback
 * behaviour for the paragraph kinds. A paragraph may continue another one, its root; most text,
 * style, cost and attribute operations go through RootParagraph(), so both share one content.
 * Edits finish in SetModified or MarkChanged, which ask for a new layout and tell the owner. Costs
 * are stored unadjusted: readers get a copy to which the column spec and the effective adjustments
 * have been applied. Serialize depends on the file version set beforehand and on the type table,
 * and storing and loading must keep the same field order.
 */
#include "costdesk/model/Paragraph.h"

#include "costdesk/model/CostAmounts.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphTypes.h"

#include <algorithm>
#include <array>
#include <deque>
#include <new>

IMPLEMENT_DYNAMIC(CBaseParagraph, CObject)
IMPLEMENT_DYNAMIC(CParagraph, CBaseParagraph)

namespace {

// Read by Serialize when storing and when loading, so it has to be set before paragraphs go
// through an archive. Attributes are part of the stream from version 2 on.
int g_archiveFileVersion = 2;

// String id of "Automatically generated lines cannot be edited."
constexpr UINT IDS_GENERATED_LINES_READ_ONLY = 116;

// Per type code: what a paragraph of it holds and the first file version that has it, read
// from the type table once (every paragraph made or loaded asks).
struct TypeTraits {
    bool hasCosts = false;
    bool hasDisplayText = false;
    // In a file version below this one, Serialize leaves without reading or writing a byte for the
    // paragraph.
    int firstVersion = 0;
};
// The table is a function-local static, so the returned pointer stays valid after the call. A type
// with costs counts as having display text whatever ParagraphTypeHasDisplayText says.
const TypeTraits* BuildTypeTraits()
{
    static std::array<TypeTraits, PARAGRAPH_TYPE_COUNT> table{};
    for (int code = 0; code < PARAGRAPH_TYPE_COUNT; ++code) {
        auto& t = table[static_cast<size_t>(code)];
        t.hasCosts = ParagraphTypeHasCosts(code);
        t.hasDisplayText = t.hasCosts || ParagraphTypeHasDisplayText(code);
        t.firstVersion = ParagraphTypeFirstVersion(code);
    }
    return table.data();
}

// Indexes without a range check. Callers test the type against 0 and PARAGRAPH_TYPE_COUNT first,
// as the two functions below and Serialize do.
inline const TypeTraits& TraitsOf(int type)
{
    static const TypeTraits* const table = BuildTypeTraits();
    return table[type];
}

// A type code outside the table answers false here instead of reading past the array, so
// constructors can pass on any code they are given.
bool TypeHasCosts(int type) { return type >= 0 && type < PARAGRAPH_TYPE_COUNT && TraitsOf(type).hasCosts; }
bool TypeHasDisplayText(int type) { return type >= 0 && type < PARAGRAPH_TYPE_COUNT && TraitsOf(type).hasDisplayText; }

// The rotating cost-record cache: entries live in a deque so that an outer call's entry
// stays where it is while nested calls add entries.
struct CostCacheEntry {
    bool inUse = false;
    ParaParseStruct record;
};

struct CostCache {
    std::deque<CostCacheEntry> entries;
    // Number of BuildAdjustedCosts calls now running, which is also the index of the entry the
    // next call takes: 0 for an outermost call, 1 for a call made from inside it.
    int depth = 0;
    CostCache() { entries.resize(10); }
};

// One cache serves every paragraph, so a record built for one paragraph is overwritten by a later
// call for another at the same depth.
CostCache& Cache()
{
    static CostCache cache;
    return cache;
}

// Links kept by roots so that no paragraph is left pointing at one that is gone.
std::string TrimWhite(const std::string& s)
{
    // Text with nothing but white space has no first character to keep and gives an empty string.
    // For two blanks, "ab" and one blank, b is 2 and e is 3, so 2 characters are taken from
    // position 2.
    size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

} // namespace

int GetArchiveFileVersion() { return g_archiveFileVersion; }
void SetArchiveFileVersion(int version) { g_archiveFileVersion = version; }

size_t GetCostCacheSize() { return Cache().entries.size(); }

// ---- CBaseParagraph ----

CBaseParagraph::CBaseParagraph(CParagraphOwner* owner, int type) : m_owner(owner), m_type(type)
{
    // The record exists from construction for cost types only. Code that takes costs tests m_costs
    // before using it, since other types have none.
    if (TypeHasCosts(type)) m_costs.emplace();
}

CBaseParagraph::~CBaseParagraph()
{
    // A continuation leaves its root's bookkeeping; a root clears the links of the paragraphs
    // that still show it.
    SetContinuationOf(nullptr);
    // The links are cleared by hand and not through SetContinuationOf, because that would erase
    // from m_linked while this loop walks it.
    for (CBaseParagraph* linked : m_linked) {
        linked->m_isUserContent = 0;
        linked->m_isContinuation = 0;
        linked->m_root = nullptr;
    }
    m_linked.clear();
    m_continuation = nullptr;
}

int CBaseParagraph::SetContinuationOf(CBaseParagraph* root)
{
    // A paragraph cannot be its own root; the request changes nothing and still returns 1. A null
    // root only detaches the paragraph from the one it has.
    if (root == this) return 1;
    if (m_root) {
        auto& linked = m_root->m_linked;
        // Leaving the old root comes before joining the new one, so a paragraph stands in at most
        // one m_linked list, and only once even when it is given the same root again.
        linked.erase(std::remove(linked.begin(), linked.end(), this), linked.end());
        // The former root keeps pointing at a continuation that still exists, or at none.
        if (m_root->m_continuation == this) m_root->m_continuation = linked.empty() ? nullptr : linked.back();
        m_root = nullptr;
    }
    m_isUserContent = 0;
    m_isContinuation = 0;
    if (!root) return 1;
    // A new root that is itself a continuation is detached first, so it does not follow another
    // paragraph while this one follows it.
    if (root->m_isContinuation) root->SetContinuationOf(nullptr);
    root->m_isUserContent = 1;
    root->m_isContinuation = 0;
    m_isContinuation = 1;
    m_isUserContent = 0;
    m_root = root;
    // m_continuation names the paragraph linked last, while m_linked keeps all of them so that the
    // destructor can reach each one.
    root->m_continuation = this;
    root->m_linked.push_back(this);
    return 1;
}

// ---- CParagraph: construction and copies ----

CParagraph::CParagraph(CParagraphOwner* owner, int type) : CBaseParagraph(owner, type)
{
    if (TypeHasDisplayText(type)) m_displayText.emplace();
    m_needsLayout = 1;
}

CParagraph::~CParagraph() { m_styles.DeleteAll(); }

CParagraph* CParagraph::Clone() const
{
    // The runtime class creates an object of the same derived class as this one. A class that does
    // not support dynamic creation yields null, and so does Clone.
    CObject* object = GetRuntimeClass()->CreateObject();
    if (!object) return nullptr;
    auto* copy = static_cast<CParagraph*>(object);
    try {
        copy->CopyFrom(this, 0);
    } catch (...) {
        delete copy;
        throw;
    }
    // CopyFrom gave the copy the source's owner, which is told of the changes made while copying.
    // The link is cut only now, so the caller gets a paragraph without an owner.
    copy->m_owner = nullptr;
    return copy;
}

int CParagraph::CopyFrom(const CParagraph* source, int refreshFactors)
{
    // Copying from null or from itself is accepted as done, with nothing changed and no
    // notification.
    if (!source || source == this) return 1;
    m_owner = source->m_owner;
    m_type = source->m_type;
    m_recordRef = source->m_recordRef;
    // The text goes to the root, so copying into a continuation replaces the text it shares with
    // its root.
    RootParagraph()->m_text.Assign(source->GetText());
    SetModified(1);
    m_reservedWord = source->m_reservedWord;

    if (source->m_displayText) {
        if (!m_displayText) m_displayText.emplace();
        *m_displayText = *source->m_displayText;
    } else {
        m_displayText.reset();
    }

    m_lineChars = source->m_lineChars;
    m_lineExtents = source->m_lineExtents;
    // Line starts are sums over m_lineChars, so they must go whenever the counts are replaced;
    // GetLineStart builds them again on demand.
    m_lineStarts.clear();

    // Only attributes that exist are copied. When the source has none, those already here stay.
    if (const CParagraphAttributes* attrs = source->GetAttributes()) {
        CParagraphAttributes copy = *attrs;
        SetAttributes(copy);
    }

    if (TypeHasCosts(source->m_type)) {
        if (!m_costs) {
            SetModified(1);
            m_costs.emplace();
        }
        const ParaParseStruct* sourceRecord = source->GetCostRecord();
        if (sourceRecord) {
            // A continuation passes the record to its root, where the shared costs live. The 0
            // keeps the totals as the source had them instead of recalculating them.
            if (IsContinuation()) {
                RootParagraph()->SetCosts(sourceRecord, 0);
            } else {
                *m_costs = *sourceRecord;
                SetModified(1);
            }
        }
    } else if (m_costs) {
        // A type without costs must not keep a record from the earlier type, since the presence of
        // m_costs has to agree with the type for loading.
        MarkChanged(this);
        m_costs.reset();
    }

    if (refreshFactors && TypeHasCosts(source->m_type)) {
        const CParagraphAttributes* own = GetAttributes();
        // Factors are worked out only when the copied attributes brought no adjustments, so a set
        // stored with the source is not replaced.
        if (!own || !own->HasAdjustments()) {
            const CParagraphOwner* sourceOwner = source->m_owner;
            // The map comes from the source's owner, not from a document the copy may move to
            // later. Without area factors it is null, and ComputeAreaFactors then leaves the set
            // cleared.
            const CMatrixAdjustments* map =
                sourceOwner && sourceOwner->UsesAreaFactors() ? sourceOwner->GetMatrixMap() : nullptr;
            CAdjustmentSet adjustments;
            source->GetAdjustmentsWith(map, adjustments);
            SetAttributeAdjustments(adjustments);
        }
    }
    return 1;
}

CParagraph* CParagraph::CreateFromUserBookRec(const UserBookRecordData& record, CParagraphOwner* owner)
{
    // The unique_ptr frees the half-built paragraph if a later step throws. On success release()
    // hands it to the caller, who must delete it or pass it on.
    std::unique_ptr<CParagraph> p(CreateParagraphObject(record.typeCode));
    if (!p) throw std::bad_alloc();
    p->SetText(record.text);
    if (p->m_costs) {
        *p->m_costs = record.costs;
        p->SetModified(1);
    }
    p->m_recordRef = record.referenceValue;
    // The owner is set only after text and costs are in place, so it is not notified of those
    // steps; a change of attributes below does reach it.
    p->m_owner = owner;
    p->m_isUserContent = 1;
    if (record.attributes) {
        p->SetAttributes(*record.attributes);
    } else if (p->m_attributes) {
        p->m_attributes.reset();
        p->MarkChanged(p.get());
    }
    // SetAttributes rebuilds the runs only when the attributes changed, so they are built here for
    // the other cases as well.
    p->BuildStyleRuns();
    return p.release();
}

CParagraph* CParagraph::CreateFromUserBookRecEx(const UserBookRecordData& record, const CParagraph* paragraph)
{
    return CreateFromUserBookRec(record, paragraph ? paragraph->m_owner : nullptr);
}

// ---- change notification ----

int CParagraph::SetModified(int flag)
{
    // Returns the earlier flag so that a caller can restore it. Passing 0 clears only the modified
    // flag: a pending layout stays pending and the owner is not told.
    int old = m_modified;
    m_modified = flag;
    if (flag) {
        m_needsLayout = 1;
        if (m_owner) m_owner->OnParagraphChanged(this);
    }
    return old;
}

// Unlike SetModified, this can name another paragraph to the owner than the one whose flags it
// sets.
void CParagraph::MarkChanged(CParagraph* notified)
{
    m_modified = 1;
    m_needsLayout = 1;
    if (m_owner) m_owner->OnParagraphChanged(notified);
}

// ---- text and styles ----

int CParagraph::SetText(const std::string& text, int keep)
{
    CParagraph* root = RootParagraph();
    try {
        // keep is the number of leading bytes of the old text to retain, held between 0 and its
        // length. With "abcdef", keep 3 and text "XY" the result is "abcXY". It is built aside and
        // adopted at the end, so running out of memory cannot leave half a text.
        size_t k = keep < 0 ? 0 : std::min(static_cast<size_t>(keep), root->m_text.size());
        std::string updated;
        updated.reserve(k + text.size());
        updated.append(root->m_text.Span(0, k), k);
        updated += text;
        root->m_text.Adopt(updated);
    } catch (...) {
        // The old text stays as it was.
        MarkChanged(this);
        throw;
    }
    MarkChanged(this);
    return 1;
}

void CParagraph::SpliceText(size_t offset, size_t count, std::string_view inserted)
{
    CParagraphText& text = RootParagraph()->m_text;
    try {
        text.Replace(offset, count, inserted);
    } catch (...) {
        MarkChanged(this);
        throw;
    }
    MarkChanged(this);
}

void CParagraph::SplitTextInto(size_t offset, CParagraph& into)
{
    RootParagraph()->m_text.SplitInto(offset, into.RootParagraph()->m_text);
    // Splitting and joining touch two texts, so both paragraphs are marked and each is reported to
    // its own owner.
    MarkChanged(this);
    into.MarkChanged(&into);
}

void CParagraph::JoinTextFrom(CParagraph& next)
{
    RootParagraph()->m_text.Join(next.RootParagraph()->m_text);
    MarkChanged(this);
    next.MarkChanged(&next);
}

const CStyle* CParagraph::GetDefaultStyle() const
{
    const CParagraph* root = RootParagraph();
    if (!root->m_owner) return nullptr;
    // Variant 1 is asked for only when the root's m_isUserContent is set and GetColorUBKLines() is
    // 0; every other combination takes variant 0.
    int variant = (root->m_isUserContent && ModelServices().GetColorUBKLines() == 0) ? 1 : 0;
    return root->m_owner->GetTypeDefault(root->m_type, variant);
}

const CStyle* CParagraph::GetStyleAt(int offset) const
{
    // The search goes from the particular to the general: a run covering the offset, the owner's
    // default for the type, then the fallback style, which also serves a paragraph without an
    // owner.
    if (const CStyle* s = RootParagraph()->m_styles.FindStyleAt(offset)) return s;
    const CStyle* d = GetDefaultStyle();
    return d ? d : GetFallbackStyle();
}

void CParagraph::SetStyleRange(CStyle* style, int from, int to)
{
    // The length is that of the exported text, which a kind may build differently from the stored
    // text. The runs changed are this paragraph's own, so callers working for a continuation must
    // call this on the root, as SetTextColor does.
    int length = static_cast<int>(GetExportText(0, 0).size());
    const CStyle* fallback = GetDefaultStyle();
    m_styles.SetRange(style, length, from, to, fallback);
}

void CParagraph::SetTextColor(COLORREF colour)
{
    CParagraph* root = RootParagraph();
    // With runs present, only a first run that starts at 0 and has a style is recoloured; later
    // runs keep their colours. Without runs, a copy of the style at 0 is laid over the text, so
    // the shared default is not altered.
    if (!root->m_styles.IsEmpty()) {
        const auto& first = root->m_styles.GetRun(0);
        if (first.start == 0 && first.style) first.style->SetTextColor(colour);
        return;
    }
    auto* style = new CStyle(*GetStyleAt(0));
    style->SetTextColor(colour);
    root->SetStyleRange(style, 0, 65535);
}

int CParagraph::GetRunStartAt(int offset) const { return RootParagraph()->m_styles.GetRunStartAt(offset); }

int CParagraph::GetNextRunStart(int offset, int* start) const
{
    return RootParagraph()->m_styles.FindNextStart(offset, start);
}

int CParagraph::GetRunIndexAt(int offset) const { return RootParagraph()->m_styles.GetRunIndexAt(offset); }

int CParagraph::GetRunLength(int offset) const
{
    // A run ends at the next run's start or at the end of the text. At offset 4 of a 10-byte text
    // with the next run at 7 the result is min(3, 6) = 3; with no next run it is 6.
    int remaining = static_cast<int>(GetTextAt(0, offset).size());
    int next = 0;
    if (!GetNextRunStart(offset, &next)) return remaining;
    return std::min(next - offset, remaining);
}

CStyle* CParagraph::RemoveStyleRunAt(int offset) { return RootParagraph()->m_styles.RemoveRunAt(offset); }

// ---- costs ----

int CParagraph::SetCosts(const ParaParseStruct* record, int recalc)
{
    CParagraph* root = RootParagraph();
    // Returns 0 without a change when there is no record to copy or the root's type carries no
    // costs.
    if (!record || !root->m_costs) return 0;
    *root->m_costs = *record;
    if (recalc) root->m_costs->RecalcTotals(false);
    root->MarkChanged(root);
    return 1;
}

void CParagraph::SetQuantity(double quantity)
{
    CParagraph* root = RootParagraph();
    if (!root->m_costs) return;
    // Only the quantity is stored; the totals in the record are not recalculated here.
    root->m_costs->Qty = quantity;
    MarkChanged(this);
}

// The returned reference points into the shared cache and holds until the next call at the same
// depth, which for outermost calls is the very next one. A caller that needs the values longer
// must copy them, or use CopyCosts.
const ParaParseStruct& CParagraph::BuildAdjustedCosts() const
{
    CostCache& cache = Cache();
    int depth = cache.depth++;
    // Lowers the depth on every way out, exceptions included. entry stays null until one has been
    // picked, so a failure to grow the deque undoes the depth alone.
    struct Release {
        CostCache& cache;
        CostCacheEntry* entry = nullptr;
        ~Release()
        {
            --cache.depth;
            if (entry) entry->inUse = false;
        }
    } release{cache};
    while (cache.entries.size() <= static_cast<size_t>(depth)) cache.entries.emplace_back();
    CostCacheEntry& entry = cache.entries[static_cast<size_t>(depth)];
    entry.inUse = true;
    release.entry = &entry;
    const ParaParseStruct* own = GetCostRecord();
    if (own)
        entry.record = *own;
    else
        entry.record.Clear();
    CAdjustmentSet adjustments = GetEffectiveAdjustments();
    ColumnSpec spec;
    GetColumnSpec(spec);
    // The factors work on the cached copy. Applying them to the stored record would compound them
    // with each read.
    entry.record.ApplyFactors(spec, adjustments);
    return entry.record;
}

const ParaParseStruct& CParagraph::GetCosts() const { return BuildAdjustedCosts(); }

namespace {

// CopyCosts, with or without the texts.
void CopyAdjustedCosts(const CParagraph& paragraph, ParaParseStruct& out, bool texts, const CAdjustmentSet& adjustments,
                       const ColumnSpec& spec)
{
    // BuildAdjustedCosts into out, then the copy's rounding, skipped where it keeps the value;
    // the values the factors set anew are not rounded on the way in.
    const uint32_t rebuilt = ParaParseStruct::RebuiltValues(spec);
    // Supplies the values when the paragraph has no record and the caller wants to keep its own
    // texts: AssignRebuilding then leaves the craft and unit in out untouched.
    static const ParaParseStruct kNone;
    const ParaParseStruct* own = paragraph.GetCostRecord();
    if (!own && texts)
        out.Clear();
    else
        out.AssignRebuilding(own ? *own : kNone, rebuilt, texts);
    double rounded[ParaParseStruct::kRoundedValues];
    // This snapshot must be taken after the assignment and before ApplyFactors, because RoundAgain
    // compares against it to find the values the factors changed.
    out.GetRoundedValues(rounded);
    out.ApplyFactors(spec, adjustments);
    out.RoundAgain(rounded, rebuilt);
}

} // namespace

void CParagraph::CopyCosts(ParaParseStruct& out) const
{
    // RebuiltLineCosts is asked first, and true means that out is already filled. The
    // CopyCostAmounts variants do not ask it and go straight to the stored record.
    if (RebuiltLineCosts(*this, out)) return;
    ColumnSpec spec;
    GetColumnSpec(spec);
    CopyAdjustedCosts(*this, out, true, GetEffectiveAdjustments(), spec);
}

void CParagraph::CopyCostAmounts(ParaParseStruct& out) const
{
    ColumnSpec spec;
    GetColumnSpec(spec);
    CopyAdjustedCosts(*this, out, false, GetEffectiveAdjustments(), spec);
}

void CParagraph::CopyCostAmounts(ParaParseStruct& out, const CAdjustmentSet& adjustments, const ColumnSpec& spec) const
{
    // The adjustments are used as given, without a look at the no-matrix flag. To match the other
    // overload, pass what GetEffectiveAdjustments and GetColumnSpec return.
    CopyAdjustedCosts(*this, out, false, adjustments, spec);
}

bool CParagraph::IsTotalOnly() const
{
    const ParaParseStruct* r = GetCostRecord();
    return r && r->IsTotalOnly();
}

// ---- attributes ----

void CParagraph::SetAttributes(const CParagraphAttributes& record)
{
    CParagraph* root = RootParagraph();
    // An empty record means no attributes: it removes the existing ones instead of being stored,
    // so a stored record was not empty when it was set.
    if (!record.IsEmpty()) {
        bool changed = false;
        if (!root->m_attributes) {
            root->m_attributes = std::make_unique<CParagraphAttributes>(record);
            changed = true;
        } else {
            // The comparison has to precede the assignment. Setting an equal record neither marks
            // the paragraph as modified nor rebuilds its runs.
            changed = !(*root->m_attributes == record);
            *root->m_attributes = record;
        }
        if (changed) {
            root->MarkChanged(root);
            root->BuildStyleRuns();
        }
    } else if (root->m_attributes) {
        root->m_attributes.reset();
        root->BuildStyleRuns();
        root->SetModified(1);
    }
}

void CParagraph::ClearAttributes()
{
    CParagraph* root = RootParagraph();
    if (!root->m_attributes) return;
    root->m_attributes.reset();
    root->BuildStyleRuns();
    root->MarkChanged(root);
}

void CParagraph::SetAttributeAdjustments(const CAdjustmentSet& adjustments)
{
    // Starts from a copy of the present attributes so that only the adjustments change, and goes
    // through SetAttributes for the change test and the notification.
    CParagraphAttributes copy;
    if (const CParagraphAttributes* a = GetAttributes()) copy = *a;
    copy.SetAdjustments(adjustments);
    SetAttributes(copy);
}

// ---- area factors ----

int CParagraph::ComputeAreaFactors(const CMatrixAdjustments* map, CAdjustmentSet& out) const
{
    // Returns 1 when the paragraph has no matrix id and 0 when it has one. The 0 does not promise
    // factors: with a null map the set stays as cleared.
    out.Clear();
    const CParagraphAttributes* a = GetAttributes();
    if (!a || !a->HasMatrixId()) return 1;
    if (map) {
        const CLSID& clsid = a->GetMatrixId();
        out.Material = map->GetMaterialAdjustment(clsid, GetMaterialMatrixIds());
        out.Labor = map->GetLaborAdjustment(clsid, GetLaborMatrixIds());
        out.Equipment = map->GetEquipmentAdjustment(clsid, GetEquipmentMatrixIds());
    }
    return 0;
}

void CParagraph::GetAdjustmentsWith(const CMatrixAdjustments* map, CAdjustmentSet& out) const
{
    const CParagraphAttributes* a = GetAttributes();
    // Adjustments stored with the paragraph win over factors looked up in the map, which is not
    // consulted in that case.
    if (a && a->HasAdjustments()) {
        out = a->GetAdjustments();
        return;
    }
    ComputeAreaFactors(map, out);
}

CAdjustmentSet CParagraph::GetAdjustments() const
{
    const CMatrixAdjustments* map = m_owner && m_owner->UsesAreaFactors() ? m_owner->GetMatrixMap() : nullptr;
    CAdjustmentSet out;
    GetAdjustmentsWith(map, out);
    return out;
}

CAdjustmentSet CParagraph::GetEffectiveAdjustments() const
{
    CAdjustmentSet set = GetAdjustments();
    const CParagraphAttributes* a = GetAttributes();
    // The no-matrix flag deactivates the whole set, whether it was stored with the paragraph or
    // came from the map.
    if (a && a->GetNoMatrix()) set.SetActive(false);
    return set;
}

int CParagraph::UpdateFactors(const CMatrixAdjustments* map)
{
    // The present set is read before it is replaced because its exclude flags are carried over to
    // the fresh factors. The map is used as passed, without asking the owner whether area factors
    // are in use.
    CAdjustmentSet current = GetAdjustments();
    CAdjustmentSet fresh;
    int result = ComputeAreaFactors(map, fresh);
    fresh.CopyExcludeFlags(current);
    SetAttributeAdjustments(fresh);
    return result;
}

// ---- line table and geometry ----

void CParagraph::SetLineTable(std::vector<uint16_t> chars, std::vector<uint32_t> extents)
{
    // The two tables run in parallel, one element per line. An extent packs the height into the
    // upper 16 bits and the width into the lower 16.
    m_lineChars = std::move(chars);
    m_lineExtents = std::move(extents);
    m_lineStarts.clear();
}

CSize CParagraph::GetExtent(CSize& out, uint32_t displayFlags) const
{
    // The width is that of the widest line and the height is the sum of all lines: 300 by 200
    // above 500 by 200 gives 500 by 400. Without lines the size is zero.
    out = CSize{};
    int lines = GetLineCount(displayFlags);
    for (int i = 0; i < lines; ++i) {
        out.cx = std::max(out.cx, GetLineWidth(i, displayFlags));
        out.cy += GetLineHeight(i, displayFlags);
    }
    return out;
}

int CParagraph::GetBounds(CRect& out, int32_t x, int32_t y, uint32_t displayFlags) const
{
    CSize size;
    GetExtent(size, displayFlags);
    out = CRect{x, y, x + size.cx, y + size.cy};
    return 1;
}

uint32_t CParagraph::SnapExtent(uint32_t extent)
{
    // The step is the size of one device pixel in logical units. It is at least 1, as a device
    // finer than the logical unit would otherwise make it 0 and the division below would fail.
    uint32_t stepX = static_cast<uint32_t>(std::max(1, LOGICAL_UNITS_PER_INCH / GetDevicePixelsPerInchX()));
    uint32_t stepY = static_cast<uint32_t>(std::max(1, LOGICAL_UNITS_PER_INCH / GetDevicePixelsPerInchY()));
    uint32_t width = extent & 0xFFFF, height = extent >> 16;
    // Rounds up to a whole number of steps, so a line is not cut short: with a step of 15, a width
    // of 100 becomes 114 / 15 = 7 steps, or 105.
    width = (width + stepX - 1) / stepX * stepX;
    height = (height + stepY - 1) / stepY * stepY;
    return ((height & 0xFFFF) << 16) | (width & 0xFFFF);
}

void CParagraph::SnapLineExtents()
{
    // Clears the request for a layout, so this belongs at the end of one, once the line table has
    // been set.
    m_needsLayout = 0;
    for (size_t i = 0; i < m_lineExtents.size(); ++i) m_lineExtents[i] = SnapExtent(m_lineExtents[i]);
}

// ---- archive ----

namespace {

// A paragraph's text, reserved word, type and cost flag as the archive stores them; a text with
// a one-byte length (the usual one) is put together in the archive's buffer.
void StoreHead(CArchive& ar, const std::string& text, uint16_t reserved, uint16_t type, uint16_t costs)
{
    // One length byte, the text and three 16-bit words: a 5-byte text takes 1 + 5 + 6 = 12 bytes.
    const size_t size = 1 + text.size() + 6;
    if (text.size() < 0xFF) {
        // When the archive offers no room this falls through to the operators below. Both ways
        // must produce the same fields in the same order, since loading cannot tell which was
        // used.
        if (uint8_t* at = ar.StoreRoom(size)) {
            at[0] = static_cast<uint8_t>(text.size());
            std::memcpy(at + 1, text.data(), text.size());
            const uint16_t words[3] = {reserved, type, costs};
            for (size_t i = 0; i < 3; ++i) platform::WriteLE16(at + 1 + text.size() + 2 * i, words[i]);
            ar.Stored(size);
            return;
        }
    }
    ar << text << reserved << type << costs;
}

} // namespace

// Hooks for kinds that store data of their own: Serialize calls this one before the text and
// PostSerialize after the attributes, when storing and when loading alike.
void CParagraph::PreSerialize(CArchive&, int) {}
void CParagraph::PostSerialize(CArchive&, int) {}

void CParagraph::Serialize(CArchive& ar)
{
    const int version = GetArchiveFileVersion();
    // The check must come before TraitsOf, which indexes its table with the type directly.
    if (m_type < 0 || m_type >= PARAGRAPH_TYPE_COUNT) throw CArchiveException(CArchiveException::badClass);
    const TypeTraits& traits = TraitsOf(m_type);
    if (version < traits.firstVersion) return;
    PreSerialize(ar, version);
    const bool tableCosts = traits.hasCosts;
    if (ar.IsStoring()) {
        StoreHead(ar, GetText(), m_reservedWord, static_cast<uint16_t>(m_type), tableCosts ? 1 : 0);
        if (tableCosts) {
            if (m_costs) {
                m_costs->Serialize(ar);
            } else {
                // The flag written above comes from the type table, so a record has to follow it
                // even when this paragraph holds none; otherwise a reader would take the next
                // field for costs.
                ParaParseStruct empty;
                empty.Serialize(ar);
            }
        }
        if (version >= 2) {
            const CParagraphAttributes* a = GetAttributes();
            // A 32-bit flag tells the reader whether an attribute record follows.
            ar << static_cast<uint32_t>(a ? 1 : 0);
            if (a) const_cast<CParagraphAttributes*>(a)->Serialize(ar);
        }
    } else {
        ar.ReadStringInto(RootParagraph()->m_text.Whole());
        // Loading replaces the text, so this asks for a layout and tells the owner. The modified
        // flag it sets is taken back at the end.
        SetModified(1);
        uint16_t storedType = 0, hasCosts = 0;
        // The bytes at hand, followed here as they are taken; `at` is null once they are not known.
        size_t available = 0;
        // Peeking does not consume anything. Each direct read is therefore matched by SkipLoaded,
        // with at and available moved by the same amount; the 6 bytes are the three words that
        // StoreHead writes.
        const uint8_t* at = ar.PeekLoaded(available);
        if (available >= 6) {
            m_reservedWord = platform::ReadLE16(at);
            storedType = platform::ReadLE16(at + 2);
            hasCosts = platform::ReadLE16(at + 4);
            ar.SkipLoaded(6);
            at += 6;
            available -= 6;
        } else {
            // Read through locals of their own: the values above stay in registers.
            uint16_t type = 0, costs = 0;
            ar >> m_reservedWord >> type >> costs;
            storedType = type;
            hasCosts = costs;
            at = nullptr;
        }
        // The stored type and the cost flag must be those of the class that the archive created.
        if (storedType != m_type || (hasCosts != 0) != tableCosts || (tableCosts && !m_costs))
            throw CArchiveException(CArchiveException::badClass);
        if (hasCosts) {
            // The record straight from the bytes at hand when they hold all of it.
            if (const size_t used = at ? m_costs->LoadInPlace(at, available) : 0) {
                ar.SkipLoaded(used);
                at += used;
                available -= used;
            } else {
                m_costs->Serialize(ar);
                at = nullptr;
            }
        }
        if (version >= 2) {
            uint32_t hasAttributes = 0;
            if (at && available >= 4) {
                hasAttributes = platform::ReadLE32(at);
                // The pointer is not moved on here because the attributes are read through the
                // archive itself.
                ar.SkipLoaded(4);
            } else {
                uint32_t stored = 0;
                ar >> stored;
                hasAttributes = stored;
            }
            if (hasAttributes) {
                // Read into a local record first, so an exception in mid-read leaves the
                // paragraph's attributes as they were.
                CParagraphAttributes temp;
                temp.Serialize(ar);
                SetAttributes(temp);
            }
        }
        // A freshly loaded paragraph counts as unmodified, though SetModified and SetAttributes
        // have set the flag on the way. m_needsLayout stays set, so it still gets laid out.
        m_modified = 0;
    }
    PostSerialize(ar, version);
}

// ---- default bodies of the kinds' operations ----

void CParagraph::GetColumnSpec(ColumnSpec& out) const { out.Clear(); }
// With these empty lists the map is asked without any matrix ids; a kind that takes area factors
// returns its own lists.
CMatrixIdList CParagraph::GetEquipmentMatrixIds() const { return CMatrixIdList(); }
CMatrixIdList CParagraph::GetLaborMatrixIds() const { return CMatrixIdList(); }
CMatrixIdList CParagraph::GetMaterialMatrixIds() const { return CMatrixIdList(); }
int CParagraph::BuildStyleRuns() { return 0; }
std::string CParagraph::GetDescription() const { return TrimWhite(GetText()); }

int CParagraph::DrawLineInColor(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line, COLORREF colour)
{
    // The colour is changed in the style object itself, not in a copy. It is put back after an
    // exception too, or later drawing with that style would show the wrong colour.
    auto* style = const_cast<CStyle*>(GetStyle());
    COLORREF saved = style->GetTextColor();
    style->SetTextColor(colour);
    int result = 0;
    try {
        result = DrawLine(dc, x, y, displayFlags, line);
    } catch (...) {
        style->SetTextColor(saved);
        throw;
    }
    style->SetTextColor(saved);
    return result;
}

std::string CParagraph::GetOutputLineText(int line, uint32_t flags, int extra) const
{
    return GetLineText(line, flags, extra);
}

CParagraphList* CParagraph::MakeEstimateLines(const CParagraph* const*, int) { return nullptr; }
int CParagraph::EditProperties() { return 1; }

int CParagraph::GetRangeText(int line1, int col1, int line2, int col2, uint32_t displayFlags, std::string& out) const
{
    const CParagraphText& text = GetTextStore();
    long p1 = static_cast<long>(GetLineStart(line1, displayFlags)) + col1;
    long p2 = static_cast<long>(GetLineStart(line2, displayFlags)) + col2;
    long size = static_cast<long>(text.size());
    p1 = std::clamp(p1, 0L, size);
    // Holding the end at p1 or above makes a reversed range give an empty text instead of a
    // negative length.
    p2 = std::clamp(p2, p1, size);
    out = text.Substr(static_cast<size_t>(p1), static_cast<size_t>(p2 - p1));
    return 1;
}

// By default a paragraph refuses editing: the operations from here to SplitAt beep and return 0
// without touching the text. Only typing also explains itself in the status bar. Kinds that can be
// edited override them.
int CParagraph::InsertText(CDC*, CParaViewHint*, const std::string&, uint32_t, int, int)
{
    ModelServices().SetStatusText(IDS_GENERATED_LINES_READ_ONLY);
    ModelServices().ErrorBeep();
    return 0;
}

int CParagraph::DeleteChar(CDC*, CParaViewHint*, uint32_t, int, int)
{
    ModelServices().ErrorBeep();
    return 0;
}

int CParagraph::DeleteRange(int, int, int, int, uint32_t, std::string&)
{
    ModelServices().ErrorBeep();
    return 0;
}

int CParagraph::SplitAt(uint32_t, int, int, std::string&)
{
    ModelServices().ErrorBeep();
    return 0;
}

int CParagraph::Draw(CDC*, int32_t, int32_t, uint32_t) { return 0; }
int CParagraph::DrawLine(CDC*, int32_t, int32_t, uint32_t, int) { return 0; }

CSize CParagraph::MeasureText(CSize& out, CDC*, uint32_t, int, int)
{
    out = CSize{};
    return out;
}

int CParagraph::SetFromString(const std::string&, const std::string&, int) { return 0; }

std::string CParagraph::GetTextAt(uint32_t, int offset) const
{
    const CParagraphText& text = GetTextStore();
    // An offset that is negative or at or past the end gives an empty string, which GetRunLength
    // relies on to count nothing there.
    if (offset < 0 || static_cast<size_t>(offset) >= text.size()) return std::string();
    return text.Substr(static_cast<size_t>(offset));
}

std::string CParagraph::GetExportText(uint32_t flags, int offset) const { return GetTextAt(flags, offset); }

std::string CParagraph::GetLineText(int line, uint32_t flags, int) const
{
    const CParagraphText& text = GetTextStore();
    // The line table may be older than the text, so the start is tested against the present
    // length. A line number out of range has a character count of 0 and gives an empty string.
    size_t start = static_cast<size_t>(std::max(0, GetLineStart(line, flags)));
    if (start >= text.size()) return std::string();
    return text.Substr(start, static_cast<size_t>(std::max(0, GetLineCharCount(line, flags))));
}

int CParagraph::GetLineCharCount(int line, uint32_t) const
{
    return line >= 0 && static_cast<size_t>(line) < m_lineChars.size() ? m_lineChars[static_cast<size_t>(line)] : 0;
}

int32_t CParagraph::GetLineHeight(int line, uint32_t) const
{
    // The height is the upper half of the packed extent: 0x00C80190 holds a height of 200 and a
    // width of 400. A line out of range has height 0.
    return line >= 0 && static_cast<size_t>(line) < m_lineExtents.size()
               ? static_cast<int32_t>(m_lineExtents[static_cast<size_t>(line)] >> 16)
               : 0;
}

int32_t CParagraph::GetLineWidth(int line, uint32_t) const
{
    return line >= 0 && static_cast<size_t>(line) < m_lineExtents.size()
               ? static_cast<int32_t>(m_lineExtents[static_cast<size_t>(line)] & 0xFFFF)
               : 0;
}

int CParagraph::GetLineCount(uint32_t) const { return static_cast<int>(m_lineChars.size()); }
int CParagraph::GetTextLength(uint32_t) const { return static_cast<int>(GetTextStore().size()); }
int CParagraph::LayoutLine(CDC*, int32_t, int32_t, int) { return 0; }
int CParagraph::Layout(CDC*, int32_t, int32_t) { return 0; }

int CParagraph::GetLineStart(int line, uint32_t) const
{
    // Starts are running sums of the line counts, worked out only as far as the highest line asked
    // for. Counts of 10, 7 and 5 give the starts 0, 10, 17 and 22, and any line from 3 on answers
    // 22. Code that replaces m_lineChars must clear m_lineStarts, or old sums are returned.
    if (line <= 0 || m_lineChars.empty()) return 0;
    // A line past the end starts where the last one ends.
    const size_t target = std::min(static_cast<size_t>(line), m_lineChars.size());
    if (m_lineStarts.empty()) m_lineStarts.push_back(0);
    // Room at least doubles whenever it runs out, so asking for the lines one after another does
    // not reallocate at each step.
    if (m_lineStarts.capacity() <= target) m_lineStarts.reserve(std::max(target + 1, 2 * m_lineStarts.capacity()));
    while (m_lineStarts.size() <= target) {
        const size_t i = m_lineStarts.size();
        m_lineStarts.push_back(m_lineStarts[i - 1] + m_lineChars[i - 1]);
    }
    return m_lineStarts[target];
}

int CParagraph::CharFromX(CDC*, int, uint32_t, int32_t) { return 0; }
int32_t CParagraph::XFromChar(CDC*, int, uint32_t, int) { return 0; }
