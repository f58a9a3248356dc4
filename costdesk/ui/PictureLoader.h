// What the picture window shows, apart from the window: the picture's bytes taken out of a
// picture book (an old resource library read by Extract), decoded as a placeable metafile, a JPEG
// or a packed DIB, and the client size it is shown at on a screen of a given size.
#pragma once

#include "costdesk/model/Graphics.h"
#include "costdesk/model/Metafile.h"
#include "costdesk/ui/Dib.h"
#include "plugins/extract/ExtractInterfaces.h"

#include <cstdint>
#include <vector>

enum PictureKind : int32_t { kPictureKindNone = 0, kPictureKindMetafile = 2, kPictureKindDib = 3 };

// Picture resources are named by the picture number with bit 0x8000 set.
constexpr uint16_t kPictureNameBit = 0x8000;
// The bitmap resource type (2) as an integer type.
constexpr uint16_t kBitmapResourceType = 0x8002;

struct LoadedPicture {
    PictureKind kind = kPictureKindNone;
    std::vector<uint8_t> placeable; // metafile pictures: the placeable block as stored
    PlaceableMetafileHeader header;
    CDIB dib;                       // DIB pictures
    CPalette palette;               // of a DIB with a colour table
    int32_t width = 0, height = 0;  // metafile: bounding-box extent in its units; DIB: pixels
};

// The bytes of a resource of the book; E_POINTER without a book, else the book's failure.
HRESULT LoadPictureBytes(IExe16Info* book, const platform::com::VARIANT& type, uint16_t number,
                         std::vector<uint8_t>& bytes);

// The three loaders; each replaces picture only when it succeeds.
HRESULT LoadMetafilePicture(IExe16Info* book, uint16_t number, LoadedPicture& picture);
HRESULT LoadJpegPicture(IExe16Info* book, uint16_t number, LoadedPicture& picture);
HRESULT LoadBitmapPicture(IExe16Info* book, uint16_t number, LoadedPicture& picture);
// Metafile, then JPEG, then bitmap: S_OK from the first that succeeds, else the bitmap loader's
// failure.
HRESULT LoadPicture(IExe16Info* book, uint16_t number, LoadedPicture& picture);

// The largest client size of a picture on a screen: width 373 above 1024, 336 at 1024, 155
// below; height 582 above 768, 437 at 768, 458 below.
CSize PictureClientLimits(int32_t screenWidth, int32_t screenHeight);
// The client size a picture is shown at: its own size within the limits, else scaled down by
// whole percentages to the limit it exceeds; never enlarged.
CSize FitPictureSize(CSize picture, int32_t screenWidth, int32_t screenHeight);
