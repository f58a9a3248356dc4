#include "costdesk/ui/Jpeg.h"

#include "platform/base/base.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

void ApplyColors(JpegDecodeRequest& request, int colors)
{
    request.outputColorSpace = JpegColorSpace::Rgb;
    request.scaleNumerator = 1;
    request.scaleDenominator = 1;
    request.quantizeColors = colors != 0;
    request.desiredNumberOfColors = colors;
}

void FreeOutput(JpegDecodeRequest& request)
{
    if (request.output != nullptr && request.free != nullptr) request.free(request.output);
    request.output = nullptr;
    request.outputLength = 0;
}

// libjpeg's error exit returns here through a jump instead of ending the program. Its warnings
// (premature end of data, corrupt data it would paper over) fail the decode too, so a damaged
// picture is never shown half grey; nothing is printed.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf back;
};

void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

void Silent(j_common_ptr) {}

void WarningsFail(j_common_ptr info, int level)
{
    if (level < 0) ErrorExit(info);
}

// The BMP image being written: file header, info header, colour table, then bottom-up rows.
struct BmpOutput {
    uint8_t* image = nullptr;
    size_t length = 0;
    size_t bitsOffset = 0;
    size_t stride = 0;
    unsigned components = 0;
};

// Sizes the image for the decompressor's output and writes its headers; false when the image
// would not fit a BMP file (32-bit sizes) or memory runs out.
bool StartBmp(JpegDecodeRequest& request, jpeg_decompress_struct& info, BmpOutput& out)
{
    const bool quantized = info.quantize_colors != 0;
    const unsigned colors = quantized ? static_cast<unsigned>(info.actual_number_of_colors) : 0;
    const unsigned bitCount = quantized ? 8 : 24;
    out.components = info.out_color_components;
    if (quantized ? out.components > 3 : out.components != 3 && out.components != 1) return false;
    const uint64_t stride = ((uint64_t(bitCount) * info.output_width + 31) / 32) * 4;
    const uint64_t offset = 14 + 40 + uint64_t(colors) * 4;
    const uint64_t total = offset + stride * info.output_height;
    if (total > 0xFFFFFFFFull || colors > 256) return false;
    out.image = static_cast<uint8_t*>(request.allocate(static_cast<size_t>(total)));
    if (out.image == nullptr) return false;
    // Only the headers are cleared here; each row clears its own padding when it is written, so a
    // large picture's memory is touched only as far as its data goes.
    std::memset(out.image, 0, static_cast<size_t>(offset));
    out.length = static_cast<size_t>(total);
    out.bitsOffset = static_cast<size_t>(offset);
    out.stride = static_cast<size_t>(stride);

    uint8_t* p = out.image;
    p[0] = 'B';
    p[1] = 'M';
    platform::WriteLE32(p + 2, static_cast<uint32_t>(total));
    platform::WriteLE32(p + 10, static_cast<uint32_t>(offset));
    p += 14;
    platform::WriteLE32(p, 40);
    platform::WriteLE32(p + 4, info.output_width);
    platform::WriteLE32(p + 8, info.output_height);
    platform::WriteLE16(p + 12, 1);
    platform::WriteLE16(p + 14, static_cast<uint16_t>(bitCount));
    platform::WriteLE32(p + 20, static_cast<uint32_t>(stride * info.output_height));
    platform::WriteLE32(p + 32, colors);
    p += 40;
    for (unsigned i = 0; i < colors; ++i, p += 4) {
        // The colour map holds one row per component: red, green, blue (or grey alone).
        const unsigned last = out.components - 1;
        p[0] = info.colormap[std::min(2u, last)][i];
        p[1] = info.colormap[std::min(1u, last)][i];
        p[2] = info.colormap[0][i];
    }
    return true;
}

void PutRow(const jpeg_decompress_struct& info, BmpOutput& out, const uint8_t* row, JDIMENSION y)
{
    uint8_t* dest = out.image + out.bitsOffset + out.stride * (info.output_height - 1 - y);
    const size_t used = static_cast<size_t>(info.output_width) * (info.quantize_colors ? 1 : 3);
    std::memset(dest + used, 0, out.stride - used);
    if (info.quantize_colors) {
        std::memcpy(dest, row, info.output_width);
        return;
    }
    for (JDIMENSION x = 0; x < info.output_width; ++x, dest += 3) {
        if (out.components == 1) {
            dest[0] = dest[1] = dest[2] = row[x];
        } else {
            dest[0] = row[x * 3 + 2];
            dest[1] = row[x * 3 + 1];
            dest[2] = row[x * 3];
        }
    }
}

