// libFuzzer entry over the DIB loaders and what a loaded DIB is used for: drawing reads every
// row (ToRgb) and the clipboard copies the packed DIB.
#include "costdesk/ui/Dib.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input's bytes, so that a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    CDIB dib;
    if (dib.LoadBmpImage(bytes.data(), bytes.size())) {
        (void)dib.ToRgb();
        std::vector<uint8_t> packed = dib.CopyToGlobal();
        CDIB again;
        if (!again.LoadPackedDib(packed.data(), packed.size())) __builtin_trap(); // our own copy must load
    }
    if (dib.LoadPackedDib(bytes.data(), bytes.size())) {
        (void)dib.ToRgb();
        (void)dib.CopyToGlobal();
        CPalette palette;
        CreateDibPalette(palette, dib);
    }
    return 0;
}
