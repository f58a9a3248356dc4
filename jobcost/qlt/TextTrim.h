// Trimming of the texts the dialogs read.
#pragma once

#include <string>

namespace qlt {

// The text without the spaces around it.
std::string TrimSpaces(const std::string& text);

} // namespace qlt
