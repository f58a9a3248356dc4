#include "costdesk/ui/PictureLoader.h"

#include "costdesk/ui/Jpeg.h"

using platform::com::ComPtr;
using platform::com::VARIANT;

HRESULT LoadPictureBytes(IExe16Info* book, const VARIANT& type, uint16_t number, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (book == nullptr) return E_POINTER;
    ComPtr<IExe16Resource> resource;
    HRESULT hr = book->FindResource(type, VARIANT::I2(static_cast<int16_t>(number | kPictureNameBit)),
                                    resource.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!resource) return E_FAIL;
    ComPtr<IExe16BinaryResourceInfo> info;
    hr = resource.As(info);
    if (FAILED(hr)) return hr;
    uint32_t count = 0;
    uint8_t* block = nullptr;
    hr = info->GetResourceBits(&count, &block);
    if (SUCCEEDED(hr) && block != nullptr) bytes.assign(block, block + count);
    if (block != nullptr) platform::com::CoTaskMemFree(block);
    if (FAILED(hr)) return hr;
    return block != nullptr ? S_OK : E_FAIL;
}

namespace {

void TakeDib(LoadedPicture& picture, CDIB&& dib)
{
    picture.kind = kPictureKindDib;
    picture.placeable.clear();
    picture.header = PlaceableMetafileHeader{};
    picture.dib = std::move(dib);
    picture.width = static_cast<int16_t>(picture.dib.GetWidth());
    picture.height = static_cast<int16_t>(picture.dib.GetHeight());
    picture.palette = CPalette{};
    CreateDibPalette(picture.palette, picture.dib);
}

} // namespace

HRESULT LoadMetafilePicture(IExe16Info* book, uint16_t number, LoadedPicture& picture)
{
    std::vector<uint8_t> bytes;
    HRESULT hr = LoadPictureBytes(book, VARIANT::Bstr("ALDUSWMF"), number, bytes);
    if (FAILED(hr)) return hr;
    PlaceableMetafileHeader header;
    if (!IsPlaceableMetafile(bytes.data(), bytes.size()) || !MetafileFromPlaceable(bytes.data(), bytes.size(), &header))
        return E_FAIL;
    picture.kind = kPictureKindMetafile;
    picture.header = header;
    picture.placeable = std::move(bytes);
    picture.dib.Free();
    picture.palette = CPalette{};
    picture.width = header.right - header.left;
    picture.height = header.bottom - header.top;
    return S_OK;
}

HRESULT LoadJpegPicture(IExe16Info* book, uint16_t number, LoadedPicture& picture)
{
    std::vector<uint8_t> bytes;
    HRESULT hr = LoadPictureBytes(book, VARIANT::Bstr("JPEG"), number, bytes);
    if (FAILED(hr)) return hr;
    // The screen shows true colour, so the picture is decoded without quantization, with the
    // quality settings.
    JpegDecodeRequest request;
    InitJpegRequest(request);
    SetupJpegRequest(request, false, 0, bytes.data(), bytes.size(), false);
    SetJpegQualitySettings(request, 0);
    CDIB dib;
    const bool decoded = DecodeJpeg(request) && dib.LoadBmpImage(request.output, request.outputLength);
    FreeJpegRequest(request);
    if (!decoded) return E_FAIL;
    TakeDib(picture, std::move(dib));
    return S_OK;
}

HRESULT LoadBitmapPicture(IExe16Info* book, uint16_t number, LoadedPicture& picture)
{
    std::vector<uint8_t> bytes;
    HRESULT hr = LoadPictureBytes(book, VARIANT::I2(static_cast<int16_t>(kBitmapResourceType)), number, bytes);
    if (FAILED(hr)) return hr;
    CDIB dib;
    if (!dib.LoadPackedDib(bytes.data(), bytes.size())) return E_FAIL;
    TakeDib(picture, std::move(dib));
    return S_OK;
}

HRESULT LoadPicture(IExe16Info* book, uint16_t number, LoadedPicture& picture)
{
    HRESULT hr = LoadMetafilePicture(book, number, picture);
    if (SUCCEEDED(hr)) return hr;
    hr = LoadJpegPicture(book, number, picture);
    if (SUCCEEDED(hr)) return hr;
    return LoadBitmapPicture(book, number, picture);
}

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
    return static_cast<int32_t>((2 * a * b + c) / (2 * c));
}

} // namespace

CSize FitPictureSize(CSize picture, int32_t screenWidth, int32_t screenHeight)
{
    const CSize limit = PictureClientLimits(screenWidth, screenHeight);
    CSize size = picture;
    if (picture.cx > limit.cx) {
        const int32_t percent = ScaleRounded(100, limit.cx, picture.cx);
        size.cx = limit.cx;
        size.cy = ScaleRounded(percent, picture.cy, 100);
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
