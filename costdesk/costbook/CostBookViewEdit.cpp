// Editing user-costbook pages in the costbook view: what the keys and the edit commands may do
// on a costbook page, and which document operation each becomes. Every change goes through the
// costbook document, which records it in the user costbook and keeps the undo stack; the view
// takes one undo record per accepted edit and drops it again when the edit is refused or
// cancelled.
#include "costdesk/costbook/CostBookView.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/paragraphs/ParagraphView.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/costbook/SectionDialogs.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace ui = platform::ui;

namespace {

// The one type that OnChar and DeleteCharBefore edit character by character; other types are
// refused there or edited through a dialog.
constexpr int kTextType = 0;
constexpr int kWholeTextType = 40; // edited only as a whole, through the text-line dialog
constexpr int kSubtotalMarker = 22;

constexpr const char* kDeleteFeaturesQuestion = "This will delete the features from this paragraph.  Are you sure?";

void RegisterEditStrings()
{
    ui::StringTable& strings = ui::Strings();
    const std::pair<unsigned, const char*> entries[] = {
        {IDS_COSTBOOK_NOT_EDITABLE, "Attempted function cannot be performed on costbooks."},
        {IDS_COSTBOOK_USER_LINES_ONLY, "Only user-defined paragraphs can be deleted from Costbooks."},
        {IDS_COSTBOOK_GENERATED_LINE, "Automatically generated lines cannot be edited."},
        {IDS_COSTBOOK_DELETE_LINE, "The current line will be deleted.  Continue?"},
        {IDS_COSTBOOK_RESTORE_ORIGINAL, "Delete changes and restore the original?"},
    };
    for (const auto& [id, text] : entries)
        if (!strings.Contains(id)) strings.Add(id, text);
}

// This flag is what separates a line the user costbook holds from a line of the published book.
// The delete paths in this code ask it before removing a whole paragraph, and null counts as not
// linked.
bool IsLinkedToUserBook(const CParagraph* paragraph) { return paragraph && paragraph->IsContinuation(); }

// Zero quantity, hours and every unit and total cost; craft, unit and rates stay.
void ZeroCosts(ParaParseStruct& costs)
{
    for (CCurrency* value : {&costs.Qty, &costs.UnitHours, &costs.UnitMaterial, &costs.UnitLabor,
                             &costs.UnitEquipment, &costs.UnitTotalOnly, &costs.TotalMaterial, &costs.TotalLabor,
                             &costs.TotalEquipment, &costs.TotalTotalOnly, &costs.TotalHours})
        *value = CCurrency(0.0);
}

} // namespace

// ---- helpers ----

void CCostBookView::Refuse(unsigned stringId)
{
    // The message is shown by id, so its text has to be in the string table first.
    RegisterEditStrings();
    m_window.Beep();
    ui::MessageBoxId(stringId, ui::MB_OK | ui::MB_ICONSTOP);
}

// Brackets steps that move the caret or change text on the way to a result, so that the stages in
// between neither show nor beep. Unmuting sets both flags to true whatever they were before, so
// the calls do not nest. The flags are set before UpdateCaret runs.
void CCostBookView::MuteCaret(bool mute)
{
    m_caretEnabled = !mute;
    m_beep = !mute;
    if (mute)
        m_window.HideCaretBar();
    else
        UpdateCaret();
}

// Scans from the top, so the first hit is the paragraph's first line. -1 means a null position or
// a paragraph that the view has no line for; callers must handle it before using the result as an
// index.
int32_t CCostBookView::FirstLineOf(POSITION position) const
{
    if (!position) return -1;
    for (int32_t line = 0; line < GetLineCount(); ++line)
        if (m_lines[static_cast<size_t>(line)].position == position) return line;
    return -1;
}

