// JPEG pictures decoded with libjpeg into BMP file images that CDIB::LoadBmpImage reads. A request
// carries the source bytes, the decoder settings and, after DecodeJpeg, the output; its memory
// comes from and goes back to the allocator functions it names. Corrupt or truncated data makes
// the decode fail; it never ends the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

enum class JpegColorSpace : int { Grayscale = 1, Rgb = 2 };
enum class JpegDctMethod : int { AccurateInteger = 0, FastInteger = 1, Float = 2 };
enum class JpegDither : int { None = 0, Ordered = 1, FloydSteinberg = 2 };

struct JpegDecodeRequest {
    uint8_t sourceOwned = 0; // the request frees the source with its free function
    const uint8_t* source = nullptr;
    size_t sourceLength = 0;
    JpegColorSpace outputColorSpace = JpegColorSpace::Rgb;
    unsigned scaleNumerator = 1;
    unsigned scaleDenominator = 1;
    JpegDctMethod dctMethod = JpegDctMethod::AccurateInteger;
    uint8_t fancyUpsampling = 0;
    uint8_t blockSmoothing = 0;
    uint8_t quantizeColors = 0;
    JpegDither ditherMode = JpegDither::None;
    uint8_t twoPassQuantize = 0;
    int desiredNumberOfColors = 0;
    void* (*allocate)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
    void* (*reallocate)(void*, size_t) = nullptr;
    uint8_t* output = nullptr; // the BMP file image
    size_t outputLength = 0;
    uint8_t outputKind = 0; // 0: a BMP image, the only kind; anything else fails the decode
    // The decoder's working memory bound in bytes (0: none); a picture that needs more fails.
    size_t maxDecoderMemory = 0;
    // Looked at between rows: true ends the decode as a failure.
    const std::atomic<bool>* cancel = nullptr;
};

// The largest picture decoded (8192 x 8192 pixels); larger ones fail the decode.
constexpr uint64_t kMaxJpegPixels = uint64_t(1) << 26;

// The picture's size in pixels from its header alone, without decoding it; false when the bytes
// do not hold a readable JPEG header.
bool ReadJpegSize(const uint8_t* source, size_t length, uint32_t& width, uint32_t& height);

// Empties the request and sets the C run-time allocator.
void InitJpegRequest(JpegDecodeRequest& request);
// Frees any earlier output (and an owned earlier source that differs from the new one), applies
// the fast or the default settings for the colour count (0: no quantization), and stores the source.
void SetupJpegRequest(JpegDecodeRequest& request, bool fast, int colors, const uint8_t* source, size_t length,
                      bool sourceOwned);
// The quality settings for the colour count.
void SetJpegQualitySettings(JpegDecodeRequest& request, int colors);
// True with the BMP image in output; false (no output) on any failure.
bool DecodeJpeg(JpegDecodeRequest& request);
// Frees the output and, when owned, the source.
void FreeJpegRequest(JpegDecodeRequest& request);
