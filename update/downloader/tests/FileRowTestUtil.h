// Shared pieces of the file-row and update-pass tests: a project folder with its own registry
// and trace, rows made the way the download run makes them, a cap on the size of files this
// process may write (a disk that fills up), and the test server serving a folder.
#pragma once

#include "cmake/TestEnv.h"
#include "platform/http/tests/TestServers.h"
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "update/downloader/Crc32.h"
#include "update/downloader/FileRow.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/ServiceContext.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

// While it lives, writing a regular file past limit bytes fails with EFBIG, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_old;
        capped.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

inline std::string Bytes(size_t size, int seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 31 + i / 7) % 251);
    return out;
}

inline std::string CrcText(const std::string& bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", UpdateCrc32(bytes.size(), 0, bytes.data()));
    return text;
}

// The names in a folder (no sub-folders).
inline std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

struct RowSpec {
    int row = 0;
    CDO* record = nullptr;
    std::string url;
    bool downloadedByStatus = false;
    bool appliedByStatus = false;
    std::string home;  // empty: the project folder
    std::string fileName = "data.bin";
    std::string cache;
    std::string downloadFile = "data.bin";
    std::string checksum;
    std::string size;
    std::string crc;
    std::string version;
    std::string commands;
    std::string date = "7/1/2008 10:00:00.000";
    bool canBack = false;
    bool force = true;
    bool snoozable = false;
    bool needsDecompression = false;
    int type = 0;
};

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Project());
        std::filesystem::create_directories(Cache());
        projectFolder = ProjectFolderOf(Project());
        ServiceTrace().SetFileName(folder.Path("trace.log").c_str());
    }
    void TearDown() override { ServiceTrace().SetFileName(nullptr); }

    std::string Project(const std::string& name = {}) const
    {
        return name.empty() ? folder.Path("proj") : folder.Path("proj/" + name);
    }
    std::string Cache(const std::string& name = {}) const
    {
        return name.empty() ? folder.Path("cache") : folder.Path("cache/" + name);
    }
    std::string Trace() const { return ReadWholeFile(folder.Path("trace.log")); }

    CFile_ MakeRow(const RowSpec& s) const
    {
        return CFile_(s.row, s.record, s.url, s.downloadedByStatus, s.appliedByStatus, s.home.empty() ? Project() : s.home,
                      s.fileName, s.cache, s.downloadFile, s.checksum, s.size, s.crc, s.version, s.commands, s.date,
                      s.canBack, s.force, s.snoozable, s.needsDecompression, s.type, projectFolder);
    }

    TempRegistry registry;
    TestFolder folder;
    std::string projectFolder;
};

// The test server answering "/file/<name>" from a folder.
inline TestServer ServingFolder(const std::string& root)
{
    return TestServer({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", root});
}

// A machine setting of the update service (HKLM Software\Tolvane\KWD); null removes it.
inline void SetServiceSetting(const char* name, const char* value)
{
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", 0, nullptr, 0, reg::KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value)
        reg::RegSetValueEx(key, name, 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1));
    else
        reg::RegDeleteValue(key, name);
    reg::RegCloseKey(key);
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The LZSS form of bytes, made by PackLib's compressor; empty when PackLib is missing.
inline std::string Compressed(const TestFolder& folder, const std::string& bytes)
{
    const auto* pack = platform::packlib::GetPackLib();
    if (pack == nullptr || pack->LZSS_CompressFile == nullptr) return {};
    WriteFile(folder.Path("plain.tmp"), bytes);
    {
        CFile source(folder.Path("plain.tmp"), CFile::modeRead);
        CFile target(folder.Path("packed.tmp"), CFile::modeCreate | CFile::modeWrite);
        if (pack->LZSS_CompressFile(source, target, nullptr, 0) < 0) return {};
    }
    std::filesystem::remove(folder.Path("plain.tmp"));
    const std::string packed = ReadWholeFile(folder.Path("packed.tmp"));
    std::filesystem::remove(folder.Path("packed.tmp"));
    return packed;
}
