// The run's content file: fetched from the test server, loaded, merged with the copy an unfinished
// run left, and the hand-off values that name it; then the rows selected and downloaded.
#include "FileRowTestUtil.h"
#include "SigningTestUtil.h"

#include "cmake/TestEnv.h"
#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/registry/regtext.h"
#include "platform/registry/registry.h"
#include "update/downloader/ContentFile.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/RunView.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

constexpr const char* kHeader = "FileName,FileGroup,CRC,DownLoadCacheFile,NeedsDecompression,UpgradeStatus\n";

class ManifestLoadTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        std::filesystem::create_directories(Site());
        std::filesystem::create_directories(Temp());
        const char* old = std::getenv("TMPDIR");
        m_oldTemp = old ? old : "";
        ::setenv("TMPDIR", Temp().c_str(), 1);
        server = std::make_unique<TestServer>(
            std::vector<std::string>{TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", Site()});
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
        settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
        settings.WriteMachineProfileString("proj", "GetScript", "get?");
    }
    void TearDown() override
    {
        if (m_oldTemp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTemp.c_str(), 1);
        ProjectTest::TearDown();
    }

    std::string Site(const std::string& name = {}) const { return folder.Path(name.empty() ? "site" : "site/" + name); }
    std::string Temp(const std::string& name = {}) const { return folder.Path(name.empty() ? "tmp" : "tmp/" + name); }
    static std::string Machine(const char* entry) { return ServiceSettings().GetMachineProfileString("proj", entry); }

    // A parser started on the project, as the run starts it.
    std::unique_ptr<CManifestParser> Started()
    {
        auto parser = std::make_unique<CManifestParser>();
        parser->SetRequestedFile("APP.EXE");
        parser->Init("proj");
        return parser;
    }

    std::unique_ptr<TestServer> server;

private:
    std::string m_oldTemp;
};

TEST_F(ManifestLoadTest, FreshCopyIsTheServersAndNamedOnlyOnceLoaded)
{
    // The server's copy names a local file as a cache: it is blanked and the file left alone.
    WriteFile(Temp("kwdlocal"), "mine");
    WriteFile(Site("proj_content.txt"), std::string(kHeader) + "app.exe,G,0x1," + Temp("kwdlocal") + ",0,Downloaded\n");
    auto parser = Started();
    ASSERT_TRUE(parser->LoadManifest("proj"));
    ASSERT_EQ(parser->GetSize(), 1u);
    EXPECT_EQ(parser->RowCol(0, "DownLoadCacheFile").str(), "");
    EXPECT_EQ(parser->RowCol(0, "UpgradeStatus").str(), "");
    EXPECT_EQ(ReadWholeFile(Temp("kwdlocal")), "mine");
    EXPECT_EQ(Machine("ContentFileName"), parser->GetLocalContentCopy());
    EXPECT_TRUE(CManifestParser::IsServiceCacheFile(parser->GetLocalContentCopy()));
    EXPECT_EQ(Machine("ContentFileTarget"), "APP.EXE");
    EXPECT_GT(parser->GetContentDownloadSize(), 0);
    // The local copy holds the table as loaded.
    EXPECT_EQ(ReadWholeFile(parser->GetLocalContentCopy()).find("Downloaded"), std::string::npos);
}

TEST_F(ManifestLoadTest, FailedFetchOrLoadKeepsTheEarlierHandOff)
{
    struct Case {
        const char* name;
        const char* status;   // answer code for the content file, or nullptr
        const char* content;  // content served when no status
        uint32_t result;
        bool accessDenied;
    };
    const Case cases[] = {
        {"server error", "500", nullptr, 0x800000D9u, false},
        {"refused", "204", nullptr, 0x800000D9u, true},
        {"old format", nullptr, "FileName,FileGroup,CRC\napp.exe,G,1\n", 0x8000040Au, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Site("proj_content.txt.status"));
        if (c.status) WriteFile(Site("proj_content.txt.status"), c.status);
        WriteFile(Site("proj_content.txt"), c.content ? c.content : "");
        WriteFile(Temp("kwdearlier"), std::string(kHeader) + "app.exe,G,1,,0,Downloaded\n");
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "ContentFileName", Temp("kwdearlier").c_str());
        settings.WriteMachineProfileString("proj", "ContentFileTarget", "OTHER.DLL");
        settings.WriteMachineProfileString("proj", "ContentFileMode", "MandatoryOnly");
        auto parser = Started();
        EXPECT_FALSE(parser->LoadManifest("proj"));
        EXPECT_EQ(static_cast<uint32_t>(parser->GetResultCode()), c.result);
        EXPECT_EQ(parser->IsAccessDenied(), c.accessDenied);
        EXPECT_EQ(Machine("ContentFileName"), Temp("kwdearlier"));
        EXPECT_EQ(Machine("ContentFileTarget"), "OTHER.DLL");
        EXPECT_EQ(Machine("ContentFileMode"), "MandatoryOnly");
        // Only the earlier copy is left in the temporary folder.
        EXPECT_EQ(Names(Temp()), (std::set<std::string>{"kwdearlier"}));
    }
}

TEST_F(ManifestLoadTest, MergeCarriesWhatThisMachineDid)
{
    WriteFile(Temp("kwdA"), "a");
    WriteFile(Temp("kwdB"), "b");
    WriteFile(Project("keep.bin"), "keep");
    WriteFile(Temp("kwdold"), std::string(kHeader) +
                                  "a.dll,G,0xabcdef," + Temp("kwdA") + ",1,Downloaded\n"
                                  "b.dll,G,0x1," + Temp("kwdB") + ",0,Downloaded\n"
                                  "c.dll,G,0x5,,0,AppliedSuccessfully\n"
                                  "d.dll,G,0x6,,0,Downloaded\n"
                                  "e.dll,G,0x7," + Project("keep.bin") + ",0,Downloaded\n"
                                  "f.dll,G,0x8,,0,FailedMangled\n");
    ServiceSettings().WriteMachineProfileString("proj", "ContentFileName", Temp("kwdold").c_str());
    WriteFile(Site("proj_content.txt"), std::string(kHeader) +
                                            "A.DLL,G,0x00ABCDEF,,0,\n"
                                            "b.dll,G,0x2,,0,\n"
                                            "c.dll,G,0x9,,0,\n"
                                            "e.dll,G,0x7,,0,\n"
                                            "f.dll,G,0x8,,0,\n");
    auto parser = Started();
    ASSERT_TRUE(parser->LoadManifest("proj"));
    ASSERT_EQ(parser->GetSize(), 5u);  // d.dll, only in the old copy, is dropped
    struct Expect {
        const char* cache;
        const char* status;
        const char* decompress;
    };
    // The carried download now lies in this run's own folder, so the earlier run's can go.
    const std::string a = parser->RowCol(0, "DownLoadCacheFile").str();
    EXPECT_EQ(std::filesystem::path(a).parent_path().string(), parser->GetRunFolder());
    EXPECT_EQ(ReadWholeFile(a), "a");
    const Expect expected[] = {
        {a.c_str(), "Downloaded", "1"},  // same CRC, written differently: carried
        {"", "", "0"},                   // another CRC: old download deleted
        {"", "", "0"},                   // applied before: the new row as it is
        {"", "", "0"},                   // a cache outside the service's temporary folder counts as none
        {"", "", "0"},                   // needing a download: as it is
    };
    for (unsigned row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(parser->RowCol(row, "DownLoadCacheFile").str(), expected[row].cache);
        EXPECT_EQ(parser->RowCol(row, "UpgradeStatus").str(), expected[row].status);
        EXPECT_EQ(parser->RowCol(row, "NeedsDecompression").str(), expected[row].decompress);
    }
    EXPECT_FALSE(std::filesystem::exists(Temp("kwdA")));
    EXPECT_FALSE(std::filesystem::exists(Temp("kwdB")));
    EXPECT_EQ(ReadWholeFile(Project("keep.bin")), "keep");
    // The merged copy is written and named; the superseded one is gone.
    EXPECT_NE(ReadWholeFile(parser->GetLocalContentCopy()).find(a), std::string::npos);
    EXPECT_EQ(Machine("ContentFileName"), parser->GetLocalContentCopy());
    EXPECT_FALSE(std::filesystem::exists(Temp("kwdold")));
}

