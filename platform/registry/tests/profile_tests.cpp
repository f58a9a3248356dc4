/*
 * Tests the INI-file calls and AppProfile against real files in a private folder that TempRegistry
 * makes for each test. WriteText lays down the bytes of an INI file, the profile calls read or
 * change it, and ReadText fetches the result for a comparison that includes the line ends. A bare
 * file name resolves to the registry folder, so a TempRegistry must be alive before the first
 * call. The last test runs AppProfile once over the registry and once over an INI file.
 */
#include "platform/registry/registry.h"
#include "platform/file/save.h"

#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::registry;

namespace {

// The stream closes on return, so the text is in the file before the next profile call opens it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns as many bytes as the call counted, so zeros between list items stay in the result and
// can be compared. The '#' fill shows up in the result if the count runs past what was written.
std::string Get(const char* app, const char* key, const char* def, DWORD size = 256, DWORD* count = nullptr)
{
    std::vector<char> buf(size + 1, '#');
    DWORD n = GetPrivateProfileString(app, key, def, buf.data(), size, "test.ini");
    if (count) *count = n;
    return std::string(buf.data(), n);
}

} // namespace

TEST(IniProfile, ReadsAsWindowsDoes)
{
    TempRegistry reg;
    WriteText(reg.Folder() + "/test.ini",
              "; leading comment\r\n"
              "[Settings]\r\n"
              "  Name =  Some Value  \r\n"
              "Quoted=\"  padded  \"\r\n"
              "Number= -42 apples\r\n"
              "Hex=0x10\r\n"
              "Empty=\r\n"
              "\r\n"
              "[Other]\r\n"
              "a=1\n"
              "b=2\n");
    // Section and key names match in any case, and blanks around a value are trimmed. One pair of
    // quotes is removed but the blanks inside it stay. A default loses its trailing blanks, and a
    // null default reads as an empty text.
    struct Case {
        const char *app, *key, *def, *expected;
    } cases[] = {
        {"settings", "NAME", "x", "Some Value"},
        {"Settings", "Quoted", "x", "  padded  "},
        {"Settings", "Empty", "x", ""},
        {"Settings", "Missing", "dflt  ", "dflt"},
        {"Missing", "Name", nullptr, ""},
        {"Other", "b", "", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(c.app, c.key, c.def), c.expected) << c.app << "/" << c.key;

    // Digits are read up to the first other character, so "-42 apples" gives -42, returned as the
    // unsigned number with the same bits.
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Number", 5, "test.ini"), static_cast<UINT>(-42));
    // Only decimal is read: the number ends at the x, which leaves 0.
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Hex", 5, "test.ini"), 0u);
    // A present value that is not a number is 0; the default is for a missing key only.
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Name", 5, "test.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Empty", 5, "test.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Missing", 5, "test.ini"), 5u);

    // Lists of sections and keys, zero-separated with a final zero.
    DWORD n = 0;
    // Settings and its zero take 9 bytes, Other and its zero 6, which makes 15. The final zero
    // that ends the list is not counted.
    EXPECT_EQ(Get(nullptr, nullptr, "", 256, &n), std::string("Settings\0Other\0", 15));
    EXPECT_EQ(Get("Other", nullptr, "", 256, &n), std::string("a\0b\0", 4));
    // Cut texts: size - 1 for a value, size - 2 for a list.
    EXPECT_EQ(Get("Settings", "Name", "", 5, &n), "Some");
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(Get(nullptr, nullptr, "", 6, &n), std::string("Sett", 4));
    EXPECT_EQ(n, 4u);
    // Earlier items filling the buffer to its last byte leave no room for the next one.
    EXPECT_EQ(Get(nullptr, nullptr, "", 10, &n), std::string("Settings", 8));
    // Settings and its zero take 9 of the 10 bytes and the final zero the last one, so the count
    // is 10 - 2 = 8.
    EXPECT_EQ(n, 8u);
    // The full list with its final zero needs 5 bytes. Size 3 keeps 3 - 2 = 1 byte of names.
    EXPECT_EQ(Get("Other", nullptr, "", 3, &n), "a");
    EXPECT_EQ(n, 1u);
}

// Every buffer size around the item boundaries: a list that fits ends in two zeros; one that does not
// is cut to size - 2 bytes of the zero-separated list, then two zeros, and size - 2 is returned.
TEST(IniProfile, ListsFillEveryBufferSizeAsWindowsDoes)
{
    TempRegistry reg;
    const std::string longName(62, 'A');
    WriteText(reg.Folder() + "/test.ini", "[ab]\r\nx=1\r\n[c]\r\n[" + longName + "]\r\n[S]\r\nkey=1\r\n" +
                                              longName + "=2\r\nB=3\r\n");
    struct Case {
        const char* section;
        std::string list; // the whole list, each name with its zero
    } cases[] = {
        {nullptr, std::string("ab\0c\0", 5) + longName + '\0' + std::string("S\0", 2)},
        {"S", std::string("key\0", 4) + longName + '\0' + std::string("B\0", 2)},
    };
    for (const auto& c : cases) {
        // The lists are 70 and 69 bytes long and fit from sizes 71 and 70 on, so the loop covers
        // the cut sizes, the exact fit and two sizes beyond it.
        for (DWORD size = 1; size <= c.list.size() + 3; ++size) {
            std::vector<char> buf(size + 8, '#');
            DWORD n = GetPrivateProfileString(c.section, nullptr, "", buf.data(), size, "test.ini");
            std::string expected;
            DWORD expectedCount = 0;
            // This case must come first: size - 2 is unsigned and would wrap around for size 1.
            if (size == 1) {
                expected = std::string(1, '\0');
            } else if (c.list.size() + 1 <= size) {
                expected = c.list + '\0';
                expectedCount = static_cast<DWORD>(c.list.size());
            } else {
                // Size 5 on the first list keeps "ab" and its zero, adds two zeros and counts 3.
                // Size 2 keeps nothing and counts 0.
                expected = c.list.substr(0, size - 2) + std::string(2, '\0');
                expectedCount = size - 2;
            }
            EXPECT_EQ(n, expectedCount) << "size " << size;
            EXPECT_EQ(std::string(buf.data(), expected.size()), expected) << "size " << size;
            // Nothing past the buffer is touched.
            EXPECT_EQ(std::string(buf.data() + size, 8), std::string(8, '#')) << "size " << size;
        }
    }
}

TEST(IniProfile, WritesKeepTheRestOfTheFile)
{
    TempRegistry reg;
    std::string path = reg.Folder() + "/test.ini";
    WriteText(path, "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // The existing line is found in any case and rewritten with the caller's spelling, so x=1
    // becomes X=10. The new key z goes after the last key of its section, ahead of the blank line.
    EXPECT_TRUE(WritePrivateProfileString("a", "X", "10", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("A", "z", "3", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("C", "w", "4", "test.ini"));
    // A null value deletes the key but leaves the [B] header. Deleting a key that is not there
    // also succeeds.
    EXPECT_TRUE(WritePrivateProfileString("B", "y", nullptr, "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("B", "absent", nullptr, "test.ini"));
    EXPECT_EQ(ReadText(path), "; keep me\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\n\r\n[C]\r\nw=4\r\n");
    // A null key removes the whole section; the check on C shows that its neighbours stay.
    EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(Get("A", "z", "gone"), "gone");
    EXPECT_EQ(Get("C", "w", ""), "4");
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", "test.ini"));

    // A new file is made in a new folder given by a Windows-style path.
    std::string winPath = "C:" + reg.Folder() + "\\sub\\new.ini";
    // The path becomes C:\...\sub\new.ini; the call has to drop the drive and turn the backslashes
    // back to reach the same folder.
    for (auto& ch : winPath)
        if (ch == '/') ch = '\\';
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "v", winPath.c_str()));
    EXPECT_EQ(ReadText(reg.Folder() + "/sub/new.ini"), "[S]\r\nk=v\r\n");
}

// A pipe or a device in the INI file's place reads as empty at once, and a file past the profile's
// bound is not read; neither is ever written over. Through a link the file it names is written.
TEST(IniProfile, SpecialFilesAreNotWaitedOnAndLinksAreFollowed)
{
    TempRegistry reg;
    const std::string path = reg.Folder() + "/test.ini";
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(Get("A", "k", "default"), "default");
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", "test.ini"));
    // A save that renames a new file into place would have turned the pipe into a regular file.
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::fifo);
    std::filesystem::remove(path);

    WriteText(path, "[A]\r\nk=kept\r\n");
    // The file still starts with a valid section, but at 16777217 bytes, one more than 16 MiB, its
    // key must read as missing.
    std::filesystem::resize_file(path, (uintmax_t{16} << 20) + 1);
    EXPECT_EQ(Get("A", "k", "default"), "default");
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", "test.ini"));
    EXPECT_EQ(std::filesystem::file_size(path), (uintmax_t{16} << 20) + 1);
    std::filesystem::remove(path);

    std::filesystem::create_directories(reg.Folder() + "/real");
    WriteText(reg.Folder() + "/real/test.ini", "[A]\r\nk=old\r\n");
    // The target is relative, so it resolves from the folder that holds the link.
    std::filesystem::create_symlink("real/test.ini", path);
    EXPECT_EQ(Get("A", "k", "default"), "old");
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "new", "test.ini"));
    // Renaming a new file over the link itself would leave a regular file here and the old text in
    // real/test.ini.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadText(reg.Folder() + "/real/test.ini"), "[A]\r\nk=new\r\n");
}

TEST(IniProfile, AWriteRemovesWhatAKilledWriteLeft)
{
    TempRegistry reg;
    const std::string path = reg.Folder() + "/test.ini";
    WriteText(path, "[A]\r\nx=1\r\n");
    pid_t child = ::fork();
    if (child == 0) {
        // _exit skips destructors, so save cannot clean up and its unfinished file stays in the
        // folder for the parent to find.
        platform::file::SaveTemporary save(path);
        save.Write("[A]", 3);
        ::_exit(0); // dies before the rename, as a killed write does
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Counts names that start with ".test.ini."; rfind with position 0 looks at the start of the
    // name only.
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(reg.Folder()))
            n += e.path().filename().string().rfind(".test.ini.", 0) == 0;
        return n;
    };
    EXPECT_EQ(temporaries(), 1);
    // An ordinary write to the same INI file clears the leftover, and the content comes from
    // test.ini, not from the partial "[A]".
    EXPECT_TRUE(WritePrivateProfileString("A", "x", "2", "test.ini"));
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(ReadText(path), "[A]\r\nx=2\r\n");
}

