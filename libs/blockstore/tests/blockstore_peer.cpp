// Test helper: runs one BlockStore call per input line and answers with one line.
//   alloc NAME SIZE      -> result (8 hex digits)
//   isalloc NAME         -> 1 or 0
//   size NAME            -> data size (decimal)
//   lock NAME            -> ok or null
//   unlock NAME / free NAME -> result
//   write NAME HEX       -> result of WriteWholeBlock
//   read NAME LENGTH     -> result, then the bytes in hex
// Ends at the end of its input, leaving whatever it holds for the process end to close.
#include "libs/blockstore/BlockStore.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<unsigned char> Unhex(const std::string& text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Result(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}
} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, name;
        in >> command >> name;
        std::string answer;
        if (command == "alloc") {
            unsigned long size = 0;
            in >> size;
            answer = Result(AllocBlock(name.c_str(), static_cast<DWORD>(size)));
        } else if (command == "isalloc") {
            answer = IsBlockAllocated(name.c_str()) ? "1" : "0";
        } else if (command == "size") {
            answer = std::to_string(GetBlockSize(name.c_str()));
        } else if (command == "lock") {
            answer = LockBlock(name.c_str()) ? "ok" : "null";
        } else if (command == "unlock") {
            answer = Result(UnlockBlock(name.c_str()));
        } else if (command == "free") {
            answer = Result(FreeBlock(name.c_str()));
        } else if (command == "write") {
            std::string hex;
            in >> hex;
            std::vector<unsigned char> bytes = Unhex(hex);
            answer = Result(WriteWholeBlock(name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())));
        } else if (command == "read") {
            unsigned long length = 0;
            in >> length;
            std::vector<unsigned char> bytes(length);
            HRESULT hr = ReadWholeBlock(name.c_str(), bytes.data(), static_cast<DWORD>(length));
            answer = Result(hr) + " " + Hex(bytes);
        } else {
            answer = "?";
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