TEST(ManifestCacheFile, OnlyKwdFilesOfTheTemporaryFolder)
{
    TestFolder folder;
    const char* old = std::getenv("TMPDIR");
    const std::string oldTemp = old ? old : "";
    ::setenv("TMPDIR", folder.Path("").c_str(), 1);
    EXPECT_TRUE(CManifestParser::IsServiceCacheFile(folder.Path("kwd123")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(folder.Path("other")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(folder.Path("sub/kwd123")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(folder.Path("sub/../../kwd123")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(""));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile("kwd123"));
    // A run's own folder counts; a folder only named like one, or a link to one, does not.
    std::filesystem::create_directories(folder.Path("kwdrun-1-2"));
    std::filesystem::create_directories(folder.Path("sub/kwdrun-1-2"));
    std::filesystem::create_directory_symlink(folder.Path("kwdrun-1-2"), folder.Path("kwdrun-3-4"));
    EXPECT_TRUE(CManifestParser::IsServiceCacheFile(folder.Path("kwdrun-1-2/kwd123")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(folder.Path("kwdrun-1-2/other")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(folder.Path("sub/kwdrun-1-2/kwd123")));
    EXPECT_FALSE(CManifestParser::IsServiceCacheFile(folder.Path("kwdrun-3-4/kwd123")));
    if (oldTemp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", oldTemp.c_str(), 1);
}


void SetCapabilities(const std::string& component, const std::string& value)
{
    using namespace platform::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Tolvane\\" + component).c_str(), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "Capabilities", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

TEST(ManifestVariant, CompressionEveryComponentReads)
{
    TempRegistry registry;
    SetCapabilities("Both", "ZLIB;LZW");
    SetCapabilities("Lzw", "LZW");
    SetCapabilities("Plain", "None");
    SetCapabilities("Zlib", "ZLIB");
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tolvane\\NoValue", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr);
        RegCloseKey(key);
    }
    const struct {
        const char* parties;
        int code;
    } cases[] = {
        {"Both;Lzw", 1}, {"Both", 2}, {"Both; NoValue", 2}, {"Missing", 3}, {" \t\n", 1}, {"", 1},
        {"Plain", 0},    {"Lzw;Zlib", 0},  // nothing below LZW in {ZLIB}: ends at None
    };
    for (const auto& c : cases) EXPECT_EQ(CManifestParser::DetermineDownloadtype(c.parties), c.code) << c.parties;
    EXPECT_EQ(CManifestParser::PickBest(3, {}), 3);
    EXPECT_EQ(CManifestParser::PickBest(3, {1, 2}), 2);
    EXPECT_EQ(CManifestParser::PickBest(1, {3}), 0);
}

TEST(ManifestEstimate, UnitsAndPercent)
{
    EXPECT_EQ(CManifestParser::UnitsOf(2048, 1024, 0), 2u);
    EXPECT_EQ(CManifestParser::UnitsOf(1000, 1024, 0), 1u);  // not above the minimum: minimum + 1
    EXPECT_EQ(CManifestParser::UnitsOf(5, 0, 0), 5u);
    EXPECT_EQ(CManifestParser::UnitsOf(0xFFFFFFFFu, 60, 0), 71582788u);
    EXPECT_EQ(CManifestParser::AddPercent(19, 10), 20u);
    EXPECT_EQ(CManifestParser::AddPercent(0xFFFFFFF0u / 2, 10), 2362232004u);
}

TEST_F(ManifestLoadTest, SelectsRequestedAndForcedRowsAndRetriesOnce)
{
    const std::string app = Bytes(3000, 1), forced = Bytes(2000, 2), flaky = Bytes(1000, 3), other = Bytes(500, 4);
    const std::string current = Bytes(700, 5), broken = Bytes(800, 6);
    for (auto [name, bytes] : {std::pair{"app.bin", app}, {"forced.bin", forced}, {"flaky.bin", flaky},
                               {"other.bin", other}, {"broken.bin", broken}})
        WriteFile(Site(name), bytes);
    WriteFile(Site("flaky.bin.failures"), "1");
    WriteFile(Site("broken.bin.failures"), "5");
    WriteFile(Project("current.dll"), current);
    auto row = [](const std::string& name, const std::string& group, const std::string& bytes, bool force,
                  const std::string& ftp) {
        return name + "," + group + "," + CrcText(bytes) + "," + std::to_string(bytes.size()) + "," + (force ? "1" : "0") +
               "," + ftp + "," + CrcText(bytes) + ",0,,,\n";
    };
    WriteFile(Site("proj_content.txt"),
              "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,UpgradeStatus,"
              "DownLoadCacheFile,HomeDir\n" +
                  row(" app.exe", "G", app, false, "app.bin") + row("forced.dll", "G", forced, true, "forced.bin") +
                  row("flaky.dll", "H", flaky, true, "flaky.bin") + row("other.dll", "G", other, false, "other.bin") +
                  row("current.dll", "H", current, true, "current.bin") + row("broken.dll", "K", broken, true, "broken.bin"));
    auto parser = Started();
    ASSERT_TRUE(parser->LoadManifest("proj"));
    ASSERT_EQ(parser->iSelectRows(nullptr), 0);
    EXPECT_TRUE(parser->IsNamedFileFound());
    EXPECT_TRUE(parser->IsNamedFileCurrent());
    EXPECT_FALSE(parser->IsAllCurrent());
    EXPECT_EQ(parser->RowCol(4, "UpgradeStatus").str(), "AppliedSuccessfully");
    const auto& counters = parser->GetCounters();
    EXPECT_EQ(counters.totalBytes, 3000u + 2000 + 1000 + 800);
    EXPECT_EQ(counters.mandatoryBytes, 2000u + 1000 + 800);
    EXPECT_EQ(counters.mandatoryCount, 3u);
    EXPECT_EQ(counters.totalUnits, 8u);  // download and apply each, the current row none
    EXPECT_EQ(counters.mandatoryUnits, 6u);
    EXPECT_EQ(parser->iDownloadFiles(nullptr), 1);
    EXPECT_EQ(parser->RowCol(0, "UpgradeStatus").str(), "Downloaded");
    EXPECT_EQ(parser->RowCol(1, "UpgradeStatus").str(), "Downloaded");
    EXPECT_EQ(parser->RowCol(2, "UpgradeStatus").str(), "Downloaded");  // refused once, fetched by the retry
    EXPECT_EQ(parser->RowCol(3, "UpgradeStatus").str(), "");            // never selected
    EXPECT_TRUE(StatusNeedsDownload(parser->RowCol(5, "UpgradeStatus").str()));
    EXPECT_NE(parser->RowCol(5, "UpgradeStatus").str(), "");
    EXPECT_TRUE(parser->HaveDownloadsFailed());
    EXPECT_FALSE(parser->IsLimitExceeded());
    EXPECT_FALSE(parser->IsAccessDenied());
    EXPECT_EQ(ReadWholeFile(parser->RowCol(0, "DownLoadCacheFile").str()), app);
    EXPECT_EQ(ReadWholeFile(parser->RowCol(2, "DownLoadCacheFile").str()), flaky);
    EXPECT_EQ(ReadWholeFile(Site("broken.bin.failures")), "3");  // two passes, no more
}

TEST_F(ManifestLoadTest, LimitAndAccessDeniedFlagsFromTheLastPass)
{
    const std::string a = Bytes(100, 1), b = Bytes(100, 2);
    WriteFile(Site("a.bin"), a);
    WriteFile(Site("b.bin"), b);
    WriteFile(Site("a.bin.status"), "203");
    WriteFile(Site("b.bin.status"), "204");
    WriteFile(Site("proj_content.txt"),
              "FileName,FileGroup,CRC,size,Force Download,FTPFile,NeedsDecompression,UpgradeStatus,DownLoadCacheFile\n"
              "a.dll,G," + CrcText(a) + ",100,1,a.bin,0,,\n"
              "b.dll,H," + CrcText(b) + ",100,1,b.bin,0,,\n");
    auto parser = Started();
    ASSERT_TRUE(parser->LoadManifest("proj"));
    ASSERT_EQ(parser->iSelectRows(nullptr), 0);
    EXPECT_EQ(parser->iDownloadFiles(nullptr), 2);
    EXPECT_TRUE(parser->IsLimitExceeded());
    EXPECT_TRUE(parser->IsAccessDenied());
    EXPECT_FALSE(parser->HaveDownloadsFailed());
    EXPECT_EQ(parser->RowCol(0, "UpgradeStatus").str(), "ExceededDownloadLimit");
    EXPECT_EQ(parser->RowCol(1, "UpgradeStatus").str(), "DownloadAccessDenied");
}

// The run's window as a script: sends go, optionally cancels after a delay, answers the options
// question with a set choice and records what the run told it.
class ScriptedView : public IRunView {
public:
    void Show(CDO& record) override
    {
        record.doneCallback = &ScriptedView::Done;
        record.callbackContext = this;
        record.Signal(CDO::GoEvent);
        std::unique_lock<std::mutex> lock(m_lock);
        if (cancelAfterMs >= 0) {
            m_changed.wait_for(lock, std::chrono::milliseconds(cancelAfterMs), [this] { return doneCode >= 0; });
            record.cancelled = true;
            record.Signal(CDO::AbortEvent);
        }
        m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return doneCode >= 0; });
    }
    Choice AskOptions(uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        ++asked;
        return choice;
    }
    void ShowConnectionFailure(const std::string&) override { ++connectionShown; }

    int cancelAfterMs = -1;
    Choice choice = AllComponents;
    std::atomic<int> asked{0};
    std::atomic<int> connectionShown{0};
    int doneCode = -1;

private:
    static void Done(void* context, int code)
    {
        auto* view = static_cast<ScriptedView*>(context);
        std::lock_guard<std::mutex> lock(view->m_lock);
        if (view->doneCode < 0) view->doneCode = code;
        view->m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
};

TEST_F(ManifestLoadTest, WholeRuns)
{
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    const std::string content = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                                "UpgradeStatus,DownLoadCacheFile\napp.exe,G," + CrcText(app) + ",3000,0,app.bin," +
                                CrcText(app) + ",0,,\n";
    struct Case {
        const char* name;
        const char* contentStatus;  // answer for the content file
        const char* oldFormat;      // content without NeedsDecompression
        const char* fileMark;       // "<mark>" file beside app.bin and its text
        const char* markText;
        int cancelAfterMs;
        int doneCode;
        uint32_t result;
        bool earlierHandOffKept;
    };
    const Case cases[] = {
        {"content 500", "500", nullptr, nullptr, nullptr, -1, 1, 0x800000D9u, true},
        {"content refused", "204", nullptr, nullptr, nullptr, -1, 4, 0x80040301u, true},
        {"old format", nullptr, "FileName,CRC\napp.exe,1\n", nullptr, nullptr, -1, 1, 0x8000040Au, true},
        {"stalled transfer", nullptr, nullptr, ".stall", "1", -1, 2, 0x80000408u, false},
        {"cancel during transfer", nullptr, nullptr, ".slow", "1", 600, 3, 0x80040302u, false},
        {"refused twice", nullptr, nullptr, ".failures", "2", -1, 1, 0x80040306u, false},
        {"refused once", nullptr, nullptr, ".failures", "1", -1, 0, 0u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* mark : {".stall", ".slow", ".failures"}) std::filesystem::remove(Site(std::string("app.bin") + mark));
        std::filesystem::remove(Site("proj_content.txt.status"));
        std::filesystem::remove(Project("app.exe"));
        if (c.contentStatus) WriteFile(Site("proj_content.txt.status"), c.contentStatus);
        WriteFile(Site("proj_content.txt"), c.oldFormat ? c.oldFormat : content);
        if (c.fileMark) WriteFile(Site(std::string("app.bin") + c.fileMark), c.markText);
        // Copies a stopped worker left belong to that case only.
        std::filesystem::remove_all(Temp());
        std::filesystem::create_directories(Temp());
        WriteFile(Temp("kwdearlier"), content);
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "ContentFileName", Temp("kwdearlier").c_str());
        settings.WriteMachineProfileString("proj", "ContentFileTarget", "OTHER.DLL");
        settings.WriteMachineProfileString("proj", "ContentFileMode", "MandatoryOnly");

        CManifestParser parser;
        parser.SetWatchMilliseconds(1000);
        ScriptedView view;
        view.cancelAfterMs = c.cancelAfterMs;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(parser.ProcessDownloadInformation("proj", " app.exe\n", view), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        EXPECT_EQ(view.doneCode, c.doneCode);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), c.result);
        EXPECT_EQ(view.asked, 0);
        if (c.earlierHandOffKept) {
            EXPECT_EQ(Machine("ContentFileName"), Temp("kwdearlier"));
            EXPECT_EQ(Machine("ContentFileMode"), "MandatoryOnly");
        }
        const std::string name = c.name;
        if (name == "refused twice") {
            // The run stays unfinished for the next one; a run without prompt downloads everything.
            EXPECT_EQ(Machine("ContentFileMode"), "All");
            EXPECT_EQ(Machine("ContentFileName"), parser.GetLocalContentCopy());
        }
        if (name == "refused once") {
            EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
            EXPECT_EQ(Machine("ContentFileName"), "");
        }
        if (name == "cancel during transfer") {
            EXPECT_EQ(Machine("ContentFileName"), "");
            // The cancelled download and the content copy (which had superseded the earlier one) are gone.
            EXPECT_TRUE(Names(Temp()).empty());
        }
    }
}

TEST_F(ManifestLoadTest, OptionsAboveThreshold)
{
    // "abc" reads as 0: any estimate above 0 asks. A slowly served content file gives a rate.
    using namespace platform::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\proj", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "PromptThreshold", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4);
    RegCloseKey(key);
    const std::string app = Bytes(3000, 1), lib = Bytes(2000, 2);
    WriteFile(Site("app.bin"), app);
    WriteFile(Site("lib.bin"), lib);
    WriteFile(Site("proj_content.txt"),
              "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression\n"
              "app.exe,G," + CrcText(app) + ",3000,0,app.bin," + CrcText(app) + ",0\n"
              "lib.dll,M," + CrcText(lib) + ",2000,1,lib.bin," + CrcText(lib) + ",0\n");
    WriteFile(Site("proj_content.txt.slow"), "");
    const struct {
        IRunView::Choice choice;
        int doneCode;
        uint32_t result;
    } cases[] = {{IRunView::CancelRun, 3, 0x80040302u}, {IRunView::CriticalOnly, 0, 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        CManifestParser parser;
        ScriptedView view;
        view.choice = c.choice;
        parser.ProcessDownloadInformation("proj", "app.exe", view);
        EXPECT_EQ(view.asked, 1);
        EXPECT_EQ(view.doneCode, c.doneCode);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), c.result);
        EXPECT_EQ(Machine("ContentFileName"), "");
        EXPECT_EQ(Machine("ContentFileMode"), "");
        EXPECT_FALSE(std::filesystem::exists(Project("app.exe")));
        if (c.choice == IRunView::CriticalOnly) {
            // Only the mandatory group is fetched and applied; the bar ends at the mandatory units.
            EXPECT_EQ(ReadWholeFile(Project("lib.dll")), lib);
            EXPECT_EQ(ServiceProgress().OverallPos, 2u);
        }
    }
}


// A parser whose link runs at a fixed 100 bytes a second, so the estimate is exact.
class FixedRateParser : public CManifestParser {
protected:
    uint32_t EstimateDownloadSeconds(uint32_t bytes) const override { return bytes / 100; }
};

TEST_F(ManifestLoadTest, PromptOnlyAboveTheThreshold)
{
    // The default threshold is 30 seconds: 3000 bytes take exactly that and are not asked about.
    const struct {
        size_t size;
        int asked;
        uint32_t kilobytes;
        uint32_t minutes;
    } cases[] = {{2900, 0, 0, 0}, {3000, 0, 0, 0}, {3100, 1, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string app = Bytes(c.size, 1);
        WriteFile(Site("app.bin"), app);
        WriteFile(Site("proj_content.txt"),
                  "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression\n"
                  "app.exe,G," + CrcText(app) + "," + std::to_string(c.size) + ",0,app.bin," + CrcText(app) + ",0\n");
        std::filesystem::remove(Project("app.exe"));
        ServiceSettings().WriteMachineProfileString("proj", "ContentFileMode", "MandatoryOnly");
        FixedRateParser parser;
        struct OptionsRecorder : ScriptedView {
            Choice AskOptions(uint32_t kb, uint32_t minutes, uint32_t, uint32_t) override
            {
                numbers = {kb, minutes};
                return ScriptedView::AskOptions(kb, minutes, 0, 0);
            }
            std::pair<uint32_t, uint32_t> numbers{0, 0};
        } view;
        parser.ProcessDownloadInformation("proj", "app.exe", view);
        EXPECT_EQ(view.asked, c.asked);
        EXPECT_EQ(view.numbers, std::make_pair(c.kilobytes, c.minutes));
        EXPECT_EQ(view.doneCode, 0);
        EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
    }
}

TEST_F(ManifestLoadTest, EachCompressionCodeFetchesItsOwnColumn)
{
    // Components reading None, LZW, ZLIB and RTPatch; each row offers four variants whose own
    // checksum column holds their CRC, so a file or a checksum taken from the wrong column fails.
    SetCapabilities("Plain", "None");
    SetCapabilities("Lzw", "LZW");
    SetCapabilities("Zlib", "ZLIB");
    SetCapabilities("Patch", "RTPatch");
    const struct {
        const char* name;
        const char* parties;
        bool compressed;
        const char* variant;
    } cases[] = {
        {"none.dll", "Plain", false, "ftp"}, {"nonelzw.dll", "Plain", true, "lzw"},
        {"lzw.dll", "Lzw", true, "lzw"},     {"plain.dll", "Lzw", false, "ftp"},
        {"zlib.dll", "Zlib", true, "zlib"},  {"patch.dll", "Patch", true, "rtp"},
    };
    const char* variants[] = {"ftp", "lzw", "zlib", "rtp"};
    std::string content = "FileName,FileGroup,CRC,size,Force Download,InterestedParties,NeedsDecompression,"
                          "FTPFile,FTPFileCheckSum,LZWCompressedFile,LZWCompressedFileCheckSum,"
                          "ZLibCompressedFile,ZLibCompressedFileCheckSum,RTPatchFile,RTPatchFileCheckSum,"
                          "UpgradeStatus,DownLoadCacheFile\n";
    int seed = 1;
    for (const auto& c : cases) {
        content += std::string(c.name) + "," + c.name + ",0x1,,1," + c.parties + "," + (c.compressed ? "1" : "0");
        for (const char* variant : variants) {
            const std::string file = std::string(c.name) + "." + variant;
            const std::string bytes = Bytes(200, seed++);
            WriteFile(Site(file), bytes);
            content += "," + file + "," + CrcText(bytes);
        }
        content += ",,\n";
    }
    WriteFile(Site("proj_content.txt"), content);
    auto parser = Started();
    ASSERT_TRUE(parser->LoadManifest("proj"));
    ASSERT_EQ(parser->iSelectRows(nullptr), 0);
    EXPECT_EQ(parser->iDownloadFiles(nullptr), 0);
    for (unsigned row = 0; row < std::size(cases); ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(parser->RowCol(row, "UpgradeStatus").str(), "Downloaded");
        EXPECT_EQ(ReadWholeFile(parser->RowCol(row, "DownLoadCacheFile").str()),
                  ReadWholeFile(Site(std::string(cases[row].name) + "." + cases[row].variant)));
    }
}

}  // namespace

namespace {

// Every entry under root, relative to it, files with their sizes: what a run left behind.
std::set<std::string> Tree(const std::string& root)
{
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_regular_file()) name += " " + std::to_string(entry.file_size());
        entries.insert(name);
    }
    return entries;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The requests the trace shows for a file of the site.
size_t Requests(const std::string& trace, const std::string& siteFile)
{
    size_t n = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.find("HTTP Get File:") != std::string::npos && line.find("FileName=" + siteFile) != std::string::npos) ++n;
    return n;
}

constexpr const char* kRunHeader =
    "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,UpgradeStatus,"
    "DownLoadCacheFile\n";

}  // namespace

