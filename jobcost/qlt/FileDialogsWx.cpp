/*
 * Runs the file, colour, font, print and help dialogs of the common-dialog backend with wxWidgets.
 * Apart from help, the methods follow one path: clear the extended error, copy the caller's in/out
 * argument into a wx dialog, show it modally, then write the choice back and return 1. A dialog
 * that is not accepted returns 0 before the argument is touched. The Save dialog's extra choices
 * bypass that argument and travel through the shared DialogState(), which also supplies the
 * rectangle the file dialog is centred over.
 */
#include "jobcost/qlt/FileDialogsWx.h"

#include "jobcost/qlt/MainWindowWx.h"
#include "platform/ui/help.h"

#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>
#include <wx/fontdlg.h>
#include <wx/printdlg.h>

namespace qlt {

namespace {

constexpr int32_t kSaveTemplate = 41;

// The Save dialog's extra area, kept in step with the shared dialog state.
class SaveExtrasHook : public wxFileDialogCustomizeHook {
public:
    void AddCustomControls(wxFileDialogCustomize& customizer) override
    {
        const FileDialogState& state = DialogState();
        m_estimate = customizer.AddRadioButton("&Estimate");
        customizer.AddStaticText("(QuickBooks Pro only)");
        m_invoice = customizer.AddRadioButton("&Invoice");
        customizer.AddStaticText("(QuickBooks)");
        m_classNames = customizer.AddCheckBox("Include &Class Names");
        m_estimate->SetValue(state.SaveAsEstimateChoice);
        // The invoice button is set as the opposite of the estimate choice, so one flag describes
        // both buttons and only the estimate button is read back.
        m_invoice->SetValue(!state.SaveAsEstimateChoice);
        m_classNames->SetValue(state.InclClassNamesChoice);
    }
    void TransferDataFromCustomControls() override
    {
        // The controls belong to the dialog and have to be read here, before it goes away.
        FileDialogState& state = DialogState();
        state.SaveAsEstimateChoice = m_estimate->GetValue();
        state.InclClassNamesChoice = m_classNames->GetValue();
    }

private:
    wxFileDialogRadioButton* m_estimate = nullptr;
    wxFileDialogRadioButton* m_invoice = nullptr;
    wxFileDialogCheckBox* m_classNames = nullptr;
};

std::string Trimmed(const std::string& text)
{
    // Drops trailing spaces but keeps leading ones: "  Job 5  " becomes "  Job 5", and text of
    // nothing but spaces becomes empty.
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

wxString WildcardOf(const std::string& filter) { return ToWx(filter); }

int32_t WxCommonDialogBackend::GetFileName(bool save, OpenFileName& ofn, int32_t& extendedError)
{
    extendedError = 0;
    std::string filter = ofn.filter;
    // Back from the system form: NULs between the parts, two at the end.
    while (!filter.empty() && filter.back() == '\0') filter.pop_back();
    // With the end NULs already gone, "Est\0*.est\0\0" becomes "Est|*.est"; had they stayed, the
    // wildcard would end in stray bars.
    for (char& c : filter)
        if (c == '\0') c = '|';
    const std::string name = Trimmed(TextBeforeNull(ofn.file));
    wxFileDialog dialog(static_cast<wxWindow*>(ofn.owner), ToWx(ofn.title), wxString::FromUTF8(ofn.initialDir),
                        wxString::FromUTF8(name), WildcardOf(filter),
                        save ? wxFD_SAVE : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // The caller counts filters from 1 and wx from 0, so 2 selects entry 1; 0 leaves the dialog's
    // own default.
    if (ofn.filterIndex > 0) dialog.SetFilterIndex(ofn.filterIndex - 1);
    // Has to stay alive while ShowModal runs, since the dialog calls back into it.
    SaveExtrasHook hook;
    if (save && ofn.templateId == kSaveTemplate) dialog.SetCustomizeHook(hook);
    // Centred over the form the caller named.
    const PixelRect& over = DialogState().CentringRect;
    // A rectangle without width means there is no form to centre over, and the dialog keeps its
    // default place.
    if (over.right > over.left) {
        int32_t x = 0, y = 0;
        wxSize size = dialog.GetSize();
        CentreOver(over, size.x, size.y, x, y);
        dialog.Move(x, y);
    }
    if (onShowing) onShowing(dialog);
    if (dialog.ShowModal() != wxID_OK) return 0;
    std::string path = dialog.GetPath().utf8_string();
    std::string title = dialog.GetFilename().utf8_string();
    // A name with a dot anywhere is kept as typed. With "iif" or ".iif" as default, "Smith"
    // becomes "Smith.iif" but "Smith.v2" stays.
    if (save && !ofn.defaultExt.empty() && title.find('.') == std::string::npos) {
        std::string ext = ofn.defaultExt.front() == '.' ? ofn.defaultExt : "." + ofn.defaultExt;
        path += ext;
        title += ext;
    }
    ofn.file = path + '\0';
    ofn.fileTitle = title + '\0';
    return 1;
}

int32_t WxCommonDialogBackend::ChooseColor(void* owner, int32_t& colour, int32_t, int32_t& extendedError)
{
    extendedError = 0;
    wxColourData data;
    // The integer holds red in its lowest byte, as GetRGB returns it: 255 is pure red.
    data.SetColour(wxColour(static_cast<unsigned long>(colour)));
    for (int i = 0; i < 16; ++i) data.SetCustomColour(i, *wxWHITE);
    wxColourDialog dialog(static_cast<wxWindow*>(owner), &data);
    if (dialog.ShowModal() != wxID_OK) return 0;
    colour = static_cast<int32_t>(dialog.GetColourData().GetColour().GetRGB());
    return 1;
}

int32_t WxCommonDialogBackend::ChooseFont(void* owner, FontChoice& font, int32_t, int32_t& extendedError)
{
    extendedError = 0;
    wxFontData data;
    // Sizes travel in tenths of a point, so 82 opens as 8.2 points. Weights below 700 open as not
    // bold, yet the numeric weight of the chosen font is what goes back.
    wxFontInfo info(font.tenthsOfPoint / 10.0);
    info.FaceName(ToWx(font.name)).Bold(font.weight >= 700).Italic(font.italic).Underlined(font.underline).Strikethrough(
        font.strikeOut);
    data.SetInitialFont(wxFont(info));
    data.SetColour(wxColour(static_cast<unsigned long>(font.colour)));
    data.EnableEffects(true);
    wxFontDialog dialog(static_cast<wxWindow*>(owner), data);
    if (dialog.ShowModal() != wxID_OK) return 0;
    const wxFont chosen = dialog.GetFontData().GetChosenFont();
    font.name = FromWx(chosen.GetFaceName());
    font.tenthsOfPoint = static_cast<int32_t>(chosen.GetFractionalPointSize() * 10);
    font.weight = chosen.GetNumericWeight();
    font.italic = chosen.GetStyle() == wxFONTSTYLE_ITALIC;
    font.underline = chosen.GetUnderlined();
    font.strikeOut = chosen.GetStrikethrough();
    font.colour = static_cast<int32_t>(dialog.GetFontData().GetColour().GetRGB());
    return 1;
}

int32_t WxCommonDialogBackend::PrintDlg(PrintChoice& print, int32_t, int32_t& extendedError)
{
    extendedError = 0;
    wxPrintDialogData data;
    data.SetFromPage(print.fromPage);
    data.SetToPage(print.toPage);
    data.SetMinPage(print.min);
    data.SetMaxPage(print.max);
    data.SetNoCopies(print.copies);
    wxPrintDialog dialog(nullptr, &data);
    if (dialog.ShowModal() != wxID_OK) return 0;
    const wxPrintDialogData& chosen = dialog.GetPrintDialogData();
    // The values are matched by position, so their order has to follow the fields of PrintChoice.
    print = {chosen.GetFromPage(), chosen.GetToPage(), chosen.GetMinPage(), chosen.GetMaxPage(), chosen.GetNoCopies()};
    return 1;
}

int32_t WxCommonDialogBackend::WinHelp(void*, const std::string& helpFile, int32_t, int32_t)
{
    // The owner, command and data are ignored: whichever command is asked for, the help file
    // itself is opened.
    return platform::ui::GetHelpService().ShowHtmlHelp(helpFile) ? 1 : 0;
}

} // namespace qlt
