// Writes the BMP file that the tests build into their program as a bitmap resource.
#include "BmpWriter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    std::vector<uint8_t> file = bmptest::BmpFile(bmptest::Solid24(6, 4, 12, 34, 56));
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
