// Reads bytes as a picture book, held in memory, and walks everything a caller can reach: both
// headers, every entry point, every type and resource (with their bytes), the enumerators,
// string loads and resource lookups. Returns the reader's step error (0 when the file was read).
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzExe16(const uint8_t* data, size_t size);