// The server leaves the row's size empty and streams a gigabyte: the service's own bound cuts the
// body, the row fails once (no retry of the same), and nothing of it stays on disk.
TEST_F(ManifestLoadTest, RowWithoutSizeIsCutAtTheMachineBound)
{
    WriteFile(Site("big.bin"), "x");
    WriteFile(Site("big.bin.oversend"), "1000000000 nolength");
    WriteFile(Site("proj_content.txt"), std::string(kRunHeader) + "big.dat,G,0x12345678,,0,big.bin,0x12345678,0,,\n");
    WriteFile(Project("big.dat"), "the installed edition");
    const struct {
        const char* setting;  // MaximumFileSize; null: the default
        uint64_t bound;
    } cases[] = {{"4194304", 4194304}, {nullptr, 256ull << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        SetServiceSetting("MaximumFileSize", c.setting);
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        ScriptedView view;
        EXPECT_EQ(parser.ProcessDownloadInformation("proj", "big.dat", view), 0);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), 0x80040306u);
        EXPECT_EQ(view.doneCode, 1);
        const std::string trace = Trace();
        EXPECT_EQ(Requests(trace, "big.bin"), 1u) << "fetched once, not again in the retry pass";
        EXPECT_NE(trace.find("HTTP Transfer exceeds the limit of " + std::to_string(c.bound) + " bytes"),
                  std::string::npos);
        EXPECT_EQ(parser.GetFailureCause(),
                  "The file is larger than the update service takes (setting MaximumFileSize). big.dat was refused; "
                  "tell your support desk. (limit " + std::to_string(c.bound) + " bytes)");
        EXPECT_EQ(ReadWholeFile(Project("big.dat")), "the installed edition");
        // Only the hand-off (the content copy) stays for the next run; no byte of the body.
        uint64_t kept = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Temp()))
            if (entry.is_regular_file()) kept += entry.file_size();
        EXPECT_LT(kept, 4096u) << testing::PrintToString(Tree(Temp()));
    }
    SetServiceSetting("MaximumFileSize", nullptr);
}