// Turns an offset in the whole paragraph into a line and column as the text is wrapped now. With a
// first line of 30 characters, offset 42 becomes column 12 of the second line, while offset 30
// stays at the end of the first. An offset past the text stays on the paragraph's last line with
// the excess left in the column.
CostBookCell CCostBookView::CellFromOffset(int32_t firstLine, int32_t offset) const
{
    CostBookCell cell{firstLine, offset};
    const CostBookLine* first = GetLine(firstLine);
    if (!first) return cell;
    for (int32_t line = firstLine; line + 1 < GetLineCount(); ++line) {
        if (m_lines[static_cast<size_t>(line + 1)].position != first->position) break;
        const int32_t length = LineLength(line);
        if (cell.column <= length) break;
        cell.column -= length;
        cell.line = line + 1;
    }
    return cell;
}

// ---- keys ----

void CCostBookView::OnChar(int character, bool control)
{
    // The order of the tests matters: Backspace, Enter and Escape arrive as characters too, and
    // must be dealt with before the rest is taken as text to insert.
    if (character == 8) {
        DeleteCharBefore();
        return;
    }
    if (character == '\n' || character == 0x1B) return;
    if (character == '\r') {
        if (HasSelection()) {
            Refuse(IDS_COSTBOOK_NOT_EDITABLE);
            return;
        }
        // On a page that cannot be edited the key is dropped without a beep or message.
        if (!CanEdit()) return;
        EditCurrentParagraph();
        return;
    }
    if (control) {
        m_window.Beep();
        return;
    }
    if (!CanEdit()) return;
    CParagraph* paragraph = GetCurrentParagraph();
    const CostBookLine* record = GetLine(m_caretLine);
    if (!paragraph || !record || paragraph->GetType() != kTextType) {
        m_window.Beep();
        return;
    }
    if (HasSelection()) {
        Refuse(IDS_COSTBOOK_NOT_EDITABLE);
        return;
    }
    // Copied out of the line record because the edits below can rewrap the paragraph and replace
    // the view's lines.
    const POSITION position = record->position;
    const int32_t line = record->lineInParagraph, column = m_caretColumn;
    const int32_t length = paragraph->GetTextLength(m_layoutFlags);
    // The offset counts from the start of the paragraph and so survives rewrapping, which line and
    // column do not. A line starting at 30 with the caret in column 12 gives 42; if the text has
    // just 40 characters, the offset is held at 40.
    const int32_t offset = std::min(paragraph->GetLineStart(line, m_layoutFlags) + column, length);
    m_doc.RecordUndo(paragraph);
    // Counted after the record is taken. If the insert fails and the count is still the same, the
    // top record is the one from this keystroke and can be dropped; a different count means the
    // stack has changed meanwhile and is left alone.
    const size_t undoBefore = m_doc.GetUndoCount();
    BOOL done = FALSE;
    if (CParagraphView::GetInsertMode()) {
        done = m_doc.InsertTextAt(&InfoDC(), position, static_cast<char>(character), m_layoutFlags, line, column);
    } else {
        MuteCaret(true);
        // Overwriting is a delete followed by an insert. At the end of the text there is nothing
        // to replace, so the delete is skipped and the character is appended.
        if (offset < length) m_doc.DeleteCharAt(&InfoDC(), position, m_layoutFlags, line, column);
        const int32_t first = FirstLineOf(position);
        // The delete may have moved a word to another line, so the old line and column can be out
        // of date. The cell is worked out again from the offset, which the delete leaves valid.
        const CostBookCell at = CellFromOffset(first, offset);
        const CostBookLine* now = GetLine(at.line);
        done = m_doc.InsertTextAt(&InfoDC(), position, static_cast<char>(character), m_layoutFlags,
                                  now ? now->lineInParagraph : line, at.column);
        MuteCaret(false);
    }
    if (!done) {
        // Nothing changed: the record taken for this keystroke goes again.
        if (m_doc.GetUndoCount() == undoBefore) m_doc.PopUndoRecord();
        return;
    }
    // One past the typed character, again by way of the offset, since the insert can wrap the text
    // as well: typing at offset 42 leaves the caret at 43 on whichever line that now is.
    const CostBookCell cell = CellFromOffset(FirstLineOf(position), offset + 1);
    SetCaret(cell.line, cell.column, true);
}

