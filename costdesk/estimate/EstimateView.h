// The estimate view: the paragraph view of an estimate with the editing commands of the Edit
// and View menus (cost lines, text lines, subtotals, display options), the clipboard, the
// Delete key, the append messages and the texts of the frame's total bar.
//
// Plain code like its base: the clipboard and the frame are reached through the interfaces
// below, which the window layer implements and tests script. Every change first takes an undo
// snapshot (TakeSnapshot); a refused snapshot ends the command and frees what it made.
#pragma once

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/paragraphs/ParagraphView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class COleDataSource;

// The clipboard as the view uses it.
class CEstimateClipboard {
public:
    virtual ~CEstimateClipboard() = default;
    // False while another program holds the clipboard.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsFormatAvailable(UINT format) const = 0;
    // The clipboard's block of a format (the clipboard is open).
    virtual bool GetData(UINT format, std::vector<uint8_t>& block) = 0;
    // Hands the source to the clipboard; false when it could not be put there.
    virtual bool SetData(COleDataSource&& source) = 0;
};

// What the view asks of its frame.
class CEstimateViewFrame {
public:
    virtual ~CEstimateViewFrame() = default;
    virtual void SetTitleText(const std::string& text, int flag) = 0;
    // Keyboard access to the menu bar's menu with this mnemonic.
    virtual void OpenMenuByMnemonic(char mnemonic) = 0;
    // The total bar: a pane's text and the Order Now pane's state.
    virtual void SetPaneText(unsigned /*paneId*/, const std::string& /*text*/) {}
    virtual void EnableOrderNow(bool /*enable*/) {}
    virtual void ActivateFrame() {}
    // The crew tooltip over a rectangle of the view (pixels), and its removal.
    virtual void ShowCraftTip(const CRect& /*pixels*/, const std::string& /*text*/) {}
    virtual void RemoveCraftTip() {}
    // The program's Edit menu as a popup at a point of the view (pixels).
    virtual void ShowEditMenu(CViewPoint /*client*/) {}
};

// A drag of the view's selection: runs the toolkit's drag loop with the data and the allowed
// effects and returns the effect that ended it; began tells whether a drag started at all.
class CEstimateDragSource {
public:
    virtual ~CEstimateDragSource() = default;
    virtual int DoDragDrop(const COleDataSource& source, int allowedEffects, bool& began) = 0;
};

// What the view asks of the application about costbooks.
class CEstimateCostBooks {
public:
    virtual ~CEstimateCostBooks() = default;
    // The labor record of a craft from the open costbooks; false when none knows it.
    virtual bool LookupCraft(const std::string& /*code*/, std::string& /*description*/, double& /*rate*/)
    {
        return false;
    }
    // The Source Costbook dialog for a line; true when it ended with OK.
    virtual bool ShowSourceCostBookDialog(const CParagraph& /*paragraph*/) { return false; }
    enum TurnResult { kNotOpen, kNoView, kTurned };
    // Turns the view of the open costbook with the book code to the page and brings its window
    // to the top.
    virtual TurnResult TurnCostBookToPage(uint16_t /*bookCode*/, uint32_t /*page*/) { return kNotOpen; }
    // The application's prompt for a costbook file, which it then opens; false when cancelled.
    virtual bool PromptAndOpenCostBook() { return false; }
};

// The order services the view and the total bar use (the order add-ins supply them).
class CEstimateOrders {
public:
    virtual ~CEstimateOrders() = default;
    virtual bool HasOrderTargets() const = 0;
    // Orders through the one target, or lets the user choose among several.
    virtual void OrderNow() = 0;
};

// "Enter Estimate Page": the page typed and the rule of its OK button.
class CGoToEstimatePageDlg {
public:
    static constexpr int IDD = 119;
    static constexpr int IDC_PAGE = 1083;
    // "Page number must be between %d and %d."
    static constexpr unsigned IDS_PAGE_RANGE = 115;
    virtual ~CGoToEstimatePageDlg() = default;
    uint32_t page = 1;
    uint32_t pageCount = 1;
    // OK with the page typed: true when it is in 1..pageCount; otherwise the message is shown
    // and the page becomes the page count.
    bool AcceptPage();
    // 1 for OK.
    virtual int DoModal() = 0;
};
using GoToPageDlgFactory = std::function<std::unique_ptr<CGoToEstimatePageDlg>()>;
// Installs the factory; returns the previous one. Without one the dialog counts as cancelled.
GoToPageDlgFactory SetGoToPageDlgFactory(GoToPageDlgFactory factory);

// The search record of Find in Estimate.
struct CEstimateSearch {
    POSITION paragraph = nullptr;
    int lineInParagraph = 0;
    int offset = 0;
    std::string text;
    uint32_t displayOptions = 0;
    bool backward = false;
    enum { kReachedEnd = 2, kFound = 3 };
    int state = 0;
};

