// Reads bytes as an open costbook document: the container, then pages through the page cache
// (records, plug-in stamp, store filter with its block scans and markers). The last byte picks
// the diagnostic settings, and a store client answers from the key's number, so every scan
// path is reached. Returns the number of pages the cache judged, or -1 when the book did not
// open.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzCostbookDocument(const uint8_t* data, size_t size);
