// The costbook window: an MDI child of two rows, the page view above and the costbook index pane
// below (0 high until shown), under two title bars (the page with the heading, the subheading).
// The index pane is made through the row-1 factory, which the index pane's layer installs; it
// reaches the frame through CCostBookIndexHost.
#pragma once

#include "costdesk/costbook/CostBookIndexHost.h"
#include "costdesk/paragraphs/Document.h"
#include "costdesk/paragraphs/FrameTextBarsWx.h"
#include "costdesk/ui/SmallWindowsWx.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CCostBookDoc;
class CCostBookViewWx;

class CCostBookMDIChild : public CSplitterFrame, public CCostBookIndexHost {
public:
    // The window of row 1 for a frame (the costbook index pane); without one installed the row
    // holds a plain white window.
    using IndexPaneFactory = std::function<wxWindow*(wxWindow* parent, CCostBookMDIChild& frame)>;
    static void SetIndexPaneFactory(IndexPaneFactory factory);

    // Makes the frame for the document at path (its icon from the book's header), with its
    // title bars, rows and view. Check IsCreated().
    CCostBookMDIChild(wxAuiMDIParentFrame* parent, CCostBookDoc& document, const std::string& path,
                      const wxString& title);
    ~CCostBookMDIChild() override;

    bool IsCreated() const { return m_created; }
    CCostBookDoc& GetDocument() const { return m_doc; }
    CCostBookViewWx* GetView() const { return m_view; }
    wxWindow* GetIndexPane() const { return GetPane(1); }
    int GetIconId() const { return m_iconId; }

    // Pane 2 gives bar 2, any other value bar 1.
    CCostBookTextBar* GetTitleBar(int pane) const { return pane == 2 ? m_bar2 : m_bar1; }
    void SetTitleBarText(const std::string& text, int pane);
    void SetTitleBarStyle(const CStyle* style, int pane);

    // The Costbook Page command of the view.
    void TurnToPage();
    // Activates the frame and turns its view.
    bool ShowPage(uint32_t page, const std::string* search, int flags);
    void ShowIndexPane();
    void ShowCostBookPane() override;
    bool IsCostBookShown() const { return m_costBookShown; }

    // ---- CCostBookIndexHost ----
    bool GoToPage(uint32_t page, const std::string* search, int flags) override { return ShowPage(page, search, flags); }
    void OpenViewMenu() override;

    // The page indicator's fields, set by the view.
    void SetPageInfo(uint32_t page, uint32_t count);
    uint32_t GetCurrentPage() const { return m_currentPage; }
    uint32_t GetPageCount() const { return m_pageCount; }

    // The frame keeps the document from here on and closes it after its windows are gone.
    void AdoptDocument(std::unique_ptr<CCostBookDoc> document);
    // The document opened: it is closed when the frame goes (one that never opened is not).
    void SetDocumentOpen() { m_documentOpen = true; }

    // What the application is told: the frame was activated; the frame is going (its windows
    // still exist); the document was closed (the frame's last moment).
    std::function<void(CCostBookMDIChild&)> m_onActivated;
    std::function<void(CCostBookMDIChild&)> m_onClosed;
    std::function<void(CCostBookMDIChild&)> m_onDocumentClosed;

    // Commands go to the view first, then to the document's handlers and the frame's.
    bool ProcessEvent(wxEvent& event) override;

private:
    bool OnCreateClientArea();
    // The document's commands: the estimate commands it forwards, the user-costbook commands
    // and Costbook Properties.
    void OnDocumentCommand(wxCommandEvent& event);
    void OnUpdateDocumentCommand(wxUpdateUIEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnActivate(wxActivateEvent& event);

    // The window's title follows the document's (the plug-in's area name in it changes with the
    // area-factor settings).
    class TitleFollower : public CDocumentObserver {
    public:
        explicit TitleFollower(CCostBookMDIChild& frame) : m_frame(frame) {}
        void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject*) override {}
        void OnTitleChanged(const std::string& title) override;

    private:
        CCostBookMDIChild& m_frame;
    };

    CCostBookDoc& m_doc;
    TitleFollower m_titleFollower{*this};
    CCostBookViewWx* m_view = nullptr;
    CCostBookTextBar* m_bar1 = nullptr;
    CCostBookTextBar* m_bar2 = nullptr;
    bool m_created = true;
    int m_lastWidth = 0, m_lastHeight = 0;
    bool m_costBookShown = true;
    int m_iconId = kCostBookIconDefault;
    uint32_t m_currentPage = 0;
    uint32_t m_pageCount = 0;
    std::unique_ptr<CCostBookDoc> m_ownedDoc;
    bool m_documentOpen = false;
};

// The Enter Costbook Page dialog (125) over the rules of CEnterPageDlg.
class CEnterPageDlgWx;
// Runs it with the current page; the page to turn to, or none when cancelled.
std::optional<uint32_t> RunEnterPageDialog(wxWindow* parent, uint32_t current, uint32_t lowest, uint32_t highest);
