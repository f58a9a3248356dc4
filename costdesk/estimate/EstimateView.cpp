/*
 * Turns commands, keys, clipboard data and drops into changes to the estimate behind the view,
 * then brings caret, layout, page count and totals up to date. Commands are offered to OnCommand
 * first and go on to CParagraphView when it declines them. Most edits record undo before they
 * touch the document: a snapshot for structural changes, or a smaller record for a change inside
 * one text line. Lines added at the end go in front of the end marker, so those paths place the
 * caret with CaretToAppendLine before they insert. Pasted and dropped lines are inserted first and
 * the estimate is recalculated afterwards. The bits in m_displayOptions are shared by layout,
 * totals, copying, pasting, searching and the selection record.
 */
#include "costdesk/estimate/EstimateView.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTextType = 0;
constexpr int kSubtotalType = CParagraphPT_SUBTOTAL_MARKER::TypeCode;

// Null counts as not text, so the result of GetCurrentParagraph() can be passed in directly, and a
// true result also proves the pointer usable.
bool IsText(const CParagraph* paragraph) { return paragraph && paragraph->GetType() == kTextType; }

// Whether pasted paragraphs are one text line and nothing else a paste would insert.
bool IsOneTextLine(const CParagraphList& extract)
{
    // Types that are not editable are skipped, so one text line plus such lines still passes. A
    // second editable paragraph, or one that is not text, fails at once, and a list with nothing
    // editable gives false.
    const CParagraph* line = nullptr;
    for (POSITION pos = extract.GetHeadPosition(); pos;) {
        const CParagraph* paragraph = extract.GetNext(pos);
        if (!ParagraphTypeIsEditable(paragraph->GetType())) continue;
        if (line || !IsText(paragraph)) return false;
        line = paragraph;
    }
    return line != nullptr;
}

// The caller owns the result until an insert call takes it. Paths that show a dialog first hold it
// in a unique_ptr, so that cancelling deletes it.
CParagraph* NewParagraph(CEstimateDoc& doc, int type)
{
    CParagraph* paragraph = CreateParagraphObject(type);
    paragraph->SetOwner(&doc);
    return paragraph;
}

std::string ClipboardBusyText()
{
    std::string text = platform::ui::Strings().Load(CEstimateView::IDS_CLIPBOARD_BUSY);
    // Used when the string table has no text for this message, so that the box is not blank.
    if (text.empty()) text = "The Clipboard is currently in use by another application.  Please try again later.";
    return text;
}

} // namespace

CEstimateView::CEstimateView(CEstimateDoc& document) : CParagraphView(document), m_estimate(document) {}

CEstimateView::~CEstimateView() = default;

bool CEstimateView::TakeSnapshot() { return m_estimate.SaveUndoState() != FALSE; }

// ---- updates ----

void CEstimateView::OnInitialUpdate()
{
    // Settled before the base class does its initial update, so that update already sees the final
    // choice of columns.
    SetShowAdjusted(m_estimate.HasColumnAdjustments() != FALSE);
    CParagraphView::OnInitialUpdate();
}

void CEstimateView::OnUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject)
{
    // Only a recalculation that names no object is handled here; every other hint goes to the base
    // class.
    if (!(hint & CEstimateDoc::HINT_RECALCULATED) || hintObject) {
        CParagraphView::OnUpdate(sender, hint, hintObject);
        return;
    }
    CReferenceDCUse dc;
    // The order matters: the document lays out its paragraphs against the reference DC, the view
    // then rebuilds its lines, and only then is the caret placed again from its stored line and
    // offset.
    m_document.LayoutParagraphs(dc.Get(), m_document.GetPageWidth(), m_document.GetPageHeight(), TRUE);
    // A recalculation does not move the caret off its line.
    RebuildLayout(static_cast<int>(hint));
    UpdateCaretPosition(m_caretLine, m_caretOffset);
    if (m_window) {
        m_window->Invalidate(nullptr, false);
        m_window->UpdateNow();
    }
}

void CEstimateView::ShowHeading(const std::string& text, int flag)
{
    if (m_frame) m_frame->SetTitleText(text, flag);
}

bool CEstimateView::OnViewCommand(unsigned id)
{
    // This view's handlers win over the base class. Select all, go to first or last line and show
    // pictures are listed in HandlesCommand but declined by OnCommand, so they reach the base
    // class here.
    if (OnCommand(id)) return true;
    return CParagraphView::OnViewCommand(id);
}

void CEstimateView::OnSetFocus()
{
    // The document keeps a single set of output flags, so with several views on one estimate the
    // view that last took the focus decides them.
    m_estimate.m_outputFlags = m_displayOptions;
    CParagraphView::OnSetFocus();
}

// ---- end marker ----

