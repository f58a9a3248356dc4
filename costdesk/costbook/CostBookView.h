// The costbook page view: the pages the costbook document holds in its page cache, shown as one
// continuous text that scrolls by lines and turns by page numbers, with a caret, a selection,
// links and the craft-rate tip. All layout is in twips (1440 per inch) from the top of the cached
// text; the window layer (CostBookViewWx.h) converts to pixels only where it draws, scrolls and
// places the caret, and reaches back through CCostBookViewWindow, so every rule here runs
// without a display.
//
// The line table has one record per laid-out line of every shown paragraph; page markers,
// headings and subheadings own no lines (the frame's title bars show them). The page-start table
// gives the line where each cached page's text begins. Line numbers are 32-bit throughout.
#pragma once

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/paragraphs/Document.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/paragraphs/ViewMessages.h"
#include "costdesk/model/Graphics.h"
#include "costdesk/model/Style.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CParagraph;
class CParagraphAttributes;
class COleDataSource;
class CNewCostbookSectionDlgRules;
struct FindTextRecord;

// Messages the view posts itself.
constexpr unsigned WM_COSTBOOK_CLEAR_SELECTION = 0x607;
constexpr unsigned WM_COSTBOOK_RECALC_CARET = 0x608;
constexpr unsigned WM_COSTBOOK_INVALIDATE_AREA = 0x609;
// Scroll requests the view posts itself (the wheel) and takes from its scroll bar.
constexpr unsigned WM_COSTBOOK_VSCROLL = 0x115;

constexpr unsigned IDS_PAGE_OUT_OF_RANGE = 115; // "Page number must be between %d and %d."
constexpr unsigned IDS_TURNING_TO_PAGE = 162;   // "Turning to the top of Page %1"
constexpr unsigned ID_COSTBOOK_PAGE = 32777;
// The search flag that asks for the exact SKU of a line instead of a key prefix.
constexpr int kSearchExactSku = 2;

// Scroll request codes (the scroll bar's).
enum ScrollRequest : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// Virtual key codes the view handles.
enum : int {
    VK_TAB = 0x09,
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F8 = 0x77,
};

// The commands the view answers (the costbook frame's menu, accelerators and toolbar).
struct CostBookCommand {
    enum : unsigned {
        kChangeCostLine = 32770,
        kInsertTextLine = 32771,
        kInsertCostLine = 32772,
        kSubtotalLine = 32773, // Enter on a subtotal marker; nothing in a costbook
        kMarkupLine = 32774,   // Enter on a markup line; nothing in a costbook
        kTurnToPage = 32777,
        kShowPictures = 32828,
        kAddToEstimate = 32870,
        kPrintCostBook = 32876,
        kShowFeatures = 32907,
        kInsertBookHeaders = 32911,
        kEditBookHeaders = 32912,
        kDeleteBookHeaders = 32913,
        kAddCurrentItem = 32941,
        kPrint = 57607,
        kPrintPreview = 57609,
        kCopy = 57634,
        kCut = 57635,
        kPaste = 57637,
        kUndo = 57643,
    };
};
// Whether the view answers a command id (and gives its item state).
bool IsCostBookViewCommand(unsigned id);
// A command the view posts itself; wParam is the command id.
constexpr unsigned WM_COSTBOOK_COMMAND = 0x111;

enum : unsigned {
    IDS_COSTBOOK_NOT_EDITABLE = 151,    // "Attempted function cannot be performed on costbooks."
    IDS_COSTBOOK_USER_LINES_ONLY = 180, // "Only user-defined paragraphs can be deleted from Costbooks."
    IDS_COSTBOOK_GENERATED_LINE = 116,  // "Automatically generated lines cannot be edited."
    IDS_COSTBOOK_CLIPBOARD_BUSY = 121,
    IDS_COSTBOOK_PASTE_INTO_ESTIMATE = 153,
    IDS_COSTBOOK_COPY_CURRENT = 154,
    IDS_COSTBOOK_NOT_PASTEABLE = 166,
};

// An item's state for the frame's menu and toolbar.
struct CostBookItemState {
    bool enabled = false;
    bool checked = false;
    bool remove = false; // the item goes from the menu with a separator directly before it
    std::string text;    // the item's text; empty: unchanged
};

