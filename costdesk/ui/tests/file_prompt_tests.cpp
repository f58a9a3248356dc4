/*
 * Runs the file prompts against a scripted dialog and fixed folders, and checks the text form of
 * window placements. A prompt test queues an answer in the dialog, calls a prompt function, then
 * reads the last recorded request to see what the dialog was asked for. The fixture swaps the
 * global model services and the dialog service for the length of one test. The placement tests
 * need neither: they parse and format text directly, then store a placement through a profile in a
 * temporary registry.
 */
#include "costdesk/ui/FilePrompt.h"
#include "costdesk/ui/testsupport/ScriptedFileDialog.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/WindowPlacement.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace {

// Three different folders, so that a kind sent to the wrong one shows up in the recorded request.
class FolderServices : public CModelServices {
public:
    std::string GetEstimateFolder() const override { return "/est/"; }
    std::string GetCostBookFolder() const override { return "/cbk/"; }
    std::string GetUserCostBookFolder() const override { return "/ubk/"; }
};

class FilePrompts : public ::testing::Test {
protected:
    void SetUp() override { m_previous = SetModelServices(&m_services); }
    // The services are global and m_services dies with the fixture, so the previous ones must be
    // put back here.
    void TearDown() override { SetModelServices(m_previous); }
    FolderServices m_services;
    CModelServices* m_previous = nullptr;
    ScriptedFileDialog m_dialog;
    // Declared after m_dialog so that it is destroyed first; the service is never left with a dead
    // dialog.
    ScopedFileDialogService m_scope{m_dialog};
};

} // namespace

TEST_F(FilePrompts, KindsChooseStartFolderFilterAndExtension)
{
    // A null filter or extension skips that check, while an empty string demands an empty value.
    // So 12 and 14 are checked for their folder only, and 99 must give the estimate folder with no
    // filter and no extension.
    struct Case {
        UINT kind;
        const char* folder;
        const char* filter;
        const char* extension;
    } const cases[] = {
        {7, "/est/", "Estimates (*.est)|*.est|Old Format Estimates (*.txt)|*.txt||", "est"},
        {8, "/est/", "Estimate Backups (*.bak;*.*bk$)|*.bak;*.*bk$||", "bak"},
        {9, "/cbk/", "Costbooks (*.cbk)|*.cbk||", "cbk"},
        {10, "/ubk/", "User Costbooks (*.ubk)|*.ubk|All Files (*.*)|*.*||", "ubk"},
        {11, "/cbk/", "Text Costbook Updates (*.txt)|*.txt||", "txt"},
        {12, "/est/", nullptr, nullptr},
        {14, "/est/", nullptr, nullptr},
        {99, "/est/", "", ""},
    };
    for (const Case& c : cases) {
        std::string name = "start.est";
        m_dialog.Answer("/chosen/file");
        DWORD index = 0;
        EXPECT_TRUE(PromptForFile(name, c.kind, 0, 0x500C, TRUE, &index)) << c.kind;
        const FileDialogRequest& r = m_dialog.Requests().back();
        EXPECT_EQ(r.initialFolder, c.folder) << c.kind;
        if (c.filter) {
            EXPECT_EQ(r.filter, c.filter) << c.kind;
        }
        if (c.extension) {
            EXPECT_EQ(r.defaultExtension, c.extension) << c.kind;
        }
        // The starting name and the flags must reach the dialog unchanged, whatever the kind.
        EXPECT_EQ(r.fileName, "start.est");
        EXPECT_EQ(r.flags, 0x500Cu);
        EXPECT_TRUE(r.open);
        EXPECT_EQ(name, "/chosen/file");
    }
}

