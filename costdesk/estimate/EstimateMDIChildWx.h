// The estimate window: the title bar (the estimate text bar) with the estimate's column
// headings above the estimate view, and the total bar below it. The clipboard reaches the view through wxClipboard; a
// timer of PaginateFrequency milliseconds wakes idle processing so the total bar follows the
// estimate at least once a period.
#pragma once

#include "costdesk/paragraphs/ParagraphMDIChildWx.h"
#include "costdesk/estimate/EstimateView.h"

#include <wx/timer.h>

#include <functional>
#include <memory>

class CEstimateTotalBar;
class CParagraphViewWx;
class wxMenu;
class wxMenuEvent;
class wxPopupWindow;
class wxStaticText;

// The view's clipboard on wxClipboard.
class CEstimateClipboardWx : public CEstimateClipboard {
public:
    bool Open() override;
    void Close() override;
    bool IsFormatAvailable(UINT format) const override;
    bool GetData(UINT format, std::vector<uint8_t>& block) override;
    bool SetData(COleDataSource&& source) override;
};

// The bar above the view that shows the heading text.
class CEstimateTitleBarSeam {
public:
    virtual ~CEstimateTitleBarSeam() = default;
    virtual wxWindow* GetWindow() = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetViewportOrigin(int x, int y) = 0;
    virtual void SetScrollOrigin(int x, int y) = 0;
};
// Makes the title bar; null when it cannot be made. Returns the previous factory.
using EstimateTitleBarFactory = std::function<std::unique_ptr<CEstimateTitleBarSeam>(wxWindow* parent)>;
EstimateTitleBarFactory SetEstimateTitleBarFactory(EstimateTitleBarFactory factory);
// And the total bar; null when it cannot be made.
using EstimateTotalBarFactory = std::function<CEstimateTotalBar*(wxWindow* parent, CEstimateOrders* orders)>;
EstimateTotalBarFactory SetEstimateTotalBarFactory(EstimateTotalBarFactory factory);
// The menu bar that carries the estimate window's menus (its File menu gets the Order popup):
// where the program keeps a menu bar for each kind of window, that of estimates; unset (or
// null), the main frame's current bar. Returns the previous lookup.
using EstimateMenuBarLookup = std::function<wxMenuBar*()>;
EstimateMenuBarLookup SetEstimateMenuBarLookup(EstimateMenuBarLookup lookup);

class CEstimateMDIChild : public CParagraphMDIChild, public CEstimateViewFrame, public CEstimateDragSource {
public:
    static constexpr int ID_TOTAL_BAR_TOGGLE = 32937;

    CEstimateMDIChild(wxAuiMDIParentFrame* parent, const wxString& title);
    ~CEstimateMDIChild() override;

    // Makes the title bar, the view's window and the total bar. False when the title bar
    // cannot be made (the caller destroys the frame); without a total bar the window works.
    // Without orders given, the document's own order service serves Order Now.
    bool CreateClient(CEstimateDoc& document, CEstimateOrders* orders = nullptr);

    CEstimateView* GetView() const { return m_view.get(); }
    CParagraphViewWx* GetViewWindow() const { return m_viewWindow; }
    CEstimateTotalBar* GetTotalBar() const { return m_totalBar; }
    CEstimateTitleBarSeam* GetTitleBar() const { return m_titleBar.get(); }
    bool IsTotalBarShown() const;
    void ToggleTotalBar();
    // The window may own its document: the view goes first, then the document is closed.
    void AdoptDocument(std::unique_ptr<CEstimateDoc> document) { m_ownedDoc = std::move(document); }
    void SetDocumentOpen() { m_documentOpen = true; }
    // The application's hooks: activation, the start of the window's destruction, and after
    // the owned document was closed.
    std::function<void(CEstimateMDIChild&)> m_onActivated;
    std::function<void(CEstimateMDIChild&)> m_onClosed;
    std::function<void(CEstimateMDIChild&)> m_onDocumentClosed;
    // Told when this estimate's print preview opens (true) and goes (false).
    std::function<void(bool)> m_onPreview;

    // What the main frame's Go to Estimate Page does.
    void GoToEstimatePage();
    // One idle update: the total bar's texts and Order Now.
    void RefreshTotalBar();
    int GetIdlePeriod() const { return m_period; }
    // The timer's tick: wakes idle processing, which refreshes the total bar and command states.
    void IdleTick();

    // ---- CParagraphMDIChild ----
    void SetTitleViewportOrigin(int x, int y) override;
    void SetTitleScrollOrigin(int x, int y) override;
    void SetTitleText(const std::string& text, int flag) override;
    // ---- CEstimateViewFrame ----
    void OpenMenuByMnemonic(char mnemonic) override;
    void SetPaneText(unsigned paneId, const std::string& text) override;
    void EnableOrderNow(bool enable) override;
    void ActivateFrame() override;
    void ShowCraftTip(const CRect& pixels, const std::string& text) override;
    void RemoveCraftTip() override;
    // Whether the crew tooltip is on screen.
    bool IsCraftTipShown() const;
    void ShowEditMenu(CViewPoint client) override;
    // ---- CEstimateDragSource: the toolkit's drag loop ----
    int DoDragDrop(const COleDataSource& source, int allowedEffects, bool& began) override;

    // The mnemonic of the last keyboard menu request (tests read it).

    // File Print and Print Preview of this estimate.
    void PrintEstimate();
    void PreviewEstimate();
    // The main frame's File menu and the position of its Order popup there (-1: none).
    wxMenu* GetFileMenu() const;
    static int FindOrderPopup(wxMenu* fileMenu);
    // What opening a menu of the main frame does to the Order popup while this window is active:
    // the File menu gets the popup back or loses it, and the popup lists the order targets.
    void UpdateOrderMenus(wxMenu* opened);

    bool ProcessEvent(wxEvent& event) override;

protected:
    void OnMDIActivate(bool active) override;

private:
    // A close the user asks for runs the document's save question first.
    void OnCloseWindow(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnCommand(wxCommandEvent& event);
    // The estimate document's commands (Save, Save As, Send to QLT, repricing); false for others.
    bool OnDocumentCommand(unsigned id);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void OnViewMouse(wxMouseEvent& event);
    void OnViewContextMenu(wxContextMenuEvent& event);
    void OnParentMenuOpen(wxMenuEvent& event);
    void OnOrderCommand(wxCommandEvent& event);
    void OnUpdateOrderCommand(wxUpdateUIEvent& event);
    // The Order popup stands in the File menu while an estimate window is active.
    void InsertOrderPopup();
    void RemoveOrderPopup();

    std::unique_ptr<CEstimateDoc> m_ownedDoc;
    bool m_documentOpen = false;
    std::unique_ptr<CEstimateOrders> m_orderService;
    std::unique_ptr<CEstimateView> m_view;
    std::unique_ptr<CEstimateTitleBarSeam> m_titleBar;
    CParagraphViewWx* m_viewWindow = nullptr;
    wxPopupWindow* m_craftTip = nullptr;
    wxStaticText* m_craftTipText = nullptr;
    CEstimateTotalBar* m_totalBar = nullptr;
    CEstimateClipboardWx m_clipboard;
    wxTimer m_timer;
    int m_period = 5000;
    wxAuiMDIParentFrame* m_mainFrame = nullptr;
};
