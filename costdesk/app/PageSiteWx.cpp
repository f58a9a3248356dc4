/*
 * Gives a hosted property page a wx window to live in. OnInitDialog activates the component's page
 * over the client area, OnSize passes on new sizes, and OnApply applies the component's page
 * before the base class. Reports come back through the constructor's two callbacks, which set the
 * modified state and inform the sheet once SetSheet has named one.
 */
#include "costdesk/app/PageSiteWx.h"

#include "costdesk/app/OlePropertyPageSheetWx.h"

#include <wx/stattext.h>

using namespace platform::com;

CPageSite::CPageSite(IPropertyPage* page, IUnknown* const* objects, ULONG count)
    : CContextSensitiveHelpPropertyPage(kTemplateId, 0), m_hosted(page, objects, count)
{
    m_hosted.onModified = [this](bool modified) { SetModified(modified); };
    m_hosted.onStatusChange = [this](DWORD flags) {
        if (m_sheet) m_sheet->OnPageStatusChange(flags);
    };
}

CPageSite::~CPageSite()
{
    // The page's window is a child of ours; it must go before wx destroys our children.
    if (m_hosted.IsActivated()) m_hosted.Deactivate();
}

void CPageSite::BuildLayout()
{
    auto* placeholder = new wxStaticText(this, wxID_ANY, "Placeholder for Ole PropertyPages");
    placeholder->Hide();
    Bind(wxEVT_SIZE, &CPageSite::OnSize, this);
}

bool CPageSite::OnInitDialog()
{
    wxSize size = GetClientSize();
    m_hosted.Activate(this, PageRect{0, 0, size.GetWidth(), size.GetHeight()});
    CContextSensitiveHelpPropertyPage::OnInitDialog();
    return true;
}

bool CPageSite::OnApply()
{
    m_hosted.Apply();
    return CContextSensitiveHelpPropertyPage::OnApply();
}

void CPageSite::OnSize(wxSizeEvent& event)
{
    // Skip lets other size handlers run too; Move drops sizes that arrive before activation.
    event.Skip();
    m_hosted.Move(event.GetSize().GetWidth(), event.GetSize().GetHeight());
}
