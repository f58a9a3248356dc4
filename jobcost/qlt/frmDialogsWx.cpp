/*
 * Builds the wx windows of the job dialogs and connects their controls to rules objects, which
 * hold the state and make the decisions. A constructor fills its controls from the rules, in most
 * cases after calling Load. Clicks go to the rules, and windows whose rules can change other
 * controls then run Sync to show the result. On OK, texts the rules do not have yet are handed
 * over, ClickOk runs, and EndIfHidden closes the window if the rules have hidden themselves.
 */
#include "jobcost/qlt/frmDialogsWx.h"

#include "jobcost/qlt/MainWindowWx.h"
#include "platform/ui/ui_wx.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace qlt {

// Light yellow. It stands outside the unnamed namespace, unlike the helpers below, so that other
// files can use it.
wxColour HighlightColour() { return wxColour(255, 255, 128); }

namespace {

wxColour WindowBackground() { return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW); }
wxColour ButtonFace() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

wxStaticText* Label(wxWindow* parent, const char* caption, bool bold = false)
{
    auto* label = new wxStaticText(parent, wxID_ANY, ToWx(caption));
    if (bold) label->SetFont(label->GetFont().Bold());
    return label;
}

// maxLength limits what the user can type; the starting text is passed in as it stands. A height
// of -1 leaves the height to the control.
wxTextCtrl* Box(wxWindow* parent, const std::string& text, int maxLength, int width = 220)
{
    auto* box = new wxTextCtrl(parent, wxID_ANY, ToWx(text), wxDefaultPosition, wxSize(width, -1));
    box->SetMaxLength(maxLength);
    return box;
}

void Paint(wxTextCtrl* box, bool highlighted)
{
    box->SetBackgroundColour(highlighted ? HighlightColour() : WindowBackground());
    // A new background colour does not repaint a visible control by itself.
    box->Refresh();
}

} // namespace

QltDialogWx::QltDialogWx(wxWindow* owner, const char* title, QltDialogRules& rules)
    : wxDialog(owner, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_rules(rules)
{
    // Under the main window the dialog takes over its icons, and help goes to it unless the caller
    // already set InvokeHelp. The hook keeps the frame's pointer, so the frame must still exist
    // when help is asked for.
    if (auto* frame = dynamic_cast<frmMainWx*>(owner)) {
        SetIcons(frame->GetIcons());
        if (!m_rules.InvokeHelp) m_rules.InvokeHelp = [frame](int32_t context) { frame->Main().InvokeHelp(context); };
    }
    Bind(wxEVT_CLOSE_WINDOW, &QltDialogWx::OnClose, this);
    platform::ui::UseDialogKeys(*this);
}

// Creates m_ok and m_cancel as well as laying them out, so code that touches these pointers must
// come after this call. Controls made before it come earlier in the tab order, as wx follows the
// order of creation. OK leaves closing to OnOk, while Cancel ends the window here once OnCancel
// has told the rules.
wxSizer* QltDialogWx::ButtonColumn(const char* okCaption, const char* cancelCaption, bool help)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_ok = new wxButton(this, wxID_OK, ToWx(okCaption));
    m_cancel = new wxButton(this, wxID_CANCEL, ToWx(cancelCaption));
    column->Add(m_ok, 0, wxEXPAND | wxBOTTOM, 6);
    column->Add(m_cancel, 0, wxEXPAND | wxBOTTOM, 6);
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        OnCancel();
        EndIfHidden(false);
    });
    // Escape then acts as a press of the Cancel button and takes the same path through OnCancel.
    SetEscapeId(wxID_CANCEL);
    SetAffirmativeId(wxID_NONE); // OK goes through the rules, never straight to EndModal
    m_ok->SetDefault();          // and Enter presses it
    if (help) {
        auto* helpButton = new wxButton(this, wxID_HELP, "&Help");
        helpButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.ClickHelp(); });
        column->Add(helpButton, 0, wxEXPAND);
    }
    return column;
}

// Call it last, after labels are set and optional controls hidden or shown, because the window
// size is worked out from the contents at this moment.
void QltDialogWx::Finish(wxSizer* content)
{
    SetSizerAndFit(content);
    CentreOnParent();
}

// The rules decide whether the window closes: a refused OK leaves Hidden false and nothing happens
// here. The accepted flag just picks the result code. A window that is not modal is hidden
// instead, since EndModal is valid for a modal one alone.
void QltDialogWx::EndIfHidden(bool accepted)
{
    if (!m_rules.Hidden()) return;
    if (IsModal())
        EndModal(accepted ? wxID_OK : wxID_CANCEL);
    else
        Hide();
}

