// The communication-error dialog's rules, the installation search over registry fixtures, the
// chooser with scripted answers, and starting a stand-in program as the accounting package.
#include "cmake/TestWait.h"
#include "cmake/TestEnv.h"
#include "jobcost/qlt/QbInstall.h"
#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/frmChooseQbExe.h"
#include "jobcost/qlt/frmQbComms.h"
#include "platform/registry/regtext.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace qlt {
namespace {

using namespace platform::registry;
using platform::ui::Prompt;
using platform::ui::ScopedPromptService;
using platform::ui::ScriptedPrompt;

// Puts the header line before the body, so the fixtures give just keys and values. A fatal check
// in here returns from this helper and not from the test that called it; the first problem is
// printed to show which entry was refused.
void Import(const std::string& body)
{
    std::vector<std::string> problems;
    ASSERT_EQ(ImportRegText("REGEDIT4\n\n" + body, &problems), ERROR_SUCCESS);
    ASSERT_TRUE(problems.empty()) << problems.front();
}

// A value that was never stored reads as an empty text, which the tests below use as the sign that
// nothing was remembered.
std::string LaunchValue(const char* name)
{
    return SettingText(LaunchSettings().GetSetting(kLaunchAppName, kLaunchSection, name));
}

// The order of the members matters. The prompt service refers to the scripted prompt, and members
// are destroyed in reverse order, so the service goes before the prompt it points to.
class QbInstallTest : public ::testing::Test {
protected:
    TempRegistry registry;
    ScriptedPrompt prompt;
    ScopedPromptService prompts{prompt};
};

// --- The search ------------------------------------------------------------------------------

TEST_F(QbInstallTest, SearchKeepsSupportedInstallationsAndWritesTheListExactly)
{
    // Three of these keys pass: 16.0\Pro, 18.0\Premier and 19.0\Pro. Version 9.0 is too old, 15.0
    // and 17.0\Tool name other programs, and the number stored as the Path of 20.0 ends the search
    // there, so its Pro subkey is not looked at.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\9.0]\n"
           "\"Path\"=\"C:\\\\QB9\\\\QBW32.EXE\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\9.0\\Pro]\n"
           "\"Path\"=\"C:\\\\QB9Pro\\\\QBW32.EXE\"\n"
           // A key with a Path is a leaf, even when its own path is refused.
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\15.0]\n"
           "\"Path\"=\"C:\\\\QB15\\\\qbw.exe\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\15.0\\Inner]\n"
           "\"Path\"=\"C:\\\\QB15\\\\qbw32.exe\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro]\n"
           "\"Path\"=\"C:\\\\QB\\\\QBW32.EXE\"\n"
           // Only the file name counts: a longer name ending the same way is another program.
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\17.0\\Tool]\n"
           "\"Path\"=\"C:\\\\QB17\\\\notqbw32.exe\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\18.0\\Premier]\n"
           "\"Path\"=\"/opt/qb18/qbw32.exe\"\n"
           "\"Product\"=\"QuickBooks Premier 2008\"\n"
           // A Path of another type counts as absent, so the subkeys are searched; a number is a
           // Path (and no program name).
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\19.0]\n"
           "\"Path\"=hex:71,62\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\20.0]\n"
           "\"Path\"=dword:00000001\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\20.0\\Pro]\n"
           "\"Path\"=\"D:\\\\Q20\\\\qbw32.exe\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\19.0\\Pro]\n"
           "\"Path\"=\"D:\\\\Q19\\\\qbw32.exe\"\n"
           "\"Product\"=\"\"\n");
    // The expected name is not stored yet, so its presence after the search shows that the search
    // wrote it.
    ASSERT_EQ(LaunchValue("ExpectedExeFileName"), "");

    std::string list;
    ListQbInstallations(HKEY_LOCAL_MACHINE, kQbInstallRoot, list);
    // Entries are parted by a line break, with none after the last one. The product falls back to
    // the path both when it is missing, as for 16.0, and when it is empty, as for 19.0.
    EXPECT_EQ(list, "<qbInstall>\r\n"
                    "<regKey>HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro</regKey>\r\n"
                    "<Path>C:\\QB\\QBW32.EXE</Path>\r\n"
                    "<Product>C:\\QB\\QBW32.EXE</Product>\r\n"
                    "</qbInstall>\r\n"
                    "<qbInstall>\r\n"
                    "<regKey>HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\18.0\\Premier</regKey>\r\n"
                    "<Path>/opt/qb18/qbw32.exe</Path>\r\n"
                    "<Product>QuickBooks Premier 2008</Product>\r\n"
                    "</qbInstall>\r\n"
                    "<qbInstall>\r\n"
                    "<regKey>HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\19.0\\Pro</regKey>\r\n"
                    "<Path>D:\\Q19\\qbw32.exe</Path>\r\n"
                    "<Product>D:\\Q19\\qbw32.exe</Product>\r\n"
                    "</qbInstall>");
    // The first check wrote the expected name, as text.
    EXPECT_EQ(LaunchSettings().GetSetting(kLaunchAppName, kLaunchSection, "ExpectedExeFileName"),
              SettingValue(std::string("qbw32.exe")));

    // Reads the list back, so the writer and the reader are held to the same form.
    const std::vector<QbInstallation> parsed = ParseInstallList(list);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], (QbInstallation{"HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro",
                                         "C:\\QB\\QBW32.EXE", "C:\\QB\\QBW32.EXE"}));
    EXPECT_EQ(parsed[1].ProductName, "QuickBooks Premier 2008");

    // A missing start key adds nothing.
    std::string none;
    // The fixture filled the machine's root alone, so the user's root has no start key and the
    // text passed in stays empty.
    ListQbInstallations(HKEY_CURRENT_USER, kQbInstallRoot, none);
    EXPECT_EQ(none, "");
}

