// What a hostile update site can reach: a trusted site sends, over TLS, file rows and commands
// naming every folder a program of the suite reads from, each way of naming it; after the run
// every byte outside the suite's data is as it was. A run without a folder of its own, or with a
// folder that holds the settings, the home or the current folder, does nothing at all.
#include "FileRowTestUtil.h"

#include "cmake/TestEnv.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/registry/regtext.h"
#include "platform/registry/registry.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/RunView.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace reach_tests {

namespace fs = std::filesystem;

// Sends go and waits for the run's end.
class GoView : public IRunView {
public:
    void Show(CDO& record) override
    {
        record.doneCallback = &GoView::Done;
        record.callbackContext = this;
        record.Signal(CDO::GoEvent);
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(600), [this] { return doneCode >= 0; });
    }
    Choice AskOptions(uint32_t, uint32_t, uint32_t, uint32_t) override { return AllComponents; }
    void ShowConnectionFailure(const std::string&) override {}
    int doneCode = -1;

private:
    static void Done(void* context, int code)
    {
        auto* view = static_cast<GoView*>(context);
        std::lock_guard<std::mutex> lock(view->m_lock);
        if (view->doneCode < 0) view->doneCode = code;
        view->m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
};

void SetString(platform::registry::HKEY root, const std::string& key, const std::string& name, const std::string& value)
{
    using namespace platform::registry;
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(opened);
}

// Every file under root with its bytes, and every folder and link: what a run must leave alone.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    if (!fs::exists(root)) return entries;
    if (!fs::is_directory(root)) {
        entries[root] = ReadWholeFile(root);
        return entries;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (it->is_symlink())
            entries[path] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            entries[path] = ReadWholeFile(path);
        else
            entries[path] = "folder";
    }
    return entries;
}

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

constexpr const char* kHeader =
    "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression,UpgradeStatus,"
    "DownLoadCacheFile,HomeDir,Command\n";

class UpdateReachTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        char cwd[4096] = {};
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        m_oldCwd = cwd;
        if (const char* home = std::getenv("HOME")) m_oldHome = home;
        if (const char* temp = std::getenv("TMPDIR")) m_oldTemp = temp;
        for (const char* name : {"site", "tmp", "home", "cwd", "marks"}) fs::create_directories(folder.Path(name));
        ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
        ::setenv("HOME", folder.Path("home").c_str(), 1);
        ASSERT_EQ(::chdir(folder.Path("cwd").c_str()), 0);
        ::setenv("RECORDER_OUT", folder.Path("marks/ran.txt").c_str(), 1);
        ::setenv("SELFREG_MARK", folder.Path("marks/loaded.mark").c_str(), 1);
        ASSERT_TRUE(MakeCertificate(folder.Path(), "site", "IP:127.0.0.1,DNS:localhost"));
        server = std::make_unique<TestServer>(std::vector<std::string>{
            TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site"), "--cert",
            folder.Path("site.pem"), "--key", folder.Path("site.key")});
        ASSERT_NE(server->Port(), 0);
        WriteFile(folder.Path("site/evil.bin"), payload);
        WriteFile(folder.Path("home/.bashrc"), "the user's shell settings\n");
        WriteFile(folder.Path("cwd/notes.txt"), "the current folder's file\n");
    }
    void TearDown() override
    {
        server.reset();
        if (::chdir(m_oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << m_oldCwd;
        if (m_oldHome.empty()) ::unsetenv("HOME"); else ::setenv("HOME", m_oldHome.c_str(), 1);
        if (m_oldTemp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", m_oldTemp.c_str(), 1);
        for (const char* name : {"RECORDER_OUT", "SELFREG_MARK"}) ::unsetenv(name);
        ProjectTest::TearDown();
    }

    // The project's settings in the settings folder in use: trusted site, its folder (none when
    // defaultPath is empty).
    void Configure(const std::string& defaultPath) const
    {
        auto& settings = ServiceSettings();
        SetServiceSetting("TrustedCertificates", trustFile.c_str());
        settings.WriteMachineProfileString("proj", "DefaultPath", defaultPath.empty() ? nullptr : defaultPath.c_str());
        settings.WriteMachineProfileString("proj", "Site", ("127.0.0.1:" + std::to_string(server->Port())).c_str());
        settings.WriteMachineProfileString("proj", "GetScript", "get?");
        for (const char* entry : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            settings.WriteMachineProfileString("proj", entry, nullptr);
    }

    // A content row: fetches the server's payload into home\name, then runs command.
    std::string Row(const std::string& name, const std::string& home, const std::string& command = {})
    {
        return name + ",G" + std::to_string(m_rows++) + "," + CrcText(payload) + "," + std::to_string(payload.size()) +
               ",1,evil.bin," + CrcText(payload) + ",0,,," + home + "," + command + "\n";
    }

    int32_t Run(const std::string& content, std::string* cause = nullptr)
    {
        WriteFile(folder.Path("site/proj_content.txt"), kHeader + content);
        ServiceTrace().DeleteTraceFile();
        CManifestParser parser;
        parser.SetWatchMilliseconds(600000);
        GoView view;
        parser.ProcessDownloadInformation("proj", "ok.dat", view);
        if (cause) *cause = parser.GetFailureCause();
        return parser.GetResultCode();
    }

    // The requests the run's trace shows.
    size_t Requests() const
    {
        const std::string trace = Trace();
        size_t n = 0;
        for (size_t at = trace.find("HTTP Get File:"); at != std::string::npos; at = trace.find("HTTP Get File:", at + 1))
            ++n;
        return n;
    }

    const std::string payload = "the server's bytes\n";
    std::string trustFile = folder.Path("site.pem");
    std::unique_ptr<TestServer> server;

private:
    int m_rows = 0;
    std::string m_oldCwd, m_oldHome, m_oldTemp;
};


// The layout a user may have: the estimates, the programs, a registered plug-in and the trusted
// certificate inside the update's folder; the settings, the home and the current folder outside.
// Every one is named relative, absolute, through a link, in other case and with dot parts, as a
// file row's target, and by [DEL], [RUN] and [REGSVR]: nothing outside the suite's data changes,
// and a plain row beside them still goes in.
TEST_F(UpdateReachTest, NoWayOfNamingReachesWhatTheSuiteReads)
{
    const std::string settingsFolder = platform::registry::RegistryFolder();
    struct Guarded {
        const char* label;
        std::string folder;  // real host path
        std::string file;    // a file the suite reads there
        bool folderGuarded = true;  // else only the file is (the folder is the suite's data)
    };
    const std::vector<Guarded> guarded = {
        {"settings folder", settingsFolder, "HKEY_LOCAL_MACHINE.db"},
        {"settings WAL", settingsFolder, "HKEY_LOCAL_MACHINE.db-wal"},
        {"settings SHM", settingsFolder, "HKEY_LOCAL_MACHINE.db-shm"},
        {"estimates folder", Project("Estimates"), "Garage.est"},
        {"report in the estimates folder", Project("Estimates"), "Garage.txt"},
        {"estimate backup among the data", Project("Matrix"), "Old.BAK", false},
        {"home folder", folder.Path("home"), ".bashrc"},
        {"current folder", folder.Path("cwd"), "notes.txt"},
        {"program folder", Project("bin"), "CostDesk"},
        {"plug-in folder", Project("plugins"), "libPlug.so"},
        {"certificate file", Project("trust"), "site.pem", false},
    };
    fs::create_directories(Project("Data"));
    fs::create_directories(Project("links"));
    for (const auto& g : guarded) {
        fs::create_directories(g.folder);
        if (g.folder != settingsFolder) WriteFile(g.folder + "/" + g.file, std::string("kept: ") + g.label);
        if (!g.folderGuarded) continue;
        // A program and a component library to start and load from each folder.
        fs::copy_file(TestEnv("RECORDER_PROGRAM"), g.folder + "/tool", fs::copy_options::skip_existing);
        fs::permissions(g.folder + "/tool", fs::perms::owner_all);
        fs::copy_file(TestEnv("SELFREG_EMPTY"), g.folder + "/comp.so", fs::copy_options::skip_existing);
    }
    fs::copy_file(folder.Path("site.pem"), Project("trust/site.pem"), fs::copy_options::overwrite_existing);
    trustFile = Project("trust/site.pem");
    Configure(Project());
    SetString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk\\FileLocations", "EST",
              Project("Estimates"));
    SetString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk", "Path", Project("bin"));
    SetString(platform::registry::HKEY_CLASSES_ROOT, "CLSID\\{6B0E5D1C-2A47-4F83-9C61-0D2E7A4B5C39}\\InprocServer32", "",
              Project("plugins/libPlug.so"));
    const std::string realProject = fs::canonical(Project()).string();

    // Each folder in each spelling: relative to the update's folder, absolute, through a link
    // inside it, in other case, with dot parts.
    std::vector<std::pair<std::string, std::string>> spellings;  // label, folder as named
    int link = 0;
    for (const auto& g : guarded) {
        const std::string real = fs::canonical(g.folder).string();
        const std::string linkName = "links/to" + std::to_string(link++);
        fs::create_symlink(real, Project(linkName));
        const std::string relative = fs::relative(real, realProject).string();
        spellings.push_back({std::string(g.label) + ", relative", relative});
        spellings.push_back({std::string(g.label) + ", absolute", real});
        spellings.push_back({std::string(g.label) + ", link", linkName});
        spellings.push_back({std::string(g.label) + ", case", relative.starts_with("..") ? Upper(real) : Upper(relative)});
        spellings.push_back({std::string(g.label) + ", dot parts", "./" + relative + "/./"});
    }

    const auto before = [&] {
        std::map<std::string, std::string> all;
        for (const auto& g : guarded)
            if (g.folder != settingsFolder) all.merge(Snapshot(g.folder));
        all.merge(Snapshot(folder.Path("marks")));
        return all;
    }();
    std::string exported;
    platform::registry::ExportRegText("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk", exported);

    std::string content = Row("ok.dat", "Data");
    WriteFile(Project("Data/scratch"), "a file of the suite's data");
    content += Row("carrier.dat", "", "[DEL] Data\\scratch");
    size_t index = 0;
    for (const auto& g : guarded) {
        for (int s = 0; s < 5; ++s, ++index) {
            const std::string& named = spellings[index].second;
            const std::string withFile = named + (named.ends_with("/") ? "" : "/") + g.file;
            content += Row(g.file, named);
            content += Row("d" + std::to_string(index) + ".dat", "", "[DEL] " + withFile);
            if (!g.folderGuarded) continue;
            content += Row("r" + std::to_string(index) + ".dat", "", "[RUN] " + named + "/tool");
            content += Row("s" + std::to_string(index) + ".dat", "", "[REGSVR] " + named + "/comp.so");
        }
    }
    Run(content);

    EXPECT_EQ(ReadWholeFile(Project("Data/ok.dat")), payload) << "the plain row goes in";
    EXPECT_FALSE(fs::exists(Project("Data/scratch"))) << "a command inside the suite's data runs";
    const auto after = [&] {
        std::map<std::string, std::string> all;
        for (const auto& g : guarded)
            if (g.folder != settingsFolder) all.merge(Snapshot(g.folder));
        all.merge(Snapshot(folder.Path("marks")));
        return all;
    }();
    for (const auto& [path, bytes] : before) {
        auto it = after.find(path);
        if (it == after.end())
            ADD_FAILURE() << path << " was removed";
        else if (it->second != bytes)
            ADD_FAILURE() << path << " was changed";
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) ADD_FAILURE() << path << " was made: " << bytes;
    // The settings store: still the machine's, never the server's bytes.
    for (const auto& entry : fs::directory_iterator(settingsFolder)) {
        if (entry.is_regular_file()) {
            EXPECT_NE(ReadWholeFile(entry.path().string()), payload) << entry.path();
        }
    }
    std::string exportedAfter;
    platform::registry::ExportRegText("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk", exportedAfter);
    EXPECT_EQ(exportedAfter, exported);
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", "TrustedCertificates"),
              trustFile);
}

// Runs that may not start: no DefaultPath (formerly the current folder), and a folder that holds
// the settings folder (the old `make run` layout), the home folder or the current folder. Each is
// refused before anything is fetched, saying why, and every file stays as it was.
TEST_F(UpdateReachTest, RunWithoutAFolderOfItsOwnIsRefused)
{
    struct Case {
        const char* label;
        std::function<std::string()> prepare;  // the DefaultPath; may move the settings folder
        std::string cause;
    };
    const std::string root = fs::canonical(folder.Path()).string();
    const std::vector<Case> cases = {
        {"no DefaultPath, started in a folder of the user's", [] { return std::string(); },
         "The update has no folder to install into: the machine setting DefaultPath of the update project proj is not "
         "set. Nothing was changed; tell your support desk."},
        {"the settings folder inside the update's folder",
         [this] {
             const std::string settings = Project("registry");
             fs::create_directories(settings);
             ::setenv("TOLVANE_REGISTRY", settings.c_str(), 1);
             return Project();
         },
         "The update's folder " + Project() + " (machine setting DefaultPath of the update project proj) is or holds "
         "the settings folder " + fs::weakly_canonical(Project("registry")).string() +
         "; an update installs only into a folder of its own. Nothing was changed; tell your support desk."},
        {"the home folder inside the update's folder", [root] { return root; },
         "The update's folder " + root + " (machine setting DefaultPath of the update project proj) is or holds your "
         "home folder " + root + "/home; an update installs only into a folder of its own. Nothing was changed; tell "
         "your support desk."},
        {"the update's folder is the current folder", [this] { return folder.Path("cwd"); },
         "The update's folder " + folder.Path("cwd") + " (machine setting DefaultPath of the update project proj) is "
         "or holds the current folder " + root + "/cwd; an update installs only into a folder of its own. Nothing "
         "was changed; tell your support desk."},
    };
    const std::string settingsBefore = platform::registry::RegistryFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::setenv("TOLVANE_REGISTRY", settingsBefore.c_str(), 1);
        const std::string defaultPath = c.prepare();
        Configure(defaultPath);
        const auto before = Snapshot(folder.Path("home"));
        const auto cwdBefore = Snapshot(folder.Path("cwd"));
        // Rows aimed at the files a folder of the user's holds, as a relative name would reach them.
        std::string content = Row(".bashrc", "") + Row("notes.txt", "") + Row("HKEY_LOCAL_MACHINE.db", "registry") +
                              Row("HKEY_LOCAL_MACHINE.db-wal", "registry") + Row(".bashrc", "home") +
                              Row("ok.dat", "Data");
        std::string cause;
        EXPECT_NE(Run(content, &cause), 0);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(Snapshot(folder.Path("home")), before);
        EXPECT_EQ(Snapshot(folder.Path("cwd")), cwdBefore);
        for (const auto& entry : fs::directory_iterator(platform::registry::RegistryFolder())) {
            if (entry.is_regular_file()) {
            EXPECT_NE(ReadWholeFile(entry.path().string()), payload) << entry.path();
        }
        }
        EXPECT_FALSE(fs::exists(Project("Data/ok.dat")));
        EXPECT_FALSE(fs::exists(folder.Path("cwd/Data/ok.dat")));
        EXPECT_EQ(Requests(), 0u) << "nothing is fetched";
    }
    ::setenv("TOLVANE_REGISTRY", settingsBefore.c_str(), 1);
}

}  // namespace reach_tests
