// Writes configuration containers of plain streams (catalog "TEMP" plus data streams), the form
// cfgpack gives with mode "plain", for tests, the fuzz target's seeds and the benchmark.
#pragma once

#include "platform/storage/storage.h"

#include <map>
#include <string>

namespace areafactors::testsupport {

// Streams by name; false when the file cannot be written.
inline bool WritePlainContainer(const std::string& path, const std::map<std::string, std::string>& streams)
{
    platform::storage::Ref<IStorage> root;
    if (FAILED(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, root.Put())))
        return false;
    std::string catalog;
    for (const auto& [name, bytes] : streams) catalog += name + "|0\r\n";
    auto write = [&](const std::string& name, const std::string& bytes) {
        platform::storage::Ref<IStream> stream;
        return SUCCEEDED(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put())) &&
               SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
    };
    if (!write("TEMP", catalog)) return false;
    for (const auto& [name, bytes] : streams)
        if (!write(name, bytes)) return false;
    return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

} // namespace areafactors::testsupport
