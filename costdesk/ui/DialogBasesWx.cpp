/*
 * Gives wx dialogs, property pages and property sheets help for single controls, by F1, help event
 * or right click. A dialog collects its children's ids into one help map, while pages and sheets
 * store a help id in each child window and look it up on request. In all three the window is
 * created first, then its controls, and OnInitDialog comes after them because it walks the
 * existing children. F1 falls back to the program's help when the focused control has no topic.
 * The sheet also runs OK, Cancel and Apply: a modified page enables Apply, and both OK and Apply
 * go through ApplyPages.
 */
#include "costdesk/ui/DialogBasesWx.h"

#include "costdesk/ui/WxColourText.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_wx.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/clntdata.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

using platform::ui::ContextHelpCommand;
using platform::ui::HelpIdPair;

namespace {

// Carries a help id in a window's client object slot; wx deletes it with the window or when
// another object replaces it.
class HelpIdData : public wxClientData {
public:
    explicit HelpIdData(uint32_t id) : helpId(id) {}
    uint32_t helpId;
};

// Numbers the direct children of window that take a help id with base + id.
void NumberChildren(wxWindow* window, uint32_t base)
{
    // Goes one level deep: controls nested in a panel get no id here and read back as 0.
    for (wxWindow* child : window->GetChildren())
        if (TakesHelpId(child->GetId())) SetWindowContextHelpId(child, base + static_cast<uint32_t>(child->GetId()));
}

// The direct child of parent whose rectangle holds the screen point, whether enabled or shown;
// parent itself when none does.
wxWindow* ChildUnderPoint(wxWindow* parent, const wxPoint& screenPoint)
{
    // Child rectangles are in the parent's client coordinates, hence the conversion. Where
    // children overlap, the first in the list wins.
    const wxPoint client = parent->ScreenToClient(screenPoint);
    for (wxWindow* child : parent->GetChildren())
        if (!child->IsTopLevel() && child->GetRect().Contains(client)) return child;
    return parent;
}

// Help for one window by the help id stored in it: a map of one pair and the end pair.
bool HelpByStoredId(wxWindow* window, ContextHelpCommand command)
{
    // Ids that wx assigns for wxID_ANY are negative and have no topic; the test also keeps them
    // from turning into huge numbers in the casts below.
    if (window == nullptr || window->GetId() < 0) return false;
    const HelpIdPair map[2] = {{static_cast<uint32_t>(window->GetId()), GetWindowContextHelpId(window)}, {0, 0}};
    return ShowControlHelp(command, static_cast<uint32_t>(window->GetId()), map);
}

wxPoint PointOf(const wxContextMenuEvent& event)
{
    // A menu key gives no pointer position; the pointer then stands for it.
    return event.GetPosition() == wxDefaultPosition ? wxGetMousePosition() : event.GetPosition();
}

} // namespace

void SetWindowContextHelpId(wxWindow* window, uint32_t helpId)
{
    // The window takes ownership of the object. This uses up its client object, so storing another
    // one there loses the help id.
    if (window != nullptr) window->SetClientObject(new HelpIdData(helpId));
}

uint32_t GetWindowContextHelpId(const wxWindow* window)
{
    if (window == nullptr) return 0;
    // The slot may hold some other client object; the cast then gives null and the window counts
    // as having no help id.
    auto* data = dynamic_cast<HelpIdData*>(window->GetClientObject());
    return data != nullptr ? data->helpId : 0;
}

std::vector<int64_t> DirectChildIds(const wxWindow* window)
{
    std::vector<int64_t> ids;
    // Dialogs opened over the window are its children too, but not its controls, so they are
    // skipped. Negative ids are passed on unfiltered.
    for (const wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel()) ids.push_back(child->GetId());
    return ids;
}

// ---- dialog ----

CContextHelpDialog::CContextHelpDialog(int templateId, wxWindow* parent)
    : m_parentWindow(parent), m_templateId(templateId)
{
}

// Only stores its arguments; the window does not exist until CreateDialog.
CContextHelpDialog::CContextHelpDialog(const std::string& templateName, wxWindow* parent)
    : m_parentWindow(parent), m_templateName(templateName)
{
}

