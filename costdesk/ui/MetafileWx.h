// Placeable metafile pictures rendered with libwmf into a wx image of a given pixel size.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/image.h>

// The picture drawn to fill width x height pixels on white; an invalid image when the block is
// not a metafile libwmf can play or the size is not positive.
wxImage RenderPlaceableMetafile(const uint8_t* block, size_t size, int width, int height);
