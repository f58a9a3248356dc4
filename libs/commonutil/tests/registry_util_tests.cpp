/*
 * Checks the registry helpers against a scratch registry: reading a value as text, exporting,
 * copying and deleting key trees, a machine-wide settings store, numbered string lists, the
 * library path behind a ProgID, and also class id text and file versions. Every test except the
 * class id and version ones starts with a TempRegistry, seeds keys through the small setters and
 * then looks at return codes and at what is left in the registry. The setters close their key
 * again before returning, so they hold no handle while the code under test runs. Most tests are
 * sequences in which later expectations rest on values that earlier steps wrote, so steps cannot
 * be reordered or dropped on their own.
 */
#include "libs/commonutil/RegistryUtil.h"

#include "cmake/TestEnv.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/version/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>

using namespace platform::registry;

namespace {

// Opens the key if it exists and creates it otherwise, so tests can name the same path repeatedly.
// The caller owns the handle and must close it. A failure is recorded, but the function still
// returns, since gtest's ASSERT macros cannot be used in a function that returns a value.
HKEY Create(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// A null name writes the key's default value, which the ProgID test relies on. The type parameter
// lets the same helper store REG_EXPAND_SZ.
void SetString(HKEY root, const std::string& path, const char* name, const std::string& text, DWORD type = REG_SZ)
{
    HKEY key = Create(root, path);
    // The size counts the terminating null, so "hello" is stored as 6 bytes.
    RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void SetDword(HKEY root, const std::string& path, const char* name, DWORD value)
{
    HKEY key = Create(root, path);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

// Stores exactly the bytes given, with no terminator added. The 2049-byte values used to pass the
// 2048-byte limit depend on that.
void SetBinary(HKEY root, const std::string& path, const char* name, const std::string& bytes)
{
    HKEY key = Create(root, path);
    RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

// Any failure to open counts as absent, not only a missing key.
bool KeyExists(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

} // namespace

// The value's type decides the text: strings come back as stored, numbers in signed decimal, and
// binary data, a missing value or a missing key as empty text. "%HOME%\x" must come back with the
// variable unexpanded.
TEST(RegistryUtil, GetRegistryStringByType)
{
    TempRegistry reg;
    SetString(HKEY_LOCAL_MACHINE, "Software\\T", "Text", "hello");
    SetString(HKEY_LOCAL_MACHINE, "Software\\T", "Expand", "%HOME%\\x", REG_EXPAND_SZ);
    SetDword(HKEY_LOCAL_MACHINE, "Software\\T", "Answer", 42);
    // All 32 bits set reads as -1 when signed and as 4294967295 when unsigned, so this value tells
    // the two conversions apart.
    SetDword(HKEY_LOCAL_MACHINE, "Software\\T", "Minus", 0xFFFFFFFFu);
    SetBinary(HKEY_LOCAL_MACHINE, "Software\\T", "Bin", "abc");
    struct Case {
        const char *subKey, *name, *expected;
    } cases[] = {
        {"Software\\T", "Text", "hello"},   {"Software\\T", "Expand", "%HOME%\\x"}, {"Software\\T", "Answer", "42"},
        {"Software\\T", "Minus", "-1"},     {"Software\\T", "Bin", ""},             {"Software\\T", "None", ""},
        {"Software\\None", "Text", ""},
    };
    // The fourth argument must not come back as a default: the missing value and the missing key
    // expect empty text, not "unused".
    for (const auto& c : cases)
        EXPECT_EQ(GetRegistryString(HKEY_LOCAL_MACHINE, c.subKey, c.name, "unused"), c.expected) << c.name;
}

// Pins the layout to the character: a key's own values come first, in the order they were written,
// then its subkeys, each with everything below it before the next one. Another is listed before
// Prog although it was created later, so subkeys do not follow creation order. A blank line
// separates keys, and none follows the last.
TEST(RegistryUtil, ExportGivesTheExactText)
{
    TempRegistry reg;
    SetString(HKEY_CURRENT_USER, "Software\\Maker", "Name", "Joe");
    SetDword(HKEY_CURRENT_USER, "Software\\Maker", "Count", 255);
    // Numbers are exported in hex and in signed decimal: 0xFFFFFFFE gives "fffffffe (-2)", 255
    // gives "ff (255)".
    SetDword(HKEY_CURRENT_USER, "Software\\Maker", "Neg", 0xFFFFFFFEu);
    SetBinary(HKEY_CURRENT_USER, "Software\\Maker", "Blob", "xy");
    SetString(HKEY_CURRENT_USER, "Software\\Maker\\Prog", "Path", "C:\\x", REG_EXPAND_SZ);
    // A value of this name is exported as "(hidden)", so its stored text must not show up in the
    // output.
    SetString(HKEY_CURRENT_USER, "Software\\Maker\\Prog", "PASSWORD", "c2VjcmV0");
    // Keys without values still get their header line in the export. Create hands over an open
    // handle, hence the immediate close.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Maker\\Prog\\Deep"));
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Maker\\Another"));
    // Starts at a value that is not success, so the 0 expected below must have been written by the
    // call.
    LONG error = -1;
    EXPECT_EQ(ExportRegistrySettings("HKEY_CURRENT_USER", HKEY_CURRENT_USER, "Software\\Maker", error),
              "[HKEY_CURRENT_USER\\Software\\Maker]\n"
              "\"Name\"=\"Joe\"\n"
              "\"Count\"=dword:ff (255)\n"
              "\"Neg\"=dword:fffffffe (-2)\n"
              "\"Blob\" = Unsupported Type (3)\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Maker\\Another]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Maker\\Prog]\n"
              "\"Path\"=\"C:\\x\"\n"
              "\"PASSWORD\"=(hidden)\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Maker\\Prog\\Deep]\n");
    EXPECT_EQ(error, 0);

    // A missing key is not an error: the result is one "not found" line and error is 0. The first
    // argument is only a label and is printed as given, here "HKLM".
    EXPECT_EQ(ExportRegistrySettings("HKLM", HKEY_LOCAL_MACHINE, "Software\\Gone", error),
              "[HKLM\\Software\\Gone] -- not found\n");
    EXPECT_EQ(error, 0);

    // A value longer than the 2048-byte buffer fails the whole export.
    SetBinary(HKEY_CURRENT_USER, "Software\\Maker\\Prog\\Deep", "Huge", std::string(2049, 'h'));
    EXPECT_EQ(ExportRegistrySettings("HKEY_CURRENT_USER", HKEY_CURRENT_USER, "Software\\Maker", error), "");
    EXPECT_EQ(error, ERROR_MORE_DATA);
}

// The last three arguments are, in order, overwrite, treat empty as missing, and clear the target
// first. Each copy works on the target the previous one left, so the expected values show what
// changed between calls.
TEST(RegistryUtil, CopyKeepsFillsRecursesAndRollsBack)
{
    TempRegistry reg;
    const std::string src = "Software\\Source", dst = "Software\\Target";
    // "Kept" has text on both sides, "Filled" is empty in the target and "Added" exists only in
    // the source. Sub repeats the first two one level down, where different rules apply.
    SetString(HKEY_LOCAL_MACHINE, src, "Kept", "new");
    SetString(HKEY_LOCAL_MACHINE, src, "Filled", "new");
    SetString(HKEY_LOCAL_MACHINE, src, "Added", "new");
    SetDword(HKEY_LOCAL_MACHINE, src, "Number", 5);
    SetString(HKEY_LOCAL_MACHINE, src + "\\Sub", "SubKept", "new");
    SetString(HKEY_LOCAL_MACHINE, src + "\\Sub", "SubFilled", "new");
    SetString(HKEY_LOCAL_MACHINE, src + "\\Sub\\Deeper", "Leaf", "new");
    SetString(HKEY_CURRENT_USER, dst, "Kept", "old");
    SetString(HKEY_CURRENT_USER, dst, "Filled", "");
    SetString(HKEY_CURRENT_USER, dst + "\\Sub", "SubKept", "old");
    SetString(HKEY_CURRENT_USER, dst + "\\Sub", "SubFilled", "");

    // Without overwrite and without empty-as-missing at the top; subkeys always fill empties.
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, src, HKEY_CURRENT_USER, dst, FALSE, FALSE, FALSE), 0);
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Kept"), "old");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Filled"), "");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Added"), "new");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Number"), "5");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst + "\\Sub", "SubKept"), "old");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst + "\\Sub", "SubFilled"), "new");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst + "\\Sub\\Deeper", "Leaf"), "new");

    // Empty-as-missing fills the top-level empty text; overwrite replaces at the top only.
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, src, HKEY_CURRENT_USER, dst, FALSE, TRUE, FALSE), 0);
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Filled"), "new");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Kept"), "old");
    // Overwrite turns the top-level "Kept" from old to new, while "SubKept" one level down stays
    // old.
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, src, HKEY_CURRENT_USER, dst, TRUE, FALSE, FALSE), 0);
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Kept"), "new");
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst + "\\Sub", "SubKept"), "old");

    // Clear-first removes what the source does not have.
    SetString(HKEY_CURRENT_USER, dst, "Extra", "x");
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, src, HKEY_CURRENT_USER, dst, FALSE, FALSE, TRUE), 0);
    // "Extra" held "x" just before the call, so empty text here means the value is gone.
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst, "Extra"), "");
    // SubKept survived even the overwriting copy. It is new now because clearing took the target's
    // subkeys too, leaving nothing to keep.
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, dst + "\\Sub", "SubKept"), "new");

    // An error deep down removes a target this call created, subkeys and all ...
    SetBinary(HKEY_LOCAL_MACHINE, src + "\\Sub\\Deeper", "Huge", std::string(2049, 'h'));
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, src, HKEY_CURRENT_USER, "Software\\Fresh", FALSE, FALSE, FALSE),
              ERROR_MORE_DATA);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Fresh"));
    // ... but leaves a target that was there before.
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, src, HKEY_CURRENT_USER, dst, FALSE, FALSE, FALSE),
              ERROR_MORE_DATA);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, dst));
    // With no source key the call fails and must not leave an empty target behind.
    EXPECT_EQ(CopyRegistrySettings(HKEY_LOCAL_MACHINE, "Software\\Nothing", HKEY_CURRENT_USER, "Software\\X", FALSE,
                                   FALSE, FALSE),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\X"));
}

