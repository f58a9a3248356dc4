// The paragraph object: type, text, cost and attribute records, style runs, line table, the
// root/continuation link, change notification and the output forms every kind shares.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/MatrixId.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/ParagraphBlocks.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/LineTable.h"
#include "costdesk/model/ParagraphText.h"
#include "costdesk/model/Style.h"
#include "platform/archive/archive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CParagraph;
class CParagraphList;
class CParaViewHint;

// Paragraph output flag word: bit 31 asks for output; its high part selects the form.
constexpr uint32_t PO_OUTPUT = 0x80000000u;
constexpr uint32_t PO_MODE_MASK = 0xFFF00000u;
constexpr uint32_t PO_TAB_EXPORT = 0x80100000u;
constexpr uint32_t PO_FIXED_TEXT = 0x80200000u;
constexpr uint32_t PO_COMMA_EXPORT = 0x80400000u;
constexpr uint32_t PO_RICH_TEXT = 0x80800000u;

// The area-factor lookups of a document's matrix map, by the plug-in class a line names.
class CMatrixAdjustments {
public:
    virtual ~CMatrixAdjustments() = default;
    virtual CAdjustment GetMaterialAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const = 0;
    virtual CAdjustment GetLaborAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const = 0;
    virtual CAdjustment GetEquipmentAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const = 0;
};

// What a paragraph asks of the document that owns it. The paragraph documents implement it.
class CParagraphOwner {
public:
    virtual ~CParagraphOwner() = default;
    // Change notification; the plain document does nothing and answers 1.
    virtual int OnParagraphChanged(CParagraph* /*paragraph*/) { return 1; }
    // The document's default style of a type (variant 0, or 1 for user-costbook content).
    virtual const CStyle* GetTypeDefault(int type, int variant) const = 0;
    virtual const StyleDescriptor* FindStyleDef(int /*type*/) const { return nullptr; }
    virtual int32_t GetLayoutWidth() const { return 0; }
    virtual int32_t GetLayoutHeight() const { return 0; }
    virtual bool UsesAreaFactors() const { return false; }
    // The document's matrix map; null when it has none.
    virtual const CMatrixAdjustments* GetMatrixMap() const { return nullptr; }
};

// The view of a user-costbook record from which a paragraph is built.
struct UserBookRecordData {
    int typeCode = 0;
    std::string text;
    ParaParseStruct costs;
    const CParagraphAttributes* attributes = nullptr;
    uint32_t referenceValue = 0;
};

// The add-in order record that FillOrderItem fills.
struct AddInOrderItem {
    std::string matrixId;
    std::string typeTag;
    std::string sku;
    std::string xml;
};

// The archive file version in force: 2 at start-up.
int GetArchiveFileVersion();
void SetArchiveFileVersion(int version);
// Sets the version for its lifetime and restores the previous one, also when an exception passes.
class CArchiveVersionScope {
public:
    explicit CArchiveVersionScope(int version) : m_saved(GetArchiveFileVersion()) { SetArchiveFileVersion(version); }
    ~CArchiveVersionScope() { SetArchiveFileVersion(m_saved); }
    CArchiveVersionScope(const CArchiveVersionScope&) = delete;
    CArchiveVersionScope& operator=(const CArchiveVersionScope&) = delete;

private:
    int m_saved;
};

class CBaseParagraph : public CObject {
    DECLARE_DYNAMIC(CBaseParagraph)
public:
    ~CBaseParagraph() override;
    CBaseParagraph(const CBaseParagraph&) = delete;
    CBaseParagraph& operator=(const CBaseParagraph&) = delete;
    // Paragraphs are carved from shared blocks (ParagraphBlocks.h).
    static void* operator new(std::size_t size) { return paragraph_blocks::Allocate(size); }
    static void operator delete(void* object) noexcept { paragraph_blocks::Release(object); }

    CParagraphOwner* GetOwner() const { return m_owner; }
    void SetOwner(CParagraphOwner* owner) { m_owner = owner; }
    int GetType() const { return m_type; }
    bool IsModified() const { return m_modified != 0; }
    bool NeedsLayout() const { return m_needsLayout != 0; }
    void SetNeedsLayout(bool value) { m_needsLayout = value ? 1 : 0; }
    bool IsUserContent() const { return m_isUserContent != 0; }
    bool IsContinuation() const { return m_isContinuation != 0; }
    CBaseParagraph* GetContinuation() const { return m_continuation; }
    uint32_t GetRecordRef() const { return m_recordRef; }
    void SetRecordRef(uint32_t value) { m_recordRef = value; }