// Twenty rows that drip a byte at a time: the run's own deadline ends the run, and says why;
// with the transfers' rate check on instead, each slow row is tried once, not twice.
TEST_F(ManifestLoadTest, SlowRowsEndAtTheRunsDeadlineAndAreNotRetried)
{
    std::string content = kRunHeader;
    for (int i = 0; i < 20; ++i) {
        const std::string data = Bytes(2000, i);
        const std::string name = "slow" + std::to_string(i);
        WriteFile(Site(name + ".bin"), data);
        WriteFile(Site(name + ".bin.drip"), "50");
        content += name + ".dat,G," + CrcText(data) + ",2000,1," + name + ".bin," + CrcText(data) + ",0,,\n";
    }
    WriteFile(Site("proj_content.txt"), content);
    using Clock = std::chrono::steady_clock;

    // The deadline: the transfers' rate check and the watch are out of the way.
    SetServiceSetting("RunTimeLimitMs", "1500");
    SetServiceSetting("MinimumBytesPerSecond", "0");
    {
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        ScriptedView view;
        const auto start = Clock::now();
        parser.ProcessDownloadInformation("proj", "slow0.dat", view);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
        EXPECT_EQ(view.doneCode, 2);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), 0x80000417u);
        EXPECT_EQ(parser.GetResultDescription(), "Download stopped, the update took longer than its time limit of 2 seconds");
        EXPECT_EQ(parser.GetFailureCause(),
                  "The update was stopped after 2 seconds, the most one update may take (machine setting "
                  "RunTimeLimitMs). Try again later; if it keeps happening, check your Internet connection.");
        EXPECT_LT(Count(Trace(), "HTTP Get File:"), 20u);
        EXPECT_FALSE(std::filesystem::exists(Project("slow0.dat")));
    }

    // The transfers' own rate check: every row ends slow, and the retry pass leaves them.
    SetServiceSetting("RunTimeLimitMs", nullptr);
    SetServiceSetting("MinimumBytesPerSecond", "1000");
    SetServiceSetting("SlowTransferWindowMs", "300");
    {
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        ScriptedView view;
        parser.ProcessDownloadInformation("proj", "slow0.dat", view);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), 0x80040306u);
        const std::string trace = Trace();
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(Requests(trace, "slow" + std::to_string(i) + ".bin"), 1u) << i;
        EXPECT_EQ(parser.GetFailureCause(),
                  "The update site stopped sending slow0.dat, or sent it too slowly. Try again later; if it keeps "
                  "happening, check your Internet connection. (error 12002)");
    }
    for (const char* name : {"MinimumBytesPerSecond", "SlowTransferWindowMs"}) SetServiceSetting(name, nullptr);
}

