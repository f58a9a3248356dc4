/*
 * Shows the component rows in a resizable list and mails them as an HTML attachment. BuildLayout
 * creates the controls, then OnInitDialog records their starting rectangles, fills the list and
 * only then starts listening for size events. Filling the list also builds the report text, which
 * Email Support later writes to a temporary file and hands to the mail service.
 */
#include "costdesk/app/ComponentVersionsWx.h"

#include "costdesk/app/AboutBox.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/ui/ui.h"

#include <wx/button.h>
#include <wx/listctrl.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

about::Rect ClientRectOf(wxWindow* w)
{
    // wxRect's right and bottom are the last pixels inside, while about::Rect's edges lie just
    // past them. For x 10 and width 50, GetRight is 59, so 60 is stored and Width() gives 50
    // again.
    wxRect r = w->GetRect();
    return {r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1};
}

void Place(wxWindow* w, const about::Rect& r)
{
    if (w) w->SetSize(r.left, r.top, r.Width(), r.Height());
}

// Creates path anew and writes the text; false on any failure.
bool WriteNewFile(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        // write may accept only part of the text, so the loop continues from done; an error or a
        // zero count ends it and the length test below then reports failure.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close comes first in the test so that the descriptor is released even after a short write,
    // and because some write errors only appear there.
    return ::close(fd) == 0 && done == text.size();
}

} // namespace

CComponentVersionsDlg::CComponentVersionsDlg(wxWindow* parent, std::string programFolder)
    : CContextHelpDialog(kTemplate, parent), m_programFolder(std::move(programFolder))
{
}

void CComponentVersionsDlg::BuildLayout()
{
    SetTitle("Component Versions");
    // The font must be set before the conversions below, since dialog units are measured from the
    // window's font.
    SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Tahoma"));
    SetClientSize(ConvertDialogToPixels(wxSize(248, 173)));
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    m_list = new wxListCtrl(this, kList, at(6, 6), size(236, 139), wxLC_REPORT | wxLC_SORT_ASCENDING | wxBORDER_SUNKEN);
    auto* ok = new wxButton(this, 1, "&OK", at(134, 151), size(52, 16));
    ok->SetDefault();
    auto* email = new wxButton(this, kEmailSupport, "&Email Support", at(190, 151), size(52, 16));
    email->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEmailSupport(); });
}

bool CComponentVersionsDlg::OnInitDialog()
{
    CContextHelpDialog::OnInitDialog();
    wxSize client = GetClientSize();
    m_client = {0, 0, client.x, client.y};
    // Every resize is computed from these starting rectangles and not from the current ones, so
    // rounding does not build up. They must be taken before the size handler is bound.
    m_initial = {ClientRectOf(m_list), ClientRectOf(FindWindow(1)), ClientRectOf(FindWindow(kEmailSupport))};

    m_list->DeleteAllColumns();
    const wxListColumnFormat formats[7] = {wxLIST_FORMAT_CENTRE, wxLIST_FORMAT_CENTRE, wxLIST_FORMAT_RIGHT,
                                           wxLIST_FORMAT_RIGHT,  wxLIST_FORMAT_CENTRE, wxLIST_FORMAT_CENTRE,
                                           wxLIST_FORMAT_LEFT};
    const int widths[7] = {100, 100, 100, 140, 100, 100, 100};
    for (int c = 0; c < 7; ++c) m_list->InsertColumn(c, about::kComponentColumns[c], formats[c], widths[c]);
    FillComponentList();
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // Skip lets the normal size handling of the base classes run as well.
        e.Skip();
        wxSize c = GetClientSize();
        OnSize(c.x, c.y);
    });
    return true;
}

void CComponentVersionsDlg::FillComponentList()
{
    auto rows = about::FindComponents(about::ComponentProbes(m_programFolder));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The list sorts itself, so the row may land at another index than i; the remaining
        // columns must use the index returned.
        long item = m_list->InsertItem(static_cast<long>(i), wxString::FromUTF8(rows[i].values[0]));
        m_list->SetItemData(item, 0);
        for (int c = 1; c < 7; ++c) m_list->SetItem(item, c, wxString::FromUTF8(rows[i].values[c]));
    }
    m_report = about::ComponentReport(rows);
}

void CComponentVersionsDlg::OnSize(int cx, int cy)
{
    if (!m_list) return;
    about::ComponentLayout layout = about::ResizeComponentLayout(m_client, m_initial, cx, cy);
    Place(m_list, layout.list);
    Place(FindWindow(1), layout.ok);
    Place(FindWindow(kEmailSupport), layout.email);
    Refresh();
}

void CComponentVersionsDlg::OnEmailSupport()
{
    std::string path = GetTempFile();
    if (path.empty() || !WriteNewFile(path, m_report)) {
        platform::ui::MessageBox("An error occurred while writing " + (path.empty() ? std::string("a temporary file") : path) + ".",
                                 {}, platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
        return;
    }
    about::MailService* mail = about::GetMailService();
    // With no mail service available the command ends silently, although the report file has
    // already been written.
    if (!mail || !mail->IsMailAvailable()) return;
    std::string body = "Please find my component version list attached.";
    std::vector<std::string> paths{path}, names{about::kReportAttachmentName};
    if (::access(path.c_str(), F_OK) != 0) {
        body = "Version list file not found.";
        // The two vectors are parallel, a path and its attachment name, so both are cleared
        // together and the mail goes out with the changed body and no attachment.
        paths.clear();
        names.clear();
    }
    if (mail->SendMailWithAttachments(about::kDefaultSupportAddress, about::kSupportSubject, body, paths, names) != 0)
        platform::ui::MessageBox(about::kSendFailed);
}
