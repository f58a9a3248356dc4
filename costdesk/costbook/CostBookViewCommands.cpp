// The costbook view's commands that are not page edits: the command table with its enabling
// rules, copying to the clipboard, adding lines to the current estimate, the picture popup, the
// glue of the costbook text search and the services of the user-costbook migration.
#include "costdesk/costbook/CostBookView.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/costbook/FindText.h"
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstring>

namespace ui = platform::ui;

namespace {

constexpr const char* kFindCaption = "Find Text in Costbook";

// Texts go in only for ids the table does not hold yet, so a text registered earlier under the
// same id wins and repeated calls change nothing. The callers run this just before they load a
// string or show a message by id, which is why no separate start-up step is needed.
void RegisterCommandStrings()
{
    ui::StringTable& strings = ui::Strings();
    const std::pair<unsigned, const char*> entries[] = {
        {IDS_COSTBOOK_CLIPBOARD_BUSY,
         "The Clipboard is currently in use by another application.  Please try again later."},
        {IDS_COSTBOOK_PASTE_INTO_ESTIMATE, "&Paste Into Current Estimate\tCtrl+V"},
        {IDS_COSTBOOK_COPY_CURRENT, "&Copy Current Paragraph\tCtrl+C"},
        {IDS_COSTBOOK_NOT_PASTEABLE, "Selected paragraph type cannot be pasted into estimates."},
    };
    for (const auto& [id, text] : entries)
        if (!strings.Contains(id)) strings.Add(id, text);
}

// True only for a paragraph of type 0 whose attributes exist and are marked long. A null
// paragraph, or one without attributes, gives false, so callers need no test of their own.
bool IsLongText(const CParagraph* paragraph)
{
    const CParagraphAttributes* attributes = paragraph ? paragraph->GetAttributes() : nullptr;
    return paragraph && paragraph->GetType() == 0 && attributes && attributes->IsLong();
}

} // namespace

// ---- the command table ----

bool IsCostBookViewCommand(unsigned id)
{
    using C = CostBookCommand;
    // Subtotal (32773) and markup (32774) are not the view's: from a menu they go on to the
    // document (Insert Subtotal in Current Estimate) and the main frame (the estimate's markup).
    static constexpr unsigned kIds[] = {C::kChangeCostLine, C::kInsertTextLine, C::kInsertCostLine,
                                        C::kTurnToPage,     C::kShowPictures,     C::kAddToEstimate,
                                        C::kPrintCostBook,  C::kShowFeatures,   C::kInsertBookHeaders, C::kEditBookHeaders,
                                        C::kDeleteBookHeaders, C::kAddCurrentItem, C::kPrint,         C::kPrintPreview,
                                        C::kCopy,           C::kCut,            C::kPaste,            C::kUndo};
    for (unsigned known : kIds)
        if (known == id) return true;
    return false;
}

// True means that the view has claimed the command, not that something was done: a disabled cut or
// a features command without sections still returns true, so the caller does not pass it on. The
// three print commands have no case here and give false, although IsCostBookViewCommand lists
// them.
bool CCostBookView::OnCommand(unsigned id)
{
    using C = CostBookCommand;
    // Both parts are needed: the service may be unset, and when set it decides by its answer. It
    // is asked anew for each command, so a change of the setting takes effect at once.
    const bool sections = m_services.addBookSections && m_services.addBookSections();
    switch (id) {
    case C::kCopy: OnCopy(); return true;
    case C::kPaste: OnPaste(); return true;
    case C::kCut:
        // The menu state is worked out again here, because a command can arrive by a path that did
        // not ask for the state first. OnCut itself does not test CanEdit.
        if (GetItemState(id).enabled) OnCut();
        return true;
    case C::kUndo: OnUndo(); return true;
    case C::kChangeCostLine:
        if (CanEditCurrentCostLine()) OnChangeCostLine();
        return true;
    case C::kInsertTextLine: OnInsertTextLine(); return true;
    case C::kInsertCostLine: OnInsertCostLine(); return true;
    case C::kSubtotalLine:
    case C::kMarkupLine:
        // No costbook page holds such lines: nothing to do.
        return true;
    case C::kTurnToPage: OnCostBookPage(); return true;
    case C::kShowPictures: OnShowPictures(); return true;
    case C::kAddToEstimate: OnAddToEstimate(); return true;
    case C::kAddCurrentItem:
        if (GetItemState(id).enabled) OnAddCurrentItem();
        return true;
    case C::kShowFeatures:
        if (sections) OnShowFeatures();
        return true;
    case C::kInsertBookHeaders:
        if (sections) OnInsertBookHeaders();
        return true;
    case C::kEditBookHeaders:
        if (sections) OnEditBookHeaders();
        return true;
    case C::kDeleteBookHeaders:
        if (sections) OnDeleteBookHeaders();
        return true;
    default: return false;
    }
}

