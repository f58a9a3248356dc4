/*
 * Puts the error dialog and the installation chooser on screen while the decisions stay in their
 * rules objects. The error dialog makes one toolkit window for each row of the control table,
 * places them from the table and passes each button click to the rules, closing once these say
 * they are hidden. The chooser is arranged by sizers and copies its controls into the rules before
 * OK is handled. InstallQbCommsWindows ties this together with callbacks that build a new window
 * for every showing, so a message that grew the table is laid out afresh. The windows hold their
 * rules by reference, so the rules must outlive them.
 */
#include "jobcost/qlt/frmQbCommsWx.h"

#include "jobcost/qlt/MainWindowWx.h"
#include "platform/process/process.h"
#include "platform/ui/ui_wx.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cmath>
#include <limits>

namespace qlt {

namespace {

// Line breaks as the toolkit wants them.
wxString ToWxLines(const std::string& text)
{
    wxString converted = ToWx(text);
    // The pair has to go first. Replacing single carriage returns first would turn each "\r\n"
    // into two line breaks.
    converted.Replace("\r\n", "\n");
    converted.Replace("\r", "\n");
    return converted;
}

// The red byte is the highest: 0xFFFFC0 becomes 255, 255, 192.
wxColour ColourOf(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A button's caption broken between words to fit its width, as the form's buttons wrap theirs.
wxString WrapWords(wxWindow* window, const std::string& text, int width)
{
    wxString wrapped, line;
    // The '\0' turns off wxSplit's escape character, so a backslash in a caption stays plain text.
    // Empty pieces are skipped, which drops the leading blanks of "   Launch Quickbooks". A word
    // wider than the limit still gets a line of its own and is not cut.
    for (const wxString& word : wxSplit(ToWx(text), ' ', '\0')) {
        if (word.empty()) continue;
        const wxString longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && window->GetTextExtent(longer).x > width) {
            wrapped += line + "\n";
            line = word;
        } else {
            line = longer;
        }
    }
    return wrapped + line;
}

void YieldToWindows()
{
    // With true, a call made while a yield is already running returns quietly instead of raising
    // an assertion.
    if (wxTheApp) wxTheApp->Yield(true);
}

} // namespace

int frmQbCommsWx::TwipsToPixels(int64_t twips, int ppi)
{
    // An inch has 1440 twips, so 1020 twips at 96 ppi give 68 pixels. The limit is applied while
    // the value is still a double, because converting one too large for an int would be undefined.
    const double pixels = std::round(static_cast<double>(twips) * ppi / 1440.0);
    // A window cannot be larger than the toolkit's coordinates; a huge band is cut there.
    return static_cast<int>(std::min(pixels, static_cast<double>(std::numeric_limits<int16_t>::max())));
}

frmQbCommsWx::frmQbCommsWx(wxWindow* owner, frmQbComms& rules)
    : wxDialog(owner, wxID_ANY, ToWx(frmQbComms::kCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_rules(rules)
{
    // An 8-point sans serif of the metrics the control table's sizes were made for.
    SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS).FaceName("Liberation Sans")));
    // The cast gives null for an owner that is null or another kind of window, and the dialog then
    // keeps the default icon.
    if (auto* frame = dynamic_cast<frmMainWx*>(owner)) SetIcons(frame->GetIcons());
    // The message sits on the band, which is its parent; everything else is the dialog's.
    for (const frmQbComms::Control& control : m_rules.controls) {
        // The band is made in a pass of its own because the message label needs it as parent,
        // wherever the two rows stand in the table. The null entries keep m_windows at the same
        // indexes as the table, which the layout and ControlWindow rely on.
        if (control.name == "labelMessage" && control.index == 1) {
            m_band = new wxPanel(this, wxID_ANY);
            m_windows.push_back(m_band);
        } else {
            m_windows.push_back(nullptr);
        }
    }
    for (size_t i = 0; i < m_rules.controls.size(); ++i) {
        const frmQbComms::Control& control = m_rules.controls[i];
        if (m_windows[i]) continue;
        wxWindow* window = nullptr;
        if (control.kind == frmQbComms::Kind::Button) {
            // The caption stays empty here; LayOutFromTable sets it once the button's width in
            // pixels is known.
            auto* button = new wxButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
            if (control.name == "cmdTryAgain")
                button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Clicked(&frmQbComms::ClickTryAgain); });
            else if (control.name == "cmdDisableQbXml")
                button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Clicked(&frmQbComms::ClickDisableQbXml); });
            else
                button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
                    // The launch status is painted before the package starts.
                    const auto previous = platform::process::SetMessagePump(&YieldToWindows);
                    // The pump is swapped for this one click, so that PumpMessages inside
                    // ClickLaunchQB yields to the toolkit, and the previous pump is put back
                    // afterwards.
                    Clicked(&frmQbComms::ClickLaunchQB);
                    platform::process::SetMessagePump(previous);
                });
            window = button;
        } else if (control.kind == frmQbComms::Kind::Picture) {
            window = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX));
        } else {
            const bool onBand = control.name == "labelMessage" && control.index == 0;
            // Without wxST_NO_AUTORESIZE a label would resize itself whenever its text is set,
            // undoing the size taken from the table.
            auto* label = new wxStaticText(onBand ? m_band : static_cast<wxWindow*>(this), wxID_ANY,
                                           ToWxLines(control.text), wxDefaultPosition, wxDefaultSize,
                                           wxST_NO_AUTORESIZE);
            if (control.bold) label->SetFont(GetFont().Bold());
            window = label;
        }
        // A control-array member is named like "label(5)", a single control just "Picture1".
        window->SetName(control.index < 0 ? control.name : control.name + "(" + std::to_string(control.index) + ")");
        m_windows[i] = window;
    }
    // The loop above skips the band, so it gets its name here. The table must hold the
    // labelMessage(1) row, or m_band would still be null.
    m_band->SetName("labelMessage(1)");
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        // The rules are told first, and their flags stay as ShowError preset them. EndModal may be
        // called only while the dialog is modal, hence the test.
        m_rules.CloseBox();
        if (IsModal()) EndModal(wxID_CANCEL);
        else Hide();
    });
    // The layout sets the dialog's size, so it has to come before the centring.
    LayOutFromTable();
    CentreOnParent();
    platform::ui::UseDialogKeys(*this);
}

