// The cost column editor on a costbook line, and fitting an edited description back into the
// line's columns.
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "platform/base/base.h"
#include "platform/ui/ui.h"

namespace {

int32_t TabbedWidth(CDC* dc, const CStyle* style, const std::string& text)
{
    CSize size;
    GetTabbedTextExtent(size, dc, style, text.c_str(), static_cast<int>(text.size()));
    return size.cx;
}

} // namespace

// Fills all six slots of out: the first columns slots get placeholders such as "Column 1", the
// rest stay empty. A null headings leaves just those placeholders, with section and title empty.
void GetCostColumnHeadings(CostHeadings headings, int columns, std::string out[6], std::string& section,
                           std::string& title)
{
    for (int i = 0; i < 6; ++i) out[i] = i < columns ? "Column " + std::to_string(i + 1) : std::string();
    section.clear();
    title.clear();
    if (!headings) return;
    if (const CParagraph* page = headings[0]) title = page->GetExportText(0, 0);
    if (const CParagraph* sectionHeading = headings[1]) {
        section = sectionHeading->GetLeadingField();
        std::vector<std::string> fields;
        sectionHeading->SplitTrailingFields(fields, 6);
        // Trailing fields replace the placeholders from the left, and slots past the last field
        // keep theirs. A heading whose first field starts with "Craft@" labels cost figures, not
        // price columns, so it is passed over.
        if (!fields.empty() &&
            !(fields[0].size() >= 6 && platform::EqualNoCase(fields[0].substr(0, 6), "Craft@"))) {
            for (size_t i = 0; i < fields.size(); ++i) out[i] = fields[i];
        }
    }
}

// Rebuilds description as indent, trimmed text and closing tabs, so that it ends where the text in
// before ended. Returns 0 when it fits and 1 when the text had to be cut; description is rewritten
// in both cases.
int FitDescriptionToColumns(std::string& description, const std::string& before, const CStyle* style,
                            int indentCount, const std::string* suffix, char indentChar)
{
    const TabStop stop = style ? style->GetTabStop(3) : TabStop{0, TAB_LEFT};
    size_t k = description.find_first_not_of(' ');
    if (k == std::string::npos) k = description.size();
    // Leading spaces in the new text set the indent; without them the caller's count applies. An
    // indentCount of 5 gives five spaces, but three tabs once the cap below has acted.
    if (k == 0) k = static_cast<size_t>(std::max(0, indentCount));
    if (indentChar == '\t' && k > 3) k = 3;
    const std::string trimmed = TrimBlanksTabs(description);
    const std::string prefix(k, indentChar);
    description = prefix + trimmed + "\t";

    CReferenceDCUse use;
    CDC* dc = use.Get();
    const bool withSuffix = suffix && stop.alignment == TAB_RIGHT;
    auto measure = [&](const std::string& text) { return TabbedWidth(dc, style, withSuffix ? text + *suffix : text); };
    int32_t target = TabbedWidth(dc, style, before);
    // A line that had no text yet has no width to match, so the style's tab stop is the target
    // instead.
    if (target == 0) target = stop.position;

    int32_t width = measure(description);
    // Every tab moves on to a later stop; the bound only guards against a style that stops moving.
    for (int guard = 0; width < target && guard < 1024; ++guard) {
        description += '\t';
        int32_t next = measure(description);
        if (next <= width) break;
        width = next;
    }
    if (width <= target) return 0;
    size_t n = trimmed.empty() ? 0 : trimmed.size() - 1;
    // Looks for the longest shortened text whose single closing tab lands exactly on the target,
    // dropping one character at a time from the end.
    for (; n >= 1; --n) {
        if (measure(prefix + trimmed.substr(0, n) + "\t") == target) break;
    }
    description = prefix + trimmed.substr(0, n) + "\t";
    return 1;
}

int RunCostColumnsDlg(int resource, std::string& unit, int columns, CostHeadings headings, ParaParseStruct& record,
                      std::string& text, const CStyle* style, int showUnit, const std::string* suffix)
{
    std::unique_ptr<CCostColumnsRequest> dlg = CreateCostColumnsRequest(resource);
    if (!dlg) return 0;
    GetCostColumnHeadings(headings, columns, dlg->headings, dlg->section, dlg->title);
    dlg->description = TrimBlanksTabs(text);
    int indent = 0;
    char indentChar = '\t';
    NoteIndentation(text, indent, indentChar);
    dlg->unit = unit;
    dlg->showUnit = showUnit != 0;
    for (int i = 0; i < 6; ++i) dlg->values[i] = record.GetColumnValue(i);

    std::string fitted;
    // Runs until the text fits, the user accepts truncation or the dialog is cancelled. Each round
    // measures against the untouched text, so a refused attempt does not shift the target.
    for (;;) {
        if (dlg->DoModal() != 1) return 0;
        const std::string kept = dlg->description;
        fitted = kept;
        if (FitDescriptionToColumns(fitted, text, style, indent, suffix, indentChar) &&
            platform::ui::MessageBox("Given description is too long.  Truncate it?", std::string(),
                                     platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION) != platform::ui::IDYES) {
            // The fitting worked on a copy, so the dialog reopens with the full wording the user
            // typed.
            dlg->description = kept;
            continue;
        }
        break;
    }
    // The caller's record, unit and text change only from here on, after the last way to cancel.
    for (int i = 0; i < 6; ++i) record.ColumnSlot(i) = dlg->values[i].GetValue();
    unit = dlg->unit;
    text = fitted;
    return 1;
}

int CCostBookParagraph::EditColumns(CostHeadings headings, int resource, int columns, int recompute, int showUnit,
                                    const std::string* suffix)
{
    // The dialog works on copies, so a cancel leaves the paragraph as it was.
    ParaParseStruct record = GetCosts();
    std::string text = GetText();
    std::string unit = record.Unit;
    int result = RunCostColumnsDlg(resource, unit, columns, headings, record, text, GetStyle(), showUnit, suffix);
    if (result) {
        record.Unit = unit;
        SetCosts(&record, recompute);
        SetText(text);
    }
    return result;
}