// Asked on every toolbar refresh: the marker is looked for from the last line up, past the
// total lines that follow it, never through the estimate's own lines.
int CEstimateView::FindEndLine() const
{
    POSITION seen = nullptr;
    for (int line = GetLineCount() - 1; line >= 1; --line) {
        const POSITION at = GetLine(line).paragraph;
        if (!at || at == seen) continue;
        seen = at;
        const CParagraph* paragraph = m_document.GetAt(at);
        if (paragraph && paragraph->GetType() == kEndMarkerType) return line;
    }
    return -1;
}

int CEstimateView::FindAppendLine() const
{
    const int end = FindEndLine();
    return end >= 0 ? end - 1 : GetLineCount() - 1;
}

void CEstimateView::CaretToAppendLine() { UpdateCaretAndScroll(FindAppendLine(), 0, true); }

// Without a window there is no printer page to ask about, and an empty rectangle is passed
// instead.
void CEstimateView::CountPages() { PreparePrintPages(m_window ? m_window->GetPrinterPageRect() : CRect{}); }

// The new paragraph goes in front only when the caret stands at the very start of a paragraph.
// Offset 0 on the second line of a wrapped paragraph still means after it. The document takes over
// the pointer, and the result tells which side was chosen.
bool CEstimateView::InsertByCaretRule(CParagraph* paragraph)
{
    const POSITION at = GetCurrentParagraphId();
    const bool before = m_caretOffset == 0 && m_caretLine >= 0 && m_caretLine < GetLineCount() &&
                        GetLine(m_caretLine).lineInParagraph == 0;
    if (before)
        m_document.InsertParagraphBefore(at, paragraph);
    else
        m_document.InsertParagraphAfter(at, paragraph);
    return before;
}

// ---- commands ----

bool CEstimateView::HandlesCommand(unsigned id)
{
    // Keep this list in step with the switch in OnCommand: an id handled there but absent here is
    // reported as not handled by this view.
    static constexpr unsigned kCommands[] = {
        ID_EDIT_CHANGE_COST_LINE, ID_INSERT_TEXT_LINE, ID_INSERT_COST_LINE, ID_INSERT_SUBTOTAL, ID_EDIT_MARKUP,
        ID_EDIT_MARKUP_BOOK, ID_GO_TO_PAGE, ID_DOUBLE_SPACE, ID_SHOW_PERCENT_CHANGES, ID_SET_PERCENT_CHANGES,
        ID_SET_PERCENT_CHANGES_BOOK, ID_SHOW_UNIT_COSTS, ID_EDIT_TAX_RATES, ID_EDIT_TAX_RATES_BOOK, ID_PASTE_AT_END,
        ID_SHOW_PICTURES, ID_HIDE_COMPONENT_COSTS, ID_PLACE_ORDER, ID_SOURCE_DETAILS, ID_EDIT_COPY, ID_EDIT_CUT,
        ID_EDIT_PASTE, ID_EDIT_UNDO, ID_EDIT_SELECT_ALL, ID_GO_FIRST_LINE, ID_GO_LAST_LINE};
    for (unsigned command : kCommands)
        if (command == id) return true;
    return false;
}

bool CEstimateView::OnCommand(unsigned id)
{
    switch (id) {
    case ID_EDIT_CHANGE_COST_LINE: ChangeCostLine(); return true;
    case ID_INSERT_TEXT_LINE: InsertTextLine(); return true;
    case ID_INSERT_COST_LINE: InsertCostLine(); return true;
    case ID_INSERT_SUBTOTAL: InsertOrEditSubtotal(); return true;
    case ID_EDIT_MARKUP:
    case ID_EDIT_MARKUP_BOOK: m_estimate.EditMarkup(); return true;
    case ID_SET_PERCENT_CHANGES:
    case ID_SET_PERCENT_CHANGES_BOOK:
        // If the snapshot fails the dialog does not open, yet the command still counts as handled,
        // so the base class does not get to try it.
        if (TakeSnapshot()) m_estimate.EditColumnPercents(m_displayOptions);
        return true;
    case ID_EDIT_TAX_RATES:
    case ID_EDIT_TAX_RATES_BOOK:
        if (TakeSnapshot()) m_estimate.EditTaxRates();
        return true;
    case ID_DOUBLE_SPACE:
    case ID_SHOW_UNIT_COSTS:
    case ID_SHOW_PERCENT_CHANGES:
    case ID_HIDE_COMPONENT_COSTS: ToggleDisplayOption(id); return true;
    case ID_PASTE_AT_END: PasteAtEstimateEnd(); return true;
    case ID_EDIT_COPY: Copy(); return true;
    case ID_EDIT_CUT: Cut(); return true;
    case ID_EDIT_PASTE: Paste(); return true;
    case ID_GO_TO_PAGE: GoToEstimatePage(); return true;
    case ID_SOURCE_DETAILS: ShowSourceCostBookDetails(); return true;
    case ID_PLACE_ORDER: return true; // orders run through the Order popup and the Order Now pane
    case ID_EDIT_UNDO:
        m_estimate.Undo();
        // Undo can bring lines back or take them away, so the pages are counted again.
        CountPages();
        return true;
    default: return false;
    }
}