// The part after the prefix is compared as a number that has to be at least 10. As text "9.9"
// would come after "10.0", yet it is refused, and "100" is accepted. A key without a number is
// refused, and the prefix may stand further inside the key.
TEST_F(QbInstallTest, VersionKeys)
{
    const struct {
        const char* key;
        bool supported;
    } cases[] = {
        {"Software\\Intuit\\QuickBooks\\9.0", false},
        {"Software\\Intuit\\QuickBooks\\9.9\\Pro", false},
        {"Software\\Intuit\\QuickBooks\\10.0", true},
        {"Software\\Intuit\\QuickBooks\\16.0\\Premier", true},
        {"Software\\Intuit\\QuickBooks\\100", true},
        {"Software\\Intuit\\QuickBooks\\Pro", false},
        {"Software\\Intuit\\QuickBooks\\", false},
        {"Software\\Intuit\\QuickBooks", false},
        {"SOFTWARE\\Intuit\\QuickBooks\\16.0", false}, // the prefix is found case-sensitively
        {"Wow\\Software\\Intuit\\QuickBooks\\12.0", true},
        {"Software\\Intuit\\QuickBooks\\1.5.9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSupportedQbVersionKey(c.key), c.supported) << c.key;
}

// The file name is what follows the last slash of either kind, and it is compared with the stored
// name without regard to case. A path that ends in a backslash has an empty file name and is
// refused, and so is a longer name that merely begins or ends with the expected one.
TEST_F(QbInstallTest, ExpectedProgramNameIsTheWholeFileName)
{
    const struct {
        const char* expected; // the stored ExpectedExeFileName
        const char* path;
        bool accepted;
    } cases[] = {
        {"qbw32.exe", "C:\\QB\\QBW32.EXE", true},
        {"qbw32.exe", "/opt/qb/Qbw32.Exe", true},
        {"qbw32.exe", "qbw32.exe", true},
        {"qbw32.exe", "C:\\QB\\myqbw32.exe", false},
        {"qbw32.exe", "C:\\QB\\qbw32.exe\\", false},
        {"qbw32.exe", "C:\\QB\\qbw32.exe.lnk", false},
        {"qbw32.exe", "", false},
        {"QBW.EXE", "C:\\QB\\qbw.exe", true},
        {"QBW.EXE", "C:\\QB\\qbw32.exe", false},
        // A name with a folder in it would let the setting choose any program.
        {"bin/sh", "/bin/sh", false},
        {"..\\qbw32.exe", "C:\\..\\qbw32.exe", false},
    };
    for (const auto& c : cases) {
        // Stores the name as a text value. Each round overwrites the one before, so a case depends
        // on its own setting and on nothing left over.
        int32_t type = REG_SZ;
        LaunchSettings().SaveSetting(kLaunchAppName, kLaunchSection, "ExpectedExeFileName", std::string(c.expected),
                                     &type);
        EXPECT_EQ(IsExpectedQbExe(c.path), c.accepted) << c.expected << " / " << c.path;
    }
}

TEST_F(QbInstallTest, InstallListReading)
{
    // Entries without all four elements are not read; an empty element has an empty value.
    const std::string list = InstallListEntry("K1", "P1", "N1") + "\r\n<qbInstall><regKey>K2</regKey><Path/>"
                                                                  "<Product>N2</Product></qbInstall>" +
                             "\r\n<qbInstall><regKey>K3</regKey><Product>N3</Product></qbInstall>" + "\r\n" +
                             InstallListEntry("K4", "P4", "");
    // Four entries give two results. K2 has an empty Path element, which still counts as present,
    // while K3 has no Path at all and ends the reading, so K4 behind it is not reached.
    const std::vector<QbInstallation> parsed = ParseInstallList(list);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], (QbInstallation{"K1", "P1", "N1"}));
    EXPECT_EQ(parsed[1], (QbInstallation{"K2", "", "N2"}));
    // ... and reading stops at the first incomplete entry.

    const TagMatch tag = ReadTag("Path", "ab<Path>xy</Path>", 1);
    // Positions count from 1. In "ab<Path>xy</Path>" the opening tag starts at 3, the value takes
    // up 9 and 10, and end is 11, where the closing tag starts. A search from 4 begins past the
    // opening bracket and finds nothing, and so does a text without the closing tag.
    EXPECT_TRUE(tag.found);
    EXPECT_EQ(tag.value, "xy");
    EXPECT_EQ(tag.start, 3u);
    EXPECT_EQ(tag.end, 11u);
    EXPECT_FALSE(ReadTag("Path", "ab<Path>xy", 1).found);
    EXPECT_FALSE(ReadTag("Path", "ab<Path>xy</Path>", 4).found);
    EXPECT_TRUE(ParseInstallList("").empty());
}

