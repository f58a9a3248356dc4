// Reading one element's text out of a qbXML response.
#pragma once

#include <cstdint>
#include <string>

namespace qbxmlkit {

// Reads the element `name` at or after the cursor searchPos (1-based) of a response text and
// returns its text, still escaped. Positions never leave the text.
//  - "<name/>" or "<name />" lying wholly within the 100 characters from the cursor, when it comes
//    before any "<name>", reads as "" (required or not): foundPos is its position and the cursor
//    moves to its "/>".
//  - Otherwise "<name>" (exactly, no attributes) at or after the cursor: foundPos is the position
//    after that tag, the cursor moves to the following "</name>" (0 when there is none) and the
//    text between is returned ("" without a closing tag).
//  - Nothing found: "", foundPos = cursor, cursor unchanged.
// An empty result with required set raises PARING (RaiseEmptyElementError) naming context + "<name>".
// A cursor below 1 raises 5.
std::string getElementValue(const std::string& text, const std::string& name, int32_t& foundPos,
                            int32_t& searchPos, bool required, const std::string& context);

// Raises PARING through the thread's error object: "The response returned a an empty '" + what
// + "'." CR LF "This element is not allowed to be empty."
[[noreturn]] void RaiseEmptyElementError(const std::string& what, const std::string& source);

} // namespace qbxmlkit