// Makes the window, its controls and then the help map. False means that either the window could
// not be created or OnInitDialog refused.
bool CContextHelpDialog::CreateDialog()
{
    if (!Create(m_parentWindow, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, GetDialogStyle()))
        return false;
    SetAffirmativeId(kIdOk);
    SetEscapeId(kIdCancel);
    Bind(wxEVT_HELP, &CContextHelpDialog::OnHelp, this);
    Bind(wxEVT_CONTEXT_MENU, &CContextHelpDialog::OnContextMenu, this);
    Bind(wxEVT_CHAR_HOOK, &CContextHelpDialog::OnCharHook, this);
    // Must come before the next two calls: one looks for the OK button, the other builds the help
    // map from the children.
    BuildLayout();
    platform::ui::MakeAffirmativeButtonDefault(*this);
    return OnInitDialog();
}

int CContextHelpDialog::DoModal()
{
    // Returns -1 without showing anything when creation fails; otherwise the result is the id the
    // dialog was ended with.
    if (!CreateDialog()) return -1;
    return ShowModal();
}

bool CContextHelpDialog::OnInitDialog()
{
    // Covers the children present now; a control added later gets no topic. An override that
    // leaves out this base call leaves the map empty, and HelpForWindow then answers false.
    m_helpMap = BuildHelpMap(DirectChildIds(this), kDialogHelpIdBase);
    return true;
}

bool CContextHelpDialog::HelpForWindow(wxWindow* window, ContextHelpCommand command)
{
    if (window == nullptr || window->GetId() < 0 || m_helpMap.empty()) return false;
    return ShowControlHelp(command, static_cast<uint32_t>(window->GetId()), m_helpMap.data());
}

void CContextHelpDialog::OnHelp(wxHelpEvent& event)
{
    // An event object that is no window casts to null, which HelpForWindow turns down. The event
    // is not skipped, so it ends here even without a topic.
    HelpForWindow(dynamic_cast<wxWindow*>(event.GetEventObject()), ContextHelpCommand::WindowHelp);
}

void CContextHelpDialog::OnContextMenu(wxContextMenuEvent& event)
{
    // A right click on the dialog's own surface gives no help.
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (window != nullptr && window != this) HelpForWindow(window, ContextHelpCommand::ContextMenu);
}

void CContextHelpDialog::OnCharHook(wxKeyEvent& event)
{
    // Keys the dialog handles itself come first; any other key but F1 is skipped so that it still
    // reaches the focused control.
    if (platform::ui::HandleDialogKey(*this, event)) return;
    if (event.GetKeyCode() != WXK_F1) {
        event.Skip();
        return;
    }
    wxWindow* focus = wxWindow::FindFocus();
    // Without a topic for the control the program's help answers (or says there is none).
    if (focus == nullptr || focus == this || !IsDescendant(focus) || !HelpForWindow(focus, ContextHelpCommand::WindowHelp))
        GetUiHost().ShowHelp();
}

// ---- page ----

CContextSensitiveHelpPropertyPage::CContextSensitiveHelpPropertyPage(int templateId, int captionId)
    : m_templateId(templateId), m_captionId(captionId)
{
}

bool CContextSensitiveHelpPropertyPage::CreatePage(wxWindow* book)
{
    // A positive template id doubles as the window id of the page.
    if (!Create(book, m_templateId > 0 ? m_templateId : wxID_ANY)) return false;
    Bind(wxEVT_HELP, &CContextSensitiveHelpPropertyPage::OnHelp, this);
    Bind(wxEVT_CONTEXT_MENU, &CContextSensitiveHelpPropertyPage::OnContextMenu, this);
    Bind(wxEVT_CHAR_HOOK, &CContextSensitiveHelpPropertyPage::OnCharHook, this);
    BuildLayout();
    return OnInitDialog();
}

bool CContextSensitiveHelpPropertyPage::OnInitDialog()
{
    // Stores the ids in the children instead of building a map, so BuildLayout must have made them
    // by now.
    NumberChildren(this, kDialogHelpIdBase);
    return true;
}

void CContextSensitiveHelpPropertyPage::SetModified(bool modified)
{
    m_modified = modified;
    // Only setting the flag reaches the sheet. Clearing it on one page must not disable Apply,
    // since another page may still hold changes; ApplyPages does that after the last page. Outside
    // such a sheet the cast gives null and just the flag changes.
    if (modified)
        if (auto* sheet = dynamic_cast<CContextSensitiveHelpPropertySheet*>(wxGetTopLevelParent(this)))
            sheet->PageModified();
}

