// The wx runtime of the window tests: one application object for the program, and failed wx
// checks reported as test failures.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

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
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        wxLog::EnableLogging(false);
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " at " << file.utf8_string() << ":" << line << " "
                          << msg.utf8_string();
        });
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

} // namespace
