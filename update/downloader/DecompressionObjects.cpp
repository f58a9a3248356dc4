#include "update/downloader/DecompressionObjects.h"

#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/registry/registry.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Process-wide: one run's worker uses them at a time.
platform::packlib::PackLibModule g_library;
std::string g_loadedPath;
ProgressCallback g_progress = nullptr;
uint32_t g_callCount = 0;

void Anchor() {}

// The folder of the module holding the engine, with a final '/'.
std::string EngineModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    // The program itself is named as it was started (a relative path): take its real location.
    if (path.empty() || path[0] != '/') return platform::packlib::ExecutableFolder();
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A new empty file beside path (same folder, so a rename replaces path atomically); its name,
// empty on failure.
std::string TempFileBeside(const std::string& hostPath)
{
    const size_t cut = hostPath.rfind('/');
    std::string pattern = (cut == std::string::npos ? std::string() : hostPath.substr(0, cut + 1)) + "kwdXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

} // namespace

CDecompressionObjects& Decompressor()
{
    static CDecompressionObjects decompressor;
    return decompressor;
}

CDecompressionObjects::CDecompressionObjects() { Load(); }

CDecompressionObjects::~CDecompressionObjects() { Unload(); }

std::string CDecompressionObjects::GetLibraryName() { return platform::packlib::kPackLibName; }

std::string CDecompressionObjects::GetRegistryPath()
{
    using namespace platform::registry;
    auto& trace = ServiceTrace();
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tolvane\\CostDesk", 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        trace.TRACE("CDecompressionObjects::GetRegistryPath, unable to open key, error %d", static_cast<int>(status));
        return {};
    }
    DWORD type = 0, size = 0;
    status = RegQueryValueEx(key, "path", nullptr, &type, nullptr, &size);
    std::string value;
    if (status == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<BYTE> buffer(size + 1, 0);
        status = RegQueryValueEx(key, "path", nullptr, &type, buffer.data(), &size);
        if (status == ERROR_SUCCESS) value = reinterpret_cast<const char*>(buffer.data());
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        trace.TRACE("CDecompressionObjects::GetRegistryPath, no string value 'path', error %d", static_cast<int>(status));
        return {};
    }
    std::string folder = platform::NativePath(value);
    if (folder.empty()) return {};
    return EnsureSuffix(folder, "/") + GetLibraryName();
}

std::string CDecompressionObjects::GetDefaultPath1()
{
    const std::string folder = EngineModuleFolder();
    return folder.empty() ? std::string() : folder + GetLibraryName();
}

std::string CDecompressionObjects::GetDefaultPath2()
{
    const std::string folder = EngineModuleFolder();
    return folder.empty() ? std::string() : folder + "shared/" + GetLibraryName();
}

std::string CDecompressionObjects::GetDefaultPath3() { return "./" + GetLibraryName(); }

void* CDecompressionObjects::FindLibrary()
{
    const std::string candidates[] = {GetRegistryPath(), GetDefaultPath1(), GetDefaultPath2(), GetDefaultPath3(),
                                      GetLibraryName()};
    for (const auto& candidate : candidates) {
        if (candidate.empty()) continue;
        // A bare name goes to the loader's own search; paths with a folder are loaded as named.
        if (g_library.Open(candidate)) {
            g_loadedPath = candidate;
            return &g_library;
        }
    }
    return nullptr;
}

bool CDecompressionObjects::Load()
{
    if (g_library.IsOpen()) return true;
    auto& trace = ServiceTrace();
    trace.TRACE("CDecompressionObjects::Load, Initializing");
    if (FindLibrary() == nullptr) {
        trace.TRACE("CDecompressionObjects::Load, Unable to load %s", GetLibraryName().c_str());
        return true;
    }
    trace.TRACE(g_library.LZSS_ExpandFile ? "CDecompressionObjects::Load, decompress function found for LZW"
                                          : "CDecompressionObjects::Load, no decompress function found for LZW");
    return true;
}

bool CDecompressionObjects::Unload()
{
    g_library.Close();
    g_loadedPath.clear();
    return true;
}

bool CDecompressionObjects::IsLoaded() const { return g_library.IsOpen(); }

