// The suite's menu entries: one per program present, each naming a program and an icon that
// exist, entries of earlier versions and of absent programs gone, and every entry accepted by
// the desktop's own validator.
#include "libs/commonutil/SuiteDesktop.h"
#include "cmake/TestWait.h"

#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of its statement, before the permissions change. The
// execute bit matters because the test checks it on the program each entry names.
void MakeProgram(const fs::path& path)
{
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
}

// Splits each line at its first '=', so later ones stay in the value: "Name=Old" gives Name →
// "Old". Lines without '=', such as group headers, are skipped, and a repeated key keeps its last
// value.
std::map<std::string, std::string> Fields(const std::string& entry)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

// The program of an Exec line: the first word, quoted with the format's backslash escapes.
std::string ExecProgram(const std::string& exec)
{
    std::string program;
    // An unquoted program ends at the first space, or at the end of the text when there is none.
    if (exec.empty() || exec[0] != '"') return exec.substr(0, exec.find(' '));
    // The inner ++i steps over the backslash and takes the next character literally, so an escaped
    // quote does not end the program: "/a\"b" %f gives /a"b.
    for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) program += exec[i] == '\\' ? exec[++i] : exec[i];
    return program;
}

// desktop-file-validate's verdict: empty when the entry is valid.
std::string Validate(const fs::path& entry)
{
    // Error output is merged in, so a shell message that the tool cannot be found also counts as a
    // failed verdict.
    std::string command = "desktop-file-validate '" + entry.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        // A failing exit status without any message must not look like the empty text that means
        // valid.
        if (::pclose(pipe) != 0 && out.empty()) out = "failed";
    } else {
        out = "could not run desktop-file-validate";
    }
    return out;
}

// Redirects XDG_DATA_HOME to a scratch folder for each test, so the entries, icons and file types
// written there stay out of the user's own data folder.
class SuiteDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. Anything left by an
        // earlier run that had the same id is removed first.
        m_root = fs::temp_directory_path() / ("suite-desktop-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "data/applications");
        fs::create_directories(m_root / "data/mime/packages");
        // An unset and an empty variable are both remembered as empty, and TearDown unsets the
        // variable in either case.
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_oldData = old;
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        // The desktop's cache tools may still be writing there in the background.
        std::error_code ignored;
        // The error_code form reports a failed removal without throwing. Success is judged by
        // whether the folder is gone, because a file written during the removal can make one
        // attempt fail.
        EXPECT_TRUE(testwait::Until([&] { return fs::remove_all(m_root, ignored), !fs::exists(m_root); }));
    }
    // Only .desktop files count, so other files in the same folder do not disturb the comparison.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_root / "data/applications"))
            if (e.path().extension() == ".desktop") names.insert(e.path().stem().string());
        return names;
    }
    fs::path m_root;
    std::string m_oldData;
};

} // namespace

