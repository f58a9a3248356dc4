// The About box and the splash screen.
#pragma once

#include "jobcost/qlt/About.h"

#include <wx/dialog.h>
#include <wx/frame.h>

class wxStaticBitmap;
class wxStaticText;

namespace qlt {

// The version record of the running program ("" parts when it carries none).
platform::version::VersionRecord ProgramVersionRecord();

class frmAboutWx : public wxDialog {
public:
    frmAboutWx(wxWindow* owner, const platform::version::VersionRecord& record = ProgramVersionRecord());
    wxStaticText* lblTitle = nullptr;
    wxStaticText* lblVersion = nullptr;

private:
    void OnSysInfo(wxCommandEvent& event);
};

// The splash: one picture, the regular one or, on 1 April, the alternate.
class frmSplashWx : public wxFrame {
public:
    explicit frmSplashWx(SplashPicture picture = ChooseSplashPicture(qbxmlkit::Now()));
    SplashPicture Picture() const { return m_picture; }
    wxStaticBitmap* imgSplash = nullptr;
    wxStaticBitmap* Image2 = nullptr;

private:
    SplashPicture m_picture;
};

// The two pictures (drawn, the program ships no picture files).
wxBitmap SplashBitmap(SplashPicture picture);

} // namespace qlt