    CBaseParagraph* GetRoot() { return m_isContinuation && m_root ? m_root : this; }
    const CBaseParagraph* GetRoot() const { return m_isContinuation && m_root ? m_root : this; }
    int SetContinuationOf(CBaseParagraph* root);

    // The root's text as one string. This closes the gap an edit leaves in it (moving the text
    // after the edit's place once); code that runs per key reads GetTextStore() instead.
    const std::string& GetText() const { return GetRoot()->m_text.Str(); }
    // The root's text as it is kept, read in place.
    const CParagraphText& GetTextStore() const { return GetRoot()->m_text; }
    // The root's own cost record (unadjusted), or null.
    ParaParseStruct* GetCostRecord()
    {
        auto& costs = GetRoot()->m_costs;
        return costs ? &*costs : nullptr;
    }
    const ParaParseStruct* GetCostRecord() const
    {
        const auto& costs = GetRoot()->m_costs;
        return costs ? &*costs : nullptr;
    }

protected:
    CBaseParagraph(CParagraphOwner* owner, int type);

    CParagraphOwner* m_owner = nullptr;
    int32_t m_needsLayout = 0;
    int32_t m_type = -1;
    int32_t m_modified = 0;
    uint32_t m_recordRef = 0;
    int32_t m_isUserContent = 0;
    int32_t m_isContinuation = 0;
    CBaseParagraph* m_root = nullptr;
    CBaseParagraph* m_continuation = nullptr;
    // On a root: every paragraph linked to it, so that none is left pointing at it when it goes.
    std::vector<CBaseParagraph*> m_linked;
    CParagraphText m_text;
    // Kept in place: a paragraph is made (and loaded) without an allocation for it.
    std::optional<ParaParseStruct> m_costs;
    std::unique_ptr<CParagraphAttributes> m_attributes;

    friend class CParagraph;
};

class CParagraph : public CBaseParagraph {
    DECLARE_DYNAMIC(CParagraph)
public:
    ~CParagraph() override;

    // ---- identity, creation, copies ----
    // A new paragraph of the same class with this one's content and no owner; null when the
    // class makes no object.
    CParagraph* Clone() const;
    int CopyFrom(const CParagraph* source, int refreshFactors);
    static CParagraph* CreateFromUserBookRec(const UserBookRecordData& record, CParagraphOwner* owner);
    static CParagraph* CreateFromUserBookRecEx(const UserBookRecordData& record, const CParagraph* paragraph);

    // ---- change notification ----
    // Stores the flag and returns the old one; a set flag also sets needsLayout and notifies.
    int SetModified(int flag);

    // ---- text and styles ----
    int SetText(const std::string& text, int keep = 0);
    const CStyle* GetStyle() const { return GetStyleAt(0); }
    const CStyle* GetStyleAt(int offset) const;
    void SetStyleRange(CStyle* style, int from, int to);
    void SetTextColor(COLORREF colour);
    int GetRunStartAt(int offset) const;
    int GetNextRunStart(int offset, int* start) const;
    int GetRunIndexAt(int offset) const;
    int GetRunLength(int offset) const;
    CStyle* RemoveStyleRunAt(int offset);
    CKeyedStyleList& GetStyleRuns() { return static_cast<CParagraph*>(GetRoot())->m_styles; }
    const CKeyedStyleList& GetStyleRuns() const { return static_cast<const CParagraph*>(GetRoot())->m_styles; }

    const std::string* GetDisplayText() const { return m_displayText ? &*m_displayText : nullptr; }
    std::string* GetDisplayText() { return m_displayText ? &*m_displayText : nullptr; }
    uint16_t GetReservedWord() const { return m_reservedWord; }
    bool IsHidden() const { return m_hidden != 0; }
    void SetHidden(bool hidden) { m_hidden = hidden ? 1 : 0; }
    // The store availability mark (1 = unavailable).
    uint32_t GetUnavailableMark() const { return m_unavailable; }
    void SetUnavailableMark(uint32_t mark) { m_unavailable = mark; }

