#include "cmake/TestWait.h"
#include "libs/filecheck/FileCheck.h"

#include "platform/file/file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FileCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/filecheck-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0); // others may look in, to meet the files' own modes
    }
    void TearDown() override
    {
        for (const char* name : {"read.txt", "readonly.txt", "secret.txt", "fifo"})
            std::remove((m_dir + "/" + name).c_str());
        std::remove((m_dir + "/folder").c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string MakeFile(const std::string& name, mode_t mode)
    {
        std::string path = m_dir + "/" + name;
        std::ofstream(path) << "text";
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string m_dir;
};

} // namespace

TEST_F(FileCheckTest, Cases)
{
    const std::string readable = MakeFile("read.txt", 0644);
    const std::string readOnly = MakeFile("readonly.txt", 0444);
    ASSERT_EQ(::mkdir((m_dir + "/folder").c_str(), 0755), 0);

    struct Case {
        std::string path;
        bool want;
    };
    const Case cases[] = {
        {readable, true},
        {readOnly, true},
        {m_dir + "/READ.TXT", true},         // another case of an existing name
        {"C:" + m_dir + "\\read.txt", true}, // a stored Windows form
        {m_dir + "/missing.txt", false},
        {m_dir + "/folder", false},
        {m_dir, false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(VerifyReadableFileA(c.path.c_str()), c.want) << c.path;
    EXPECT_FALSE(VerifyReadableFileA(nullptr));
}

TEST_F(FileCheckTest, FileHeldExclusivelyIsNotReadable)
{
    const std::string path = MakeFile("read.txt", 0644);
    {
        CFile writer;
        ASSERT_TRUE(writer.Open(path, CFile::modeReadWrite | CFile::shareExclusive));
        EXPECT_FALSE(VerifyReadableFileA(path.c_str()));
    }
    EXPECT_TRUE(VerifyReadableFileA(path.c_str()));
}

TEST_F(FileCheckTest, FileWithoutReadPermissionIsNotReadable)
{
    const std::string secret = MakeFile("secret.txt", 0000);
    const std::string open = MakeFile("read.txt", 0644);
    if (::geteuid() != 0) {
        EXPECT_FALSE(VerifyReadableFileA(secret.c_str()));
        EXPECT_TRUE(VerifyReadableFileA(open.c_str()));
        return;
    }
    // Root reads anything: ask as an ordinary user, in a child process.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int code = 0;
        if (VerifyReadableFileA(secret.c_str())) code |= 1;
        if (!VerifyReadableFileA(open.c_str())) code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: unreadable file reported readable; 2: readable one refused";
}

// A pipe nobody writes to is answered at once rather than waited on.
TEST_F(FileCheckTest, PipeDoesNotHang)
{
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Asked in a child, so that a hang is seen as one and killed rather than stalling the program.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(VerifyReadableFileA(fifo.c_str()) ? 0 : 1);
    int status = 0;
    pid_t done = 0;
    testwait::Until([&] { return (done = ::waitpid(child, &status, WNOHANG)) != 0; });
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "VerifyReadableFileA waited on a pipe without a writer";
    }
    ASSERT_TRUE(WIFEXITED(status));
    // The pipe opens for reading, so it is answered as readable.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