wxString CContextSensitiveHelpPropertyPage::GetCaption() const
{
    std::string text;
    if (m_captionId != 0 && platform::ui::Strings().Load(static_cast<unsigned>(m_captionId), text))
        return Cp1252ToWx(text);
    // Without a caption text the tab shows the template number, so template 120 reads "120".
    return wxString::Format("%d", m_templateId);
}

bool CContextSensitiveHelpPropertyPage::HelpForWindow(wxWindow* window, const wxPoint& point,
                                                      ContextHelpCommand command)
{
    // A click over a disabled control can arrive as a click on the page, so the child is looked up
    // by position. If there is none, the page's own id is tried.
    if (window == this) window = ChildUnderPoint(this, point);
    return HelpByStoredId(window, command);
}

void CContextSensitiveHelpPropertyPage::OnHelp(wxHelpEvent& event)
{
    HelpByStoredId(dynamic_cast<wxWindow*>(event.GetEventObject()), ContextHelpCommand::WindowHelp);
}

void CContextSensitiveHelpPropertyPage::OnContextMenu(wxContextMenuEvent& event)
{
    HelpForWindow(dynamic_cast<wxWindow*>(event.GetEventObject()), PointOf(event), ContextHelpCommand::ContextMenu);
}

void CContextSensitiveHelpPropertyPage::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_F1) {
        // Skipped keys travel on up to the sheet, whose own hook handles the dialog keys.
        event.Skip();
        return;
    }
    // With no focused window FindFocus gives null, HelpByStoredId answers false and the program's
    // help opens.
    if (!HelpByStoredId(wxWindow::FindFocus(), ContextHelpCommand::WindowHelp)) GetUiHost().ShowHelp();
}

// ---- sheet ----

CContextSensitiveHelpPropertySheet::CContextSensitiveHelpPropertySheet(int captionId, wxWindow* parent,
                                                                       int selectPage)
    : m_parentWindow(parent), m_selectPage(selectPage)
{
    std::string text;
    // If the string is not found, the caption stays empty.
    if (platform::ui::Strings().Load(static_cast<unsigned>(captionId), text)) m_caption = Cp1252ToWx(text);
}

CContextSensitiveHelpPropertySheet::CContextSensitiveHelpPropertySheet(const std::string& caption,
                                                                       wxWindow* parent, int selectPage)
    : m_parentWindow(parent), m_caption(Cp1252ToWx(caption)), m_selectPage(selectPage)
{
}

// Pages that did become windows are children of the notebook, and wx destroys them with it.
CContextSensitiveHelpPropertySheet::~CContextSensitiveHelpPropertySheet()
{
    // Pages that never became windows are still ours.
    if (!m_created)
        for (CContextSensitiveHelpPropertyPage* page : m_pages)
            if (page->GetHandle() == nullptr) delete page;
}

// Takes a page made with new, since the destructor may delete it. Add pages before CreateSheet:
// OnInitDialog walks the list once, and a later page would get no tab.
void CContextSensitiveHelpPropertySheet::AddPage(CContextSensitiveHelpPropertyPage* page)
{
    if (page != nullptr) m_pages.push_back(page);
}

// Called by the base class while it creates the sheet; the override gives the tab control a fixed
// id.
wxBookCtrlBase* CContextSensitiveHelpPropertySheet::CreateBookCtrl()
{
    return new wxNotebook(this, kIdSheetTabControl);
}

