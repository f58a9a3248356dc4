/*
 * Drives the proxy authentication window on a real wx runtime that is started once for the whole
 * test program. DoModal blocks while the window is open, so the tests act from within: the onShown
 * hook, or a key press helper, inspects the dialog and closes it. What was seen or typed is
 * checked after DoModal has returned. One test asks from a worker thread and lets the main thread
 * handle the events meanwhile.
 */
#include "update/downloader/ProxyAuthDlgWx.h"

#include "costdesk/ui/tests/DialogKeys.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <thread>

// Leak reports from the desktop libraries that wx starts (font cache, session bus) are theirs.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n";
}

namespace {

struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // The application object has to be set before wxEntryStart, which would otherwise create
        // its own; wxEntryCleanup deletes it.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        // Turns wx assertions into test failures, so that no assertion window waits for an answer
        // nobody gives.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " at " << file.utf8_string() << ":" << line << " "
                          << msg.utf8_string();
        });
    }
    void TearDown() override { wxEntryCleanup(); }
};
// Registered during static initialisation, so wx is running before the first test; GoogleTest
// takes ownership of the object.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

// Holds what the hook saw, because the checks run only after the window has closed.
struct Seen {
    wxString caption, text, user, dontAsk, basicOnly;
    bool passwordMasked = false, hasOk = false, hasCancel = false;
} g_seen;

// The text as shown may be wrapped at other places: compared without its white space.
wxString Squeezed(wxString text)
{
    for (const char* blank : {" ", "\n", "\r", "\t"}) text.Replace(blank, "");
    return text;
}

// Looks at direct children only; a label inside a nested panel would not be found.
bool HasText(wxWindow* window, const wxString& text)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child); label && Squeezed(label->GetLabel()) == Squeezed(text))
            return true;
    }
    return false;
}

// Reads everything first, then types and ticks, and finally presses OK. A control that is missing
// or of another type leaves its field empty or false, so the test fails on an expectation instead
// of crashing here.
void LookAndType(wxWindow* window)
{
    auto* dialog = static_cast<wxDialog*>(window);
    g_seen.caption = dialog->GetTitle();
    g_seen.text = HasText(dialog, ProxyAuthDlg::kText) ? "shown" : "";
    if (auto* user = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_PROXY_USERNAME))) g_seen.user = user->GetValue();
    auto* password = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_PROXY_PASSWORD));
    g_seen.passwordMasked = password && password->HasFlag(wxTE_PASSWORD);
    if (auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(IDC_PROXY_DONT_ASK))) g_seen.dontAsk = box->GetLabel();
    if (auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(IDC_PROXY_BASIC_ONLY))) g_seen.basicOnly = box->GetLabel();
    g_seen.hasOk = dialog->FindWindow(wxID_OK) && dialog->FindWindow(wxID_OK)->GetLabel() == "&OK";
    g_seen.hasCancel = dialog->FindWindow(wxID_CANCEL) && dialog->FindWindow(wxID_CANCEL)->GetLabel() == "&Cancel";
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    if (password) password->ChangeValue("typed");
    if (auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(IDC_PROXY_BASIC_ONLY))) box->SetValue(true);
    // A made-up button event stands in for the click; it is what ends the modal loop and lets
    // DoModal return.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->FindWindow(wxID_OK));
    dialog->GetEventHandler()->ProcessEvent(ok);
}

} // namespace

TEST(ProxyAuthWindow, OpensWithItsTextsAndAMaskedPassword)
{
    TempRegistry registry;
    ProxyAuthDlgWx dlg("proxy.example:3128", nullptr);
    ProxyAuthDlgWx::onShown = &LookAndType;
    EXPECT_EQ(dlg.DoModal(), platform::ui::IDOK);
    // The hook is static and would otherwise act on the windows of later tests.
    ProxyAuthDlgWx::onShown = nullptr;
    EXPECT_EQ(g_seen.caption, "Proxy Authentication Required");
    EXPECT_EQ(g_seen.text, "shown");
    EXPECT_TRUE(g_seen.passwordMasked);
    EXPECT_EQ(g_seen.dontAsk, "Don't ask me again.");
    EXPECT_EQ(g_seen.basicOnly, "Attempt Basic Authentication Only");
    EXPECT_TRUE(g_seen.hasOk);
    EXPECT_TRUE(g_seen.hasCancel);
    EXPECT_EQ(dlg.m_password, "typed");
    EXPECT_TRUE(dlg.m_basicOnly);
}

// Asked from a transfer's thread, the window opens on the user-interface thread and the
// asking thread gets its answer.
TEST(ProxyAuthWindow, AskedFromAWorkerOpensOnTheInterfaceThread)
{
    TempRegistry registry;
    ProxyAuthDlgWx dlg("proxy.example:3128", nullptr);
    // Static, so that the lambda can write to it without a capture.
    static std::thread::id shownOn;
    ProxyAuthDlgWx::onShown = [](wxWindow* window) {
        shownOn = std::this_thread::get_id();
        static_cast<wxDialog*>(window)->EndModal(wxID_CANCEL);
    };
    // Zero means no answer yet, which works because neither IDOK nor IDCANCEL is zero.
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = dlg.DoModal(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answer == 0 && std::chrono::steady_clock::now() < deadline) {
        // This is the interface thread: the worker's request is carried out here, so without this
        // call the worker would go on waiting. The deadline bounds the loop if no answer comes.
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    ProxyAuthDlgWx::onShown = nullptr;
    EXPECT_EQ(answer, platform::ui::IDCANCEL);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

// Real key presses with the focus in the user name: Enter presses OK, Escape presses Cancel.
TEST(ProxyAuthWindow, EnterPressesOkAndEscapeCancelsFromTheUserName)
{
    TempRegistry registry;
    const struct {
        int key;
        int button;
        int answer;
    } rows[] = {{WXK_RETURN, wxID_OK, platform::ui::IDOK}, {WXK_ESCAPE, wxID_CANCEL, platform::ui::IDCANCEL}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        ProxyAuthDlgWx dlg("proxy.example:3128", nullptr);
        int answer = 0;
        // The helper gets the call that opens the dialog, the key, and a function choosing the
        // control to hold the focus. The recorded buttons must be exactly the one expected, so a
        // second press would fail as well.
        const wxtest::KeyOutcome outcome = wxtest::PressKeyInModalDialog(
            [&] { answer = dlg.DoModal(); }, row.key,
            [](wxDialog& dialog) { return dialog.FindWindow(IDC_PROXY_USERNAME); });
        EXPECT_EQ(outcome.focusId, IDC_PROXY_USERNAME);
        EXPECT_EQ(outcome.buttons, std::vector<int>{row.button});
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(answer, row.answer);
    }
}
