// libFuzzer target: any bytes as a compound file, opened read-only and read-write transacted,
// every storage walked and every stream read whole. Neither open changes the file, and a stream
// read to its end without an error gives as many bytes as its size says.
#include "FuzzSupport.h"
#include "platform/storage/storage.h"

#include <algorithm>

using platform::storage::Ref;

namespace {

void Walk(IStorage* storage, int depth)
{
    std::vector<STATSTG> elements;
    if (depth > 70 || storage->EnumElements(elements) != S_OK) return;
    std::vector<uint8_t> buffer(4096);
    for (const STATSTG& e : elements) {
        if (e.type == STGTY_STORAGE) {
            Ref<IStorage> child;
            if (storage->OpenStorage(e.name, STGM_READ | STGM_SHARE_EXCLUSIVE, child.Put()) == S_OK)
                Walk(child.Get(), depth + 1);
            continue;
        }
        Ref<IStream> stream;
        if (storage->OpenStream(e.name, STGM_READ | STGM_SHARE_EXCLUSIVE, stream.Put()) != S_OK) continue;
        ULONGLONG total = 0;
        HRESULT hr = S_OK;
        for (ULONG got = 1; hr == S_OK && got > 0;) {
            got = 0;
            hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
            total += got;
        }
        // A damaged stream may refuse to be read; one that reads to its end gives all its bytes.
        if (FAILED(hr)) continue;
        // A damaged directory may name two elements alike; a name opens the first of them.
        const bool unique = std::count_if(elements.begin(), elements.end(), [&](const STATSTG& other) {
                                return platform::EqualNoCase(other.name, e.name);
                            }) == 1;
        if (unique) FUZZ_CHECK(total == e.cbSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::TempPath("storage.cfb");
    fuzz::WriteFile(path, data, size);
    for (DWORD mode : {STGM_READ | STGM_SHARE_DENY_WRITE, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED}) {
        Ref<IStorage> root;
        if (StgOpenStorage(path, mode, root.Put()) == S_OK) Walk(root.Get(), 0);
    }
    FUZZ_CHECK(fuzz::ReadFile(path) == std::vector<uint8_t>(data, data + size));
    std::remove(path.c_str());
    return 0;
}