// --- The chooser --------------------------------------------------------------------------

constexpr char kTwoInstallations[] = "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro]\n"
                                     "\"Path\"=\"C:\\\\QB16\\\\qbw32.exe\"\n"
                                     "\"Product\"=\"QuickBooks Pro 2006\"\n"
                                     "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\17.0\\Premier]\n"
                                     "\"Path\"=\"C:\\\\QB17\\\\qbw32.exe\"\n"
                                     "\"Product\"=\"QuickBooks Premier 2007\"\n";

// With two installations the dialog is shown once, with the first product already selected.
// Because the remember box is ticked, the key, path and product name of the choice are stored as
// well as returned.
TEST_F(QbInstallTest, SeveralInstallationsAskTheUserAndRememberOnRequest)
{
    Import(kTwoInstallations);
    frmChooseQbExe chooser;
    int shown = 0;
    // Takes the place of the real window: the function plays the user and has to press a button
    // before it returns, since FindQbLaunchPath reads the answer right after it.
    chooser.ShowModal = [&](frmChooseQbExe& dialog) {
        ++shown;
        EXPECT_EQ(dialog.cboQbInstallList,
                  (std::vector<std::string>{"QuickBooks Pro 2006", "QuickBooks Premier 2007"}));
        EXPECT_EQ(dialog.cboText, "QuickBooks Pro 2006");
        dialog.chkRemember = true;
        dialog.ClickOk();
    };
    EXPECT_TRUE(chooser.FindQbLaunchPath());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(chooser.ChoiceMade);
    EXPECT_EQ(chooser.UserChoicePath(), "C:\\QB16\\qbw32.exe");
    EXPECT_EQ(chooser.UserChoiceProductName(), "QuickBooks Pro 2006");
    EXPECT_EQ(chooser.UserChoiceRegKey(), "HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro");
    EXPECT_EQ(LaunchValue("QbRegKey"), chooser.UserChoiceRegKey());
    EXPECT_EQ(LaunchValue("ExePath"), "C:\\QB16\\qbw32.exe");
    EXPECT_EQ(LaunchValue("ProductName"), "QuickBooks Pro 2006");
    EXPECT_TRUE(prompt.Asked().empty());

    std::string path, product, key;
    // A new chooser knows nothing of the choice above, so what it returns must come from the
    // stored settings.
    EXPECT_TRUE(frmChooseQbExe().GetPreferredQbExe(path, product, &key));
    EXPECT_EQ(path, "C:\\QB16\\qbw32.exe");
    EXPECT_EQ(product, "QuickBooks Pro 2006");
    EXPECT_EQ(key, chooser.UserChoiceRegKey());
}