TEST_F(FilePrompts, TitleCancelAndFilterIndex)
{
    platform::ui::Strings().Add(165, "Select Costbook to open");
    std::string name = "old.cbk";
    m_dialog.Answer("/books/b.cbk", 2);
    DWORD index = 0;
    EXPECT_TRUE(PromptForFile(name, 9, 165, 0xE, FALSE, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(m_dialog.Requests().back().title, "Select Costbook to open");
    EXPECT_FALSE(m_dialog.Requests().back().open);

    // A title id of 0 leaves the dialog's own title; Cancel empties the name.
    m_dialog.Cancel();
    // A marker value: a cancelled prompt must not write to the caller's index.
    index = 7;
    EXPECT_FALSE(PromptForFile(name, 9, 0, 0, TRUE, &index));
    EXPECT_EQ(m_dialog.Requests().back().title, "");
    EXPECT_EQ(name, "");
    EXPECT_EQ(index, 7u);

    // A null filter index is allowed.
    m_dialog.Answer("/x.est");
    EXPECT_TRUE(PromptForFile(name, 7, 0, 0, TRUE, nullptr));
}

TEST_F(FilePrompts, NearStartsInTheFolderOfTheName)
{
    std::string name = "C:\\Jobs\\2024\\house.est";
    m_dialog.Answer("/j/a.est");
    EXPECT_TRUE(PromptForFileNear(name, 1, 7, 0, 0, TRUE, nullptr));
    // The folder is the name up to and including its last separator; the dialog still gets the
    // whole name as its file name.
    EXPECT_EQ(m_dialog.Requests().back().initialFolder, "C:\\Jobs\\2024\\");
    EXPECT_EQ(m_dialog.Requests().back().fileName, "C:\\Jobs\\2024\\house.est");

    // Forward slashes must split the same way as backslashes.
    std::string unixName = "/home/me/books/x.cbk";
    m_dialog.Answer("/j/b.cbk");
    PromptForFileNear(unixName, 0, 9, 0, 0, TRUE, nullptr);
    EXPECT_EQ(m_dialog.Requests().back().initialFolder, "/home/me/books/");

    std::string folder = "/tmp/", inFolder;
    m_dialog.Answer("/tmp/z.est");
    PromptForFileInFolder(inFolder, folder, 7, 0, 0, TRUE, nullptr);
    // The given folder takes the place of "/est/", where kind 7 starts otherwise.
    EXPECT_EQ(m_dialog.Requests().back().initialFolder, "/tmp/");
}

TEST(WindowPlacementText, RoundTripsBitExactAndRefusesOthers)
{
    WINDOWPLACEMENT wp;
    ASSERT_TRUE(ParseWindowPlacement("V5:2 3 -4 -4 -1 -1 10 20 810 620", wp));
    EXPECT_EQ(wp.length, 44u);
    EXPECT_EQ(wp.flags, 2u);
    EXPECT_EQ(wp.showCmd, 3u);
    EXPECT_EQ(wp.minX, -4);
    EXPECT_EQ(wp.maxY, -1);
    EXPECT_EQ(wp.right, 810);
    // Negative coordinates are written as unsigned 32-bit numbers: -4 becomes 4294967296 - 4 =
    // 4294967292. The parser must take both forms, since the text read above has the signed one
    // and the text read below the unsigned one.
    EXPECT_EQ(FormatWindowPlacement(wp), "V5:2 3 4294967292 4294967292 4294967295 4294967295 10 20 810 620");
    WINDOWPLACEMENT back;
    ASSERT_TRUE(ParseWindowPlacement(FormatWindowPlacement(wp), back));
    EXPECT_EQ(back, wp);

    WINDOWPLACEMENT untouched;
    // A marker value: text that is refused must leave the caller's structure as it was.
    untouched.left = 77;
    EXPECT_FALSE(ParseWindowPlacement("*", untouched));
    EXPECT_FALSE(ParseWindowPlacement("V4:2 3 0 0 0 0 1 2 3 4", untouched));
    EXPECT_FALSE(ParseWindowPlacement("", untouched));
    EXPECT_EQ(untouched.left, 77);

    // Hexadecimal, a missing tail and wide flags.
    ASSERT_TRUE(ParseWindowPlacement("V5:0x10001 0X2 5", wp));
    // 0x10001 comes back as 1, so bit 16 is dropped. The text ends after three numbers, and the
    // fields it does not reach read as 0, as bottom shows.
    EXPECT_EQ(wp.flags, 1u);
    EXPECT_EQ(wp.showCmd, 2u);
    EXPECT_EQ(wp.minX, 5);
    EXPECT_EQ(wp.bottom, 0);
}

TEST(WindowPlacementText, ThroughTheUserProfile)
{
    TempRegistry registry;
    platform::registry::AppProfile profile("CostDesk", "Tolvane");
    platform::registry::AppProfile::SetCurrent(&profile);
    WINDOWPLACEMENT wp;
    EXPECT_FALSE(ReadWindowPlacement("LastState", "WindowPlacement", wp)); // the "*" default
    wp.showCmd = 1;
    wp.left = -8;
    wp.right = 900;
    ASSERT_TRUE(WriteWindowPlacement("LastState", "WindowPlacement", wp));
    WINDOWPLACEMENT back;
    ASSERT_TRUE(ReadWindowPlacement("LastState", "WindowPlacement", back));
    EXPECT_EQ(back, wp);
    // The current profile is a local of this test, so the global pointer to it must be cleared
    // before it goes out of scope.
    platform::registry::AppProfile::SetCurrent(nullptr);
}
