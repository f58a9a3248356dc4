// Helpers shared by the fuzz targets and their seed generators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fuzz {

// A file path of this process for the given tag, in the temporary folder.
inline std::string TempPath(const std::string& tag)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tolvane-fuzz-" + std::to_string(::getpid()) + "-" + tag;
}

inline bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// Seed generators: main(argc, argv) writes its files into the folder argv[1].
class SeedFolder {
public:
    SeedFolder(int argc, char** argv) : m_dir(argc == 2 ? argv[1] : "") {}
    bool Valid() const { return !m_dir.empty(); }
    void Add(const std::string& name, const void* data, size_t size)
    {
        if (!WriteFile(m_dir + "/" + name, data, size)) m_failed = true;
    }
    void Add(const std::string& name, std::string_view bytes) { Add(name, bytes.data(), bytes.size()); }
    void Add(const std::string& name, const std::vector<uint8_t>& bytes) { Add(name, bytes.data(), bytes.size()); }
    // Copies the files of the folder an environment variable names (the hand-written seeds), only
    // those with one of the given extensions when any are given; false, with a message, when the
    // variable names no folder.
    bool AddFilesOf(const char* variable, std::initializer_list<std::string_view> extensions = {})
    {
        const char* folder = std::getenv(variable);
        if (!folder) {
            std::fprintf(stderr, "%s names no folder of hand-written seeds\n", variable);
            return false;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            bool wanted = extensions.size() == 0;
            for (std::string_view extension : extensions) wanted = wanted || entry.path().extension() == extension;
            if (wanted) Add(entry.path().filename().string(), ReadFile(entry.path().string()));
        }
        return true;
    }
    // The generator's exit code.
    int Done() const
    {
        if (!Valid()) std::fprintf(stderr, "usage: make_seeds_<target> <seed folder>\n");
        return Valid() && !m_failed ? 0 : 1;
    }

private:
    std::string m_dir;
    bool m_failed = false;
};

// The cipher key of fuzz runs and their seeds: a fixture, not a key anything real uses.
inline void UseFuzzCipherKey()
{
    ::setenv("TOLVANE_PACKLIB_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1);
}

// Aborts the run with a message when a property the target checks does not hold.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                      \
        if (!(condition)) {                                                                                   \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);           \
            std::abort();                                                                                     \
        }                                                                                                     \
    } while (0)

} // namespace fuzz