// Besides filling the menu, this is the gate that OnCommand uses for cut and add-current-item and
// that OnPaste uses for itself, so a rule changed here also changes what those commands do. An id
// without a case gets the default state.
CostBookItemState CCostBookView::GetItemState(unsigned id)
{
    using C = CostBookCommand;
    RegisterCommandStrings();
    CostBookItemState state;
    const CParagraph* paragraph = GetCurrentParagraph();
    // Type 0 is a real paragraph type, so a missing paragraph has to be -1 to stay apart from it.
    const int type = paragraph ? paragraph->GetType() : -1;
    switch (id) {
    case C::kCopy:
        // Copy can stay enabled without a selection because OnCopy then selects the current item
        // itself; the menu text changes to say so.
        state.enabled = true;
        state.text = HasSelection() ? "&Copy\tCtrl+C" : ui::Strings().Load(IDS_COSTBOOK_COPY_CURRENT);
        break;
    case C::kPaste:
        state.text = ui::Strings().Load(IDS_COSTBOOK_PASTE_INTO_ESTIMATE);
        state.enabled = m_services.clipboardHasLines && m_services.clipboardHasLines();
        break;
    case C::kCut:
        // With no paragraph on the caret line there is nothing to cut.
        state.enabled = CanEdit() && (HasSelection() || (paragraph && type != 0 && !ParagraphTypeIsGenerated(type) &&
                                                          paragraph->IsContinuation()));
        break;
    case C::kUndo: state.enabled = m_doc.CanUndo(); break;
    case C::kChangeCostLine:
        state.enabled = CanEditCurrentCostLine();
        if (m_taskDialog) m_taskDialog();
        break;
    case C::kInsertTextLine:
    case C::kInsertCostLine: state.enabled = CanEdit(); break;
    case C::kShowPictures:
        state.enabled = m_doc.GetDefaultPictureBook() != nullptr || !m_doc.GetPictureRanges().empty() ||
                        m_services.canLoadPicture != nullptr;
        state.checked = m_doc.GetShowPictures() != 0;
        break;
    case C::kAddCurrentItem: state.enabled = HasSelection() || (paragraph && ParagraphTypeIsEditable(type)); break;
    case C::kShowFeatures:
    case C::kInsertBookHeaders:
    case C::kEditBookHeaders:
    case C::kDeleteBookHeaders:
        state.enabled = m_services.addBookSections && m_services.addBookSections();
        // Without book sections the four commands are taken off the menu, not merely greyed.
        state.remove = !state.enabled;
        break;
    case C::kTurnToPage:
    case C::kAddToEstimate:
    case C::kPrintCostBook:
    case C::kPrint:
    case C::kPrintPreview: state.enabled = true; break;
    default: break;
    }
    return state;
}

// ---- clipboard and the estimate ----

