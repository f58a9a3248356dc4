/*
 * Expands a compressed file into a target file with a function from a library loaded at run time.
 * The single object behind Decompressor() looks for the library when it is built, and ExpandLZW
 * looks again if the function is still missing. Decompress chooses by compression type; ExpandLZW
 * has the library write through a BoundedTarget, then reads that target's flags to tell why an
 * expansion ended. The library, its path and the progress state are shared by the whole process,
 * so expansions must not overlap.
 */
#include "update/downloader/DecompressionObjects.h"

#include "libs/commonutil/ProgramPaths.h"

#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/registry/registry.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/Crc32.h"
#include "update/downloader/RunFolder.h"
#include "update/downloader/TextUtil.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Process-wide: one run's worker uses them at a time.
platform::packlib::PackLibModule g_library;
// The candidate FindLibrary opened; empty while no library is loaded.
std::string g_loadedPath;
// Held here because the library's callback receives just its record. ExpandLZW sets it on each
// call, and null means no progress is reported.
ProgressCallback g_progress = nullptr;
uint32_t g_callCount = 0;

// Gives dladdr an address inside this module to look up; it has no other use.
void Anchor() {}

// The folder of the module holding the engine, with a final '/'.
std::string EngineModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    // The program itself is named as it was started (a relative path): take its real location.
    if (path.empty() || path[0] != '/') return platform::packlib::ExecutableFolder();
    // Keeps the slash: "/opt/app/engine.so" gives "/opt/app/".
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The target of an expansion: no byte past its bound, the run's stop heard between writes, the
// CRC of what was written kept as the bytes go by. A refused write throws, which ends the
// expander's call with a failure.
class BoundedTarget : public CFile {
public:
    // The function is kept by reference, so it must outlive this target.
    BoundedTarget(uint64_t limit, const std::function<bool()>& keepGoing) : m_limit(limit), m_keepGoing(keepGoing) {}
    void Write(const void* buffer, UINT count) override
    {
        // Asked before the bytes are written, so a stopped run adds nothing more to the file.
        if (m_keepGoing && !m_keepGoing()) {
            m_stopped = true;
            throw CFileException(CFileException::genericException, 0);
        }
        // m_written never passes m_limit, so the subtraction cannot wrap, as a sum could. With a
        // limit of 100 and 90 written, a block of 10 is accepted and one of 11 is refused whole.
        if (count > m_limit - m_written) {
            m_tooLarge = true;
            throw CFileException(CFileException::diskFull, 0);
        }
        try {
            CFile::Write(buffer, count);
        } catch (const CFileException& e) {
            // Falls back to EIO when the exception carries no system error, because ExpandLZW
            // reads 0 as no write error.
            m_writeError = e.m_lOsError > 0 ? static_cast<int32_t>(e.m_lOsError) : EIO;
            throw;
        }
        // Counted after the write succeeded, so the size and CRC cover just the bytes the file
        // accepted.
        m_written += count;
        m_crc = UpdateCrc32(count, m_crc, buffer);
        RunStep();
    }
    uint64_t Written() const { return m_written; }
    uint32_t Crc() const { return m_crc; }
    bool TooLarge() const { return m_tooLarge; }
    bool Stopped() const { return m_stopped; }
    int32_t WriteError() const { return m_writeError; }

private:
    uint64_t m_limit;
    const std::function<bool()>& m_keepGoing;
    uint64_t m_written = 0;
    uint32_t m_crc = 0;
    bool m_tooLarge = false;
    bool m_stopped = false;
    int32_t m_writeError = 0;
};

} // namespace

CDecompressionObjects& Decompressor()
{
    // Built on the first call, which therefore also makes the search for the library.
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
    LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, program_paths::kCostDeskFolder.Key().c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        trace.TRACE("CDecompressionObjects::GetRegistryPath, unable to open key, error %d", static_cast<int>(status));
        return {};
    }
    DWORD type = 0, size = 0;
    // The first query asks for type and size alone; the second one fetches the text.
    status = RegQueryValueEx(key, program_paths::kCostDeskFolder.value, nullptr, &type, nullptr, &size);
    std::string value;
    if (status == ERROR_SUCCESS && type == REG_SZ) {
        // One zero byte more than the stored size ends the text even if the value was stored
        // without a terminator.
        std::vector<BYTE> buffer(size + 1, 0);
        status = RegQueryValueEx(key, program_paths::kCostDeskFolder.value, nullptr, &type, buffer.data(), &size);
        if (status == ERROR_SUCCESS) value = reinterpret_cast<const char*>(buffer.data());
    }
    RegCloseKey(key);
    // Also reached when the query succeeded but the value is not a string; the trace then shows
    // error 0.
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
    // Tried in order, and the first that opens wins: the registered folder, the engine's own
    // folder, its "shared" folder, the current folder, then the bare name. A path that could not
    // be worked out is empty and skipped.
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
        // True does not mean that a library was found; ExpandLZW tests the function pointer
        // instead.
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