// Works on type 0 paragraphs without a selection. DeleteAtCaret also ends here after moving the
// caret right, so this one routine does the character deletes for both keys.
void CCostBookView::DeleteCharBefore()
{
    if (!CanEdit()) return;
    CParagraph* paragraph = GetCurrentParagraph();
    const CostBookLine* record = GetLine(m_caretLine);
    if (!paragraph || !record || paragraph->GetType() != kTextType) {
        Refuse(IDS_COSTBOOK_NOT_EDITABLE);
        return;
    }
    if (HasSelection()) {
        Refuse(IDS_COSTBOOK_NOT_EDITABLE);
        return;
    }
    const POSITION position = record->position;
    const int32_t line = record->lineInParagraph;
    if (line == 0 && m_caretColumn == 0) {
        // The start of a line the user costbook holds takes the whole line; the document
        // records the delete as the edit's undo step.
        if (IsLinkedToUserBook(paragraph)) m_doc.DeleteParagraphAt(position);
        return;
    }
    // Measured before the delete, so the caret belongs one lower afterwards: line start 30 and
    // column 5 give 35, and the caret goes to 34.
    const int32_t offset = paragraph->GetLineStart(line, m_layoutFlags) + m_caretColumn;
    m_doc.RecordUndo(paragraph);
    if (!m_doc.DeleteCharAt(&InfoDC(), position, m_layoutFlags, line, m_caretColumn - 1)) {
        // The record was taken in advance; with nothing deleted it would leave an undo step that
        // does nothing.
        m_doc.PopUndoRecord();
        return;
    }
    const CostBookCell cell = CellFromOffset(FirstLineOf(position), std::max(0, offset - 1));
    SetCaret(cell.line, cell.column, true);
}