void CCostBookView::OnCopy()
{
    // With nothing selected the caret's item is selected first, and that selection stays visible
    // afterwards. If there is still none, as when the caret is on no item, the clipboard is left
    // alone and no message appears.
    if (!HasSelection()) SelectCurrentItem();
    if (!HasSelection()) {
        UpdateCaret();
        return;
    }
    bool copied = false;
    try {
        COleDataSource source;
        // The && chain hands the source to the clipboard only when the document has filled it. A
        // failed copy, a missing clipboard service, a refusal by it and an exception all end as
        // copied == false and lead to the one message below.
        copied = SUCCEEDED(m_doc.CopyToDataSource(&source, m_selection, m_layoutFlags)) && m_services.setClipboard &&
                 m_services.setClipboard(source);
    } catch (...) {
        copied = false;
    }
    if (!copied) {
        RegisterCommandStrings();
        m_window.Beep();
        ui::MessageBoxId(IDS_COSTBOOK_CLIPBOARD_BUSY, ui::MB_OK | ui::MB_ICONSTOP);
    }
}

void CCostBookView::OnPaste()
{
    // The costbook never changes: the lines go to the end of the current estimate, if any.
    if (!GetItemState(CostBookCommand::kPaste).enabled) return;
    // Enabled means that the clipboard holds lines. The service that appends them is a separate
    // one and may be unset, in which case the command does nothing.
    if (m_services.pasteAtEstimateEnd) m_services.pasteAtEstimateEnd();
}

void CCostBookView::OnAddToEstimate()
{
    // The type check covers just the caret paragraph. An existing selection is posted without
    // looking at the types in it.
    if (!HasSelection()) {
        const CParagraph* paragraph = GetCurrentParagraph();
        if (!paragraph) return;
        if (!ParagraphTypeIsEditable(paragraph->GetType())) {
            RegisterCommandStrings();
            ui::MessageBoxId(IDS_COSTBOOK_NOT_PASTEABLE, ui::MB_OK);
            return;
        }
    }
    // Posted, so that Paste is handled (and tested for the clipboard's lines) after Copy.
    PostCommand(CostBookCommand::kCopy);
    PostCommand(CostBookCommand::kPaste);
}

// The three posts must stay in this order: Copy fills the clipboard, Paste reads it, and the
// selection that Copy may have made is cleared last. Clearing it directly here would happen before
// the posted Copy runs and would leave the new selection standing.
void CCostBookView::OnAddCurrentItem()
{
    PostCommand(CostBookCommand::kCopy);
    PostCommand(CostBookCommand::kPaste);
    PostViewMessage(WM_COSTBOOK_CLEAR_SELECTION, 0);
}

// ---- pictures ----

uint32_t CCostBookView::FindPictureNumber(const CParagraphAttributes** attributesOut)
{
    // The service, when set, decides alone. Otherwise the document tries to load the picture, but
    // not when it has neither a default picture book nor picture ranges.
    auto canLoad = [this](uint32_t number) {
        if (m_services.canLoadPicture) return m_services.canLoadPicture(number);
        if (!m_doc.GetDefaultPictureBook() && m_doc.GetPictureRanges().empty()) return false;
        try {
            return m_doc.LoadPicture(number);
        } catch (...) {
            return false; // a picture that cannot be loaded counts as none
        }
    };
    if (!m_services.canLoadPicture && !m_doc.GetDefaultPictureBook() && m_doc.GetPictureRanges().empty()) return 0;
    auto answer = [&](const CParagraphAttributes* attributes) -> uint32_t {
        const auto number = static_cast<uint32_t>(attributes->GetPictureNumber());
        if (!canLoad(number)) return 0;
        if (attributesOut) *attributesOut = attributes;
        return number;
    };
    // The tracked heading takes precedence over the lines on screen. If it has a picture, its
    // answer is final: a number that cannot be loaded gives 0, and the search does not go on to
    // the visible paragraphs.
    if (m_lastHeading) {
        if (const CParagraphAttributes* attributes = m_lastHeading->GetAttributes(); attributes && attributes->HasPicture())
            return answer(attributes);
    }
    const CostBookLine* top = GetLine(m_topLine);
    const CostBookLine* last = GetLine(m_lastDrawnLine);
    if (!top || !last) return 0;
    // The walk goes by paragraph, not by line, from the one at the top line to the one at the last
    // drawn line, both included. The first with a picture number settles the result, loadable or
    // not. GetNext moves pos on, so the paragraph's own position is kept in here for the end test.
    for (POSITION pos = top->position; pos;) {
        const POSITION here = pos;
        const CParagraph* paragraph = m_doc.GetNext(pos);
        const CParagraphAttributes* attributes = paragraph ? paragraph->GetAttributes() : nullptr;
        if (attributes && attributes->GetPictureNumber() != 0) return answer(attributes);
        if (here == last->position) break;
    }
    return 0;
}

