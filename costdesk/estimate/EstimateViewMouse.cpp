// The mouse side of the estimate view: clicks, selecting, dragging the selection, drops, the
// crew tooltip and the context menu; and Source Costbook Details.
#include "costdesk/estimate/EstimateView.h"

#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/ui/ui.h"

// ShowLineCaret follows the move because a release that ends a non-empty selection hides the
// caret, and a click has to bring it back.
void CEstimateView::CaretToPoint(CViewPoint client)
{
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    UpdateCaretAndScroll(line, column, true);
    ShowLineCaret();
}

// ---- buttons and moves ----

bool CEstimateView::OnLButtonDown(CViewPoint client, bool shift)
{
    // The press takes the tooltip down and empties m_tipRect, so a later move over the same craft
    // code shows it again.
    OnMouseLeave();
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    if (shift) {
        // The selection keeps its anchor; without one it reaches from the caret.
        const CTextPosition anchor =
            m_selection.Exists() ? m_selection.GetAnchor() : PositionAt(m_caretLine, m_caretOffset);
        // The anchor was copied out above, before this call starts the new selection. The far end
        // is then read back from the caret members after the caret has moved, so caret and
        // selection end at the same place.
        BeginSelectionAt(anchor);
        UpdateCaretAndScroll(line, column, true);
        ExtendSelectionTo(PositionAt(m_caretLine, m_caretOffset));
        m_captured = true;
        return true;
    }
    // DragSelection runs the whole drag before it returns. This path neither sets m_captured nor
    // asks for the mouse capture, so a release that follows does not finish a new selection over
    // the dragged one.
    if (!m_selection.IsEmptyOrNone() && m_selection.Contains(line, column)) {
        DragSelection(client);
        return false;
    }
    UpdateCaretAndScroll(line, column, true);
    m_captured = true;
    BeginSelectionAt(PositionAt(line, column));
    m_word = WordAtPoint(client, false, nullptr, nullptr);
    return true;
}

void CEstimateView::OnMouseMove(CViewPoint client)
{
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    // While a selection is being made, the move ends here: no word lookup, cursor change or
    // tooltip gets in its way.
    if (m_captured) {
        UpdateCaretAndScroll(line, column, true);
        ExtendSelectionTo(PositionAt(m_caretLine, m_caretOffset));
        return;
    }
    if (!m_selection.IsEmptyOrNone() && m_selection.Contains(line, column)) {
        // The selection can be dragged from here.
        SetCursorShape(CURSOR_ARROW);
        return;
    }
    m_word = WordAtPoint(client, false, nullptr, nullptr);
    // The I-beam is set before UpdateCraftTip, which replaces it with the arrow over a craft code.
    // In the other order the arrow would be lost.
    SetCursorShape(CURSOR_IBEAM);
    UpdateCraftTip(client);
}

void CEstimateView::OnLButtonUp(CViewPoint client)
{
    // Only a press that set m_captured has a selection to finish; any other release leaves the
    // selection's ends alone.
    if (m_captured) {
        FinishSelectionAt(PositionFromPoint(client));
        m_captured = false;
    }
    m_word.clear();
    // With text selected the caret is placed at the selection's start and hidden, m_caretShown
    // keeping the hide from being repeated. An empty selection counts as a click and shows the
    // caret.
    if (!m_selection.IsEmptyOrNone()) {
        UpdateCaretPosition(m_selectionStartLine, m_selectionStartOffset);
        if (m_window && m_caretShown) {
            m_window->HideCaret();
            m_caretShown = false;
        }
    } else {
        ShowLineCaret();
    }
}

void CEstimateView::OnLButtonDblClk(CViewPoint client) { WordAtPoint(client, true, nullptr, nullptr); }

void CEstimateView::OnContextMenu(CViewPoint client, bool keyboard)
{
    if (m_frame) m_frame->ActivateFrame();
    const CViewPoint at = keyboard ? m_caretPixel : client;
    // A non-empty selection is kept even when the click lies outside it, so the menu's commands
    // still find it.
    if (m_selection.IsEmptyOrNone() && !keyboard) CaretToPoint(at);
    if (m_frame) m_frame->ShowEditMenu(at);
}

// ---- words and the crew tooltip ----

