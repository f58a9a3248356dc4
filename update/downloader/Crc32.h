// CRC-32 of buffers and files: the reflected IEEE 802.3 polynomial 0xEDB88320, as zlib computes
// it. A CRC continues across blocks: pass the previous result, or 0 to start; the CRC of nothing
// is 0. The table is built once per process, before any computation uses it.
#pragma once

#include "platform/file/file.h"

#include <cstddef>
#include <cstdint>
#include <string>

void BuildCrc32Table();
uint32_t UpdateCrc32(size_t length, uint32_t previousCrc, const void* bytes);
// From the file's start to its end, read in blocks of at most 10000 bytes. Throws what the file
// throws.
uint32_t Crc32OfFile(CFile& file);
// False, crc unchanged, when the file cannot be opened or read.
bool Crc32OfFileName(const std::string& path, uint32_t& crc);
