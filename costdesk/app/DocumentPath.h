// The path two document windows are compared by.
#pragma once

#include "platform/base/base.h"

#include <filesystem>
#include <string>
#include <system_error>

// The absolute, normal form of a document's path (the path itself when it has none).
inline std::string NormalisedDocumentPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(platform::NativePath(path), ec);
    return ec ? path : absolute.lexically_normal().string();
}
