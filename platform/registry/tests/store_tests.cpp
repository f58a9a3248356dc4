// The database store under the registry functions: limits, damaged files, several processes,
// writers killed mid-change, and the REGEDIT4 import and export.
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"
#include "platform/registry/regtext.h"

#include "TempRegistry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::registry;

namespace {

// A file that cannot be opened gives an empty string rather than an error, so callers that need
// the file check for emptiness or size.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream closes on return, so the bytes are handed to the system before the next registry call
// or ReadFile looks at the path.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The caller owns the returned handle and closes it. A failure is recorded without stopping the
// test, and the handle may then be null. The message is cut to 80 characters because the limit
// test passes paths with hundreds of levels.
HKEY Create(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS)
        << path.substr(0, 80);
    return key;
}

// The size passed is exactly bytes.size(), without a closing zero even for REG_SZ. The 16 MiB text
// case depends on this: the store has to count the zero itself to refuse it.
LSTATUS SetBytes(HKEY key, const std::string& name, DWORD type, const std::string& bytes)
{
    return RegSetValueEx(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
}

LSTATUS SetDword(HKEY key, const std::string& name, DWORD value)
{
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

std::string Export(const char* path)
{
    std::string text;
    EXPECT_EQ(ExportRegText(path, text), ERROR_SUCCESS) << path;
    return text;
}

// The walk ends at whichever status is not success, so an error looks like a short list; callers
// therefore compare the result with the names they expect.
std::vector<std::string> ValueNames(HKEY key)
{
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // len goes in as the buffer size and comes back as the name's length, so it has to be set
        // again for each index.
        DWORD len = sizeof name;
        LSTATUS s = RegEnumValue(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (s != ERROR_SUCCESS) break;
        names.emplace_back(name, len);
    }
    return names;
}

// Runs fn in a child process and returns its exit status (fn's result), or -1.
template <class Fn>
int InChild(Fn fn)
{
    pid_t pid = ::fork();
    // _exit skips the destructors and exit handlers the child inherited, so the parent's
    // TempRegistry and test state are not torn down twice. Only the low 8 bits of fn's result
    // reach the parent, so 256 would read as 0.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes a killed writer gives its n-th value: n, then bytes that follow from n, so that
// they tell by themselves whether they are whole.
std::string Pattern(uint32_t n)
{
    // Lengths run from 6000 to 8999 bytes: n = 3000 gives 6000 again, n = 2999 gives 8999. The
    // reader's 16384-byte buffer has to stay above that.
    std::string bytes(6000 + n % 3000, '\0');
    std::mt19937 rng(n);
    for (auto& b : bytes) b = static_cast<char>(rng());
    // The number overwrites the first four random bytes. A reader takes n from there, calls
    // Pattern(n) again and compares; mt19937 gives the same sequence for the same seed in each
    // process.
    std::memcpy(bytes.data(), &n, 4);
    return bytes;
}

} // namespace

TEST(RegistryStore, LimitsAreRefusedUpFrontAndChangeNothing)
{
    TempRegistry reg;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Limits");
    // Taken after the key exists, so that each refused call can be compared with the whole root as
    // it stood.
    const std::string before = Export("HKEY_CURRENT_USER");

    std::string deep;
    // Builds k0\k1\...\k511, which is 512 levels without a leading backslash; the cases below cut
    // it to the depth they need.
    for (int i = 0; i < 512; ++i) deep += (i ? "\\k" : "k") + std::to_string(i);
    HKEY result = nullptr;
    struct Refused {
        const char* what;
        LSTATUS expected;
        std::function<LSTATUS()> call;
    } refused[] = {
        {"key name of 256", ERROR_INVALID_PARAMETER,
         [&] { return RegCreateKeyEx(key, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr); }},
        {"open key name of 256", ERROR_FILE_NOT_FOUND,
         [&] { return RegOpenKeyEx(key, std::string(256, 'k').c_str(), 0, KEY_READ, &result); }},
        {"value name of 16384", ERROR_INVALID_PARAMETER, [&] { return SetDword(key, std::string(16384, 'v'), 1); }},
        {"data of 16 MiB + 1", ERROR_INVALID_PARAMETER,
         [&] { return SetBytes(key, "big", REG_BINARY, std::string(16 * 1024 * 1024 + 1, 'b')); }},
        {"text of 16 MiB whose zero makes it 16 MiB + 1", ERROR_INVALID_PARAMETER,
         [&] { return SetBytes(key, "big", REG_SZ, std::string(16 * 1024 * 1024, 'b')); }},
        // Under Software\Limits (depth 2), 511 more levels pass 512.
        {"key 513 levels deep", ERROR_INVALID_PARAMETER,
         [&] { return RegCreateKeyEx(key, deep.substr(0, deep.rfind('\\')).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr); }},
    };
    // The calls share result, which has to stay null: a refused call hands out no handle. The
    // export also shows that the too-deep path, k0 to k510 here, left none of its upper levels
    // behind.
    for (const auto& c : refused) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(result, nullptr) << c.what;
        EXPECT_EQ(Export("HKEY_CURRENT_USER"), before) << c.what;
    }

    // Up to each limit is taken.
    HKEY longName = Create(key, std::string(255, 'k'));
    RegCloseKey(longName);
    EXPECT_EQ(SetDword(key, std::string(16383, 'v'), 7), ERROR_SUCCESS);
    const std::string big(16 * 1024 * 1024, '\xA5');
    ASSERT_EQ(SetBytes(key, "big", REG_BINARY, big), ERROR_SUCCESS);
    std::string back(big.size(), '\0');
    DWORD size = static_cast<DWORD>(back.size()), type = 0;
    ASSERT_EQ(RegQueryValueEx(key, "big", nullptr, &type, reinterpret_cast<BYTE*>(back.data()), &size), ERROR_SUCCESS);
    EXPECT_EQ(back, big);
    // Taken out before the export below, which would otherwise carry 16 MiB of data as text. The
    // value with the 16383-character name stays, so it makes the trip through text too.
    EXPECT_EQ(RegDeleteValue(key, "big"), ERROR_SUCCESS);

    // Levels 1 and 2 are Software\Limits: 510 more reach 512, one more is refused.
    std::string at512 = deep.substr(0, deep.find("\\k510"));
    HKEY bottom = Create(key, at512);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(RegCreateKeyEx(bottom, "one more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDword(bottom, "at the bottom", 512), ERROR_SUCCESS);
    RegCloseKey(bottom);
    // The deepest key goes out as text and comes back, and a deeper one in a text is left out.
    std::string text = Export("HKEY_CURRENT_USER\\Software\\Limits");
    // The key is emptied first, so what the second export shows can only have come from the
    // import.
    ASSERT_EQ(RegDeleteTree(key, nullptr), ERROR_SUCCESS);
    std::vector<std::string> problems;
    // The section needs no REGEDIT4 line because it is appended to an exported text. Its key lies
    // at level 514: Software, Limits and the 512 of deep.
    std::string tooDeep = "[HKEY_CURRENT_USER\\Software\\Limits\\" + deep + "]\n\"x\"=dword:00000001\n";
    // One key that is too deep does not fail the import: the call succeeds, the rest is stored,
    // and the key is reported in problems.
    ASSERT_EQ(ImportRegText(text + tooDeep, &problems), ERROR_SUCCESS);
    EXPECT_EQ(Export("HKEY_CURRENT_USER\\Software\\Limits"), text);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("deeper than 512"), std::string::npos) << problems[0];
    RegCloseKey(key);
}

// Each case puts a different unusable file where the store expects its database, then makes one
// call of each kind. All have to fail alike, and the file has to keep its bytes, so that somebody
// else's data is neither repaired nor replaced.
TEST(RegistryStore, ADamagedOrForeignFileGivesAnErrorFromEveryCallAndStaysAsItIs)
{
    std::string foreign;
    {
        TempRegistry scratch;
        std::string path = scratch.Folder() + "/other.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES('mine')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        foreign = ReadFile(path);
    }
    std::string noise(8192, '\0');
    // The fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (auto& b : noise) b = static_cast<char>(rng());
    // One of our databases whose pages after the first (the header and the table list) are noise:
    // it opens, and the damage shows only when a key or value is read.
    std::string overwritten;
    {
        TempRegistry scratch;
        HKEY key = Create(HKEY_CURRENT_USER, "Software\\Maker");
        for (int i = 0; i < 300; ++i) SetBytes(key, "v" + std::to_string(i), REG_BINARY, std::string(100, 'x'));
        RegCloseKey(key);
        // Only this one file is copied, so the flush comes before the read. The size check then
        // shows that the values, 300 of 100 bytes, did reach it and that there are pages after the
        // first to overwrite.
        ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
        overwritten = ReadFile(scratch.Hive("HKEY_CURRENT_USER"));
        ASSERT_GT(overwritten.size(), 3 * 4096u);
        for (size_t i = 4096; i < overwritten.size(); ++i) overwritten[i] = static_cast<char>(rng());
    }
    // The length 16 in the header case is needed because the last byte of the SQLite header string
    // is a zero, at which a plain conversion to std::string would stop.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", noise},
        {"a database header over random pages", std::string("SQLite format 3\0", 16) + noise.substr(16)},
        {"another program's database", foreign},
        {"a registry database with its pages overwritten", overwritten},
        {"a REGEDIT4 text", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n"},
    };
    for (const auto& c : cases) {
        TempRegistry reg;
        const std::string path = reg.Hive("HKEY_CURRENT_USER");
        // Written before the first registry call of this round, so the store meets the damaged
        // file when it first opens the root.
        WriteFile(path, c.bytes);
        testing::internal::CaptureStderr();
        HKEY key = nullptr;
        DWORD count = 0, size = 4;
        char name[32];
        DWORD nameSize = sizeof name;
        std::string text;
        // The elements of a braced list are evaluated in order, so the open comes first and the
        // later calls meet a root that has already failed. The calls that would write, such as the
        // delete and the import, run before the file is compared.
        const LSTATUS results[] = {
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key),
            RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            SetDword(HKEY_CURRENT_USER, "v", 1),
            RegQueryValueEx(HKEY_CURRENT_USER, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size),
            RegEnumKeyEx(HKEY_CURRENT_USER, 0, name, &nameSize),
            RegQueryInfoKey(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
            RegDeleteTree(HKEY_CURRENT_USER, nullptr),
            ExportRegText("HKEY_CURRENT_USER", text),
            ImportRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n"),
        };
        std::string message = testing::internal::GetCapturedStderr();
        for (LSTATUS r : results) EXPECT_EQ(r, ERROR_BADDB) << c.what;
        EXPECT_EQ(key, nullptr) << c.what;
        // The message on stderr has to name the file, since the status code alone does not tell
        // which one is damaged.
        EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
        // The other roots are untouched by it.
        HKEY other = Create(HKEY_LOCAL_MACHINE, "Software\\Fine");
        EXPECT_EQ(SetDword(other, "v", 1), ERROR_SUCCESS);
        RegCloseKey(other);
    }
}

// A handle belongs to the key it was opened on and not to the path. Were it looked up by name, the
// old handle would read 2 from the new key and add "w" to it.
TEST(RegistryStore, AHandleToADeletedKeyStaysDeletedWhenTheNameComesBack)
{
    TempRegistry reg;
    HKEY old = Create(HKEY_CURRENT_USER, "Software\\Gone");
    ASSERT_EQ(SetDword(old, "v", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Gone"), ERROR_SUCCESS);
    HKEY again = Create(HKEY_CURRENT_USER, "Software\\Gone");
    ASSERT_EQ(SetDword(again, "v", 2), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueEx(old, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(old, "w", 3), ERROR_KEY_DELETED);
    // The list holds just "v", so the refused write through the old handle did not land in the new
    // key.
    EXPECT_EQ(ValueNames(again), std::vector<std::string>{"v"});
    RegCloseKey(old);
    RegCloseKey(again);
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// Indexes are asked for in sequence, then after a step back, after another process's delete and
// after one of this process's own. A remembered position has to be dropped whenever the key has
// changed, or the names would be off by one.
TEST(RegistryStore, EnumerationByIndexFollowsChangesOfOtherProcesses)
{
    TempRegistry reg;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\List");
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("v" + std::to_string(i));
        ASSERT_EQ(SetDword(key, names.back(), static_cast<DWORD>(i)), ERROR_SUCCESS);
        // Numbering from 100 makes creation order and name order the same for subkeys. Values
        // differ: index 2 has to give v2, while sorting by name would put v10 there.
        RegCloseKey(Create(key, "k" + std::to_string(100 + i)));
    }
    // A failure comes back as its status in angle brackets, so it shows up in the comparison as
    // text that no name here matches.
    auto valueAt = [&](DWORD i) {
        char name[64];
        DWORD len = sizeof name, type = 0, data = 0, size = 4;
        LSTATUS s = RegEnumValue(key, i, name, &len, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        return s == ERROR_SUCCESS ? std::string(name, len) : "<" + std::to_string(s) + ">";
    };
    auto keyAt = [&](DWORD i) {
        char name[64];
        DWORD len = sizeof name;
        LSTATUS s = RegEnumKeyEx(key, i, name, &len);
        return s == ERROR_SUCCESS ? std::string(name, len) : "<" + std::to_string(s) + ">";
    };
    for (DWORD i = 0; i < 10; ++i) {
        EXPECT_EQ(valueAt(i), names[i]);
        EXPECT_EQ(keyAt(i), "k" + std::to_string(100 + i));
    }
    EXPECT_EQ(valueAt(3), names[3]); // back, then on again
    EXPECT_EQ(valueAt(4), names[4]);
    // Another process takes out a value and a subkey before the ones this one has walked past.
    ASSERT_EQ(InChild([] {
                  HKEY k = nullptr;
                  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\List", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
                  // The names are given in the other case on purpose: V2 and K102 have to find v2
                  // and k102.
                  return (RegDeleteValue(k, "V2") == ERROR_SUCCESS && RegDeleteKey(k, "K102") == ERROR_SUCCESS) ? 0 : 2;
              }),
              0);
    // Without v2 the order is v0, v1, v3, v4, v5, v6, so index 5 is v6. The last index asked for
    // was 4, and simply going on from there would also have to land here. For subkeys, index 10
    // moves from k110 to k111.
    EXPECT_EQ(valueAt(5), names[6]);
    EXPECT_EQ(keyAt(10), "k111");
    // And this process changes the key itself.
    ASSERT_EQ(RegDeleteValue(key, "v0"), ERROR_SUCCESS);
    // With v0 gone as well, an index from 1 on gives the value numbered two higher: 6 gives v8 and
    // 37 gives v39. Of the 40 values 38 are left, so index 38 is past the end, and 259 is
    // ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(valueAt(6), names[8]);
    EXPECT_EQ(valueAt(37), names[39]);
    EXPECT_EQ(valueAt(38), "<259>");
    RegCloseKey(key);
}

TEST(RegistryStore, ProcessesWritingDeletingAndEnumeratingTogetherLoseNothing)
{
    TempRegistry reg;
    // The key is made before the forks so the children only have to open it. It also means that
    // each child starts with a copy of a store the parent has already used.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Race"));
    constexpr int kProcesses = 6, kItems = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            HKEY key = nullptr;
            // Each exit code stands for one step, so the status printed by the parent tells which
            // call failed in the child.
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) ::_exit(1);
            std::string prefix = "p" + std::to_string(p) + "-";
            for (int i = 0; i < kItems; ++i) {
                if (SetDword(key, prefix + std::to_string(i), static_cast<DWORD>(p * 1000 + i)) != ERROR_SUCCESS) ::_exit(2);
                HKEY sub = nullptr;
                if (RegCreateKeyEx(key, (prefix + "key" + std::to_string(i)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &sub, nullptr) != ERROR_SUCCESS)
                    ::_exit(3);
                RegCloseKey(sub);
                // Each odd step removes the value and subkey of the even step before it. With i
                // from 0 to 59 the odd numbers remain: 30 values and 30 subkeys for each process,
                // 180 of each in all.
                if (i % 2) {
                    if (RegDeleteValue(key, (prefix + std::to_string(i - 1)).c_str()) != ERROR_SUCCESS) ::_exit(4);
                    if (RegDeleteKey(key, (prefix + "key" + std::to_string(i - 1)).c_str()) != ERROR_SUCCESS) ::_exit(5);
                }
                if (i % 10 == 0) {
                    // A walk while the others change the key: every step either gives a name or ends.
                    char name[64];
                    for (DWORD k = 0;; ++k) {
                        DWORD len = sizeof name;
                        LSTATUS s = RegEnumValue(key, k, name, &len, nullptr, nullptr, nullptr, nullptr);
                        if (s == ERROR_NO_MORE_ITEMS) break;
                        // Names can shift between two steps, so the walk may miss or repeat some
                        // and their number is not checked. What it does get has to be a real name,
                        // and all value names here begin with p.
                        if (s != ERROR_SUCCESS || name[0] != 'p') ::_exit(6);
                    }
                }
            }
            RegCloseKey(key);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::set<std::string> expectedValues, expectedKeys;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 1; i < kItems; i += 2) {
            expectedValues.insert("p" + std::to_string(p) + "-" + std::to_string(i));
            expectedKeys.insert("p" + std::to_string(p) + "-key" + std::to_string(i));
        }
    std::vector<std::string> values = ValueNames(key);
    EXPECT_EQ(std::set<std::string>(values.begin(), values.end()), expectedValues);
    // The set would hide a name that was listed twice, so the count is compared too.
    EXPECT_EQ(values.size(), expectedValues.size());
    for (const auto& name : values) {
        DWORD v = 0, size = 4;
        ASSERT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
        // Works out the number from the name: stoi stops at the dash, so p3-17 gives 3 * 1000 + 17
        // = 3017, the value its writer stored.
        EXPECT_EQ(v, static_cast<DWORD>(std::stoi(name.substr(1)) * 1000 + std::stoi(name.substr(name.find('-') + 1))));
    }
    std::set<std::string> keys;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumKeyEx(key, i, name, &len) != ERROR_SUCCESS) break;
        keys.insert(name);
    }
    EXPECT_EQ(keys, expectedKeys);
    RegCloseKey(key);
}

// Each round starts a writer, kills it after a random delay, then checks the file first with
// SQLite alone and afterwards through the registry functions. The rounds share one database, so
// each writer starts from what the killed one left.
TEST(RegistryStore, AWriterKilledAtAnyMomentLeavesAWholeDatabase)
{
    TempRegistry reg;
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Killed"));
    // The seed fixes the delays, which lie between 2 and 42 milliseconds, but not the point the
    // writer has reached when the signal comes.
    std::mt19937 rng(11);
    uint32_t next = 0;
    for (int round = 0; round < 30; ++round) {
        const uint32_t start = next;
        pid_t pid = ::fork();
        if (pid == 0) {
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Killed", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) ::_exit(1);
            // The loop has no end of its own. A child that stops by itself failed to open the key,
            // and the WIFSIGNALED check below catches that.
            for (uint32_t n = start;; ++n) {
                // Only 50 names are used in turn, so later writes replace values with others of a
                // different length, and a kill can fall into a replacement as well as an
                // insertion.
                SetBytes(key, "v" + std::to_string(n % 50), REG_BINARY, Pattern(n));
                HKEY sub = nullptr;
                RegCreateKeyEx(key, ("k" + std::to_string(n % 7)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                               nullptr);
                SetDword(sub, "n", n);
                RegCloseKey(sub);
                // Deletes a different subkey from the one just written: n = 5 writes k5 and
                // deletes k1. The result is ignored because the subkey may not exist yet, as with
                // k3 when n is 0 in the first round.
                if (n % 5 == 0) RegDeleteTree(key, ("k" + std::to_string((n + 3) % 7)).c_str());
            }
        }
        ::usleep(2000 + rng() % 40000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        // The file opens and passes SQLite's own check ...
        sqlite3* db = nullptr;
        // Opened for writing because SQLite may have to roll back or recover what the killed
        // writer left. Without the create flag, a missing file is an error and not a new empty
        // database.
        ASSERT_EQ(sqlite3_open_v2(reg.Hive("HKEY_CURRENT_USER").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") << "round " << round;
        sqlite3_finalize(check);
        sqlite3_close(db);
        // ... and every value in it is one the writer wrote whole.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Killed", 0, KEY_READ, &key), ERROR_SUCCESS);
        std::vector<char> data(16384);
        char name[32];
        for (DWORD i = 0;; ++i) {
            // Both sizes are overwritten by the call and have to be reset for each value.
            DWORD len = sizeof name, size = static_cast<DWORD>(data.size());
            LSTATUS s = RegEnumValue(key, i, name, &len, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
            if (s == ERROR_NO_MORE_ITEMS) break;
            ASSERT_EQ(s, ERROR_SUCCESS);
            std::string bytes(data.data(), size);
            uint32_t n = 0;
            // A value shorter than four bytes leaves n at 0 and then fails the comparison with
            // Pattern(0).
            if (bytes.size() >= 4) std::memcpy(&n, bytes.data(), 4);
            // The bytes have to be whole and also sit under the right name: number 73 belongs to
            // v23.
            bool whole = bytes == Pattern(n) && "v" + std::to_string(n % 50) == name;
            // The next writer goes on after the highest number found, so if 12 was the last one
            // stored it starts at 13. A write that was lost with the kill is done again.
            next = std::max(next, n + 1);
            EXPECT_TRUE(whole) << name << " in round " << round;
        }
        RegCloseKey(key);
    }
}

TEST(RegistryStore, ImportThenExportGivesBackTheSameText)
{
    TempRegistry reg;
    const std::string fixture = ReadFile(std::string(std::getenv("TOLVANE_TEST_DATA")) + "/every_kind.reg");
    ASSERT_FALSE(fixture.empty());
    std::vector<std::string> problems;
    ASSERT_EQ(ImportRegText(fixture, &problems), ERROR_SUCCESS);
    // The message is only evaluated when the check fails, which means when problems has a first
    // entry.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(Export("HKEY_CURRENT_USER"), fixture);
    // It is the text writer's own form, byte for byte.
    platform::registry::detail::Key parsed;
    // Parses and writes without the database, so a difference in the text format can be told from
    // one in the store.
    platform::registry::detail::ParseRegText(fixture, "HKEY_CURRENT_USER", parsed);
    EXPECT_EQ(platform::registry::detail::WriteRegText(parsed, "HKEY_CURRENT_USER"), fixture);
    // A key exports with the names as stored, whatever the case asked for.
    EXPECT_EQ(Export("hkey_current_user\\SOFTWARE\\maker\\recent_files"),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker\\Recent_Files]\n\"File0\"=\"a.est\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Maker\\Recent_Files\\Deep]\n\n");
    // A second import changes nothing; values keep their first place.
    ASSERT_EQ(ImportRegText(fixture), ERROR_SUCCESS);
    EXPECT_EQ(Export("HKEY_CURRENT_USER"), fixture);
    std::string text;
    // A key that does not exist under a known root and a root the export does not take give
    // different errors.
    EXPECT_EQ(ExportRegText("HKEY_CURRENT_USER\\Software\\Missing", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ExportRegText("HKEY_USERS\\Software", text), ERROR_INVALID_PARAMETER);
    // An empty root, as the text writer gave it.
    EXPECT_EQ(Export("HKEY_LOCAL_MACHINE"), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE]\n\n");
}

// A text file at the old place fills the database when the root is first used, and it is read but
// not changed.
TEST(RegistryStore, ATextHiveOfEarlierVersionsComesIntoTheNewDatabase)
{
    TempRegistry reg;
    const std::string legacy = reg.Folder() + "/HKEY_CURRENT_USER.reg";
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Maker]\n"
                             "\"Name\"=\"Joe\"\n\"Count\"=dword:00000003\n\n";
    // Has to be written before the first call on this root, because it is the opening of the root
    // below that takes the text in.
    WriteFile(legacy, text);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Maker", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD count = 0, size = 4;
    EXPECT_EQ(RegQueryValueEx(key, "Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
    RegCloseKey(key);
    // The text is already in the writer's form, with the parent keys listed, so the export can be
    // compared byte for byte.
    EXPECT_EQ(Export("HKEY_CURRENT_USER"), text);
    EXPECT_EQ(ReadFile(legacy), text);
    // From then on the database is the store: the text is not read again.
    WriteFile(legacy, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n");
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}
