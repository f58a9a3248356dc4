/*
 * Runs the regcomp tool as a child process and judges it by its exit status and by what COM
 * lookups in this process then find. The paths of the tool and the libraries come from TestEnv,
 * and the tests that touch the registry create a TempRegistry first.
 */
#include "TestAdder.h"

#include "cmake/TestEnv.h"
#include "platform/process/process.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/version/version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::com;
using platform::process::Process;

namespace {

// The tool's path goes in front as the program to start. A result of -1 means it never started,
// which none of the expected statuses can match.
int RunRegcomp(std::vector<std::string> args)
{
    args.insert(args.begin(), TestEnv("REGCOMP"));
    Process p;
    if (!p.Start(args)) return -1;
    p.Wait(platform::process::INFINITE);
    return p.ExitCode();
}

} // namespace

TEST(Regcomp, RegistersAndUnregistersALibrary)
{
    TempRegistry temp;
    ComPtr<ITestAdder> adder;
    EXPECT_EQ(RunRegcomp({"/s", TestEnv("TEST_COMPONENT")}), 0);
    ASSERT_EQ(CoCreateInstance("Tolvane.TestAdder.1", adder), S_OK);
    EXPECT_TRUE(ClassImplementsCategory(CLSID_TestAdder, CATID_TestPlugins));
    // The object is let go before its class is unregistered, so the last lookup starts from an
    // empty pointer.
    adder.Reset();
    EXPECT_EQ(RunRegcomp({"-U", "/s", TestEnv("TEST_COMPONENT")}), 0);
    EXPECT_EQ(CoCreateInstance("Tolvane.TestAdder.1", adder), REGDB_E_CLASSNOTREG);
}

TEST(Regcomp, CarriesItsVersionRecord)
{
    platform::version::VersionRecord record;
    ASSERT_TRUE(platform::version::ReadVersionRecord(TestEnv("REGCOMP"), record));
    EXPECT_EQ(platform::version::FormatVersion(record.fileVersionMS, record.fileVersionLS), "1.0.0.0");
}

TEST(Regcomp, ReportsWhatWentWrong)
{
    // Each kind of failure has its own status: 1 for bad arguments, 3 for a library that is not
    // there, 4 for one that is no server.
    TempRegistry temp;
    EXPECT_EQ(RunRegcomp({}), 1);
    EXPECT_EQ(RunRegcomp({"/x", TestEnv("TEST_COMPONENT")}), 1);
    EXPECT_EQ(RunRegcomp({"/s", "/no/such/library.so"}), 3);
    EXPECT_EQ(RunRegcomp({"/s", TestEnv("NOT_A_SERVER")}), 4);
    // A registry that cannot be written makes registration fail.
    ASSERT_EQ(::chmod(temp.Folder().c_str(), 0555), 0);
    // This stays last, because the folder is read-only from here on.
    EXPECT_EQ(RunRegcomp({"/s", TestEnv("TEST_COMPONENT")}), 5);
}