// The state a command's menu item shows.
struct CEstimateCommandState {
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const CEstimateCommandState&, const CEstimateCommandState&) = default;
};

class CEstimateView : public CParagraphView, public CEstimateSelectionView {
public:
    // Commands of the Edit and View menus.
    enum : unsigned {
        ID_INSERT_COST_LINE = 32772, ID_EDIT_MARKUP_BOOK = 32953, ID_GO_TO_PAGE = 32778,
        ID_DOUBLE_SPACE = 32788, ID_SHOW_PERCENT_CHANGES = 32789, ID_SET_PERCENT_CHANGES = 32790,
        ID_SET_PERCENT_CHANGES_BOOK = 32952, ID_SHOW_UNIT_COSTS = 32797, ID_EDIT_TAX_RATES_BOOK = 32954,
        ID_PASTE_AT_END = 32827, ID_SHOW_PICTURES = 32828, ID_HIDE_COMPONENT_COSTS = 32830,
        ID_PLACE_ORDER = 32939, ID_SOURCE_DETAILS = 32945, ID_EDIT_COPY = 57634, ID_EDIT_CUT = 57635,
        ID_EDIT_PASTE = 57637, ID_EDIT_UNDO = 57643
    };
    // The total bar's panes.
    enum : unsigned {
        ID_PANE_ORDER_NOW = 30007, ID_PANE_HOURS = 30008, ID_PANE_MATERIAL = 30009, ID_PANE_LABOR = 30010,
        ID_PANE_EQUIPMENT = 30011, ID_PANE_TOTAL = 30012
    };
    // The append messages (no arguments, result 0).
    enum : unsigned { WM_APPEND_SUBTOTAL = 0x601, WM_APPEND_TEXT_LINE = 0x602, WM_APPEND_COST_LINE = 0x603 };
    // Drop effects and the key-state bits of a drag.
    enum : int { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2 };
    enum : unsigned { MK_CONTROL = 0x8, MK_ALT = 0x20 };
    // The characters of craft codes.
    static constexpr const char* kCraftCodeCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-";
    // "The costbook is not open.  Would you like to open it?"
    static constexpr const char* kCostBookNotOpenText = "The costbook is not open.  Would you like to open it?";
    // "The Clipboard is currently in use by another application.  Please try again later."
    static constexpr unsigned IDS_CLIPBOARD_BUSY = 121;
    static constexpr int kEndMarkerType = 28;

    explicit CEstimateView(CEstimateDoc& document);
    ~CEstimateView() override;

    CEstimateDoc& GetEstimate() const { return m_estimate; }
    void SetClipboard(CEstimateClipboard* clipboard) { m_clipboard = clipboard; }
    void SetFrame(CEstimateViewFrame* frame) { m_frame = frame; }
    void SetOrders(CEstimateOrders* orders) { m_orders = orders; }
    void SetDragSource(CEstimateDragSource* source) { m_dragSource = source; }
    void SetCostBooks(CEstimateCostBooks* costBooks) { m_costBooks = costBooks; }

    // Undo keeps the caret and the display options of each view.
    EstimateSelectionRecord GetSelectionRecord() const override;
    void SetSelectionRecord(const EstimateSelectionRecord& record) override;

    // Idle time: the total bar's texts and the Order Now pane.
    void UpdateTotalBar();
    // Find in Estimate: where a search starts (the paragraph's first line is returned), and
    // its outcome.
    int GetSearchStart(CEstimateSearch& search) const;
    void OnFindProgress(const CEstimateSearch& search);