// Ids without a case keep the default state of CEstimateCommandState.
CEstimateCommandState CEstimateView::GetCommandState(unsigned id) const
{
    CEstimateCommandState state;
    const CParagraph* paragraph = GetCurrentParagraph();
    const bool selection = !m_selection.IsEmptyOrNone();
    switch (id) {
    case ID_EDIT_CHANGE_COST_LINE: state.enabled = paragraph && ParagraphTypeIsCost(paragraph->GetType()); break;
    case ID_INSERT_COST_LINE:
    case ID_INSERT_SUBTOTAL: {
        const int end = FindEndLine();
        state.enabled = !(end >= 0 && m_caretLine >= end && !(paragraph && paragraph->GetType() == kEndMarkerType));
        break;
    }
    case ID_EDIT_PASTE: {
        const int end = FindEndLine();
        state.enabled = (end < 0 || m_caretLine < end) && PriorityFormat() != 0;
        break;
    }
    case ID_DOUBLE_SPACE: state.checked = (m_displayOptions & DOUBLE_SPACE) != 0; break;
    case ID_SHOW_UNIT_COSTS: state.checked = (m_displayOptions & SHOW_UNIT_COSTS) != 0; break;
    case ID_SHOW_PERCENT_CHANGES:
        state.enabled = m_estimate.HasColumnAdjustments() != FALSE;
        state.checked = (m_displayOptions & SHOW_ADJUSTED) != 0;
        break;
    case ID_SET_PERCENT_CHANGES: state.checked = (m_displayOptions & SHOW_ADJUSTED) != 0; break;
    case ID_HIDE_COMPONENT_COSTS: state.checked = (m_displayOptions & HIDE_COMPONENT_COSTS) != 0; break;
    case ID_SHOW_PICTURES: state.enabled = false; break;
    case ID_SOURCE_DETAILS: state.enabled = paragraph != nullptr; break;
    case ID_PLACE_ORDER: state.enabled = m_orders && m_orders->HasOrderTargets(); break;
    case ID_EDIT_COPY:
    case ID_EDIT_CUT: state.enabled = selection; break;
    case ID_EDIT_UNDO: state.enabled = m_estimate.CanUndo() != FALSE; break;
    default: break;
    }
    return state;
}

std::string CEstimateView::GetPaneText(unsigned paneId) const
{
    // The argument selects the set of totals, 1 for the adjusted columns and 0 for the plain ones,
    // so the panes follow the same option as the display.
    const ParaParseStruct totals = m_estimate.GetTotals((m_displayOptions & SHOW_ADJUSTED) ? 1 : 0);
    CCurrency value;
    int decimals = 2;
    switch (paneId) {
    case ID_PANE_HOURS:
        value = totals.TotalHours;
        decimals = 1;
        break;
    case ID_PANE_MATERIAL: value = totals.TotalMaterial; break;
    case ID_PANE_LABOR: value = totals.TotalLabor; break;
    case ID_PANE_EQUIPMENT: value = totals.TotalEquipment; break;
    case ID_PANE_TOTAL:
        // Total-only amounts have no pane of their own, so this can exceed the sum of the other
        // money panes. Material 100, labor 50, equipment 25 and total-only 10 show 185 here, not
        // 175. Hours are not part of it.
        value = totals.TotalMaterial.GetValue() + totals.TotalLabor.GetValue() + totals.TotalEquipment.GetValue() +
                totals.TotalTotalOnly.GetValue();
        break;
    default: return {};
    }
    return value.Format(decimals, true, false, true);
}

void CEstimateView::ChangeCostLine()
{
    CParagraph* paragraph = GetCurrentParagraph();
    // The snapshot comes before the dialog because EditProperties works on a paragraph that is
    // already in the estimate. New lines are edited first and need a snapshot only once they are
    // accepted.
    if (!paragraph || !TakeSnapshot()) return;
    paragraph->EditProperties();
}

void CEstimateView::InsertCostLine()
{
    // The unique_ptr deletes the line if the dialog is cancelled or the snapshot fails. It is
    // released only at the insert, when the document takes over.
    std::unique_ptr<CParagraphPT_ESTCOST> line(CParagraphPT_ESTCOST::CreateWithOwner(&m_estimate));
    line->SetQuantity(1.0);
    if (!line->EditCostInfo(nullptr, nullptr, nullptr) || !TakeSnapshot()) return;
    InsertByCaretRule(line.release());
}