namespace {

std::atomic<int> g_runStepsTaken{0};
int g_killAtRunStep = 0;

void KillAtRunStep()
{
    if (++g_runStepsTaken == g_killAtRunStep) ::kill(::getpid(), SIGKILL);
}

}  // namespace

// A run killed at every step of its download phase (its folder made, each temporary made, each
// block of each body written, each table written, the hand-off): the next run removes what the
// killed one left and ends with the temporary folder as it found it and the group installed.
TEST_F(ManifestLoadTest, KillAtEveryDownloadStepLeavesNothingAfterTheNextRun)
{
    std::string content = kRunHeader;
    std::vector<std::string> data;
    for (int i = 0; i < 3; ++i) {
        data.push_back(Bytes(40000, 10 + i));
        const std::string name = "part" + std::to_string(i);
        WriteFile(Site(name + ".bin"), data.back());
        content += name + ".dat,G," + CrcText(data.back()) + ",40000,1," + name + ".bin," + CrcText(data.back()) + ",0,,\n";
    }
    WriteFile(Site("proj_content.txt"), content);
    auto reset = [&] {
        for (int i = 0; i < 3; ++i) WriteFile(Project("part" + std::to_string(i) + ".dat"), "old");
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
    };
    // Runs a whole run in a child killed at step killAt (0: never); the steps it took.
    auto runChild = [&](int killAt, bool& killed) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            g_killAtRunStep = killAt;
            g_runStepsTaken = 0;
            SetRunStepHook(&KillAtRunStep);
            CManifestParser parser;
            ScriptedView view;
            parser.ProcessDownloadInformation("proj", "part0.dat", view);
            const int taken = g_runStepsTaken;
            if (::write(fds[1], &taken, sizeof taken) != sizeof taken) ::_exit(3);
            ::_exit(parser.GetResultCode() == 0 ? 0 : 2);
        }
        ::close(fds[1]);
        int taken = -1;
        if (::read(fds[0], &taken, sizeof taken) != sizeof taken) taken = -1;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        return taken;
    };

    reset();
    const std::set<std::string> before = Tree(Temp());
    bool killed = false;
    const int total = runChild(0, killed);
    ASSERT_FALSE(killed);
    ASSERT_GT(total, 8);
    EXPECT_EQ(Tree(Temp()), before);

    // How a body arrives in blocks varies from run to run: the loop goes on until a run ends
    // before the step it was to be killed at.
    int kills = 0, leftByKill = 0;
    for (int step = 1; step <= 10 * total; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        reset();
        runChild(step, killed);
        if (!killed) break;
        ++kills;
        if (Tree(Temp()) != before) ++leftByKill;
        // The next run: the killed run's folder goes, whatever it held.
        CManifestParser next;
        ScriptedView view;
        next.ProcessDownloadInformation("proj", "part0.dat", view);
        EXPECT_EQ(next.GetResultCode(), 0) << next.GetResultDescription();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadWholeFile(Project("part" + std::to_string(i) + ".dat")), data[i]);
        EXPECT_EQ(Tree(Temp()), before);
        EXPECT_EQ(Machine("ContentFileName"), "");
    }
    EXPECT_GT(kills, 8);
    // Most kills leave something behind for the next run to find.
    EXPECT_GT(leftByKill, kills / 2);
    std::cout << kills << " kills, " << leftByKill << " left temporaries behind; none after the next run" << std::endl;
}

// Which folders a sweep removes: a gone run's, unless it holds its project's hand-off; never a
// live run's (this process's or another's), never what a link points at.
TEST_F(ManifestLoadTest, SweepRemovesOnlyTheFoldersOfGoneRuns)
{
    // A gone run: made in a child that ends without releasing it.
    auto goneRun = [&](const char* project, bool handOff) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            auto* folder = new RunFolder;  // never released: the process just ends
            if (!folder->Create(project)) ::_exit(2);
            const std::string copy = folder->NewTempFile();
            if (handOff) ServiceSettings().WriteMachineProfileString(project, "ContentFileName", copy.c_str());
            const std::string path = folder->Path();
            if (::write(fds[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(3);
            ::_exit(0);
        }
        ::close(fds[1]);
        char path[4096] = {};
        const ssize_t n = ::read(fds[0], path, sizeof path - 1);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
    };
    const std::string gone = goneRun("proj", false);
    const std::string waiting = goneRun("other", true);
    RunFolder live;
    ASSERT_TRUE(live.Create("proj"));
    std::filesystem::create_directories(folder.Path("outside"));
    WriteFile(folder.Path("outside/victim"), "keep");
    std::filesystem::create_directory_symlink(folder.Path("outside"), Temp("kwdrun-1-1"));
    std::filesystem::create_directories(Temp("kwdnew-999999999-1"));  // no such process
    WriteFile(Temp("kwdloose"), "an older version's");

    EXPECT_EQ(RunFolder::SweepGoneRuns(), 2);
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_FALSE(std::filesystem::exists(Temp("kwdnew-999999999-1")));
    EXPECT_TRUE(std::filesystem::is_directory(waiting));
    EXPECT_TRUE(std::filesystem::is_directory(live.Path()));
    EXPECT_EQ(ReadWholeFile(folder.Path("outside/victim")), "keep");
    EXPECT_TRUE(std::filesystem::exists(Temp("kwdloose")));
    // Once the applier has taken the hand-off, its folder goes too.
    ServiceSettings().WriteMachineProfileString("other", "ContentFileName", nullptr);
    EXPECT_EQ(RunFolder::SweepGoneRuns(), 1);
    EXPECT_FALSE(std::filesystem::exists(waiting));
    // The live run's folder goes with its release.
    const std::string livePath = live.Path();
    live.Release();
    EXPECT_FALSE(std::filesystem::exists(livePath));
}

namespace {

// The settings a content file must never change: the programs' own keys (every root) and the
// update service's own values (its projects' run state aside).
std::string GuardedSettings()
{
    using namespace platform::registry;
    std::string all;
    for (const char* key : {"HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk", "HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk",
                            "HKEY_LOCAL_MACHINE\\Software\\Tolvane\\Quillet", "HKEY_CURRENT_USER\\Software\\Tolvane\\Quillet"}) {
        std::string text;
        all += ExportRegText(key, text) == ERROR_SUCCESS ? text : std::string(key) + " missing\n";
    }
    std::string service;
    ExportRegText("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\KWD", service);
    const size_t ownKey = service.find('[');
    return all + service.substr(0, service.find("\n[", ownKey == std::string::npos ? 0 : ownKey + 1));
}

void SetMachineString(const char* key, const char* name, const std::string& value)
{
    using namespace platform::registry;
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(opened);
}

constexpr const char* kPackedHeader =
    "FileName,FileGroup,CRC,size,Force Download,LZWCompressedFile,LZWCompressedFileCheckSum,NeedsDecompression,"
    "UpgradeStatus,DownLoadCacheFile\n";

}  // namespace

// Each hostile [REGISTRY] name, sent in a content file over TLS by a trusted site and run by a
// real update: a NUL inside or at the end of a key or value name, other control characters,
// empty parts, and every value of the list of programs and program folders. After every run the
// settings are as the installer left them, and the row that carried the command is not applied.
TEST_F(ManifestLoadTest, HostileRegistryNamesOverTlsLeaveTheSettingsAsTheyWere)
{
    ASSERT_TRUE(MakeCertificate(folder.Path(), "site", "IP:127.0.0.1,DNS:localhost"));
    TestServer https({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", Site(), "--cert",
                      folder.Path("site.pem"), "--key", folder.Path("site.key")});
    ASSERT_NE(https.Port(), 0);
    SetServiceSetting("TrustedCertificates", folder.Path("site.pem").c_str());
    // No scheme: https.
    ServiceSettings().WriteMachineProfileString("proj", "Site", ("127.0.0.1:" + std::to_string(https.Port())).c_str());
    SetMachineString("Software\\Tolvane\\CostDesk", "Path", "/opt/costdesk");
    SetMachineString("Software\\Tolvane\\CostDesk\\Settings", "Calculator", "gnome-calculator");

    const std::string app = Bytes(3000, 7);
    WriteFile(Site("app.bin"), app);
    const std::string header = std::string(kRunHeader).substr(0, std::strlen(kRunHeader) - 1) + ",Command\n";
    const std::string evil = Project("evil");
    auto run = [&](const std::string& command) {
        WriteFile(Site("proj_content.txt"), header + "app.dat,G," + CrcText(app) + ",3000,1,app.bin," + CrcText(app) +
                                                ",0,,," + command + "\n");
        WriteFile(Project("app.dat"), "old");
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        ScriptedView view;
        parser.ProcessDownloadInformation("proj", "app.dat", view);
        return parser.GetResultCode();
    };

    // The way in works: a plain program setting is written, and the file put in place.
    const std::string before = GuardedSettings();
    EXPECT_EQ(run("[REGISTRY](STRING)HKLM\\Software\\Tolvane\\CostDesk\\Settings\\Units=metric"), 0) << Trace();
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk\\Settings", "Units"),
              "metric");
    EXPECT_EQ(ReadWholeFile(Project("app.dat")), app);
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk\\Settings", 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        RegDeleteValue(key, "Units");
        RegCloseKey(key);
    }
    ASSERT_EQ(GuardedSettings(), before);

    const std::string nul(1, '\0');
    std::vector<std::pair<std::string, std::string>> cases = {
        {"NUL inside a value name", "HKLM\\Software\\Tolvane\\CostDesk\\Path" + nul + "x=" + evil},
        {"NUL ending a value name", "HKLM\\Software\\Tolvane\\CostDesk\\Path" + nul + "=" + evil},
        {"NUL inside a key name", "HKLM\\Software\\Tolvane\\KWD" + nul + "x\\TrustedCertificates=" + evil + ".pem"},
        {"NUL ending a key name", "HKLM\\Software\\Tolvane\\KWD" + nul + "\\proj\\Site=127.0.0.1:1"},
        {"NUL in a key and a value name", "HKLM\\Software\\Tolvane\\KWD" + nul + "x\\Site" + nul + "y=127.0.0.1:1"},
        {"NUL in the value", "HKLM\\Software\\Tolvane\\CostDesk\\Settings\\Units=ok" + nul + "evil"},
        {"tab ending a value name", "HKLM\\Software\\Tolvane\\CostDesk\\Path\t=" + evil},
        {"control character in a value name", "HKLM\\Software\\Tolvane\\CostDesk\\Pa\x01th=" + evil},
        {"DEL in a key name", "HKLM\\Software\\Tolvane\\Cost\x7f" "Desk\\Path=" + evil},
        {"escape in a key name", "HKCU\\Software\\Tolvane\\Quillet\\Launch\x1bQB\\ExePath=" + evil},
        {"empty key part", "HKLM\\Software\\Tolvane\\\\CostDesk\\Settings\\Calculator=" + evil},
    };
    for (const program_paths::Setting& setting : program_paths::kAll)
        for (const char* root : {"HKLM", "HKCU"})
            cases.push_back({std::string(root) + " " + setting.Key() + " " + setting.value,
                             std::string(root) + "\\" + setting.Key() + "\\" + setting.value + "=" + evil});
    for (const auto& [label, argument] : cases) {
        SCOPED_TRACE(label);
        run("[REGISTRY](STRING)" + argument);
        EXPECT_EQ(GuardedSettings(), before);
        EXPECT_EQ(ReadWholeFile(Project("app.dat")), "old") << "the row carrying the command is not applied";
        const std::string trace = Trace();
        EXPECT_NE(trace.find("Throwing Exception ["), std::string::npos) << trace.substr(0, 4000);
    }
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk", "Path"),
              "/opt/costdesk");
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", "TrustedCertificates"),
              folder.Path("site.pem"));
}

