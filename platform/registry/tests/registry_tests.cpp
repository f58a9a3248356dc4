/*
 * Tests the registry calls through their public interface: values and their types, error codes,
 * enumeration, text import and export, permissions, sharing between processes and the choice of
 * folder. A TempRegistry comes first in each test, so the databases are made in a folder of its
 * own. Create, SetString, SetDword and QueryString shorten the common calls; handles from Create
 * are closed by the test. Tests that fork end the child with _exit, because a child that returned
 * normally would run the TempRegistry destructor and delete the folder under its parent.
 */
#include "platform/registry/registry.h"
#include "platform/registry/regtext.h"

#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::registry;

namespace {

// A failed create is reported with its path but does not stop the test. The disposition is asked
// for and not checked.
HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, access, nullptr, &key, &disposition), ERROR_SUCCESS) << path;
    return key;
}

// The size includes the terminating zero, so "abcdef" is stored as 7 bytes.
LSTATUS SetString(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

LSTATUS SetDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Drops the last byte, which it takes to be the terminating zero; a value of size 0 gives an empty
// text. Any error reads as "<missing>", and that includes a value larger than the 512-byte buffer.
std::string QueryString(HKEY key, const char* name)
{
    char buf[512];
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
        return "<missing>";
    return std::string(buf, size ? size - 1 : 0);
}

} // namespace