// The event is vetoed where possible so that wx does not close the window on its own; the end
// comes from EndIfHidden, as with the Cancel button. A window that clears m_frameCloses ignores
// the close box.
void QltDialogWx::OnClose(wxCloseEvent& event)
{
    // The close box counts as Cancel.
    if (event.CanVeto()) event.Veto();
    if (!m_frameCloses) return;
    OnCancel();
    EndIfHidden(false);
}

// Customer

frmCustomerWx::frmCustomerWx(wxWindow* owner, frmCustomer& rules)
    : QltDialogWx(owner, "Customer", rules), m_rules(rules)
{
    m_rules.Load();
    // One row per box, top to bottom. The order must match the texts table in OnOk, which stores
    // box i back by the same index; swapping two rows here alone would put, say, the city into the
    // state.
    struct Row {
        const char* caption;
        bool bold;
        std::string* text;
        int max;
    } rows[9] = {
        {"&First Name:", true, &rules.txtFirstName, frmCustomer::kNameMax},
        {"&Middle Initial:", false, &rules.txtMiddleInitial, frmCustomer::kMiddleInitialMax},
        {"&Last Name:", true, &rules.txtLastName, frmCustomer::kNameMax},
        {"Com&pany:", false, &rules.txtCompany, frmCustomer::kLineMax},
        {"Street &Address:", false, &rules.txtStreetAddress, frmCustomer::kLineMax},
        {"&Second Address Line:", false, &rules.txtSecondAddress, frmCustomer::kLineMax},
        {"City:", false, &rules.txtCity, frmCustomer::kCityMax},
        {"State:", false, &rules.txtState, frmCustomer::kStateMax},
        {"Zip:", false, &rules.txtZip, frmCustomer::kZipMax},
    };
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    for (int i = 0; i < 9; ++i) {
        // The label is created just before its box, so its mnemonic, such as Alt+F for the first
        // name, moves the focus to that box.
        grid->Add(Label(this, rows[i].caption, rows[i].bold), 0, wxALIGN_CENTER_VERTICAL);
        boxes[i] = Box(this, *rows[i].text, rows[i].max);
        grid->Add(boxes[i]);
    }
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(grid, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", true), 0, wxALL, 10);
    m_ok->SetDefault();
    boxes[0]->SetFocus();
    Finish(content);
}

// The nine texts are handed over before ClickOk, so the rules see them together. EndIfHidden does
// nothing if the rules have stayed open.
void frmCustomerWx::OnOk()
{
    std::string* texts[9] = {&m_rules.txtFirstName, &m_rules.txtMiddleInitial, &m_rules.txtLastName,
                             &m_rules.txtCompany,   &m_rules.txtStreetAddress, &m_rules.txtSecondAddress,
                             &m_rules.txtCity,      &m_rules.txtState,         &m_rules.txtZip};
    for (int i = 0; i < 9; ++i) *texts[i] = FromWx(boxes[i]->GetValue());
    m_rules.ClickOk();
    EndIfHidden(true);
}

// Job name

frmJobNameWx::frmJobNameWx(wxWindow* owner, frmJobName& rules) : QltDialogWx(owner, "Job Name", rules), m_rules(rules)
{
    m_rules.Load();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, "&Job Name:", true), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    txtJobName = Box(this, rules.txtJobName, frmJobName::kJobNameMax);
    row->Add(txtJobName);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(row, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", true), 0, wxALL, 10);
    m_ok->SetDefault();
    txtJobName->SetFocus();
    Finish(content);
}

// The box is read just here; edits before OK do not reach the rules, so Cancel has no text to
// undo.
void frmJobNameWx::OnOk()
{
    m_rules.txtJobName = FromWx(txtJobName->GetValue());
    m_rules.ClickOk();
    EndIfHidden(true);
}

// Markup

frmMarkupWx::frmMarkupWx(wxWindow* owner, frmMarkup& rules) : QltDialogWx(owner, "Markup", rules), m_rules(rules)
{
    m_rules.Load();
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, "Display Markup");
    const char* captions[3] = {"&At End of Estimate", "&Mark Up Every Cost Item", "Omit &Entirely"};
    // wxRB_GROUP on the first button opens a new group and the next two join it, so selecting one
    // clears the others.
    for (int i = 0; i < 3; ++i) {
        radMark[i] = new wxRadioButton(frame->GetStaticBox(), wxID_ANY, ToWx(captions[i]), wxDefaultPosition,
                                       wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        // A click goes to the rules at once, which is why OnOk has no controls to read.
        radMark[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { m_rules.ClickOption(i); });
        frame->Add(radMark[i], 0, wxALL, 4);
    }
    // A group of option buttons always has one on: a hidden last member takes the selection when
    // the stored value matches none of the three, so none shows selected.
    radNone = new wxRadioButton(frame->GetStaticBox(), wxID_ANY, wxEmptyString);
    radNone->Hide();
    bool any = false;
    for (int i = 0; i < 3; ++i)
        if (rules.radMark[i]) radMark[i]->SetValue(true), any = true;
    if (!any) radNone->SetValue(true);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(frame, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", true), 0, wxALL, 10);
    m_ok->SetDefault();
    Finish(content);
}

void frmMarkupWx::OnOk()
{
    m_rules.ClickOk();
    EndIfHidden(true);
}

// Estimate number

frmEstimateNumberWx::frmEstimateNumberWx(wxWindow* owner, frmEstimateNumber& rules)
    : QltDialogWx(owner, "Estimate Number", rules), m_rules(rules)
{
    m_rules.Load();
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* numberRow = new wxBoxSizer(wxHORIZONTAL);
    numberRow->Add(Label(this, "&Estimate Number:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    txtNumber = Box(this, rules.txtNumber, frmEstimateNumber::kNumberDigits, 120);
    numberRow->Add(txtNumber);
    left->Add(numberRow, 0, wxBOTTOM, 8);

    auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "&QuickBooks Item Name Options");
    wxWindow* box = options->GetStaticBox();
    auto* prefixRow = new wxBoxSizer(wxHORIZONTAL);
    chkPrefix = new wxCheckBox(box, wxID_ANY, "&Item Name Prefix");
    txtPrefix = Box(box, rules.txtPrefix, frmEstimateNumber::kPrefixMax, 40);
    prefixRow->Add(chkPrefix, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    prefixRow->Add(txtPrefix);
    options->Add(prefixRow, 0, wxALL, 4);
    chkEstimateNumber = new wxCheckBox(box, wxID_ANY, "Estimate &Number (last 3 digits)");
    options->Add(chkEstimateNumber, 0, wxALL, 4);
    auto* type = new wxStaticBoxSizer(wxHORIZONTAL, box, "&Type (Mat, Lab, Equ, Sub)");
    radBeginning = new wxRadioButton(type->GetStaticBox(), wxID_ANY, "At &Beginning", wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP);
    radEnd = new wxRadioButton(type->GetStaticBox(), wxID_ANY, "At &End");
    type->Add(radBeginning, 0, wxALL, 4);
    type->Add(radEnd, 0, wxALL, 4);
    options->Add(type, 0, wxALL, 4);
    options->Add(Label(box, "Item Name Example"), 0, wxLEFT | wxTOP, 4);
    // The width is fixed at 160, so the window need not be laid out again when Sync changes the
    // example.
    labDefault = new wxStaticText(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(160, -1));
    options->Add(labDefault, 0, wxALL, 4);
    left->Add(options);

    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(left, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", true), 0, wxALL, 10);
    m_ok->SetDefault();

    txtNumber->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // Set while the code itself writes to the controls, so that a text event raised by such a
        // write is not taken for typing.
        if (m_syncing) return;
        if (!m_rules.ChangeNumber(FromWx(txtNumber->GetValue()))) {
            // Digits only: a refused edit puts the accepted text back.
            const long at = txtNumber->GetInsertionPoint();
            m_syncing = true;
            txtNumber->ChangeValue(ToWx(m_rules.txtNumber));
            // Replacing the text moves the insertion point, so it is put back, limited to the
            // restored length. With "123" accepted and "123a" typed, the point stands at 4 and is
            // brought back to 3.
            txtNumber->SetInsertionPoint(std::min<long>(at, txtNumber->GetLastPosition()));
            m_syncing = false;
            wxBell();
        }
        Sync();
    });
    txtPrefix->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (m_syncing) return;
        m_rules.ChangePrefix(FromWx(txtPrefix->GetValue()));
        Sync();
    });
    chkPrefix->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_rules.ClickPrefix(chkPrefix->GetValue());
        Sync();
        // Done after Sync, which brings the box's enabled state up to date; a disabled box cannot
        // take the focus.
        if (chkPrefix->GetValue()) txtPrefix->SetFocus();
    });
    chkEstimateNumber->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_rules.ClickEstimateNumber(chkEstimateNumber->GetValue());
        Sync();
    });
    radBeginning->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_rules.ClickType(false);
        Sync();
    });
    radEnd->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_rules.ClickType(true);
        Sync();
    });
    for (wxTextCtrl* text : {txtNumber, txtPrefix})
        text->Bind(wxEVT_SET_FOCUS, [text](wxFocusEvent& event) {
            // Selecting is put off until the focus change is over, because the control's own
            // handling, such as placing the caret at a mouse click, could undo it. Skip lets that
            // handling run.
            text->CallAfter([text] { text->SelectAll(); });
            event.Skip();
        });
    Sync();
    Finish(content);
}