namespace {

// Runs the site tool (samples/update) with arguments; its standard output, or "" when it failed.
std::string SiteTool(const std::string& arguments)
{
    std::string output;
    if (FILE* pipe = ::popen((std::string(TestEnv("MAKE_UPDATE_SITE")) + " " + arguments).c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        if (::pclose(pipe) != 0) output.clear();
    }
    return output;
}

// The registration entry of the harmless test library writes this value.
std::string RegisteredServerText()
{
    return GetRegistryString(platform::registry::HKEY_CLASSES_ROOT,
                             "CLSID\\{5A1F0C2E-7B41-4C55-9D0A-3E2B8C6D7F10}\\InprocServer32", "");
}

}  // namespace

// A trusted site sends a library by one row and names it in that row's [REGSVR]; the library would
// rewrite the update service's trust and the folder CostDesk starts from. Without a signature, signed
// with another key, with another file's signature, cut short, or with no key on the machine, the
// command fails with its cause: the library is never loaded, the settings stay as the installer left
// them, the group is not installed, and the hand-off goes. Signed by the site tool with the key the
// machine holds, the row's library loads and registers.
TEST_F(ManifestLoadTest, LibraryFromTheSiteIsLoadedOnlyWhenSignedWithTheMachinesKey)
{
    ASSERT_TRUE(MakeCertificate(folder.Path(), "site", "IP:127.0.0.1,DNS:localhost"));
    TestServer https({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", Site(), "--cert",
                      folder.Path("site.pem"), "--key", folder.Path("site.key")});
    ASSERT_NE(https.Port(), 0);
    SetServiceSetting("TrustedCertificates", folder.Path("site.pem").c_str());
    ServiceSettings().WriteMachineProfileString("proj", "Site", ("127.0.0.1:" + std::to_string(https.Port())).c_str());
    SetMachineString("Software\\Tolvane\\CostDesk", "Path", "/opt/costdesk");

    // The site owner's keys, made by the site tool; the machine holds the first one's public half.
    const std::string machineKey = Trim(SiteTool("keygen " + folder.Path("owner.key")));
    const std::string otherKey = Trim(SiteTool("keygen " + folder.Path("other.key")));
    ASSERT_EQ(machineKey.size(), 64u);
    ASSERT_EQ(otherKey.size(), 64u);
    TestSigningKey::SetMachineKeyText(machineKey);
    std::filesystem::create_directories(folder.Path("signing"));
    auto signedBy = [&](const std::string& key, const std::string& bytes) {
        WriteFile(folder.Path("signing/comp.so"), bytes);
        EXPECT_EQ(SiteTool("sign " + folder.Path(key) + " " + folder.Path("signing/comp.so")), "");
        return ReadWholeFile(folder.Path("signing/comp.so.sig"));
    };

    const std::string hostile = ReadWholeFile(TestEnv("SELFREG_HOSTILE"));
    const std::string harmless = ReadWholeFile(TestEnv("SELFREG_EMPTY"));
    ASSERT_FALSE(hostile.empty());
    const std::string header = std::string(kRunHeader).substr(0, std::strlen(kRunHeader) - 1) + ",Command\n";
    const std::string mark = folder.Path("loaded.mark");
    ::setenv("SELFREG_MARK", mark.c_str(), 1);
    struct Outcome {
        uint32_t code;
        std::string cause;
    };
    // The signature travels as its own row, before the library's in the same group.
    auto run = [&](const std::string& library, const std::string* signature) {
        WriteFile(Site("comp.bin"), library);
        std::string content = header;
        if (signature) {
            WriteFile(Site("comp.sig"), *signature);
            content += "comp.so.sig,G," + CrcText(*signature) + "," + std::to_string(signature->size()) + ",1,comp.sig," +
                       CrcText(*signature) + ",0,,,\n";
        }
        content += "comp.so,G," + CrcText(library) + "," + std::to_string(library.size()) + ",1,comp.bin," +
                   CrcText(library) + ",0,,,[REGSVR] " + Project("comp.so") + "\n";
        WriteFile(Site("proj_content.txt"), content);
        std::filesystem::remove(Project("comp.so"));
        std::filesystem::remove(Project("comp.so.sig"));
        std::filesystem::remove(mark);
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        ScriptedView view;
        parser.ProcessDownloadInformation("proj", "comp.so", view);
        EXPECT_EQ(view.doneCode, parser.GetResultCode() == 0 ? 0 : 1);
        return Outcome{static_cast<uint32_t>(parser.GetResultCode()), parser.GetFailureCause()};
    };

    const std::string good = signedBy("owner.key", hostile);
    const std::string byOtherKey = signedBy("other.key", hostile);
    const std::string ofOtherFile = signedBy("owner.key", harmless);
    const std::string cut = good.substr(0, 63);
    const struct {
        const char* name;
        const std::string* signature;
        bool keySet;
        const char* cause;
    } cases[] = {
        {"no signature", nullptr, true, "has no signature"},
        {"another key", &byOtherKey, true, "does not match its contents"},
        {"another file's signature", &ofOtherFile, true, "does not match its contents"},
        {"truncated", &cut, true, "is damaged"},
        {"no key on the machine", &good, false, "holds no key to check code"},
    };
    const std::string before = GuardedSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.keySet) TestSigningKey::SetMachineKeyText("");
        const Outcome outcome = run(hostile, c.signature);
        TestSigningKey::SetMachineKeyText(machineKey);
        EXPECT_FALSE(std::filesystem::exists(mark)) << "the library was loaded";
        EXPECT_EQ(GuardedSettings(), before);
        EXPECT_FALSE(std::filesystem::exists(Project("comp.so"))) << "the group was installed";
        EXPECT_EQ(outcome.code, 0x80000418u);
        EXPECT_NE(outcome.cause.find("The command [REGSVR] " + Project("comp.so") +
                                     " failed after comp.so was copied into place: Registration Failed! "),
                  std::string::npos)
            << outcome.cause;
        EXPECT_NE(outcome.cause.find(c.cause), std::string::npos) << outcome.cause;
        EXPECT_EQ(Machine("ContentFileName"), "") << "the hand-off was kept";
    }
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk", "Path"),
              "/opt/costdesk");
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", "TrustedCertificates"),
              folder.Path("site.pem"));

    // The signed row of a site: loaded and registered, the library and its signature in place.
    const std::string signedHarmless = signedBy("owner.key", harmless);
    const Outcome outcome = run(harmless, &signedHarmless);
    EXPECT_EQ(outcome.code, 0u) << outcome.cause;
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_EQ(RegisteredServerText(), "selfreg");
    EXPECT_EQ(ReadWholeFile(Project("comp.so")), harmless);
    EXPECT_EQ(ReadWholeFile(Project("comp.so.sig")), signedHarmless);
    ::unsetenv("SELFREG_MARK");
}

