// Costbook lines to estimate lines: the builders of the multi-price and the hourly kinds.
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"
#include "platform/base/base.h"

#include <memory>

namespace {

// The list being built; everything in it is deleted unless it is handed to the caller.
struct Lines {
    // The list is owned here from the start, so an exception in any later step of a builder still
    // reaches the destructor and deletes the lines built so far.
    std::unique_ptr<CParagraphList> list = std::make_unique<CParagraphList>();
    ~Lines()
    {
        if (list) list->RemoveAll(true);
    }
    template <class T> T* Append(T* p)
    {
        // The guard owns the new line until AddTail has returned; an exception there would
        // otherwise leak it. Afterwards the list is the owner and the returned pointer only
        // borrows.
        std::unique_ptr<T> owned(p);
        list->AddTail(p);
        return owned.release();
    }
    void Cancel()
    {
        // The list object itself is kept, so while the exception unwinds the destructor calls
        // RemoveAll once more on an already emptied list.
        list->RemoveAll(true);
        throw CUserException();
    }
    // Leaves the member null, which is what makes the destructor skip its RemoveAll and lets the
    // caller keep the lines.
    CParagraphList* Release() { return list.release(); }
};

CParagraphPT_TEXT* NewTextLine(CParagraphOwner* owner, const std::string& text)
{
    auto line = std::make_unique<CParagraphPT_TEXT>();
    line->SetOwner(owner);
    line->SetText(text);
    return line.release();
}

CParagraphPT_ESTCOST* NewEstimateLine(CParagraphOwner* owner, const std::string& text)
{
    auto line = std::make_unique<CParagraphPT_ESTCOST>();
    line->SetOwner(owner);
    line->SetQuantity(1.0);
    line->SetText(text);
    return line.release();
}

// The costbook line's attributes for the estimate line: picture, bold range, Long and Tabs go.
void CopyAttributesForEstimate(const CParagraph& from, CParagraph& to)
{
    const CParagraphAttributes* a = from.GetAttributes();
    if (!a) return;
    // Works on a copy so that the clearing below does not touch the costbook line's own
    // attributes.
    CParagraphAttributes copy = *a;
    copy.ClearPicture();
    copy.ClearBold();
    copy.ClearLong();
    copy.ClearTabs();
    to.SetAttributes(copy);
}

void GiveOrigin(const CParagraph& from, CParagraph& to)
{
    const CParagraphAttributes* a = from.GetAttributes();
    if (!a || !a->HasOrigin()) return;
    uint16_t book = 0, page = 0;
    uint32_t record = 0;
    a->GetOrigin(book, page, record);
    // Starts from fresh attributes, so the target receives the origin and none of the source
    // line's other settings.
    CParagraphAttributes origin;
    origin.SetOrigin(book, page, record);
    to.SetAttributes(origin);
}

std::string PageTitle(CostHeadings headings)
{
    // The first heading serves as the page title; a null array or a null first entry gives an
    // empty title, and then no title line is added.
    const CParagraph* page = headings ? headings[0] : nullptr;
    return page ? TrimBlanksTabs(page->GetExportText(0, 0)) : std::string();
}

CCurrency& CategoryField(ParaParseStruct& r, PriceCategory category)
{
    // Any category other than the three named ones falls to the material field.
    switch (category) {
    case PriceCategory::Labor: return r.UnitLabor;
    case PriceCategory::Equipment: return r.UnitEquipment;
    case PriceCategory::TotalOnly: return r.UnitTotalOnly;
    default: return r.UnitMaterial;
    }
}

// The estimate line's dialog over the built lines: the page title goes first when asked for (with
// the source line's origin when titleOrigin), and the edited description replaces the text
// line's text, or removes the text line when it is empty. Cancel throws.
void EditEstimateLines(const CParagraph& source, Lines& lines, CParagraphPT_ESTCOST& estimate, CParagraph* textLine,
                       CostHeadings headings, bool titleOrigin)
{
    std::string edited = textLine ? TrimBlanksTabs(textLine->GetText()) : std::string();
    uint32_t paste = static_cast<uint32_t>(GetPasteCostlineTitles());
    std::string title = PageTitle(headings);
    CopyAttributesForEstimate(source, estimate);
    // Cancel throws and does not return, so the paste setting below is stored only after the
    // dialog was accepted, and the lines are still unchanged by the edited texts.
    if (!estimate.EditCostInfo(&title, &edited, &paste)) lines.Cancel();
    SetPasteCostlineTitles(static_cast<int>(paste));
    if (paste && !title.empty()) {
        // Held by the guard until AddHead has taken it; release comes after the insertion so that
        // a throw there cannot leak the line.
        std::unique_ptr<CParagraph> titleLine(NewTextLine(source.GetOwner(), title));
        if (titleOrigin) GiveOrigin(source, *titleLine);
        lines.list->AddHead(titleLine.get());
        titleLine.release();
    }
    if (textLine) {
        edited = TrimBlanksTabs(edited);
        if (edited.empty()) {
            // The line must leave the list before it is deleted, or the list would keep a dangling
            // pointer and delete it again later. The caller's textLine is invalid from here on,
            // which is why both builders call this function as their last step before Release.
            lines.list->RemoveAt(lines.list->FindIndexed(textLine));
            delete textLine;
        } else {
            textLine->SetText(edited);
        }
    }
}

} // namespace