// The picture popup as the view drives it; the window layer's is a CPictureWnd.
class CCostBookPicturePopup {
public:
    virtual ~CCostBookPicturePopup() = default;
    virtual CSize GetPopupSize() const = 0;
    // False when the picture cannot be shown.
    virtual bool ShowPicture(uint32_t number, const CParagraphAttributes* attributes) = 0;
    // Shown without taking the focus, or hidden.
    virtual void SetVisible(bool visible) = 0;
};

// The dialogs, the clipboard and the estimate side the commands reach; an unset hook counts as
// Cancel (dialogs), failure (clipboard) or nothing (the rest).
struct CCostBookViewServices {
    // "Edit TNOEDIT text line": the paragraph's text in and out; true for OK.
    std::function<bool(std::string& text)> editTextLine;
    // "Select Type of Cost Line": the chosen kind, none for Cancel.
    std::function<std::optional<int>()> chooseCostKind;
    // The cost editor of a costbook line (default: the paragraph's own), non-zero for OK.
    std::function<int(CParagraph& paragraph, CParagraph* heading, CParagraph* subheading)> editCosts;
    // The property editor of another kind (default: the paragraph's own), non-zero for OK.
    std::function<int(CParagraph& paragraph)> editProperties;
    // "Edit Paragraph Features" on a copy of the record (null: none); true for OK.
    std::function<bool(std::unique_ptr<CParagraphAttributes>& features)> editFeatures;
    // "Add New Costbook Section", new (edit false) or prefilled from the section and its
    // subheading paragraph (edit true; the paragraph may be null); true for OK.
    std::function<bool(CNewSectionInfo& section, bool edit, const CParagraph* subheading)> editSection;
    // Puts the rendered formats on the clipboard; false when the clipboard is busy.
    std::function<bool(const COleDataSource& source)> setClipboard;
    // Whether the clipboard holds the format "Scrivlet for Windows".
    std::function<bool()> clipboardHasLines;
    // The main frame's PasteAtEstimateEnd: the clipboard's lines at the end of the current
    // estimate; nothing without one.
    std::function<void()> pasteAtEstimateEnd;
    // Creates the picture popup (title, width, height); null when it cannot be made.
    std::function<std::unique_ptr<CCostBookPicturePopup>(const std::string& title, int width, int height)>
        createPicturePopup;
    // Whether the document can load a picture number (default: its picture books).
    std::function<bool(uint32_t number)> canLoadPicture;
    // The machine setting AddBookSections.
    std::function<bool()> addBookSections;
};

// A view line and a column in it.
struct CostBookCell {
    int32_t line = 0;
    int32_t column = 0;
    friend bool operator==(const CostBookCell&, const CostBookCell&) = default;
};

// One displayed line: its top in twips from the top of the cached text, its paragraph and the
// line's index within the paragraph.
struct CostBookLine {
    int32_t top = 0;
    int32_t height = 0;
    POSITION position = nullptr;
    int32_t lineInParagraph = 0;
};

enum class CostBookCursor { ibeam, arrow, link };

