// Reads bytes as a costbook: the header alone, then the whole container (tables, labor, every
// page's records up to a bound). Refusals are expected outcomes; returns the number of records
// read, or -1 when the container did not open.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzCostbook(const uint8_t* data, size_t size);