void CEstimateView::InsertOrEditSubtotal()
{
    CParagraph* current = GetCurrentParagraph();
    // On an existing subtotal the command edits that one instead of adding another.
    if (current && current->GetType() == kSubtotalType) {
        if (TakeSnapshot()) current->EditProperties();
        return;
    }
    std::unique_ptr<CParagraph> marker(NewParagraph(m_estimate, kSubtotalType));
    if (!marker->EditProperties() || !TakeSnapshot()) return;
    InsertByCaretRule(marker.release());
    m_estimate.UpdateAllViews(nullptr, 0, nullptr);
}

void CEstimateView::InsertTextLine()
{
    if (!TakeSnapshot()) return;
    // Inside a text line the paragraph is broken at the caret rather than a new one being built
    // here. The caret is then moved up a line and to its end.
    if (IsText(GetCurrentParagraph())) {
        InsertBreak();
        MoveUp();
        MoveToLineEnd();
        return;
    }
    // The insert lays the lines out again with the caret kept on its paragraph: the caret goes
    // from where it was to the new line, found by its paragraph.
    CParagraph* line = NewParagraph(m_estimate, kTextType);
    InsertByCaretRule(line);
    // After the insert the pointer serves only to look up the paragraph's position. If no line is
    // found for it, the caret stays where the insert left it.
    const int at = FindLineOfParagraph(m_document.FindParagraph(line));
    if (at >= 0) UpdateCaretAndScroll(at, 0, true);
}

void CEstimateView::ToggleDisplayOption(unsigned id)
{
    switch (id) {
    case ID_DOUBLE_SPACE:
    case ID_SHOW_UNIT_COSTS:
        // These two options affect how lines are spaced or laid out, so the caret is scrolled into
        // view again and the pages are recounted. The options handled below only rebuild the lines
        // and repaint.
        m_displayOptions ^= id == ID_DOUBLE_SPACE ? DOUBLE_SPACE : SHOW_UNIT_COSTS;
        RebuildLayout(0);
        UpdateCaretAndScroll(m_caretLine, m_caretOffset, true);
        if (m_window) {
            m_window->Invalidate(nullptr, true);
            m_window->UpdateNow();
        }
        ShowLineCaret();
        CountPages();
        return;
    case ID_SHOW_PERCENT_CHANGES: m_displayOptions ^= SHOW_ADJUSTED; break;
    // The argument means show, not hide: when the hide bit is set now, true is passed and the
    // costs come back, which makes the command a toggle.
    case ID_HIDE_COMPONENT_COSTS: SetShowComponentCosts((m_displayOptions & HIDE_COMPONENT_COSTS) != 0); break;
    default: return;
    }
    RebuildLayout(0);
    if (m_window) m_window->Invalidate(nullptr, true);
}

// ---- clipboard ----

UINT CEstimateView::PriorityFormat() const
{
    if (!m_clipboard) return 0;
    const CModelServices& services = ModelServices();
    // Formats are tried in order of preference: estimate format 2, then 1, then plain text.
    // GetCommandState and Paste both ask here, so the enabled state and the paste agree on what is
    // readable. Zero means nothing usable.
    for (const UINT format : {services.GetEstimateClipboardFormat(2), services.GetEstimateClipboardFormat(1), CF_TEXT})
        if (m_clipboard->IsFormatAvailable(format)) return format;
    return 0;
}