    // Shows adjusted figures when the estimate has column adjustments, then the base's update.
    void OnInitialUpdate() override;
    // Hint bit 0 (a recalculation): re-lays out the marked paragraphs and keeps the caret's line.
    void OnUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject) override;
    void ShowHeading(const std::string& text, int flag) override;
    // Enter on a non-text line sends the line's command here.
    bool OnViewCommand(unsigned id) override;

    // ---- commands ----
    // Whether the view answers the command and its update (the window layer routes the rest on
    // to the document, the frame and the application).
    static bool HandlesCommand(unsigned id);
    // True when the command is the view's.
    bool OnCommand(unsigned id);
    CEstimateCommandState GetCommandState(unsigned id) const;
    // The text of a total-bar pane (not the Order Now pane).
    std::string GetPaneText(unsigned paneId) const;
    void OnAppendMessage(unsigned message);

    // ---- keys ----
    void OnKeyDown(unsigned key, bool shift, bool control) override;
    void OnChar(unsigned character, bool control) override;
    void OnSetFocus() override;

    // ---- the end marker ----
    // The end marker's last line, or -1 when the table holds no end marker.
    int FindEndLine() const;
    // The line whose paragraph the appending commands insert after.
    int FindAppendLine() const;

    // The commands themselves (the command ids route here).
    void InsertCostLine();
    void InsertOrEditSubtotal();
    void InsertTextLine();
    void ChangeCostLine();
    bool Copy();
    void Cut();
    void Paste();
    void PasteAtEstimateEnd();
    // The Delete key; false when a refused snapshot ends the key's handling.
    bool OnDeleteKey();
    // The caret's place in its paragraph's text.
    size_t CaretIndex() const;
    void ToggleDisplayOption(unsigned id);
    void GoToEstimatePage();

    // ---- mouse (points are client pixels) ----
    // A press inside a non-empty selection drags it; elsewhere the caret goes to the point and
    // a selection begins there. With Shift the selection (or the caret, when there is none) is
    // extended to the point instead. True when the window is to capture the mouse.
    bool OnLButtonDown(CViewPoint client, bool shift = false);
    void OnMouseMove(CViewPoint client);
    // The pointer left the window: the crew tooltip goes.
    void OnMouseLeave();
    void OnLButtonUp(CViewPoint client);
    void OnLButtonDblClk(CViewPoint client);
    bool IsCaptured() const { return m_captured; }
    // The caret goes to the point unless a selection exists (keyboard: the caret stays), then
    // the frame shows the Edit menu there.
    void OnContextMenu(CViewPoint client, bool keyboard);
    // The word under the point with the characters given (default word characters when null);
    // its rectangle in logical units when asked for. With select, a word whose start and end
    // are past column 0 becomes the selection (the caret stays).
    std::string WordAtPoint(CViewPoint client, bool select, CRect* rect, const char* characters);
    // The craft code under the point: the word there when it is the craft code of the cost
    // line under the point; else empty.
    std::string CraftCodeAtPoint(CViewPoint client, CRect* rect);
    // "%s ($%s/hr)": for a craft code the costbooks' description with the estimate's rate of
    // the craft, or the costbook's rate when the estimate has none; any other word itself at 0.
    std::string CraftTooltipText(const std::string& word) const;

    // ---- dragging and dropping ----
    // The effect a drag over the point would have: none for data the view cannot take or over
    // its own selection; move from this view, else copy; Ctrl copies, Alt moves.
    // The data's blocks may be empty: only its formats count here.
    int OnDragOver(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& data, unsigned keyState,
                   CViewPoint client);
    void OnDragLeave();
    // A drop at the point inside one compound edit: a move to an earlier place deletes the
    // source first, to a later place afterwards; a failed insert after the early delete is
    // undone. True when the data went in.
    bool OnDrop(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& data, int effect, CViewPoint client);
    bool IsDragging() const { return m_dragging; }

    // ---- Source Costbook Details ----
    // Turns the costbook the caret line came from to its origin page, offering to open that
    // costbook while it is not open.
    void ShowSourceCostBookDetails();

    // ---- dropping ----
    // The blocks a dropped data object offers, by format.
    using DroppedData = std::vector<std::pair<UINT, std::vector<uint8_t>>>;
    // True when the data offers a format of the paste order.
    static bool IsAcceptableData(const DroppedData& data);
    // Inserts dropped lines at (line, column); at or below the append line they go after it.
    // The estimate recalculates once afterwards whatever the outcome.
    bool DropData(const DroppedData& data, int line, int column);

protected:
    // The document's undo snapshot; false when refused.
    virtual bool TakeSnapshot();
    // Inserts a new paragraph before the caret paragraph (caret at the start of its first line)
    // or after it; true when it went before. The document owns it either way.
    bool InsertByCaretRule(CParagraph* paragraph);
    // The first offered format of version 2, version 1 and text; 0 for none.
    UINT PriorityFormat() const;
    void ReportClipboardBusy();
    void CaretToAppendLine();
    void CountPages();
    // The drag of the selection from a press at the point (inside the selection).
    void DragSelection(CViewPoint client);
    // The tooltip of the craft under a resting pointer, or its removal.
    void UpdateCraftTip(CViewPoint client);
    void CaretToPoint(CViewPoint client);

private:
    CEstimateDoc& m_estimate;
    CEstimateClipboard* m_clipboard = nullptr;
    CEstimateViewFrame* m_frame = nullptr;
    CEstimateOrders* m_orders = nullptr;
    CEstimateDragSource* m_dragSource = nullptr;
    CEstimateCostBooks* m_costBooks = nullptr;
    bool m_captured = false;
    // Set only while this view's own drag runs, and by a drop while it is set.
    bool m_dragging = false;
    bool m_droppedHere = false;
    CSelectionRange m_dragSelection;
    std::string m_word;
    std::string m_tipText;
    CRect m_tipRect;
};
