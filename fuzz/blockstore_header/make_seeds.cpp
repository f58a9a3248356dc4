// Writes the mappings of blocks the block calls create: header and data.
#include "BlockName.h"
#include "FuzzSupport.h"
#include "libs/blockstore/BlockStore.h"
#include "platform/sync/sync.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    // Size 0 seeds a block with a header and no data.
    for (DWORD size : {0u, 8u, 100u}) {
        if (AllocBlock(kFuzzBlockName, size) != S_OK) return 1;
        std::vector<uint8_t> data(size, 0x11);
        WriteWholeBlock(kFuzzBlockName, data.data(), size);
        // Opening the mapping by name exposes the header along with the data, which the block
        // calls alone would not hand over.
        platform::sync::SharedMemory view;
        if (view.Open(kFuzzBlockName) != 0) return 1;
        const auto* bytes = static_cast<const uint8_t*>(view.Data());
        seeds.Add("block_" + std::to_string(size), bytes, static_cast<size_t>(view.Size()));
        view.Close();
        // Frees the name so the next size can allocate it anew.
        FreeBlock(kFuzzBlockName);
    }
    return seeds.Done();
}