// Shows the rules' state in the controls. The texts of the number and prefix boxes are left out,
// since they come from the user and reach the rules while being typed.
void frmEstimateNumberWx::Sync()
{
    m_syncing = true;
    chkPrefix->SetValue(m_rules.chkPrefix);
    txtPrefix->Enable(m_rules.txtPrefixEnabled);
    txtPrefix->SetBackgroundColour(m_rules.txtPrefixEnabled ? WindowBackground() : ButtonFace());
    chkEstimateNumber->SetValue(m_rules.chkEstimateNumber);
    (m_rules.radEnd ? radEnd : radBeginning)->SetValue(true);
    labDefault->SetLabel(ToWx(m_rules.labDefault));
    Paint(txtNumber, m_rules.numberHighlighted);
    m_syncing = false;
}

// The texts are in the rules already through the change handlers. Sync comes after ClickOk so that
// a highlight set by a refusal is shown, and the focus then goes back to the number.
void frmEstimateNumberWx::OnOk()
{
    const bool accepted = m_rules.ClickOk();
    Sync();
    if (!accepted) txtNumber->SetFocus();
    EndIfHidden(true);
}

// Transaction type

frmPrintSetupWx::frmPrintSetupWx(wxWindow* owner, frmPrintSetup& rules)
    : QltDialogWx(owner, "Transaction Type", rules), m_rules(rules)
{
    // Shows the rules as they stand. Unlike the constructors of the other dialogs here, this one
    // does not call Load, so the state must be set beforehand.
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* typeFrame = new wxStaticBoxSizer(wxHORIZONTAL, this, "Transaction Type");
    const char* types[2] = {"Estimate", "Invoice"};
    for (int i = 0; i < 2; ++i) {
        optType[i] = new wxRadioButton(typeFrame->GetStaticBox(), wxID_ANY, types[i], wxDefaultPosition,
                                       wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        optType[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            m_rules.ClickType(i == 0);
            Sync();
        });
        typeFrame->Add(optType[i], 0, wxALL, 4);
    }
    left->Add(typeFrame, 0, wxEXPAND | wxBOTTOM, 8);
    auto* titleFrame = new wxStaticBoxSizer(wxVERTICAL, this, "Document Title");
    const char* titles[3] = {"Same as Transaction Type", "Proposal", "Custom Title"};
    for (int i = 0; i < 3; ++i) {
        optTitle[i] = new wxRadioButton(titleFrame->GetStaticBox(), wxID_ANY, titles[i], wxDefaultPosition,
                                        wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        optTitle[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            // Sync writes the rules' title back into the box, so the typed title is handed over
            // first.
            m_rules.txtCustomTitle = FromWx(txtCustomTitle->GetValue());
            // The button index is cast to TitleOption, and Sync uses the option as an index, so
            // the titles must stay in the order of that enum.
            m_rules.ClickTitle(static_cast<frmPrintSetup::TitleOption>(i));
            Sync();
            if (i == frmPrintSetup::CustomTitle && txtCustomTitle->IsEnabled()) txtCustomTitle->SetFocus();
        });
        titleFrame->Add(optTitle[i], 0, wxALL, 4);
    }
    auto* customRow = new wxBoxSizer(wxHORIZONTAL);
    customRow->Add(Label(titleFrame->GetStaticBox(), "Custom Title  "), 0, wxALIGN_CENTER_VERTICAL);
    txtCustomTitle = Box(titleFrame->GetStaticBox(), rules.txtCustomTitle, frmPrintSetup::kCustomTitleMax, 180);
    customRow->Add(txtCustomTitle);
    titleFrame->Add(customRow, 0, wxALL, 4);
    left->Add(titleFrame, 0, wxEXPAND);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(left, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", true), 0, wxALL, 10);
    m_ok->SetDefault();
    Sync();
    Finish(content);
}

// Setting one button of a group clears the rest, so naming the chosen one is enough. ChangeValue
// raises no text event. A disabled title box gets the button face colour so that it looks
// disabled.
void frmPrintSetupWx::Sync()
{
    optType[m_rules.optEstimate ? 0 : 1]->SetValue(true);
    optType[1]->Enable(m_rules.invoiceEnabled);
    optTitle[m_rules.optTitle]->SetValue(true);
    txtCustomTitle->ChangeValue(ToWx(m_rules.txtCustomTitle));
    txtCustomTitle->Enable(m_rules.customTitleEnabled);
    txtCustomTitle->SetBackgroundColour(m_rules.customTitleEnabled ? WindowBackground() : ButtonFace());
}

void frmPrintSetupWx::OnOk()
{
    m_rules.txtCustomTitle = FromWx(txtCustomTitle->GetValue());
    m_rules.ClickOK();
    EndIfHidden(true);
}

// The typed title is passed to the rules on Cancel too, before they handle the button. The window
// is not ended here: the Cancel button and the close box both call EndIfHidden after OnCancel.
void frmPrintSetupWx::OnCancel()
{
    m_rules.txtCustomTitle = FromWx(txtCustomTitle->GetValue());
    m_rules.ClickCancelButton();
}

// Company block

frmCompanyInfoWx::frmCompanyInfoWx(wxWindow* owner, frmCompanyInfo& rules)
    : QltDialogWx(owner, "Your Company Information", rules), m_rules(rules)
{
    m_rules.Load();
    const char* captions[6] = {"Your Com&pany Name:", "Street &Address:", "&Second Address Line:",
                               "City, State and &ZIP:", "&Phone Number:", "&License Number:"};
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    for (int i = 0; i < 6; ++i) {
        grid->Add(Label(this, captions[i], i == 0), 0, wxALIGN_CENTER_VERTICAL);
        boxes[i] = Box(this, rules.txt[i], i < 4 ? frmCompanyInfo::kLineMax : frmCompanyInfo::kNumberMax, 260);
        grid->Add(boxes[i]);
    }
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(grid);
    lblRequired = new wxStaticText(this, wxID_ANY, "Company Name Required");
    lblRequired->SetForegroundColour(*wxRED);
    left->Add(lblRequired, 0, wxTOP, 8);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(left, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", true), 0, wxALL, 10);
    m_ok->SetDefault();
    m_cancel->Enable(rules.cancelEnabled);
    // Settled before the fit below, because a hidden label gets no room in the sizer.
    lblRequired->Show(rules.requiredLabelShown);
    SetSizerAndFit(content);
    Centre(wxBOTH); // on the screen
    // Makes OnClose return right after the veto, so the close box does nothing and the window is
    // left through its buttons, of which Cancel may be disabled.
    m_frameCloses = false;
}

// A refusal puts the focus in box 0, the company name, which is the one marked as required.
void frmCompanyInfoWx::OnOk()
{
    for (int i = 0; i < 6; ++i) m_rules.txt[i] = FromWx(boxes[i]->GetValue());
    if (!m_rules.ClickOk()) boxes[0]->SetFocus();
    EndIfHidden(true);
}

// Zoom

frmZoomWx::frmZoomWx(wxWindow* owner, frmZoom& rules) : QltDialogWx(owner, "Zoom Percentage", rules), m_rules(rules)
{
    m_rules.Load();
    wxArrayString choices;
    for (const char* choice : frmZoom::kChoices) choices.Add(choice);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, "&Zoom:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    // The list is not read-only: a typed percentage is possible too and goes to the rules as text
    // on OK.
    cboZoom = new wxComboBox(this, wxID_ANY, ToWx(rules.cboScale), wxDefaultPosition, wxSize(100, -1), choices);
    row->Add(cboZoom);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(row, 0, wxALL, 10);
    content->Add(ButtonColumn("&OK", "Cancel", false), 0, wxALL, 10);
    m_ok->SetDefault();
    Finish(content);
}

void frmZoomWx::OnOk()
{
    m_rules.cboScale = FromWx(cboZoom->GetValue());
    m_rules.ClickOk();
    EndIfHidden(true);
}

// Amount of detail

frmDetailWx::frmDetailWx(wxWindow* owner, frmDetail& rules)
    : QltDialogWx(owner, "Amount of Detail", rules), m_rules(rules)
{
    m_rules.Load();
    // OK first in the focus order.
    auto* right = new wxBoxSizer(wxVERTICAL);
    wxSizer* buttons = ButtonColumn("&OK", "Cancel", true);
    right->Add(buttons);
    auto* left = new wxBoxSizer(wxVERTICAL);
    const char* frameCaptions[frmDetail::kRows] = {"&Material Costs", "&Labor Costs", "&Equipment Costs",
                                                   "&Total Only (Subcontract) Costs", "Mar&kup Costs", "Tax &Costs"};
    // Builds the three buttons above a block of rows; items tells whether they act on the item
    // rows or on markup and tax. The lambda borrows the constructor's locals and is used only
    // within it, while the handlers outlive it and so copy k and items.
    auto columnButtons = [&](const char* const (&captions)[3], bool items) {
        auto* row = new wxGridSizer(3, 0, 4);
        for (int k = 0; k < 3; ++k) {
            auto* button = new wxButton(this, wxID_ANY, ToWx(captions[k]));
            button->Bind(wxEVT_BUTTON, [this, k, items](wxCommandEvent&) {
                items ? m_rules.ClickItemColumn(k) : m_rules.ClickMarkTaxColumn(k);
                Sync();
                Highlight(-1);
            });
            button->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
                Highlight(-1);
                e.Skip();
            });
            row->Add(button, 0, wxEXPAND);
        }
        left->Add(row, 0, wxEXPAND | wxBOTTOM, 4);
    };
    // Builds row r: a frame with three options that have no captions of their own, since the
    // buttons above name the columns. The first option opens a new group, which keeps the six rows
    // independent of one another.
    auto optionRow = [&](int r) {
        auto* frame = new wxStaticBoxSizer(wxHORIZONTAL, this, ToWx(frameCaptions[r]));
        frames[r] = frame->GetStaticBox();
        auto* grid = new wxGridSizer(3, 0, 4);
        for (int k = 0; k < 3; ++k) {
            options[r][k] = new wxRadioButton(frames[r], wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                              k == 0 ? wxRB_GROUP : 0);
            options[r][k]->Bind(wxEVT_RADIOBUTTON, [this, r, k](wxCommandEvent&) {
                // The rules may move other rows too. With three item rows omitted, omitting the
                // fourth moves a tax option in column 0 to column 1, and Sync then shows it.
                m_rules.ClickOption(static_cast<frmDetail::Row>(r), k);
                Sync();
            });
            options[r][k]->Bind(wxEVT_SET_FOCUS, [this, r](wxFocusEvent& e) {
                Highlight(r);
                e.Skip();
            });
            grid->Add(options[r][k], 0, wxALIGN_CENTER_HORIZONTAL);
        }
        frame->Add(grid, 1, wxEXPAND);
        left->Add(frame, 0, wxEXPAND | wxBOTTOM, 4);
        frames[r]->Bind(wxEVT_LEFT_DOWN, [this, r](wxMouseEvent& e) {
            FocusRow(r);
            e.Skip();
        });
    };
    static const char* const itemCaptions[3] = {"Show &All", "&Subtotals Only", "&Omit Entirely"};
    static const char* const markTaxCaptions[3] = {"In Every &Cost Item", "At &End of Estimate", "&Omit Entirely"};
    columnButtons(itemCaptions, true);
    for (int r = frmDetail::RowMaterial; r <= frmDetail::RowSubcontract; ++r) optionRow(r);
    columnButtons(markTaxCaptions, false);
    optionRow(frmDetail::RowMarkup);
    optionRow(frmDetail::RowTax);

    chkItemSubtotalsOnly = new wxCheckBox(this, wxID_ANY, "&Show Only    Item Totals");
    chkOmitDescription = new wxCheckBox(this, wxID_ANY, " &Omit Work Descriptions");
    lblOmitCostsMessage = new wxStaticText(this, wxID_ANY, ToWx(rules.lblOmitCostsMessage));
    lblOmitCostsMessage->SetForegroundColour(*wxRED);
    // Wrapped before the fit, as the long sentence would otherwise set the window's width.
    lblOmitCostsMessage->Wrap(180);
    right->Add(chkOmitDescription, 0, wxTOP, 12);
    right->Add(chkItemSubtotalsOnly, 0, wxTOP, 6);
    // Its room is kept while it is hidden: shown later, it never lands on another control.
    right->Add(lblOmitCostsMessage, wxSizerFlags().Border(wxTOP, 12).ReserveSpaceEvenIfHidden());
    chkItemSubtotalsOnly->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_rules.ClickItemSubtotalsOnly(chkItemSubtotalsOnly->GetValue());
        Sync();
    });
    chkOmitDescription->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_rules.ClickOmitDescription(chkOmitDescription->GetValue());
        Sync();
    });
    // A frame without a window of its own passes its clicks to the dialog's surface.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        // The mouse position and the frame rectangles are both in the dialog's client coordinates,
        // the frames being its children.
        for (int r = 0; r < frmDetail::kRows; ++r)
            if (frames[r]->GetRect().Contains(e.GetPosition())) FocusRow(r);
        e.Skip();
    });
    // Focus order: OK, the rows and boxes, then Help and Cancel.
    wxWindow* helpButton = FindWindow(wxID_HELP);
    // Help and Cancel were created together with OK at the start, so they have to be moved behind
    // the last check box.
    helpButton->MoveAfterInTabOrder(chkOmitDescription);
    m_cancel->MoveAfterInTabOrder(helpButton);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(left, 0, wxALL, 10);
    content->Add(right, 0, wxALL, 10);
    Sync();
    Highlight(-1);
    Finish(content);
}

