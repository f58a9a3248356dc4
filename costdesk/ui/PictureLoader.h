// What the picture window shows, apart from the window: the picture's bytes taken out of a
// picture book (an old resource library read by Extract), decoded as a placeable metafile, a JPEG
// or a packed DIB, and the client size it is shown at on a screen of a given size.
#pragma once

#include "costdesk/model/Graphics.h"
#include "costdesk/model/Metafile.h"
#include "costdesk/ui/Dib.h"
#include "plugins/extract/ExtractInterfaces.h"

#include <atomic>
#include <cstdint>
#include <vector>

enum PictureKind : int32_t { kPictureKindNone = 0, kPictureKindMetafile = 2, kPictureKindDib = 3 };

// Picture resources are named by the picture number with bit 0x8000 set.
constexpr uint16_t kPictureNameBit = 0x8000;
// The bitmap resource type (2) as an integer type.
constexpr uint16_t kBitmapResourceType = 0x8002;

// The picture a window shows.
struct LoadedPicture {
    PictureKind kind = kPictureKindNone;
    std::vector<uint8_t> placeable; // metafile pictures: the placeable block as stored
    PlaceableMetafileHeader header;
    CPalette palette;               // of a DIB with a colour table, once decoded
    int32_t width = 0, height = 0;  // metafile: bounding-box extent in its units; DIB: pixels
};

// The bytes of a resource of the book; E_POINTER without a book, else the book's failure.
HRESULT LoadPictureBytes(IExe16Info* book, const platform::com::VARIANT& type, uint16_t number,
                         std::vector<uint8_t>& bytes);

// What the picture window decodes, and how far. A picture's header is read where it is shown
// (ProbePicture: no pixel is decoded there); its pixels are decoded by DecodeRasterPicture, off the
// window thread. A picture of more than kMaxPicturePixels is refused from its header; a decode
// keeps at most kMaxKeptPicturePixels (a larger picture is reduced by a whole factor as it is
// decoded, which costs its decoder a fraction of the work), and a JPEG decoder works within
// kMaxPictureDecoderMemory: a progressive JPEG buffers about three bytes a pixel, so one past
// about 5,600 x 5,600 pixels is refused. A bitmap is read where its bytes lie.
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;
constexpr uint64_t kMaxKeptPicturePixels = uint64_t(1) << 22;
constexpr size_t kMaxPictureDecoderMemory = size_t(96) << 20;

enum class PictureSource { None, Metafile, Jpeg, Bitmap };

struct PictureProbe {
    PictureSource source = PictureSource::None;
    std::vector<uint8_t> bytes;     // the resource as stored
    PlaceableMetafileHeader header; // metafiles
    int32_t width = 0, height = 0;  // metafile: bounding-box extent in its units; else pixels
};

// The loaders' order (metafile, JPEG, bitmap) with header checks only: the first resource whose
// header reads and whose picture is within kMaxPicturePixels. S_OK, else the last failure (E_FAIL
// for a header that does not read or a picture past the bound).
HRESULT ProbePicture(IExe16Info* book, uint16_t number, PictureProbe& probe);

// A JPEG or bitmap picture decoded: top-down red, green, blue rows of width x height pixels, at
// most kMaxKeptPicturePixels of them (reduced by a whole factor when the picture is larger), and
// the palette of a DIB with a colour table.
struct RasterPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    CPalette palette;
};

// Decodes the bytes of a probed JPEG or bitmap picture; safe on any thread. False for damaged
// bytes, a picture past the bounds, or when cancel turns true.
bool DecodeRasterPicture(PictureSource source, const std::vector<uint8_t>& bytes, const std::atomic<bool>* cancel,
                         RasterPicture& picture);

// The largest client size of a picture on a screen: width 373 above 1024, 336 at 1024, 155
// below; height 582 above 768, 437 at 768, 458 below.
CSize PictureClientLimits(int32_t screenWidth, int32_t screenHeight);
// The client size a picture is shown at: its own size within the limits, else scaled down by
// whole percentages to the limit it exceeds; never enlarged.
CSize FitPictureSize(CSize picture, int32_t screenWidth, int32_t screenHeight);
