// Placeable metafile pictures played with libwmf into a PNG image of a given pixel size.
//
// libwmf trusts what it reads: a damaged bitmap header can make it loop for good, and some sound
// records cost it seconds per window pixel. Blocks are therefore checked first (header, record
// sizes and bitmaps, CheckMetafileRecords) and the picture window plays them only in a child
// process that it stops after a time bound (costdesk_picture_render, MetafileWx.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The program that plays a block for a caller, found beside the running program.
inline constexpr const char* kPictureRenderProgram = "costdesk_picture_render";

// Plays the placeable block to fill width x height pixels: png receives libgd's PNG of the
// picture (pixels nothing covered are transparent). False when the block fails the checks, the
// size is not positive, or libwmf refuses the metafile.
bool PlayPlaceableMetafile(const uint8_t* block, size_t size, int width, int height, std::vector<uint8_t>& png);

// The child's side: reads the block from inputPath, plays it and writes the PNG to outputPath;
// the process's exit code (0 when the PNG was written).
int RunPictureRenderProgram(int argc, char** argv);
