// libFuzzer entry over costbook pictures as the picture window takes them: the first two bytes
// choose the window's client size (1 to 64 pixels a side), the rest is the placeable metafile.
// The record and bitmap checks run here; a block that passes is played by the window's child
// process under a short time bound. Whatever libwmf does in the child (loop, crash, allocate
// gigabytes), the caller gets back an image of the asked size or none.
#include "FuzzSupport.h"

#include "costdesk/model/Metafile.h"
#include "costdesk/ui/MetafileWx.h"

#include <wx/init.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    // The child plays in a sanitizer build too: an allocation libwmf cannot get fails there as it
    // does in a release build, and its memory stays bounded.
    std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    options += ":allocator_may_return_null=1:hard_rss_limit_mb=1024:detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const uint8_t* block = data + 2;
    const size_t length = size - 2;

    PlaceableMetafileHeader header;
    header.inch = 7;
    HMETAFILE metafile = MetafileFromPlaceable(block, length, &header);
    if (!metafile) {
        FUZZ_CHECK(header.inch == 7);
        FUZZ_CHECK(!RenderPlaceableMetafileInChild(block, length, width, height, 3000).IsOk());
        return 0;
    }
    const std::vector<uint8_t>& bits = metafile->GetBits();
    uint32_t largest = 0;
    FUZZ_CHECK(CheckMetafileRecords(bits.data(), bits.size(), &largest));
    FUZZ_CHECK(static_cast<uint64_t>(largest) * 2 <= bits.size());
    FUZZ_CHECK(bits.size() <= length - kPlaceableHeaderSize);

    const wxImage image = RenderPlaceableMetafileInChild(block, length, width, height, 3000);
    FUZZ_CHECK(!image.IsOk() || (image.GetWidth() == width && image.GetHeight() == height));
    return 0;
}