TEST_F(QbInstallTest, ChooserAnswers)
{
    Import(kTwoInstallations);
    // The text in the box may be a product name or a path. Text that matches neither still gives
    // true, because OK was pressed, but leaves the path empty; a caller therefore has to look at
    // the path as well as at the result.
    const struct {
        const char* what;
        std::function<void(frmChooseQbExe&)> answer;
        bool result;
        const char* path;
    } cases[] = {
        {"second picked", [](frmChooseQbExe& d) { d.cboText = d.cboQbInstallList[1], d.ClickOk(); }, true,
         "C:\\QB17\\qbw32.exe"},
        {"picked by path", [](frmChooseQbExe& d) { d.cboText = "C:\\QB17\\qbw32.exe", d.ClickOk(); }, true,
         "C:\\QB17\\qbw32.exe"},
        {"typed text matching none", [](frmChooseQbExe& d) { d.cboText = "QuickBooks", d.ClickOk(); }, true, ""},
        {"cancelled", [](frmChooseQbExe& d) { d.ClickCancel(); }, false, ""},
    };
    for (const auto& c : cases) {
        // A new chooser for each case, so a choice made in one round cannot show up in the next.
        frmChooseQbExe chooser;
        chooser.ShowModal = c.answer;
        EXPECT_EQ(chooser.FindQbLaunchPath(), c.result) << c.what;
        EXPECT_EQ(chooser.UserChoicePath(), c.path) << c.what;
    }
    // Nothing is remembered unless asked.
    EXPECT_EQ(LaunchValue("ExePath"), "");
}

// One installation leaves nothing to choose, so the dialog must stay away and the settings stay
// empty. The key has no product name, and the path is given in its place.
TEST_F(QbInstallTest, OneInstallationIsTakenWithoutAskingAndNotRemembered)
{
    Import("[HKEY_CURRENT_USER\\Software\\Intuit\\QuickBooks\\16.0\\Pro]\n"
           "\"Path\"=\"C:\\\\QB\\\\QBW32.EXE\"\n");
    frmChooseQbExe chooser;
    chooser.ShowModal = [](frmChooseQbExe&) { ADD_FAILURE() << "asked with one installation"; };
    EXPECT_TRUE(chooser.FindQbLaunchPath());
    EXPECT_EQ(chooser.UserChoiceProductName(), "C:\\QB\\QBW32.EXE");
    EXPECT_EQ(chooser.UserChoiceRegKey(), "HKEY_CURRENT_USER\\Software\\Intuit\\QuickBooks\\16.0\\Pro");
    for (const char* value : {"QbRegKey", "ExePath", "ProductName"}) EXPECT_EQ(LaunchValue(value), "") << value;

    frmChooseQbExe empty;
    // Takes the place of the fixture's registry until the end of the test, so the chooser searches
    // an empty one and reports that nothing was found.
    TempRegistry clean;
    EXPECT_FALSE(empty.FindQbLaunchPath());
    EXPECT_FALSE(empty.ChoiceMade);
}

