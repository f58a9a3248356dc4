#include "costdesk/costbook/TranslateProgressDlg.h"

#include "platform/process/process.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;

namespace {

// One flag for the process: ticks delivered by a message box inside a step must not step again.
bool s_stepping = false;

} // namespace

CTranslateProgressDlg::CTranslateProgressDlg()
    : m_opener([](const std::string& path) { return platform::process::OpenWithDesktop(path); })
{
}

bool CTranslateProgressDlg::Begin()
{
    if (!m_engine.Start()) {
        m_result = ui::IDCANCEL;
        return false;
    }
    UpdateDisplay();
    return true;
}

CTranslateProgressDlg::Tick CTranslateProgressDlg::OnTimer()
{
    if (s_stepping || m_result != 0) return Tick::Busy;
    s_stepping = true;
    bool more = false;
    try {
        more = m_engine.Step();
    } catch (...) {
        s_stepping = false;
        throw;
    }
    s_stepping = false;
    if (more) {
        UpdateDisplay();
        return Tick::Running;
    }
    // The timer is over before the closing box opens: its ticks must find the dialog ended.
    m_result = ui::IDOK;
    ShowClosingMessage();
    return Tick::Finished;
}

void CTranslateProgressDlg::OnCancel()
{
    if (m_result != 0) return;
    m_engine.Abort();
    m_result = ui::IDCANCEL;
}

void CTranslateProgressDlg::UpdateDisplay()
{
    m_display.records = std::to_string(m_engine.GetItemNumber());
    m_display.errors = std::to_string(m_engine.GetErrorCount());
    m_display.skus = std::to_string(m_engine.GetSkuCount());
    m_display.stage = m_engine.GetStateText();
    m_display.progress = m_engine.GetProgress();
}

void CTranslateProgressDlg::ShowClosingMessage()
{
    const long errors = m_engine.GetErrorCount();
    std::string question;
    if (errors != m_engine.GetCalcErrorCount())
        question = m_engine.GetMessageText() + "\n\nWould you like to see the error file now?";
    else if (errors != 0)
        question = m_engine.GetMessageText() + "\n\nWould you like to see the Warning file now?";
    if (question.empty()) {
        ui::MessageBox("Translation complete without errors!", std::string(), ui::MB_OK | ui::MB_ICONINFORMATION);
        return;
    }
    // The listing path goes to the viewer as one argument; a viewer that does not start is not reported.
    if (ui::MessageBox(question, std::string(), ui::MB_YESNO | ui::MB_ICONSTOP) == ui::IDYES && m_opener)
        m_opener(m_engine.GetErrorListingPath());
}