// What the view asks of its window and frame. Coordinates handed over are device pixels of the
// client area unless a name says twips.
class CCostBookViewWindow {
public:
    virtual ~CCostBookViewWindow() = default;
    virtual CSize GetClientPixels() const = 0;
    virtual void Invalidate(bool erase) = 0;
    virtual void InvalidatePixels(const CRect& rect, bool erase) = 0;
    virtual void UpdateWindow() {}
    // Scrolls the window's content by dy pixels (negative: the content moves up).
    virtual void ScrollPixels(int32_t dy) = 0;
    virtual void SetScrollRange(int32_t minimum, int32_t maximum) = 0;
    virtual void SetScrollThumb(int32_t position) = 0;
    virtual void PostViewMessage(unsigned message, intptr_t wParam) = 0;
    virtual void Beep() = 0;
    // The caret: a zero-width bar of the height at the position.
    virtual void PlaceCaretBar(int32_t x, int32_t y, int32_t height) = 0;
    virtual void HideCaretBar() = 0;
    virtual bool HasFocus() const { return true; }
    virtual void SetCursorKind(CostBookCursor) {}
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    // The craft tip over a rectangle (pixels); replaced only when the rectangle changed.
    virtual void SetCraftTip(const CRect& rect, const std::string& text) = 0;
    virtual void RemoveCraftTip() = 0;
    virtual void ShowPageTip(const std::string& text) = 0;
    virtual void DestroyPageTip() = 0;
    // Offers the selection for a copy drag; true when anything was dropped or the drag ran.
    enum class DragResult { failed, notStarted, dropped };
    virtual DragResult DragSelection(const CSelectionRange&, uint32_t) { return DragResult::notStarted; }
    // Opens a link through the program's link helper (local targets confirmed, never run).
    virtual bool OpenLink(const std::string& link) = 0;
    virtual void PopupEditMenu(int32_t x, int32_t y) = 0;
    // The frame's menu whose mnemonic is V.
    virtual void OpenViewMenu() = 0;
    virtual void ActivateNextChild() {}
    virtual void ToggleInsertMode() {}
    virtual void ActivateFrame() {}
    // Draws the whole client area into a picture of its own (through the view's Draw) and paints
    // that picture until ReleasePicture; false when no picture can be made.
    virtual bool FreezePicture() { return false; }
    // Posts a command to the view's frame (its File Close closes the costbook window).
    virtual void PostFrameCommand(unsigned) {}
    virtual void ReleasePicture() {}
    virtual void ShowStatusText(const std::string& text) = 0;
    // The frame's title bars: pane 1 heading (or the book), pane 2 subheading.
    virtual void SetTitleBarText(const std::string& text, int pane) = 0;
    virtual void SetTitleBarStyle(const CStyle* style, int pane) = 0;
    virtual void SetBookPage(uint32_t page) = 0;
    virtual void SetTitleOrigin(int32_t x) = 0;
    virtual void SetPageInfo(uint32_t page, uint32_t count) = 0;
    // The craft's labor record from the open costbooks; false when none knows it.
    virtual bool LookupCraft(const std::string& code, LaborRecord& out) = 0;
};

class CCostBookView : public CDocumentObserver, public CViewMessageTarget, public CCostBookCaretView {
public:
    CCostBookView(CCostBookDoc& document, CCostBookViewWindow& window);
    ~CCostBookView() override;
    CCostBookView(const CCostBookView&) = delete;
    CCostBookView& operator=(const CCostBookView&) = delete;

    CCostBookDoc& GetDocument() const { return m_doc; }

