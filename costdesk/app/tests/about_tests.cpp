/*
 * These tests check what the about box shows and sends: its version, name, memory and disk lines,
 * the support mail, the component report and the resizing of the component window. Mail goes to a
 * recording service instead of being sent. The report test builds its own program and plug-in
 * folders and class registrations, then passes them through ComponentProbes, FindComponents and
 * ComponentReport and compares the whole HTML text. The files and registrations have to exist
 * before the probes run, since a component whose file is absent gets no row.
 */
#include "costdesk/app/AboutBox.h"
#include "costdesk/app/ComponentVersions.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/version/version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace about;
using namespace platform::registry;
namespace fs = std::filesystem;

namespace {

// Creates the key under HKEY_CLASSES_ROOT if needed and sets its unnamed value. The ASSERT leaves
// only this helper on failure: the calling test goes on, with the failure recorded.
void SetDefault(const std::string& path, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null value name selects the key's default value, and the size counts the terminating
    // zero, as REG_SZ data requires.
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// Writes the two links of a COM class lookup: the ProgID leads to the class id, and the class id
// leads to the server's path. The path is not checked, so a test can register a server that does
// not exist.
void RegisterClass(const std::string& progId, const std::string& clsid, const std::string& server)
{
    SetDefault(progId + "\\CLSID", clsid);
    SetDefault("CLSID\\" + clsid + "\\InprocServer32", server);
}

// A file of some bytes, with a version record when versions are given.
void WriteFile(const fs::path& path, uint32_t ms = 0, uint32_t ls = 0, const std::string& comment = {})
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // These 12 bytes are the whole file when no versions are given, hence the size 12 in the
    // expected report rows. With versions, the record starts after them and not at the start of
    // the file.
    out << "binary head ";
    // Both halves zero means no record at all, so a comment passed without versions is dropped.
    if (ms || ls) {
        platform::version::VersionRecord record;
        record.fileVersionMS = record.productVersionMS = ms;
        record.fileVersionLS = record.productVersionLS = ls;
        // An empty comment adds no string to the record; the report then shows N/A in the Comment
        // column.
        if (!comment.empty()) record.strings.push_back({"040904E4", "Comments", comment});
        auto bytes = platform::version::EncodeVersionRecord(record);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Makes a folder with a unique name for one test and deletes it with all its content when the
// object goes out of scope.
struct TempFolder {
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "about-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a string
        // that can be modified.
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// Keeps each message it is given instead of sending it. Tests set available and result to choose
// what the sender sees; a message is recorded whatever result says.
class RecordingMail : public MailService {
public:
    bool IsMailAvailable() const override { return available; }
    int SendMailWithAttachments(const std::string& recipient, const std::string& subject, const std::string& body,
                                const std::vector<std::string>& paths, const std::vector<std::string>& names) override
    {
        sent.push_back({recipient, subject, body, paths, names});
        return result;
    }
    bool available = true;
    int result = 0;
    std::vector<Mail> sent;
};

} // namespace

TEST(AboutBoxTexts, VersionNamesMemoryAndDisk)
{
    // Each 32-bit half holds two 16-bit parts, high word first. Parts are padded to at least two
    // digits but not cut, so 100 and 65535 appear whole.
    EXPECT_EQ(VersionLine(1u << 16 | 2, 3u << 16 | 40), "Version 01.02.03.40");
    EXPECT_EQ(VersionLine(100u << 16 | 2, 3u << 16 | 65535), "Version 100.02.03.65535");

    // Without an edition the program's name goes in the subtitle and the title stays empty; with
    // one, the name moves up to the title.
    NameLines names = AboutNames("CostDesk");
    EXPECT_EQ(names.caption, "About CostDesk");
    EXPECT_EQ(names.title, "");
    EXPECT_EQ(names.subtitle, "CostDesk");
    names = AboutNames("CostDesk", "Edition");
    EXPECT_EQ(names.title, "CostDesk");
    EXPECT_EQ(names.subtitle, "Edition");

    // Bytes are divided by 1024 and rounded down: 2047 bytes give 1 KB.
    EXPECT_EQ(MemoryLine(8ull << 30), "Physical Memory: 8388608 KB");
    EXPECT_EQ(MemoryLine(2047), "Physical Memory: 1 KB");
    // More than 4 GiB free is shown exactly, in 64 bits.
    EXPECT_EQ(DiskLine(DiskSpace{(5ull << 30) + 4096, "/home"}), "Free Disk Space: 5242884 KB Free on /home");
    EXPECT_EQ(DiskLine(std::nullopt), "Unavailable");

    // This machine: some memory, and the folder's file system with a mount point above it.
    EXPECT_GT(PhysicalMemoryBytes(), 0u);
    auto space = FreeDiskSpace(fs::temp_directory_path().string());
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(space->mountPoint.front(), '/');
    EXPECT_TRUE(fs::temp_directory_path().string().starts_with(space->mountPoint));
    EXPECT_FALSE(FreeDiskSpace("/no/such/folder").has_value());
}

TEST(AboutBoxMail, MissingLogsAreNotedAndNotAttached)
{
    RecordingMail mail;
    Mail message = SupportLogMail("/opt/tolvane/bin/", "", "help@example.test", [](const std::string&) { return false; });
    ASSERT_EQ(SendSupportLogs(&mail, message), 0);
    ASSERT_EQ(mail.sent.size(), 1u);
    const Mail& sent = mail.sent[0];
    EXPECT_EQ(sent.recipient, "help@example.test");
    EXPECT_EQ(sent.subject, "PVK Technical Support Data");
    EXPECT_EQ(sent.body, "Please find my technical support log attached."
                         "\nUnable to locate areafactors_support.log\n"
                         "\nUnable to locate support_downloader.log\n"
                         "\nUnable to locate support_downloader.bak\n"
                         "\nUnable to locate support_updater.log\n"
                         "\nUnable to locate support_updater.bak\n");
    // The message keeps all seven slots when every log is missing: the paths are empty but the
    // names stay. Only five of the seven are noted in the body; the shared log in slot 5 is one
    // that goes unmentioned.
    EXPECT_EQ(sent.paths, std::vector<std::string>(7));
    EXPECT_EQ(sent.names.size(), 7u);

    // Logs that exist are attached under their names; the plug-in's log lies beside the plug-in.
    std::vector<std::string> asked;
    // The folder comes without a trailing slash here and with one above; the paths asked for must
    // have exactly one separator either way.
    message = SupportLogMail("/opt/tolvane/bin", "/opt/plugins", "x", [&](const std::string& p) {
        asked.push_back(p);
        return p.find("updater") == std::string::npos;
    });
    EXPECT_EQ(asked[0], "/opt/plugins/log/areafactors_support.log");
    EXPECT_EQ(asked[5], "/opt/tolvane/bin/shared/kwd_support.log");
    EXPECT_EQ(message.paths[1], "/opt/tolvane/bin/log/kwd_support_downloader.log");
    EXPECT_EQ(message.paths[3], "");
    EXPECT_EQ(message.names[5], "shared_kwd_support.log");
    EXPECT_EQ(message.body, "Please find my technical support log attached."
                            "\nUnable to locate support_updater.log\n\nUnable to locate support_updater.bak\n");

    // Nothing goes out without a mail tool.
    mail.available = false;
    EXPECT_EQ(SendSupportLogs(&mail, message), -1);
    EXPECT_EQ(SendSupportLogs(nullptr, message), -1);
    EXPECT_EQ(mail.sent.size(), 1u);
}

TEST(ComponentVersionsReport, FixtureProbesGiveExactRows)
{
    TempRegistry registry;
    TempFolder folder;
    const fs::path program = folder.path / "bin";
    const fs::path plugins = folder.path / "plugins";
    WriteFile(program / "CostDesk", 1u << 16 | 2, 3u << 16 | 40, "Build <7> & \"final\"");
    WriteFile(program / "libCommonUtil.so"); // no version record
    WriteFile(plugins / "libAreaFactors.so", 5u << 16, 1);
    WriteFile(plugins / "areafactors.cfg");
    RegisterClass("AreaFactors.CAreaModsMatrix2007", "{11111111-2222-3333-4444-555555555555}",
                  (plugins / "libAreaFactors.so").string());
    // Registered but its server file is gone; and Downloader.Download is not registered at all.
    RegisterClass("EstReader.QLTConverter", "{11111111-2222-3333-4444-666666666666}",
                  (plugins / "libEstReader.so").string());

    auto probes = ComponentProbes(program.string());
    EXPECT_EQ(probes.size(), 26u);
    auto rows = FindComponents(probes);
    ASSERT_EQ(rows.size(), 4u);
    // The date depends on when the test runs, so only its length and first separator are checked
    // here. The expected rows take their dates from the same function.
    std::string date = FileDateText((program / "CostDesk").string());
    EXPECT_EQ(date.size(), 19u);
    EXPECT_EQ(date[2], '/');

    // Probe order: the plug-in class, the program, the unversioned library, the data file.
    const std::string expected =
        "<HTML><BODY><TABLE bgcolor=\"#d0d0d0\" border=\"2\" Title = \"Pravik Component Versions\" Cellpadding=\"2\" "
        "cellspacing=\"2\">\n"
        "<TR bgcolor=\"#707070\" ><TD>FileName</TD><TD>Version</TD><TD>Size</TD><TD>Date</TD><TD>Comment</TD>"
        "<TD>Module</TD><TD>Path</TD></TR>\n"
        "<TR><TD>libAreaFactors.so</TD><TD>5.0.0.1</TD><TD>" + std::to_string(fs::file_size(plugins / "libAreaFactors.so")) +
        "</TD><TD>" + FileDateText((plugins / "libAreaFactors.so").string()) +
        "</TD><TD>N/A</TD><TD>AreaFactors.CAreaModsMatrix2007</TD><TD>" + (plugins / "libAreaFactors.so").string() +
        "</TD></TR>\n"
        "<TR><TD>CostDesk</TD><TD>1.2.3.40</TD><TD>" + std::to_string(fs::file_size(program / "CostDesk")) + "</TD><TD>" +
        date + "</TD><TD>Build &lt;7&gt; &amp; &quot;final&quot;</TD><TD></TD><TD>" + (program / "CostDesk").string() +
        "</TD></TR>\n"
        "<TR><TD>libCommonUtil.so</TD><TD>N/A</TD><TD>12</TD><TD>" +
        FileDateText((program / "libCommonUtil.so").string()) + "</TD><TD>N/A</TD><TD></TD><TD>" +
        (program / "libCommonUtil.so").string() + "</TD></TR>\n"
        "<TR><TD>areafactors.cfg</TD><TD>N/A</TD><TD>12</TD><TD>" + FileDateText((plugins / "areafactors.cfg").string()) +
        "</TD><TD>N/A</TD><TD>areafactors.cfg</TD><TD>" + (plugins / "areafactors.cfg").string() + "</TD></TR>\n"
        "</TABLE></BODY></HTML>";
    EXPECT_EQ(ComponentReport(rows), expected);
    EXPECT_EQ(FileDateText((folder.path / "missing").string()), "N/A");
}

TEST(ComponentVersionsLayout, ResizeKeepsGapsAndSpacing)
{
    const Rect client{0, 0, 372, 281};
    const ComponentLayout initial{{9, 10, 363, 236}, {201, 245, 279, 271}, {285, 245, 363, 271}};
    struct Case {
        int cx, cy;
        int okLeft, emailLeft;
    } const cases[] = {
        {900, 500, 274, 548}, // two thirds of the free width
        {372, 281, 98, 213},  // OK's right edge 176 plus a tenth, 37
        {200, 300, 40, 138},
    };
    // The expected lefts follow from the 78-pixel button width. At 900, 822 are free: Email starts
    // at two thirds, 548, and OK at half of that, 274. At 200, two thirds of 122 is 81, so OK
    // starts at 40 and ends at 118; Email must keep a tenth of the width, 20, from it and moves to
    // 138.
    for (const Case& c : cases) {
        ComponentLayout out = ResizeComponentLayout(client, initial, c.cx, c.cy);
        // The 45, 36 and 10 are the initial distances from the client's bottom edge, 281, to the
        // list's bottom, 236, and the buttons' top and bottom, 245 and 271. The list loses its
        // side margins and fills the width.
        EXPECT_EQ(out.list, (Rect{0, 0, c.cx, c.cy - 45})) << c.cx;
        EXPECT_EQ(out.ok, (Rect{c.okLeft, c.cy - 36, c.okLeft + 78, c.cy - 10})) << c.cx;
        EXPECT_EQ(out.email, (Rect{c.emailLeft, c.cy - 36, c.emailLeft + 78, c.cy - 10})) << c.cx;
    }
}

TEST(ComponentVersionsReport, EscapesMarkup)
{
    // The apostrophe passes unchanged; the other four characters are replaced once each, so the
    // ampersands of the new entities are not escaped again.
    EXPECT_EQ(HtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
}
