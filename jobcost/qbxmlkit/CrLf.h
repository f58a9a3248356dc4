// Line break of the kit's printed dumps and request documents.
#pragma once

namespace qbxmlkit {

inline constexpr const char* kCrLf = "\r\n";

} // namespace qbxmlkit
