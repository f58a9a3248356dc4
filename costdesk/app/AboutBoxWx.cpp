/*
 * Gathers the About box's values from the application, lays out the dialog and answers its two
 * actions, the icon's double click and the support button. AboutInputsOf takes a snapshot that the
 * dialog keeps in m_in, so nothing shown changes while the box is open. BuildLayout creates the
 * labels empty and OnInitDialog fills them by control id, which means the layout must exist first.
 * The wording comes from the about functions, and mail goes through the service set there.
 */
#include "costdesk/app/AboutBoxWx.h"

#include "costdesk/app/ComponentVersionsWx.h"
#include "costdesk/app/CreditsDlgWx.h"
#include "costdesk/app/EstimatorApp.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/ui/ui.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

constexpr int kIconSize = 32;

// The large icon, drawn at twice its size over a black frame with a four-pixel shadow.
class CIconButton : public wxControl {
public:
    // The control is 2 * 32 + 8 = 72 pixels square: 64 for the doubled icon, the rest for the
    // frame, its gap and the shadow.
    CIconButton(wxWindow* parent, int id, const wxPoint& pos, const std::string& location)
        : wxControl(parent, id, pos, wxSize(2 * kIconSize + 8, 2 * kIconSize + 8), wxBORDER_NONE)
    {
        // wxAutoBufferedPaintDC needs this style; OnPaint then has to clear the background itself.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        about::IconLocation icon = about::ParseIconLocation(location);
        if (!icon.file.empty()) {
            // Silences wxWidgets' own error messages while the file loads, since a failure is
            // answered by the stock icon below.
            wxLogNull quiet;
            wxImage image;
            if (image.LoadFile(wxString::FromUTF8(icon.file), wxBITMAP_TYPE_ANY, icon.index) && image.IsOk())
                m_icon = wxBitmap(image.Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
        }
        // Reached for an empty location as well as for a file or index that does not load.
        if (!m_icon.IsOk()) m_icon = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, wxSize(kIconSize, kIconSize));
        Bind(wxEVT_PAINT, &CIconButton::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        const wxSize s = GetClientSize();
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // With a client size of 72 the frame covers 0 to 67, and the shadow strips fill 68 to 71
        // on the right and at the bottom, both starting 4 pixels in.
        dc.DrawRectangle(0, 0, s.x - 4, s.y - 4);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
        dc.DrawRectangle(s.x - 4, 4, 4, s.y - 4);
        dc.DrawRectangle(4, s.y - 4, s.x - 4, 4);
        if (!m_icon.IsOk()) return;
        // 72 - 8 gives 64, exactly twice the stored 32, so nearest-neighbour scaling turns each
        // pixel into a clean 2 by 2 block. Drawn at 2,2 it leaves a one-pixel gap inside the frame
        // line.
        wxImage big = m_icon.ConvertToImage().Scale(s.x - 8, s.y - 8, wxIMAGE_QUALITY_NEAREST);
        dc.DrawBitmap(wxBitmap(big), 2, 2, true);
    }

    wxBitmap m_icon;
};

// Takes position and size in dialog units. wxST_NO_AUTORESIZE keeps the given size when
// OnInitDialog sets the real label later.
wxStaticText* Text(wxWindow* parent, int id, const wxString& text, int x, int y, int w, int h)
{
    return new wxStaticText(parent, id, text, parent->ConvertDialogToPixels(wxPoint(x, y)),
                            parent->ConvertDialogToPixels(wxSize(w, h)), wxST_NO_AUTORESIZE);
}

} // namespace

AboutInputs AboutInputsOf(const CEstimatorApp& app)
{
    AboutInputs in;
    in.appName = app.GetAppName();
    in.versionMS = app.GetVersionMS();
    in.versionLS = app.GetVersionLS();
    // Otherwise the location stays empty and CIconButton shows the stock information icon.
    if (app.IsStartedByLauncher()) in.iconLocation = app.GetMachineProfileString("Settings", "ExtraIcon", "");
    in.homePage = app.GetMachineProfileString("WWW-Links", "HomePage", about::kDefaultHomePage);
    in.supportAddress = app.GetMachineProfileString("WWW-Links", "TechSupportEmail", about::kDefaultSupportAddress);
    in.programFolder = app.GetProgramFolder();
    // The plug-in's folder is derived from the path its in-process server is registered under;
    // with no registration pluginFolder stays empty, and SupportLogMail falls back to the program
    // folder.
    std::string server = ProgIdtoInprocServerPath("AreaFactors.CAreaModsMatrix2007");
    if (!server.empty()) in.pluginFolder = std::filesystem::path(server).parent_path().string();
    in.physicalMemory = about::PhysicalMemoryBytes();
    // Measures the file system that holds the program, so programFolder must be filled in before
    // this.
    in.disk = about::FreeDiskSpace(in.programFolder);
    return in;
}

CEstimatorAboutDlg::CEstimatorAboutDlg(AboutInputs inputs) : CContextHelpDialog(kTemplate, nullptr), m_in(std::move(inputs))
{
}