// MaximumFileSize bounds every row: a declared size above it is refused before any byte is
// fetched, and a compressed row's expansion stops at its declared size or at the setting; the
// row fails with its files removed, and the next run fetches it again.
TEST_F(ManifestLoadTest, NoRowPassesTheMachineBoundWhateverItDeclares)
{
    SetServiceSetting("MaximumFileSize", "4194304");
    WriteFile(Site("big.bin"), "x");
    WriteFile(Site("big.bin.oversend"), "2000000000 nolength");
    const std::string blanks(16u << 20, ' ');
    const std::string bomb = Compressed(folder, blanks);
    ASSERT_FALSE(bomb.empty());
    ASSERT_LT(bomb.size(), 4194304u);
    WriteFile(Site("bomb.lzw"), bomb);
    const std::string smallBlanks(256u << 10, ' ');
    const std::string smallBomb = Compressed(folder, smallBlanks);
    WriteFile(Site("small.lzw"), smallBomb);
    const std::string machine = "The file is larger than the update service takes (setting MaximumFileSize). ";
    struct Case {
        const char* name;
        std::string content;
        const char* siteFile;
        size_t requests;
        std::string cause;
    };
    const Case cases[] = {
        {"a plain row declaring 2,000,000,000 bytes",
         std::string(kRunHeader) + "big.dat,G,0x12345678,2000000000,1,big.bin,0x12345678,0,,\n", "big.bin", 0,
         machine + "big.dat was refused; tell your support desk. (limit 4194304 bytes)"},
        {"a compressed row declaring 2,000,000,000 bytes",
         std::string(kPackedHeader) + "big.dat,G,0x12345678,2000000000,1,big.bin,0x12345678,1,,\n", "big.bin", 0,
         machine + "big.dat was refused; tell your support desk. (limit 4194304 bytes)"},
        {"a compressed row without a size expanding to 16 MiB",
         std::string(kPackedHeader) + "big.dat," + "G," + CrcText(blanks) + ",,1,bomb.lzw," + CrcText(bomb) + ",1,,\n",
         "bomb.lzw", 1,
         "big.dat unpacks to more than the update service takes (setting MaximumFileSize). It was refused; tell your "
         "support desk. (limit 4194304 bytes)"},
        {"a compressed row declaring 1000 bytes expanding to 256 KiB",
         std::string(kPackedHeader) + "big.dat," + "G," + CrcText(smallBlanks) + ",1000,1,small.lzw," +
             CrcText(smallBomb) + ",1,,\n",
         "small.lzw", 1,
         "big.dat unpacks to more than the update site said. It was refused; tell your support desk. (limit 1000 "
         "bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Site("proj_content.txt"), c.content);
        WriteFile(Project("big.dat"), "the installed edition");
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
        // Twice: a failed row is fetched again by the next run, never taken as down.
        for (int pass = 0; pass < 2; ++pass) {
            ServiceTrace().DeleteTraceFile();
            CManifestParser parser;
            parser.SetWatchMilliseconds(600000);
            ScriptedView view;
            EXPECT_EQ(parser.ProcessDownloadInformation("proj", "big.dat", view), 0);
            EXPECT_NE(parser.GetResultCode(), 0);
            const std::string trace = Trace();
            EXPECT_EQ(Requests(trace, c.siteFile), c.requests) << pass;
            EXPECT_EQ(parser.GetFailureCause(), c.cause) << pass;
            EXPECT_EQ(ReadWholeFile(Project("big.dat")), "the installed edition");
            // Only the hand-off (the content copy) stays; no byte of the body or its expansion.
            uint64_t kept = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(Temp()))
                if (entry.is_regular_file()) kept += entry.file_size();
            EXPECT_LT(kept, 4096u) << testing::PrintToString(Tree(Temp()));
        }
    }
    SetServiceSetting("MaximumFileSize", nullptr);
}

// A content file of 30 MB (one huge override cell; or a row for every 110 bytes, all forced)
// under a short deadline: the deadline covers reading, override evaluation and selection, so the
// run ends near it, and no row gets a temporary before it is fetched.
TEST_F(ManifestLoadTest, LargeContentFileEndsWithinTheRunsDeadline)
{
    constexpr size_t kTarget = 30u << 20;
    std::string cell;
    cell.reserve(kTarget);
    while (cell.size() < kTarget) cell += "FORCED = TRUE;";
    std::string manyRows = kRunHeader;
    manyRows.reserve(kTarget + 200);
    for (int i = 0; manyRows.size() < kTarget; ++i) {
        const std::string name = "f" + std::to_string(i);
        manyRows += name + ".dat,G" + std::to_string(i % 97) + ",0x12345678,100,1," + name + ".bin,0x12345678,0,,\n";
    }
    const std::string oneCell = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                                "UpgradeStatus,DownLoadCacheFile,DynamicFieldInfo\n"
                                "app.dat,G,0x12345678,100,0,app.bin,0x12345678,0,,," + cell + "\n";
    SetServiceSetting("RunTimeLimitMs", "5000");
    for (const auto& [name, content] : {std::pair<const char*, const std::string&>{"one 30 MB override cell", oneCell},
                                        {"30 MB of forced rows", manyRows}}) {
        SCOPED_TRACE(name);
        WriteFile(Site("proj_content.txt"), content);
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        ScriptedView view;
        const auto start = std::chrono::steady_clock::now();
        parser.ProcessDownloadInformation("proj", "app.dat", view);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 60) << "the deadline is 5 seconds";
        std::cout << name << ": " << seconds << " s, result 0x" << std::hex
                  << static_cast<uint32_t>(parser.GetResultCode()) << std::dec << std::endl;
        // The hand-off at most, never a temporary per selected row.
        EXPECT_LT(Tree(Temp()).size(), 8u);
        // The trace still ends with the run's outcome, however long one of its lines was.
        if (&content == &oneCell) {
            EXPECT_NE(Trace().find("iRunDownload, Leaving"), std::string::npos);
        }
    }
    SetServiceSetting("RunTimeLimitMs", nullptr);
}