void CCostBookView::DeleteAtCaret()
{
    if (!CanEdit()) return;
    CParagraph* paragraph = GetCurrentParagraph();
    const CostBookLine* record = GetLine(m_caretLine);
    if (!paragraph || !record) return;
    const POSITION position = record->position;
    // Here the caret's paragraph is removed as a whole, after a question whose wording the
    // document picks for that position. A paragraph that is not in the user costbook gets the
    // notice instead.
    if (HasSelection() || paragraph->GetType() != kTextType) {
        RegisterEditStrings();
        if (!IsLinkedToUserBook(paragraph)) {
            ui::MessageBoxId(IDS_COSTBOOK_USER_LINES_ONLY);
            return;
        }
        if (ui::MessageBoxId(m_doc.GetDeletePromptId(position), ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
            m_doc.DeleteParagraphAt(position);
        return;
    }
    const CostBookCell before = GetCaret();
    // Deleting forwards is done as one move to the right followed by a delete backwards. The move
    // is also a probe: where it lands tells whether a character of this paragraph follows the
    // caret. It is muted so that the trial step does not show.
    MuteCaret(true);
    const bool moved = MoveRight();
    const CostBookCell after = GetCaret();
    const CostBookLine* landed = GetLine(after.line);
    if (moved && landed && landed->position == position && !(after == before)) {
        // At column 0 of a wrapped line the character before the caret is the previous line's.
        if (after.column == 0 && after.line != before.line) MoveRight();
        // Unmuted before the delete, because DeleteCharBefore places the caret itself and may have
        // to beep.
        MuteCaret(false);
        DeleteCharBefore();
        return;
    }
    // The move left the paragraph, so the caret is put back first. If it could not move at all,
    // nothing is deleted and just the mute is lifted.
    if (moved && !(after == before)) {
        // The caret was at the paragraph's end: only a user line goes as a whole.
        SetCaret(before.line, before.column, false);
        if (IsLinkedToUserBook(paragraph))
            m_doc.DeleteParagraphAt(position);
        else
            m_window.Beep();
    }
    MuteCaret(false);
}

void CCostBookView::EditCurrentParagraph()
{
    CParagraph* paragraph = GetCurrentParagraph();
    if (!paragraph) return;
    const int type = paragraph->GetType();
    if (type == kWholeTextType) {
        // The dialog works on a copy of the text, so cancelling needs no repair. The undo record
        // is taken after acceptance for the same reason, and before SetText, so that it holds the
        // old text.
        std::string text = paragraph->GetText();
        if (!m_services.editTextLine || !m_services.editTextLine(text)) return;
        m_doc.RecordUndo(paragraph);
        paragraph->SetText(text, 0);
        m_window.Invalidate(false);
        return;
    }
    // Going through OnCommand makes Enter obey the same rules as the menu. On a text paragraph it
    // therefore inserts a new text line and does not open the existing one, and for types 22, 23
    // and 24 the command is claimed but does nothing.
    if (type == kTextType)
        OnCommand(CostBookCommand::kInsertTextLine);
    else if (type == kSubtotalMarker)
        OnCommand(CostBookCommand::kSubtotalLine);
    else if (type == 23 || type == 24)
        OnCommand(CostBookCommand::kMarkupLine);
    else if (ParagraphTypeIsCost(type))
        OnCommand(CostBookCommand::kChangeCostLine);
    else if (ParagraphTypeIsGenerated(type)) {
        RegisterEditStrings();
        m_window.ShowStatusText(ui::Strings().Load(IDS_COSTBOOK_GENERATED_LINE));
    } else
        m_window.Beep();
}

// ---- inserting lines ----

// Before the caret paragraph at column 0 of its first line, else after it; at a paragraph that
// cannot be split the Paste Option question decides (when asked for).
bool CCostBookView::InsertAtCaret(CParagraph* paragraph, bool askWhenGenerated)
{
    // On false the caller still owns the paragraph and must delete it; on true the document has
    // it. False covers a missing caret paragraph, a cancelled question and a refused insert.
    const CostBookLine* record = GetLine(m_caretLine);
    CParagraph* current = GetCurrentParagraph();
    if (!record || !current) return false;
    const POSITION position = record->position;
    bool before = record->lineInParagraph == 0 && m_caretColumn == 0;
    if (askWhenGenerated && ParagraphTypeIsGenerated(current->GetType())) {
        const int answer = AskPasteOption();
        if (answer == CPasteOptionDlg::IDC_BEFORE)
            before = true;
        else if (answer == CPasteOptionDlg::IDC_AFTER)
            before = false;
        else
            return false;
    }
    const int32_t caretLine = m_caretLine - record->lineInParagraph;
    const int32_t lines = current->GetLineCount(m_layoutFlags);
    POSITION added = before ? m_doc.InsertParagraphBefore(position, paragraph)
                            : m_doc.InsertParagraphAfter(position, paragraph);
    if (!added) return false;
    // The view may have no line for the new paragraph yet. In that case the old first line is
    // used, which is where a paragraph inserted in front begins.
    if (before)
        SetCaret(FirstLineOf(added) >= 0 ? FirstLineOf(added) : caretLine, 0, true);
    else
        SetCaret(caretLine + lines, 0, true);
    return true;
}

void CCostBookView::OnInsertTextLine()
{
    if (!CanEdit() || !GetCurrentParagraph()) return;
    CParagraph* paragraph = CreateParagraphObject(kTextType);
    paragraph->SetOwner(&m_doc);
    try {
        if (!InsertAtCaret(paragraph, false)) delete paragraph;
    } catch (...) {
        delete paragraph;
        throw;
    }
}

void CCostBookView::OnInsertCostLine()
{
    if (!CanEdit()) return;
    const CostBookLine* record = GetLine(m_caretLine);
    CParagraph* current = GetCurrentParagraph();
    if (!record || !current) return;
    // The nearest paragraphs of types 2 and 3 above the caret are passed to the cost editor as
    // heading and subheading. Either may be null.
    CParagraph* heading = m_doc.FindParagraphOfTypeBackward(record->position, 2);
    CParagraph* subheading = m_doc.FindParagraphOfTypeBackward(record->position, 3);
    const CParagraph* templateParagraph = nullptr;
    if (ParagraphTypeIsCost(current->GetType())) {
        templateParagraph = current;
    } else {
        // The nearest cost line of the block: forwards, then backwards, passing over anything
        // but text and stopping at the first text paragraph.
        auto search = [&](bool forwards) -> const CParagraph* {
            POSITION pos = record->position;
            // Steps over the caret paragraph itself, since GetNext and GetPrev return the
            // paragraph at pos before moving it.
            forwards ? m_doc.GetNext(pos) : m_doc.GetPrev(pos);
            while (pos) {
                const CParagraph* p = forwards ? m_doc.GetNext(pos) : m_doc.GetPrev(pos);
                if (!p) break;
                if (ParagraphTypeIsCost(p->GetType())) return p;
                if (p->GetType() == kTextType || p->GetType() == kWholeTextType) break;
            }
            return nullptr;
        };
        templateParagraph = search(true);
        if (!templateParagraph) templateParagraph = search(false);
    }
    int type = 0;
    if (templateParagraph) {
        type = templateParagraph->GetType();
    } else {
        // With no cost line nearby to copy the type from, the user has to choose. No answer, or no
        // service to ask with, ends the command before a paragraph is created.
        std::optional<int> chosen = m_services.chooseCostKind ? m_services.chooseCostKind() : std::nullopt;
        if (!chosen) return;
        type = *chosen;
    }
    InsertNewParagraph(heading, subheading, type, templateParagraph);
}

bool CCostBookView::InsertNewParagraph(CParagraph* heading, CParagraph* subheading, int type,
                                       const CParagraph* templateParagraph)
{
    CParagraph* paragraph = CreateParagraphObject(type);
    if (!paragraph) return false;
    paragraph->SetOwner(&m_doc);
    try {
        if (templateParagraph && templateParagraph->GetCostRecord()) {
            // Taken by value, so that zeroing the amounts leaves the template line as it is. The
            // new line starts with the template's text, craft, unit and rates.
            ParaParseStruct costs = *templateParagraph->GetCostRecord();
            ZeroCosts(costs);
            paragraph->SetCosts(&costs, 0);
            paragraph->SetText(templateParagraph->GetText(), 0);
        }
        int edited = 0;
        if (m_services.editCosts)
            edited = m_services.editCosts(*paragraph, heading, subheading);
        else if (auto* cost = dynamic_cast<CCostBookParagraph*>(paragraph)) {
            const CParagraph* headings[2] = {heading, subheading};
            edited = cost->EditCosts(headings);
        }
        // The test stops at a cancelled edit, so the question about where to insert is asked only
        // for a line the user has accepted. Without the service, a paragraph that is not a
        // CCostBookParagraph cannot be edited, leaves edited at 0 and is dropped.
        if (!edited || !InsertAtCaret(paragraph, true)) {
            delete paragraph;
            return false;
        }
    } catch (...) {
        delete paragraph;
        throw;
    }
    return true;
}

void CCostBookView::OnChangeCostLine()
{
    const CostBookLine* record = GetLine(m_caretLine);
    CParagraph* paragraph = GetCurrentParagraph();
    if (!record || !paragraph || !CanEdit()) return;
    CParagraph* heading = m_doc.FindParagraphOfTypeBackward(record->position, 2);
    CParagraph* subheading = m_doc.FindParagraphOfTypeBackward(record->position, 3);
    CParaViewHint hint;
    hint.m_layout = 1;
    hint.m_firstLines.push_back(paragraph->GetLineCount(m_layoutFlags));
    // Taken before the editor opens, because the editor writes straight into the document's
    // paragraph. A cancelled edit removes the record again, and then neither the modified flag nor
    // the other views are touched.
    m_doc.RecordUndo(paragraph);
    int edited = 0;
    if (auto* cost = dynamic_cast<CCostBookParagraph*>(paragraph)) {
        if (m_services.editCosts) {
            edited = m_services.editCosts(*paragraph, heading, subheading);
        } else {
            const CParagraph* headings[2] = {heading, subheading};
            edited = cost->EditCosts(headings);
        }
    } else {
        edited = m_services.editProperties ? m_services.editProperties(*paragraph) : paragraph->EditProperties();
    }
    if (!edited) {
        m_doc.PopUndoRecord();
        return;
    }
    hint.m_firstLines.clear();
    hint.m_paragraphs.AddTail(paragraph);
    m_doc.SetModifiedFlag(TRUE);
    m_doc.UpdateAllViews(nullptr, 0, &hint);
    // The hint merely borrows the paragraph, which still belongs to the document, so the list is
    // emptied before the hint goes out of scope.
    hint.m_paragraphs.RemoveAll(false);
}

// ---- cut and undo ----

void CCostBookView::OnCut()
{
    if (HasSelection()) {
        OnCopy();
        m_doc.CutSelection(m_selection);
        return;
    }
    const CostBookLine* record = GetLine(m_caretLine);
    if (!record || !GetCurrentParagraph()) return;
    // Saved before OnCopy, which selects the current item. That selection is cleared before the
    // delete, as it would otherwise refer to a paragraph that is gone.
    const POSITION position = record->position;
    OnCopy();
    ClearSelection();
    m_doc.DeleteParagraphAt(position);
}

void CCostBookView::OnUndo()
{
    if (m_doc.CanUndo()) m_doc.Undo();
}

// ---- features and sections ----

void CCostBookView::OnShowFeatures()
{
    CParagraph* paragraph = GetCurrentParagraph();
    if (!paragraph) return;
    std::unique_ptr<CParagraphAttributes> features;
    // The editor gets a copy, or null when the paragraph has no features, and the paragraph
    // changes only after acceptance. An accepted but empty result means that the features are to
    // be removed, and the question comes up only if there are some.
    if (const CParagraphAttributes* held = paragraph->GetAttributes())
        features = std::make_unique<CParagraphAttributes>(*held);
    if (m_services.editFeatures && m_services.editFeatures(features)) {
        if (features) {
            paragraph->SetAttributes(*features);
        } else if (paragraph->GetAttributes() &&
                   ui::MessageBox(kDeleteFeaturesQuestion, {}, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
            paragraph->ClearAttributes();
        }
    }
    m_window.Invalidate(false);
}

// Follows the placing rule of InsertAtCaret: in front at column 0 of the paragraph's first line,
// behind it elsewhere, with the question deciding at a generated paragraph. Returns 0 if there is
// no caret paragraph or the question is cancelled, otherwise the document's result.
int CCostBookView::InsertBookSection(const CNewSectionInfo& section)
{
    const CostBookLine* record = GetLine(m_caretLine);
    CParagraph* current = GetCurrentParagraph();
    if (!record || !current) return 0;
    bool before = record->lineInParagraph == 0 && m_caretColumn == 0;
    if (ParagraphTypeIsGenerated(current->GetType())) {
        // As for single lines, Before goes in front of the generated paragraph.
        const int answer = AskPasteOption();
        if (answer == CPasteOptionDlg::IDC_BEFORE)
            before = true;
        else if (answer == CPasteOptionDlg::IDC_AFTER)
            before = false;
        else
            return 0;
    }
    return m_doc.InsertNewSection(section, record->position, before);
}

void CCostBookView::OnInsertBookHeaders()
{
    if (!CanEdit() || !m_services.editSection) return;
    CNewSectionInfo section;
    if (m_services.editSection(section, false, nullptr)) InsertBookSection(section);
}

void CCostBookView::OnEditBookHeaders()
{
    const CostBookLine* record = GetLine(m_caretLine);
    if (!record || !CanEdit() || !m_services.editSection) return;
    CParagraph* heading = m_doc.FindParagraphOfTypeBackward(record->position, 2);
    CParagraph* subheading = m_doc.FindParagraphOfTypeBackward(record->position, 3);
    CNewSectionInfo section;
    if (heading) section.heading = heading->GetText();
    if (subheading) section.subheading = subheading->GetText();
    // The cast gives null for a missing subheading as well as for one of another class; the
    // section then keeps its default kind.
    auto* header = dynamic_cast<CHeaderParagraph*>(subheading);
    if (header) section.sectionKind = header->GetStyleType();
    if (!m_services.editSection(section, true, subheading)) return;
    if (heading) heading->SetText(section.heading, 0);
    if (subheading) {
        subheading->SetText(section.subheading, 0);
        CParagraphAttributes attributes;
        // Starts from the attributes the subheading already has, so that setting the tabs for the
        // chosen kind does not lose its other features.
        if (const CParagraphAttributes* held = subheading->GetAttributes()) attributes = *held;
        attributes.SetTabs(ParagraphTypeTag(section.sectionKind));
        subheading->SetAttributes(attributes);
    }
    // Cleared so that TrackHeadings looks the headings up again after their texts have changed.
    m_headingsTracked = false;
    TrackHeadings();
}

void CCostBookView::OnDeleteBookHeaders()
{
    const CostBookLine* record = GetLine(m_caretLine);
    if (!record || !CanEdit()) return;
    // Both are found before either is deleted, because the first delete can make the line record
    // and its position invalid. Headings that are not in the user costbook stay, as does a missing
    // one.
    CParagraph* heading = m_doc.FindParagraphOfTypeBackward(record->position, 2);
    CParagraph* subheading = m_doc.FindParagraphOfTypeBackward(record->position, 3);
    if (IsLinkedToUserBook(heading)) m_doc.DeleteParagraph(heading);
    if (IsLinkedToUserBook(subheading)) m_doc.DeleteParagraph(subheading);
}

// For a new section just the mode is set and the other rules keep their defaults. When editing,
// the subheading is split into its leading field and kHeadings trailing ones, from which the rules
// load the column headings.
void PrefillSectionRules(CNewCostbookSectionDlgRules& rules, const CNewSectionInfo& section, bool edit,
                         const CParagraph* subheading)
{
    rules.editMode = edit ? 1 : 0;
    if (!edit) return;
    rules.headingText = section.heading;
    // A section without a cost type of its own opens on the stored type.
    rules.sectionType = ParagraphTypeIsCost(section.sectionKind) ? section.sectionKind : -1;
    if (subheading) {
        std::vector<std::string> trailing;
        subheading->SplitTrailingFields(trailing, CNewCostbookSectionDlgRules::kHeadings);
        rules.LoadFromParagraph(subheading->GetLeadingField(), trailing);
    }
}

// The way back from the dialog to the section. The fields are overwritten without a check, so it
// should run only after the dialog has been accepted.
void SectionFromRules(const CNewCostbookSectionDlgRules& rules, CNewSectionInfo& section)
{
    section.heading = rules.headingText;
    section.subheading = rules.columnHeadingLine;
    section.description = rules.descriptionText;
    section.sectionKind = rules.sectionType;
    section.graphicLineBefore = rules.addDivider;
    section.boldTextLine = rules.addAsText;
    section.noDescription = rules.omitNoEdit;
    section.sampleLine = rules.addSampleCost;
    section.graphicLineAfter = rules.addClosingDivider;
}
