/*
 * Builds a costbook's MDI window and routes its commands, and runs the dialog that asks for a page
 * number. The constructor makes the title bars, the page view and the index row, and then starts
 * following the document's title. Menu and update events pass to the view first, then to handlers
 * that call the document or forward to the estimate window. Row 0 is held either at the splitter's
 * full height or at 0, so one of the two panes fills the window. On destruction the windows go
 * before the document they show, which the frame closes and frees if it has adopted it.
 */
#include "costdesk/costbook/CostBookFrameWx.h"

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/costbook/CostBookViewWx.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/CommandIds.h"
#include "costdesk/ui/CommandRoutingWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The factory is a local static so that it exists at its first use, even if it is installed while
// other statics are still being set up.
CCostBookMDIChild::IndexPaneFactory& IndexFactory()
{
    static CCostBookMDIChild::IndexPaneFactory factory;
    return factory;
}

} // namespace

// The factory is read while a frame builds its rows, so installing one does not change frames
// already open.
void CCostBookMDIChild::SetIndexPaneFactory(IndexPaneFactory factory) { IndexFactory() = std::move(factory); }

CCostBookMDIChild::CCostBookMDIChild(wxAuiMDIParentFrame* parent, CCostBookDoc& document, const std::string& path,
                                     const wxString& title)
    : m_doc(document)
{
    m_iconId = CostBookFrameIconId(path);
    if (!Create(parent, wxID_ANY, title)) {
        // Nothing has been bound or observed at this point; the caller learns of the failure from
        // IsCreated.
        m_created = false;
        return;
    }
    SetIcon(wxArtProvider::GetIcon(m_iconId == kCostBookIconKnown ? wxART_HELP_BOOK : wxART_NORMAL_FILE,
                                   wxART_FRAME_ICON));
    // The events are bound only after this, so no size or activation handler of this class runs
    // while the rows are being built.
    m_created = OnCreateClientArea();
    Bind(wxEVT_SIZE, &CCostBookMDIChild::OnSize, this);
    Bind(wxEVT_ACTIVATE, &CCostBookMDIChild::OnActivate, this);
    Bind(wxEVT_MENU, &CCostBookMDIChild::OnDocumentCommand, this);
    Bind(wxEVT_UPDATE_UI, &CCostBookMDIChild::OnUpdateDocumentCommand, this);
    // After the view, which is the document's first observer.
    m_doc.AddObserver(&m_titleFollower);
}

void CCostBookMDIChild::TitleFollower::OnTitleChanged(const std::string& title)
{
    // An empty title is ignored and the window keeps the one it has.
    if (!title.empty()) m_frame.SetTitle(AnsiToWx(title));
}

bool CCostBookMDIChild::ProcessEvent(wxEvent& event)
{
    CCommandEnablingTest test(*this, event);
    // A rejected command is reported as handled, so it reaches neither the view nor the document.
    if (test.Rejected()) return true;
    // The view answers its commands first, then the document and this frame (the handlers
    // bound here), then the main frame.
    const wxEventType type = event.GetEventType();
    // The view is asked locally because menu events climb to the parent window when unhandled; an
    // ordinary ProcessEvent on the view would bring the event back here.
    if ((type == wxEVT_MENU || type == wxEVT_UPDATE_UI) && m_view && m_view->GetEventHandler()->ProcessEventLocally(event))
        return true;
    return CSplitterFrame::ProcessEvent(event);
}

void CCostBookMDIChild::OnDocumentCommand(wxCommandEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    // Forwarding is tried before the frame's own commands, and a forwarded command ends here.
    if (ForwardEstimateCommand(id, static_cast<intptr_t>(id), 0)) return;
    switch (id) {
    case ID_SWITCH_USER_COSTBOOK: m_doc.OnSwitchUserCostBook(); return;
    case ID_NEW_USER_COSTBOOK:
        // The enabled state is asked again at the moment of the command, so it does not depend on
        // the last menu update.
        if (m_doc.OnUpdateNewUserCostBook()) m_doc.OnNewUserCostBook();
        return;
    case ID_MIGRATE_USER_COSTBOOK: m_doc.OnMigrateUserCostBook(); return;
    case ID_COSTBOOK_PROPERTIES: m_doc.OnCostBookProperties(); return;
    default:
        // A forwarded command without an estimate window does nothing.
        if (!IsForwardedEstimateCommand(id)) event.Skip();
        return;
    }
}