std::string CEstimateView::WordAtPoint(CViewPoint client, bool select, CRect* rect, const char* characters)
{
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    CParagraph* paragraph = GetLineParagraph(line);
    if (!paragraph) return {};
    const int inParagraph = GetLine(line).lineInParagraph;
    const std::string text = paragraph->GetOutputLineText(inParagraph, m_displayOptions, 0);
    int start = 0, end = 0;
    // start and end are columns in the line's output text under the current display options, the
    // same text the caret columns count in. The word covers start up to, but not including, end.
    std::string word = ExtractWordFromStringAtPoint(text.c_str(), column, start, end, characters);
    // The horizontal edges are measured on the reference device and the vertical ones come from
    // the line layout. An empty word still fills the rectangle, with no width; a point without a
    // paragraph leaves it untouched.
    if (rect) {
        CReferenceDCUse dc;
        rect->left = paragraph->XFromChar(dc.Get(), inParagraph, m_displayOptions, start);
        rect->right = paragraph->XFromChar(dc.Get(), inParagraph, m_displayOptions, end);
        rect->top = GetLine(line).top;
        rect->bottom = rect->top + GetLineHeight(line);
    }
    // A word at column 0 is selected too (the selection needs only a non-empty word).
    if (select && end > start) {
        ClearSelection();
        BeginSelectionAt(PositionAt(line, start));
        FinishSelectionAt(PositionAt(line, end));
        ShowSelection();
    }
    return word;
}

std::string CEstimateView::CraftCodeAtPoint(CViewPoint client, CRect* rect)
{
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    const CParagraph* paragraph = GetLineParagraph(line);
    if (!paragraph || !ParagraphTypeIsCost(paragraph->GetType())) return {};
    const ParaParseStruct* costs = paragraph->GetCostRecord();
    if (!costs || !IsCostTextPresent(costs->CraftCode)) return {};
    // The word must equal the record's whole code. On a line whose craft code is B1, pointing at
    // B1 returns "B1", while pointing at a quantity 12 on that line returns empty, though rect
    // then holds the place of the 12. Callers therefore test the returned code before using rect.
    std::string word = WordAtPoint(client, false, rect, kCraftCodeCharacters);
    return word == costs->CraftCode ? word : std::string();
}

std::string CEstimateView::CraftTooltipText(const std::string& word) const
{
    std::string text;
    double rate = 0;
    if (IsCostTextPresent(word)) {
        double own = 0;
        const bool estimateRate = m_estimate.GetCraftLaborRate(word, own) != FALSE;
        if (estimateRate) rate = own;
        std::string description;
        double bookRate = 0;
        // The costbooks are asked even when the estimate has its own rate, since the description
        // comes only from them. With 45.50 in the estimate and 40.00 in the costbook, the text
        // takes the costbook's description and the rate 45.50.
        if (m_costBooks && m_costBooks->LookupCraft(word, description, bookRate)) {
            text = description;
            if (!estimateRate) rate = bookRate;
        }
    } else {
        text = word;
    }
    return text + " ($" + CCurrency(rate).Format(2, true, false, true) + "/hr)";
}

void CEstimateView::OnMouseLeave()
{
    // An empty m_tipText means that no tooltip is up. This works because CraftTooltipText puts at
    // least the rate part into its result.
    if (!m_tipText.empty() && m_frame) m_frame->RemoveCraftTip();
    m_tipText.clear();
    m_tipRect = CRect{};
}

void CEstimateView::UpdateCraftTip(CViewPoint client)
{
    CRect rect;
    const std::string code = CraftCodeAtPoint(client, &rect);
    if (code.empty()) {
        if (!m_tipText.empty() && m_frame) m_frame->RemoveCraftTip();
        m_tipText.clear();
        m_tipRect = CRect{};
        return;
    }
    SetCursorShape(CURSOR_ARROW);
    const CRect pixels = ToDevice(rect);
    // Moves within the same code give the same pixel rectangle, so the tooltip is neither looked
    // up nor shown again for each of them.
    if (pixels == m_tipRect && !m_tipText.empty()) return;
    m_tipRect = pixels;
    m_tipText = CraftTooltipText(code);
    if (m_frame) m_frame->ShowCraftTip(pixels, m_tipText);
}

// ---- dragging and dropping ----

void CEstimateView::DragSelection(CViewPoint client)
{
    COleDataSource source;
    // The tests run in this order: without a drag source nothing is copied, and a failed or empty
    // copy is treated like no drag at all.
    const bool offered = m_dragSource &&
                         SUCCEEDED(m_document.CopyToDataSource(&source, m_selection, m_displayOptions)) &&
                         !source.IsEmpty();
    int effect = DROPEFFECT_NONE;
    bool began = false;
    if (offered) {
        // DoDragDrop returns only when the drag is over, and OnDragOver and OnDrop of this view
        // can run inside it. They read m_dragging to tell their own drag from a foreign one, so it
        // must be set before the call and cleared right after. The copy of the selection lets
        // OnDrop find the source lines later, whatever has become of m_selection.
        m_dragging = true;
        m_droppedHere = false;
        m_dragSelection = m_selection;
        effect = m_dragSource->DoDragDrop(source, DROPEFFECT_COPY | DROPEFFECT_MOVE, began);
        m_dragging = false;
        if (effect == DROPEFFECT_COPY || effect == DROPEFFECT_MOVE) RebuildLayout(0);
        // Whatever the drag did, the totals follow the estimate.
        m_estimate.Recalculate(0);
    }
    // A drag that began and was then cancelled keeps the selection. Only when none began, or
    // nothing could be offered, does the press become a click that clears it.
    if (!offered || (effect == DROPEFFECT_NONE && !began)) {
        // A press and release inside the selection: a click there.
        ClearSelection();
        SetCursorShape(CURSOR_IBEAM);
        CaretToPoint(client);
    }
}