TEST(AppProfile, RegistryAndIniStores)
{
    TempRegistry reg;
    AppProfile app("CostDesk", "Maker");
    // The object registers itself as the current profile. The one built further down does not take
    // its place while this one lives.
    EXPECT_EQ(AppProfile::Current(), &app);
    EXPECT_EQ(app.GetProfileInt("Settings", "Count", 9), 9u);
    EXPECT_EQ(app.GetProfileString("Settings", "Name", "dflt"), "dflt");
    // A negative number is stored and comes back as the UINT with the same bits.
    EXPECT_TRUE(app.WriteProfileInt("Settings", "Count", -3));
    EXPECT_TRUE(app.WriteProfileString("Settings", "Name", "Joe"));
    EXPECT_EQ(app.GetProfileInt("Settings", "Count", 9), static_cast<UINT>(-3));
    EXPECT_EQ(app.GetProfileString("Settings", "Name"), "Joe");
    // A text value is not a number.
    EXPECT_EQ(app.GetProfileInt("Settings", "Name", 9), 9u);
    HKEY key = nullptr;
    // The registry path puts the second constructor argument ahead of the first, then the section
    // as the last key.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Maker\\CostDesk\\Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A null value deletes one entry; the null key below deletes the section, and its registry key
    // is gone afterwards.
    EXPECT_TRUE(app.WriteProfileString("Settings", "Name", nullptr));
    EXPECT_EQ(app.GetProfileString("Settings", "Name", "gone"), "gone");
    EXPECT_TRUE(app.WriteProfileString("Settings", nullptr, nullptr));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Maker\\CostDesk\\Settings", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    // With a single file name the same calls go to an INI file in the registry folder, where the
    // number is kept as decimal text.
    AppProfile ini("prog.ini");
    EXPECT_EQ(AppProfile::Current(), &app);
    EXPECT_TRUE(ini.WriteProfileInt("Sec", "N", 12));
    EXPECT_EQ(ini.GetProfileInt("Sec", "N", 0), 12u);
    EXPECT_EQ(ReadText(reg.Folder() + "/prog.ini"), "[Sec]\r\nN=12\r\n");
}
