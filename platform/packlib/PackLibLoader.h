// Loads PackLib at run time and resolves its exports by name. Callers include this header only;
// they never link against the library.
//
//   const auto* pack = platform::packlib::GetPackLib();       // beside the program, once
//   if (pack && pack->LZSS_ExpandFile) pack->LZSS_ExpandFile(src, dst, nullptr, 0);
//
// A caller with its own search order (a path from the settings first, say) uses PackLibModule.
#pragma once

#include "platform/packlib/PackLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

namespace platform::packlib {

inline constexpr const char* kPackLibName = "libPackLib.so";

struct PackLibExports {
    decltype(&::InitPackLib) InitPackLib = nullptr;
    decltype(&::PackLibLastError) PackLibLastError = nullptr;
    decltype(&::LZSS_ExpandFile) LZSS_ExpandFile = nullptr;
    decltype(&::LZSS_CompressFile) LZSS_CompressFile = nullptr;
    decltype(&::UBKEncryptFile) UBKEncryptFile = nullptr;
    decltype(&::UBKDecryptFile) UBKDecryptFile = nullptr;
    decltype(&::UBKEncryptBuffer) UBKEncryptBuffer = nullptr;
    decltype(&::UBKDecryptBuffer) UBKDecryptBuffer = nullptr;
    decltype(&::UBKEncryptFileBuffer) UBKEncryptFileBuffer = nullptr;
    decltype(&::UBKDecryptFileBuffer) UBKDecryptFileBuffer = nullptr;
    decltype(&::ReadUBKEncryptedVarLengthBlock) ReadUBKEncryptedVarLengthBlock = nullptr;
    decltype(&::UBKEncryptAndWriteGlobalBlock) UBKEncryptAndWriteGlobalBlock = nullptr;
    decltype(&::PackLibFreeBlock) PackLibFreeBlock = nullptr;
};

// One loaded copy of the library. Exports the library lacks stay null.
class PackLibModule : public PackLibExports {
public:
    PackLibModule() = default;
    ~PackLibModule() { Close(); }
    PackLibModule(const PackLibModule&) = delete;
    PackLibModule& operator=(const PackLibModule&) = delete;

    // False (with Error()) when the file does not load.
    bool Open(const std::string& path)
    {
        Close();
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* e = ::dlerror();
            m_error = e ? e : ("cannot load " + path);
            return false;
        }
        m_error.clear();
        Resolve(InitPackLib, "InitPackLib");
        Resolve(PackLibLastError, "PackLibLastError");
        Resolve(LZSS_ExpandFile, "LZSS_ExpandFile");
        Resolve(LZSS_CompressFile, "LZSS_CompressFile");
        Resolve(UBKEncryptFile, "UBKEncryptFile");
        Resolve(UBKDecryptFile, "UBKDecryptFile");
        Resolve(UBKEncryptBuffer, "UBKEncryptBuffer");
        Resolve(UBKDecryptBuffer, "UBKDecryptBuffer");
        Resolve(UBKEncryptFileBuffer, "UBKEncryptFileBuffer");
        Resolve(UBKDecryptFileBuffer, "UBKDecryptFileBuffer");
        Resolve(ReadUBKEncryptedVarLengthBlock, "ReadUBKEncryptedVarLengthBlock");
        Resolve(UBKEncryptAndWriteGlobalBlock, "UBKEncryptAndWriteGlobalBlock");
        Resolve(PackLibFreeBlock, "PackLibFreeBlock");
        return true;
    }

    void Close()
    {
        static_cast<PackLibExports&>(*this) = PackLibExports{};
        if (m_handle) ::dlclose(m_handle);
        m_handle = nullptr;
    }

    bool IsOpen() const { return m_handle != nullptr; }
    const std::string& Error() const { return m_error; }

private:
    template <class Fn>
    void Resolve(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(::dlsym(m_handle, name));
    }

    void* m_handle = nullptr;
    std::string m_error;
};

// The folder of the running program, with a final '/'; empty when unknown.
inline std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

namespace detail {
inline void Anchor() {}

// The folder of the module that holds this code, with a final '/'.
inline std::string ThisModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
} // namespace detail

// The process's PackLib, loaded on first use from the program's folder, else the folder of the
// module calling this, else the loader's own search. Null when none loads (error says why).
inline const PackLibExports* GetPackLib(std::string* error = nullptr)
{
    static std::once_flag once;
    static PackLibModule module;
    static std::string failure;
    std::call_once(once, [] {
        std::vector<std::string> candidates;
        std::string exe = ExecutableFolder(), mine = detail::ThisModuleFolder();
        if (!exe.empty()) candidates.push_back(exe + kPackLibName);
        if (!mine.empty() && mine != exe) candidates.push_back(mine + kPackLibName);
        candidates.push_back(kPackLibName);
        for (const auto& path : candidates) {
            if (module.Open(path)) return;
            failure = module.Error();
        }
    });
    if (!module.IsOpen()) {
        if (error) *error = failure;
        return nullptr;
    }
    return &module;
}

// PackLibIo over any archive-like object with Read(void*, UINT) and Write(const void*, UINT).
template <class Archive>
PackLibIo MakeIo(Archive& archive)
{
    PackLibIo io{};
    io.context = &archive;
    io.read = [](void* context, void* buffer, uint32_t count) -> uint32_t {
        return static_cast<uint32_t>(static_cast<Archive*>(context)->Read(buffer, count));
    };
    io.write = [](void* context, const void* buffer, uint32_t count) -> int {
        static_cast<Archive*>(context)->Write(buffer, count);
        return 1;
    };
    return io;
}

} // namespace platform::packlib
