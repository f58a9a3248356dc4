// Something other than a plain file of its format in a file's place, for the tests that put each
// kind where a program reads: a pipe with no writer, a link to /dev/zero, a folder, a link to
// nothing, a loop of links, a sparse file of 1 GB and a file that grows while it is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace specialfiles {

// A file that grows while it is read: a writer appends zeros until told to stop (at most 2 GB,
// so a reader that never stops cannot fill the disk).
struct GrowingFile {
    std::atomic<bool> stop{false};
    std::thread writer;
    void Start(const std::string& path)
    {
        stop = false;
        std::ofstream(path, std::ios::binary).flush();
        writer = std::thread([this, path] {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            const std::string piece(1 << 20, '\0');
            for (int i = 0; i < 2048 && !stop; ++i)
                out.write(piece.data(), static_cast<std::streamsize>(piece.size())).flush();
        });
    }
    void Stop()
    {
        stop = true;
        if (writer.joinable()) writer.join();
    }
    ~GrowingFile() { Stop(); }
};

struct Kind {
    const char* name;
    // Puts the kind in path's place (a growing file starts growing).
    std::function<bool(const std::string& path, GrowingFile& growing)> make;
    // The words for what stands there ("it is a pipe, not a file"); empty for a file of the wrong
    // size, which is told as too large or damaged in its format's words.
    std::string cause;
};

inline std::vector<Kind> Kinds()
{
    namespace fs = std::filesystem;
    return {
        {"a pipe with no writer", [](const std::string& p, GrowingFile&) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "it is a pipe, not a file"},
        {"a link to /dev/zero",
         [](const std::string& p, GrowingFile&) {
             std::error_code ec;
             fs::create_symlink("/dev/zero", p, ec);
             return !ec;
         },
         "it is a device, not a file"},
        {"a folder",
         [](const std::string& p, GrowingFile&) {
             std::error_code ec;
             return fs::create_directory(p, ec);
         },
         "it is a folder, not a file"},
        {"a link to nothing",
         [](const std::string& p, GrowingFile&) {
             std::error_code ec;
             fs::create_symlink(p + ".gone", p, ec);
             return !ec;
         },
         "it is a link to nothing"},
        {"a loop of links",
         [](const std::string& p, GrowingFile&) {
             std::error_code ec;
             fs::create_symlink(p + ".b", p, ec);
             if (!ec) fs::create_symlink(p, p + ".b", ec);
             return !ec;
         },
         "it is a loop of links"},
        {"a sparse file of 1 GB",
         [](const std::string& p, GrowingFile&) {
             std::ofstream(p, std::ios::binary).flush();
             std::error_code ec;
             fs::resize_file(p, uintmax_t{1} << 30, ec);
             return !ec;
         },
         ""},
        {"a file growing while read",
         [](const std::string& p, GrowingFile& growing) {
             growing.Start(p);
             return true;
         },
         ""},
    };
}

// Removes whatever a kind put at path.
inline void Clear(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::remove(path + ".b", ec);
}

} // namespace specialfiles
