// Text-line reading and writing shared by the tables and the stream line reader.
#pragma once

#include "platform/file/file.h"

#include <string>

namespace cfgtables {

// Reads the next line from the file's position in pieces of 128 bytes. The line ends at the
// first CR LF, lone CR or lone LF (not part of the line); the file is left just after it.
// True when the line holds at least one character.
bool ReadTextLine(CFile& file, std::string& line);

// Writes text with each LF that is not preceded by CR written as CR LF.
void WriteText(CFile& file, const std::string& text);

} // namespace cfgtables