void CCostBookMDIChild::OnUpdateDocumentCommand(wxUpdateUIEvent& event)
{
    const unsigned id = FromWxId(event.GetId());
    if (IsForwardedEstimateCommand(id)) {
        CDocumentServices& services = DocumentServices();
        // Only the enabled flag of the forwarded state is used; the text of the command stays as
        // it is.
        event.Enable(GetForwardedCommandState(id, services.MatrixFeatures(), services.HasEstimateFrame()).enabled);
        return;
    }
    CostBookCommandState state;
    switch (id) {
    case ID_SWITCH_USER_COSTBOOK: event.Enable(true); return;
    case ID_NEW_USER_COSTBOOK: event.Enable(m_doc.OnUpdateNewUserCostBook()); return;
    case ID_MIGRATE_USER_COSTBOOK: state = m_doc.OnUpdateMigrateUserCostBook(); break;
    case ID_COSTBOOK_PROPERTIES: state = m_doc.OnUpdateCostBookProperties(); break;
    default: event.Skip(); return;
    }
    // Reached by the two commands whose state can also carry a text. An empty text leaves the menu
    // item's wording alone.
    event.Enable(state.enabled);
    if (!state.text.empty()) event.SetText(wxString(state.text.c_str(), wxCSConv(wxFONTENCODING_CP1252)));
}

// The order matters: m_onClosed runs while the windows exist, and m_onDocumentClosed runs after
// closing but before the document is freed, so GetDocument still works in both for an adopted
// document.
CCostBookMDIChild::~CCostBookMDIChild()
{
    m_doc.RemoveObserver(&m_titleFollower);
    if (m_onClosed) m_onClosed(*this);
    // The view observes the document: it goes first.
    DestroyChildren();
    // The children are destroyed in this body because the base class would do it only after the
    // members, m_ownedDoc among them, were gone. The pointer is cleared so that later callbacks
    // find no view.
    m_view = nullptr;
    if (m_ownedDoc && m_documentOpen) m_ownedDoc->OnCloseDocument();
    if (m_onDocumentClosed) m_onDocumentClosed(*this);
    m_ownedDoc.reset();
}

// m_doc was bound in the constructor and is not rebound here; adopting changes who closes and
// frees the document, not which one is shown.
void CCostBookMDIChild::AdoptDocument(std::unique_ptr<CCostBookDoc> document) { m_ownedDoc = std::move(document); }

bool CCostBookMDIChild::OnCreateClientArea()
{
    m_created = false;
    m_bar1 = new CCostBookTextBar;
    m_bar2 = new CCostBookTextBar;
    // On failure the frame is left without rows and view, which is why the other methods test
    // m_view.
    if (!m_bar1->CreateBar(this, CFrameTextBar::kBarStyle, wxID_ANY) ||
        !m_bar2->CreateBar(this, CFrameTextBar::kBarStyle, wxID_ANY))
        return false;
    AddAboveRows(m_bar1);
    AddAboveRows(m_bar2);
    const bool rows = OnCreateClient(
        [this](wxWindow* parent) -> wxWindow* {
            // The pointer is stored as soon as the view is made, so it is already set when the
            // index pane's factory receives the frame.
            m_view = new CCostBookViewWx(parent, m_doc, this);
            return m_view;
        },
        [this](wxWindow* parent) -> wxWindow* {
            if (IndexFactory()) return IndexFactory()(parent, *this);
            auto* white = new CWhiteWnd;
            if (!white->Create(parent, 0, 0, 0, 0, 0, 0, wxID_ANY)) {
                // A window whose creation failed has no parent to destroy it, so it is deleted by
                // hand.
                delete white;
                return nullptr;
            }
            return white;
        },
        GetClientSize());
    m_created = true;
    return rows;
}

// The bars are made in OnCreateClientArea, so this and SetTitleBarStyle need a frame whose window
// was created.
void CCostBookMDIChild::SetTitleBarText(const std::string& text, int pane) { GetTitleBar(pane)->SetText(text); }

void CCostBookMDIChild::SetTitleBarStyle(const CStyle* style, int pane) { GetTitleBar(pane)->SetStyles(style); }

void CCostBookMDIChild::TurnToPage()
{
    if (m_view) m_view->View().OnCostBookPage();
}

bool CCostBookMDIChild::ShowPage(uint32_t page, const std::string* search, int flags)
{
    Activate();
    // Without a view the answer is false, though the frame has been activated.
    return m_view && m_view->View().GoToPage(page, search, flags);
}

