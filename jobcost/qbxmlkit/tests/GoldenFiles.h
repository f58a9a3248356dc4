// Golden documents of the kit's tests: tests/data/golden/<name>.xml, compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string GoldenFolder() { return std::string(std::getenv("TOLVANE_TEST_DATA")) + "/golden"; }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares text with the golden file of that name (TOLVANE_WRITE_GOLDEN=1 writes it instead).
inline void ExpectGolden(const std::string& name, const std::string& text)
{
    std::string path = GoldenFolder() + "/" + name + ".xml";
    if (std::getenv("TOLVANE_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(text, ReadFile(path)) << name;
}
