// Walks bytes as a qbXML response the way the session and the entity readers do: the first line
// names the elements to read, the rest is the response (also read as a customer answer and as a
// customer store text). Any run-time or kit error is an expected outcome.
// Returns the number of elements read with a value.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzResponseReader(const uint8_t* data, size_t size);