// The tree has two branches below Z and is up to three levels deep, so deletion has to handle
// siblings as well as nesting.
TEST(RegistryUtil, ZapDeletesTheWholeTree)
{
    TempRegistry reg;
    // Creating a path also creates the keys along it, so Z\a and Z\a\b exist without any values of
    // their own.
    for (const char* path : {"Software\\Z\\a\\b\\c", "Software\\Z\\a\\d", "Software\\Z\\e"})
        SetString(HKEY_CURRENT_USER, path, "v", "1");
    EXPECT_EQ(ZapRegistrySettings(HKEY_CURRENT_USER, "Software\\Z"), 0);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Z"));
    // The parent of the deleted key must stay.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software"));
    // Deleting a tree that is already gone reports "not found" rather than success.
    EXPECT_EQ(ZapRegistrySettings(HKEY_CURRENT_USER, "Software\\Z"), ERROR_FILE_NOT_FOUND);
}

// Runs the same store in three states: a writable hive, a hive file made read-only, and an INI
// file in place of the registry.
TEST(RegistryUtil, MachineStoreReadsWhenItCannotWrite)
{
    TempRegistry reg;
    CMachineRegistryApp app("CostDesk", "Maker");
    EXPECT_EQ(app.GetMachineProfileInt("Settings", "Frequency", 5000), 5000u);
    // A null default is allowed and gives empty text.
    EXPECT_EQ(app.GetMachineProfileString("Settings", "Folder", nullptr), "");
    EXPECT_TRUE(app.WriteMachineProfileInt("Settings", "Frequency", 250));
    EXPECT_TRUE(app.WriteMachineProfileString("Settings", "Folder", "/opt/x"));
    // A null entry name is refused and reported as a failed write.
    EXPECT_FALSE(app.WriteMachineProfileString("Settings", nullptr, "v"));
    // The path under software is built from the second constructor argument, then the first, then
    // the section. Reading it directly proves where the store writes.
    EXPECT_EQ(GetRegistryString(HKEY_LOCAL_MACHINE, "software\\Maker\\CostDesk\\Settings", "Frequency"), "250");
    EXPECT_EQ(app.GetMachineProfileInt("Settings", "Frequency", 5000), 250u);
    EXPECT_EQ(app.GetMachineProfileString("Settings", "Folder", "d"), "/opt/x");
    // A text gives its leading decimal number, or the default when it starts with none; other
    // types give the default.
    struct TextCase {
        const char* text;
        UINT expected;
    } const texts[] = {{"0", 0u}, {"ab", 1u}, {"12abc", 12u}, {" 7", 7u}, {"-3", static_cast<UINT>(-3)},
                       {"", 1u}, {"/opt/x", 1u}, {"123456789012", static_cast<UINT>(123456789012ull)}};
    // The default of 1 differs from the parsed 0, so "0" is told apart from text without a number.
    // Results wrap to 32 bits: "-3" gives 4294967293 and "123456789012" gives 3197704724.
    for (const TextCase& c : texts) {
        EXPECT_TRUE(app.WriteMachineProfileString("Settings", "Switch", c.text));
        EXPECT_EQ(app.GetMachineProfileInt("Settings", "Switch", 1), c.expected) << c.text;
    }
    {
        // The caller owns this handle and closes it below.
        HKEY key = app.GetMachineSectionKey("Settings");
        ASSERT_NE(key, nullptr);
        // Read as a little-endian number the first four bytes are 1, so a reader that ignored the
        // type would return 1 instead of the default 5. The DWORD stored with only 2 of its 4
        // bytes must give the default as well.
        const BYTE bytes[6] = {1, 0, 0, 0, 9, 9};
        ASSERT_EQ(RegSetValueEx(key, "Binary", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, "ShortDword", 0, REG_DWORD, bytes, 2), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(app.GetMachineProfileInt("Settings", "Binary", 5), 5u);
        EXPECT_EQ(app.GetMachineProfileInt("Settings", "ShortDword", 5), 5u);
    }

    // From here the hive file can be read but not written: reads must keep working while writes
    // report failure.
    ASSERT_EQ(::chmod(reg.Hive("HKEY_LOCAL_MACHINE").c_str(), 0444), 0);
    EXPECT_EQ(app.GetMachineProfileInt("Settings", "Frequency", 5000), 250u);
    EXPECT_EQ(app.GetMachineProfileString("Settings", "Folder", "d"), "/opt/x");
    EXPECT_FALSE(app.WriteMachineProfileInt("Settings", "Frequency", 1));
    EXPECT_FALSE(app.WriteMachineProfileString("Settings", "Folder", nullptr));
    EXPECT_EQ(app.GetMachineProfileInt("Missing", "Frequency", 7), 7u);
    // A section key must still be handed out although the hive no longer accepts writes.
    HKEY key = app.GetMachineSectionKey("Settings");
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);

    // Without a registry key the store is the profile's INI file.
    CMachineRegistryApp ini("machine.ini");
    EXPECT_TRUE(ini.WriteMachineProfileInt("S", "N", -4));
    // The number is returned unsigned, so -4 comes back as 4294967292.
    EXPECT_EQ(ini.GetMachineProfileInt("S", "N", 0), static_cast<UINT>(-4));
    EXPECT_TRUE(ini.WriteMachineProfileString("S", "T", "text"));
    EXPECT_EQ(ini.GetMachineProfileString("S", "T", nullptr), "text");
    EXPECT_EQ(ini.GetMachineProfileString("S", "U", nullptr), "");
}