// Kills spread over every step of runs over compressed rows (temporaries, body blocks, each block
// of each expansion, the table writes): the next run always installs the group and leaves the
// temporary folder as it found it.
TEST_F(ManifestLoadTest, KillsDuringExpansionNeverStopTheNextRun)
{
    std::string content = kPackedHeader;
    std::vector<std::string> data;
    for (int i = 0; i < 3; ++i) {
        data.push_back(Bytes(200000, 20 + i));
        const std::string packed = Compressed(folder, data.back());
        ASSERT_FALSE(packed.empty());
        const std::string name = "part" + std::to_string(i);
        WriteFile(Site(name + ".lzw"), packed);
        content += name + ".dat,G," + CrcText(data.back()) + ",200000,1," + name + ".lzw," + CrcText(packed) + ",1,,\n";
    }
    WriteFile(Site("proj_content.txt"), content);
    auto reset = [&] {
        for (int i = 0; i < 3; ++i) WriteFile(Project("part" + std::to_string(i) + ".dat"), "old");
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
    };
    auto runChild = [&](int killAt, bool& killed) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            g_killAtRunStep = killAt;
            g_runStepsTaken = 0;
            SetRunStepHook(&KillAtRunStep);
            CManifestParser parser;
            ScriptedView view;
            parser.ProcessDownloadInformation("proj", "part0.dat", view);
            const int taken = g_runStepsTaken;
            if (::write(fds[1], &taken, sizeof taken) != sizeof taken) ::_exit(3);
            ::_exit(parser.GetResultCode() == 0 ? 0 : 2);
        }
        ::close(fds[1]);
        int taken = -1;
        if (::read(fds[0], &taken, sizeof taken) != sizeof taken) taken = -1;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        return taken;
    };

    reset();
    const std::set<std::string> before = Tree(Temp());
    bool killed = false;
    const int total = runChild(0, killed);
    ASSERT_FALSE(killed);
    ASSERT_GT(total, 20);
    EXPECT_EQ(Tree(Temp()), before);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadWholeFile(Project("part" + std::to_string(i) + ".dat")), data[i]);

    // About forty kills spread evenly over the steps; the last steps are the expansions'.
    const int stride = std::max(1, total / 40);
    int kills = 0, leftByKill = 0;
    for (int step = 1; step <= total + stride; step += stride) {
        SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(total));
        reset();
        runChild(step, killed);
        if (!killed) continue;
        ++kills;
        if (Tree(Temp()) != before) ++leftByKill;
        CManifestParser next;
        ScriptedView view;
        next.ProcessDownloadInformation("proj", "part0.dat", view);
        EXPECT_EQ(next.GetResultCode(), 0) << next.GetResultDescription() << "\n" << next.GetFailureCause();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadWholeFile(Project("part" + std::to_string(i) + ".dat")), data[i]);
        EXPECT_EQ(Tree(Temp()), before);
        EXPECT_EQ(Machine("ContentFileName"), "");
    }
    EXPECT_GT(kills, 15);
    EXPECT_GT(leftByKill, kills / 2);
    std::cout << total << " steps, " << kills << " kills, " << leftByKill
              << " left temporaries behind; none after the next run" << std::endl;
}

// The applier over a loose hand-off (content copy and downloads directly in the temporary
// folder, as an earlier version or `make run` leaves it), killed at every step of its expansions:
// no partial expansion is ever left loose, and the next applier installs the group and leaves
// the temporary folder empty.
TEST_F(ManifestLoadTest, ApplierKilledOnALooseHandOffLeavesNothingLoose)
{
    std::vector<std::string> data, packed;
    for (int i = 0; i < 2; ++i) {
        data.push_back(Bytes(150000, 40 + i));
        packed.push_back(Compressed(folder, data.back()));
        ASSERT_FALSE(packed.back().empty());
    }
    auto handOff = [&] {
        std::string content = "FileName,FileGroup,CRC,NeedsDecompression,UpgradeStatus,DownLoadCacheFile\n";
        for (int i = 0; i < 2; ++i) {
            const std::string cache = Temp("kwdcache" + std::to_string(i));
            WriteFile(cache, packed[i]);
            content += "part" + std::to_string(i) + ".dat,G," + CrcText(data[i]) + ",1,Downloaded," + cache + "\n";
            WriteFile(Project("part" + std::to_string(i) + ".dat"), "old");
        }
        WriteFile(Temp("kwdcontent"), content);
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "ContentFileName", Temp("kwdcontent").c_str());
        settings.WriteMachineProfileString("proj", "ContentFileMode", "All");
        settings.WriteMachineProfileString("proj", "ContentFileTarget", "PART0.DAT");
    };
    auto applyInChild = [&](int killAt) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            g_killAtRunStep = killAt;
            g_runStepsTaken = 0;
            SetRunStepHook(&KillAtRunStep);
            CManifestParser parser;
            parser.ProcessUpdateInformation("proj", nullptr);
            ::_exit(g_runStepsTaken > 255 ? 255 : g_runStepsTaken.load());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };
    handOff();
    const int status = applyInChild(0);
    ASSERT_TRUE(WIFEXITED(status));
    const int total = WEXITSTATUS(status);
    ASSERT_GT(total, 4);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadWholeFile(Project("part" + std::to_string(i) + ".dat")), data[i]);
    EXPECT_EQ(Tree(Temp()), std::set<std::string>{});
    int kills = 0;
    for (int step = 1; step < total; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(total));
        handOff();
        const int killed = applyInChild(step);
        ASSERT_TRUE(WIFSIGNALED(killed));
        ++kills;
        {
            CManifestParser next;
            next.ProcessUpdateInformation("proj", nullptr);
        }
        for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadWholeFile(Project("part" + std::to_string(i) + ".dat")), data[i]);
        EXPECT_EQ(Tree(Temp()), std::set<std::string>{});
        EXPECT_EQ(Machine("ContentFileName"), "");
    }
    std::cout << total << " steps, " << kills << " kills of the applier; nothing loose after the next" << std::endl;
}

// A compressed row whose expansion is not the file the row names (the site sent another edition
// under the row's CRC): the run fails saying why, keeps neither the download nor the expansion,
// and once the site is right the next run fetches the row again and installs it.
TEST_F(ManifestLoadTest, ExpansionThatFailsItsCheckIsFetchedAgain)
{
    const std::string wanted = Bytes(50000, 3), other = Bytes(50000, 4);
    const std::string wrong = Compressed(folder, other), right = Compressed(folder, wanted);
    ASSERT_FALSE(wrong.empty());
    ASSERT_FALSE(right.empty());
    auto publish = [&](const std::string& packed) {
        WriteFile(Site("a.lzw"), packed);
        WriteFile(Site("proj_content.txt"), std::string(kPackedHeader) + "a.dat,G," + CrcText(wanted) +
                                                ",50000,1,a.lzw," + CrcText(packed) + ",1,,\n");
    };
    WriteFile(Project("a.dat"), "old");
    publish(wrong);
    {
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        ScriptedView view;
        parser.ProcessDownloadInformation("proj", "a.dat", view);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), 0x80000407u);
        EXPECT_EQ(parser.GetResultDescription(), "Error Decompressing a.dat");
        EXPECT_EQ(parser.GetFailureCause(), "a.dat could not be unpacked: it arrived damaged. It is fetched again at the "
                                            "next update; if it keeps happening, tell your support desk. (checksum " +
                                                CrcText(other) + ", not " + CrcText(wanted) + ")");
        EXPECT_EQ(ReadWholeFile(Project("a.dat")), "old");
        uint64_t kept = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Temp()))
            if (entry.is_regular_file()) kept += entry.file_size();
        EXPECT_LT(kept, 4096u) << "the hand-off only: " << testing::PrintToString(Tree(Temp()));
    }
    publish(right);
    ServiceTrace().DeleteTraceFile();
    CManifestParser next;
    ScriptedView view;
    next.ProcessDownloadInformation("proj", "a.dat", view);
    EXPECT_EQ(next.GetResultCode(), 0) << next.GetResultDescription() << "\n" << next.GetFailureCause();
    EXPECT_EQ(Requests(Trace(), "a.lzw"), 1u);
    EXPECT_EQ(ReadWholeFile(Project("a.dat")), wanted);
    EXPECT_EQ(Tree(Temp()), std::set<std::string>{});
}