TEST_F(SuiteDesktop, OneEntryPerProgramPresentWithItsIcon)
{
    struct Case {
        const char* what;
        std::vector<std::string> programs; // present in the folder
        std::string appTitle; // empty: not set
        std::set<std::string> entries;
    };
    // The Launcher adds no entry of its own: the second case expects the same three as the first.
    // The last case has to follow a full one, because the data folder is kept between cases and
    // must lose the entries and icons of the two absent programs.
    const Case cases[] = {
        {"all three", {"CostDesk", "QLT", "TutorLaunch"}, "",
         {"tolvane-costdesk", "tolvane-qlt", "tolvane-tutorial"}},
        {"all three and the Launcher, another title", {"CostDesk", "QLT", "TutorLaunch", "Launcher"}, "Acme Estimator",
         {"tolvane-costdesk", "tolvane-qlt", "tolvane-tutorial"}},
        {"no QLT, no tutorial", {"CostDesk"}, "", {"tolvane-costdesk"}},
    };
    const std::map<std::string, std::string> programOf = {
        {"tolvane-costdesk", "CostDesk"}, {"tolvane-qlt", "QLT"}, {"tolvane-tutorial", "TutorLaunch"}};
    for (const Case& c : cases) {
        // A fresh registry per case keeps one case's title from reaching the next.
        TempRegistry registry;
        if (!c.appTitle.empty()) {
            using namespace platform::registry;
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk\\Settings", 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegSetValueEx(key, "AppTitle", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.appTitle.c_str()),
                          static_cast<DWORD>(c.appTitle.size() + 1));
            RegCloseKey(key);
        }
        // Programs of the previous case would otherwise still be present and earn entries.
        fs::remove_all(m_root / "bin");
        fs::create_directories(m_root / "bin");
        for (const std::string& p : c.programs) MakeProgram(m_root / "bin" / p);
        // What earlier versions and earlier runs left: the Launcher's own second entry and its
        // types, and entries of every program.
        for (const char* id : {"tolvane-launcher", "tolvane-costdesk", "tolvane-qlt", "tolvane-tutorial"})
            std::ofstream(m_root / "data/applications" / (std::string(id) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Old\nExec=/gone/" << id << "\n";
        std::ofstream(m_root / "data/mime/packages/tolvane-launcher.xml") << "<mime-info/>\n";

        EXPECT_TRUE(commonutil::RegisterSuiteDesktopEntries((m_root / "bin").string() + "/")) << c.what;
        EXPECT_EQ(Entries(), c.entries) << c.what;
        EXPECT_FALSE(fs::exists(m_root / "data/mime/packages/tolvane-launcher.xml")) << c.what;

        const std::string title = c.appTitle.empty() ? "Pravik" : c.appTitle;
        for (const std::string& id : c.entries) {
            const fs::path file = m_root / "data/applications" / (id + ".desktop");
            const std::string text = Read(file);
            auto fields = Fields(text);
            // A missing Exec field is looked up as empty text, so the comparison below fails
            // instead of the lookup throwing.
            const std::string program = ExecProgram(fields["Exec"]);
            // Every entry starts its own program; CostDesk's also when the Launcher wrote it (a
            // Launcher started from the menu may find no CostDesk in the user's settings).
            const std::string expected = (m_root / "bin" / programOf.at(id)).string();
            EXPECT_EQ(program, expected) << c.what << ": " << id;
            struct stat st {};
            EXPECT_TRUE(::stat(program.c_str(), &st) == 0 && (st.st_mode & S_IXUSR)) << c.what << ": " << program;
            ASSERT_FALSE(fields["Icon"].empty()) << c.what << ": " << id;
            EXPECT_TRUE(fs::path(fields["Icon"]).is_absolute()) << fields["Icon"];
            // Searching backwards from position 0 can only match at the start, so this asks
            // whether the file begins with "<svg". A missing icon reads as empty and fails too.
            EXPECT_EQ(Read(fields["Icon"]).rfind("<svg", 0), 0u) << c.what << ": " << fields["Icon"];
            EXPECT_EQ(Validate(file), "") << c.what << ": " << id << "\n" << text;
            // Only this entry claims file types, and the configured title must also reach the type
            // description, for example "Acme Estimator Estimate".
            if (id == "tolvane-costdesk") {
                EXPECT_EQ(fields["Name"], title) << c.what;
                EXPECT_EQ(fields["MimeType"], "application/x-tolvane-estimate;application/x-tolvane-costbook;");
                EXPECT_NE(Read(m_root / "data/mime/packages/tolvane-costdesk.xml").find(title + " Estimate"),
                          std::string::npos);
            } else {
                EXPECT_EQ(fields.count("MimeType"), 0u) << c.what << ": " << id;
                // The QLT entry's name ignores the configured title, while the tutorial's is built
                // from it: "Pravik Demos" or "Acme Estimator Demos".
                EXPECT_EQ(fields["Name"], id == "tolvane-qlt" ? "Quillet" : title + " Demos") << c.what;
            }
        }
        // No icon is left behind for an absent program.
        for (const auto& [id, program] : programOf)
            EXPECT_EQ(fs::exists(m_root / "data/icons/hicolor/scalable/apps" / (id + ".svg")), c.entries.count(id) == 1)
                << c.what << ": " << id;
    }
}
