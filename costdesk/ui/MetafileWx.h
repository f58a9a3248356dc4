// Placeable metafile pictures rendered into a wx image of a given pixel size (MetafilePlayer.h).
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

#include <wx/image.h>

// A player's PNG as an image on white (pixels it left transparent become white); an invalid image
// when it does not decode.
wxImage MetafilePngToImage(const std::vector<uint8_t>& png);

// The picture drawn to fill width x height pixels on white, played in this process; an invalid
// image when the block fails the checks or libwmf cannot play it. Bounded in time only by the
// checks: the window uses RenderPlaceableMetafileInChild.
wxImage RenderPlaceableMetafile(const uint8_t* block, size_t size, int width, int height);

// The same picture played by a child process (kPictureRenderProgram beside the running program)
// through files in a private temporary folder. The child is killed when it has not finished
// within timeoutMs, or soon after cancel (when given) turns true; then, and whenever it fails,
// the image is invalid. The caller waits for the child: the picture window calls it on a worker
// thread of its own (PictureWndWx.h). Safe on any thread once the PNG handler is registered
// (RegisterMetafileImageHandler).
wxImage RenderPlaceableMetafileInChild(const uint8_t* block, size_t size, int width, int height, uint32_t timeoutMs,
                                       const std::atomic<bool>* cancel = nullptr);

// Registers the image handler the players' output is read with; call on the window thread.
void RegisterMetafileImageHandler();