bool CDecompressionObjects::Decompress(int compressionType, const std::string& source, const std::string& target,
                                      uint64_t limit, const std::function<bool()>& keepGoing,
                                      ProgressCallback callback, Outcome* outcome)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CDecompressionObjects::Decompress, file is %s, type %d, bound %llu bytes", source.c_str(),
                compressionType, static_cast<unsigned long long>(limit));
    Outcome result;
    // Type 0 leaves the outcome as constructed and does not touch the target.
    if (compressionType == 0) {
        trace.TRACE("CDecompressionObjects::Decompress, nothing to expand");
    } else if (compressionType != 1) {
        trace.TRACE("CDecompressionObjects::Decompress, no expander for type %d", compressionType);
        result.kind = Outcome::NoExpander;
    } else {
        result = ExpandLZW(source, target, limit, keepGoing, callback);
    }
    trace.TRACE("CDecompressionObjects::Decompress, returning %d (%d, code %d, %llu bytes)", result.kind == Outcome::Done,
                static_cast<int>(result.kind), static_cast<int>(result.code),
                static_cast<unsigned long long>(result.bytes));
    // Filled on success and failure alike; callers that need just the result may pass null.
    if (outcome) *outcome = result;
    return result.kind == Outcome::Done;
}

CDecompressionObjects::Outcome CDecompressionObjects::ExpandLZW(const std::string& source, const std::string& target,
                                                                uint64_t limit, const std::function<bool()>& keepGoing,
                                                                ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    Outcome outcome;
    g_progress = callback;
    // Tries again in case the library was not there earlier. If it is already open but lacks the
    // function, Load returns at once and the outcome is NoExpander.
    if (!g_library.LZSS_ExpandFile) Load();
    if (!g_library.LZSS_ExpandFile) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, no function pointer for this decompress type");
        outcome.kind = Outcome::NoExpander;
        return outcome;
    }
    const std::string hostSource = platform::ResolvePathNoCase(platform::NativePath(source));
    CFile in;
    BoundedTarget out(limit, keepGoing);
    CFileException error;
    // Opened before the target, since creating the target empties an existing file; a missing
    // source thus leaves an old target as it was.
    if (!in.Open(hostSource, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, Unable to open file for decompress operation, error %d.",
                    static_cast<int>(error.m_lOsError));
        outcome.kind = Outcome::Missing;
        outcome.code = static_cast<int32_t>(error.m_lOsError);
        return outcome;
    }
    if (!out.Open(target, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, Unable to open target file for decompress operation.");
        outcome.kind = Outcome::NotWritten;
        outcome.code = static_cast<int32_t>(error.m_lOsError);
        return outcome;
    }
    const int32_t code = g_library.LZSS_ExpandFile(in, out, &LzssProgressCallback, 0);
    outcome.bytes = out.Written();
    outcome.crc = out.Crc();
    outcome.code = code;
    // The target's own reasons come before the expander's code: a refused write also makes the
    // expander fail, and would otherwise be taken for a damaged source.
    if (out.TooLarge()) {
        outcome.kind = Outcome::TooLarge;
    } else if (out.Stopped()) {
        outcome.kind = Outcome::Stopped;
    } else if (out.WriteError() != 0) {
        outcome.kind = Outcome::NotWritten;
        outcome.code = out.WriteError();
    } else if (code < 0) {
        trace.TRACE("CDecompressionObjects::DecompressLZW, Decompress failed, return code is 0x%x.",
                    static_cast<unsigned>(code));
        outcome.kind = Outcome::Damaged;
    } else {
        // Closed explicitly so that an error on the last buffered bytes is reported as NotWritten.
        try {
            out.Flush();
            out.Close();
        } catch (const CFileException& e) {
            trace.TRACE("CDecompressionObjects::DecompressLZW, file error %d (%s)", static_cast<int>(e.m_lOsError),
                        e.what());
            outcome.kind = Outcome::NotWritten;
            outcome.code = static_cast<int32_t>(e.m_lOsError);
        }
    }
    // A failed expansion leaves the target open, and Abort closes it without throwing. Nothing
    // here deletes the partial file, so its presence does not mean success.
    if (out.IsOpen()) out.Abort();
    in.Abort();
    return outcome;
}

void CDecompressionObjects::LzssProgressCallback(SCompressPerformance& record)
{
    CProgressData& progress = ServiceProgress();
    // Starts the count and the range afresh for each file. Range and position use the same shift,
    // so a total of 80000 gives a range of 10000 and a last position of 10000.
    if (record.firstCall) {
        g_callCount = 0;
        if (g_progress) {
            progress.SetItemRange(record.total >> 3);
            g_progress(&progress);
        }
    }
    if (!record.lastCall) {
        // Reports the 1st, 2501st, 5001st call and so on. The last call skips this test, so the
        // final position is reported whatever the count.
        const uint32_t before = g_callCount++;
        if (before % 2500 != 0) return;
    }
    if (g_progress) {
        progress.SetItemPos(record.lastCall ? record.total >> 3 : record.processed >> 3);
        g_progress(&progress);
    }
}
