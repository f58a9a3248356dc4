// libFuzzer entry over the REGEDIT4 reader: whatever it reads from any bytes, the text writer
// writes back in a form that reads the same.
#include "platform/registry/hive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace platform::registry::detail;

namespace {

// Values are compared by position, so the same values in another order count as different. Each
// nesting level of keys adds one level of recursion.
bool Same(const Key& a, const Key& b)
{
    // The equal sizes checked here let the loops below index b.values and advance ib without
    // testing b's own end.
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data)
            return false;
    for (auto ia = a.subkeys.begin(), ib = b.subkeys.begin(); ia != a.subkeys.end(); ++ia, ++ib)
        if (!Same(*ia->second, *ib->second)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input has no terminating zero, so the view carries its length, and zero bytes inside it
    // stay part of the text.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const char* const roots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
    Key parsed[3];
    std::vector<std::string> problems;
    ParseRegText(
        text,
        [&](std::string_view name) -> Key* {
            // Root names match in any letter case; a name outside the three gets nullptr.
            for (int i = 0; i < 3; ++i)
                if (platform::EqualNoCase(name, roots[i])) return &parsed[i];
            return nullptr;
        },
        &problems);
    for (int i = 0; i < 3; ++i) {
        // A root the input never filled is written too, which puts the empty key through the same
        // round trip.
        std::string written = WriteRegText(parsed[i], roots[i]);
        Key again;
        ParseRegText(written, roots[i], again);
        if (!Same(parsed[i], again)) std::abort();
    }
    return 0;
}