// Items are stored as the prefix plus an index counted from 0, and loading stops at the first
// index that is missing.
TEST(RegistryUtil, StringArraysStopAtTheFirstGap)
{
    TempRegistry reg;
    platform::registry::AppProfile app("CostDesk", "Maker");
    // The array functions take no profile argument and work on the current one, so the object
    // registered here has to stay alive while they are called.
    platform::registry::AppProfile::SetCurrent(&app);
    app.WriteProfileString("Recent", "File0", "a");
    app.WriteProfileString("Recent", "File1", "b");
    // File2 is left out on purpose: "d" lies behind the gap and must not be loaded.
    app.WriteProfileString("Recent", "File3", "d");
    // Loading has to replace the vector's contents, not append to them.
    std::vector<std::string> items{"stale"};
    EXPECT_EQ(LoadRegistryStringArray("Recent", "File", items), S_OK);
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));

    EXPECT_EQ(SaveRegistryStringArray("Recent", "File", {"x"}), S_OK);
    EXPECT_EQ(LoadRegistryStringArray("Recent", "File", items), S_OK);
    EXPECT_EQ(items, (std::vector<std::string>{"x"}));
    // Saving a shorter list also removes old entries behind a gap, not just those a load would
    // have found.
    EXPECT_EQ(app.GetProfileString("Recent", "File3", "gone"), "gone");

    platform::registry::AppProfile ini("recent.ini");
    platform::registry::AppProfile::SetCurrent(&ini);
    // The INI store must behave the same way: after three items, saving one leaves exactly one.
    EXPECT_EQ(SaveRegistryStringArray("Recent", "File", {"1", "2", "3"}), S_OK);
    EXPECT_EQ(SaveRegistryStringArray("Recent", "File", {"9"}), S_OK);
    EXPECT_EQ(LoadRegistryStringArray("Recent", "File", items), S_OK);
    EXPECT_EQ(items, (std::vector<std::string>{"9"}));
    // Unregisters the profile before the local objects it pointed to go out of scope. With no
    // current profile, loading fails.
    platform::registry::AppProfile::SetCurrent(nullptr);
    EXPECT_EQ(LoadRegistryStringArray("Recent", "File", items), E_FAIL);
}