// The same version and path under both roots are kept as two entries; the list is not cleared of
// duplicates.
TEST_F(QbInstallTest, OneVersionUnderBothRootsIsListedTwice)
{
    Import("[HKEY_CURRENT_USER\\Software\\Intuit\\QuickBooks\\16.0]\n"
           "\"Path\"=\"C:\\\\QB\\\\qbw32.exe\"\n"
           "\"Product\"=\"QuickBooks Pro 2006\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0]\n"
           "\"Path\"=\"C:\\\\QB\\\\qbw32.exe\"\n"
           "\"Product\"=\"QuickBooks Pro 2006\"\n");
    frmChooseQbExe chooser;
    std::vector<std::string> listed;
    // The user presses OK without touching the box, which takes the entry selected at the start.
    // Both entries carry the same product name, so the registry key is what tells which of them
    // was taken.
    chooser.ShowModal = [&](frmChooseQbExe& d) {
        listed = d.cboQbInstallList;
        d.ClickOk();
    };
    EXPECT_TRUE(chooser.FindQbLaunchPath());
    EXPECT_EQ(listed, (std::vector<std::string>{"QuickBooks Pro 2006", "QuickBooks Pro 2006"}));
    // The user's root comes first.
    EXPECT_EQ(chooser.UserChoiceRegKey(), "HKEY_CURRENT_USER\\Software\\Intuit\\QuickBooks\\16.0");
}

