// Runs the paragraph-list loader over truncations and seeded mutations of real archives.
#include "ParagraphListFuzz.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace {

std::vector<uint8_t> Seed(int version)
{
    CParagraphList list;
    const int codes[] = {1, 2, 3, 0, 26, 22, 14, 43, 42, 32, 40, 33};
    for (int code : codes) {
        CParagraph* p = CreateParagraphObject(code);
        p->SetText("text of " + std::to_string(code));
        if (ParaParseStruct* r = p->GetCostRecord()) {
            r->Qty = code;
            r->Unit = "EA";
        }
        if (code == 26) {
            CParagraphAttributes a;
            a.Parse("MATKEY(2,1-1-5,50%1-1-7);KEYWORDS(\"a\",\"b\");Origin(1,2,3);LABFACT(AR5)");
            p->SetAttributes(a);
        }
        list.AddTail(p);
    }
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar, version);
        ar.Close();
    }
    list.RemoveAll(true);
    std::vector<uint8_t> bytes = file.Detach();
    bytes.insert(bytes.begin(), static_cast<uint8_t>(version == 2 ? 1 : 0));
    return bytes;
}

} // namespace

TEST(ParagraphListFuzzReplay, SeedsTruncationsAndMutations)
{
    for (int version : {1, 2}) {
        std::vector<uint8_t> seed = Seed(version);
        if (const char* dir = std::getenv("TOLVANE_FUZZ_SEEDS_OUT")) {
            std::ofstream out(std::string(dir) + "/list_v" + std::to_string(version), std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        }
        // Version 1 leaves out the two version-2 types.
        EXPECT_EQ(FuzzParagraphList(seed.data(), seed.size()), version == 2 ? 12 : 10);
        for (size_t n = 0; n < seed.size(); ++n) EXPECT_EQ(FuzzParagraphList(seed.data(), n), -1) << n; // every truncation is refused
        int accepted = 0, refused = 0;

        std::mt19937 rng(20261213u + static_cast<unsigned>(version));
        for (int round = 0; round < 4000; ++round) {
            std::vector<uint8_t> input = seed;
            int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits && !input.empty(); ++e) {
                size_t at = rng() % input.size();
                switch (rng() % 4) {
                case 0: input[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                case 1: input[at] = static_cast<uint8_t>(rng()); break;
                case 2: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
                default: input.erase(input.begin() + static_cast<long>(at)); break;
                }
            }
            (FuzzParagraphList(input.data(), input.size()) < 0 ? refused : accepted)++;
        }
        // Both outcomes occur: the mutations reach past the list header.
        EXPECT_GT(accepted, 100);
        EXPECT_GT(refused, 100);
    }
}