// The lookup goes from the ProgID's CLSID key to the class id, and from there to the library path
// in that class's InprocServer32 key. The test adds one link at a time and checks the result after
// each.
TEST(RegistryUtil, ServerPathOfAProgId)
{
    TempRegistry reg;
    const std::string clsid = "{6A1F3C21-7B2D-4E11-9A01-102233445599}";
    std::string path = "unchanged";
    EXPECT_EQ(ProgIdtoInprocServerPath("Maker.Thing.1", path), E_FAIL);
    // The two-argument form leaves the output alone on failure, while the one-argument form
    // returns empty text.
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(ProgIdtoInprocServerPath("Maker.Thing.1"), "");

    SetString(HKEY_CLASSES_ROOT, "Maker.Thing.1\\CLSID", nullptr, clsid);
    EXPECT_EQ(ProgIdtoInprocServerPath("Maker.Thing.1"), "");
    // Without a default value, a value named InprocServer32 inside the key of the same name serves
    // as the path. The lower-case ProgID below shows that key names match regardless of case.
    SetString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "InprocServer32", "/opt/fallback.so");
    EXPECT_EQ(ProgIdtoInprocServerPath("maker.thing.1"), "/opt/fallback.so");
    // Once the default value exists it wins over the named one.
    SetString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr, "/opt/thing.so");
    EXPECT_EQ(ProgIdtoInprocServerPath("Maker.Thing.1", path), S_OK);
    EXPECT_EQ(path, "/opt/thing.so");
    // A path of 600 characters is refused rather than cut short, and the named fallback, still
    // present, is not used in its place.
    SetString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr, std::string(600, 'p'));
    EXPECT_EQ(ProgIdtoInprocServerPath("Maker.Thing.1", path), E_FAIL);
    SetDword(HKEY_CLASSES_ROOT, "Maker.Thing.1\\CLSID", nullptr, 1);
    EXPECT_EQ(ProgIdtoInprocServerPath("Maker.Thing.1", path), E_FAIL);
}

