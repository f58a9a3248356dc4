/*
 * Finds a numbered picture among a book's resources, works out its format, decodes raster pictures
 * to RGB and computes a display size. ProbePicture tries metafile, JPEG and bitmap in that order
 * and keeps the bytes with the source it found. DecodeRasterPicture takes such a source and bytes,
 * and repeats the size checks itself instead of relying on an earlier probe. FitPictureSize is
 * plain arithmetic on sizes and needs neither of them.
 */
#include "costdesk/ui/PictureLoader.h"

#include "costdesk/ui/Jpeg.h"

#include <cstdlib>
#include <initializer_list>

using platform::com::ComPtr;
using platform::com::VARIANT;

// bytes is cleared first and filled only on the way to S_OK, so after a failure it is empty.
HRESULT LoadPictureBytes(IExe16Info* book, const VARIANT& type, uint16_t number, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (book == nullptr) return E_POINTER;
    ComPtr<IExe16Resource> resource;
    HRESULT hr = book->FindResource(type, VARIANT::I2(static_cast<int16_t>(number | kPictureNameBit)),
                                    resource.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    // A lookup can report success and still hand back no resource; that counts as a failure.
    if (!resource) return E_FAIL;
    ComPtr<IExe16BinaryResourceInfo> info;
    hr = resource.As(info);
    if (FAILED(hr)) return hr;
    uint32_t count = 0;
    uint8_t* block = nullptr;
    hr = info->GetResourceBits(&count, &block);
    if (SUCCEEDED(hr) && block != nullptr) bytes.assign(block, block + count);
    // The block belongs to this function once returned, so it is freed after the copy, and also
    // when the call failed but still set the pointer.
    if (block != nullptr) platform::com::CoTaskMemFree(block);
    if (FAILED(hr)) return hr;
    return block != nullptr ? S_OK : E_FAIL;
}

// The probe's fields are filled only after a format has passed its checks, so a failure leaves the
// probe in its default state.
HRESULT ProbePicture(IExe16Info* book, uint16_t number, PictureProbe& probe)
{
    probe = PictureProbe{};
    std::vector<uint8_t> bytes;
    HRESULT hr = LoadPictureBytes(book, VARIANT::Bstr("ALDUSWMF"), number, bytes);
    if (SUCCEEDED(hr)) {
        PlaceableMetafileHeader header;
        if (IsPlaceableMetafile(bytes.data(), bytes.size()) &&
            MetafileFromPlaceable(bytes.data(), bytes.size(), &header)) {
            probe.source = PictureSource::Metafile;
            probe.header = header;
            probe.width = header.right - header.left;
            probe.height = header.bottom - header.top;
            probe.bytes = std::move(bytes);
            return S_OK;
        }
        hr = E_FAIL;
    }
    // Reached when the metafile is absent or does not pass its checks. Errors of the first two
    // attempts are dropped; a failure returned to the caller comes from the bitmap attempt.
    hr = LoadPictureBytes(book, VARIANT::Bstr("JPEG"), number, bytes);
    if (SUCCEEDED(hr)) {
        uint32_t width = 0, height = 0;
        // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
        // limit.
        if (ReadJpegSize(bytes.data(), bytes.size(), width, height) && uint64_t(width) * height <= kMaxPicturePixels) {
            probe.source = PictureSource::Jpeg;
            probe.width = static_cast<int32_t>(width);
            probe.height = static_cast<int32_t>(height);
            probe.bytes = std::move(bytes);
            return S_OK;
        }
        hr = E_FAIL;
    }
    hr = LoadPictureBytes(book, VARIANT::I2(static_cast<int16_t>(kBitmapResourceType)), number, bytes);
    if (FAILED(hr)) return hr;
    BITMAPINFOHEADER header;
    if (!ReadPackedDibHeader(bytes.data(), bytes.size(), header)) return E_FAIL;
    // A negative height marks a bitmap stored top row first. It is widened before abs because the
    // lowest 32-bit value has no positive counterpart.
    const int64_t height = std::abs(static_cast<int64_t>(header.biHeight));
    if (uint64_t(header.biWidth) * uint64_t(height) > kMaxPicturePixels) return E_FAIL;
    probe.source = PictureSource::Bitmap;
    probe.width = header.biWidth;
    probe.height = static_cast<int32_t>(height);
    probe.bytes = std::move(bytes);
    return S_OK;
}

namespace {

// The smallest whole reduction in the steps allowed that keeps a picture within the kept pixels.
uint32_t Reduction(uint64_t width, uint64_t height, std::initializer_list<uint32_t> steps)
{
    uint32_t chosen = 0;
    for (uint32_t step : steps) {
        chosen = step;
        // Sizes are rounded up, so a width of 1001 at step 4 counts as 251. The steps must be
        // given in rising order; when none is enough, the last one is returned.
        if (((width + step - 1) / step) * ((height + step - 1) / step) <= kMaxKeptPicturePixels) break;
    }
    return chosen;
}

bool TakeRgb(const CDIB& dib, uint32_t step, RasterPicture& picture)
{
    picture.rgb = dib.ToRgb(step);
    if (picture.rgb.empty()) return false;
    // Rounded up in the same way as in Reduction, so a partial last column or row still counts.
    picture.width = static_cast<int32_t>((uint64_t(dib.GetWidth()) + step - 1) / step);
    picture.height = static_cast<int32_t>((uint64_t(std::abs(static_cast<int64_t>(dib.GetHeight()))) + step - 1) / step);
    picture.palette = CPalette{};
    CreateDibPalette(picture.palette, dib);
    return true;
}

} // namespace

bool DecodeRasterPicture(PictureSource source, const std::vector<uint8_t>& bytes, const std::atomic<bool>* cancel,
                         RasterPicture& picture)
{
    picture = RasterPicture{};
    if (source == PictureSource::Jpeg) {
        uint32_t width = 0, height = 0;
        if (!ReadJpegSize(bytes.data(), bytes.size(), width, height) || uint64_t(width) * height > kMaxPicturePixels)
            return false;
        JpegDecodeRequest request;
        InitJpegRequest(request);
        SetupJpegRequest(request, false, 0, bytes.data(), bytes.size(), false);
        SetJpegQualitySettings(request, 0);
        // libjpeg scales while it decodes, by eighths.
        request.scaleDenominator = Reduction(width, height, {1, 2, 4, 8});
        request.maxDecoderMemory = kMaxPictureDecoderMemory;
        request.cancel = cancel;
        CDIB dib;
        const bool decoded = DecodeJpeg(request) && dib.LoadBmpImage(request.output, request.outputLength);
        // Freed after LoadBmpImage has read the output and before the return below, so a failed
        // decode releases the request too.
        FreeJpegRequest(request);
        // Checks the size that was really decoded, since even the largest reduction may leave too
        // many pixels.
        if (!decoded || uint64_t(dib.GetWidth()) * std::abs(static_cast<int64_t>(dib.GetHeight())) > kMaxKeptPicturePixels)
            return false;
        // Step 1, because libjpeg has already done the reduction.
        return TakeRgb(dib, 1, picture);
    }
    if (source == PictureSource::Bitmap) {
        BITMAPINFOHEADER header;
        if (!ReadPackedDibHeader(bytes.data(), bytes.size(), header)) return false;
        const uint64_t width = static_cast<uint64_t>(header.biWidth);
        const uint64_t height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(header.biHeight)));
        if (width * height > kMaxPicturePixels) return false;
        // Read where the bytes lie: nothing of the picture's size is copied.
        CDIB dib;
        if (!dib.AttachPackedDib(bytes.data(), bytes.size())) return false;
        // The flag is looked at once, before the conversion to RGB, which is not given it.
        if (cancel != nullptr && cancel->load()) return false;
        return TakeRgb(dib, Reduction(width, height, {1, 2, 3, 4, 5, 6, 7, 8}), picture);
    }
    // A metafile source ends here: it is played elsewhere, not decoded as a raster.
    return false;
}