// The rows are written out in full, since a single click can change several. A row whose selection
// is -1 sets no option. The warning needs no new layout, its room being reserved.
void frmDetailWx::Sync()
{
    for (int r = 0; r < frmDetail::kRows; ++r)
        for (int k = 0; k < 3; ++k) {
            options[r][k]->Enable(m_rules.enabled[r][k]);
            if (m_rules.selected[r] == k) options[r][k]->SetValue(true);
        }
    chkItemSubtotalsOnly->SetValue(m_rules.chkItemSubtotalsOnly);
    chkOmitDescription->SetValue(m_rules.chkOmitDescription);
    chkOmitDescription->Enable(m_rules.omitDescriptionEnabled);
    lblOmitCostsMessage->Show(m_rules.warningVisible);
}

// A click on a row's frame gives the focus to the row's selected option, if any.
void frmDetailWx::FocusRow(int row)
{
    // A row without a selection holds -1; the test keeps that from indexing options.
    const int selected = m_rules.selected[row];
    if (selected >= 0 && selected < 3) options[row][selected]->SetFocus();
}

// The frame of the row that has the focus is captioned bold.
void frmDetailWx::Highlight(int row)
{
    // A row of -1 matches none of the frames and so turns the bold off everywhere.
    for (int r = 0; r < frmDetail::kRows; ++r) {
        wxFont font = frames[r]->GetFont();
        font.SetWeight(r == row ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        frames[r]->SetFont(font);
    }
}

void frmDetailWx::OnOk()
{
    m_rules.ClickOk();
    EndIfHidden(true);
}

// Account names

frmAccountNamesWx::frmAccountNamesWx(wxWindow* owner, frmAccountNames& rules, frmMain* main)
    : QltDialogWx(owner, "QuickBooks\xAE Options", rules), m_rules(rules)
{
    using A = frmAccountNames;
    // Without a main window these hooks are left as the caller set them; if CreateQbXmlObject is
    // then empty, ticking the qbXML box ends with the message that it is unavailable.
    if (main) {
        rules.Globals = &main->Globals;
        rules.CreateQbXmlObject = [main] {
            QltCommands* commands = main->Commands();
            return commands && commands->CreateQbXmlObject(*main);
        };
        rules.TestQbComms = [main](void*& handle) {
            if (QltCommands* commands = main->Commands()) commands->TestQbComms(*main, handle);
        };
    }
    // The cast fixes which base pointer the void pointer holds, so that it can be cast back to
    // wxWindow*.
    rules.WindowHandle = static_cast<wxWindow*>(this);
    // This hook holds the dialog's own pointer, so it may be called just while the window exists.
    // wxNullCursor brings back the normal pointer.
    rules.ShowBusy = [this](bool busy) { SetCursor(busy ? *wxHOURGLASS_CURSOR : wxNullCursor); };

    // The boxes, labels and check box are the dialog's own children, not the frames': the focus
    // order runs across the frames, and a window's tab order holds only among siblings.
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto makeBox = [&](int i) {
        boxes[i] = Box(this, std::string(), A::kNameMax, 200);
        boxes[i]->SetName(A::kBoxes[i].box);
        return boxes[i];
    };
    // Income and cost of goods share the category rows.
    auto* accounts = new wxStaticBoxSizer(wxVERTICAL, this, "Income And Cost Of Goods Accounts");
    auto* grid = new wxFlexGridSizer(3, 4, 8);
    grid->AddSpacer(0);
    grid->Add(Label(this, "Income", true));
    grid->Add(Label(this, "Cost of Goods", true));
    // Box row + 4 is the cost of goods partner of box row: row 2 puts txtEquipment beside
    // txtEquipmentCOGS, which is box 6. One caption serves both.
    for (int row = 0; row < 4; ++row) {
        grid->Add(Label(this, A::kBoxes[row].caption), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(makeBox(row));
        grid->Add(makeBox(row + 4));
    }
    accounts->Add(grid, 0, wxALL, 4);
    left->Add(accounts, 0, wxEXPAND | wxBOTTOM, 6);
    // Adds count rows starting at kBoxes index first. The calls below cover 8 to 10 and 11 to 15,
    // so together with the grid above the sixteen boxes are created once each; TakeTexts and Sync
    // rely on none being left out.
    auto section = [&](const char* caption, int first, int count) {
        auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, caption);
        auto* rows = new wxFlexGridSizer(2, 4, 8);
        for (int i = first; i < first + count; ++i) {
            rows->Add(Label(this, A::kBoxes[i].caption), 0, wxALIGN_CENTER_VERTICAL);
            rows->Add(makeBox(i));
        }
        frame->Add(rows, 0, wxALL, 4);
        left->Add(frame, 0, wxEXPAND | wxBOTTOM, 6);
    };
    section("Markup Accounts", 8, 3);
    section("Tax Items", 11, 5);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* guide = new wxButton(this, wxID_ANY, "Use \"Tessary\" Accounts");
    bottom->Add(guide, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    auto* qbXml = new wxStaticBoxSizer(wxVERTICAL, this, "qbXML");
    chkUseQbXml = new wxCheckBox(this, wxID_ANY, ToWx("Use qb&XML to integrate with QuickBooks\xAE"));
    qbXml->Add(chkUseQbXml, 0, wxALL, 4);
    bottom->Add(qbXml);
    left->Add(bottom);

    auto* right = ButtonColumn("&Ok", "&Cancel", false);
    auto* reset = new wxButton(this, wxID_ANY, "&Reset");
    auto* help = new wxButton(this, wxID_HELP, "&Help");
    right->Add(reset, 0, wxEXPAND | wxBOTTOM, 6);
    right->Add(help, 0, wxEXPAND);
    // No default button: Enter does not confirm.
    guide->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Sync rewrites the boxes from the rules. ClickGuide leaves the tax items alone, so names
        // typed there would be lost if they were not taken over first.
        TakeTexts();
        m_rules.ClickGuide();
        Sync();
    });
    reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        TakeTexts();
        m_rules.ClickReset();
        Sync();
    });
    help->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.ClickHelp(); });
    chkUseQbXml->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_rules.ClickUseQbXml(chkUseQbXml->GetValue());
        Sync();
    });
    Bind(wxEVT_ACTIVATE, &frmAccountNamesWx::OnActivate, this);

    // Focus order: category rows pairwise, the tax items, guide, the buttons, the check box, then
    // overhead, profit and other markup.
    std::vector<wxWindow*> order;
    for (int row = 0; row < 4; ++row) order.insert(order.end(), {boxes[row], boxes[row + 4]});
    for (int i = 11; i < 16; ++i) order.push_back(boxes[i]);
    order.insert(order.end(), {guide, m_ok, m_cancel, reset, help, chkUseQbXml, boxes[8], boxes[10], boxes[9]});
    // Chains the windows one behind the other, starting from the first income box, which keeps its
    // place.
    for (size_t i = 1; i < order.size(); ++i) order[i]->MoveAfterInTabOrder(order[i - 1]);

    // Comes after the hooks, because Load uses Globals to set the qbXML box, and before Sync,
    // which shows what was loaded.
    m_rules.Load();
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(left, 0, wxALL, 10);
    content->Add(right, 0, wxALL, 10);
    Sync();
    Finish(content);
}

void frmAccountNamesWx::TakeTexts()
{
    for (int i = 0; i < frmAccountNames::kNames; ++i) m_rules.text[i] = FromWx(boxes[i]->GetValue());
}

void frmAccountNamesWx::Sync()
{
    for (int i = 0; i < frmAccountNames::kNames; ++i) {
        boxes[i]->ChangeValue(ToWx(m_rules.text[i]));
        Paint(boxes[i], m_rules.highlighted[i]);
    }
    chkUseQbXml->SetValue(m_rules.chkUseQbXml);
}

void frmAccountNamesWx::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    // The introduction is a modal message box, so it is put off until the activation has been
    // dealt with. Should two calls be queued, the second finds FirstTime cleared and returns.
    if (event.GetActive() && m_rules.FirstTime) CallAfter([this] { m_rules.Activate(); });
}

// Sync follows even a refusal, as ClickOk changes the highlights and the window stays open to show
// them.
void frmAccountNamesWx::OnOk()
{
    TakeTexts();
    m_rules.ClickOk();
    Sync();
    EndIfHidden(true);
}

} // namespace qlt
