/*
 * Checks the table of paragraph types in three ways: code by code against a reference file, from
 * tag to code, and by walking through it with a callback. The codes run from 0 to 43 without gaps,
 * and the tests rely on that order. The reference file is looked up in the directory named by the
 * environment variable TOLVANE_TEST_DATA, which has to be set.
 */
#include "costdesk/model/ParagraphTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An empty field after a final "|" is not returned, so "a|b|" gives two fields.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '|')) out.push_back(f);
    return out;
}

} // namespace

TEST(ParagraphTypeTable, EveryRowMatchesTheReferenceTable)
{
    std::ifstream in(std::string(std::getenv("TOLVANE_TEST_DATA")) + "/paragraph_types.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        auto f = Split(line);
        // Stops the test at a short row, before the fields are indexed below.
        ASSERT_EQ(f.size(), 17u) << line;
        int code = std::stoi(f[0]);
        ASSERT_EQ(code, rows);
        SCOPED_TRACE(line);
        EXPECT_STREQ(ParagraphTypeTag(code), f[1].c_str());
        // A "-" in the file stands for a null name, not for a text.
        if (f[2] == "-")
            EXPECT_EQ(ParagraphTypeName(code), nullptr);
        else
            EXPECT_STREQ(ParagraphTypeName(code), f[2].c_str());
        EXPECT_EQ(ParagraphTypeIsCost(code), f[3] == "1");
        EXPECT_EQ(ParagraphTypeIsMultiPrice(code), f[4] == "1");
        EXPECT_EQ(ParagraphTypeHasHours(code), f[5] == "1");
        EXPECT_EQ(ParagraphTypeHasUnit(code), f[6] == "1");
        EXPECT_EQ(ParagraphTypeColumnCount(code), std::stoi(f[7]));
        EXPECT_EQ(ParagraphTypeFormatClass(code), std::stoi(f[8]));
        EXPECT_EQ(ParagraphTypeKeepTogether(code), f[9] == "1");
        EXPECT_EQ(ParagraphTypeIsGenerated(code), f[10] == "1");
        EXPECT_EQ(ParagraphTypeIsEditable(code), f[11] == "1");
        EXPECT_EQ(ParagraphTypeWordWraps(code), f[12] == "1");
        EXPECT_EQ(ParagraphTypeHasCosts(code), f[13] == "1");
        EXPECT_EQ(ParagraphTypeHasDisplayText(code), f[14] == "1");
        if (f[15] == "-")
            EXPECT_EQ(ParagraphTypeClassName(code), nullptr);
        else
            EXPECT_STREQ(ParagraphTypeClassName(code), f[15].c_str());
        EXPECT_EQ(ParagraphTypeFirstVersion(code), std::stoi(f[16]));
        ++rows;
    }
    // Guards against a reference file that is cut short, which the loop alone would accept.
    EXPECT_EQ(rows, 44);
    EXPECT_EQ(GetParagraphTypeCount(), 44);
    for (int code : {10, 11, 17, 18, 21}) EXPECT_EQ(ParagraphTypeClassName(code), nullptr) << code;
}

TEST(ParagraphTypeTable, TagLookup)
{
    // Case is ignored and text after a complete tag is allowed, so "HDR1xyz" gives 2. A shortened
    // tag such as "SUBHEA" finds nothing.
    struct {
        const char* text;
        int code;
    } cases[] = {
        {"z4", 18},    {"Z4", 18},    {"TAXM", 34}, {"taxm", 34},   {"ta", -1},     {"6HUTS", 43}, {"6HUET", 19},
        {"HDR1xyz", 2}, {"hdr1", 2},  {"", -1},     {"TXT", 0},     {"TNOEDIT", 40}, {"SUBHEAD", 3}, {"SUBHEA", -1},
        {"4UT", 41},   {"4UM", 12},   {"5HUT", 14}, {"5HUTS", 14},  {"CTIN", 42},   {"EGT", 39},   {"X", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParagraphTypeFromTag(c.text), c.code) << c.text;
    EXPECT_EQ(ParagraphTypeFromTag(nullptr), -1);
}

TEST(ParagraphTypeTable, ForEachWalksInOrderAndStops)
{
    std::vector<int> seen;
    // The context pointer carries the vector, as the callback captures nothing.
    auto collect = [](int code, void* ctx) {
        static_cast<std::vector<int>*>(ctx)->push_back(code);
        return 1;
    };
    EXPECT_EQ(ForEachParagraphType(collect, &seen), 1);
    ASSERT_EQ(seen.size(), 44u);
    for (int i = 0; i < 44; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);

    seen.clear();
    auto stopAt5 = [](int code, void* ctx) {
        static_cast<std::vector<int>*>(ctx)->push_back(code);
        return code == 5 ? 0 : 1;
    };
    EXPECT_EQ(ForEachParagraphType(stopAt5, &seen), 0);
    // The code that returns 0 has already been recorded, so 0 to 5 makes six.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(ForEachParagraphType(nullptr, nullptr), 0);
}
