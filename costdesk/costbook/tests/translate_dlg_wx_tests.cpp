// The Translating dialog's window under a display: a clean run closes with IDOK after the
// information box; Cancel (or Escape) while counting closes at once and leaves no book.
#include "CompilerTestSupport.h"

#include "costdesk/costbook/TranslateProgressDlgWx.h"
#include "costdesk/ui/tests/DialogKeys.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>

namespace {

namespace ui = platform::ui;

// Runs the real window: DoModal starts the translation and drives it to its end, so these tests
// call neither Begin nor OnTimer. Each test writes a source, installs its prompt service,
// configures the dialog through this function, and acts on it while the modal loop runs, from
// onShown or by a key press. The run is held by reference and must outlive the dialog.
void ConfigureRun(CompileRun& run, CTranslateProgressDlgWx& dlg)
{
    dlg.Rules().Engine().SetSettingsSource([&run](CImportSettings& out) {
        out = run.settings;
        return true;
    });
    // Reports success without opening anything, so no viewer can start during a test.
    dlg.Rules().SetListingOpener([](const std::string&) { return true; });
}

} // namespace

TEST(TranslateProgressWindow, CleanRunEndsWithTheInformationBox)
{
    CompileRun run;
    run.Source(GoodHeader() + "ENDHDR| |\nP1| |One\nTXT| |Text\n");
    ui::ScopedPromptService scope(run.prompt);
    CTranslateProgressDlgWx dlg(nullptr);
    ConfigureRun(run, dlg);
    // Static so that the lambda can set it without a capture. It is cleared separately because a
    // static is initialized just once, and a repeated run in the same process would keep the
    // earlier true.
    static bool controlsFound;
    controlsFound = false;
    dlg.onShown = [](wxWindow* w) {
        controlsFound = w->FindWindow(CTranslateProgressDlg::IDC_PROGRESS) != nullptr &&
                        w->FindWindow(CTranslateProgressDlg::IDC_STAGE) != nullptr &&
                        w->FindWindow(CTranslateProgressDlg::IDC_RECORDS) != nullptr &&
                        w->FindWindow(CTranslateProgressDlg::IDC_ERRORS) != nullptr &&
                        w->FindWindow(CTranslateProgressDlg::IDC_SKUS) != nullptr &&
                        w->FindWindow(CTranslateProgressDlg::IDC_CANCEL) != nullptr;
    };
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_TRUE(controlsFound);
    // Exactly one prompt, the information box, which must be answered before DoModal returns.
    ASSERT_EQ(run.prompt.Asked().size(), 1u);
    EXPECT_EQ(run.prompt.Asked()[0].text, "Translation complete without errors!");
    EXPECT_TRUE(std::filesystem::exists(run.settings.OutputCBKFile));
}

TEST(TranslateProgressWindow, CancelWhileCountingClosesAtOnce)
{
    CompileRun run;
    std::string source = GoodHeader() + "ENDHDR| |\n";
    // Large enough that counting is still going on when the click arrives.
    for (int i = 0; i < 200000; ++i) source += "TXT| |A line of text to count\n";
    run.Source(source);
    ui::ScopedPromptService scope(run.prompt);
    CTranslateProgressDlgWx dlg(nullptr);
    ConfigureRun(run, dlg);
    dlg.onShown = [](wxWindow* w) {
        // Sent as soon as the window is shown and handled at once, from inside DoModal.
        wxCommandEvent click(wxEVT_BUTTON, CTranslateProgressDlg::IDC_CANCEL);
        click.SetEventObject(w->FindWindow(CTranslateProgressDlg::IDC_CANCEL));
        w->GetEventHandler()->ProcessEvent(click);
    };
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    // Shows that the run stopped near its start and did not work through the 200000 records first.
    EXPECT_LT(dlg.Rules().Engine().GetItemNumber(), 2);
    EXPECT_TRUE(run.prompt.Asked().empty());
    EXPECT_FALSE(std::filesystem::exists(run.settings.OutputCBKFile));
}

// Escape on the keyboard cancels the run as the Cancel button does.
TEST(TranslateProgressWindow, EscapeWhileCountingCancels)
{
    CompileRun run;
    std::string source = GoodHeader() + "ENDHDR| |\n";
    for (int i = 0; i < 200000; ++i) source += "TXT| |A line of text to count\n";
    run.Source(source);
    ui::ScopedPromptService scope(run.prompt);
    CTranslateProgressDlgWx dlg(nullptr);
    ConfigureRun(run, dlg);
    int result = 0;
    // DoModal blocks, so it is passed in as a callable and its result comes back through the
    // captured variable.
    const wxtest::KeyOutcome escape = wxtest::PressKeyInModalDialog([&] { result = dlg.DoModal(); }, WXK_ESCAPE);
    // The key must arrive as one press of the Cancel button, so that Escape and the button share
    // the same path.
    EXPECT_EQ(escape.buttons, std::vector<int>{CTranslateProgressDlg::IDC_CANCEL});
    EXPECT_TRUE(escape.closed);
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_TRUE(run.prompt.Asked().empty());
    EXPECT_FALSE(std::filesystem::exists(run.settings.OutputCBKFile));
}
