/*
 * Checks the stored form of a string, a 32-bit count that includes the closing NUL followed by
 * UTF-16 units with the low byte first, and that reading damaged bytes throws and leaves the
 * caller's string alone.
 */
#include "costdesk/paragraphs/StringRecords.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Written(const std::u16string& text)
{
    CMemFile file;
    WriteBstrToFile(file, text);
    return file.Detach();
}

} // namespace

TEST(StringRecords, BytesAndBack)
{
    EXPECT_EQ(Written(u"abc"), (std::vector<uint8_t>{4, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
    EXPECT_EQ(Written(u""), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    // The last text has a character outside the basic plane, which takes two units and counts as
    // two.
    for (const std::u16string text : {u"abc", u"", u"caf\u00E9 \U0001F600"}) {
        std::vector<uint8_t> bytes = Written(text);
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        std::u16string read = u"old";
        ReadBstrFromFile(file, read);
        EXPECT_EQ(read, text);
        // Reading stops exactly behind the record, so that another can follow it.
        EXPECT_EQ(file.GetPosition(), bytes.size());
    }
    // A count of 0 reads as empty and takes only the count.
    std::vector<uint8_t> zero{0, 0, 0, 0, 0x61, 0};
    CMemFile file(zero.data(), static_cast<UINT>(zero.size()));
    std::u16string read = u"old";
    ReadBstrFromFile(file, read);
    EXPECT_EQ(read, u"");
    EXPECT_EQ(file.GetPosition(), 4u);
}

TEST(StringRecords, DamageRaisesEndOfFileAndKeepsTheString)
{
    const std::vector<uint8_t> abc{4, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0};
    // In the second case 5 of the 8 text bytes are left, which ends in the middle of the third
    // unit. The third count doubles to 0xFFFFFFFE, which still fits 32 bits.
    std::vector<std::vector<uint8_t>> cases = {
        {abc.begin(), abc.begin() + 2},                          // inside the count
        {abc.begin(), abc.begin() + 9},                          // inside the text
        {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, // a huge count, ten bytes left
        {0xFF, 0xFF, 0xFF, 0xFF, 0, 0},                          // a byte size beyond 32 bits
    };
    for (const auto& bytes : cases) {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        std::u16string text = u"unchanged";
        try {
            ReadBstrFromFile(file, text);
            ADD_FAILURE() << "no exception for " << bytes.size() << " bytes";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::endOfFile);
        }
        EXPECT_EQ(text, u"unchanged");
    }
}
