/*
 * Puts the tip rules into a window and connects them to the application's settings.
 * RunTipOfDayDialog fills a CTipOfDay from the settings, runs the dialog on it and writes the
 * start-up choice and tip number back afterwards. The dialog holds the rules by reference: its
 * buttons call them, and ShowRules copies their state into the controls after each change of tip.
 */
#include "costdesk/app/TipOfDayDlgWx.h"

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/HelpCommands.h"
#include "costdesk/app/ShowMeUrlDialogWx.h"
#include "costdesk/ui/ContextHelp.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
// Tip text is taken as code page 1252 and converted, since wx is given UTF-8 here.
wxString AnsiText(const std::string& text)
{
    return wxString::FromUTF8(platform::Cp1252ToUtf8(text));
}
} // namespace

CTipOfDayDlg::CTipOfDayDlg(wxWindow* parent, CTipOfDay& rules, std::string tipsPath)
    : CContextHelpDialog(169, parent), m_rules(rules), m_tipsPath(std::move(tipsPath))
{
}

void CTipOfDayDlg::BuildLayout()
{
    SetTitle("Tip of the Day");
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_text = new wxStaticText(this, kTipText, "<Tip Text Here>", wxDefaultPosition, wxSize(360, 120));
    m_text->SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial"));
    top->Add(m_text, 1, wxALL | wxEXPAND, 10);
    m_showAtStartup = new wxCheckBox(this, kShowAtStartup, "&Show tips at startup");
    top->Add(m_showAtStartup, 0, wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_showMe = new wxButton(this, kShowMe, "Show me!");
    m_showMe->SetDefault();
    buttons->Add(m_showMe, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, kNextTip, "&Next Tip"), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, kIdCancel, "&Enough for now"));
    top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(top);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_rules.OnShowMe(); }, kShowMe);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_rules.OnNextTip();
        ShowRules();
    }, kNextTip);
    Bind(wxEVT_BUTTON, &CTipOfDayDlg::OnEnd, this, kIdCancel);
    Bind(wxEVT_BUTTON, &CTipOfDayDlg::OnEnd, this, kIdOk);
}

bool CTipOfDayDlg::OnInitDialog()
{
    if (!CContextHelpDialog::OnInitDialog())
        return false;
    CentreOnScreen();
    // Initialize settles the tip or message that ShowRules then displays.
    m_rules.Initialize(m_tipsPath);
    ShowRules();
    return true;
}

void CTipOfDayDlg::ShowRules()
{
    m_text->SetLabel(AnsiText(m_rules.tipText));
    // SetLabel replaces the wrapped text, so each new tip has to be wrapped again.
    m_text->Wrap(360);
    m_showAtStartup->SetValue(m_rules.showAtStartup);
    m_showMe->Enable(m_rules.showMeEnabled);
}

void CTipOfDayDlg::OnEnd(wxCommandEvent&)
{
    m_rules.showAtStartup = m_showAtStartup->GetValue();
    m_rules.OnClose();
    // Both bound identifiers end here, so the dialog closes with the same result for either.
    EndModal(kIdOk);
}

void RunTipOfDayDialog(wxWindow* parent, CEstimatorApp& app, bool force)
{
    EstimateOptions& settings = app.Settings().estimate;
    if (!force && !settings.showTipOfDay)
        return;
    // The callbacks below capture this object by reference, so it must outlive rules and the
    // dialog.
    CHelpCommands commands(app);
    commands.showUrlDialog = ShowShowMeUrl;
    CTipOfDay rules;
    rules.showAtStartup = settings.showTipOfDay != 0;
    // The cast brings back numbers below zero: a stored 65535 reads as -1, which ShowCurrentTip
    // turns into the last tip.
    rules.currentTip = static_cast<int16_t>(settings.currentTip);
    rules.showHelpTopic = [&commands](long topic) { commands.ShowHelpTopic(topic); };
    rules.runDemo = [&commands](const std::string& demo) { return commands.RunDemo(demo); };
    rules.runShowMe = [&commands](const std::string& topic) { return commands.RunShowMe(topic); };
    CTipOfDayDlg dialog(parent, rules, settings.tipsFile);
    dialog.DoModal();
    settings.showTipOfDay = rules.showAtStartup ? 1 : 0;
    // May be one past the end: closing on tip 10 of 10 stores 11, and the next showing wraps to 1.
    settings.currentTip = static_cast<uint16_t>(rules.currentTip);
}