void CEstimateView::ReportClipboardBusy()
{
    if (m_window) m_window->Beep(MB_ICONHAND);
    platform::ui::MessageBox(ClipboardBusyText(), {}, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
}

bool CEstimateView::Copy()
{
    // False is returned for an empty selection, a failed rendering or a refusal by the clipboard.
    // Cut relies on this result before it deletes anything.
    if (m_selection.IsEmptyOrNone() || !m_clipboard) return false;
    // A whole estimate takes a moment to render in every format.
    CWaitCursor wait;
    COleDataSource source;
    if (FAILED(m_document.CopyToDataSource(&source, m_selection, m_displayOptions))) return false;
    return m_clipboard->SetData(std::move(source));
}

void CEstimateView::Cut()
{
    if (!TakeSnapshot()) return;
    // The lines leave the estimate only once they are safe on the clipboard.
    if (Copy()) DeleteSelection();
}

void CEstimateView::Paste()
{
    if (!m_clipboard || !m_clipboard->Open()) {
        if (TakeSnapshot()) ReportClipboardBusy();
        return;
    }
    // Many pasted lines take a moment to read and lay out.
    CWaitCursor wait;
    // The format is chosen while the clipboard is open, and the data is copied into a local block
    // so that the clipboard can be closed before any editing or laying out starts.
    const UINT format = PriorityFormat();
    std::vector<uint8_t> block;
    const bool haveData = format != 0 && m_clipboard->GetData(format, block);
    m_clipboard->Close();
    if (!haveData) {
        TakeSnapshot();
        return;
    }
    if (m_selection.IsEmptyOrNone() && IsText(GetCurrentParagraph())) {
        // One text line pasted into a text line goes in place: recorded by what it changes.
        CParagraph* caret = GetCurrentParagraph();
        // Parsing fills the document's extract list without inserting yet, which lets the content
        // decide the kind of undo record: one text line gets a text edit, anything else a
        // snapshot.
        const bool parsed = m_document.ParseClipboardData(format, &block) != FALSE;
        if (parsed && IsOneTextLine(m_document.GetExtractList())) {
            // The record must be opened before the insert, while the line still has its old text,
            // and closed right after it, before the recalculation.
            std::unique_ptr<CEstimateDoc::UndoEntry> edit = m_estimate.BeginTextEdit(caret, CaretIndex(), true);
            // Not suspended: the document's hint names the changed lines and the caret's place
            // after the pasted text.
            m_document.InsertParagraphs(GetCurrentParagraphId(), m_displayOptions, GetLine(m_caretLine).lineInParagraph,
                                        m_caretOffset);
            m_estimate.EndTextEdit(std::move(edit));
            m_estimate.Recalculate(0);
            CountPages();
            return;
        }
        if (!TakeSnapshot()) {
            // Without a snapshot the paste is given up, and the parsed paragraphs are dropped so
            // that they do not linger in the extract list.
            m_document.ClearExtractList();
            return;
        }
        if (parsed)
            m_document.InsertParagraphs(GetCurrentParagraphId(), m_displayOptions, GetLine(m_caretLine).lineInParagraph,
                                        m_caretOffset);
        m_estimate.Recalculate(0);
        CountPages();
        return;
    }
    if (!TakeSnapshot()) return;
    {
        // Suspended while the selection goes and the lines come in; one recalculation after,
        // whatever the paste's outcome, so the totals and the modified flag are never stale.
        CParagraphDoc::SuspendUpdatesScope suspend(m_document);
        if (!m_selection.IsEmptyOrNone()) {
            m_document.DeleteSelection(m_selection, 0, m_displayOptions);
            // Update hints are suspended here, so the view rebuilds its lines itself before it
            // uses the caret again. The selection's start is read after ClearSelection, which
            // therefore has to leave those two members intact.
            RebuildLayout(0);
            ClearSelection();
            UpdateCaretAndScroll(m_selectionStartLine, m_selectionStartOffset, true);
        }
        const POSITION at = GetCurrentParagraphId();
        // With no current paragraph there is no line to ask, so 0 is passed along with the null
        // position.
        const int inParagraph = at ? GetLine(m_caretLine).lineInParagraph : 0;
        m_document.PasteAt(format, &block, at, m_displayOptions, inParagraph, m_caretOffset);
    }
    m_estimate.Recalculate(0);
    CountPages();
}

void CEstimateView::PasteAtEstimateEnd()
{
    // Only estimate format 2 is accepted; unlike Paste, this command does not fall back on the
    // older choices or on text.
    const UINT format = ModelServices().GetEstimateClipboardFormat(2);
    if (!m_clipboard || !m_clipboard->IsFormatAvailable(format)) return;
    if (!TakeSnapshot()) return;
    CaretToAppendLine();
    if (!m_clipboard->Open()) {
        ReportClipboardBusy();
    } else {
        ClearSelection();
        std::vector<uint8_t> block;
        const bool haveData = m_clipboard->GetData(format, block);
        m_clipboard->Close();
        // The caret already stands on the append line, so this is the paragraph the pasted ones
        // must follow. A null position means there is nothing to insert after, and the paste is
        // skipped.
        const POSITION after = GetCurrentParagraphId();
        if (haveData && after && m_document.ParseClipboardData(format, &block)) {
            {
                // The inner block ends the suspension before Recalculate runs, so its updates
                // reach the views.
                CParagraphDoc::SuspendUpdatesScope suspend(m_document);
                m_document.InsertPastedAfter(after);
            }
            m_estimate.Recalculate(0);
        }
    }
    // The append line has moved down if lines came in, so it is looked up again. This also runs
    // after a failed paste.
    CaretToAppendLine();
}

// ---- append messages ----

void CEstimateView::OnAppendMessage(unsigned message)
{
    switch (message) {
    case WM_APPEND_SUBTOTAL: {
        // The caret moves first because the insert below takes its place from the current
        // paragraph, which is then the last one above the end marker.
        CaretToAppendLine();
        std::unique_ptr<CParagraph> marker(NewParagraph(m_estimate, kSubtotalType));
        if (marker->EditProperties() && TakeSnapshot()) {
            m_document.InsertParagraphAfter(GetCurrentParagraphId(), marker.release());
            m_estimate.UpdateAllViews(nullptr, 0, nullptr);
        }
        break;
    }
    case WM_APPEND_TEXT_LINE:
        // A failed snapshot returns before the caret has moved, so the user's place is kept.
        if (!TakeSnapshot()) return;
        CaretToAppendLine();
        m_document.InsertParagraphAfter(GetCurrentParagraphId(), NewParagraph(m_estimate, kTextType));
        m_estimate.UpdateAllViews(nullptr, 0, nullptr);
        break;
    case WM_APPEND_COST_LINE: {
        CaretToAppendLine();
        std::unique_ptr<CParagraphPT_ESTCOST> line(CParagraphPT_ESTCOST::CreateWithOwner(&m_estimate));
        line->SetQuantity(1.0);
        line->SetModified(TRUE);
        // The snapshot follows the accepted dialog, so cancelling adds nothing to the undo history
        // and the unique_ptr deletes the line.
        if (line->EditProperties() && TakeSnapshot())
            m_document.InsertParagraphAfter(GetCurrentParagraphId(), line.release());
        break;
    }
    default: return;
    }
    // The append line is looked up anew, which puts the caret on the line just added. Unknown
    // messages have returned earlier and leave the caret alone.
    CaretToAppendLine();
}

// ---- keys ----

void CEstimateView::OnKeyDown(unsigned key, bool shift, bool control)
{
    // Escape opens the menu and is still passed on to the base class below.
    if (key == VK_ESCAPE && m_frame) m_frame->OpenMenuByMnemonic('V');
    if (key == VK_DELETE && !OnDeleteKey()) return;
    CParagraphView::OnKeyDown(key, shift, control);
}

// False is returned only when a snapshot could not be taken, and it keeps the key from the base
// class. All other outcomes return true, including a refused or declined deletion.
bool CEstimateView::OnDeleteKey()
{
    CParagraph* paragraph = GetCurrentParagraph();
    const bool selection = !m_selection.IsEmptyOrNone();
    if (!selection && IsText(paragraph)) {
        // A character inside the line goes: recorded by what it changes (the history starts
        // again, as with a snapshot); at the line's end it joins the next line: a snapshot.
        std::unique_ptr<CEstimateDoc::UndoEntry> edit;
        if (CaretIndex() < paragraph->GetTextStore().size())
            edit = m_estimate.BeginTextEdit(paragraph, CaretIndex(), true);
        else if (!TakeSnapshot())
            return false;
        // Ends the text edit on leaving the block, after the caret has been restored. On the
        // snapshot path the entry is null, so EndTextEdit has to accept null, as it must in
        // OnChar.
        struct Ended {
            CEstimateDoc& estimate;
            std::unique_ptr<CEstimateDoc::UndoEntry>& edit;
            ~Ended() { estimate.EndTextEdit(std::move(edit)); }
        } ended{m_estimate, edit};
        // Deleting forward is done as a step right followed by a backward delete. Beep and caret
        // are switched off so that these steps do not show, and switched on again at the end.
        m_beep = false;
        m_caretEnabled = false;
        const int line = m_caretLine;
        const int offset = m_caretOffset;
        MoveRight();
        CParagraph* next = GetCurrentParagraph();
        if (next == paragraph) {
            // A caret that did not move had nothing to its right, so nothing is deleted.
            if (m_caretLine != line || m_caretOffset != offset) {
                // Landed at the start of the paragraph's next line: the character is beyond it.
                if (m_caretOffset == 0) MoveRight();
                DeleteBackward();
            }
        } else if (IsText(next)) {
            // The caret is at the start of the following text line, and deleting backward from
            // there joins it to this one.
            DeleteBackward();
        } else {
            // The following paragraph is not text and cannot be joined, so the caret steps back.
            // At offset 0, as in an empty line, a backward delete is tried; otherwise a beep tells
            // that nothing happened.
            MoveLeft();
            if (m_caretOffset == 0)
                DeleteBackward();
            else if (m_window)
                m_window->Beep(0);
        }
        m_caretEnabled = true;
        ShowLineCaret();
        m_beep = true;
        return true;
    }
    if (selection) {
        if (!TakeSnapshot()) return false;
        DeleteBackward();
        return true;
    }
    if (!paragraph) return true;
    // Generated lines cannot be removed with this key; the user gets a status text and a beep
    // instead of the question below.
    if (ParagraphTypeIsGenerated(paragraph->GetType())) {
        DocumentServices().SetStatusText(LoadParagraphViewString(IDS_GENERATED_LINE));
        if (m_window) m_window->Beep(MB_ICONHAND);
        return true;
    }
    if (platform::ui::MessageBox(LoadParagraphViewString(IDS_DELETE_LINE), {}, platform::ui::MB_YESNO) !=
        platform::ui::IDYES)
        return true;
    // Taken only after the user has said yes, so declining leaves the undo history as it was.
    if (!TakeSnapshot()) return false;
    m_document.DeleteParagraphAt(GetCurrentParagraphId());
    return true;
}

// Gives the caret's character index in its paragraph, comparable with the size of the text store.
// A negative index is raised to 0 before the cast, since -1 would become a huge size_t. A caret
// outside the lines also gives 0.
size_t CEstimateView::CaretIndex() const
{
    return m_caretLine >= 0 && m_caretLine < GetLineCount()
               ? static_cast<size_t>(std::max(0, GetCharIndex(m_caretLine, m_caretOffset)))
               : 0;
}

void CEstimateView::OnChar(unsigned character, bool control)
{
    const bool selection = !m_selection.IsEmptyOrNone();
    CParagraph* paragraph = GetCurrentParagraph();
    // A character typed in place, or a Backspace inside a text line, is recorded by what it
    // changes; a Backspace starts the history again, as its snapshot did. Typing over the end of
    // a text line may join the next line to it: a snapshot.
    const bool typed = character != 8 && character != 10 && character != 13 && character != VK_ESCAPE && !control;
    // In insert mode a typed character always counts as in place. When overtyping, it does so only
    // before the end: index 3 of 5 qualifies, index 5 of 5 does not and leads to a snapshot.
    const bool typedInPlace =
        typed && (GetInsertMode() || (IsText(paragraph) && CaretIndex() < paragraph->GetTextStore().size()));
    // At index 0 a Backspace reaches beyond this line, so it is left to the snapshot branch.
    const bool backspaceInside = character == 8 && CaretIndex() > 0;
    std::unique_ptr<CEstimateDoc::UndoEntry> edit, split;
    if (!selection && IsText(paragraph) && (typedInPlace || backspaceInside)) {
        edit = m_estimate.BeginTextEdit(paragraph, CaretIndex(), backspaceInside);
    } else if (!selection && IsText(paragraph) && character == 13) {
        // Enter splits the line: recorded as the split (the history starts again, as with a snapshot).
        split = m_estimate.BeginSplit(paragraph, CaretIndex());
    } else if (character == 8 || character == 10 || character == 13 || character == VK_ESCAPE || selection ||
               (typed && IsText(paragraph))) {
        if (!TakeSnapshot()) return;
    } else if (paragraph) {
        // What remains is typing into a paragraph that is not text, or a control combination;
        // these record undo for that line alone.
        m_estimate.RecordLineUndo(paragraph);
    }
    CParagraphView::OnChar(character, control);
    // At most one of the two records is set. Both are closed after the base class has changed the
    // text, and the unused one is null.
    m_estimate.EndTextEdit(std::move(edit));
    m_estimate.EndSplit(std::move(split));
}

// ---- undo records, total bar, find, pages ----

namespace {
GoToPageDlgFactory& PageDlgFactory()
{
    // A function-local static is built on first use, so the factory can be set from other static
    // initialisers without depending on their order.
    static GoToPageDlgFactory factory;
    return factory;
}
} // namespace

// Hands back the factory that was in place, so the caller can restore it later.
GoToPageDlgFactory SetGoToPageDlgFactory(GoToPageDlgFactory factory)
{
    GoToPageDlgFactory previous = std::move(PageDlgFactory());
    PageDlgFactory() = std::move(factory);
    return previous;
}

bool CGoToEstimatePageDlg::AcceptPage()
{
    if (page >= 1 && page <= pageCount) return true;
    std::string pattern = platform::ui::Strings().Load(IDS_PAGE_RANGE);
    if (pattern.empty()) pattern = "Page number must be between %d and %d.";
    std::string text;
    for (size_t i = 0, n = 0; i < pattern.size(); ++i) {
        // Placeholders are filled by hand: the first %d becomes 1 and later ones the page count,
        // so 12 pages give "between 1 and 12". The extra increment steps over the letter d.
        if (pattern.compare(i, 2, "%d") == 0) {
            text += std::to_string(n++ == 0 ? 1u : pageCount);
            ++i;
        } else {
            text += pattern[i];
        }
    }
    platform::ui::MessageBox(text, {}, platform::ui::MB_OK);
    // A rejected entry is replaced by the last page: with 12 pages both 0 and 15 become 12. False
    // tells the caller that the entry was not accepted.
    page = pageCount;
    return false;
}

void CEstimateView::GoToEstimatePage()
{
    // Counted first so that both the current page and the upper limit given to the dialog match
    // the present layout.
    CountPages();
    std::unique_ptr<CGoToEstimatePageDlg> dlg = PageDlgFactory() ? PageDlgFactory()() : nullptr;
    if (!dlg) return;
    dlg->page = static_cast<uint32_t>(GetCurrentPage());
    dlg->pageCount = static_cast<uint32_t>(GetPageCount());
    if (dlg->DoModal() == 1) GoToPage(static_cast<int>(dlg->page));
}

EstimateSelectionRecord CEstimateView::GetSelectionRecord() const
{
    EstimateSelectionRecord record{};
    // The record starts with three 32-bit values in this order: caret line, caret offset, display
    // options. SetSelectionRecord reads them back the same way, so both must change together. Any
    // bytes after them stay zero.
    const int32_t values[3] = {m_caretLine, m_caretOffset, static_cast<int32_t>(m_displayOptions)};
    std::memcpy(record.data(), values, sizeof values);
    return record;
}

void CEstimateView::SetSelectionRecord(const EstimateSelectionRecord& record)
{
    int32_t values[3];
    std::memcpy(values, record.data(), sizeof values);
    m_displayOptions = static_cast<uint32_t>(values[2]);
    const int last = GetLineCount() - 1;
    UpdateCaretAndScroll(std::clamp(values[0], 0, std::max(last, 0)), std::max(values[1], 0), true);
}

void CEstimateView::UpdateTotalBar()
{
    if (!m_frame) return;
    m_frame->EnableOrderNow(m_orders && m_orders->HasOrderTargets());
    for (unsigned pane : {ID_PANE_HOURS, ID_PANE_MATERIAL, ID_PANE_LABOR, ID_PANE_EQUIPMENT, ID_PANE_TOTAL})
        m_frame->SetPaneText(pane, GetPaneText(pane));
}

int CEstimateView::GetSearchStart(CEstimateSearch& search) const
{
    const POSITION paragraph = GetCurrentParagraphId();
    const int first = FindLineOfParagraph(paragraph);
    search.paragraph = paragraph;
    search.lineInParagraph = m_caretLine - first;
    search.offset = m_caretOffset;
    search.displayOptions = m_displayOptions;
    return first;
}

void CEstimateView::OnFindProgress(const CEstimateSearch& search)
{
    if (search.state == CEstimateSearch::kReachedEnd) {
        platform::ui::MessageBox(std::string("The search has reached the ") + (search.backward ? "beginning" : "end") +
                                     " of the estimate.",
                                 "Find Text in Estimate", platform::ui::MB_OK);
        return;
    }
    if (search.state != CEstimateSearch::kFound) return;
    // Reverses the conversion made in GetSearchStart. The match is taken to lie on one line:
    // offset 3 with 5 characters of text selects from 3 to 8.
    const int line = FindLineOfParagraph(search.paragraph) + search.lineInParagraph;
    const int stop = search.offset + static_cast<int>(search.text.size());
    UpdateCaretAndScroll(line, stop, true);
    ClearSelection();
    BeginSelectionAt(PositionAt(line, search.offset));
    FinishSelectionAt(PositionAt(line, stop));
    ShowSelection();
    // The caret ends at the edge facing the search direction, so a search that starts from it
    // again goes on past this match instead of finding it once more.
    UpdateCaretAndScroll(line, search.backward ? search.offset : stop, true);
    if (m_frame) m_frame->ActivateFrame();
}

// ---- dropping ----

namespace {
// The outer loop runs over the preferred formats, so the order in which the source offers its data
// does not matter. The result points into the caller's data and is valid only as long as that is;
// on null, format is left unchanged.
const std::vector<uint8_t>* BestDropped(const CEstimateView::DroppedData& data, UINT& format)
{
    const CModelServices& services = ModelServices();
    for (const UINT wanted : {services.GetEstimateClipboardFormat(2), services.GetEstimateClipboardFormat(1), CF_TEXT})
        for (const auto& [offered, block] : data)
            if (offered == wanted) {
                format = offered;
                return &block;
            }
    return nullptr;
}
} // namespace

bool CEstimateView::IsAcceptableData(const DroppedData& data)
{
    UINT format = 0;
    return BestDropped(data, format) != nullptr;
}

bool CEstimateView::DropData(const DroppedData& data, int line, int column)
{
    UINT format = 0;
    const std::vector<uint8_t>* block = BestDropped(data, format);
    // Inside a drop's compound edit its snapshot stands for this one.
    if (!block || (!m_estimate.IsEditing() && !TakeSnapshot())) return false;
    const int append = FindAppendLine();
    BOOL result = FALSE;
    if (line >= append) {
        UpdateCaretAndScroll(append, 0, true);
        const POSITION after = GetCurrentParagraphId();
        if (after && m_document.ParseClipboardData(format, block)) {
            CParagraphDoc::SuspendUpdatesScope suspend(m_document);
            result = m_document.InsertPastedAfter(after);
        }
        m_estimate.Recalculate(0);
        CaretToAppendLine();
    } else {
        // A negative line inserts nothing and the drop is reported as failed.
        if (line >= 0 && line < GetLineCount()) {
            CParagraphDoc::SuspendUpdatesScope suspend(m_document);
            result = m_document.PasteAt(format, block, GetLine(line).paragraph, m_displayOptions,
                                        GetLine(line).lineInParagraph, column);
        }
        m_estimate.Recalculate(0);
    }
    return result != FALSE;
}
