// Compiles bytes as the body of a tagged costbook source (behind a fixed header, with a fixed
// labor and index file) in a private temporary folder, XML conversion included. Bad lines are
// expected outcomes; returns the number of records written, or -1 when the run did not finish.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzCompileRecordLines(const uint8_t* data, size_t size);

// The separator of FuzzCompileSource's three parts: a line holding a form feed.
inline constexpr char kSourcePartSeparator[] = "\n\f\n";

// Compiles bytes as a whole costbook source: the book text (header included), then the labor
// file, then the index file, the parts split at kSourcePartSeparator (missing parts are empty
// files). Returns as FuzzCompileRecordLines does.
int FuzzCompileSource(const uint8_t* data, size_t size);
