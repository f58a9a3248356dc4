/*
 * Runs the regtext tool as a child process against a temporary registry and checks its exit
 * status, the text it writes and the values it leaves. Results are read back in this process
 * through the registry calls, so the tool and the library must agree on where and how keys are
 * stored. Input and output files lie in the temporary registry's own folder.
 */
#include "cmake/TestEnv.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/version/version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace platform::registry;
using platform::process::Process;

namespace {

// Waits without a time limit and returns the tool's status, or -1 when it could not be started.
int RunRegtext(std::vector<std::string> args)
{
    args.insert(args.begin(), TestEnv("REGTEXT"));
    Process p;
    if (!p.Start(args)) return -1;
    p.Wait(platform::process::INFINITE);
    return p.ExitCode();
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream closes on return, so the bytes are in the file before the tool is started on it.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

TEST(Regtext, ImportsAFileAndExportsItBackByteForByte)
{
    TempRegistry reg;
    ASSERT_EQ(RunRegtext({"import", TestEnv("FIXTURE")}), 0);
    // This process sees what the tool wrote.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Maker\\Recent_Files", 0, KEY_READ, &key), ERROR_SUCCESS);
    char data[16];
    // Goes in as the room in the buffer; "a.est" needs 6 of the 16 bytes with its terminator.
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueEx(key, "File0", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "a.est");
    RegCloseKey(key);

    const std::string out = reg.Folder() + "/out.reg";
    ASSERT_EQ(RunRegtext({"export", "HKEY_CURRENT_USER", out}), 0);
    // This holds only while the fixture is laid out exactly as the exporter writes: same order,
    // spelling and blank lines.
    EXPECT_EQ(ReadFile(out), ReadFile(TestEnv("FIXTURE")));
    // The key is asked for in lower case but comes out as it was stored, and its subkey Deep comes
    // with it.
    ASSERT_EQ(RunRegtext({"export", "HKEY_CURRENT_USER\\Software\\Maker\\recent_files", out}), 0);
    EXPECT_EQ(ReadFile(out), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker\\Recent_Files]\n\"File0\"=\"a.est\"\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Maker\\Recent_Files\\Deep]\n\n");
}

TEST(Regtext, ReportsWhatWentWrong)
{
    TempRegistry reg;
    const std::string file = reg.Folder() + "/in.reg";
    EXPECT_EQ(RunRegtext({}), 1);
    EXPECT_EQ(RunRegtext({"import"}), 1);
    EXPECT_EQ(RunRegtext({"import", reg.Folder() + "/missing.reg"}), 2);
    // Without the REGEDIT4 line the whole text is refused with 3, unlike a single bad line, which
    // gives 4.
    WriteFile(file, "[HKEY_CURRENT_USER\\Software]\n");
    EXPECT_EQ(RunRegtext({"import", file}), 3);
    // Lines that cannot be read are left out; the rest goes in.
    WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"Bad\"=dword:xyz\n\"Good\"=dword:00000002\n");
    EXPECT_EQ(RunRegtext({"import", file}), 4);
    DWORD v = 0, size = 4;
    // Opening the key shows that the bad value before "Good" did not stop the import.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, "Good", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    RegCloseKey(key);
    // A key that does not exist and a root the tool does not serve both end with 3; an output file
    // that cannot be created ends with 2.
    EXPECT_EQ(RunRegtext({"export", "HKEY_CURRENT_USER\\Software\\Missing"}), 3);
    EXPECT_EQ(RunRegtext({"export", "HKEY_USERS"}), 3);
    EXPECT_EQ(RunRegtext({"export", "HKEY_CURRENT_USER", reg.Folder() + "/no/such/folder/out.reg"}), 2);
    // A damaged database is reported and left alone.
    WriteFile(reg.Hive("HKEY_LOCAL_MACHINE"), "not a database, but someone's notes");
    EXPECT_EQ(RunRegtext({"export", "HKEY_LOCAL_MACHINE"}), 3);
    EXPECT_EQ(ReadFile(reg.Hive("HKEY_LOCAL_MACHINE")), "not a database, but someone's notes");
}

TEST(Regtext, CarriesItsVersionRecord)
{
    platform::version::VersionRecord record;
    ASSERT_TRUE(platform::version::ReadVersionRecord(TestEnv("REGTEXT"), record));
    EXPECT_EQ(platform::version::FormatVersion(record.fileVersionMS, record.fileVersionLS), "1.0.0.0");
}
