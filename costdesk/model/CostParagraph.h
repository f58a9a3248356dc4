// The cost branch of the paragraph tree: every paragraph that carries a cost record and shows
// it as one formatted, tab-separated display line; the fifteen costbook cost-line kinds; the
// estimate branch and the estimate cost line.
#pragma once

#include "costdesk/model/Paragraph.h"

#include <string>
#include <vector>

class CParagraphList;
class CEstimateDocument;

// Headings of a costbook line: [0] the page heading (type 2), [1] the section heading (type 3);
// the array or either member may be null.
using CostHeadings = const CParagraph* const*;

class CCostBaseParagraph : public CParagraph {
    DECLARE_DYNAMIC(CCostBaseParagraph)
public:
    std::string GetOutputLineText(int line, uint32_t flags, int extra) const override;
    std::string GetLineText(int line, uint32_t flags, int extra) const override;
    int GetRangeText(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out) const override;
    std::string GetExportText(uint32_t flags, int offset) const override;
    std::string GetTextAt(uint32_t flags, int offset) const override;
    int GetLineStart(int line, uint32_t flags) const override;
    int GetLineCharCount(int line, uint32_t flags) const override;
    int32_t GetLineHeight(int line, uint32_t flags) const override;
    int32_t GetLineWidth(int line, uint32_t flags) const override;
    int GetTextLength(uint32_t flags) const override;
    CSize MeasureText(CSize& out, CDC* dc, uint32_t flags, int count, int start) override;
    int Draw(CDC* dc, int32_t x, int32_t y, uint32_t flags) override;
    int DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t flags, int line) override;
    int LayoutLine(CDC* dc, int32_t width, int32_t height, int line) override;
    int CharFromX(CDC* dc, int line, uint32_t flags, int32_t x) override;
    int32_t XFromChar(CDC* dc, int line, uint32_t flags, int count) override;

    // Layout index of an output line.
    virtual int GetLayoutIndex(int line, uint32_t flags) const = 0;
    // Formats an output line into the display text (a cache, so this is const).
    virtual int FormatLine(int line, uint32_t flags) const = 0;
    virtual int DisplayCharFromX(CDC* dc, int unused1, int32_t x, int unused2, int unused3, int unused4, int unused5);
    virtual int DrawDisplayText(CDC* dc, uint32_t flags, int32_t x, int32_t y, int32_t a, int b, int c, int d);

    // The display text as last formatted.
    const std::string& DisplayText() const;

protected:
    CCostBaseParagraph(CParagraphOwner* owner, int type) : CParagraph(owner, type) {}
    std::string& MutableDisplayText() const;
    // Lays the paragraph out on the shared reference context when it needs layout.
    void LayoutIfNeeded() const;
    // Stores the count and the measured extent of the display text at a layout index.
    void StoreLineMetrics(CDC* dc, int index);
    // Marks a layout index as known in height only: its text is formatted and measured when its
    // width or character count is first asked for (see MeasureDeferredLine).
    void DeferLineMetrics(int index, int32_t height);
    // Formats and measures a deferred layout index on the shared reference context, keeping the
    // height it was deferred with and the display text as it was. Kinds that defer override it.
    virtual void MeasureDeferredLine(int index);
    // Stores the count and width of the display text at a deferred layout index, measured on the
    // shared reference context; the height stays the one it was deferred with.
    void StoreDeferredLineMetrics(int index);

private:
    // Measures a layout index first when it was deferred.
    void MeasureIfDeferred(int index) const;
};

class CCostBookParagraph : public CCostBaseParagraph {
    DECLARE_DYNAMIC(CCostBookParagraph)
public:
    int GetLineCount(uint32_t flags) const override { (void)flags; return 1; }
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int GetLayoutIndex(int line, uint32_t flags) const override { (void)line; (void)flags; return 1; }
    int FormatLine(int line, uint32_t flags) const override { return FormatCostLine(line, flags); }
    CMatrixIdList GetMaterialMatrixIds() const override;
    CMatrixIdList GetEquipmentMatrixIds() const override;

    // Opens the kind's cost editor; non-zero when the user confirmed and the line changed.
    virtual int EditCosts(CostHeadings headings) = 0;
    // Builds the kind's display line; answers 1.
    virtual int FormatCostLine(int line, uint32_t flags) const = 0;
    // First stage of the source-line parse: attributes from the tag, display text, cleared
    // record and the field split. Answers the number of fields (0: refused).
    virtual int SplitColumns(int maxFields, std::vector<std::string>& columns, ParaParseStruct& record,
                             const std::string& data, const std::string& tag, int strict);

