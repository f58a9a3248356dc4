// The bounds of a whole run: what it may put on disk, and settings outside their range.
#include "FileRowTestUtil.h"

#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/RunView.h"

#include <atomic>
#include <iostream>

namespace bound_tests {

namespace fs = std::filesystem;

// Runs whole downloads against a local HTTP server, and single rows and settings directly, to
// check what is refused or stopped and what the user is told. A run test writes a site folder with
// a proj_content.txt, points the "proj" settings at the server, and calls
// ProcessDownloadInformation with a GoView, which starts the run unasked and keeps its done code.
// The outcome is then read from the parser's failure cause, the project folder and the trace.
// Settings and the trace carry over from one run to the next, so they are cleared between runs.
class GoView : public IRunView {
public:
    void Show(CDO& record) override
    {
        // The callback and its context are in place before GoEvent is signalled, since the run may
        // go on from then and report its end. The record holds a bare pointer to this view, so the
        // view must live until the run is over.
        record.doneCallback = [](void* context, int code) { static_cast<GoView*>(context)->doneCode = code; };
        record.callbackContext = this;
        record.Signal(CDO::GoEvent);
    }
    Choice AskOptions(uint32_t, uint32_t, uint32_t, uint32_t) override { return AllComponents; }
    void ShowConnectionFailure(const std::string&) override {}
    // Stays -1 until the done callback has run, so a run that never reported differs from code 0.
    // Atomic, so the callback may come from another thread.
    std::atomic<int> doneCode{-1};
};

// Adds up file sizes, not disk blocks. The root must exist, as the iterator throws otherwise.
uint64_t BytesUnder(const std::string& root)
{
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// Stores the value as a REG_DWORD, where the other settings here are given as text, so that
// reading a number of that type is tested too. A failed ASSERT_EQ leaves only this helper; the
// calling test goes on, marked as failed.
void SetDword(const char* name, DWORD value)
{
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", 0, nullptr, 0, reg::KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
              ERROR_SUCCESS);
    reg::RegSetValueEx(key, name, 0, reg::REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    reg::RegCloseKey(key);
}


// 250 rows, each at the per-row bound (MaximumFileSize 64 KiB), in groups of ten: the run stops
// at its bound on disk (by default four times MaximumFileSize; then a set RunSizeLimit), says
// why, installs the groups it finished and nothing of the one it did not, and has written no
// more than the bound.
TEST_F(ProjectTest, ManyRowsAtTheRowBoundStopAtTheRunBound)
{
    constexpr uint64_t kRow = 65536;
    fs::create_directories(folder.Path("site"));
    fs::create_directories(folder.Path("tmp"));
    const char* oldTemp = std::getenv("TMPDIR");
    // Copied, because the setenv below may make the pointer from getenv invalid. An empty string
    // stands for "was not set" when the value is put back at the end.
    const std::string keptTemp = oldTemp ? oldTemp : "";
    ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
    TestServer server({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site")});
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
    settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str());
    settings.WriteMachineProfileString("proj", "GetScript", "get?");
    SetServiceSetting("MaximumFileSize", std::to_string(kRow).c_str());
    const std::string body = Bytes(kRow, 9);
    WriteFile(folder.Path("site/row.bin"), body);
    std::string content = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                          "UpgradeStatus,DownLoadCacheFile\n";
    // All rows fetch the same row.bin under different names, so one served file is enough. i / 10
    // puts rows 0 to 9 in G100 and rows 240 to 249 in G124, 25 groups of 655360 bytes each.
    for (int i = 0; i < 250; ++i)
        content += "r" + std::to_string(i) + ".dat,G" + std::to_string(100 + i / 10) + "," + CrcText(body) + "," +
                   std::to_string(kRow) + ",1,row.bin," + CrcText(body) + ",0,,\n";
    WriteFile(folder.Path("site/proj_content.txt"), content);

    // By default the bound is 4 * 65536 = 262144 bytes, less than one group of 655360, so nothing
    // goes in. With 2700000, four groups take 2621440 bytes and a fifth would need 3276800, so 40
    // rows go in.
    const struct {
        const char* setting;  // RunSizeLimit; null: the default
        uint64_t bound;
        int wholeGroups;  // groups of ten rows that fit
    } cases[] = {{nullptr, 4 * kRow, 0}, {"2700000", 2700000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        SetServiceSetting("RunSizeLimit", c.setting);
        // Files of the case before would count in this one's installed rows and bytes.
        for (const auto& entry : fs::directory_iterator(Project())) fs::remove_all(entry.path());
        // Without this the second run would start with the hand-off entries the first one may have
        // left, rather than afresh.
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            settings.WriteMachineProfileString("proj", entry, nullptr);
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        GoView view;
        parser.ProcessDownloadInformation("proj", "r0.dat", view);
        EXPECT_NE(parser.GetResultCode(), 0);
        // A plain failure: the bound on disk is not told by the codes for cancelled, denied or
        // limit exceeded.
        EXPECT_EQ(view.doneCode, 1);
        // The whole text is compared, with the bound in force at its end: 262144 in the first
        // case, 2700000 in the second.
        EXPECT_EQ(parser.GetFailureCause(),
                  "The update was stopped: it would put more on disk than the update service allows for one update "
                  "(setting RunSizeLimit). Nothing of the unfinished group was installed; tell your support desk. "
                  "(limit " + std::to_string(c.bound) + " bytes)");
        int installed = 0;
        // Each exists() adds 0 or 1, so this counts the installed rows; a partly installed group
        // would give a number other than 0 or 40.
        for (int i = 0; i < 250; ++i) installed += fs::exists(Project("r" + std::to_string(i) + ".dat"));
        EXPECT_EQ(installed, 10 * c.wholeGroups) << "whole groups only";
        const uint64_t written = BytesUnder(Project()) + BytesUnder(folder.Path("tmp"));
        EXPECT_LE(BytesUnder(Project()), c.bound);
        std::cout << "RunSizeLimit " << c.bound << ": " << installed << " rows installed, " << written
                  << " bytes on disk after the run (content copy included)" << std::endl;
    }
    SetServiceSetting("RunSizeLimit", nullptr);
    SetServiceSetting("MaximumFileSize", nullptr);
    if (keptTemp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", keptTemp.c_str(), 1);
}

// A content file of many short rows (a row per 40 bytes, all forced) would take many times its
// size in memory as a table and as rows to fetch: it is refused before it is read, saying why,
// and nothing is fetched. A file of the same size with rows of a usual length loads.
TEST_F(ProjectTest, ContentFileOfTinyRowsIsRefusedBeforeItIsRead)
{
    fs::create_directories(folder.Path("site"));
    TestServer server({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site")});
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
    settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str());
    settings.WriteMachineProfileString("proj", "GetScript", "get?");
    const std::string header = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                               "UpgradeStatus,DownLoadCacheFile\n";
    std::string tiny = header;
    // Rows of 23 to 28 bytes up to 8 MiB make about 300000 rows, each with Force Download 1, so a
    // list that was accepted would have very many files to fetch.
    for (int i = 0; tiny.size() < (8u << 20); ++i) tiny += "f" + std::to_string(i) + ".dat,G,1,1,1,x,1,0,,\n";
    WriteFile(folder.Path("site/proj_content.txt"), tiny);
    ServiceTrace().DeleteTraceFile();
    {
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        GoView view;
        parser.ProcessDownloadInformation("proj", "f0.dat", view);
        EXPECT_NE(parser.GetResultCode(), 0);
        const std::string cause = parser.GetFailureCause();
        // Checked in two pieces, because the number of MiB between them is worked out by the
        // service and may change.
        EXPECT_TRUE(cause.starts_with("The list of updates holds ")) << cause;
        EXPECT_NE(cause.find(" MiB of memory, more than the update service gives a list of its size. It was refused; "
                             "tell your support desk."),
                  std::string::npos)
            << cause;
        EXPECT_EQ(parser.GetSize(), 0u) << "not loaded";
        const std::string trace = Trace();
        size_t requests = 0;
        // Each search starts one past the last match, so every request in the trace is counted
        // once. The trace was deleted before the run, so only this run's requests are in it.
        for (size_t at = trace.find("HTTP Get File:"); at != std::string::npos; at = trace.find("HTTP Get File:", at + 1))
            ++requests;
        EXPECT_EQ(requests, 1u) << "the content file only";
    }
    // Rows as long as a site's usual ones (about 200 bytes), as many bytes: loaded.
    std::string usual = header;
    const std::string pad(150, 'x');
    // The padding makes rows of 174 to 178 bytes, so the same 8 MiB hold about 47000 rows, which
    // is why more than 40000 are expected below. Force Download is 0 here, so the rows are not
    // forced.
    for (int i = 0; usual.size() < (8u << 20); ++i)
        usual += "f" + std::to_string(i) + "_" + pad + ".dat,G,1,1,0,x,1,0,,\n";
    WriteFile(folder.Path("site/proj_content.txt"), usual);
    for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
        settings.WriteMachineProfileString("proj", entry, nullptr);
    ServiceTrace().DeleteTraceFile();
    {
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        GoView view;
        // No row is called none.dat, so the test does not ask for a successful run, only that the
        // list was loaded and not refused for its size.
        parser.ProcessDownloadInformation("proj", "none.dat", view);
        EXPECT_EQ(parser.GetFailureCause().find("The list of updates holds"), std::string::npos)
            << parser.GetFailureCause();
        EXPECT_GT(parser.GetSize(), 40000u);
    }
}

// A disk that fills up, under the temporary folder while a row is fetched and under the project
// folder while it is installed: the cause names the folder as full.
TEST_F(ProjectTest, FullFoldersAreToldAsFullDisks)
{
    fs::create_directories(folder.Path("served"));
    WriteFile(folder.Path("served/data.bin"), Bytes(5000, 1));
    auto server = ServingFolder(folder.Path("served"));
    RowSpec spec;
    spec.url = server.Url("/file/data.bin");
    spec.cache = Cache("full.bin");
    {
        CFile_ row = MakeRow(spec);
        {
            // The 5000 bytes served pass the limit of 1000 partway, which plays the full disk. The
            // limit has a scope of its own, because later steps write files of 3000 and 5000
            // bytes.
            FileSizeLimit limit(1000);
            row.Download();
        }
        EXPECT_EQ(row.GetFailureCause(), "The disk of the temporary folder " + Cache() +
                                             " is full: data.bin could not be written there. Free some disk space, "
                                             "then try again.");
    }
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "backup of the installed file" : "new file");
        fs::remove_all(Project());
        fs::create_directories(Project());
        // The installed file is itself larger than the limit of 1000, so keeping a copy of it
        // fails as well, and the cause must read the same as for a new file.
        if (replacing) WriteFile(Project("data.bin"), Bytes(3000, 2));
        WriteFile(Cache("down.bin"), Bytes(5000, 1));
        // A fresh spec drops the URL of the first part; the row counts as already downloaded and
        // is installed straight from down.bin, so only the project folder can run full.
        spec = RowSpec();
        spec.downloadedByStatus = true;
        spec.cache = Cache("down.bin");
        CFile_ row = MakeRow(spec);
        {
            FileSizeLimit limit(1000);
            EXPECT_NE(row.Apply(), CFile_::Applied);
        }
        // The message gives the project folder with links resolved, so the expected text needs the
        // canonical path; the temporary folder above is named as it was given.
        EXPECT_EQ(row.GetFailureCause(), "The disk of the folder " + fs::canonical(Project()).string() +
                                             " is full: data.bin could not be installed there. Free some disk space, "
                                             "then try again.");
    }
}

// A row whose file name holds a NUL is refused whole, never installed under the name cut at the
// NUL, and its group stays out.
TEST_F(ProjectTest, FileNameWithANulIsRefusedNotCut)
{
    fs::create_directories(folder.Path("site"));
    TestServer server({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site")});
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
    settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str());
    settings.WriteMachineProfileString("proj", "GetScript", "get?");
    const std::string body = Bytes(700, 4);
    WriteFile(folder.Path("site/x.bin"), body);
    // Starts with a comma, as it follows a name and group. Used three times, it makes the NUL name
    // and c.dat members of G, and d.dat the only one of H.
    const std::string row = "," + CrcText(body) + ",700,1,x.bin," + CrcText(body) + ",0,,\n";
    // The length 9 is passed because a string built from the literal alone would end at the NUL,
    // leaving just "a" and no group.
    WriteFile(folder.Path("site/proj_content.txt"),
              "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,UpgradeStatus,"
              "DownLoadCacheFile\n" + std::string("a\0b.dat,G", 9) + row + "c.dat,G" + row + "d.dat,H" + row);
    CManifestParser parser;
    parser.SetWatchMilliseconds(600000);
    GoView view;
    parser.ProcessDownloadInformation("proj", "d.dat", view);
    // "a" is what the name would become if it were handled as a C string anywhere on the way to
    // the disk.
    EXPECT_FALSE(fs::exists(Project("a")));
    EXPECT_FALSE(fs::exists(Project("c.dat"))) << "its group stays out";
    EXPECT_EQ(ReadWholeFile(Project("d.dat")), body) << "another group goes in";
    // The cause shows the NUL as <0x00>, so the name can be read in full, and it is still reported
    // although group H went in.
    EXPECT_EQ(parser.GetFailureCause(),
              "The update refused to install a<0x00>b.dat: it names a file outside the update's folder, one the update "
              "may not change (settings, programs, your documents) or a name with a control character. Tell your "
              "support desk.");
}

// A setting outside its range keeps its default, and the trace says so; one inside is taken.
TEST_F(ProjectTest, SettingsOutsideTheirRangeKeepTheirDefault)
{
    const UpdateLimits defaults;
    // 49.7 days as text; the same as a DWORD reads as -1.
    SetServiceSetting("RunTimeLimitMs", "4294967295");
    // All bits set, the same number as the text above but stored as a DWORD; it must be refused
    // too, not taken as a huge or negative timeout.
    SetDword("ConnectTimeoutMs", 0xFFFFFFFFu);
    SetServiceSetting("ContentFileSizeLimit", "99999999999999");
    SetServiceSetting("MaximumFileSize", "-5");
    // Digits followed by other text are refused as a whole, not read as 12.
    SetServiceSetting("SlowTransferWindowMs", "12x");
    // Zero is inside this setting's range, so it is taken as 0 and not replaced by the default.
    SetServiceSetting("MinimumBytesPerSecond", "0");
    SetServiceSetting("TraceLimitBytes", "20000");
    ServiceTrace().DeleteTraceFile();
    const UpdateLimits limits = ReadUpdateLimits();
    EXPECT_EQ(limits.runTimeLimitMs, defaults.runTimeLimitMs);
    EXPECT_EQ(limits.connectTimeoutMs, defaults.connectTimeoutMs);
    EXPECT_EQ(limits.contentFileSizeLimit, defaults.contentFileSizeLimit);
    EXPECT_EQ(limits.maximumFileSize, defaults.maximumFileSize);
    EXPECT_EQ(limits.slowTransferWindowMs, defaults.slowTransferWindowMs);
    EXPECT_EQ(limits.minimumBytesPerSecond, 0u);
    EXPECT_EQ(limits.traceLimitBytes, 20000u);
    const std::string trace = Trace();
    // The wording is checked in full once, with value, range and default; for the other refused
    // settings the loop below only looks for a line that names them.
    EXPECT_NE(trace.find("Setting RunTimeLimitMs is '4294967295', not a number from 100 to 86400000: the default "
                         "600000 is used"),
              std::string::npos)
        << trace;
    for (const char* name : {"ConnectTimeoutMs", "ContentFileSizeLimit", "MaximumFileSize", "SlowTransferWindowMs"})
        EXPECT_NE(trace.find(std::string("Setting ") + name + " is "), std::string::npos) << name;
    // Clears the settings this test changed, the accepted ones included, so that they do not reach
    // a later test.
    for (const char* name : {"RunTimeLimitMs", "ConnectTimeoutMs", "ContentFileSizeLimit", "MaximumFileSize",
                             "SlowTransferWindowMs", "MinimumBytesPerSecond", "TraceLimitBytes"})
        SetServiceSetting(name, nullptr);
}

}  // namespace bound_tests