TEST(RegistryUtil, ClassIdText)
{
    // The first two bytes of the last array form the fourth group, 9A01, and the other six the
    // fifth. The final 0xAB makes the case of the hex digits visible: text is written in upper
    // case, but lower case is accepted when parsing.
    const CLSID id{0x6A1F3C21, 0x7B2D, 0x4E11, {0x9A, 0x01, 0x10, 0x22, 0x33, 0x44, 0x55, 0xAB}};
    EXPECT_EQ(CStringFromCLSID(id), "{6A1F3C21-7B2D-4E11-9A01-1022334455AB}");
    EXPECT_EQ(GuidToBSTR(id), "{6A1F3C21-7B2D-4E11-9A01-1022334455AB}");
    EXPECT_EQ(CLSIDFromCString("{6a1f3c21-7b2d-4e11-9a01-1022334455ab}"), id);
    // Empty or malformed text gives GUID_NULL rather than an error.
    EXPECT_EQ(CLSIDFromCString(""), GUID_NULL);
    EXPECT_EQ(CLSIDFromCString("{not a class id}"), GUID_NULL);
}

TEST(RegistryUtil, VersionsOfFiles)
{
    DWORD ms = 1, ls = 2;
    ASSERT_TRUE(GetVersionInfoOfFile(TestEnv("VERSIONED_LIBRARY"), ms, ls));
    // Each DWORD packs two version parts, the first in the upper 16 bits: 1.2 is 0x00010002. The
    // third part, 40000, does not fit a signed 16-bit number, so signed handling would print
    // -25536.
    EXPECT_EQ(ms, 0x00010002u);
    EXPECT_EQ(ls, (40000u << 16) | 4u);
    std::string text;
    ASSERT_TRUE(GetVersionInfoStringOfFile(TestEnv("VERSIONED_LIBRARY"), text));
    EXPECT_EQ(text, "1.2.40000.4");
    ASSERT_TRUE(GetVersionCommentOfFile(TestEnv("VERSIONED_LIBRARY"), text));
    EXPECT_EQ(text, "Built \"here\"\\today");
    // Only the first two version parts are returned; 40000.4 is left out.
    EXPECT_EQ(GetDllVersion(TestEnv("VERSIONED_LIBRARY")), 0x00010002u);
    EXPECT_EQ(GetDllVersion("version_test_stamped.dll"), 0x00010002u); // libversion_test_stamped.so beside us

    ms = ls = 9;
    EXPECT_FALSE(GetVersionInfoOfFile("/no/such/file", ms, ls));
    // The numeric form leaves its outputs untouched on failure, whereas the text form below clears
    // its output.
    EXPECT_EQ(ms, 9u);
    text = "x";
    // This is the running test program: a file that exists but yields no version text.
    EXPECT_FALSE(GetVersionInfoStringOfFile("/proc/self/exe", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(GetDllVersion("no_such_library.dll"), 0u);

    // Comment tables: 040904B0 wins over 040904E4; either alone is found.
    platform::version::VersionRecord record;
    // The table that should lose is listed first, so a reader that simply took the first match
    // would return "ansi".
    record.strings = {{"040904E4", "Comments", "ansi"}, {"040904B0", "Comments", "unicode"}};
    auto bytes = platform::version::EncodeVersionRecord(record);
    std::string path = ::testing::TempDir() + "comments.bin";
    // Each call replaces the whole file, so the same path serves for every record.
    auto write = [&](const std::vector<uint8_t>& b) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write(bytes);
    ASSERT_TRUE(GetVersionCommentOfFile(path, text));
    EXPECT_EQ(text, "unicode");
    record.strings = {{"040904E4", "Comments", "ansi"}};
    write(platform::version::EncodeVersionRecord(record));
    ASSERT_TRUE(GetVersionCommentOfFile(path, text));
    EXPECT_EQ(text, "ansi");
    // A table in another language is not accepted as a substitute, even though it has a comment.
    record.strings = {{"040704E4", "Comments", "german"}};
    write(platform::version::EncodeVersionRecord(record));
    EXPECT_FALSE(GetVersionCommentOfFile(path, text));

    // The result is 6.10, packed as 0x0006000A. With the major part in the upper half, a plain
    // comparison orders versions: 6.0 is not later, 7.0 is.
    EXPECT_EQ(GetDllVersion("comctl32.dll"), (6u << 16) | 10u);
    EXPECT_TRUE(IsCommonControlsVersionOrLater((6u << 16) | 0u));
    EXPECT_FALSE(IsCommonControlsVersionOrLater((7u << 16) | 0u));
}