    // The column editor on this line; non-zero when the line changed.
    int EditColumns(CostHeadings headings, int resource, int columns, int recompute, int showUnit,
                    const std::string* suffix);

protected:
    CCostBookParagraph(CParagraphOwner* owner, int type) : CCostBaseParagraph(owner, type) {}
};

// Runs the column editor on a record and text; non-zero on OK with the record's six price slots,
// the unit and the fitted description handed back.
int RunCostColumnsDlg(int resource, std::string& unit, int columns, CostHeadings headings, ParaParseStruct& record,
                      std::string& text, const CStyle* style, int showUnit, const std::string* suffix);
// Fits an edited description into the width the text before the edit took; non-zero when it had
// to be shortened.
int FitDescriptionToColumns(std::string& description, const std::string& before, const CStyle* style,
                            int indentCount, const std::string* suffix, char indentChar);
// The column headings of a costbook line's dialogs: "Column n" for the kind's columns, replaced
// by the section heading's fields; the section text and the title come with them.
void GetCostColumnHeadings(CostHeadings headings, int columns, std::string out[6], std::string& section,
                           std::string& title);

// The price category of a multi-price kind.
enum class PriceCategory { Material, Labor, Equipment, TotalOnly };

class CCostBookMultiPriceParagraph : public CCostBookParagraph {
public:
    struct Info {
        int fields;          // fields of the source line
        int prices;          // price columns
        bool hasUnit;        // a unit field before the prices
        bool hasCraft;       // a craft field before the unit (HU3M)
        PriceCategory category;
        int editResource;
        int chooseResource;
        ColumnSpec spec;
    };
    virtual const Info& GetInfo() const = 0;

    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    void GetColumnSpec(ColumnSpec& out) const override;
    int FormatCostLine(int line, uint32_t flags) const override;
    int EditCosts(CostHeadings headings) override;
    CParagraphList* MakeEstimateLines(CostHeadings headings, int quiet) override;
    // Lets the user pick one price column; non-zero when a price was picked.
    virtual int ChooseCost(int& column, double& price, const std::string& unit, std::string& heading,
                           CostHeadings headings);

protected:
    CCostBookMultiPriceParagraph(CParagraphOwner* owner, int type) : CCostBookParagraph(owner, type) {}
};

// The hourly kinds' shared parse, display, editor and estimate lines.
class CCostBookHourlyParagraph : public CCostBookParagraph {
public:
    void GetColumnSpec(ColumnSpec& out) const override;
    int FormatCostLine(int line, uint32_t flags) const override;
    int EditCosts(CostHeadings headings) override;
    CParagraphList* MakeEstimateLines(CostHeadings headings, int quiet) override;

protected:
    CCostBookHourlyParagraph(CParagraphOwner* owner, int type) : CCostBookParagraph(owner, type) {}
    // fields: 6 or 7; withEquipment: field 6 is the equipment cost.
    int ParseHourly(const std::string& data, const std::string& tag, int flag, int fields, bool withEquipment);
    bool HasEquipmentColumn() const { return m_type == 19; }
};

class CCostEstParagraph : public CCostBaseParagraph {
    DECLARE_DYNAMIC(CCostEstParagraph)
public:
    int FormatLine(int line, uint32_t flags) const override;
    CMatrixIdList GetEquipmentMatrixIds() const override;
    CMatrixIdList GetLaborMatrixIds() const override;
    CMatrixIdList GetMaterialMatrixIds() const override;
    int GetLayoutIndex(int line, uint32_t flags) const override { (void)line; (void)flags; return 0; }

    virtual void LayoutOutputLine(CDC* dc, int index);
    // Writes the display text of a layout index; 0 for an index the kind does not have.
    virtual int FormatOutputLine(int index, uint32_t flags) const;

protected:
    CCostEstParagraph(CParagraphOwner* owner, int type) : CCostBaseParagraph(owner, type) {}
    // Construction: the caption string becomes the root text.
    void InitCaption(unsigned id);
    // The owner as an estimate document, or null.
    const CEstimateDocument* EstimateOwner() const;
};

// Output mode of an estimate line's flags: 0 screen and rich text, 1 tab-separated, 2 fixed
// width, 3 comma-separated.
int EstimateOutputMode(uint32_t flags);