// Has to run before m_picture is reset, since the size is read from the live popup; without a
// popup the stored size stays as it was. CreatePictureWindow gives the stored size to the next
// popup.
void CCostBookView::StorePictureSize()
{
    if (!m_picture) return;
    const CSize size = m_picture->GetPopupSize();
    m_doc.SetScalePict(size.cx, size.cy);
}

// True means that a popup exists, whether it was there before or has just been made. A missing
// service and a service that returns null both give false.
bool CCostBookView::CreatePictureWindow()
{
    if (m_picture) return true;
    if (!m_services.createPicturePopup) return false;
    m_picture = m_services.createPicturePopup(m_doc.GetTitle() + " Picture", m_doc.GetScalePictX(),
                                              m_doc.GetScalePictY());
    return m_picture != nullptr;
}

// Does nothing without the focus. With a picture number the popup is created or reused, provided
// the setting is on; with number 0 an existing popup is closed after its size is saved.
void CCostBookView::UpdatePicture()
{
    if (!m_window.HasFocus()) return;
    const CParagraphAttributes* attributes = nullptr;
    const uint32_t number = FindPictureNumber(&attributes);
    if (number != 0 && m_doc.GetShowPictures()) {
        if (!CreatePictureWindow()) return;
        StorePictureSize();
        // A picture that cannot be shown leaves the popup saying so, and the setting on. The
        // popup's window may still be closed meanwhile, which makes the view forget it.
        CCostBookPicturePopup* popup = m_picture.get();
        // ShowPicture can lead to OnPicturesClosed, which resets m_picture. The raw pointer is
        // therefore compared with the member before it is used again, as it may point to a
        // destroyed popup by then.
        popup->ShowPicture(number, attributes);
        if (m_picture.get() == popup) popup->SetVisible(true);
    } else if (number == 0 && m_picture) {
        // ShowPictures stays on: the popup comes back with the next picture.
        StorePictureSize();
        m_picture.reset();
    }
}

void CCostBookView::OnShowPictures()
{
    const bool on = m_doc.GetShowPictures() == 0;
    // The setting is stored before UpdatePicture runs, because UpdatePicture reads it back from
    // the document and would show nothing while it is still 0.
    m_doc.SetShowPictures(on ? 1 : 0);
    if (on) {
        UpdatePicture();
    } else if (m_picture) {
        StorePictureSize();
        m_picture.reset();
    }
}

// Closing the popup also switches the setting off, unlike UpdatePicture, which drops the popup but
// keeps the setting. The size is saved while the popup still exists.
void CCostBookView::OnPicturesClosed()
{
    StorePictureSize();
    m_picture.reset();
    m_doc.SetShowPictures(0);
}

// ---- text search ----

uint32_t CCostBookView::GetCaretPage() const
{
    const uint32_t last = m_doc.GetLastLoadedPageNumber();
    if (m_pageStarts.size() <= 1) return last;
    for (size_t i = 1; i < m_pageStarts.size(); ++i)
        if (m_caretLine < m_pageStarts[i]) return m_firstCachedPage + static_cast<uint32_t>(i) - 1;
    return last;
}

