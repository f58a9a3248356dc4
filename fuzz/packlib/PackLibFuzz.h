// The PackLib of a fuzz run, keyed with the fuzz key.
#pragma once

#include "FuzzSupport.h"
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"

namespace fuzz {

inline const platform::packlib::PackLibExports& Pack()
{
    // The initialiser runs once, on the first call; later calls reuse the same loaded library.
    static const platform::packlib::PackLibExports* pack = [] {
        // The key is set before the library is loaded and initialised.
        UseFuzzCipherKey();
        std::string error;
        const auto* p = platform::packlib::GetPackLib(&error);
        if (!p) {
            std::fprintf(stderr, "PackLib does not load: %s\n", error.c_str());
            std::abort();
        }
        p->InitPackLib();
        return p;
    }();
    return *pack;
}

inline std::vector<uint8_t> Contents(const CMemFile& file)
{
    // Copies from the start, whatever the file position, so callers need not seek.
    return {file.GetData(), file.GetData() + file.GetLength()};
}

} // namespace fuzz