// The one-line label-and-amount kinds (sums, markups, taxes): one line, laid out twice, layout
// index 0 for the plain amount and 1 for the adjusted one.
class CAmountLineParagraph : public CCostEstParagraph {
public:
    // The text up to the last tab is the label; the amount follows it.
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int GetLineCount(uint32_t flags) const override { (void)flags; return 1; }
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int GetLayoutIndex(int line, uint32_t flags) const override;
    int FormatOutputLine(int index, uint32_t flags) const override;

protected:
    CAmountLineParagraph(CParagraphOwner* owner, int type) : CCostEstParagraph(owner, type) {}
    // The line of the output mode in flags (adjusted with DISPLAY_ADJUSTED) into the display text.
    virtual int WriteAmountLine(uint32_t flags) const = 0;
};

// The one-line sum kinds (estimate subtotal and total, total-only column total): label and amount.
class CEstimateSumParagraph : public CAmountLineParagraph {
public:
    // The amount line into the display text.
    virtual int FormatSumLine(uint32_t flags) const = 0;

protected:
    CEstimateSumParagraph(CParagraphOwner* owner, int type) : CAmountLineParagraph(owner, type) {}
    int WriteAmountLine(uint32_t flags) const override { return FormatSumLine(flags); }
    // Label and amount in the layout of the subtotal, markup and tax lines.
    void WriteLabelAmount(uint32_t flags, std::string label, double amount) const;
};

class CMarkupBaseParagraph : public CAmountLineParagraph {
    DECLARE_DYNAMIC(CMarkupBaseParagraph)
public:
    void PreSerialize(CArchive& ar, int fileVersion) override;
    void PostSerialize(CArchive& ar, int fileVersion) override;
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    virtual int FormatMarkupLine(uint32_t flags, std::string& out) const;
    std::string& GetRateText(std::string& out) const;
    // The line format of an output mode (0 screen, 1 tab, 2 fixed width, 3 comma).
    virtual int GetLineFormat(uint32_t flags) const;
    // Qty = rate; Unit "1" for a percentage, "0" for a fixed amount.
    void SetRate(double rate, int isPercent);

protected:
    CMarkupBaseParagraph(CParagraphOwner* owner, int type);
    // The document's record of this markup.
    virtual ParaParseStruct& ComputeAmount(const CEstimateDocument& doc, int adjusted, ParaParseStruct& out) const;
    int WriteAmountLine(uint32_t flags) const override;
};

class CParagraphTaxBase : public CAmountLineParagraph {
    DECLARE_DYNAMIC(CParagraphTaxBase)
public:
    virtual double GetAmount(uint32_t flags) const;
    virtual std::string& GetCaption(std::string& out) const;
    void FormatTaxLine(uint32_t flags, std::string& out) const;

protected:
    CParagraphTaxBase(CParagraphOwner* owner, int type) : CAmountLineParagraph(owner, type) {}
    int WriteAmountLine(uint32_t flags) const override;
};

// ---- kinds ----

#define TOLVANE_COST_KIND_BEGIN(name, base, code)                                                    \
    class name : public base {                                                                       \
        DECLARE_SERIAL(name)                                                                         \
    public:                                                                                          \
        static constexpr int TypeCode = code;                                                        \
        name() : base(nullptr, code) {}                                                              \
                                                                                                     \
    protected:                                                                                       \
        name(CParagraphOwner* owner, int type) : base(owner, type) {}                                \
                                                                                                     \
    public:

#define TOLVANE_MULTI_PRICE_KIND(name, code)                                                          \
    TOLVANE_COST_KIND_BEGIN(name, CCostBookMultiPriceParagraph, code)                                \
    const Info& GetInfo() const override;                                                            \
    };

TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_2M, 4)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_3E, 5)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_3M, 6)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_U2M, 7)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_4L, 8)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_4M, 9)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_U3M, 12)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_HU3M, 13)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_5M, 15)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_U4M, 16)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_6M, 20)
TOLVANE_MULTI_PRICE_KIND(CParagraphPT_COST_U3T, 41)

TOLVANE_COST_KIND_BEGIN(CParagraphPT_COST_HUMLT, CCostBookHourlyParagraph, 14)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
};
TOLVANE_COST_KIND_BEGIN(CParagraphPT_COST_HUMLET, CCostBookHourlyParagraph, 19)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
};
TOLVANE_COST_KIND_BEGIN(CParagraphPT_COST_HUMLTS, CParagraphPT_COST_HUMLT, 43)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
};