wxWindow* frmQbCommsWx::ControlWindow(const std::string& name, int index) const
{
    for (size_t i = 0; i < m_rules.controls.size(); ++i)
        if (m_rules.controls[i].name == name && m_rules.controls[i].index == index) return m_windows[i];
    // An unknown control gives null here, unlike frmQbComms::Find, which throws.
    return nullptr;
}

void frmQbCommsWx::LayOutFromTable()
{
    const wxSize ppi = wxScreenDC().GetPPI();
    auto x = [&](int64_t twips) { return TwipsToPixels(twips, ppi.x); };
    auto y = [&](int64_t twips) { return TwipsToPixels(twips, ppi.y); };
    const frmQbComms::Control& band = m_rules.Find("labelMessage", 1);
    for (size_t i = 0; i < m_rules.controls.size(); ++i) {
        const frmQbComms::Control& control = m_rules.controls[i];
        wxWindow* window = m_windows[i];
        // Edges are converted, not sizes, so controls that touch in twips touch on screen.
        wxRect rect(x(control.left), y(control.top), x(control.left + control.width) - x(control.left),
                    y(control.top + control.height) - y(control.top));
        // A child is placed relative to its parent. At 96 ppi the message starts at (68, 40) and
        // the band at (0, 40), so the message goes to (68, 0) within the band.
        if (window->GetParent() == m_band) rect.Offset(-x(band.left), -y(band.top));
        window->SetSize(rect);
        // Zero means the dialog's own colour, so such a window is left as it is.
        if (control.background) {
            window->SetBackgroundColour(ColourOf(control.background));
            window->Refresh();
        }
        if (auto* label = dynamic_cast<wxStaticText*>(window)) {
            // Wrap writes line breaks into the label itself, so each layout starts again from the
            // table's text.
            label->SetLabel(ToWxLines(control.text));
            label->Wrap(rect.width);
        } else if (auto* button = dynamic_cast<wxButton*>(window)) {
            // The caption is wrapped to 8 pixels less than the button's width, which keeps the
            // text off its edges.
            button->SetLabel(WrapWords(button, control.text, rect.width - 8));
        }
    }
    // This sets the inner area, without title bar and borders, and ScaleHeight already includes
    // any growth of the band.
    SetClientSize(x(m_rules.ScaleWidth), y(m_rules.ScaleHeight));
}

