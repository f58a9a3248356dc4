// A whole file as bytes for the launcher's tests; "<missing>" when it cannot be read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