class CParagraphPT_ESTCOST : public CCostEstParagraph {
    DECLARE_SERIAL(CParagraphPT_ESTCOST)
public:
    static constexpr int TypeCode = 26;
    // A new line without owner, quantity 1.0, marked changed.
    CParagraphPT_ESTCOST();

protected:
    CParagraphPT_ESTCOST(CParagraphOwner* owner, int type) : CCostEstParagraph(owner, type) {}

public:
    void GetColumnSpec(ColumnSpec& out) const override;
    CMatrixIdList GetEquipmentMatrixIds() const override { return CCostEstParagraph::GetEquipmentMatrixIds(); }
    CMatrixIdList GetLaborMatrixIds() const override { return CCostEstParagraph::GetLaborMatrixIds(); }
    CMatrixIdList GetMaterialMatrixIds() const override { return CCostEstParagraph::GetMaterialMatrixIds(); }
    std::string GetDescription() const override;
    int EditProperties() override;
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int GetLineCount(uint32_t flags) const override;
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int GetLayoutIndex(int line, uint32_t flags) const override;
    int FormatOutputLine(int index, uint32_t flags) const override;
    // The cost-information dialog on this line; each argument may be null. 1 after OK.
    virtual int EditCostInfo(std::string* title, std::string* description, uint32_t* extra);
    // When the line's craft is craft (case-sensitive): SetLaborRate(rate).
    void ApplyCraftRate(const std::string& craft, double rate);
    void SetLaborRate(double rate);
    // A new line with an owner (the insert command): quantity 1.0.
    static CParagraphPT_ESTCOST* CreateWithOwner(CParagraphOwner* owner);

protected:
    void MeasureDeferredLine(int index) override;

private:
    int FormatEstimateLine(uint32_t variantFlags) const;
};

#define TOLVANE_CAPTIONED_KIND_BEGIN(name, base, code, caption)                                      \
    class name : public base {                                                                       \
        DECLARE_SERIAL(name)                                                                         \
    public:                                                                                          \
        static constexpr int TypeCode = code;                                                        \
        static constexpr unsigned CaptionId = caption;                                               \
        name() : base(nullptr, code) { InitCaption(caption); }                  \
                                                                                                     \
    protected:                                                                                       \
        name(CParagraphOwner* owner, int type) : base(owner, type) { InitCaption(caption); } \
                                                                                                     \
    public:

TOLVANE_COST_KIND_BEGIN(CParagraphPT_SUBTOTAL_MARKER, CCostEstParagraph, 22)
    int EditProperties() override;
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int GetLineCount(uint32_t flags) const override { (void)flags; return 2; }
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int GetLayoutIndex(int line, uint32_t flags) const override;
    int FormatOutputLine(int index, uint32_t flags) const override;
    virtual int FormatAmountLine(uint32_t flags) const;
    virtual int GetCaption(uint32_t flags) const;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_EST_TOTAL_MMLE, CCostEstParagraph, 30, 146)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int GetLineCount(uint32_t flags) const override { (void)flags; return 2; }
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int GetLayoutIndex(int line, uint32_t flags) const override;
    int FormatOutputLine(int index, uint32_t flags) const override;
    virtual int GetCaptionText(uint32_t flags) const;
    int FormatAmountLine(uint32_t flags) const;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_EST_TOTAL_SUBS, CEstimateSumParagraph, 31, 145)
    int FormatSumLine(uint32_t flags) const override;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_ESTIMATE_SUBTOTAL, CEstimateSumParagraph, 33, 144)
    int FormatSumLine(uint32_t flags) const override;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_ESTIMATE_TOTAL, CEstimateSumParagraph, 27, 134)
    int FormatSumLine(uint32_t flags) const override;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_MARKUP_OVERHEAD, CMarkupBaseParagraph, 23, 132)
protected:
    ParaParseStruct& ComputeAmount(const CEstimateDocument& doc, int adjusted, ParaParseStruct& out) const override;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_MARKUP_PROFIT, CMarkupBaseParagraph, 24, 133)
protected:
    ParaParseStruct& ComputeAmount(const CEstimateDocument& doc, int adjusted, ParaParseStruct& out) const override;
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_MARKUP_CONTINGENCY, CMarkupBaseParagraph, 42, 238)
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_TAX_MATERIALS, CParagraphTaxBase, 34, 156)
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_TAX_LABOR, CParagraphTaxBase, 35, 157)
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_TAX_EQUIPMENT, CParagraphTaxBase, 36, 158)
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_TAX_SUBS, CParagraphTaxBase, 37, 159)
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_TAX_CONTRACT, CParagraphTaxBase, 38, 160)
};
TOLVANE_CAPTIONED_KIND_BEGIN(CParagraphPT_GRAND_TOTAL, CParagraphTaxBase, 39, 161)
    std::string& GetCaption(std::string& out) const override;
};

#undef TOLVANE_CAPTIONED_KIND_BEGIN
#undef TOLVANE_MULTI_PRICE_KIND
#undef TOLVANE_COST_KIND_BEGIN
