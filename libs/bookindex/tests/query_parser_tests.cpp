/*
 * Runs query strings through CQueryParser and compares the four sets of terms it collects with the
 * expected ones. Since sets are compared, the tests fix neither the order of terms nor how often
 * one occurs.
 */
#include "libs/bookindex/QueryParser.h"

#include <gtest/gtest.h>

namespace {

using Set = std::set<std::string>;

struct Case {
    std::string query;
    int mode;
    Set required, optional, excluded, phrases;
};

TEST(QueryParser, SplitsTerms)
{
    // Unsigned terms land in optional in mode 0 and in required in mode 1, while mode 2 takes the
    // whole string, blanks and quotes included, as one phrase. A phrase is listed twice: under its
    // sign and in phrases. Inside a term a minus stays but a plus is dropped, so ab-cd ef+gh gives
    // ab-cd and efgh.
    const Case cases[] = {
        {"steel pipe", 0, {}, {"pipe", "steel"}, {}, {}},
        {"steel pipe", 1, {"pipe", "steel"}, {}, {}, {}},
        {"+steel -copper pipe", 0, {"steel"}, {"pipe"}, {"copper"}, {}},
        {"\"black steel\" pipe", 0, {}, {"black steel", "pipe"}, {}, {"black steel"}},
        {"-\"black steel\"", 0, {}, {}, {"black steel"}, {"black steel"}},
        {"ab-cd ef+gh", 0, {}, {"ab-cd", "efgh"}, {}, {}},
        {"\"say \"\"hi\"\" now\"", 0, {}, {"say \"hi\" now"}, {}, {"say \"hi\" now"}},
        {"6\" pipe", 2, {}, {"6\" pipe"}, {}, {"6\" pipe"}},
        {"\"steel pipe", 0, {}, {"\"steel pipe"}, {}, {"\"steel pipe"}},
        {"\"ab\"\"", 0, {}, {"ab\""}, {}, {"ab\""}},
        // edge cases
        {"", 0, {}, {}, {}, {}},
        {" \t \t", 0, {}, {}, {}, {}},
        {"+", 0, {}, {}, {}, {}},
        {"-", 1, {}, {}, {}, {}},
        {"a\tb \tc", 0, {}, {"a", "b", "c"}, {}, {}},
        {"\"black steel\"", 1, {"black steel"}, {}, {}, {"black steel"}},
        {" pipe ", 2, {}, {" pipe "}, {}, {" pipe "}},
        {"pipe +pipe", 0, {"pipe"}, {"pipe"}, {}, {}},
        {"Pipe pipe pipe", 0, {}, {"Pipe", "pipe"}, {}, {}},
        {"+\"a b\" c", 3, {"a b"}, {"c"}, {}, {"a b"}},
        {"x\"y", 0, {}, {"x\"y"}, {}, {}},
    };
    for (const auto& c : cases) {
        // Terms stay in a parser from one Parse to the next, so a shared one would carry them into
        // later cases.
        CQueryParser p;
        EXPECT_EQ(p.Parse(c.query, c.mode), S_OK);
        EXPECT_EQ(p.CopyRequired(), c.required) << c.query << " mode " << c.mode;
        EXPECT_EQ(p.CopyOptional(), c.optional) << c.query << " mode " << c.mode;
        EXPECT_EQ(p.CopyExcluded(), c.excluded) << c.query << " mode " << c.mode;
        EXPECT_EQ(p.CopyPhrases(), c.phrases) << c.query << " mode " << c.mode;
    }
}

TEST(QueryParser, ParsingTwiceAdds)
{
    CQueryParser p;
    p.Parse("a", 0);
    p.Parse("+b", 0);
    EXPECT_EQ(p.CopyOptional(), (Set{"a"}));
    EXPECT_EQ(p.CopyRequired(), (Set{"b"}));
}

} // namespace