    // ---- costs ----
    int SetCosts(const ParaParseStruct* record, int recalc);
    // Stores the quantity in the root's cost record and notifies the owner.
    void SetQuantity(double quantity);
    // The cost record with its effective adjustments applied, from the rotating cache: valid
    // until the next GetCosts or GetXml at the same nesting depth.
    const ParaParseStruct& GetCosts() const;
    // A copy of GetCosts() (each value rounded to its places, as copies are), made in out.
    void CopyCosts(ParaParseStruct& out) const;
    // CopyCosts without the texts: out's craft and unit are left as they are.
    void CopyCostAmounts(ParaParseStruct& out) const;
    // CopyCostAmounts with the line's GetEffectiveAdjustments() and GetColumnSpec() given.
    void CopyCostAmounts(ParaParseStruct& out, const CAdjustmentSet& adjustments, const ColumnSpec& spec) const;
    bool IsTotalOnly() const;

    // ---- attributes ----
    CParagraphAttributes* GetAttributes() { return GetRoot()->m_attributes.get(); }
    const CParagraphAttributes* GetAttributes() const { return GetRoot()->m_attributes.get(); }
    void SetAttributes(const CParagraphAttributes& record);
    void ClearAttributes();
    void SetAttributeAdjustments(const CAdjustmentSet& adjustments);

    // ---- area factors ----
    int ComputeAreaFactors(const CMatrixAdjustments* map, CAdjustmentSet& out) const;
    void GetAdjustmentsWith(const CMatrixAdjustments* map, CAdjustmentSet& out) const;
    CAdjustmentSet GetAdjustments() const;
    CAdjustmentSet GetEffectiveAdjustments() const;
    virtual int UpdateFactors(const CMatrixAdjustments* map);

    // ---- line table and geometry ----
    const CLineTable<uint16_t>& GetLineChars() const { return m_lineChars; }
    const CLineTable<uint32_t>& GetLineExtents() const { return m_lineExtents; }
    void SetLineTable(std::vector<uint16_t> chars, std::vector<uint32_t> extents);
    CSize GetExtent(CSize& out, uint32_t displayFlags) const;
    int GetBounds(CRect& out, int32_t x, int32_t y, uint32_t displayFlags) const;
    // Rounds every line extent up to the display's pixel grid and clears needsLayout.
    void SnapLineExtents();
    // One extent (height in the high 16 bits, width in the low) rounded up to that grid.
    static uint32_t SnapExtent(uint32_t extent);

    // ---- archive ----
    void Serialize(CArchive& ar) override;
    virtual void PreSerialize(CArchive& ar, int fileVersion);
    virtual void PostSerialize(CArchive& ar, int fileVersion);

    // ---- the operations every kind answers ----
    virtual void GetColumnSpec(ColumnSpec& out) const;
    virtual CMatrixIdList GetEquipmentMatrixIds() const;
    virtual CMatrixIdList GetLaborMatrixIds() const;
    virtual CMatrixIdList GetMaterialMatrixIds() const;
    virtual int BuildStyleRuns();
    virtual std::string GetDescription() const;
    virtual int DrawLineInColor(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line, COLORREF colour);
    virtual std::string GetOutputLineText(int line, uint32_t flags, int extra) const;
    virtual int RenderFormat(UINT format, uint32_t flags, CFile* file);
    virtual int WriteText(uint32_t flags, CFile* file);
    virtual int WriteNative(uint32_t flags, CFile* file);
    virtual int WriteRtf(uint32_t flags, CFile* file);
    virtual int WriteLineText(uint32_t flags, CFile* file, int line);
    // The estimate lines made from a costbook line, in a new list that the caller owns with its
    // paragraphs; null here (the paragraph itself is pasted).
    virtual CParagraphList* MakeEstimateLines(const CParagraph* const* headings, int quiet);
    virtual int EditProperties();
    virtual int GetRangeText(int line1, int col1, int line2, int col2, uint32_t displayFlags, std::string& out) const;
    virtual int InsertText(CDC* dc, CParaViewHint* hint, const std::string& text, uint32_t flags, int line, int col);
    virtual int DeleteChar(CDC* dc, CParaViewHint* hint, uint32_t flags, int line, int col);
    virtual int DeleteRange(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out);
    virtual int SplitAt(uint32_t flags, int line, int col, std::string& out);
    virtual std::string GetXml() const;
    virtual void FillOrderItem(AddInOrderItem& item) const;