std::string CDecompressionObjects::LoadedPath() const { return g_loadedPath; }

bool CDecompressionObjects::Decompress(int compressionType, const std::string& path, ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CDecompressionObjects::Decompress, file is %s", path.c_str());
    bool result = false;
    switch (compressionType) {
    case 0: result = DecompressNone(path, callback); break;
    case 1: result = DecompressLZW(path, callback); break;
    case 2: result = DecompressZLib(path, callback); break;
    case 3: result = DecompressRTPatch(path, callback); break;
    default: trace.TRACE("CDecompressionObjects::Decompress, Unknown compression type %d", compressionType); break;
    }
    trace.TRACE("CDecompressionObjects::Decompress, returning %d", result);
    return result;
}

bool CDecompressionObjects::DecompressNone(const std::string& path, ProgressCallback)
{
    ServiceTrace().TRACE("CDecompressionObjects::DecompressNone, file is %s", path.c_str());
    return true;
}

bool CDecompressionObjects::DecompressZLib(const std::string& path, ProgressCallback)
{
    ServiceTrace().TRACE("CDecompressionObjects::DecompressZLib, file is %s, no expander for this type", path.c_str());
    return false;
}

bool CDecompressionObjects::DecompressRTPatch(const std::string& path, ProgressCallback)
{
    ServiceTrace().TRACE("CDecompressionObjects::DecompressRTPatch, file is %s, no expander for this type",
                         path.c_str());
    return false;
}

bool CDecompressionObjects::DecompressLZW(const std::string& path, ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    g_progress = callback;
    if (!g_library.LZSS_ExpandFile) Load();
    if (!g_library.LZSS_ExpandFile) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, no function pointer for this decompress type");
        return false;
    }
    const std::string hostPath = platform::ResolvePathNoCase(platform::NativePath(path));
    std::string temp;
    for (int attempt = 0; attempt < 3 && temp.empty(); ++attempt) temp = TempFileBeside(hostPath);
    if (temp.empty()) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, unable to get Temp file name");
        return false;
    }
    bool result = false;
    try {
        CFile source, target;
        CFileException error;
        if (!source.Open(hostPath, CFile::modeRead | CFile::shareDenyWrite, &error)) {
            trace.TRACE("CDecompressionObjects::DecompressLZW, Unable to open file for decompress operation, error %d.",
                        static_cast<int>(error.m_lOsError));
        } else if (!target.Open(temp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
            trace.TRACE("CDecompressionObjects::DecompressLZW, Unable to open target file for decompress operation.");
        } else {
            const int32_t code = g_library.LZSS_ExpandFile(source, target, &LzssProgressCallback, 0);
            if (code < 0) {
                trace.TRACE("CDecompressionObjects::DecompressLZW, Decompress failed, return code is 0x%x.",
                            static_cast<unsigned>(code));
            } else {
                target.Flush();
                result = true;
            }
            target.Close();
            source.Close();
            // The expanded file takes the download's place only now; a failure leaves the download.
            if (result && std::rename(temp.c_str(), hostPath.c_str()) != 0) {
                trace.TRACE("CDecompressionObjects::DecompressLZW, unable to replace the file, error %d", errno);
                result = false;
            }
        }
    } catch (const CFileException& e) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, file error %d (%s)", static_cast<int>(e.m_lOsError), e.what());
        result = false;
    }
    if (!result) std::remove(temp.c_str());
    trace.TRACE("CDecompressionObjects::DecompressLZW, returning %d", result);
    return result;
}

void CDecompressionObjects::LzssProgressCallback(SCompressPerformance& record)
{
    CProgressData& progress = ServiceProgress();
    if (record.firstCall) {
        g_callCount = 0;
        if (g_progress) {
            progress.SetItemRange(record.total >> 3);
            g_progress(&progress);
        }
    }
    if (!record.lastCall) {
        const uint32_t before = g_callCount++;
        if (before % 2500 != 0) return;
    }
    if (g_progress) {
        progress.SetItemPos(record.lastCall ? record.total >> 3 : record.processed >> 3);
        g_progress(&progress);
    }
}
