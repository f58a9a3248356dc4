// Writes compound files made by the storage layer: regular and mini-stream streams, an empty
// one, a sub-storage with a class id, a wide storage, and one as large as real files get.
#include "FuzzSupport.h"
#include "platform/storage/storage.h"

using platform::storage::Ref;

namespace {

void AddStream(IStorage* storage, const std::string& name, size_t size, uint8_t seed)
{
    Ref<IStream> s;
    if (storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.Put()) != S_OK) return;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
}

std::vector<uint8_t> Make(int kind)
{
    const std::string path = fuzz::TempPath("seed.cfb");
    {
        Ref<IStorage> root;
        if (StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Put()) != S_OK) return {};
        if (kind == 0) {
            WriteClassStg(root.Get(), *platform::ParseGuid("{137F3780-03D8-11D3-AF03-00E098061844}"));
            AddStream(root.Get(), "CONTENTS", 9000, 1);
            AddStream(root.Get(), "AUTHORINFO", 100, 2);
            AddStream(root.Get(), "Empty", 0, 0);
            Ref<IStorage> sub;
            if (root->CreateStorage("Pictures", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, sub.Put()) == S_OK) {
                sub->SetClass(*platform::ParseGuid("{48778DC0-EE98-11D2-AF03-00104BF0C1C3}"));
                AddStream(sub.Get(), "Splash", 700, 3);
            }
        } else if (kind == 3) {
            // As large as the largest real compound files, estimates of some 4,000 lines and
            // costbooks of several hundred pages: a 1 MiB contents stream beside a storage of 64
            // pictures.
            WriteClassStg(root.Get(), *platform::ParseGuid("{137F3780-03D8-11D3-AF03-00E098061844}"));
            AddStream(root.Get(), "CONTENTS", 1u << 20, 5);
            AddStream(root.Get(), "AUTHORINFO", 600, 6);
            Ref<IStorage> sub;
            if (root->CreateStorage("Pictures", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, sub.Put()) == S_OK)
                for (int i = 0; i < 64; ++i)
                    AddStream(sub.Get(), "Picture" + std::to_string(i), 3000 + 100 * i, static_cast<uint8_t>(i));
        } else if (kind == 1) {
            AddStream(root.Get(), "TEMP", 40, 4);
        } else {
            for (int i = 0; i < 40; ++i) AddStream(root.Get(), "s" + std::to_string(i), 16, static_cast<uint8_t>(i));
        }
        root->Commit(STGC_DEFAULT);
    }
    std::vector<uint8_t> bytes = fuzz::ReadFile(path);
    std::remove(path.c_str());
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    for (int kind = 0; kind < 4; ++kind) seeds.Add("storage_" + std::to_string(kind), Make(kind));
    return seeds.Done();
}
