// Helpers shared by the table tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace cfgtables_test {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace cfgtables_test
