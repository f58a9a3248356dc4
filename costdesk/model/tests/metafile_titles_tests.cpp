#include "costdesk/model/CostbookTitles.h"
#include "costdesk/model/Metafile.h"
#include "platform/base/base.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A placeable header with box (0,0)-(1440,720) at 1440 units per inch, then a minimal metafile
// (header and the end record) of sizeWords words as its header states.
std::vector<uint8_t> PlaceableBlock(uint32_t statedWords = 12)
{
    std::vector<uint8_t> b;
    platform::AppendLE32(b, kPlaceableMetafileKey);
    platform::AppendLE16(b, 0);
    for (uint16_t v : {0, 0, 1440, 720}) platform::AppendLE16(b, v);
    platform::AppendLE16(b, 1440);
    platform::AppendLE32(b, 0);
    platform::AppendLE16(b, 0);
    platform::AppendLE16(b, 1);      // in memory
    platform::AppendLE16(b, 9);      // header words
    platform::AppendLE16(b, 0x0300); // version
    platform::AppendLE32(b, statedWords);
    platform::AppendLE16(b, 0);
    platform::AppendLE32(b, 3);
    platform::AppendLE16(b, 0);
    platform::AppendLE32(b, 3); // end record: size 3 words, function 0
    platform::AppendLE16(b, 0);
    return b;
}

} // namespace

TEST(Metafile, RecognisesPlaceableBlocks)
{
    auto block = PlaceableBlock();
    EXPECT_EQ(block[0], 0xD7);
    EXPECT_TRUE(IsPlaceableMetafile(block.data(), block.size()));
    const uint8_t jpeg[24] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_FALSE(IsPlaceableMetafile(jpeg, sizeof jpeg));
    EXPECT_FALSE(IsPlaceableMetafile(block.data(), 21));
    EXPECT_FALSE(IsPlaceableMetafile(nullptr, 100));
}

TEST(Metafile, CopiesTheMetafileAndHeader)
{
    auto block = PlaceableBlock();
    PlaceableMetafileHeader header;
    HMETAFILE mf = MetafileFromPlaceable(block.data(), block.size(), &header);
    ASSERT_TRUE(mf);
    EXPECT_EQ(mf->GetBits().size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 22, block.end()), mf->GetBits());
    // One inch by half an inch.
    EXPECT_DOUBLE_EQ(double(header.right - header.left) / header.inch, 1.0);
    EXPECT_DOUBLE_EQ(double(header.bottom - header.top) / header.inch, 0.5);
}

TEST(Metafile, RefusesShortOrLyingBlocksWithoutTouchingTheHeader)
{
    auto full = PlaceableBlock();
    struct Case {
        std::vector<uint8_t> block;
        const char* why;
    } cases[] = {
        {PlaceableBlock(13), "states one word more than the block holds"},
        {PlaceableBlock(0x7FFFFFFF), "states a huge size"},
        {PlaceableBlock(4), "states less than its own header"},
        {std::vector<uint8_t>(full.begin(), full.begin() + 30), "cut inside the header"},
    };
    for (auto& c : cases) {
        PlaceableMetafileHeader header;
        header.inch = 77;
        EXPECT_FALSE(MetafileFromPlaceable(c.block.data(), c.block.size(), &header)) << c.why;
        EXPECT_EQ(header.inch, 77) << c.why;
    }
    auto badVersion = PlaceableBlock();
    badVersion[26] = 0x07;
    EXPECT_FALSE(MetafileFromPlaceable(badVersion.data(), badVersion.size(), nullptr));
}

namespace {

class FakeLocator : public ICostbookLocator {
public:
    bool FindCostBookByCode(std::string& path, uint16_t code, const std::string&) override
    {
        ++searches;
        auto it = books.find(code);
        if (it == books.end()) return false;
        path = it->second;
        return true;
    }
    std::unique_ptr<CostbookTitleRecord> ReadCostBookHeader(const std::string& path) override
    {
        ++reads;
        if (path == "unreadable.cbk") return nullptr;
        auto r = std::make_unique<CostbookTitleRecord>();
        r->bookCode = 4321;
        r->familyCode = 77;
        r->editionYear = 2026;
        r->title = std::string(140, 'T');
        return r;
    }
    std::map<uint16_t, std::string> books{{4321, "deck.cbk"}, {4322, "unreadable.cbk"}};
    int searches = 0, reads = 0;
};

} // namespace

TEST(CostbookTitles, BuiltInThenCacheThenDisk)
{
    FakeLocator locator;
    ICostbookLocator* previous = SetCostbookLocator(&locator);

    const CostbookTitleRecord* builtIn = GetCostbookTitle(120, "/books/x.est");
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->editionYear, 2024);
    EXPECT_EQ(locator.searches, 0); // never touches the disk

    // Not installed: empty each time, and searched each time.
    EXPECT_EQ(GetCostbookTitle(999, "/books/x.est"), nullptr);
    EXPECT_EQ(GetCostbookTitle(999, "/books/x.est"), nullptr);
    EXPECT_EQ(locator.searches, 2);
    // Found but unreadable: nothing cached.
    EXPECT_EQ(GetCostbookTitle(4322, ""), nullptr);
    EXPECT_EQ(FindCostbookTitle(4322), nullptr);

    const CostbookTitleRecord* found = GetCostbookTitle(4321, "");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title.size(), 127u);
    int reads = locator.reads;
    EXPECT_EQ(GetCostbookTitle(4321, ""), found); // from the cache, without opening the file
    EXPECT_EQ(locator.reads, reads);

    auto own = std::make_unique<CostbookTitleRecord>();
    own->bookCode = 5555;
    own->title = "Opened book";
    CacheCostbookTitle(std::move(own));
    ASSERT_NE(FindCostbookTitle(5555), nullptr);
    EXPECT_EQ(FindCostbookTitle(5555)->title, "Opened book");
    SetCostbookLocator(previous);
}