    // ---- life cycle and updates ----
    void OnInitialUpdate();
    void OnDocumentUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject) override;
    // Messages the view posts itself (0x600, 0x607-0x609, scroll requests) arrive here.
    void PostViewMessage(unsigned message, intptr_t wParam) override;
    void OnViewMessage(unsigned message, intptr_t wParam);
    bool IsReady() const { return m_ready; }

    // ---- line table ----
    void RebuildLines(bool clearSelection);
    void BuildPageStarts();
    void ShiftLines(int32_t delta);
    int32_t GetLineCount() const { return static_cast<int32_t>(m_lines.size()); }
    // Null outside the table.
    const CostBookLine* GetLine(int32_t line) const;
    CParagraph* GetLineParagraph(int32_t line) const;
    const std::vector<int32_t>& GetPageStarts() const { return m_pageStarts; }
    uint32_t GetFirstCachedPage() const { return m_firstCachedPage; }
    // The last cached page whose start line is at or before line.
    uint32_t PageOfLine(int32_t line) const;

    // ---- drawing ----
    // Draws the lines crossing the update area (client twips) and gives the selection's highlight
    // rectangles (client twips) for the window to invert. Below the text: the background when
    // the book's last page is cached, else the next page is loaded and the strip repainted.
    void Draw(CDC& dc, const CRect& updateTwips, std::vector<CRect>* highlights);

    // ---- scrolling and pages ----
    int32_t GetTopLine() const { return m_topLine; }
    int32_t GetLastVisibleLine() const { return m_lastVisibleLine; }
    int32_t GetScrollY() const { return m_scrollY; }
    int32_t GetScrollX() const { return m_scrollX; }
    uint32_t GetCurrentPage() const { return m_currentPage; }
    void ScrollToLine(int32_t line);
    void OnVScroll(int request, int32_t position);
    void OnMouseWheel(int delta);
    int32_t PageUpTopLine() const;
    // Turns to a page: refused with string 115 outside first used .. page count - 1.
    bool GoToPage(uint32_t page, const std::string* search, int flags);
    void OnShowPage(uint32_t page);
    // The Costbook Page command: the Enter Costbook Page dialog, then the turn. The dialog runs
    // through this hook (the window layer's wx dialog); it returns the page or none.
    std::function<std::optional<uint32_t>(uint32_t current, uint32_t lowest, uint32_t highest)> m_enterPage;
    void OnCostBookPage();

    // ---- caret, selection, input ----
    CostBookCell GetCaret() const { return {m_caretLine, m_caretColumn}; }
    bool SetCaret(int32_t line, int32_t column, bool scroll);
    void PlaceCaret(int32_t line, int32_t column);
    void UpdateCaret();
    void EnsureVisible(int32_t line, int32_t column);
    CostBookCell PositionFromPoint(int32_t xTwips, int32_t yTwips) const;
    CostBookCell CellFromClient(int32_t xPixels, int32_t yPixels) const;
    CTextPosition MakeTextPosition(int32_t line, int32_t column) const;
    const CSelectionRange& GetSelection() const { return m_selection; }
    bool HasSelection() const { return !m_selection.IsEmptyOrNone(); }
    void ClearSelection();
    void ExtendSelectionTo(const CTextPosition& position);
    // Selects and highlights the text from one position to another; the caret stays.
    void SelectRange(const CTextPosition& from, const CTextPosition& to);
    void SelectCurrentItem();
    CParagraph* GetCurrentParagraph() const { return GetLineParagraph(m_caretLine); }
    int GetCurrentParagraphType() const;

    void OnKeyDown(int key, bool shift, bool control);
    void OnLButtonDown(int32_t x, int32_t y);
    void OnMouseMove(int32_t x, int32_t y);
    void OnLButtonUp(int32_t x, int32_t y);
    void OnLButtonDblClk(int32_t x, int32_t y);
    // A keyboard invocation passes (-1, -1).
    void OnContextMenu(int32_t x, int32_t y);
    void OnSetFocus();
    // The picture popup stays shown when the focus goes to it.
    void OnKillFocus(bool toPicture = false);
    CostBookCursor GetCursor() const { return m_cursor; }

    // The word under a client point (pixels) with its start and end columns; rect in twips.
    std::string WordAtPoint(int32_t x, int32_t y, bool select, CRect* rect, const char* wordChars,
                            int32_t* start = nullptr, int32_t* end = nullptr);
    // The craft code under the pointer, or empty.
    std::string CraftCodeAtPoint(int32_t x, int32_t y, CRect* rect);
    // The tip text of a craft code: "%s ($%s/hr)" from the labor record; a code no open costbook
    // knows shows itself with a rate of 0.00.
    std::string CraftTipText(const std::string& code);

    // ---- CCostBookCaretView ----
    void SaveCaretHint(CCaretHint& hint) override;
    void RestoreCaretHint(const CCaretHint& hint) override;

    // ---- editing user-costbook pages ----
    // The dialogs, clipboard and estimate side of the commands.
    CCostBookViewServices m_services;
    // Backspace (8), Enter (13) and printable characters; line feed and Esc do nothing here.
    void OnChar(int character, bool control);
    void DeleteCharBefore();
    // The Delete key.
    void DeleteAtCaret();
    void EditCurrentParagraph();
    void OnInsertTextLine();
    void OnInsertCostLine();
    // The new line of a kind goes in at the caret, copied from a template (costs zeroed) and
    // edited first; true when it was inserted.
    bool InsertNewParagraph(CParagraph* heading, CParagraph* subheading, int type, const CParagraph* templateParagraph);
    void OnChangeCostLine();
    void OnCut();
    void OnUndo();
    void OnShowFeatures();
    void OnInsertBookHeaders();
    void OnEditBookHeaders();
    void OnDeleteBookHeaders();
    // Inserts a section's paragraphs at the caret; the number of paragraphs inserted.
    virtual int InsertBookSection(const CNewSectionInfo& section);
    // The cell of a character offset in the paragraph whose first view line is given: an offset
    // at a line's end stays on that line.
    CostBookCell CellFromOffset(int32_t firstLine, int32_t offset) const;
    // The first view line of the paragraph at a position; -1 when none shows it.
    int32_t FirstLineOf(POSITION position) const;

    // ---- commands, clipboard, pictures, search ----
    // Runs a command the view answers; false for another command.
    bool OnCommand(unsigned id);
    CostBookItemState GetItemState(unsigned id);
    void OnCopy();
    void OnPaste();
    void OnAddToEstimate();
    void OnAddCurrentItem();
    void OnShowPictures();
    // The picture number to show (0: none) and the attribute record that holds it.
    uint32_t FindPictureNumber(const CParagraphAttributes** attributes = nullptr);
    bool HasPicture() { return FindPictureNumber() != 0; }
    void UpdatePicture();
    bool CreatePictureWindow();
    // The user closed the popup.
    void OnPicturesClosed();
    CCostBookPicturePopup* GetPicturePopup() const { return m_picture.get(); }
    // The cached page that holds the caret line.
    uint32_t GetCaretPage() const;
    void GetSearchStart(FindTextRecord& record);
    void OnFindProgress(const FindTextRecord& record);
    uint32_t GetSearchedPage() const { return m_searchedPage; }
    // A search loads and drops cached pages under the view: the window's picture is frozen before
    // and released after it, and while it is frozen Draw leaves the document alone.
    void TakeSnapshot();
    void DropSnapshot();
    bool HasSnapshot() const { return m_snapshot; }
    bool IsDrawingSnapshot() const { return m_drawingSnapshot; }

    // ---- migration services ----
    bool CanEditCurrentCostLine() const;
    bool ShowUserChange(CParagraphAnchor& change);
    bool ShowFirstUserChange(CParagraphAnchor& change);
    bool ShowPageAt(const CParagraphAnchor& position, bool fromCaret);
    // A copy of the source view's caret paragraph goes in before this view's caret paragraph;
    // the caret page before the insertion, 0 when the source shows no paragraph.
    uint32_t DuplicateCurrentParagraph(CCostBookView& source);
    // The source view's caret paragraph replaces this view's and is stored in the user costbook.
    uint32_t StoreCurrentParagraphInUserBook(CCostBookView& source);
    void RedrawCaretIfNoSelection();
    // The migration dialog whose buttons the Change a Cost Line update re-enables.
    void SetTaskDialog(std::function<void()> enableButtons) { m_taskDialog = std::move(enableButtons); }
    void ClearTaskDialog() { m_taskDialog = nullptr; }
    // Called once as the view goes away, so a modeless task working on it can end first.
    void SetClosingHandler(std::function<void()> handler) { m_onClosing = std::move(handler); }
    // Whether the selection's highlight goes while the view has no focus (it does by default).
    void SetHideSelection(bool hide) { m_hideSelection = hide; }
    void PostFrameCommand(unsigned command) { m_window.PostFrameCommand(command); }

    // ---- frame and title bars ----
    void TrackHeadings();
    uint32_t GetLayoutFlags() const { return m_layoutFlags; }
    const CStyle& GetPublisherHeadingStyle() const { return m_headingStyle; }
    const CStyle& GetUserHeadingStyle() const { return m_userHeadingStyle; }

