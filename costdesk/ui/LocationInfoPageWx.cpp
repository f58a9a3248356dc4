/*
 * Shows the descriptive texts of a location's price data on a property page. BuildLayout creates
 * an empty text control for each field, and ShowZone finds those controls again by id and fills
 * them with what ReadLocationInfo returns for the host and zone. The two id lists must therefore
 * stay in step.
 */
#include "costdesk/ui/LocationInfoPageWx.h"

#include "platform/ui/ui.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

// Latin-1 gives every byte a character, so bytes above 127 convert too; the text ends at its first
// null byte.
wxString FromLatin1(const std::string& text) { return wxString(text.c_str(), wxConvISO8859_1); }

} // namespace

CLocationInfoPage::CLocationInfoPage(HostSource hosts)
    : CPvkPropertyPage(IDD_LOCATION_INFO, IDD_LOCATION_INFO), m_hosts(std::move(hosts))
{
    // An entry already in the string table is kept.
    if (!platform::ui::Strings().Contains(IDD_LOCATION_INFO)) platform::ui::Strings().Add(IDD_LOCATION_INFO, "Location Info");
}

void CLocationInfoPage::BuildLayout()
{
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Geographic Price  Information");
    auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
    // The value column takes the spare width, while the labels keep their own.
    grid->AddGrowableCol(1);
    const std::pair<int, const char*> rows[] = {{IDC_REGION_FILE, "Region File"},
                                                {IDC_EDITION_DATE, "Edition Date"},
                                                {IDC_PUBLISH_DATE, "Publish Date"},
                                                {IDC_COPYRIGHT, "Copyright"},
                                                {IDC_DESCRIPTION, "Description"}};
    for (const auto& [id, label] : rows) {
        grid->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxStaticText(group->GetStaticBox(), id, ""), 1, wxEXPAND);
    }
    group->Add(grid, 1, wxEXPAND | wxALL, 8);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(group, 1, wxEXPAND | wxALL, 10);
    SetSizer(top);
    SetMinSize(wxSize(420, 220));
}

bool CLocationInfoPage::OnInitDialog()
{
    if (!CPvkPropertyPage::OnInitDialog()) return false;
    ShowZone(m_clsid, m_zone);
    return true;
}

void CLocationInfoPage::ShowZone(const CLSID& clsid, int32_t zone)
{
    m_texts = LocationInfoTexts();
    // Without a host source the host is null and is still passed on, so ReadLocationInfo has to
    // accept null.
    CMatrixHost* host = m_hosts ? m_hosts(clsid) : nullptr;
    m_texts = ReadLocationInfo(host, zone);
    const std::pair<int, const std::string*> shown[] = {{IDC_REGION_FILE, &m_texts.fileName},
                                                        {IDC_EDITION_DATE, &m_texts.editionDate},
                                                        {IDC_PUBLISH_DATE, &m_texts.publishDate},
                                                        {IDC_COPYRIGHT, &m_texts.copyright},
                                                        {IDC_DESCRIPTION, &m_texts.description}};
    // A control that does not exist is skipped, in which case m_texts alone changes.
    for (const auto& [id, text] : shown)
        if (auto* control = dynamic_cast<wxStaticText*>(FindWindow(id))) control->SetLabel(FromLatin1(*text));
    // The new labels differ in length from the old, so the sizers must run again.
    Layout();
}
