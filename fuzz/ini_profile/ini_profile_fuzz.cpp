// libFuzzer target: any bytes as an INI profile (after one byte that sets the buffer size),
// read through every form of the profile calls and then changed once. Reading never changes
// the file; a value written reads back.
#include "FuzzSupport.h"
#include "platform/registry/registry.h"

#include <cstring>

using namespace platform::registry;

namespace {

// The zero-separated items of a list result.
std::vector<std::string> Items(const std::vector<char>& buffer, DWORD length)
{
    std::vector<std::string> items;
    for (DWORD at = 0; at < length && buffer[at] != '\0';) {
        items.emplace_back(buffer.data() + at);
        at += static_cast<DWORD>(items.back().size()) + 1;
    }
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const DWORD small = 1 + data[0]; // every size up to 256 cuts lists and values somewhere
    const std::string path = fuzz::TempPath("profile.ini");
    fuzz::WriteFile(path, data + 1, size - 1);
    const char* file = path.c_str();

    std::vector<char> cut(small), whole(1 << 16);
    GetPrivateProfileString(nullptr, nullptr, "", cut.data(), small, file);
    std::vector<std::string> sections =
        Items(whole, GetPrivateProfileString(nullptr, nullptr, "", whole.data(), static_cast<DWORD>(whole.size()), file));
    // Every call reads the whole file, as the program's do: eight sections of eight keys keep an
    // input of the largest size to seconds.
    for (size_t s = 0; s < sections.size() && s < 8; ++s) {
        const char* section = sections[s].c_str();
        GetPrivateProfileString(section, nullptr, "", cut.data(), small, file);
        std::vector<std::string> keys =
            Items(whole, GetPrivateProfileString(section, nullptr, "", whole.data(), static_cast<DWORD>(whole.size()), file));
        for (size_t k = 0; k < keys.size() && k < 8; ++k) {
            GetPrivateProfileString(section, keys[k].c_str(), "default ", cut.data(), small, file);
            GetPrivateProfileInt(section, keys[k].c_str(), 7, file);
        }
    }
    FUZZ_CHECK(fuzz::ReadFile(path) == std::vector<uint8_t>(data + 1, data + size));

    if (WritePrivateProfileString("Fuzz Section", "Fuzz Key", "written value", file)) {
        char value[64] = {};
        GetPrivateProfileString("Fuzz Section", "Fuzz Key", "", value, sizeof value, file);
        FUZZ_CHECK(std::strcmp(value, "written value") == 0);
        WritePrivateProfileString("Fuzz Section", nullptr, nullptr, file);
    }
    std::remove(file);
    return 0;
}