private:
    CDC& InfoDC() const;
    void LayoutAll();
    int32_t LineBottom(int32_t line) const;
    int32_t TwipsToPixelsY(int32_t twips) const;
    int32_t TwipsToPixelsX(int32_t twips) const;
    int32_t PixelsToTwipsY(int32_t pixels) const;
    int32_t PixelsToTwipsX(int32_t pixels) const;
    int32_t ClientHeightTwips() const;
    int32_t ClientWidthTwips() const;
    int32_t LineLength(int32_t line) const;
    CRect HighlightRect(int32_t line, int32_t fromColumn, int32_t toColumn) const;
    void InvalidateLines(int32_t first, int32_t last);
    void InvalidateSelection();
    void ScrollToTop(int32_t line);
    void HoldCacheAround(int direction);
    bool MoveDown();
    bool MoveUp();
    bool MoveRight();
    void RefuseMove();
    void RefreshHeadingBars(CParagraph* heading, CParagraph* subheading);
    void GiveFramePageFields();
    const CStyleLink* LinkAtCell(const CostBookCell& cell) const;
    void ActivateLink(const CStyleLink& link);
    bool FindSearchMatch(int32_t& caretLine, int32_t& topLine) const;
    bool CanEdit() const { return m_doc.IsUserBookAttached() && m_doc.CanEditPages(); }
    // Shows a string of the table with a beep (refusals of edits).
    void Refuse(unsigned stringId);
    void MuteCaret(bool mute);
    bool InsertAtCaret(CParagraph* paragraph, bool askWhenGenerated);
    void PostCommand(unsigned id) { PostViewMessage(WM_COSTBOOK_COMMAND, static_cast<intptr_t>(id)); }
    void StorePictureSize();
    void ScrollToShow(int32_t line);
    bool ShowChangeAt(POSITION position);
    CParagraph* CopyOfSourceParagraph(CCostBookView& source);

    CCostBookDoc& m_doc;
    CCostBookViewWindow& m_window;
    mutable std::unique_ptr<CDC> m_infoDC;

    std::vector<CostBookLine> m_lines;
    std::vector<int32_t> m_pageStarts;
    uint32_t m_firstCachedPage = 0;
    bool m_firstCachedPageSet = false;
    int32_t m_topLine = 0;
    int32_t m_lastVisibleLine = 0;
    int32_t m_lastDrawnLine = 0;
    int32_t m_scrollX = 0, m_scrollY = 0;
    uint32_t m_currentPage = 0;
    CParagraph* m_lastHeading = nullptr;
    CParagraph* m_lastSubheading = nullptr;
    CParagraph* m_lastPage = nullptr;
    bool m_headingsTracked = false;

    int32_t m_caretLine = 0, m_caretColumn = 0;
    int32_t m_caretX = 0, m_caretY = 0, m_caretHeight = 0;
    bool m_caretEnabled = true;
    bool m_beep = true;
    CSelectionRange m_selection;
    CostBookCell m_selectionStart;
    bool m_highlight = true;
    bool m_captured = false;

    uint32_t m_layoutFlags = 0;
    CStyle m_headingStyle;
    CStyle m_userHeadingStyle;
    CostBookCursor m_cursor = CostBookCursor::ibeam;
    const CStyleLink* m_pressedLink = nullptr; // compared, never read
    std::string m_craftTipCode;
    CRect m_craftTipRect;
    bool m_pageTipShown = false;

    bool m_ready = false;
    std::optional<intptr_t> m_deferredShowPage;
    std::string m_searchText;
    int m_searchFlags = 0;
    bool m_hasSearch = false;

    std::unique_ptr<CCostBookPicturePopup> m_picture;
    uint32_t m_searchedPage = 0;
    bool m_snapshot = false;
    bool m_drawingSnapshot = false;
    std::function<void()> m_taskDialog;
    std::function<void()> m_onClosing;
    bool m_hideSelection = true;
};