void frmQbCommsWx::Clicked(void (frmQbComms::*click)())
{
    (m_rules.*click)();
    // Launching does not hide the rules, so the dialog stays open after it; trying again and
    // disabling do.
    if (!m_rules.Hidden()) return;
    if (IsModal()) EndModal(wxID_OK);
    else Hide();
}

// The chooser

frmChooseQbExeWx::frmChooseQbExeWx(wxWindow* owner, frmChooseQbExe& rules)
    : wxDialog(owner, wxID_ANY, ToWx(frmChooseQbExe::kCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_rules(rules)
{
    constexpr int kTextWidth = 420;
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* label1 = new wxStaticText(this, wxID_ANY, ToWx(frmChooseQbExe::kLabel1));
    label1->Wrap(kTextWidth);
    content->Add(label1, 0, wxALL, 10);
    auto* disclaimer = new wxStaticText(this, wxID_ANY, ToWxLines(rules.lblDisclaimer));
    disclaimer->SetName("lblDisclaimer");
    disclaimer->Wrap(kTextWidth);
    content->Add(disclaimer, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    wxArrayString items;
    for (const std::string& item : rules.cboQbInstallList) items.Add(ToWx(item));
    // A list to pick from: typed text could only ever give an empty choice.
    cboQbInstallList = new wxComboBox(this, wxID_ANY, ToWx(rules.cboText), wxDefaultPosition,
                                      wxSize(kTextWidth, -1), items, wxCB_READONLY);
    content->Add(cboQbInstallList, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    chkRemember = new wxCheckBox(this, wxID_ANY, "Remember this choice");
    chkRemember->SetValue(rules.chkRemember);
    content->Add(chkRemember, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "&Ok");
    auto* cancel = new wxButton(this, wxID_CANCEL, "&Cancel");
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel);
    content->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    ok->SetDefault();
    // No id counts as the affirmative one, so the toolkit's own OK handling stays out and the
    // handler below decides when to close.
    SetAffirmativeId(wxID_NONE);
    SetEscapeId(wxID_CANCEL);
    platform::ui::UseDialogKeys(*this);
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The controls are copied before ClickOk so that the rules see the user's choice. Cancel
        // and the close box copy nothing.
        TakeControls();
        m_rules.ClickOk();
        Done(wxID_OK);
    });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_rules.ClickCancel();
        Done(wxID_CANCEL);
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        m_rules.ClickCancel();
        Done(wxID_CANCEL);
    });
    SetSizerAndFit(content);
    Centre(wxBOTH);
}

void frmChooseQbExeWx::Done(int answer)
{
    // EndModal is valid only in a modal run; a window shown without one is just hidden.
    if (IsModal()) EndModal(answer);
    else Hide();
}

void frmChooseQbExeWx::TakeControls()
{
    m_rules.cboText = FromWx(cboQbInstallList->GetValue());
    m_rules.chkRemember = chkRemember->GetValue();
}

void InstallQbCommsWindows(frmQbComms& rules, wxWindow* owner, frmMain* main)
{
    // The owner pointer is kept in the callback, so the owner must live as long as the rules can
    // show the dialog. The result of ShowModal is ignored because the answer is already in the
    // rules.
    rules.ShowModal = [owner](frmQbComms& shown) {
        frmQbCommsWx dialog(owner, shown);
        dialog.ShowModal();
    };
    rules.ShowChooser = [](frmChooseQbExe& chooser) {
        frmChooseQbExeWx dialog(nullptr, chooser);
        dialog.ShowModal();
    };
    // Without a main window the status callbacks stay as they were.
    if (main) rules.AttachMain(*main);
}

} // namespace qlt
