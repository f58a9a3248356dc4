// Writes the seed user costbooks of the fuzz target's corpus with our own writers.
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
    return 0;
}
