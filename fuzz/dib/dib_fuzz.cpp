// libFuzzer entry over the DIB loaders and what a loaded DIB is used for: drawing reads every
// row (ToRgb) and the clipboard copies the packed DIB. The picture window's path goes too: the
// header check, the DIB read where it lies, and the reduced decode.
#include "costdesk/ui/Dib.h"
#include "costdesk/ui/PictureLoader.h"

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
    BITMAPINFOHEADER header;
    const bool sound = ReadPackedDibHeader(bytes.data(), bytes.size(), header);
    CDIB attached;
    if (attached.AttachPackedDib(bytes.data(), bytes.size()) != sound) __builtin_trap();
    if (sound) (void)attached.ToRgb(size > 0 ? 1u + bytes[size - 1] % 8u : 1u);
    RasterPicture raster;
    if (DecodeRasterPicture(PictureSource::Bitmap, bytes, nullptr, raster) &&
        raster.rgb.size() != size_t(raster.width) * size_t(raster.height) * 3)
        __builtin_trap();
    return 0;
}