void CCostBookMDIChild::ShowIndexPane()
{
    // The flag is cleared before the layout changes, so that a size event does not give row 0 its
    // height back.
    m_costBookShown = false;
    SetRowHeight(0);
    RecalcLayout();
    SetActivePane(GetPane(1));
    if (GetPane(1)) GetPane(1)->SetFocus();
}

void CCostBookMDIChild::ShowCostBookPane()
{
    m_costBookShown = true;
    // Before there is a splitter, the height from the last size event stands in for it.
    SetRowHeight(GetSplitter() ? GetSplitter()->GetClientSize().y : m_lastHeight);
    RecalcLayout();
    SetActivePane(m_view);
    if (m_view) m_view->SetFocus();
}

void CCostBookMDIChild::OpenViewMenu()
{
    if (m_view) m_view->OpenViewMenu();
}

void CCostBookMDIChild::SetPageInfo(uint32_t page, uint32_t count)
{
    m_currentPage = page;
    m_pageCount = count;
}

void CCostBookMDIChild::OnSize(wxSizeEvent& event)
{
    event.Skip();
    m_lastWidth = event.GetSize().x;
    m_lastHeight = event.GetSize().y;
    if (!m_created || !m_costBookShown) return;
    // After the frame laid its children out, row 0 takes the splitter's whole height.
    CallAfter([this] {
        // The flag is tested again because the index pane may have been shown between the size
        // event and this deferred call.
        if (m_costBookShown && GetSplitter()) SetRowHeight(GetSplitter()->GetClientSize().y);
        if (m_view) m_view->Refresh(false);
    });
}

void CCostBookMDIChild::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    if (!event.GetActive()) return;
    if (m_onActivated) m_onActivated(*this);
    // The focus goes back to the pane that was active, so the keyboard works in the index pane too
    // if that one was in use.
    if (wxWindow* pane = GetActivePane()) pane->SetFocus();
}

// ---- Enter Costbook Page ----

class CEnterPageDlgWx : public CContextHelpDialog {
public:
    // The dialog keeps a reference to the rules and returns its result through them, so they must
    // outlive it.
    CEnterPageDlgWx(wxWindow* parent, CEnterPageDlg& rules)
        : CContextHelpDialog(static_cast<int>(CEnterPageDlg::kDialogId), parent), m_rules(rules)
    {
    }

    wxTextCtrl* GetEdit() const { return m_edit; }

protected:
    void BuildLayout() override
    {
        SetTitle("Enter Costbook Page");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, wxID_ANY, "Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        m_edit = new wxTextCtrl(this, static_cast<int>(CEnterPageDlg::kPageEdit), std::to_string(m_rules.m_page));
        row->Add(m_edit, 1, wxEXPAND);
        top->Add(row, 0, wxALL | wxEXPAND, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, kIdOk, "OK"), 0, wxALL, 4);
        buttons->Add(new wxButton(this, kIdCancel, "Cancel"), 0, wxALL, 4);
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, &CEnterPageDlgWx::OnOK, this, kIdOk);
        // The current page starts out selected, so typing replaces it.
        m_edit->SelectAll();
    }

private:
    void OnOK(wxCommandEvent& event)
    {
        if (m_rules.OnOK(WxToAnsi(m_edit->GetValue()))) {
            // Skipping passes the click on to the base dialog's own OK handling; returning without
            // it keeps the dialog open.
            event.Skip();
            return;
        }
        // Refused: the highest page goes back into the field, selected, and the dialog stays.
        m_edit->ChangeValue(std::to_string(m_rules.m_page));
        m_edit->SetFocus();
        m_edit->SelectAll();
        m_edit->ShowPosition(m_edit->GetLastPosition());
    }

    CEnterPageDlg& m_rules;
    wxTextCtrl* m_edit = nullptr;
};

std::optional<uint32_t> RunEnterPageDialog(wxWindow* parent, uint32_t current, uint32_t lowest, uint32_t highest)
{
    // Declared before the dialog and therefore destroyed after it, as the dialog refers to it.
    CEnterPageDlg rules;
    rules.m_page = current;
    rules.m_lowest = lowest;
    rules.m_highest = highest;
    CEnterPageDlgWx dialog(parent, rules);
    // Any result other than OK gives no page, whatever was typed.
    if (dialog.DoModal() != kIdOk) return std::nullopt;
    return rules.m_page;
}