TEST_F(QbInstallTest, RememberingIntoAReadOnlyRegistryIsReportedAndTheChoiceStillUsed)
{
    Import(kTwoInstallations);
    // The expected program name is stored beforehand because the search writes it when it is
    // missing. That write would otherwise meet the read-only file before the saving that this test
    // is about.
    Import("[HKEY_CURRENT_USER\\Software\\Tolvane\\Quillet\\LaunchQB]\n\"ExpectedExeFileName\"=\"qbw32.exe\"\n");
    ASSERT_EQ(::chmod(registry.Hive("HKEY_CURRENT_USER").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(registry.Hive("HKEY_LOCAL_MACHINE").c_str(), 0444), 0);
    frmChooseQbExe chooser;
    chooser.ShowModal = [](frmChooseQbExe& d) {
        d.chkRemember = true;
        d.ClickOk();
    };
    // Failing to remember does not spoil the choice: the search still succeeds and returns the
    // path. Three values are to be saved, but the user sees one message for them together.
    EXPECT_TRUE(chooser.FindQbLaunchPath());
    EXPECT_EQ(chooser.UserChoicePath(), "C:\\QB16\\qbw32.exe");
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Unable to save preferred QuickBooks\xAE Installation.\t");
    EXPECT_EQ(prompt.Asked()[0].caption, "Save Preferred QuickBooks\xAE Intallation");
    EXPECT_EQ(prompt.Asked()[0].type, platform::ui::MB_ICONINFORMATION);
    EXPECT_EQ(LaunchValue("QbRegKey"), "");
}

// --- The communication-error dialog -------------------------------------------------------

TEST(QbComms, TheBandGrowsToFitTheMessageAndOnlyGrows)
{
    const std::string logIn = frmQbComms::kLogInFailureShown;
    ASSERT_EQ(logIn.size(), 109u);
    // A line holds 57 characters and takes 200 twips, and the band starts at 435. Two lines need
    // 400 and fit. The log-in text wraps to two lines and has a line feed, so it needs 3 x 200 =
    // 600 and grows the band by 600 - 435 = 165. The long text has 200 lines, which gives 40000
    // and a growth of 39565.
    const struct {
        std::string text;
        int64_t band; // labelMessage (0) and (1) after the text
        int64_t grown;
    } cases[] = {
        {std::string(57, 'x'), 435, 0},
        {std::string(58, 'x'), 435, 0},      // two lines, 400 twips
        {std::string(91, 'x'), 435, 0},      // the company-file text's length
        {logIn, 600, 165},                   // two wrapped lines and a line feed
        {std::string(114, 'x'), 435, 0},     // exactly two lines
        {std::string(3, '\n'), 600, 165},    // line feeds alone
        {std::string(57 * 200, 'x'), 40000, 39565}, // past the 16-bit range
    };
    for (const auto& c : cases) {
        frmQbComms dialog;
        // An untouched dialog serves as the measure, so the checks are about the distance moved
        // and hold for whatever layout the form has.
        const frmQbComms designed;
        dialog.MessageLabel(c.text);
        EXPECT_EQ(dialog.Find("labelMessage", 0).height, c.band) << c.text.size();
        EXPECT_EQ(dialog.Find("labelMessage", 1).height, c.band) << c.text.size();
        EXPECT_EQ(dialog.ScaleHeight - designed.ScaleHeight, c.grown) << c.text.size();
        for (size_t i = 0; i < dialog.controls.size(); ++i) {
            const auto& now = dialog.controls[i];
            // The message labels and the picture keep their place while the other controls move
            // down by the growth of the band. A control added to the form is expected to move too,
            // unless it is named here.
            const bool fixed = now.name == "labelMessage" || now.name == "Picture1";
            EXPECT_EQ(now.top - designed.controls[i].top, fixed ? 0 : c.grown) << now.name << now.index;
            EXPECT_EQ(now.left, designed.controls[i].left);
        }
    }

    // A shorter message later leaves the grown band as it is.
    frmQbComms dialog;
    dialog.MessageLabel(logIn);
    // The second message would fit the original 435, but the band stays at 600 and the button
    // keeps its shift of 165. A second shift, or a shift back, would change the button's top.
    dialog.MessageLabel("Short");
    EXPECT_EQ(dialog.Find("labelMessage", 0).height, 600);
    EXPECT_EQ(dialog.Find("cmdTryAgain").top, 4140 + 165);
}

TEST(QbComms, LoadSpreadsTheBandAndTheBandColourAlternates)
{
    frmQbComms dialog;
    const auto& band = dialog.Find("labelMessage", 1);
    EXPECT_EQ(band.left, 5);
    // With the left edge at 5, a width of ten less than the form's leaves the same margin on the
    // right.
    EXPECT_EQ(band.width, dialog.ScaleWidth - 10);
    EXPECT_EQ(dialog.Find("labelMessage", 0).text, "Unknown error.");
    EXPECT_EQ(dialog.Find("label", 1).text, "Automatically lauch QuickBooks\xAE");
    EXPECT_NE(dialog.Find("label", 3).text.find("later time:  \r\no click on the 'Options' menu;"), std::string::npos);

    // The same text is shown three times, so the change of colour comes from each call and not
    // from a new text. The first message gets the yellow, and both labels have to change together.
    const uint32_t expected[] = {frmQbComms::kLightYellow, frmQbComms::kLightRed, frmQbComms::kLightYellow};
    for (uint32_t colour : expected) {
        dialog.MessageLabel("Failure");
        EXPECT_EQ(dialog.Find("labelMessage", 0).background, colour);
        EXPECT_EQ(dialog.Find("labelMessage", 1).background, colour);
    }
}

TEST(QbComms, ShowErrorFollowsTheButtonPressed)
{
    // The two buttons answer whatever alwaysCheck says. The close box answers neither question, so
    // there alwaysCheck decides: when communications are always checked, nothing is switched off;
    // otherwise closing counts as not trying again in future.
    const struct {
        const char* what;
        void (*press)(frmQbComms&);
        bool alwaysCheck;
        frmQbComms::Answer answer;
    } cases[] = {
        {"Try Again", [](frmQbComms& d) { d.ClickTryAgain(); }, true, {true, false}},
        {"Disable", [](frmQbComms& d) { d.ClickDisableQbXml(); }, true, {false, true}},
        {"close box, checking always", [](frmQbComms& d) { d.CloseBox(); }, true, {false, false}},
        {"close box, not checking always", [](frmQbComms& d) { d.CloseBox(); }, false, {false, true}},
    };
    for (const auto& c : cases) {
        frmQbComms dialog;
        // A previous showing's flags never leak into the next one.
        dialog.TryAgain = true;
        dialog.NeverTryQbComms = true;
        std::string shownText;
        // Plays the user while the dialog is up. The label is read before the button is pressed,
        // so the text is the one the user would see, and each press has to hide the dialog.
        dialog.ShowModal = [&](frmQbComms& d) {
            shownText = d.Find("labelMessage", 0).text;
            c.press(d);
            EXPECT_TRUE(d.Hidden());
        };
        const frmQbComms::Answer answer = dialog.ShowError(frmQbComms::kLogInFailure, c.alwaysCheck);
        EXPECT_EQ(answer.TryAgain, c.answer.TryAgain) << c.what;
        EXPECT_EQ(answer.NeverTryQbComms, c.answer.NeverTryQbComms) << c.what;
        // The status keeps the text as it was passed, while the label shows kLogInFailureShown in
        // its place. Code that compares ErrorStatus therefore has to use kLogInFailure.
        EXPECT_EQ(dialog.ErrorStatus, frmQbComms::kLogInFailure);
        EXPECT_EQ(shownText, frmQbComms::kLogInFailureShown);
    }
    // Other texts are shown as they are.
    frmQbComms dialog;
    dialog.ShowError("Could not open the company file.", true);
    EXPECT_EQ(dialog.Find("labelMessage", 0).text, "Could not open the company file.");
}

// --- Launching --------------------------------------------------------------------------

class LaunchTest : public QbInstallTest {
protected:
    // Gives each test a folder of its own, so a marker left by one test cannot satisfy another.
    // The name is a local array because mkdtemp writes the final letters into it.
    void SetUp() override
    {
        char pattern[] = "/tmp/qlt-launch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The stand-in program installed under name; its path.
    std::string Install(const std::string& name)
    {
        const std::string path = folder + "/" + name;
        std::filesystem::copy_file(TestEnv("LAUNCH_PROBE"), path);
        return path;
    }
    // What the stand-in wrote when it ran, once it has.
    std::string Marker()
    {
        const std::string marker = folder + "/launched";
        // The program runs as a process of its own, so its marker may appear after the launch has
        // returned. If the file is not there after the wait, the stream gives an empty text and
        // the caller's comparison fails.
        testwait::Until([&] { return std::filesystem::exists(marker); });
        std::ifstream in(marker);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string folder;
};

TEST_F(LaunchTest, OneInstallationFoundIsStartedAndNothingRemembered)
{
    // The upper-case letters are deliberate: the expected name is stored in lower case and is
    // matched without regard to case.
    const std::string program = Install("QBW32.exe");
    Import("[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro]\n\"Path\"=\"" + program + "\"\n");
    frmQbComms dialog;
    dialog.ShowChooser = [](frmChooseQbExe&) { ADD_FAILURE() << "chooser shown"; };
    // The list starts with the text that stood in the status bar, and StatusText hands out the
    // last entry. The dialog reads it before the launch and shows it again afterwards, which gives
    // the three entries checked below.
    std::vector<std::string> status{"Ready"};
    dialog.StatusText = [&] { return status.back(); };
    dialog.DisplayStatus = [&](const std::string& text) { status.push_back(text); };
    dialog.ClickLaunchQB();
    // The marker holds the program's first argument, so this shows both that it ran and that it
    // was started under its full path.
    EXPECT_EQ(Marker(), program);
    EXPECT_EQ(status, (std::vector<std::string>{"Ready", "Attempting to launch QuickBooks\xAE", "Ready"}));
    // Starting the program does not close the dialog; the user still has to press Try Again or
    // another button.
    EXPECT_FALSE(dialog.Hidden());
    EXPECT_TRUE(prompt.Asked().empty());
    for (const char* value : {"QbRegKey", "ExePath", "ProductName"}) EXPECT_EQ(LaunchValue(value), "") << value;
}

TEST_F(LaunchTest, TheRememberedInstallationComesFirst)
{
    const std::string remembered = Install("qbw32.exe");
    // The installation that a search would find does not exist, so a successful start shows that
    // the remembered path was used and the search result was not.
    Import("[HKEY_LOCAL_MACHINE\\Software\\Intuit\\QuickBooks\\16.0\\Pro]\n\"Path\"=\"/nowhere/qbw32.exe\"\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\Quillet\\LaunchQB]\n\"ExePath\"=\"" +
           remembered + "\"\n\"ProductName\"=\"QuickBooks Pro 2006\"\n");
    EXPECT_TRUE(frmQbComms().AutoLaunchQB());
    EXPECT_EQ(Marker(), remembered);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(LaunchTest, AProgramThatCannotBeStartedIsReported)
{
    const std::string renamed = Install("qbw32.exe.sh");
    std::filesystem::create_directory(folder + "/qbw32.exe");
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"remembered path that no longer exists", folder + "/gone/qbw32.exe"},
        // The setting may not start another program, even one that exists.
        {"remembered path under another name", renamed},
        {"a folder under the expected name", folder + "/qbw32.exe"},
    };
    for (const auto& c : cases) {
        // A new registry for each round, put in place before the import and gone at the round's
        // end, so a case sees just its own remembered path.
        TempRegistry fresh;
        const std::string& path = c.path;
        Import("[HKEY_CURRENT_USER\\Software\\Tolvane\\Quillet\\LaunchQB]\n\"ExePath\"=\"" + path +
               "\"\n\"ProductName\"=\"QuickBooks Pro 2006\"\n");
        prompt.Clear();
        EXPECT_FALSE(frmQbComms().AutoLaunchQB()) << c.what;
        ASSERT_EQ(prompt.Asked().size(), 1u) << c.what;
        const Prompt& asked = prompt.Asked()[0];
        // The message names the product and the path, so the user can tell which installation
        // failed. The line breaks are compared as they stand, two carriage returns before the
        // product and a full line end before the path.
        EXPECT_EQ(asked.text, "Unable to launch QuickBooks\xAE automatically.  Please launch QuickBooks\xAE manually."
                              "\r\rQuickBooks Pro 2006\r\n" +
                                  path + "\t")
            << c.what;
        EXPECT_EQ(asked.caption, kProgramTitle);
        EXPECT_EQ(asked.type, platform::ui::MB_ICONINFORMATION);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/launched"));
}

TEST_F(LaunchTest, NothingFoundDoesNothingVisible)
{
    frmQbComms dialog;
    // Finding no installation is not reported as a failure to start one: the call returns false
    // and the user sees no message. A remembered path that fails does bring a message, as the test
    // above shows.
    EXPECT_FALSE(dialog.AutoLaunchQB());
    EXPECT_TRUE(prompt.Asked().empty());

    // Several installations and the chooser cancelled: the same.
    Import(kTwoInstallations);
    dialog.ShowChooser = [](frmChooseQbExe& d) { d.ClickCancel(); };
    EXPECT_FALSE(dialog.AutoLaunchQB());
    EXPECT_TRUE(prompt.Asked().empty());
}

} // namespace
} // namespace qlt