int CEstimateView::OnDragOver(const DroppedData& data, unsigned keyState, CViewPoint client)
{
    if (!IsAcceptableData(data)) return DROPEFFECT_NONE;
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    if (!m_selection.IsEmptyOrNone() && m_selection.Contains(line, column)) return DROPEFFECT_NONE;
    int effect = m_dragging ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    // Alt is tested last and so wins over Ctrl: with both held, a drag from this view or from
    // elsewhere gives a move.
    if (keyState & MK_CONTROL) effect = DROPEFFECT_COPY;
    if (keyState & MK_ALT) effect = DROPEFFECT_MOVE;
    if (line < 0 || line >= GetLineCount()) return DROPEFFECT_NONE;
    if (m_window) {
        // The drop caret at the drop position.
        const CViewPoint at = GetLinePoint(line, column);
        // The window's one caret is borrowed as the drop caret. m_caretLine and m_caretOffset stay
        // unchanged, which is what lets OnDragLeave put the caret back.
        m_window->HideCaret();
        m_window->CreateCaret(ToPixelsY(GetLineHeight(line)));
        m_window->SetCaretPos(ToPixelsX(at.x - m_origin.x), ToPixelsY(at.y - m_origin.y));
        m_window->ShowCaret();
    }
    return effect;
}

void CEstimateView::OnDragLeave()
{
    // The drop caret goes; the caret comes back where it was.
    UpdateCaretPosition(m_caretLine, m_caretOffset);
}

bool CEstimateView::OnDrop(const DroppedData& data, int effect, CViewPoint client)
{
    int line = 0, column = 0;
    LineFromPoint(client, line, column);
    const bool ownMove = m_dragging && effect == DROPEFFECT_MOVE;
    if (m_dragging) {
        m_droppedHere = true;
        // Onto the dragged lines themselves: nothing to do.
        if (m_dragSelection.Contains(line, column)) return false;
    }
    // This return and the one above come before BeginEdit, so a drop that does nothing leaves no
    // compound edit open.
    if (effect != DROPEFFECT_MOVE && effect != DROPEFFECT_COPY) return false;
    // One compound edit: its snapshot is the one undo step of the whole drop.
    m_estimate.BeginEdit();
    bool deletedFirst = false;
    if (ownMove && m_dragSelection.IsBeforeStart(line, column)) {
        m_selection = m_dragSelection;
        DeleteSelection();
        deletedFirst = true;
    }
    const bool result = DropData(data, line, column);
    if (!result && deletedFirst) {
        // The source went first: the document goes back to before the drop.
        m_estimate.CancelEdit();
        // The layout still shows the document without the source lines, so it is built again after
        // the cancel.
        RebuildLayout(0);
    } else if (result && !deletedFirst && ownMove) {
        // Moved forward: the source goes after the copy went in.
        m_selection = m_dragSelection;
        DeleteSelection();
    }
    // CancelEdit may already have closed the compound edit, hence the test before EndEdit.
    if (m_estimate.IsEditing()) m_estimate.EndEdit();
    return result;
}

// ---- Source Costbook Details ----

void CEstimateView::ShowSourceCostBookDetails()
{
    const CParagraph* paragraph = GetCurrentParagraph();
    if (!paragraph || !m_costBooks || !m_costBooks->ShowSourceCostBookDialog(*paragraph)) return;
    const CParagraphAttributes* attributes = paragraph->GetAttributes();
    if (!attributes || !attributes->HasOrigin()) return;
    uint16_t book = 0, page = 0;
    uint32_t record = 0;
    attributes->GetOrigin(book, page, record);
    // The turn is tried again after each costbook the user opens. If that was a different book,
    // the answer is still kNotOpen and the question returns, until the right one is open or the
    // user declines. kNoView ends the loop just as kTurned does.
    while (m_costBooks->TurnCostBookToPage(book, page) == CEstimateCostBooks::kNotOpen) {
        if (platform::ui::MessageBox(kCostBookNotOpenText, "Open Costbook",
                                     platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION) != platform::ui::IDYES)
            return;
        if (!m_costBooks->PromptAndOpenCostBook()) return;
    }
}
