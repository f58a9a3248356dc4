// The Downloader component: registered with regcomp from a copy of the library in a test folder,
// created by ProgID, UpdateSingleFile run against the test server with the headless view; the
// library's trace and support dump; SetErrorInfo.
#include "FileRowTestUtil.h"

#include "cmake/TestEnv.h"
#include "costdesk/model/AreaFactorHost.h"
#include "costdesk/model/MatrixClient.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/tests/TestDoc.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "update/downloader/CommercialDlg.h"
#include "update/downloader/Download.h"
#include "update/downloader/IDownload.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/SupportDump.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <climits>
#include <cstdlib>

namespace {

namespace reg = platform::registry;
using platform::com::ComPtr;

// A key that cannot be opened for reading counts as missing, whatever the reason. The handle is
// closed again, so the test holds nothing open that could disturb a later unregistering.
bool KeyExists(reg::HKEY root, const std::string& path)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(root, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS) return false;
    reg::RegCloseKey(key);
    return true;
}

// Creates the key if needed and writes one text value; a name of nullptr writes the key's default
// value. A failing ASSERT returns from this helper only, and the calling test goes on.
void SetText(reg::HKEY root, const std::string& path, const char* name, const std::string& value)
{
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts its closing null character, hence the + 1.
    reg::RegSetValueEx(key, name, 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    reg::RegCloseKey(key);
}

// Splits at LF and drops one CR before it. Empty lines are kept, and a last line without an LF
// counts as well: "a\r\n\r\nb" gives "a", "" and "b". Text that ends in an LF gives no extra empty
// line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Counts occurrences that do not overlap, so "aa" is found once in "aaa". The searched text must
// not be empty: the search would then find the same place again and again and not end.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A trace line without its time stamp ("yyyy/mm/dd - hh:mm:ss.mmm - ").
std::string Message(const std::string& line) { return line.size() > 28 ? line.substr(28) : std::string(); }

// Resolves symbolic links, and returns the path as given if that fails. The path must exist to be
// resolved, which is why SetUp passes the folder and not the library it has yet to copy.
std::string Real(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? real : path;
}

// A copy of the library in the test's folder, registered there; its trace goes to "bin/log".
class DownloaderTest : public ProjectTest {
protected:
    // The base class goes first, because it provides the folder that the other steps use. Each
    // test gets its own copy of the library, so the registration, the log beside the library and
    // the temporary files all stay inside that folder.
    void SetUp() override
    {
        ProjectTest::SetUp();
        for (const char* sub : {"bin", "site", "tmp"}) std::filesystem::create_directories(folder.Path(sub));
        // The registration test compares this string with the path found in the registry, so it is
        // built from the resolved folder.
        library = Real(folder.Path("bin")) + "/libDownloader.so";
        std::filesystem::copy_file(TestEnv("DOWNLOADER_LIBRARY"), library);
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because the text that getenv returns may change with the next setenv.
        m_oldTemp = old ? old : "";
        ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
    }
    void TearDown() override
    {
        // An empty text means that there was no TMPDIR before, so the variable is removed instead
        // of being set to nothing.
        if (m_oldTemp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTemp.c_str(), 1);
        ProjectTest::TearDown();
    }

    // Runs the registration tool as a process of its own, with the options first and the library's
    // path last, and returns its exit code. The -1 set beforehand cannot be taken for success if
    // no code is delivered.
    int Regcomp(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{TestEnv("REGCOMP")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(library);
        int code = -1;
        RunForOutput(argv, &code);
        return code;
    }

    // The address contains the port, which is known only once the server runs, so the settings are
    // written after it starts. They are for the section "proj"; tests of another project write
    // their own Site, DefaultPath and GetScript.
    void StartServer()
    {
        server = std::make_unique<TestServer>(
            std::vector<std::string>{TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site")});
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
        settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
        settings.WriteMachineProfileString("proj", "GetScript", "get?");
    }

    // Returns a null pointer if the object cannot be made, with the failure already recorded, so
    // callers assert the result before using it. Regcomp must have run, since the object is found
    // by its ProgID.
    ComPtr<IDownload> Create()
    {
        ComPtr<IDownload> download;
        EXPECT_EQ(platform::com::CoCreateInstance(kDownloadVersionIndependentProgId, download), S_OK);
        if (download) {
            EXPECT_EQ(platform::com::OleRun(download.Get()), S_OK);
        }
        return download;
    }

    // The library's hook of the headless view.
    void Script(const downloader::HeadlessRunScript& script)
    {
        // RTLD_NOLOAD gives a handle only for a library that is already loaded, so an object must
        // have been created first. The path must be that of the registered copy, because another
        // copy would have its own state. The dlclose below gives back just this additional handle.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto set = reinterpret_cast<void (*)(const downloader::HeadlessRunScript*)>(::dlsym(handle, "DownloaderHeadlessScript"));
        ASSERT_NE(set, nullptr);
        set(&script);
        ::dlclose(handle);
    }
    // Returns a log with its default values if the library is not loaded or has no such hook, so a
    // caller sees the lack of a run as a wrong doneCode or text.
    downloader::HeadlessRunLog HeadlessLog()
    {
        downloader::HeadlessRunLog log;
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return log;
        if (auto get = reinterpret_cast<void (*)(downloader::HeadlessRunLog*)>(::dlsym(handle, "DownloaderHeadlessLog")))
            get(&log);
        ::dlclose(handle);
        return log;
    }

    std::string LibraryTrace() const { return ReadWholeFile(folder.Path("bin/log/kwd_support_downloader.log")); }
    std::string Site(const std::string& name) const { return folder.Path("site/" + name); }

    std::string library;
    std::unique_ptr<TestServer> server;

private:
    std::string m_oldTemp;
};

TEST_F(DownloaderTest, RegcompWritesTheScriptAndUnregisteringKeepsTheClassRoot)
{
    const std::string clsid = "CLSID\\{FD8E8EBE-7A45-11D4-B6C0-00805F0501D4}";
    // Whatever an earlier registration left under the class key goes.
    SetText(reg::HKEY_CLASSES_ROOT, clsid + "\\Stale", nullptr, "old");
    ASSERT_EQ(Regcomp({"/s"}), 0);
    // A value of nullptr means the key's default value, which the loop asks for with an empty
    // name. ThreadingModel is the one named value in the list.
    const struct {
        std::string key;
        const char* value;
        std::string expected;
    } values[] = {
        {"Downloader.Download.1", nullptr, "Download Class"},
        {"Downloader.Download.1\\CLSID", nullptr, "{FD8E8EBE-7A45-11D4-B6C0-00805F0501D4}"},
        {"Downloader.Download", nullptr, "Download Class"},
        {"Downloader.Download\\CLSID", nullptr, "{FD8E8EBE-7A45-11D4-B6C0-00805F0501D4}"},
        {"Downloader.Download\\CurVer", nullptr, "Downloader.Download.1"},
        {clsid, nullptr, "Download Class"},
        {clsid + "\\ProgID", nullptr, "Downloader.Download.1"},
        {clsid + "\\VersionIndependentProgID", nullptr, "Downloader.Download"},
        {clsid + "\\InprocServer32", nullptr, library},
        {clsid + "\\InprocServer32", "ThreadingModel", "Free"},
        {clsid + "\\TypeLib", nullptr, "{93C14E36-DE2B-4B3D-B1D3-E8CC42C203E6}"},
    };
    for (const auto& v : values)
        EXPECT_EQ(GetRegistryString(reg::HKEY_CLASSES_ROOT, v.key, v.value ? v.value : ""), v.expected) << v.key;
    EXPECT_TRUE(KeyExists(reg::HKEY_CLASSES_ROOT, clsid + "\\Programmable"));
    EXPECT_FALSE(KeyExists(reg::HKEY_CLASSES_ROOT, clsid + "\\Stale"));
    // Registering starts nothing: no trace is written until an object is made.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("bin/log")));

    // Unregistering must remove the component's own keys together with what lies below them.
    // CLSID, their common parent, has to stay, since other classes are registered under it.
    ASSERT_EQ(Regcomp({"/u", "/s"}), 0);
    for (const std::string& key : std::vector<std::string>{"Downloader.Download.1", "Downloader.Download", clsid})
        EXPECT_FALSE(KeyExists(reg::HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_TRUE(KeyExists(reg::HKEY_CLASSES_ROOT, "CLSID"));
}

TEST_F(DownloaderTest, UpdateSingleFileResults)
{
    // The server comes first because it writes the settings of the project. The object is created
    // further down, after the registration that makes it known.
    StartServer();
    ASSERT_EQ(Regcomp({"/s"}), 0);
    const std::string app = Bytes(3000, 1), lib = Bytes(2000, 2), abc = Bytes(1000, 3);
    WriteFile(Site("app.bin"), app);
    WriteFile(Site("lib.bin"), lib);
    WriteFile(Site("abc.bin"), abc);
    // Builds one content row in the order of the header's columns. The download is not compressed,
    // so one CRC serves both the installed file and the file on the site. The two empty cells
    // after the 0 are UpgradeStatus and DownLoadCacheFile, and the command comes last.
    auto row = [](const std::string& name, const std::string& group, const std::string& bytes, bool force,
                  const std::string& ftp, const std::string& command = {}) {
        return name + "," + group + "," + CrcText(bytes) + "," + std::to_string(bytes.size()) + "," + (force ? "1" : "0") +
               "," + ftp + "," + CrcText(bytes) + ",0,,," + command + "\n";
    };
    const std::string header = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                               "UpgradeStatus,DownLoadCacheFile,Command\n";
    // Content files shared by the cases: the named row alone, the same with a forced row, with a
    // forced row whose command names a tool that does not exist, and with a second file in upper
    // case.
    const std::string appOnly = header + row("app.exe", "G", app, false, "app.bin");
    const std::string withForced = appOnly + row("lib.dll", "H", lib, true, "lib.bin");
    const std::string failingForced =
        appOnly + row("lib.dll", "H", lib, true, "lib.bin", "[RUN] " + folder.Path("missing-tool"));
    const std::string withAbc = appOnly + row("ABC.DLL", "K", abc, false, "abc.bin");

    constexpr uint32_t kNone = 0;
    // One call of UpdateSingleFile: what the site offers and how it misbehaves, what is installed
    // beforehand, and what the caller gets back. A doneCode of -1 leaves the window's log
    // unchecked, and a negative cancelAfterMs means that nobody cancels.
    struct Case {
        const char* name;
        std::string content;
        std::string fileName;
        bool appInstalled;
        const char* mark;  // beside app.bin: ".stall", ".status", ".slow", ".failures"
        const char* markText;
        int cancelAfterMs;
        HRESULT hr;
        uint32_t code;
        const char* description;
        int32_t returnValue;
        int doneCode;
        std::string cause;  // after the description and a blank line: why, in words
        bool libHeld = false;  // lib.dll is a folder holding a file: it cannot be replaced now
    };
    const std::string again = " Try again later; if it keeps happening, tell your support desk.";
    // The result depends on what was asked for as well as on what happened. A name the site does
    // not list gives E_UNEXPECTED although nothing failed, so its code is 0 and its returnValue 1.
    // HTTP 203 and 204 are told apart from other refusals such as 500 and have results of their
    // own.
    const Case cases[] = {
        {"updated", appOnly, "app.exe", false, nullptr, nullptr, -1, S_OK, kNone, "", 1, 0, ""},
        {"all current", appOnly, "app.exe", true, nullptr, nullptr, -1, S_FALSE, kNone, "", 1, 0, ""},
        // The named file is current, but the forced row was installed: an update, not "already up-to-date".
        {"named file current, a forced row installed", withForced, "app.exe", true, nullptr, nullptr, -1, S_OK, kNone,
         "", 1, 0, ""},
        // A failed command fails its group for good: told, with the command and its cause.
        {"forced row's command fails", failingForced, "app.exe", true, nullptr, nullptr, -1, E_FAIL, 0x80000418u,
         "The update of lib.dll was not installed: one of its commands failed.", 0, 1,
         "The command [RUN] " + folder.Path("missing-tool") +
             " failed after lib.dll was copied into place: Path outside the update folder. The files of its group "
             "were put back as they were; tell your support desk."},
        // A file that cannot be put in place now waits for the applier at the next start.
        {"forced row cannot be put in place", withForced, "app.exe", true, nullptr, nullptr, -1,
         DOWNLOAD_S_CHANGES_PENDING, kNone, "", 1, 0, "", true},
        {"not found", appOnly, "other.dll", false, nullptr, nullptr, -1, E_UNEXPECTED, kNone, "", 1, 0, ""},
        {"empty file name", appOnly, "", false, nullptr, nullptr, -1, E_UNEXPECTED, kNone, "", 1, 0, ""},
        {"trimmed, any case", withAbc, " abc.dll ", false, nullptr, nullptr, -1, S_OK, kNone, "", 1, 0, ""},
        {"timed out", appOnly, "app.exe", false, ".stall", "1", -1, E_FAIL, 0x80000408u,
         "Download Cancelled, no response within reasonable time limit", 0, 2,
         "The update site stopped answering for 1 second, so the update was stopped. Try again later; if it keeps "
         "happening, check your Internet connection."},
        {"limit exceeded", appOnly, "app.exe", false, ".status", "203", -1, DOWNLOAD_E_LIMIT_EXCEEDED, 0x80040300u,
         "User Download Limit Exceeded.", 0, 5, "The update site refused to send app.exe." + again + " (HTTP 203)"},
        {"access denied", appOnly, "app.exe", false, ".status", "204", -1, DOWNLOAD_E_ACCESS_DENIED, 0x80040301u,
         "Access Denied.", 0, 4,
         "The update site denied access to app.exe. Check your subscription with your support desk. (HTTP 204)"},
        {"cancelled", appOnly, "app.exe", false, ".slow", "1", 600, DOWNLOAD_E_CANCELLED, 0x80040302u,
         "Download Canceled by user", 0, -1, ""},
        {"downloads failed", appOnly, "app.exe", false, ".failures", "5", -1, DOWNLOAD_E_DOWNLOADS_FAILED, 0x80040306u,
         "One or more files failed to download correctly.", 0, 1,
         "The update site refused to send app.exe." + again + " (HTTP 500)"},
    };
    // One object serves all the cases in turn, so a code, cause or description left over from one
    // call would show up as a failure in the next.
    auto download = Create();
    ASSERT_TRUE(download);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A mark left from the case before would make the server misbehave again, so all four are
        // removed before this case's own is written.
        for (const char* mark : {".stall", ".status", ".slow", ".failures"})
            std::filesystem::remove(Site(std::string("app.bin") + mark));
        if (c.mark) WriteFile(Site(std::string("app.bin") + c.mark), c.markText);
        WriteFile(Site("proj_content.txt"), c.content);
        // remove_all is needed because lib.dll may be a folder with a file in it, left by the case
        // that holds it.
        for (const char* name : {"app.exe", "lib.dll", "ABC.DLL"}) std::filesystem::remove_all(Project(name));
        if (c.appInstalled) WriteFile(Project("app.exe"), app);
        // A folder that is not empty stands where the file should go, so the new file cannot take
        // its place and the update has to stay pending.
        if (c.libHeld) {
            std::filesystem::create_directories(Project("lib.dll"));
            WriteFile(Project("lib.dll/held"), "held");
        }
        // Emptied so that no download kept by an earlier case can be installed in place of a new
        // one.
        std::filesystem::remove_all(folder.Path("tmp"));
        std::filesystem::create_directories(folder.Path("tmp"));
        // These entries are the hand-off from one run to the next. The pending case leaves work
        // behind, which the following case would otherwise take up.
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
        downloader::HeadlessRunScript script;
        script.cancelAfterMs = c.cancelAfterMs;
        // The watch ends a run after one second without an answer, and the cause expected for the
        // timeout names that same second.
        script.watchMilliseconds = 1000;
        Script(script);

        // The out values begin with values that no case expects, so each check below also proves
        // that the call wrote them.
        int32_t code = 12345, returnValue = 7;
        std::string description = "the caller's text";
        // The site, user and password given have no effect.
        const HRESULT hr = download->UpdateSingleFile("ftp.elsewhere.example/x", "proj", "someone", "secret", c.fileName,
                                                      &code, &description, &returnValue);
        EXPECT_EQ(static_cast<uint32_t>(hr), static_cast<uint32_t>(c.hr));
        EXPECT_EQ(static_cast<uint32_t>(code), c.code);
        // A cause follows the description after an empty line. Where none is expected, the
        // description must stand alone without the line breaks.
        EXPECT_EQ(description, c.cause.empty() ? std::string(c.description) : c.description + ("\n\n" + c.cause));
        EXPECT_EQ(returnValue, c.returnValue);
        if (c.doneCode >= 0) {
            EXPECT_EQ(HeadlessLog().doneCode, c.doneCode);
            // The run's window says why it failed, after its status.
            const std::string status = downloader_text::DoneText(c.doneCode);
            // The window joins the status and the cause with one line break, while the caller's
            // description uses two.
            EXPECT_EQ(HeadlessLog().doneText, c.cause.empty() ? status : status + "\n" + c.cause);
        }
        // The other success codes are left out on purpose: S_FALSE installs nothing, and with
        // changes pending the files are not yet in place.
        if (c.hr == S_OK) {
            const bool isApp = c.fileName == "app.exe";
            EXPECT_EQ(ReadWholeFile(Project(isApp ? "app.exe" : "ABC.DLL")), isApp ? app : abc);
        }
    }
    // The trace holds the lines of all the runs above. The return code in the timeout's line is
    // 0x80000408 read as a signed number: -2147483648 + 1032 = -2147482616.
    const std::string trace = LibraryTrace();
    for (const char* line : {"UpdateSingleFile_RESULT: Update Complete, expected file [app.exe] updated.",
                             "UpdateSingleFile_RESULT: Update Complete, all files already up-to-date.",
                             "UpdateSingleFile_RESULT: Update Complete, Changes still need to be applied.  Restart "
                             "launcher to finish application.",
                             "UpdateSingleFile_RESULT: Update Complete, did not find expected file [other.dll].",
                             "UpdateSingleFile_RESULT: Update Failed, ProcessDownloadInformation did not return "
                             "success.  Return code is -2147482616.",
                             "UpdateSingleFile_RESULT: User Exceeded Download Limit",
                             "UpdateSingleFile_RESULT: Access Denied", "UpdateSingleFile_RESULT: User Cancelled Update.",
                             "UpdateSingleFile_RESULT: Some file downloads failed."})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    // The named file was current in the case where a forced row was installed. The trace must not
    // then report that one file as up-to-date, since the run did change something.
    EXPECT_EQ(trace.find("] already up-to-date."), std::string::npos);

    // The named file installed while another row was current: S_OK, both in place.
    for (const char* mark : {".stall", ".status", ".slow", ".failures"})
        std::filesystem::remove(Site(std::string("app.bin") + mark));
    WriteFile(Site("proj_content.txt"), withForced);
    std::filesystem::remove(Project("app.exe"));
    // The forced row's file is already the right one, so only app.exe is left to install. This is
    // the reverse of the earlier case, in which app.exe was current and lib.dll was not.
    WriteFile(Project("lib.dll"), lib);
    for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
        ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
    int32_t code = 12345, returnValue = 7;
    std::string description;
    EXPECT_EQ(download->UpdateSingleFile("", "proj", "", "", "app.exe", &code, &description, &returnValue), S_OK);
    EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
    EXPECT_EQ(ReadWholeFile(Project("lib.dll")), lib);
}

// A rerun that installs what an earlier run downloaded (the kept hand-off) has updated files: S_OK,
// not "all files already up-to-date"; only a run after it that changes nothing answers S_FALSE.
TEST_F(DownloaderTest, RerunThatInstallsTheKeptHandOffIsAnUpdate)
{
    StartServer();
    ASSERT_EQ(Regcomp({"/s"}), 0);
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    const std::string header = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                               "UpgradeStatus,DownLoadCacheFile\n";
    const std::string crc = CrcText(app);
    // The site's own row has an empty UpgradeStatus. That the file was already downloaded is known
    // only from the local table written next.
    WriteFile(Site("proj_content.txt"), header + "app.exe,G," + crc + ",3000,0,app.bin," + crc + ",0,,\n");
    // What the earlier run left: its table with the row downloaded, and the download.
    WriteFile(folder.Path("tmp/kwdcache1"), app);
    // Same row as on the site, but marked Downloaded and naming the cached file, so the component
    // can install it without asking the site for app.bin.
    WriteFile(folder.Path("tmp/kwdcopy1"),
              header + "app.exe,G," + crc + ",3000,0,app.bin," + crc + ",0,Downloaded," + folder.Path("tmp/kwdcache1") + "\n");
    // Points the run at the table that was left. Without this entry the two files in the temporary
    // folder would not be connected with the project.
    ServiceSettings().WriteMachineProfileString("proj", "ContentFileName", folder.Path("tmp/kwdcopy1").c_str());
    // Upper case on purpose: the target must match the name asked for, app.exe, whatever the case
    // of its letters.
    ServiceSettings().WriteMachineProfileString("proj", "ContentFileTarget", "APP.EXE");
    // Other contents than the site's, so there is something to install in the first run.
    WriteFile(Project("app.exe"), "the installed edition");
    auto download = Create();
    ASSERT_TRUE(download);
    Script(downloader::HeadlessRunScript{});

    // The first run installs the kept download and the second finds nothing to do. An S_FALSE in
    // the first round would mean that installing from the hand-off was not counted as an update.
    const HRESULT expected[] = {S_OK, S_FALSE};
    for (HRESULT want : expected) {
        int32_t code = -1, returnValue = 0;
        std::string description;
        const HRESULT hr = download->UpdateSingleFile("", "proj", "", "", "app.exe", &code, &description, &returnValue);
        EXPECT_EQ(hr, want);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
    }
    const std::string trace = LibraryTrace();
    // Installed from the kept download: the site was asked for the content file only.
    EXPECT_EQ(trace.find("FileName=app.bin"), std::string::npos);
    EXPECT_NE(trace.find("UpdateSingleFile_RESULT: Update Complete, expected file [app.exe] updated."), std::string::npos);
    // Both the kept table and the cached download must be gone once they have been used.
    EXPECT_TRUE(Names(folder.Path("tmp")).empty()) << testing::PrintToString(Names(folder.Path("tmp")));
}

// Content rows whose overrides (each just under the 64 KiB a cell may hold) trace about 35 bytes
// for each of their bytes: the run's trace stops at its bound (TraceLimitBytes, 8 MiB by default)
// with one line saying so, and the row asked for is still installed.
TEST_F(DownloaderTest, LargeExpressionTraceStaysWithinItsBound)
{
    StartServer();
    ASSERT_EQ(Regcomp({"/s"}), 0);
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    // Each repetition adds 16 bytes to the first 14, so the loop stops after 3750 of them at 14 +
    // 60000 = 60014 bytes, below the 65536 a cell may hold.
    std::string program = "FORCED = FALSE";
    while (program.size() < 60000) program += "; FORCED = FALSE";
    const std::string crc = CrcText(app);
    std::string content = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                          "UpgradeStatus,DownLoadCacheFile,DynamicFieldInfo\napp.exe,G," + crc + ",3000,0,app.bin," +
                          crc + ",0,,,\n";
    // Six such rows make 360084 bytes of expressions. At about 35 traced bytes for each that is
    // some 12.6 million, well past the limit of 8388608. The rows are neither asked for nor
    // forced, so it does not matter that other.bin is not on the site.
    for (int i = 0; i < 6; ++i)
        content += "other" + std::to_string(i) + ".dat,H," + crc + ",3000,0,other.bin," + crc + ",0,,," + program + "\n";
    WriteFile(Site("proj_content.txt"), content);
    auto download = Create();
    ASSERT_TRUE(download);
    Script(downloader::HeadlessRunScript{});
    const size_t before = LibraryTrace().size();  // the module's start: not the run's
    int32_t code = -1, returnValue = 0;
    std::string description;
    EXPECT_EQ(download->UpdateSingleFile("", "proj", "", "", "app.exe", &code, &description, &returnValue), S_OK);
    EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
    const std::string trace = LibraryTrace();
    EXPECT_LE(trace.size() - before, 8u << 20);
    EXPECT_GT(trace.size() - before, 4u << 20);  // the bound, not a short program, ended it
    // The notice must appear once and not again for each message that is dropped after it.
    EXPECT_EQ(Count(trace, "Trace limit of 8388608 bytes reached: the rest of this run's trace is dropped."), 1u);
}

TEST_F(DownloaderTest, TraceBeginsAfreshWithTheSupportDump)
{
    ASSERT_EQ(Regcomp({"/s"}), 0);
    // Lays out a log as an earlier run would have left it, so the test can see that it is moved to
    // .bak and not continued or lost.
    std::filesystem::create_directories(folder.Path("bin/log"));
    WriteFile(folder.Path("bin/log/kwd_support_downloader.log"), "the previous run\r\n");
    // Two values in one key: the name is to appear in the support dump, while the password must
    // not.
    SetText(reg::HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\Proxy", "Password", "c2VjcmV0");
    SetText(reg::HKEY_CURRENT_USER, "Software\\Tolvane\\KWD\\Proxy", "UserName", "someone");
    auto download = Create();
    ASSERT_TRUE(download);
    // Creating the object is enough to start the new log; no update has been run at this point.
    EXPECT_EQ(ReadWholeFile(folder.Path("bin/log/kwd_support_downloader.bak")), "the previous run\r\n");
    const std::string trace = LibraryTrace();
    const auto lines = Lines(trace);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Message(lines[0]), "Tolvane Software Update - Downloader (1.0.0.0)");
    EXPECT_EQ(Message(lines[1]), std::string(49, '='));
    char cwd[PATH_MAX];
    // The component is loaded into this process, so the directory it traces is the one the test
    // sees.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Message(lines[2]), std::string("Current Working Directory: [") + cwd + "]");
    // Every line ends in CR LF.
    EXPECT_EQ(trace.find("\n"), trace.find("\r\n") + 1);

    char expected[512];
    // The widths are minimums: "Downloader.Download" has 19 characters and gets 11 blanks in
    // front, while a library path longer than 40 is printed whole.
    std::snprintf(expected, sizeof expected, "ProgID: [%30s] File [%40s]: %s", "Downloader.Download", library.c_str(),
                  "1.0.0.0");
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
    // A component that is not registered is listed all the same, with an empty path and a note in
    // place of the version.
    std::snprintf(expected, sizeof expected, "ProgID: [%30s] File [%40s]: %s", "Extract.Exe16Info", "",
                  "Version # Not Available");
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
    EXPECT_NE(trace.find("File Version ["), std::string::npos);
    EXPECT_NE(trace.find("Logging Registry Settings: HKEY_CLASSES_ROOT\\Downloader.Download\r\n"
                         "[HKEY_CLASSES_ROOT\\Downloader.Download]"),
              std::string::npos);
    EXPECT_NE(trace.find("\"UserName\"=\"someone\""), std::string::npos);
    // The value's name stays visible so that support can tell a password is set. The check after
    // this one searches the whole trace for the text itself, in case it is written elsewhere.
    EXPECT_NE(trace.find("\"Password\"=(hidden)"), std::string::npos);
    EXPECT_EQ(trace.find("c2VjcmV0"), std::string::npos);

    // A second object starts nothing again; each call's end closes the trace.
    auto second = Create();
    // The title, the settings and the version list belong to the start of the module and not to
    // the object, so the number of lines must not grow.
    EXPECT_EQ(Lines(LibraryTrace()).size(), lines.size());
}

TEST_F(DownloaderTest, RegistryKeyListLines)
{
    SetText(reg::HKEY_LOCAL_MACHINE, "Software\\Vendor", "Name", "x");
    // The dump is called directly here, without the registered library. The list has four entries
    // divided by CR LF: a root in the wrong case, an empty one, a key that exists and one that
    // does not. A bad entry must be reported and the rest still dumped.
    support_dump::LogRegistrySettings("hklm\\Software\\Vendor\r\n"
                                      "\r\n"
                                      "HKLM\\Software\\Vendor\r\n"
                                      "HKCU\\Software\\Missing");
    const auto lines = Lines(Trace());
    std::vector<std::string> messages;
    // Lines of the dump itself have no time stamp and are kept whole. A stamped line is known by
    // the slash after its four-digit year; the length is tested first, so that the index is valid
    // and something is left after the cut.
    for (const auto& line : lines) messages.push_back(line.size() > 28 && line[4] == '/' ? Message(line) : line);
    const std::vector<std::string> expected = {
        "Unknown Registry Root: hklm",
        "Unable to log malformed key: ",
        "Logging Registry Settings: HKLM\\Software\\Vendor",
        "[HKLM\\Software\\Vendor]",
        "\"Name\"=\"x\"",
        // The last line, without CR LF, is dumped too.
        "Logging Registry Settings: HKCU\\Software\\Missing",
        "[HKCU\\Software\\Missing] -- not found",
    };
    EXPECT_EQ(messages, expected);
}

// Servers that misbehave on purpose, through the registered component: each run ends within a
// bound (the service's limits and the watch made short here; the margins are generous) and
// leaves the project folder as it was, or wholly updated where the answer was good.
TEST_F(DownloaderTest, MisbehavingServersEndInTimeAndLeaveTheProjectWhole)
{
    using Clock = std::chrono::steady_clock;
    StartServer();
    ASSERT_EQ(Regcomp({"/s"}), 0);
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    const std::string header = "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,"
                               "UpgradeStatus,DownLoadCacheFile,Command,DynamicFieldInfo\n";
    // Ends without a line break and with DynamicFieldInfo, the last column, still empty, so text
    // added to the row becomes that cell. This is how the deep expression gets in.
    const std::string row = "app.exe,G," + CrcText(app) + "," + std::to_string(app.size()) + ",0,app.bin," +
                            CrcText(app) + ",0,,,,";
    const std::string content = header + row + "\n";
    // 20,000 chained operators in one cell (about 180 kB): refused as too deep, the row left as it is.
    std::string deep = "FORCED = TRUE";
    // Each step adds 9 bytes, which gives 13 + 180000 = 180013 in all. That is below the content
    // file limit of 1000000 set further down, so the size of the file is not what ends this case.
    for (int i = 0; i < 20000; ++i) deep += " AND TRUE";
    const std::string deepContent = header + row + deep + "\n";
    // These values are written before the object is created, so the component finds them when it
    // starts its runs.
    const std::string kService = "Software\\Tolvane\\KWD";
    SetText(reg::HKEY_LOCAL_MACHINE, kService, "ConnectTimeoutMs", "1000");
    SetText(reg::HKEY_LOCAL_MACHINE, kService, "MinimumBytesPerSecond", "1000");
    // The transfers' own rate check only after ten minutes: the run's watch must end these.
    SetText(reg::HKEY_LOCAL_MACHINE, kService, "SlowTransferWindowMs", "600000");
    // Between the two sizes in play: large enough for the 180 kB content file of the deep
    // expression, and small enough to stop the 50 MB one early.
    SetText(reg::HKEY_LOCAL_MACHINE, kService, "ContentFileSizeLimit", "1000000");

    // Both are 0x80000000 plus a message number: 0x408 is 1032, and 0xD9 is 217, whose text the
    // last test of the file shows.
    const uint32_t timedOut = 0x80000408u, noContent = 0x800000D9u;
    // One way for the site to misbehave and the result the caller must get. The file updated says
    // whether app.exe ends up new or keeps its old contents. The last two fields have defaults,
    // because most cases rely on the one-second watch and have no cancel.
    struct Case {
        const char* name;
        const char* markedFile;  // the file of the site the mark is beside
        const char* mark;
        const char* markText;
        std::string content;
        HRESULT hr;
        uint32_t code;
        bool updated;
        int cancelAfterMs = -1;     // the user's Cancel
        uint32_t watchMs = 1000;
    } cases[] = {
        {"data: headers, then held", "app.bin", ".stall", "", content, E_FAIL, timedOut, false},
        {"data: nothing at all", "app.bin", ".hold", "", content, E_FAIL, timedOut, false},
        {"data: a byte every 50 ms", "app.bin", ".drip", "50", content, E_FAIL, timedOut, false},
        {"content: headers, then held", "proj_content.txt", ".stall", "", content, E_FAIL, timedOut, false},
        {"content: nothing at all", "proj_content.txt", ".hold", "", content, E_FAIL, timedOut, false},
        {"data: 50 MB for a row of 3000 bytes", "app.bin", ".oversend", "50000000", content,
         DOWNLOAD_E_DOWNLOADS_FAILED, 0x80040306u, false, -1, 600000},
        {"data: 50 MB without a length", "app.bin", ".oversend", "50000000 nolength", content,
         DOWNLOAD_E_DOWNLOADS_FAILED, 0x80040306u, false, -1, 600000},
        {"content: 50 MB without a length", "proj_content.txt", ".oversend", "50000000 nolength", content, E_FAIL,
         noContent, false, -1, 600000},
        {"content: a deep expression", nullptr, nullptr, nullptr, deepContent, S_OK, 0, true, -1, 600000},
        // The size bounds and the depth limit end the four above, not the watch: a slow machine
        // must not turn them into timeouts. Only the Cancel can end these two: it is heard before any byte.
        {"cancel: data held", "app.bin", ".hold", "", content, DOWNLOAD_E_CANCELLED, 0x80040302u, false, 300, 600000},
        {"cancel: content held", "proj_content.txt", ".hold", "", content, DOWNLOAD_E_CANCELLED, 0x80040302u, false,
         300, 600000},
    };
    auto download = Create();
    ASSERT_TRUE(download);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marks can stand beside either file of the site, so both files are cleared of all
        // four before a new one is set.
        for (const char* file : {"app.bin", "proj_content.txt"})
            for (const char* mark : {".stall", ".hold", ".drip", ".oversend"})
                std::filesystem::remove(Site(std::string(file) + mark));
        if (c.mark) WriteFile(Site(std::string(c.markedFile) + c.mark), c.markText);
        WriteFile(Site("proj_content.txt"), c.content);
        // Written anew for each case, since a case that succeeds replaces it. Its text is what
        // must still be there after a failed run.
        WriteFile(Project("app.exe"), "the installed edition");
        std::filesystem::remove_all(folder.Path("tmp"));
        std::filesystem::create_directories(folder.Path("tmp"));
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("proj", entry, nullptr);
        downloader::HeadlessRunScript script;
        script.watchMilliseconds = c.watchMs;
        script.cancelAfterMs = c.cancelAfterMs;
        Script(script);

        int32_t code = 0, returnValue = 0;
        std::string description;
        // A steady clock, so that a change of the system time during the run cannot distort the
        // measured seconds.
        const auto start = Clock::now();
        const HRESULT hr =
            download->UpdateSingleFile("", "proj", "", "", "app.exe", &code, &description, &returnValue);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        EXPECT_EQ(static_cast<uint32_t>(hr), static_cast<uint32_t>(c.hr));
        EXPECT_EQ(static_cast<uint32_t>(code), c.code) << description;
        EXPECT_LT(seconds, 120);  // ten minutes would pass were the watch or the Cancel not heard
        const std::string installed = ReadWholeFile(Project("app.exe"));
        // Compared inside EXPECT_TRUE so that a failure prints the size and not thousands of
        // unreadable bytes.
        EXPECT_TRUE(installed == (c.updated ? app : std::string("the installed edition"))) << installed.size();
        // The lock file stays after a run and is expected. Any other name would be a partial or
        // temporary file left in the project's folder.
        EXPECT_EQ(Names(Project()), (std::set<std::string>{"app.exe", ".kwd-update.lock"}));
        // Nothing past a bound reached the disk.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path("tmp")))
            if (entry.is_regular_file()) {
                // The largest bound in play is the content file's 1000000; a data file is held to
                // the 3000 bytes of its row. A file beyond that would mean that a transfer was cut
                // off only after it had been stored.
                EXPECT_LE(entry.file_size(), 1000000u) << entry.path();
            }
    }
    const std::string trace = LibraryTrace();
    // The results alone do not tell which limit ended a run, but the trace does: the watch, the
    // length announced for the data file, and the bytes counted for a content file that came
    // without a length.
    EXPECT_NE(trace.find("Transfer too slow over the specified interval"), std::string::npos);
    EXPECT_NE(trace.find("HTTP Response Length exceeds the limit of 3000 bytes"), std::string::npos);
    EXPECT_NE(trace.find("HTTP Transfer exceeds the limit of 1000000 bytes"), std::string::npos);
}

TEST_F(DownloaderTest, SampleProjectBringsTheAreaTableUpToDate)
{
    // The build's sample site, served as the update server serves it.
    for (const char* name : {"areafactors_areamods_content.txt", "AREAFACTORS.CBP", "AREAFACTORS.CBP.lzw"})
        std::filesystem::copy_file(TestEnv("SAMPLE_UPDATE_SITE", "/") + name, Site(name));
    StartServer();
    auto& settings = ServiceSettings();
    // The section is written in mixed case, while the call below and the content file on the site
    // use lower case, so the lookup must not depend on it.
    settings.WriteMachineProfileString("areafactors_AreaMods", "DefaultPath", Project().c_str());
    settings.WriteMachineProfileString("areafactors_AreaMods", "Site",
                                       ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
    settings.WriteMachineProfileString("areafactors_AreaMods", "GetScript", "get?");
    // The installed table lies in a folder below DefaultPath. The call names only AREAFACTORS.CBP,
    // so the folder has to come from the content row.
    std::filesystem::create_directories(Project("Matrix"));
    std::filesystem::copy_file(TestEnv("INSTALLED_AREA_TABLE"), Project("Matrix/AREAFACTORS.CBP"));
    const std::string newer = ReadWholeFile(TestEnv("SAMPLE_UPDATE_SITE", "/AREAFACTORS.CBP"));
    // If both editions were the same, the comparison after the update would hold without anything
    // having been installed.
    ASSERT_FALSE(ReadWholeFile(Project("Matrix/AREAFACTORS.CBP")) == newer);
    ASSERT_EQ(Regcomp({"/s"}), 0);
    auto download = Create();
    ASSERT_TRUE(download);
    // Neither -1 can be mistaken for an answer from the call, which is expected to set the code to
    // 0.
    int32_t code = -1, returnValue = -1;
    std::string description;
    // The estimating program names the project in lower case.
    EXPECT_EQ(download->UpdateSingleFile("", "areafactors_areamods", "", "", "AREAFACTORS.CBP", &code, &description,
                                         &returnValue),
              S_OK);
    EXPECT_TRUE(ReadWholeFile(Project("Matrix/AREAFACTORS.CBP")) == newer);
    EXPECT_EQ(code, 0);
    // The hand-off is cleared once everything is applied.
    for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
        EXPECT_EQ(settings.GetMachineProfileString("areafactors_AreaMods", entry), "") << entry;
    // A second run finds the table current.
    EXPECT_EQ(download->UpdateSingleFile("", "areafactors_areamods", "", "", "AREAFACTORS.CBP", &code, &description,
                                         &returnValue),
              S_FALSE);
}

// CostDesk's area-factor client (the real AreaFactors plug-in names the project) brings its data
// file up to date through the registered Downloader and reports the outcome.
TEST_F(DownloaderTest, CostDeskClientUpdatesTheAreaTable)
{
    for (const char* name : {"areafactors_areamods_content.txt", "AREAFACTORS.CBP", "AREAFACTORS.CBP.lzw"})
        std::filesystem::copy_file(TestEnv("SAMPLE_UPDATE_SITE", "/") + name, Site(name));
    StartServer();
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString("areafactors_AreaMods", "DefaultPath", Project().c_str());
    settings.WriteMachineProfileString("areafactors_AreaMods", "Site",
                                       ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
    settings.WriteMachineProfileString("areafactors_AreaMods", "GetScript", "get?");
    std::filesystem::create_directories(Project("Matrix"));
    std::filesystem::copy_file(TestEnv("INSTALLED_AREA_TABLE"), Project("Matrix/AREAFACTORS.CBP"));
    const std::string newer = ReadWholeFile(TestEnv("SAMPLE_UPDATE_SITE", "/AREAFACTORS.CBP"));
    ASSERT_EQ(Regcomp({"/s"}), 0);
    {
        // Registers the plug-in by calling its own entry point and not through regcomp. It is
        // closed again straight away, since what the client needs afterwards is the registration.
        void* plugin = ::dlopen(TestEnv("AREAFACTORS_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(plugin, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(plugin);
    }
    SetText(reg::HKEY_CURRENT_USER, "Software\\Tolvane\\CostDesk\\AddIns\\AreaFactors.dll\\ZNMatrix\\Default",
            "ZipCode", "60601");

    // Stands in for CostDesk. The client reads and writes the update settings through it, so the
    // test can look at info afterwards and see the date of the last update.
    struct Services : CMatrixHostServices {
        bool MatrixFeatures() const override { return true; }
        PriceUpdateInfo GetPriceUpdateInfo() const override { return info; }
        void SetPriceUpdateInfo(const PriceUpdateInfo& value) override { info = value; }
        std::string GetMatrixDataFolder() const override { return folder; }
        bool FindMatrixCostBook(const CLSID&, uint16_t&) const override { return false; }
        PriceUpdateInfo info;
        std::string folder;
    } services;
    services.info.days = 30;
    services.info.tellUserUpdateOk = 1;
    services.folder = Project("Matrix") + "/";
    struct Decline : CRemindIntervalPrompt {
        Answer Ask(const std::string&) override { return {true, 0}; }
    };
    // The factory is shared by the whole process. The previous one is kept and put back at the
    // end, so that later tests do not get the prompt of this one.
    RemindPromptFactory previous = SetRemindPromptFactory([] { return std::make_unique<Decline>(); });
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scopedPrompt(prompt);

    CAreaFactorClient client(CLSID_CAreaModsMatrix2007, 60601, services);
    ASSERT_EQ(client.Load(false), S_OK);
    platform::OleDateTime date;
    ASSERT_EQ(client.GetInfoDate(date), S_OK);
    // The sample editions differ by their month, 1 for the installed table and 7 for the newer
    // one, which tells them apart after loading.
    EXPECT_EQ(date.GetMonth(), 1); // the installed edition
    // Drops whatever was asked during loading, so the count below covers the update alone.
    prompt.Clear();
    // The path runs through all the layers: the client asks the plug-in for the project's name,
    // creates the registered Downloader and turns its result into one message box.
    EXPECT_EQ(client.RunDataUpdate(true), S_OK);
    EXPECT_TRUE(ReadWholeFile(Project("Matrix/AREAFACTORS.CBP")) == newer);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Cost update succeeded.");
    EXPECT_EQ(prompt.Asked()[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONINFORMATION);
    EXPECT_TRUE(services.info.lastUpdate.IsValid());
    for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
        EXPECT_EQ(settings.GetMachineProfileString("areafactors_AreaMods", entry), "") << entry;
    // The newer edition loads.
    ASSERT_EQ(client.LoadData(), S_OK);
    ASSERT_EQ(client.GetInfoDate(date), S_OK);
    // The month comes from the table read by the LoadData call above, so it shows that the new
    // file is usable and not merely copied.
    EXPECT_EQ(date.GetMonth(), 7);

    // Run again: everything is current.
    prompt.Clear();
    // The Downloader's S_FALSE, nothing to update, must reach the caller unchanged and with a
    // message of its own, not the one for success.
    EXPECT_EQ(client.RunDataUpdate(true), S_FALSE);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "You already have the most up to date prices.");

    // The site's row carries a command the update refuses: CostDesk's box says the download failed,
    // which command and why; the older table stays and nothing is left pending.
    const std::string command = "[REGISTRY](STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path=elsewhere";
    std::string content = ReadWholeFile(TestEnv("SAMPLE_UPDATE_SITE", "/areafactors_areamods_content.txt"));
    // The position after the last character that is not a line end, so the row can be edited
    // whether the file closes with LF, CR LF or nothing.
    const size_t rowEnd = content.find_last_not_of("\r\n") + 1;
    // Guards the edit below: the row must end in six empty cells. If the sample changed its
    // columns, the command would land in the wrong one, and the test stops here instead.
    ASSERT_EQ(content.compare(rowEnd - 6, 6, ",,,,,,"), 0);
    // Six commas are replaced by six, one before the command and five after it, so the number of
    // columns stays the same and the command fills the first of the empty cells.
    content.replace(rowEnd - 6, 6, "," + command + ",,,,,");
    WriteFile(Site("areafactors_areamods_content.txt"), content);
    // The older table is put back over the newer one. Otherwise the file would be current and the
    // row's command would not be reached.
    std::filesystem::copy_file(TestEnv("INSTALLED_AREA_TABLE"), Project("Matrix/AREAFACTORS.CBP"),
                               std::filesystem::copy_options::overwrite_existing);
    prompt.Clear();
    EXPECT_EQ(client.RunDataUpdate(true), E_FAIL);
    // The table had already been copied when the command failed, so equality here proves that the
    // copy was undone.
    EXPECT_EQ(ReadWholeFile(Project("Matrix/AREAFACTORS.CBP")), ReadWholeFile(TestEnv("INSTALLED_AREA_TABLE")));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    // The message shows a blank after [REGISTRY], which the row does not have. The expected text
    // therefore skips the tag's 10 characters with substr(10) and writes the tag and the blank
    // itself.
    EXPECT_EQ(prompt.Asked()[0].text,
              "Cost download failed.\n\nThe update of AREAFACTORS.CBP was not installed: one of its commands "
              "failed.\n\nThe command [REGISTRY] " + command.substr(10) +
                  " failed after AREAFACTORS.CBP was copied into place: Registry value names the folder a program "
                  "starts from; only the installer sets it. The files of its group were put back as they were; tell "
                  "your support desk.");
    EXPECT_EQ(prompt.Asked()[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONERROR);
    // A refused command is final, so nothing may be left that a later run would take up as
    // pending.
    EXPECT_EQ(settings.GetMachineProfileString("areafactors_AreaMods", "ContentFileName"), "");
    SetRemindPromptFactory(std::move(previous));
}

// The figures and the search word the README's update walk-through gives a user: the book's three
// prices, then the prices at the older and at the newer table, and the word that finds the line.
struct WalkThroughFigures {
    // Kept as text, with the decimals as written, because they are compared with formatted lines.
    // Each list holds three prices or stays empty if its sentence was not found.
    std::vector<std::string> book, older, newer;
    std::string searchWord;
};

// Takes the figures out of the README's prose with regular expressions, so the wording around them
// matters: changing "the book's" or "they are" there leaves the fields empty, which the calling
// test reports.
WalkThroughFigures ReadmeWalkThrough()
{
    std::ifstream in(TestEnv("README"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Prose is wrapped: one space for every run of blanks and line ends.
    const std::string flat = std::regex_replace(text, std::regex("\\s+"), " ");
    // Exactly two decimals are taken, which is how the prices are shown, so a percentage such as
    // 3.0 does not match.
    const std::string number = "([0-9]+\\.[0-9]{2})";
    const std::string three = number + ", " + number + " and " + number;
    WalkThroughFigures out;
    std::smatch m;
    if (std::regex_search(flat, m, std::regex("\\(the book's " + three))) out.book = {m[1], m[2], m[3]};
    // The prices at the older table, then at the newer one.
    const std::regex at("they are " + three);
    // The first two matches count and their order decides: the sentence about the older table has
    // to come before the one about the newer. The iterator refers to the text and the expression,
    // so both must be named objects that outlive the loop.
    auto it = std::sregex_iterator(flat.begin(), flat.end(), at);
    for (int n = 0; it != std::sregex_iterator() && n < 2; ++it, ++n)
        (n == 0 ? out.older : out.newer) = {(*it)[1], (*it)[2], (*it)[3]};
    std::smatch word;
    // Captures what stands between the backquotes, without them.
    if (std::regex_search(flat, word, std::regex("\\(Ctrl\\+F, `([^`]+)`, Enter\\)"))) out.searchWord = word[1];
    return out;
}

// Puts the separator before an item only when something has been written already: "0.47" and
// "0.70" with a tab become "0.47\t0.70". An empty list gives an empty text.
std::string Joined(const std::vector<std::string>& v, const char* separator)
{
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : separator) + s;
    return out;
}

// The README's walk-through of the sample update: with the sample area (ZIP 01001) adjusting
// material prices, the costbook's "Rebar, straight lengths" shows other prices once the update
// has installed the newer table (material -3.0 % before, +1.5 % after), the figures the README
// gives, and the README's search word finds the line.
TEST_F(DownloaderTest, SampleUpdateChangesTheRebarPricesAtTheSampleArea)
{
    const WalkThroughFigures readme = ReadmeWalkThrough();
    // Checked before any server or registration is started, so a README that was reworded is
    // reported as just that, with the missing sentence named.
    ASSERT_EQ(readme.book.size(), 3u) << "the README's walk-through names the book's three rebar prices";
    ASSERT_EQ(readme.older.size(), 3u) << "the README's walk-through names the prices at the older table";
    ASSERT_EQ(readme.newer.size(), 3u) << "the README's walk-through names the prices at the newer table";
    ASSERT_FALSE(readme.searchWord.empty()) << "the README's walk-through names a search word";
    for (const char* name : {"areafactors_areamods_content.txt", "AREAFACTORS.CBP", "AREAFACTORS.CBP.lzw"})
        std::filesystem::copy_file(TestEnv("SAMPLE_UPDATE_SITE", "/") + name, Site(name));
    StartServer();
    auto& settings = ServiceSettings();
    settings.WriteMachineProfileString("areafactors_AreaMods", "DefaultPath", Project().c_str());
    settings.WriteMachineProfileString("areafactors_AreaMods", "Site",
                                       ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
    settings.WriteMachineProfileString("areafactors_AreaMods", "GetScript", "get?");
    std::filesystem::create_directories(Project("Matrix"));
    std::filesystem::copy_file(TestEnv("INSTALLED_AREA_TABLE"), Project("Matrix/AREAFACTORS.CBP"));
    ASSERT_EQ(Regcomp({"/s"}), 0);
    {
        // The plug-in's registration is needed here for the prices too, since the line is stamped
        // with its class id further down.
        void* plugin = ::dlopen(TestEnv("AREAFACTORS_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(plugin, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(plugin);
    }
    // The sample user's area with material prices adjusted, as the README's settings make it.
    const char* area = "Software\\Tolvane\\CostDesk\\AddIns\\AreaFactors.dll\\ZNMatrix\\Default";
    SetText(reg::HKEY_CURRENT_USER, area, "ZipCode", "01001");
    {
        reg::HKEY key = nullptr;
        ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, area, 0, nullptr, 0, reg::KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr),
                  ERROR_SUCCESS);
        // A REG_DWORD is four bytes, so the value is held in a DWORD and not in an int or bool.
        // Without this setting the material price would not be adjusted and the two tables could
        // not be told apart by the line.
        const DWORD on = 1;
        reg::RegSetValueEx(key, "UseMaterial", 0, reg::REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        reg::RegCloseKey(key);
    }

    struct Services : CMatrixHostServices {
        bool MatrixFeatures() const override { return true; }
        PriceUpdateInfo GetPriceUpdateInfo() const override { return info; }
        void SetPriceUpdateInfo(const PriceUpdateInfo& value) override { info = value; }
        std::string GetMatrixDataFolder() const override { return folder; }
        bool FindMatrixCostBook(const CLSID&, uint16_t&) const override { return false; }
        PriceUpdateInfo info;
        std::string folder;
    } services;
    services.info.days = 30;
    // The same folder as in the project's settings, so the table the client loads is the file the
    // update replaces.
    services.folder = Project("Matrix") + "/";
    struct Decline : CRemindIntervalPrompt {
        Answer Ask(const std::string&) override { return {true, 0}; }
    };
    RemindPromptFactory previous = SetRemindPromptFactory([] { return std::make_unique<Decline>(); });
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scopedPrompt(prompt);

    // The line as the sample source writes it, read back as the costbook reads its records, and
    // stamped with the book's area-factor plug-in as a costbook page stamps lines with keys.
    std::string tag, data;
    {
        std::ifstream source(TestEnv("SAMPLE_COSTBOOK_SOURCE"));
        // Reads to the end without stopping, so the last matching line would win if the sample had
        // more than one.
        for (std::string line; std::getline(source, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The mark "| |" parts the tag from the data, and the + 3 below skips its three
            // characters. Lines without the mark are not records and are passed over.
            const size_t cut = line.find("| |");
            if (cut != std::string::npos && line.find("Rebar, straight lengths") != std::string::npos) {
                tag = line.substr(0, cut);
                data = line.substr(cut + 3);
            }
        }
    }
    ASSERT_FALSE(tag.empty()) << "the sample's rebar line";
    // Ties the README's book prices to the sample itself: they must stand side by side in the
    // record, divided by tabs, before any adjustment is worked out from them.
    EXPECT_NE(data.find("\t" + Joined(readme.book, "\t")), std::string::npos) << data;
    // The search finds the line's page by the keywords of its KEYWORDS attribute.
    {
        // Both sides are put in lower case, so the search word may be written in any case. The
        // cast to unsigned char is required, as tolower is undefined for negative values.
        std::string lowerTag = tag, word = readme.searchWord;
        for (char& c : lowerTag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The word must fill a whole keyword, with a quote or a colon on each side and no closing
        // bracket before it. It goes into the expression as it is, so it should hold no characters
        // that are special there.
        const std::regex keyword("keywords\\([^)]*[\"\\:]" + word + "[\"\\:]");
        EXPECT_TRUE(std::regex_search(lowerTag, keyword)) << "`" << readme.searchWord << "` is no keyword of " << tag;
    }
    // The ZIP is written 1001 because a leading zero would make the number octal: 01001 is 513. It
    // is the same area as the text "01001" in the settings.
    auto client = std::make_shared<CAreaFactorClient>(CLSID_CAreaModsMatrix2007, 1001, services);
    // Builds the map, the document and the paragraph anew for each call, so the text comes from
    // the table the client has loaded now and not from an earlier result.
    auto rebar = [&] {
        CActiveMatrixMap map;
        EXPECT_TRUE(map.Add(CLSID_CAreaModsMatrix2007, client));
        TestDoc doc;
        doc.map = &map;
        std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(ParagraphTypeFromTag("4UM")));
        EXPECT_GT(paragraph->SetFromString(data, tag, 0), 0);
        CParagraphAttributes stamped = *paragraph->GetAttributes();
        // The class id leads from the line to the client that was added to the map under the same
        // id. Unstamped, the line would show the book's own prices.
        stamped.SetMatrixId(CLSID_CAreaModsMatrix2007);
        paragraph->SetAttributes(stamped);
        // The owner is what gives the paragraph access to the map, so it must be set before the
        // text is asked for. It is taken away again before the locals are destroyed.
        paragraph->SetOwner(&doc);
        const std::string text = paragraph->GetLineText(0, 0, 0);
        paragraph->SetOwner(nullptr);
        return text;
    };

    ASSERT_EQ(client->Load(false), S_OK);
    // Each price is adjusted by itself and then rounded: 0.48 * 0.97 = 0.4656 becomes 0.47, 0.72
    // gives 0.6984 or 0.70, and 1.12 gives 1.0864 or 1.09.
    EXPECT_EQ(rebar(), "Rebar, straight lengths\tLF\t0.47\t0.70\t1.09"); // 0.48, 0.72, 1.12 less 3.0 %
    // The same line is compared with the README's figures as well, so that a change of either the
    // sample or the text is noticed.
    EXPECT_EQ(rebar(), "Rebar, straight lengths\tLF\t" + Joined(readme.older, "\t")) << "as the README says";
    prompt.Clear();
    EXPECT_EQ(client->RunDataUpdate(true), S_OK);
    ASSERT_EQ(client->LoadData(), S_OK);
    // The same book prices with the newer table: 0.48 * 1.015 = 0.4872 becomes 0.49, 0.72 gives
    // 0.7308 or 0.73, and 1.12 gives 1.1368 or 1.14.
    EXPECT_EQ(rebar(), "Rebar, straight lengths\tLF\t0.49\t0.73\t1.14"); // plus 1.5 %
    EXPECT_EQ(rebar(), "Rebar, straight lengths\tLF\t" + Joined(readme.newer, "\t")) << "as the README says";
    SetRemindPromptFactory(std::move(previous));
}

TEST(DownloaderErrors, SetErrorInfoTexts)
{
    TempRegistry registry;
    // The result code is the message number with the top bit set: 1031 is 0x407, so the code is
    // 0x80000407. Number 0 has no message of its own and gives the general text. The insert fills
    // the file name into the message.
    const struct {
        unsigned id;
        std::vector<std::string> inserts;
        const char* text;
        uint32_t code;
    } cases[] = {
        {1031, {"b.dll"}, "Error Decompressing b.dll", 0x80000407u},
        {0, {}, "Error Occurred!", 0x80000000u},
        {217, {}, "Unable to get status information from server.", 0x800000D9u},
    };
    for (const auto& c : cases) {
        // A new parser for each case, so no text or code of the case before can make a check pass.
        CManifestParser parser;
        parser.SetErrorInfo(c.id, c.inserts);
        EXPECT_EQ(parser.GetResultDescription(), c.text);
        EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), c.code);
    }
}

}  // namespace
