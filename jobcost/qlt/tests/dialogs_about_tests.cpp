// The file dialogs as the program asks for them, and the About box's and splash's choices.
#include "jobcost/qlt/About.h"
#include "jobcost/qlt/FileDialogs.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

namespace qlt::testing {
namespace {

using namespace platform::ui;

// Runs the common-dialog class, the two file dialog functions, the About box helpers and the
// splash choice against scripted services. A test installs a backend through a scoped object,
// queues the answers, makes the call, and then reads back both the results and the request that
// the backend recorded. The file dialog functions also leave their mode and centring rectangle in
// the shared DialogState(), which is checked after the call. Answers have to be queued before the
// call that uses them, and an empty answer plays a cancel.
TEST(FileDialogCore, FilterBuffersAndResults)
{
    // The bar becomes a null and two nulls close the list: 25 + 1 + 5 + 2 = 33 characters. The
    // length is given because a std::string built from a plain literal would stop at the first
    // null.
    EXPECT_EQ(FilterToApi("QuickBooks Import (*.iif)|*.iif"), std::string("QuickBooks Import (*.iif)\0*.iif\0\0", 33));
    // The buffer has exactly n characters, padded with blanks and closed by one null: 3 letters +
    // 2 blanks + 1 null = 6.
    EXPECT_EQ(FileBuffer("abc", 6), std::string("abc  \0", 6));
    EXPECT_EQ(FileBuffer("abcdefgh", 6), std::string("abcde\0", 6)) << "cut to n - 1 characters";
    EXPECT_EQ(TextBeforeNull(std::string("a.iif\0junk", 10)), "a.iif");
    // Single nulls separate the folder from the names and are kept; the double null ends the list,
    // and what follows it is dropped. 2 + 1 + 5 + 1 + 5 = 14 characters remain.
    EXPECT_EQ(MultiSelectFileList(std::string("/d\0a.est\0b.est\0\0x", 17)), std::string("/d\0a.est\0b.est", 14));

    clsCommonDialog dialog;
    EXPECT_EQ(dialog.BuildOpenFileName().file.size(), 260u) << "MaxFileSize 0 gives 260";
    dialog.MaxFileSize = -3;
    EXPECT_EQ(dialog.BuildOpenFileName().file.size(), 260u);
    dialog.MaxFileSize = 20;
    // Thirty characters do not fit a buffer of 20, so 19 stay and the last place holds the null.
    // The title buffer gets the same size but is blank, since no title has been set.
    dialog.FileName = std::string(30, 'x');
    OpenFileName ofn = dialog.BuildOpenFileName();
    EXPECT_EQ(ofn.file, std::string(19, 'x') + '\0');
    EXPECT_EQ(ofn.fileTitle, std::string(19, ' ') + '\0');

    ScriptedDialogs backend;
    ScopedDialogs scoped(backend);
    backend.answers = {"", "/jobs/a.est"};
    // With CancelError on, ShowOpen reports a cancel through ExtendedError and returns normally,
    // while ShowColor further down throws.
    dialog.CancelError = true;
    dialog.ShowOpen();
    EXPECT_EQ(dialog.APIReturn(), 0);
    EXPECT_EQ(dialog.ExtendedError(), 2001) << "a cancel is reported when asked for";
    dialog.ShowOpen();
    EXPECT_EQ(dialog.APIReturn(), 1);
    // A successful call must clear the 2001 left by the cancelled one, or the caller would see a
    // stale error.
    EXPECT_EQ(dialog.ExtendedError(), 0);
    EXPECT_EQ(dialog.FileName, "/jobs/a.est");
    EXPECT_EQ(dialog.FileTitle, "a.est");
    EXPECT_EQ(dialog.Action(), 0) << "the file dialogs leave Action alone";
    EXPECT_THROW(dialog.ShowColor(), _com_error) << "a cancelled colour dialog raises Cancel Pressed";
    // Action holds 3 although ShowColor threw, so it is set before the exception leaves the
    // method.
    EXPECT_EQ(dialog.Action(), 3);
}

TEST(FileDialogs, SaveDialogStartsFromAndReturnsTheCallersChoices)
{
    ScriptedDialogs backend;
    ScopedDialogs scoped(backend);
    bool estimate = false, classNames = true;
    std::string folder = "/books/", name = "my.iif", title = "unchanged";
    const PixelRect window{100, 50, 900, 650};

    // The scripted user flips both choices and then cancels, which shows that the reference
    // arguments are written back after an accept and not while the dialog runs.
    backend.chooseEstimate = true;
    backend.chooseClassNames = false;
    backend.answers = {""};
    EXPECT_EQ(ShowSaveIifDialog(estimate, classNames, folder, name, title, window, nullptr), "");
    EXPECT_FALSE(estimate) << "a cancel leaves the caller's choices, whatever the user clicked";
    EXPECT_TRUE(classNames);
    EXPECT_EQ(title, "unchanged");
    ASSERT_EQ(backend.asked.size(), 1u);
    // The checks through this reference all come before the next dialog call, because that call
    // adds another request to the list and may move its elements.
    const OpenFileName& asked = backend.asked[0];
    EXPECT_TRUE(backend.saves[0]);
    EXPECT_EQ(asked.title, "Save QuickBooks File");
    EXPECT_EQ(asked.defaultExt, ".iif");
    EXPECT_EQ(asked.flags, 0x84064);
    EXPECT_EQ(asked.templateId, 41);
    EXPECT_EQ(asked.initialDir, "/books/");
    // The buffer is padded with blanks up to its null, so the text before the null is longer than
    // the name and just its first six characters are compared.
    EXPECT_EQ(TextBeforeNull(asked.file).substr(0, 6), "my.iif");
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_EQ(DialogState().FileDialogMode, 2);
    EXPECT_EQ(DialogState().CentringRect, window);

    // The scripted choices are still set from above, so this accept carries them to the caller.
    // The title becomes the file name without its folder.
    backend.answers = {"/books/out.iif"};
    EXPECT_EQ(ShowSaveIifDialog(estimate, classNames, folder, name, title, window, nullptr), "/books/out.iif");
    EXPECT_TRUE(estimate);
    EXPECT_FALSE(classNames);
    EXPECT_EQ(title, "out.iif");
}

TEST(FileDialogs, OpenDialogForEstimatesAndCompanyFiles)
{
    ScriptedDialogs backend;
    ScopedDialogs scoped(backend);
    ScriptedPrompt prompt;
    ScopedPromptService prompts(prompt);
    std::string folder = "/books", name = "Company.qbw";
    // The two integers serve as window handles through their addresses. An owner that is passed in
    // is used; without one the dialog belongs to the form, as the second call shows.
    int owner = 0, form = 0;
    backend.answers = {""};
    EXPECT_EQ(ShowOpenFileDialog({0, 0, 10, 10}, &form, folder, name, true, &owner), "");
    const OpenFileName& company = backend.asked[0];
    EXPECT_FALSE(backend.saves[0]);
    // The blank after \xAE also ends the hex escape; a hex digit in that place would be read as
    // part of it.
    EXPECT_EQ(company.title, " Choose Quickbooks\xAE Company File");
    EXPECT_EQ(company.filter, FilterToApi("Quickbooks Company Files (*.qbw)|*.qbw"));
    EXPECT_EQ(company.defaultExt, ".qbw");
    EXPECT_EQ(TextBeforeNull(company.fileTitle).substr(0, 11), "Company.qbw") << "the name box is pre-filled";
    EXPECT_EQ(company.initialDir, "/books");
    EXPECT_EQ(company.owner, &owner);
    EXPECT_EQ(company.flags, 0x84124);
    EXPECT_EQ(name, "Company.qbw");

    backend.answers = {"/jobs/House.est"};
    // The name is emptied so that "House.est" can have come from nowhere but the accepted path.
    name.clear();
    EXPECT_EQ(ShowOpenFileDialog({0, 0, 10, 10}, &form, folder, name, false), "/jobs/House.est");
    EXPECT_EQ(name, "House.est");
    EXPECT_EQ(backend.asked[1].filter, FilterToApi("Pravik Files (*.est)|*.est"));
    EXPECT_EQ(backend.asked[1].owner, &form);
    EXPECT_EQ(DialogState().FileDialogMode, 7);
    EXPECT_TRUE(prompt.Asked().empty());

    // Returns 0 like a cancel but with an error code set. ShowSaveIifDialog gives an empty path in
    // both cases, so the message box is what tells a failure from a cancel.
    struct FailingTemplate : ScriptedDialogs {
        int32_t GetFileName(bool, OpenFileName&, int32_t& extendedError) override
        {
            extendedError = 6;
            return 0;
        }
    } failing;
    // This scope is nested in the first one, and C++ ends it first, so the two installs are undone
    // in reverse order.
    ScopedDialogs failingScope(failing);
    bool estimate = true, classNames = true;
    std::string title;
    EXPECT_EQ(ShowSaveIifDialog(estimate, classNames, folder, name, title, {}, nullptr), "");
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "The template resource could not be found\t");
}

TEST(FileDialogs, WindowRectangleAndCentring)
{
    // Left, top, width and height go in, and edges come out: 7500 / 15 = 500, 1500 / 15 = 100,
    // right (7500 + 7500) / 15 = 1000, bottom (1500 + 6000) / 15 = 500.
    EXPECT_EQ(RectInPixels(7500, 1500, 7500, 6000, 15, 15), (PixelRect{500, 100, 1000, 500}));
    // The far edges are added first and rounded afterwards: (22.5 + 15) / 15 = 2.5 gives 2 and
    // (37.5 + 15) / 15 = 3.5 gives 4. Adding a rounded width of 1 to the left edge 2 would give 3.
    EXPECT_EQ(RectInPixels(22.5, 37.5, 15, 15, 15, 15), (PixelRect{2, 2, 2, 4})) << "halves to even";
    int32_t x = 0, y = 0;
    // The window is 400 by 300 and the box 200 by 100, so x = 100 + (400 - 200) / 2 = 200 and y =
    // 100 + (300 - 100) / 2 = 200.
    CentreOver({100, 100, 500, 400}, 200, 100, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);
}

TEST(About, VersionLabelUsesTheFourthPart)
{
    platform::version::VersionRecord record;
    record.fileVersionMS = 3 << 16 | 0;
    record.fileVersionLS = 0 << 16 | 7;
    EXPECT_EQ(AboutVersionLabel(record), "Version 3.0.7");
    // Each field packs two 16-bit parts, high word first. The third part, 9, is left out of the
    // label, which the first record cannot show because its third part is 0.
    record.fileVersionMS = 2 << 16 | 1;
    record.fileVersionLS = 9 << 16 | 14;
    EXPECT_EQ(AboutVersionLabel(record), "Version 2.1.14");
}

TEST(About, SystemInformationComesFromTheRegistryOrIsUnavailable)
{
    TempRegistry registry;
    ScriptedPrompt prompt;
    ScopedPromptService prompts(prompt);
    std::vector<std::string> started;
    auto start = [&](const std::string& program) {
        started.push_back(program);
        return true;
    };
    // Neither registry value exists yet, so the message appears and the start callback is not
    // called.
    StartSysInfo(start);
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "System Information Is Unavailable At This Time\t");
    EXPECT_EQ(prompt.Asked()[0].caption, "Quillet");

