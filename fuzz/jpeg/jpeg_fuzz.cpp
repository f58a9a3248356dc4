// libFuzzer entry over the JPEG decoder: the first byte picks fast or default settings and
// quantization to 256 colours or none, the rest is the picture. Whatever decodes must be a BMP
// image the DIB loader takes.
#include "costdesk/ui/Dib.h"
#include "costdesk/ui/Jpeg.h"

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
    return 0;
}