// Width and height choose their limits separately: a 1280 x 768 screen gives 373 x 437.
CSize PictureClientLimits(int32_t screenWidth, int32_t screenHeight)
{
    CSize limit;
    limit.cx = screenWidth > 1024 ? 373 : screenWidth == 1024 ? 336 : 155;
    limit.cy = screenHeight > 768 ? 582 : screenHeight == 768 ? 437 : 458;
    return limit;
}

namespace {

// a x b / c rounded to the nearest integer, for non-negative values.
int32_t ScaleRounded(int64_t a, int64_t b, int64_t c)
{
    if (c <= 0) return 0;
    // Adding c before dividing by 2c rounds the half up: 100 x 373 / 800 = 46.625 becomes 75400 /
    // 1600 = 47.
    return static_cast<int32_t>((2 * a * b + c) / (2 * c));
}

} // namespace

// Shrinks a picture to the limits in whole percents and leaves one that already fits unchanged. On
// a 1280 x 1024 screen the limit is 373 x 582, so 800 x 600 becomes 47 percent: the width is set
// to 373 and the height to 282.
CSize FitPictureSize(CSize picture, int32_t screenWidth, int32_t screenHeight)
{
    const CSize limit = PictureClientLimits(screenWidth, screenHeight);
    CSize size = picture;
    if (picture.cx > limit.cx) {
        const int32_t percent = ScaleRounded(100, limit.cx, picture.cx);
        size.cx = limit.cx;
        size.cy = ScaleRounded(percent, picture.cy, 100);
        // A tall picture may still be too high after the width was fitted. The percent is then
        // taken anew from the original height: 400 x 1000 first gives 373 x 930, then 58 percent
        // and 232 x 582.
        if (size.cy > limit.cy) {
            const int32_t heightPercent = ScaleRounded(100, limit.cy, picture.cy);
            size.cy = limit.cy;
            size.cx = ScaleRounded(heightPercent, picture.cx, 100);
        }
    } else if (picture.cy > limit.cy) {
        const int32_t percent = ScaleRounded(100, limit.cy, picture.cy);
        size.cy = limit.cy;
        size.cx = ScaleRounded(percent, picture.cx, 100);
    }
    return size;
}