    using namespace platform::registry;
    // The MSINFO value names a folder and the program name is appended to it, so a file of that
    // name is put there for the lookup.
    std::string folder = TempFolder("qlt-msinfo");
    std::ofstream(folder + "/msinfo32.exe") << "x";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::vector<uint8_t> value = Bytes(folder);
    RegSetValueEx(key, "MSINFO", 0, REG_SZ, value.data(), static_cast<DWORD>(value.size()));
    RegCloseKey(key);
    StartSysInfo(start);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], folder + "/msinfo32.exe");

    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // PATH is now present beside MSINFO and wins, as the second start gets the empty text and not
    // the folder's program. The size of 1 covers the terminating null.
    RegSetValueEx(key, "PATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);
    StartSysInfo(start);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], "") << "an empty PATH still counts as found";
    EXPECT_EQ(prompt.Asked().size(), 1u);
    std::filesystem::remove_all(folder);
}

TEST(Splash, AlternatePictureOnTheFirstOfApril)
{
    EXPECT_EQ(ChooseSplashPicture({2027, 4, 1, 9, 0, 0}), SplashPicture::AprilFirst);
    EXPECT_EQ(ChooseSplashPicture({2027, 4, 2, 9, 0, 0}), SplashPicture::Regular);
    // January 4 would be taken for April 1 if day and month were swapped and the test went by the
    // 4 alone.
    EXPECT_EQ(ChooseSplashPicture({2027, 1, 4, 9, 0, 0}), SplashPicture::Regular);
}

} // namespace
} // namespace qlt::testing