// Kept apart from DecodeJpeg so that nothing with a destructor lives across the jump.
bool Decode(JpegDecodeRequest& request, jpeg_decompress_struct& info, ErrorManager& errors, BmpOutput& out)
{
    if (setjmp(errors.back) != 0) return false;
    jpeg_create_decompress(&info);
    // Progressive and multi-scan pictures keep whole-picture buffers: past the bound libjpeg
    // fails the decode (there is no backing store) instead of taking what it asks for.
    if (request.maxDecoderMemory != 0) info.mem->max_memory_to_use = static_cast<long>(request.maxDecoderMemory);
    jpeg_mem_src(&info, request.source, static_cast<unsigned long>(request.sourceLength));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // A few hundred bytes can claim a picture of gigabytes: pictures above the limit are refused
    // before anything of their size is allocated.
    if (uint64_t(info.image_width) * info.image_height > kMaxJpegPixels) return false;

    info.out_color_space = request.outputColorSpace == JpegColorSpace::Grayscale ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = request.scaleNumerator;
    info.scale_denom = request.scaleDenominator;
    info.dct_method = request.dctMethod == JpegDctMethod::FastInteger ? JDCT_IFAST
                      : request.dctMethod == JpegDctMethod::Float    ? JDCT_FLOAT
                                                                     : JDCT_ISLOW;
    info.do_fancy_upsampling = request.fancyUpsampling ? TRUE : FALSE;
    info.do_block_smoothing = request.blockSmoothing ? TRUE : FALSE;
    info.quantize_colors = request.quantizeColors ? TRUE : FALSE;
    info.dither_mode = request.ditherMode == JpegDither::Ordered          ? JDITHER_ORDERED
                       : request.ditherMode == JpegDither::FloydSteinberg ? JDITHER_FS
                                                                          : JDITHER_NONE;
    info.two_pass_quantize = request.twoPassQuantize ? TRUE : FALSE;
    if (request.quantizeColors) info.desired_number_of_colors = request.desiredNumberOfColors;
    if (request.outputKind != 0) return false;

    if (!jpeg_start_decompress(&info)) return false;
    if (!StartBmp(request, info, out)) return false;
    JSAMPROW row = static_cast<JSAMPROW>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                 static_cast<size_t>(info.output_width) * info.output_components));
    while (info.output_scanline < info.output_height) {
        if (request.cancel != nullptr && request.cancel->load()) return false;
        JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
        PutRow(info, out, row, y);
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool ReadHeader(jpeg_decompress_struct& info, ErrorManager& errors, const uint8_t* source, size_t length)
{
    if (setjmp(errors.back) != 0) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, source, static_cast<unsigned long>(length));
    return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
}

} // namespace

bool ReadJpegSize(const uint8_t* source, size_t length, uint32_t& width, uint32_t& height)
{
    width = height = 0;
    if (source == nullptr || length == 0) return false;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.output_message = Silent;
    errors.pub.emit_message = WarningsFail;
    const bool ok = ReadHeader(info, errors, source, length);
    if (ok) {
        width = info.image_width;
        height = info.image_height;
    }
    jpeg_destroy_decompress(&info);
    return ok && width > 0 && height > 0;
}

void InitJpegRequest(JpegDecodeRequest& request)
{
    request = JpegDecodeRequest{};
    request.allocate = std::malloc;
    request.free = std::free;
    request.reallocate = std::realloc;
}

void SetupJpegRequest(JpegDecodeRequest& request, bool fast, int colors, const uint8_t* source, size_t length,
                      bool sourceOwned)
{
    FreeOutput(request);
    if (request.sourceOwned && request.source != nullptr && request.source != source && request.free != nullptr)
        request.free(const_cast<uint8_t*>(request.source));
    ApplyColors(request, colors);
    request.dctMethod = fast ? JpegDctMethod::FastInteger : JpegDctMethod::AccurateInteger;
    request.fancyUpsampling = 0;
    request.blockSmoothing = 0;
    request.ditherMode = fast ? JpegDither::None : JpegDither::Ordered;
    request.twoPassQuantize = fast ? 0 : 1;
    request.source = source;
    request.sourceLength = length;
    request.sourceOwned = sourceOwned ? 1 : 0;
}

void SetJpegQualitySettings(JpegDecodeRequest& request, int colors)
{
    ApplyColors(request, colors);
    request.dctMethod = JpegDctMethod::AccurateInteger;
    request.fancyUpsampling = 1;
    request.blockSmoothing = 1;
    request.ditherMode = JpegDither::FloydSteinberg;
    request.twoPassQuantize = 1;
}

bool DecodeJpeg(JpegDecodeRequest& request)
{
    if (request.source == nullptr || request.sourceLength == 0 || request.allocate == nullptr ||
        request.free == nullptr || request.reallocate == nullptr)
        return false;
    FreeOutput(request);

    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.output_message = Silent;
    errors.pub.emit_message = WarningsFail;
    BmpOutput out;
    const bool ok = Decode(request, info, errors, out);
    jpeg_destroy_decompress(&info);
    if (!ok) {
        if (out.image != nullptr) request.free(out.image);
        return false;
    }
    request.output = out.image;
    request.outputLength = out.length;
    return true;
}

void FreeJpegRequest(JpegDecodeRequest& request)
{
    FreeOutput(request);
    if (request.sourceOwned && request.source != nullptr && request.free != nullptr)
        request.free(const_cast<uint8_t*>(request.source));
    request.source = nullptr;
    request.sourceLength = 0;
    request.sourceOwned = 0;
}
