/*
 * Round-trip tests for the text form of a registry tree. Sub builds a tree of Key objects,
 * WriteRegText turns it into text, ParseRegText reads that into a fresh Key, and Same compares the
 * two trees. One test sends awkward names and data along this path; the other damages good text at
 * random and checks that what the parser kept can be written and read again unchanged.
 */
#include "platform/registry/hive.h"

#include <gtest/gtest.h>

#include <random>

using namespace platform::registry::detail;

namespace {

// Finds or makes the subkey. The Key is allocated on its own, so the reference holds while other
// subkeys are added.
Key& Sub(Key& k, const std::string& name)
{
    auto& slot = k.subkeys[name];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = name;
    }
    return *slot;
}

// The size checks come first so that the index and the paired iterators cannot run past b. Value
// order counts, and names must match in case.
bool Same(const Key& a, const Key& b)
{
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

TEST(HiveText, EveryValueSurvivesTheText)
{
    Key root;
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    Key& k = Sub(Sub(root, "Software"), "We\"ird @=[x] \xE9");
    // Explicit lengths keep the zero bytes a plain literal would lose: "default" is 7 characters
    // but 8 bytes of data.
    k.values = {
        {"", 1, std::string("default\0", 8)},
        {"quote\"back\\slash", 1, std::string("a\"b\\c\0", 6)},
        {"@", 1, std::string("at\0", 3)},
        {"a=b", 2, std::string("%X%\0", 4)},
        {"zero inside", 1, std::string("a\0b\0", 4)},
        {"no terminator", 1, "abc"},
        {"lines", 1, std::string("x\r\ny\0", 5)},
        {"bytes", 3, all},
        {"empty", 3, ""},
        {"dword", 4, std::string("\x01\x02\x03\x04", 4)},
        {"short dword", 4, "ab"},
        {"odd type", 0x12345, "q"},
    };
    Sub(k, "child");
    std::string text = WriteRegText(root, "HKEY_LOCAL_MACHINE");
    Key back;
    ParseRegText(text, "HKEY_LOCAL_MACHINE", back);
    EXPECT_TRUE(Same(root, back)) << text;
    EXPECT_EQ(WriteRegText(back, "HKEY_LOCAL_MACHINE"), text);
}

TEST(HiveText, DamagedTextNeverBreaksTheReader)
{
    Key root;
    Key& k = Sub(Sub(root, "Software"), "Maker");
    k.values = {{"Name", 1, std::string("Joe\0", 4)}, {"N", 4, std::string(4, '\x7f')}, {"B", 3, std::string(40, 'b')}};
    Sub(Sub(k, "Deep"), "Deeper").values = {{"x", 2, std::string("y\0", 2)}};
    const std::string text = WriteRegText(root, "HKEY_CURRENT_USER");
    // The fixed seed gives the same damaged texts on each run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = text;
        int changes = 1 + static_cast<int>(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            size_t at = rng() % damaged.size();
            switch (rng() % 3) {
            case 0: damaged[at] = static_cast<char>(rng()); break;
            case 1: damaged.erase(at, 1 + rng() % 8); break;
            // The literal has 10 characters, so index 10 picks its closing zero byte.
            default: damaged.insert(at, 1, "\\\"[]=@:,\n\r"[rng() % 11]); break;
            }
            // The next change takes rng() % damaged.size(), which must not divide by zero.
            if (damaged.empty()) damaged = "[";
        }
        Key parsed;
        ParseRegText(damaged, "HKEY_CURRENT_USER", parsed);
        // Whatever was read is written back in a form that reads the same.
        std::string again = WriteRegText(parsed, "HKEY_CURRENT_USER");
        Key reparsed;
        ParseRegText(again, "HKEY_CURRENT_USER", reparsed);
        ASSERT_TRUE(Same(parsed, reparsed)) << damaged;
    }
}
