// The first byte of a table input: how the rest is loaded.
#pragma once

#include <cstdint>

struct TableOptions {
    int hasHeader;
    char delimiter;
    unsigned keyColumn;
    bool sort;

    static TableOptions From(uint8_t b)
    {
        static const char delimiters[] = {',', '|', '\t', ';'};
        static const unsigned keys[] = {0, 1, 2, 0xFFFFFFFFu};
        return {b & 1, delimiters[(b >> 1) & 3], keys[(b >> 3) & 3], (b & 0x20) != 0};
    }
    static uint8_t Byte(int header, int delimiter, int key, bool sort)
    {
        return static_cast<uint8_t>((header & 1) | (delimiter & 3) << 1 | (key & 3) << 3 | (sort ? 0x20 : 0));
    }
};