// The link a costbook line opens: "x-bookfile:" links (compared exactly) become
// "file://<book path without extension><sep>HTML<sep><rest>", the separator being the book
// path's own, after a leading "//" of the rest is dropped. A rest that is absolute or holds a
// ".." segment names a file outside the book's HTML folder and is refused (none); so is a
// private link whose protocol is written differently. Other links stay as they are.
std::optional<std::string> ResolveCostBookLink(const std::string& link, const std::string& bookPath);

// The section dialog's rules before it is shown: in edit mode the heading, the section's type
// and the subheading's leading field (description) and trailing fields (column headings).
void PrefillSectionRules(CNewCostbookSectionDlgRules& rules, const CNewSectionInfo& section, bool edit,
                         const CParagraph* subheading);
// The section record of the dialog's results: line 1 the heading text, line 2 the column-heading
// line, the sample line's type and the five switches.
void SectionFromRules(const CNewCostbookSectionDlgRules& rules, CNewSectionInfo& section);

// Whether the current item of a paragraph's line reaches on to the next cost line (a Long text
// line).
bool CostBookItemTakesNextCostLine(const CParagraph* paragraph);

// The layout flags of the application's display settings: 4 double spacing, 2 adjustments, 1
// units.
uint32_t CostBookLayoutFlags(bool doubleSpace, bool showAdjust, bool showUnits);

// The icon of the costbook at path by the ICON name of its header (2 when it cannot be read).
int CostBookFrameIconId(const std::string& path);

// The Enter Costbook Page dialog (125): the page typed, checked against the book's range.
class CEnterPageDlg {
public:
    static constexpr unsigned kDialogId = 125;
    static constexpr unsigned kPageEdit = 138;

    uint32_t m_page = 0;
    uint32_t m_lowest = 0;
    uint32_t m_highest = 0;

    // OK with the edit's text: true closes the dialog with m_page set. Outside the range the
    // user is told (string 115), m_page becomes the highest page and the dialog stays open.
    bool OnOK(const std::string& text);
};