    // The leading field of the text (its first field with the tabs after it, at most 255
    // characters) and the non-empty tab-separated fields after it (at most maxCount; the count
    // stored is returned).
    std::string GetLeadingField() const;
    int SplitTrailingFields(std::vector<std::string>& out, int maxCount) const;

    // Layout, drawing and hit testing belong to the kinds' branches; a paragraph without
    // them draws and measures nothing.
    virtual int Draw(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags);
    virtual int DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line);
    virtual CSize MeasureText(CSize& out, CDC* dc, uint32_t flags, int count, int start);
    virtual int SetFromString(const std::string& data, const std::string& tag, int flag);
    // Plain access (bit 31 clear): the root's text from the offset. Output: the kind's form.
    virtual std::string GetTextAt(uint32_t flags, int offset) const;
    virtual std::string GetExportText(uint32_t flags, int offset) const;
    virtual std::string GetLineText(int line, uint32_t flags, int extra) const;
    virtual int GetLineCharCount(int line, uint32_t displayFlags) const;
    virtual int32_t GetLineHeight(int line, uint32_t displayFlags) const;
    virtual int32_t GetLineWidth(int line, uint32_t displayFlags) const;
    virtual int GetLineCount(uint32_t displayFlags) const;
    virtual int GetTextLength(uint32_t displayFlags) const;
    virtual int LayoutLine(CDC* dc, int32_t width, int32_t height, int line);
    virtual int Layout(CDC* dc, int32_t width, int32_t height);
    virtual int GetLineStart(int line, uint32_t displayFlags) const;
    virtual int CharFromX(CDC* dc, int line, uint32_t flags, int32_t x);
    virtual int32_t XFromChar(CDC* dc, int line, uint32_t flags, int count);

protected:
    CParagraph(CParagraphOwner* owner, int type);
    // Marks the paragraph changed and passes `notified` to the owner.
    void MarkChanged(CParagraph* notified);
    CParagraph* RootParagraph() { return static_cast<CParagraph*>(GetRoot()); }
    const CParagraph* RootParagraph() const { return static_cast<const CParagraph*>(GetRoot()); }
    // The root's default style of its type from its owner, or null without an owner.
    const CStyle* GetDefaultStyle() const;
    // Builds the adjusted record into a cache entry (GetCosts and GetXml).
    const ParaParseStruct& BuildAdjustedCosts() const;
    // Replaces count characters of the root's text at offset (both kept inside the text) with
    // inserted, in place, and marks the paragraph changed. The text stays as it was when that fails.
    void SpliceText(size_t offset, size_t count, std::string_view inserted);
    // Moves the root's text from offset on into into's root (replacing its text), and appends
    // next's root text to this root's, leaving next's empty: a line break put in and taken out
    // (see CParagraphText::SplitInto and Join). Both paragraphs are marked changed.
    void SplitTextInto(size_t offset, CParagraph& into);
    void JoinTextFrom(CParagraph& next);
    // To be called whenever the character count of a line changes or lines go: the known line
    // starts after it are forgotten.
    void LineCountChangedAt(size_t line) const
    {
        if (m_lineStarts.size() > line + 1) m_lineStarts.resize(line + 1);
    }

    std::optional<std::string> m_displayText;
    CLineTable<uint16_t> m_lineChars;
    CLineTable<uint32_t> m_lineExtents;
    // The starts of the first lines, each the sum of the counts before it (the last entry may be
    // the total of all lines): known from the top down as far as a line has been asked for, so a
    // line's start costs O(1) when lines are walked in order or asked near an edit.
    mutable std::vector<int32_t> m_lineStarts;
    uint16_t m_reservedWord = 0;
    CKeyedStyleList m_styles{10};
    uint32_t m_unavailable = 0;
    int32_t m_hidden = 0;
};

// Creates a paragraph of the type's runtime class; null for the reserved codes 10, 11, 17, 18
// and 21 and for codes outside the table; throws std::bad_alloc when the class makes nothing.
CParagraph* CreateParagraphObject(int code);
const CRuntimeClass* ParagraphTypeRuntimeClass(int code);
// The 39 runtime classes of the type table: the only classes a paragraph list loads.
const CArchiveClassRegistry& ParagraphClassRegistry();
// Entries of the rotating cost-record cache (10 at start-up; grows with nesting).
size_t GetCostCacheSize();
