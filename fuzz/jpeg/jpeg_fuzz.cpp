// libFuzzer entry over the JPEG decoder: the first byte picks fast or default settings and
// quantization to 256 colours or none, the rest is the picture. Whatever decodes must be a BMP
// image the DIB loader takes. The picture window's path goes too: the size from the header, and
// the bounded, reduced decode, whose pixels must be what it says.
#include "costdesk/ui/Dib.h"
#include "costdesk/ui/Jpeg.h"
#include "costdesk/ui/PictureLoader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool fast = (data[0] & 1) != 0;
    const int colors = (data[0] & 2) != 0 ? 256 : 0;
    // Exactly the picture's bytes, so that a read past them is caught.
    std::vector<uint8_t> picture(data + 1, data + size);
    JpegDecodeRequest request;
    InitJpegRequest(request);
    SetupJpegRequest(request, fast, colors, picture.data(), picture.size(), false);
    if (DecodeJpeg(request)) {
        CDIB dib;
        if (!dib.LoadBmpImage(request.output, request.outputLength)) __builtin_trap();
        (void)dib.ToRgb();
    }
    FreeJpegRequest(request);

    uint32_t width = 0, height = 0;
    const bool sized = ReadJpegSize(picture.data(), picture.size(), width, height);
    RasterPicture raster;
    if (DecodeRasterPicture(PictureSource::Jpeg, picture, nullptr, raster)) {
        if (!sized || raster.width <= 0 || raster.height <= 0 ||
            raster.rgb.size() != size_t(raster.width) * size_t(raster.height) * 3 ||
            uint64_t(raster.width) * uint64_t(raster.height) > kMaxKeptPicturePixels)
            __builtin_trap();
    }
    return 0;
}