void CCostBookView::GetSearchStart(FindTextRecord& record)
{
    // Kept so that OnFindProgress can return to the page where the search began when it is
    // cancelled or finds nothing more.
    m_searchedPage = GetCaretPage();
    const CostBookLine* line = GetLine(m_caretLine);
    record.position = line ? line->position : nullptr;
    record.line = line ? line->lineInParagraph : m_caretLine;
    record.column = m_caretColumn;
    record.displayFlags = m_layoutFlags;
}

void CCostBookView::OnFindProgress(const FindTextRecord& record)
{
    switch (record.outcome) {
    case FindTextRecord::kCancelled:
        m_doc.RebuildPages(m_searchedPage, CCostBookDoc::kJump, CCostBookDoc::kSendHint);
        m_window.UpdateWindow();
        break;
    case FindTextRecord::kEndReached:
        m_doc.RebuildPages(m_searchedPage, CCostBookDoc::kJump, CCostBookDoc::kSendHint);
        ui::MessageBox(std::string("The search has reached the ") +
                           (record.direction == FindTextRecord::kUp ? "beginning" : "end") + " of the costbook.",
                       kFindCaption, ui::MB_OK);
        break;
    case FindTextRecord::kFound: {
        if (!record.position) break;
        // The paragraph and its page are fetched before the rebuild. Afterwards the position is
        // looked up again from the paragraph, so that the line number belongs to the rebuilt
        // pages.
        CParagraph* matched = m_doc.GetAt(record.position);
        const uint32_t page = m_doc.GetPageNumberAt(record.position);
        m_doc.RebuildPages(page, CCostBookDoc::kJump, CCostBookDoc::kSendHint);
        const int32_t first = std::max(0, FirstLineOf(m_doc.FindParagraph(matched)));
        const int32_t line = first + record.line;
        const int32_t length = record.text ? static_cast<int32_t>(std::strlen(record.text)) : 0;
        SelectRange(MakeTextPosition(line, record.column), MakeTextPosition(line, record.column + length));
        // The caret lands on the far side of the match in the search direction, and GetSearchStart
        // begins the next search at the caret. For a four-letter text found at column 12, the
        // selection runs from 12 to 16; the caret goes to 16 when searching down and to 12 when
        // searching up.
        SetCaret(line, record.direction == FindTextRecord::kUp ? record.column : record.column + length, true);
        m_window.ActivateFrame();
        break;
    }
    default: break;
    }
}

// The old selection goes first, so a call with a position that has no document leaves nothing
// selected. The start is read back from m_selection instead of being taken from the first
// argument, so the two ends may come in either order.
void CCostBookView::SelectRange(const CTextPosition& from, const CTextPosition& to)
{
    ClearSelection();
    if (!from.m_document || !to.m_document) return;
    m_selection.Begin(from);
    m_selection.Finish(to);
    const CTextPosition& lower = m_selection.GetStart();
    m_selectionStart = {lower.m_line, lower.m_offset};
    m_highlight = true;
    if (HasSelection()) InvalidateSelection();
}

void CCostBookView::TakeSnapshot()
{
    if (m_snapshot) return;
    // The flag is up only while the window freezes its picture, and m_snapshot is set after that,
    // so drawing done during the freeze can tell that it is making the snapshot and not yet using
    // it.
    m_drawingSnapshot = true;
    const bool frozen = m_window.FreezePicture();
    m_drawingSnapshot = false;
    m_snapshot = frozen;
}

void CCostBookView::DropSnapshot()
{
    if (m_snapshot) m_window.ReleasePicture();
    m_snapshot = false;
    m_window.Invalidate(true);
}

// ---- migration services ----

bool CCostBookView::CanEditCurrentCostLine() const
{
    const CParagraph* paragraph = GetCurrentParagraph();
    return paragraph && ParagraphTypeIsCost(paragraph->GetType()) && CanEdit();
}