CParagraphList* CCostBookMultiPriceParagraph::MakeEstimateLines(CostHeadings headings, int quiet)
{
    Lines lines;
    const std::string full = GetText();
    const std::string description = TrimBlanksTabs(full);
    // The trimmed text only decides whether a text line is made; the line itself starts with the
    // untrimmed text.
    CParagraph* textLine = description.empty() ? nullptr : lines.Append(NewTextLine(m_owner, full));
    CParagraphPT_ESTCOST* estimate = lines.Append(NewEstimateLine(m_owner, full));

    ParaParseStruct record;
    if (const ParaParseStruct* stored = GetCostRecord()) record = *stored;
    record.Qty = 1.0;
    // The stored unit prices are dropped, as they stand for alternative columns. One chosen column
    // is put back below; in quiet mode, or with a price of zero, all four stay 0.
    record.UnitMaterial = record.UnitLabor = record.UnitEquipment = record.UnitTotalOnly = 0.0;

    if (!quiet) {
        int column = 0;
        double price = 0.0;
        std::string heading;
        if (!ChooseCost(column, price, record.Unit, heading, headings)) lines.Cancel();
        if (price != 0.0) {
            const ParaParseStruct* stored = GetCostRecord();
            // The variable price only tells whether there is something to take over; the amount
            // itself is read from the stored record by column number, into the field of this
            // line's category.
            CategoryField(record, GetInfo().category) = stored ? stored->GetColumnValue(column) : 0.0;
            if (textLine && !heading.empty()) {
                // A heading that starts with "Column " in any letter case is a mere number and
                // adds nothing to the text. With the description "Gravel", "Column 3" leaves
                // "Gravel", while "Per ton" gives "Gravel, Per ton".
                bool numbered = heading.size() >= 7 && platform::EqualNoCase(heading.substr(0, 7), "Column ");
                textLine->SetText(numbered ? description : description + ", " + heading);
            }
        }
    }
    estimate->SetCosts(&record, 0);

    if (!quiet) EditEstimateLines(*this, lines, *estimate, textLine, headings, false);
    return lines.Release();
}

CParagraphList* CCostBookHourlyParagraph::MakeEstimateLines(CostHeadings headings, int quiet)
{
    Lines lines;
    const std::string full = GetText();
    const std::string description = TrimBlanksTabs(full);
    CParagraph* textLine = nullptr;
    if (!description.empty()) {
        textLine = lines.Append(NewTextLine(m_owner, full));
        // Here the text line carries the origin too, and the dialog step is called with
        // titleOrigin set, so a pasted title gets it as well; the multi-price builder does
        // neither.
        GiveOrigin(*this, *textLine);
    }
    CParagraphPT_ESTCOST* estimate = lines.Append(NewEstimateLine(m_owner, full));

    ParaParseStruct record;
    if (const ParaParseStruct* stored = GetCostRecord()) record = *stored;
    // Unlike the multi-price builder, this one keeps the stored unit prices and resets just the
    // quantity, so the estimate line starts as one unit of the costbook item.
    record.Qty = 1.0;
    estimate->SetCosts(&record, 1);

    if (!quiet) EditEstimateLines(*this, lines, *estimate, textLine, headings, true);
    return lines.Release();
}
