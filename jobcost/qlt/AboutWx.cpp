/*
 * Builds the About dialog and the splash window with wx. The version record is read from the
 * running executable and reaches the dialog as a default argument, where AboutVersionLabel turns
 * it into text. The System Info button passes a process starter to StartSysInfo. The splash window
 * draws both pictures at run time and shows the one its SplashPicture names.
 */
#include "jobcost/qlt/AboutWx.h"

#include "jobcost/qlt/MainWindowWx.h"
#include "jobcost/qlt/Startup.h"
#include "platform/process/process.h"
#include "platform/ui/ui_wx.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <unistd.h>

namespace qlt {

platform::version::VersionRecord ProgramVersionRecord()
{
    platform::version::VersionRecord record;
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no final NUL, so the length it returns bounds the string. When it fails, the
    // record goes back as it was constructed.
    if (n > 0) platform::version::ReadVersionRecord(std::string(path, static_cast<size_t>(n)), record);
    return record;
}

frmAboutWx::frmAboutWx(wxWindow* owner, const platform::version::VersionRecord& record)
    : wxDialog(owner, wxID_ANY, ToWx(std::string("About ") + kProgramTitle))
{
    // The cast also gives null for a null owner or one that is not a top-level window; the dialog
    // then keeps its default icons.
    if (auto* frame = dynamic_cast<wxTopLevelWindow*>(owner)) SetIcons(frame->GetIcons());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* head = new wxBoxSizer(wxHORIZONTAL);
    head->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
              wxALL, 10);
    auto* titles = new wxBoxSizer(wxVERTICAL);
    // The labels are children of the dialog, which deletes them; the member pointers do not own
    // them.
    lblTitle = new wxStaticText(this, wxID_ANY, ToWx(kProgramTitle));
    lblTitle->SetFont(lblTitle->GetFont().Larger().Larger().Bold());
    lblVersion = new wxStaticText(this, wxID_ANY, ToWx(AboutVersionLabel(record)));
    titles->Add(lblTitle);
    titles->Add(lblVersion, 0, wxTOP, 4);
    titles->Add(new wxStaticText(this, wxID_ANY, "Job costing for estimates"), 0, wxTOP, 8);
    head->Add(titles, 1, wxALL, 10);
    sizer->Add(head);
    // \xAE and \xA9 are single Latin-1 bytes, not UTF-8. The blank after each ends the escape,
    // which would otherwise take in a following hex digit or letter a to f.
    for (const char* line : {"QuickBooks\xAE and qbXML are registered trademarks of Intuit Inc.",
                             "Copyright \xA9 Tolvane. All rights reserved.", "Made by Tolvane",
                             "Support: see the README of your installation", "www.tolvane.example"})
        sizer->Add(new wxStaticText(this, wxID_ANY, ToWx(line)), 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* sysInfo = new wxButton(this, wxID_ANY, "&System Info...");
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(sysInfo, 0, wxALL, 5);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    sysInfo->Bind(wxEVT_BUTTON, &frmAboutWx::OnSysInfo, this);
    ok->SetDefault();
    platform::ui::UseDialogKeys(*this);
    // Fitting needs all the children in the sizer, and centring needs the fitted size, so these
    // two calls come last and in this order.
    SetSizerAndFit(sizer);
    CentreOnParent();
}

void frmAboutWx::OnSysInfo(wxCommandEvent&)
{
    // The result of the start goes back to StartSysInfo, which does not use it.
    StartSysInfo([](const std::string& program) {
        platform::process::Process viewer;
        bool started = viewer.Start({program});
        viewer.Detach();
        return started;
    });
}

wxBitmap SplashBitmap(SplashPicture picture)
{
    const bool april = picture == SplashPicture::AprilFirst;
    wxBitmap bitmap(420, 240);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(april ? wxColour(250, 220, 60) : wxColour(24, 64, 112)));
    dc.Clear();
    dc.SetTextForeground(april ? wxColour(120, 20, 120) : *wxWHITE);
    wxFont big(wxFontInfo(34).Bold());
    dc.SetFont(big);
    const wxString title = ToWx(kProgramTitle);
    wxSize extent = dc.GetTextExtent(title);
    // Rotated text turns about its top left corner, so at 180 degrees it runs left and up from the
    // given point. A 200 by 50 title starts at (310, 145) and covers 110 to 310 across and 95 to
    // 145 down, centred in the picture.
    if (april)
        dc.DrawRotatedText(title, (420 + extent.x) / 2, 120 + extent.y / 2, 180);
    else
        dc.DrawText(title, (420 - extent.x) / 2, 80);
    dc.SetFont(wxFont(wxFontInfo(11)));
    const wxString line = "Job costing for estimates";
    // Measured again because the font has changed since the title was measured.
    extent = dc.GetTextExtent(line);
    dc.DrawText(line, (420 - extent.x) / 2, 170);
    // Takes the bitmap out of the drawing context before it is handed on, as a bitmap should not
    // be used elsewhere while selected.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

frmSplashWx::frmSplashWx(SplashPicture picture)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE),
      m_picture(picture)
{
    // Both pictures sit at the same origin and have the same size, so the client size taken from
    // one fits the other.
    imgSplash = new wxStaticBitmap(this, wxID_ANY, SplashBitmap(SplashPicture::Regular), wxPoint(0, 0));
    Image2 = new wxStaticBitmap(this, wxID_ANY, SplashBitmap(SplashPicture::AprilFirst), wxPoint(0, 0));
    SetClientSize(imgSplash->GetSize());
    const bool april = picture == SplashPicture::AprilFirst;
    imgSplash->Show(!april);
    Image2->Show(april);
    Centre();
}

} // namespace qlt
