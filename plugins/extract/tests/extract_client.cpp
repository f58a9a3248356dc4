// Test helper run as a second process: creates Exe16Info by ProgID or braced class id, reads the
// book and prints the result of ReadFile, then string 1 of the book.
#include "plugins/extract/ExtractInterfaces.h"

#include <cstdio>
#include <string>

using namespace platform::com;

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    CoInitialize();
    const std::string name = argv[1];
    ComPtr<IExe16Info> info;
    CLSID clsid{};
    HRESULT hr = name.front() == '{' && CLSIDFromString(name, &clsid) == S_OK ? CoCreateInstance(clsid, info)
                                                                              : CoCreateInstance(name, info);
    if (SUCCEEDED(hr)) hr = info->ReadFile(argv[2]);
    std::string text;
    if (SUCCEEDED(hr)) hr = info->LoadStringResource(1, &text);
    std::printf("%08X %s\n", static_cast<unsigned>(hr), text.c_str());
    info.Reset();
    CoUninitialize();
    return 0;
}