void CEstimatorAboutDlg::BuildLayout()
{
    // The font comes first because dialog units are converted by the font's size; set later, it
    // would no longer match the pixel positions already worked out.
    SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Tahoma"));
    SetClientSize(ConvertDialogToPixels(wxSize(227, 165)));
    auto* icon = new CIconButton(this, kIcon, ConvertDialogToPixels(wxPoint(6, 6)), m_in.iconLocation);
    // The control has no click handling of its own, so the dialog listens on it and passes on
    // whether Ctrl was held.
    icon->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { OnIconDoubleClicked(e.ControlDown()); });
    Text(this, kTitle, "", 56, 6, 128, 8);
    Text(this, kSubtitle, "", 56, 18, 129, 8);
    Text(this, kVersion, "", 56, 26, 162, 8);
    // Only the width is converted from dialog units; the height is one real pixel, so the rule
    // stays thin at any font size.
    auto* rule = new wxWindow(this, wxID_ANY, ConvertDialogToPixels(wxPoint(56, 36)),
                              wxSize(ConvertDialogToPixels(wxSize(161, 1)).x, 1));
    rule->SetBackgroundColour(*wxBLACK);
    Text(this, wxID_ANY, "Copyright \u00A9 Tolvane Software. All rights reserved.", 55, 42, 161, 8);
    Text(this, wxID_ANY, "Regular expressions: a library by its author, used with thanks.", 55, 52, 161, 16);
    Text(this, wxID_ANY, "JPEG decoding is based in part on the work of the Independent JPEG Group.", 55, 69, 161, 25);
    Text(this, wxID_ANY, "All Rights Reserved.", 56, 96, 161, 8);
    Text(this, kHomePage, "", 56, 105, 161, 10);
    Text(this, kMemory, "", 56, 117, 161, 8);
    Text(this, kDisk, "", 55, 128, 161, 8);
    auto* ok = new wxButton(this, 1, "OK", ConvertDialogToPixels(wxPoint(188, 7)), ConvertDialogToPixels(wxSize(32, 14)));
    ok->SetDefault();
    auto* support = new wxButton(this, kSupport, "Get Help from Technical Support", ConvertDialogToPixels(wxPoint(41, 143)),
                                 ConvertDialogToPixels(wxSize(144, 16)));
    support->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSendSupportLogs(); });
}

bool CEstimatorAboutDlg::OnInitDialog()
{
    // The labels below are reached through FindWindow with no null test, so their controls must
    // have been created by the time this returns.
    CContextHelpDialog::OnInitDialog();
    CentreOnScreen();
    // No subtitle is passed, so the name lands in the kSubtitle line and the kTitle line stays
    // blank.
    about::NameLines names = about::AboutNames(m_in.appName);
    SetTitle(wxString::FromUTF8(names.caption));
    FindWindow(kVersion)->SetLabel(about::VersionLine(m_in.versionMS, m_in.versionLS));
    FindWindow(kTitle)->SetLabel(wxString::FromUTF8(names.title));
    FindWindow(kSubtitle)->SetLabel(wxString::FromUTF8(names.subtitle));
    FindWindow(kHomePage)->SetLabel(wxString::FromUTF8(m_in.homePage));
    FindWindow(kMemory)->SetLabel(about::MemoryLine(m_in.physicalMemory));
    FindWindow(kDisk)->SetLabel(wxString::FromUTF8(about::DiskLine(m_in.disk)));
    if (wxWindow* support = FindWindow(kSupport)) {
        about::MailService* mail = about::GetMailService();
        // The mail tool is asked once as the box opens; OnSendSupportLogs asks again when the
        // button is pressed.
        bool available = mail && mail->IsMailAvailable();
        support->Show(available);
        support->Enable(available);
    }
    return true;
}

// Each action prefers the runner that was set, and builds the real dialog only when there is none.
void CEstimatorAboutDlg::OnIconDoubleClicked(bool ctrlDown)
{
    if (ctrlDown) {
        if (m_runVersions) {
            m_runVersions(this);
        } else {
            CComponentVersionsDlg versions(nullptr, m_in.programFolder);
            versions.DoModal();
        }
    } else if (m_runCredits) {
        m_runCredits(this);
    } else {
        CCreditsDialog credits(this);
        credits.ShowModal();
    }
}

void CEstimatorAboutDlg::OnSendSupportLogs()
{
    // Fetched anew, not remembered from OnInitDialog, because the service may have been replaced
    // or become unavailable since.
    about::MailService* mail = about::GetMailService();
    if (!mail || !mail->IsMailAvailable()) return;
    about::Mail message = about::SupportLogMail(m_in.programFolder, m_in.pluginFolder, m_in.supportAddress,
                                                [](const std::string& path) {
                                                    struct stat st {};
                                                    // stat follows links, so a link whose target is gone
                                                    // counts as a missing log.
                                                    return ::stat(path.c_str(), &st) == 0;
                                                });
    // Any result other than 0 brings up the message, -1 for unavailable mail included; success is
    // silent.
    if (about::SendSupportLogs(mail, message) != 0) platform::ui::MessageBox(about::kSendFailed);
}
