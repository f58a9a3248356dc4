// Writes the seed user costbooks of the fuzz target's corpus with our own writers, and one as
// large as a real one: a line changed on every page of a book of 500 pages (5,974 records, the
// build's large costbook), each change a chain of a line before, a priced replacement and a
// line after, enciphered as the program stores them.
#include "UserBookFuzz.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"
#include "costdesk/costbook/testsupport/UserBookWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    UseTestCipherKey();
    const auto seeds = UserCostbookSeeds();
    for (size_t i = 0; i < seeds.size(); ++i)
        if (!SaveBytes(std::string(argv[1]) + "/seed" + std::to_string(i) + ".ubk", seeds[i])) return 1;
    TestUserChains chains;
    for (uint32_t page = 0; page < 500; ++page) {
        const std::string line = "page " + std::to_string(page + 2) + " line";
        auto record = [&](uint16_t position, const std::string& text, uint16_t type) {
            TestUserRecord r;
            r.position = position;
            r.text = text;
            r.type = type;
            if (type == 9) {
                r.unitMaterial = 1.25 * (page + 1);
                r.attributes = "UPC(" + std::to_string(100000 + page) + ")";
            }
            return r;
        };
        chains[12 * page + 3] = {record(1, "Before the " + line + ": site conditions vary", 0),
                                 record(2, "Replaced " + line + ", 2x4 studs 16\" on center, per linear foot", 9),
                                 record(3, "After the " + line + ": includes cleanup", 0)};
    }
    if (!SaveBytes(std::string(argv[1]) + "/large.ubk", BuildTestUserBook("Large", kFuzzBookCode, 5974, chains, true)))
        return 1;
    return 0;
}
