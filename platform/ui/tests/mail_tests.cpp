/*
 * Checks the mail calls by letting them run a small shell script named xdg-email. The fixture
 * makes its own temporary folder the whole PATH, so the calls find a program only after
 * InstallRecorder has written one. The script saves its arguments to a file, which
 * RecordedArguments reads back for comparison. The attachment limit is tested on MailArguments
 * directly, without running a program.
 */
#include "platform/ui/mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

// A folder that stands as the whole PATH, holding a recording xdg-email when asked to.
struct MailPath : testing::Test {
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("mail_tests_" + std::to_string(getpid()));
        fs::create_directories(folder);
        if (const char* old = std::getenv("PATH"))
            savedPath = old;
        setenv("PATH", folder.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        fs::remove_all(folder);
    }

    // The script writes each argument on a line of its own and exits with the given status.
    void InstallRecorder(int exitStatus)
    {
        const fs::path script = folder / "xdg-email";
        // The temporary stream closes at the end of the statement, so the script is complete
        // before it is run. It works with the replaced PATH because /bin/sh is given in full and
        // printf is built into the shell. Each run overwrites the args file, so only the latest
        // call can be read back.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << (folder / "args").string() << "'\nexit " << exitStatus << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> RecordedArguments() const
    {
        std::ifstream in(folder / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path folder;
    std::string savedPath;
};

} // namespace

TEST_F(MailPath, HandsSubjectBodyAttachmentsAndRecipientToTheMailProgram)
{
    InstallRecorder(0);
    ASSERT_TRUE(IsMailAvailable());
    // Three of the seven entries are empty, so four attachments are expected. The space in "b
    // c.log" shows that a path arrives as one argument.
    const std::vector<std::string> paths{"/tmp/a.txt", "", "/tmp/b c.log", "", "/tmp/d.htm", "", "/tmp/e"};
    const std::vector<std::string> names{"a", "", "b", "", "d", "", "e"};
    // Byte 0x96 is the en dash in Windows-1252; the program must receive it as the UTF-8 bytes E2
    // 80 93.
    EXPECT_EQ(SendMailWithAttachments("support@example.com", "Versions \x96 CostDesk", "See the files.", paths,
                                      names, paths.size()),
              MAIL_DONE);
    const std::vector<std::string> expected{
        "--utf8",   "--subject",    "Versions \xE2\x80\x93 CostDesk", "--body",     "See the files.",
        "--attach", "/tmp/a.txt",   "--attach",                       "/tmp/b c.log", "--attach",
        "/tmp/d.htm", "--attach",   "/tmp/e",                         "support@example.com"};
    EXPECT_EQ(RecordedArguments(), expected);

    EXPECT_EQ(SendMailWithAttachment("x@example.com", "s", "b", "", ""), MAIL_DONE);
    EXPECT_EQ(RecordedArguments(),
              (std::vector<std::string>{"--utf8", "--subject", "s", "--body", "b", "x@example.com"}));
}

TEST(MailArguments, KeepsAtMostSevenAttachmentsAndOnlyTheGivenCount)
{
    const std::vector<std::string> nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    const auto args = MailArguments("", "s", "b", nine);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--attach"), 7);
    // Paths 8 and 9 fall to the limit, so the list ends with the seventh path.
    EXPECT_EQ(args.back(), "7"); // no recipient given, none passed
}

TEST_F(MailPath, MissingProgramIsOneAndAFailingOneIsThree)
{
    EXPECT_FALSE(IsMailAvailable());
    EXPECT_EQ(SendMailWithAttachment("x@example.com", "s", "b", "/tmp/f", "f"), MAIL_NO_PROGRAM);
    // Until here the folder held no program. The script now exits with 4, and any status but 0
    // becomes MAIL_FAILED; the arguments are still recorded, as the script writes them before it
    // exits.
    InstallRecorder(4);
    EXPECT_EQ(SendMailWithAttachment("x@example.com", "s", "b", "/tmp/f", "f"), MAIL_FAILED);
    EXPECT_EQ(RecordedArguments().back(), "x@example.com");
}
