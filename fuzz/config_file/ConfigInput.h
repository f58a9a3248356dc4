// A configuration file as fuzz input: the catalog text and two data streams, "A" and "B",
// each after its length (16 bits for the catalog, 32 for "A"; "B" takes the rest). The target
// builds the compound file from them, so that mutations reach the catalog and the stream
// decoders rather than the compound-file layout.
#pragma once

#include "FuzzSupport.h"
#include "platform/storage/storage.h"

#include <string>

namespace fuzz {

struct ConfigInput {
    std::string catalog;
    std::vector<uint8_t> a, b;

    bool Split(const uint8_t* data, size_t size)
    {
        if (size < 2) return false;
        size_t n = data[0] | data[1] << 8;
        if (size - 2 < n) return false;
        catalog.assign(reinterpret_cast<const char*>(data + 2), n);
        size_t at = 2 + n;
        if (size - at < 4) return false;
        size_t m = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<size_t>(data[at + 3]) << 24;
        at += 4;
        if (size - at < m) return false;
        a.assign(data + at, data + at + m);
        b.assign(data + at + m, data + size);
        return true;
    }

    std::vector<uint8_t> Join() const
    {
        std::vector<uint8_t> out{static_cast<uint8_t>(catalog.size()), static_cast<uint8_t>(catalog.size() >> 8)};
        out.insert(out.end(), catalog.begin(), catalog.end());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(a.size() >> (8 * i)));
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    bool Write(const std::string& path) const
    {
        using platform::storage::Ref;
        Ref<IStorage> root;
        if (StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()) != S_OK) return false;
        auto add = [&](const char* name, const void* bytes, size_t size) {
            Ref<IStream> s;
            return root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()) == S_OK &&
                   s->Write(bytes, static_cast<ULONG>(size), nullptr) == S_OK;
        };
        return add("TEMP", catalog.data(), catalog.size()) && add("A", a.data(), a.size()) &&
               add("B", b.data(), b.size()) && root->Commit(STGC_DEFAULT) == S_OK;
    }
};

} // namespace fuzz