bool CContextSensitiveHelpPropertySheet::CreateSheet()
{
    if (!Create(m_parentWindow, wxID_ANY, m_caption)) return false;
    // From here on the destructor leaves the pages to wx.
    m_created = true;
    SetAffirmativeId(kIdOk);
    SetEscapeId(kIdCancel);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, kIdOk, "OK"), 0, wxALL, 4);
    buttons->Add(new wxButton(this, kIdCancel, "Cancel"), 0, wxALL, 4);
    m_apply = new wxButton(this, kIdSheetApply, "&Apply");
    // Stays disabled until a page reports a change. The button exists before OnInitDialog, so a
    // page that marks itself modified while being created already enables it.
    m_apply->Disable();
    buttons->Add(m_apply, 0, wxALL, 4);
    GetInnerSizer()->Add(buttons, 0, wxEXPAND);
    platform::ui::MakeAffirmativeButtonDefault(*this);
    Bind(wxEVT_BUTTON, &CContextSensitiveHelpPropertySheet::OnButton, this);
    Bind(wxEVT_HELP, &CContextSensitiveHelpPropertySheet::OnHelp, this);
    Bind(wxEVT_CONTEXT_MENU, &CContextSensitiveHelpPropertySheet::OnContextMenu, this);
    Bind(wxEVT_CHAR_HOOK, &CContextSensitiveHelpPropertySheet::OnCharHook, this);
    // Creates the pages, so it has to precede LayoutDialog, which sizes the sheet to fit them.
    if (!OnInitDialog()) return false;
    LayoutDialog();
    return true;
}

int CContextSensitiveHelpPropertySheet::DoModal()
{
    if (!CreateSheet()) return -1;
    return ShowModal();
}

bool CContextSensitiveHelpPropertySheet::OnInitDialog()
{
    // Reaches the tab control and the buttons; the pages number their own children from a
    // different base.
    NumberChildren(this, kSheetHelpIdBase);
    wxBookCtrlBase* book = GetBookCtrl();
    for (CContextSensitiveHelpPropertyPage* page : m_pages) {
        // All pages are created up front, not when first shown, because AddPage needs a real
        // window. One page that fails stops the whole sheet.
        if (!page->CreatePage(book)) return false;
        book->AddPage(page, page->GetCaption());
    }
    // An index out of range is ignored: with 3 pages, -1 and 3 both leave the notebook's own
    // selection.
    if (m_selectPage >= 0 && static_cast<size_t>(m_selectPage) < m_pages.size())
        book->SetSelection(static_cast<size_t>(m_selectPage));
    return true;
}

void CContextSensitiveHelpPropertySheet::PageModified()
{
    // The button does not exist until CreateSheet has made it, so an earlier report is ignored.
    if (m_apply != nullptr) m_apply->Enable();
}

// Asks each page in turn, modified or not, and stops at the first that refuses. Pages before it
// stay applied with their flags cleared, and Apply remains as it was.
bool CContextSensitiveHelpPropertySheet::ApplyPages()
{
    for (CContextSensitiveHelpPropertyPage* page : m_pages) {
        if (!page->OnApply()) return false;
        page->SetModified(false);
    }
    if (m_apply != nullptr) m_apply->Disable();
    return true;
}

void CContextSensitiveHelpPropertySheet::OnButton(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case kIdOk:
        // A page that refuses keeps the sheet open.
        if (ApplyPages()) EndModal(kIdOk);
        break;
    // Closes without asking the pages; what an earlier Apply did is not undone here.
    case kIdCancel: EndModal(kIdCancel); break;
    case kIdSheetApply: ApplyPages(); break;
    // Buttons with other ids are passed on to further handlers.
    default: event.Skip(); break;
    }
}

bool CContextSensitiveHelpPropertySheet::HelpForWindow(wxWindow* window, const wxPoint& point,
                                                       ContextHelpCommand command)
{
    // As on a page, a click on the sheet's own surface is traced to the child at that point.
    if (window == this) window = ChildUnderPoint(this, point);
    return HelpByStoredId(window, command);
}

void CContextSensitiveHelpPropertySheet::OnHelp(wxHelpEvent& event)
{
    HelpByStoredId(dynamic_cast<wxWindow*>(event.GetEventObject()), ContextHelpCommand::WindowHelp);
}

void CContextSensitiveHelpPropertySheet::OnContextMenu(wxContextMenuEvent& event)
{
    HelpForWindow(dynamic_cast<wxWindow*>(event.GetEventObject()), PointOf(event), ContextHelpCommand::ContextMenu);
}

void CContextSensitiveHelpPropertySheet::OnCharHook(wxKeyEvent& event)
{
    // Comes before the F1 test, so keys the sheet handles as a dialog never get to the help code.
    if (platform::ui::HandleDialogKey(*this, event)) return;
    if (event.GetKeyCode() != WXK_F1) {
        event.Skip();
        return;
    }
    if (!HelpByStoredId(wxWindow::FindFocus(), ContextHelpCommand::WindowHelp)) GetUiHost().ShowHelp();
}
