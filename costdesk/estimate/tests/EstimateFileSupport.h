// Fixtures of the estimate file tests: a private folder, file bytes, and the compound file as
// python3-olefile reads it.
#pragma once

#include "EstimateTestSupport.h"

#include "cmake/TestEnv.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets the estimate file tests work on real files and check them with an independent reader.
// EstimateFileTest gives each test a folder, the byte helpers read and write files in it, and
// ReadWithOlefile runs a Python tool whose tab-separated output it turns into an OleView. That
// view can be compared with what the estimate code wrote, without relying on the estimate code to
// read it back.
extern char** environ;

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A compound file as olefile (no libgsf) sees it: the root class id and every stream's bytes.
struct OleView {
    // Stays false on every early return, so check it before relying on the other fields.
    bool ok = false;
    std::string rootClassId;
    std::map<std::string, std::vector<uint8_t>> streams;
};

inline OleView ReadWithOlefile(const std::string& path)
{
    OleView view;
    std::vector<std::string> argv = {"python3", TestEnv("OLEFILE_TOOL"), "dump", path};
    std::vector<char*> cargs;
    // These pointers lead into the strings of argv, which must stay alive and unchanged until the
    // process is spawned.
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return view;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; its standard error is left as
    // it was.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    // Debian's interpreter carries python3-olefile.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    int rc = posix_spawnp(&pid, python, &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent has closed its own write end by now; otherwise the read loop would never see the
    // end of the data. The output is drained before waiting, because a child with more output than
    // the pipe holds would block and never exit.
    std::string out;
    if (rc == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return view;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the output.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        const size_t tab1 = line.find('\t');
        // With no first tab, tab1 + 1 wraps to 0 and this search finds nothing either, so the line
        // is skipped below.
        const size_t tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
        const std::string kind = line.substr(0, tab1);
        const std::string name = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string value = line.substr(tab2 + 1);
        // Only the entry with an empty name is the root; class ids of named storages are ignored.
        if (kind == "clsid" && name.empty()) view.rootClassId = value;
        if (kind == "stream") {
            std::vector<uint8_t> bytes;
            // Two hex digits make one byte, so "0aff" gives 10 and 255. An odd digit at the end is
            // dropped.
            for (size_t i = 0; i + 1 < value.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoi(value.substr(i, 2), nullptr, 16)));
            view.streams[name] = std::move(bytes);
        }
    }
    view.ok = true;
    return view;
}

// An estimate test with a private folder.
class EstimateFileTest : public EstimateTest {
protected:
    EstimateFileTest()
    {
        // The process id keeps parallel test runs apart, and the test name separates the tests
        // within one process.
        m_dir = std::filesystem::temp_directory_path() /
                ("estimate_file_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    ~EstimateFileTest() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // The prompts asked so far whose text contains the given text.
    int CountPrompts(const std::string& text) const
    {
        int n = 0;
        for (const auto& p : prompts.Asked())
            if (p.text.find(text) != std::string::npos) ++n;
        return n;
    }

    // The names in the folder that begin with "." (the temporaries of saves), sorted.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};