TEST(Registry, ValuesOfEveryTypeSurviveTheirText)
{
    TempRegistry reg;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Maker\\Prog\\Settings");
    const BYTE binary[] = {0, 1, 0x7F, 0xFF, '\n', '"'};
    ASSERT_EQ(SetString(key, "Text", "C:\\Books \"quoted\" \xE9"), ERROR_SUCCESS);
    // A null name sets the default value, which the text writes as @ and which is read back below
    // under the empty name.
    ASSERT_EQ(SetString(key, nullptr, "default"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Lines", "a\r\nb"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%HOME%\\x"), 8),
              ERROR_SUCCESS); // no terminating zero given: one is kept anyway
    ASSERT_EQ(SetDword(key, "Number", 0xFFFFFFFEu), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    // Size 0 with a null pointer is a valid empty value, not a request to delete.
    ASSERT_EQ(RegSetValueEx(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(key);

    // The REGEDIT4 text holds every value; an empty root filled from it reads the same.
    std::string text;
    ASSERT_EQ(ExportRegText("HKEY_CURRENT_USER", text), ERROR_SUCCESS);
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Maker\\Prog\\Settings]\n"), std::string::npos);
    // Backslashes and quotes are escaped with a backslash, while the byte E9 goes through as it
    // is.
    EXPECT_NE(text.find("\"Text\"=\"C:\\\\Books \\\"quoted\\\" \xE9\"\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
    // A DWORD is written as eight lower-case hex digits, most significant first, not in the byte
    // order of memory.
    EXPECT_NE(text.find("\"Number\"=dword:fffffffe\n"), std::string::npos);
    // Binary data is written byte by byte: the line feed becomes 0a and the quote 22, so neither
    // can break the line.
    EXPECT_NE(text.find("\"Blob\"=hex:00,01,7f,ff,0a,22\n"), std::string::npos);
    // A null subkey empties the root itself. The failing open below proves that what is read later
    // came from the import.
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(ImportRegText(text), ERROR_SUCCESS);

    // The path is given in another case than the one created, so this also checks that lookups
    // ignore case.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\MAKER\\prog\\settings", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, "text"), "C:\\Books \"quoted\" \xE9");
    EXPECT_EQ(QueryString(key, ""), "default");
    EXPECT_EQ(QueryString(key, "Lines"), "a\r\nb");
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(key, "Expand", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    // Eight bytes were stored without a zero; the one that was added makes 9.
    EXPECT_EQ(size, 9u);
    DWORD number = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueEx(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 0xFFFFFFFEu);
    BYTE blob[16];
    size = sizeof blob;
    ASSERT_EQ(RegQueryValueEx(key, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, sizeof binary);
    EXPECT_EQ(std::memcmp(blob, binary, size), 0);
    size = 99;
    ASSERT_EQ(RegQueryValueEx(key, "Empty", nullptr, &type, blob, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    RegCloseKey(key);
}

TEST(Registry, ErrorsAsWindowsGivesThem)
{
    TempRegistry reg;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    key = Create(HKEY_LOCAL_MACHINE, "Software\\Maker");
    ASSERT_EQ(SetString(key, "Name", "abcdef"), ERROR_SUCCESS);

    // "abcdef" needs 7 bytes with its zero, so 4 are too few. The call fails and puts the needed
    // size in size.
    char buf[4];
    DWORD size = sizeof buf, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(RegQueryValueEx(key, "Other", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, "Other"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(key, "Missing"), ERROR_FILE_NOT_FOUND);

    // A read-only handle cannot change anything.
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Maker", 0, KEY_READ, &reader), ERROR_SUCCESS);
    // The access asked for at open decides: the root is writable here, yet this handle may only
    // read.
    EXPECT_EQ(SetString(reader, "Name", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(reader, "Name"), ERROR_ACCESS_DENIED);

    // A key with subkeys is not deleted; handles to a deleted key report it.
    HKEY child = Create(key, "Child\\Grandchild");
    // Software\Maker still holds Child. Below, the path Child\Grandchild removes just the last
    // key, which has no subkeys, and Child remains.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Maker"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(key, "Child\\Grandchild"), ERROR_SUCCESS);
    // The handle outlives its key. Using it gives ERROR_KEY_DELETED, and it still has to be
    // closed.
    EXPECT_EQ(SetString(child, "v", "x"), ERROR_KEY_DELETED);
    RegCloseKey(child);
    // After the close the same handle value is unknown, which is a different error from a deleted
    // key.
    EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(child, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    RegCloseKey(reader);

    // A whole tree goes in one change.
    RegCloseKey(Create(key, "Tree\\A\\B"));
    // Tree now has a nested branch and a second subkey, so RegDeleteKey would refuse it while
    // RegDeleteTree takes it all.
    RegCloseKey(Create(key, "Tree\\C"));
    EXPECT_EQ(RegDeleteTree(key, "Tree"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key, "Tree", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // The second call finds nothing to delete and says so, so a caller can tell the two cases
    // apart.
    EXPECT_EQ(RegDeleteTree(key, "Tree"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(Registry, EnumeratesValuesInOrderAndSubkeysByName)
{
    TempRegistry reg;
    HKEY key = Create(HKEY_CLASSES_ROOT, "Thing");
    // The names are set out of alphabetical order, so the list below can match only if values come
    // back in the order they were first set.
    SetString(key, "zeta", "1");
    SetDword(key, "alpha", 2);
    SetString(key, "Mid", "3");
    SetString(key, "ZETA", "4"); // same value, stays in place
    for (const char* sub : {"beta", "Alpha", "gamma"}) RegCloseKey(Create(key, sub));

    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // len goes in as the room in name and comes back as the length without the zero, so it
        // must be reset for each item.
        DWORD len = sizeof name;
        LSTATUS s = RegEnumValue(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        EXPECT_EQ(len, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "Mid"}));
    // The write under the name ZETA replaced the data, but the value kept its first spelling and
    // its place.
    EXPECT_EQ(QueryString(key, "zeta"), "4");

    names.clear();
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        LSTATUS s = RegEnumKeyEx(key, i, name, &len);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        names.push_back(name);
    }
    // Subkeys come by name, although beta was created before Alpha.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    // Index 1 is beta, which needs 5 bytes with its zero.
    DWORD small = 3;
    EXPECT_EQ(RegEnumKeyEx(key, 1, name, &small), ERROR_MORE_DATA);
    DWORD subkeys = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, &maxName, &maxData,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(values, 3u);
    // The longest value name is alpha with 5 characters, the zero not counted. The largest data is
    // the 4-byte DWORD; the one-character texts take 2 bytes each.
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 4u);
    RegCloseKey(key);
}

TEST(Registry, ImportsTextWrittenByHandAndListsWhatItCannotRead)
{
    TempRegistry reg;
    std::vector<std::string> problems;
    // Bad lines do not fail the import: the call succeeds, the readable rest is stored and the
    // problems are listed.
    ASSERT_EQ(ImportRegText("REGEDIT4\r\n\r\n"
              "; comment\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
              "\"Bin\"=hex:01,02,\\\r\n"
              "  03,04\r\n"
              "\"Bad\"=dword:xyz\r\n"
              "\"Odd\"=hex(7):61,00,00\r\n"
              "garbage line\r\n"
              "\"Unclosed=\"x\"\r\n"
              "[HKEY_CURRENT_USER\\Elsewhere]\r\n"
              "\"Lost\"=\"no\"\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\\\Bad]\r\n"
              "\"Lost\"=\"no\"\r\n"
              "[HKEY_NOWHERE\\Software]\r\n",
                            &problems),
              ERROR_SUCCESS);
    EXPECT_EQ(problems, (std::vector<std::string>{"line 7: a line that is not a value", "line 9: a line that is not a value",
                                                  "line 10: a line that is not a value",
                                                  "line 13: an empty key name or one longer than 255 characters",
                                                  "line 15: a key outside the registry's roots"}));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\A", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[8];
    DWORD size = sizeof data, type = 0;
    ASSERT_EQ(RegQueryValueEx(key, "Bin", nullptr, &type, data, &size), ERROR_SUCCESS);
    // Two bytes come from the first line and two from its continuation after the backslash.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[3], 4);
    EXPECT_EQ(RegQueryValueEx(key, "Bad", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegQueryValueEx(key, "Odd", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // The number in hex(7) is the value type, and 7 is REG_MULTI_SZ.
    EXPECT_EQ(type, REG_MULTI_SZ);
    DWORD values = 0, subkeys = 0;
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    // Bin and Odd; the bad dword left no value behind, not even an empty one.
    EXPECT_EQ(values, 2u);
    RegCloseKey(key);
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &software), ERROR_SUCCESS);
    RegQueryInfoKey(software, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    // Only A: the key with the empty name in its path created nothing below Software.
    EXPECT_EQ(subkeys, 1u);
    RegCloseKey(software);
    // Keys of another root land in that root.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Elsewhere", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, "Lost"), "no");
    RegCloseKey(key);
    // Only REGEDIT4 text is taken.
    EXPECT_EQ(ImportRegText("[HKEY_LOCAL_MACHINE\\X]\n"), ERROR_BAD_FORMAT);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "X", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ReadOnlyHiveReadsButRefusesWriters)
{
    TempRegistry reg;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Maker");
    SetDword(key, "Value", 7);
    RegCloseKey(key);
    ASSERT_EQ(::chmod(reg.Hive("HKEY_LOCAL_MACHINE").c_str(), 0444), 0);

    // Write access is refused at open, not at the first change.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Maker", 0, KEY_READ | KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    // A missing key is reported before the missing permission, so a caller can tell the two apart.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Missing", 0, KEY_WRITE, &key), ERROR_FILE_NOT_FOUND);
    HKEY created = nullptr;
    // KEY_READ does not help here, because making the key is itself a change of the root.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr, &created, nullptr),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Maker", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueEx(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
    RegCloseKey(key);
    // The predefined root handle was never opened with an access mask, so the refusal has to come
    // from the write itself.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, "Root", 1), ERROR_ACCESS_DENIED);

    // Other hives in a writable folder stay writable.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Maker"));
    // A read-only folder makes every hive read-only.
    ASSERT_EQ(::chmod(reg.Folder().c_str(), 0555), 0);
    // TempRegistry's destructor gives the owner the rights back before it removes the folder.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Maker", 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
}

TEST(Registry, SeesChangesMadeByOthersAndKeepsThem)
{
    TempRegistry reg;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Shared");
    SetString(key, "Mine", "1");
    // This read goes through the parent's open connection before the other process writes; a
    // remembered answer would show up as a failure below.
    EXPECT_EQ(QueryString(key, "Theirs"), "<missing>");
    // Another process writes while this one holds its handle and its connection.
    pid_t child = ::fork();
    if (child == 0) {
        HKEY theirs = nullptr;
        // The child opens a handle of its own. Exit code 1 means the open failed, 2 that the write
        // did.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &theirs) != ERROR_SUCCESS) ::_exit(1);
        ::_exit(SetString(theirs, "Theirs", "2") == ERROR_SUCCESS ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Without this check a child that failed would look like a parent that missed the change.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(QueryString(key, "Theirs"), "2");
    // Writing one value must not put back an older state of the key in which Theirs did not exist.
    SetString(key, "Mine", "3");
    EXPECT_EQ(QueryString(key, "Theirs"), "2");
    std::string text;
    ASSERT_EQ(ExportRegText("HKEY_CURRENT_USER\\software\\shared", text), ERROR_SUCCESS);
    // The path was given in lower case, but the text shows the stored spelling. Mine stays ahead
    // of Theirs, since setting it again did not move it.
    EXPECT_EQ(text, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Shared]\n\"Mine\"=\"3\"\n\"Theirs\"=\"2\"\n\n");
    RegCloseKey(key);
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    TempRegistry reg;
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Race"));
    constexpr int kWrites = 60;
    // Runs in a child and returns its exit code: 0 for success, 1 when the key does not open, 2 at
    // the first write that fails. A write that gave up because the other process held the database
    // would thus fail the test.
    auto writer = [](const char* prefix) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 1;
        for (int i = 0; i < kWrites; ++i) {
            std::string name = prefix + std::to_string(i);
            if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 2;
        }
        RegCloseKey(key);
        return 0;
    };
    // Both children are started before the parent waits for either, so their writes can overlap.
    pid_t a = ::fork();
    if (a == 0) ::_exit(writer("a"));
    pid_t b = ::fork();
    if (b == 0) ::_exit(writer("b"));
    int sa = 0, sb = 0;
    ::waitpid(a, &sa, 0);
    ::waitpid(b, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    // The prefixes keep the names apart, so 60 writes from each child must leave 120 values. Fewer
    // would mean that one process overwrote the other's change.
    EXPECT_EQ(values, 2u * kWrites);
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kWrites; ++i) {
            // 99 is outside the written range of 0 to 59, so a query that left v alone could not
            // pass.
            DWORD v = 99, size = 4;
            std::string name = prefix + std::to_string(i);
            ASSERT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    }
    RegCloseKey(key);
}

TEST(Registry, FolderFollowsTheEnvironment)
{
    TempRegistry reg; // restores TOLVANE_REGISTRY afterwards
    EXPECT_EQ(RegistryFolder(), reg.Folder());
    // The texts are copied because the setenv calls below may invalidate what getenv returned.
    std::string oldXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("TOLVANE_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // With the registry's own variable unset, XDG_CONFIG_HOME comes next, then .config below HOME.
    EXPECT_EQ(RegistryFolder(), "/cfg/tolvane/registry");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryFolder(), "/home/someone/.config/tolvane/registry");
    ::unsetenv("HOME");
    // With none of the three variables set, the folder must not fall back to a path that starts
    // with /tmp.
    EXPECT_EQ(RegistryFolder().rfind("/tmp", 0), std::string::npos);
    // A variable that was unset at the start needs nothing here, as the test has already unset it
    // again.
    if (!oldXdg.empty()) ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    if (!oldHome.empty()) ::setenv("HOME", oldHome.c_str(), 1);
}