void CCostBookView::ScrollToShow(int32_t line) { ScrollToLine(line <= 1 ? line : line - 2); }

bool CCostBookView::ShowChangeAt(POSITION position)
{
    if (!position) return false;
    const int32_t line = std::max(0, FirstLineOf(position));
    SetCaret(line, 0, false);
    ScrollToShow(line);
    SelectCurrentItem();
    return true;
}

bool CCostBookView::ShowUserChange(CParagraphAnchor& change) { return ShowChangeAt(m_doc.GoToUserChange(change)); }

bool CCostBookView::ShowFirstUserChange(CParagraphAnchor& change)
{
    return ShowChangeAt(m_doc.GoToFirstUserChange(change));
}

bool CCostBookView::ShowPageAt(const CParagraphAnchor& position, bool fromCaret)
{
    const CParagraph* caret = GetCurrentParagraph();
    return ShowChangeAt(m_doc.FindPageStart(position, caret ? caret->GetRecordRef() : 0, fromCaret && caret));
}

// The new paragraph belongs to the caller until a document accepts it. Its owner is set to this
// view's document, not to that of the source view it was copied from.
CParagraph* CCostBookView::CopyOfSourceParagraph(CCostBookView& source)
{
    const CParagraph* original = source.GetCurrentParagraph();
    if (!original) return nullptr;
    CParagraph* copy = CreateParagraphObject(original->GetType());
    if (!copy) return nullptr;
    copy->CopyFrom(original, 0);
    copy->SetOwner(&m_doc);
    return copy;
}

// Returns 0 when there is no caret line or no copy, otherwise the caret's page, even if the
// document refuses the insert. The position and caret line are copied out beforehand because the
// insert can change the view's lines.
uint32_t CCostBookView::DuplicateCurrentParagraph(CCostBookView& source)
{
    const CostBookLine* record = GetLine(m_caretLine);
    if (!record) return 0;
    const uint32_t page = GetCaretPage();
    CParagraph* copy = CopyOfSourceParagraph(source);
    if (!copy) return 0;
    const POSITION at = record->position;
    const int32_t caretLine = m_caretLine;
    if (!m_doc.InsertParagraphBefore(at, copy)) {
        delete copy;
        return page;
    }
    const int32_t line = caretLine + copy->GetLineCount(m_layoutFlags);
    SetCaret(line, 0, true);
    ScrollToShow(line);
    m_window.UpdateWindow();
    SelectCurrentItem();
    return page;
}

uint32_t CCostBookView::StoreCurrentParagraphInUserBook(CCostBookView& source)
{
    const CostBookLine* record = GetLine(m_caretLine);
    if (!record) return 0;
    const uint32_t page = GetCaretPage();
    std::unique_ptr<CParagraph> copy(CopyOfSourceParagraph(source));
    if (!copy) return 0;
    const POSITION at = record->position;
    const int32_t caretLine = m_caretLine;
    m_doc.ReplaceParagraphAt(at, copy.get());
    // The unique_ptr keeps the copy and destroys it on return, so the document must not hold on to
    // that object. The line count is taken from the paragraph now standing at the position, since
    // that is what the view shows.
    const CParagraph* replaced = m_doc.GetAt(at);
    const int32_t line = caretLine + (replaced ? replaced->GetLineCount(m_layoutFlags) : 0);
    SetCaret(line, 0, true);
    ScrollToShow(line);
    m_window.UpdateWindow();
    SelectCurrentItem();
    return page;
}

void CCostBookView::RedrawCaretIfNoSelection()
{
    if (HasSelection()) return;
    SelectCurrentItem();
    m_window.UpdateWindow();
}

// A Long text line is copied with the cost line it describes.
bool CostBookItemTakesNextCostLine(const CParagraph* paragraph) { return IsLongText(paragraph); }
