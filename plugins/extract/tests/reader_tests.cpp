// Reading books held in memory: headers, entry points, failures as the caller sees them.
#include "ExtractTestSupport.h"

#include "plugins/extract/Exe16Reader.h"

#include <functional>

using namespace extracttest;
using netest::NeWriter;

namespace {

// The header properties return signed 16-bit values, so the expected value is the little-endian
// word with its bits reinterpreted: FF FF gives -1, not 65535. There is no range check, so two
// bytes must exist from `at` on.
int16_t S16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<int16_t>(platform::ReadLE16(bytes.data() + at));
}
// Signed reading of four little-endian bytes, for the header fields declared as int32_t. Four
// bytes must exist from `at` on.
int32_t S32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<int32_t>(platform::ReadLE32(bytes.data() + at));
}

} // namespace

// The expected values are read back out of the built bytes rather than from the fill pattern,
// because building overwrites some fields: the first word is filled with 0x11, 0x12 but has to
// come back as 0x5A4D.
TEST(Exe16Headers, EveryFieldThroughItsProperty)
{
    NeWriter book = PictureBook();
    // Distinct values everywhere, so a property reading the wrong offset shows.
    for (size_t i = 0; i < 64; ++i) {
        // The bytes run from 0x11 to 0x50 here and from 0x21 to 0x60 in the new header, each one
        // more than its neighbour, so a getter that is off by a single byte returns a different
        // word.
        book.oldHeader[i] = static_cast<uint8_t>(0x11 + i);
        book.newHeader[i] = static_cast<uint8_t>(0x21 + i);
    }
    // The pattern never sets a top bit. This field and the two after it do, to tell sign handling
    // apart: a 16-bit 0xFFFF must read as -1, while the 8-bit 0xFF and 0x80 must read as 255 and
    // 128.
    platform::WriteLE16(book.oldHeader.data() + 4, 0xFFFF); // wLength
    book.newHeader[2] = 0xFF;                              // cLinkerVer
    book.newHeader[54] = 0x80;                             // bExeType
    const std::vector<uint8_t> bytes = book.Build();
    ComPtr<IExe16Info> info = ReadBook(bytes, nullptr, "C:\\Books\\x.ibk");

    ComPtr<IExe16OldHeader> mz;
    ASSERT_EQ(info->get_OldHeader(mz.ReleaseAndGetAddressOf()), S_OK);
    using Old16 = HRESULT (IExe16OldHeader::*)(int16_t*);
    // Each getter is paired with the byte offset of its field from the start of the file.
    // lNewExeOffset is 32 bits wide, does not fit this member pointer type, and is checked by
    // itself below.
    const std::pair<Old16, size_t> oldFields[] = {
        {&IExe16OldHeader::get_wFileSignature, 0},   {&IExe16OldHeader::get_wLengthMod512, 2},
        {&IExe16OldHeader::get_wLength, 4},          {&IExe16OldHeader::get_wRelocationTableItems, 6},
        {&IExe16OldHeader::get_wHeaderSize, 8},      {&IExe16OldHeader::get_wMinAbove, 10},
        {&IExe16OldHeader::get_wDesiredAbove, 12},   {&IExe16OldHeader::get_wStackDisplacement, 14},
        {&IExe16OldHeader::get_wSP, 16},             {&IExe16OldHeader::get_wCheckSum, 18},
        {&IExe16OldHeader::get_wIP, 20},             {&IExe16OldHeader::get_wCodeDisplacement, 22},
        {&IExe16OldHeader::get_wFirstRelocationItem, 24}, {&IExe16OldHeader::get_wOverlayNumber, 26},
    };
    for (auto [get, offset] : oldFields) {
        int16_t value = 0;
        EXPECT_EQ((mz.Get()->*get)(&value), S_OK);
        EXPECT_EQ(value, S16(bytes, offset)) << "MZ offset " << offset;
    }
    int16_t value16 = 0;
    int32_t value32 = 0;
    mz->get_wLength(&value16);
    EXPECT_EQ(value16, -1);
    mz->get_wFileSignature(&value16);
    EXPECT_EQ(value16, 0x5A4D);
    mz->get_lNewExeOffset(&value32);
    EXPECT_EQ(value32, 0x80);

    ComPtr<IExe16NewHeader> ne;
    ASSERT_EQ(info->get_NewHeader(ne.ReleaseAndGetAddressOf()), S_OK);
    // The new header starts where lNewExeOffset, just checked, points. The offsets in the tables
    // below are relative to it, so wFlags at 12 lies at file offset 0x8C.
    const size_t base = 0x80;
    using New16 = HRESULT (IExe16NewHeader::*)(int16_t*);
    // The gaps in these offsets are deliberate: 2, 3, 54 and 55 are single bytes and follow in
    // their own table, and 8 and 44 are 32-bit fields checked one by one.
    const std::pair<New16, size_t> newFields[] = {
        {&IExe16NewHeader::get_wNewSignature, 0},   {&IExe16NewHeader::get_wEntryOffset, 4},
        {&IExe16NewHeader::get_wEntrySize, 6},      {&IExe16NewHeader::get_wFlags, 12},
        {&IExe16NewHeader::get_wAutoDataSegment, 14}, {&IExe16NewHeader::get_wHeapInit, 16},
        {&IExe16NewHeader::get_wStackInit, 18},     {&IExe16NewHeader::get_wIPInit, 20},
        {&IExe16NewHeader::get_wCSInit, 22},        {&IExe16NewHeader::get_wSPInit, 24},
        {&IExe16NewHeader::get_wSSInit, 26},        {&IExe16NewHeader::get_wSegEntries, 28},
        {&IExe16NewHeader::get_wModEntries, 30},    {&IExe16NewHeader::get_wNonResSize, 32},
        {&IExe16NewHeader::get_wSegOffset, 34},     {&IExe16NewHeader::get_wResourceOffset, 36},
        {&IExe16NewHeader::get_wResOffset, 38},     {&IExe16NewHeader::get_wModOffset, 40},
        {&IExe16NewHeader::get_wImportOffset, 42},  {&IExe16NewHeader::get_wMoveableEntry, 48},
        {&IExe16NewHeader::get_wAlign, 50},         {&IExe16NewHeader::get_wResourceSegs, 52},
        {&IExe16NewHeader::get_wFastOffset, 56},    {&IExe16NewHeader::get_wFastSize, 58},
        {&IExe16NewHeader::get_wReserved, 60},      {&IExe16NewHeader::get_wExpVersion, 62},
    };
    for (auto [get, offset] : newFields) {
        int16_t value = 0;
        EXPECT_EQ((ne.Get()->*get)(&value), S_OK);
        EXPECT_EQ(value, S16(bytes, base + offset)) << "NE offset " << offset;
    }
    const std::pair<New16, size_t> byteFields[] = {{&IExe16NewHeader::get_cLinkerVer, 2},
                                                   {&IExe16NewHeader::get_cLinkerRev, 3},
                                                   {&IExe16NewHeader::get_bExeType, 54},
                                                   {&IExe16NewHeader::get_bAdditionalFlags, 55}};
    for (auto [get, offset] : byteFields) {
        // As a 16-bit value -5 is 0xFFFB. A getter that stored only the low byte would leave 0xFF
        // in the high one and fail the comparison, so the full 16 bits must be written.
        int16_t value = -5;
        EXPECT_EQ((ne.Get()->*get)(&value), S_OK);
        // The byte promotes to int without a sign, so the comparison expects 0 to 255 and never a
        // negative number.
        EXPECT_EQ(value, bytes[base + offset]) << "NE offset " << offset;
    }
    ne->get_cLinkerVer(&value16);
    EXPECT_EQ(value16, 255); // zero-extended
    ne->get_bExeType(&value16);
    EXPECT_EQ(value16, 128);
    ne->get_lChecksum(&value32);
    EXPECT_EQ(value32, S32(bytes, base + 8));
    ne->get_lNonResOffset(&value32);
    EXPECT_EQ(value32, S32(bytes, base + 44));

    // Only the low byte of an 8-bit field is kept; 16-bit fields keep their bits.
    EXPECT_EQ(ne->put_cLinkerRev(0x1234), S_OK);
    ne->get_cLinkerRev(&value16);
    EXPECT_EQ(value16, 0x34);
    // Has the top bit set in a 16-bit field, so the value must survive the round trip with its
    // sign, unlike the byte field above, which cuts 0x1234 down to 0x34.
    ne->put_wFlags(-2);
    ne->get_wFlags(&value16);
    EXPECT_EQ(value16, -2);
    // The setter stores the number without a range check: an offset that no file could have comes
    // back unchanged.
    mz->put_lNewExeOffset(-7);
    mz->get_lNewExeOffset(&value32);
    EXPECT_EQ(value32, -7);
    EXPECT_EQ(mz->get_wSP(nullptr), E_POINTER);

    std::string name;
    ASSERT_EQ(info->get_Filename(&name), S_OK);
    EXPECT_EQ(name, "C:\\Books\\x.ibk");
    EXPECT_EQ(info->get_Filename(nullptr), E_POINTER);
}

// One entry table in memory and the entries that must come out of it.
struct BundleCase {
    const char* what;
    // Appends the bundles to an empty vector. The closing 0 is left out here, because the test
    // loop adds it where the case needs one.
    std::function<void(std::vector<uint8_t>&)> bundles;
    // Each row is listed as ordinal, isFixed, flags, int3F, segNumber, segOffset. Fixed entries
    // carry 0 for int3F.
    std::vector<extract::Exe16Entry> expected;
};

TEST(Exe16EntryTable, BundlesGiveEntriesWithTheirOrdinals)
{
    using namespace netest;
    // A bundle is a count byte and a segment byte, then its entries: three bytes each if fixed
    // (flags, offset word), six if the segment byte is 0xFF for movable (flags, INT 3F word,
    // segment, offset word). In the first cut case, 5, 2 announces five entries in segment 2, but
    // the bytes hold only two whole ones and two bytes of a third.
    const BundleCase cases[] = {
        {"first count 0", [](std::vector<uint8_t>&) {}, {}},
        {"unused ordinals advance later ones",
         [](auto& t) {
             // Takes ordinal 1. The four unused ordinals after it are 2 to 5 and yield no entries,
             // so the next bundle starts at 6.
             FixedBundle(t, 1, {{1, 0x0010}});
             UnusedBundle(t, 4);
             // An entry with flags 0 and offset 0xFFFF is still reported, as ordinal 7. Only an
             // unused bundle skips ordinals.
             FixedBundle(t, 3, {{3, 0x0020}, {0, 0xFFFF}});
         },
         {{1, 1, 1, 0, 1, 0x0010}, {6, 1, 3, 0, 3, 0x0020}, {7, 1, 0, 0, 3, 0xFFFF}}},
        {"movable entries",
         [](auto& t) { MovableBundle(t, {{3, 0x3FCD, 2, 0x0100}, {1, 0x3FCD, 4, 0x0200}}); },
         {{1, 0, 3, 0x3FCD, 2, 0x0100}, {2, 0, 1, 0x3FCD, 4, 0x0200}}},
        {"bundle cut by the end keeps its whole entries",
         [](auto& t) { t.insert(t.end(), {5, 2, 1, 0x10, 0x00, 1, 0x20, 0x00, 1, 0x30}); },
         {{1, 1, 1, 0, 2, 0x0010}, {2, 1, 1, 0, 2, 0x0020}}},
        {"bundle header cut by the end", [](auto& t) { t.insert(t.end(), {1, 0xFF, 0, 0, 0, 0, 0, 0, 7}); },
         {{1, 0, 0, 0, 0, 0}}},
    };
    for (const BundleCase& c : cases) {
        std::vector<uint8_t> table;
        c.bundles(table);
        // The case's name decides whether the table gets its closing 0, so a renamed or new case
        // must contain "cut" exactly when its bytes are meant to stop early. A 0 added to the
        // first cut case would complete its third entry, 1, 0x30, 0x00, and give three entries
        // instead of two.
        const bool cut = std::string(c.what).find("cut") != std::string::npos;
        if (!cut) table.push_back(0);
        std::vector<extract::Exe16Entry> got = extract::ReadEntryBundles(table.data(), table.size());
        // Must stop the test on a mismatch, because the loop below indexes the expected entries by
        // the size of the result.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            const auto &g = got[i], &e = c.expected[i];
            // Comparing tuples checks the six fields in one expectation, so a difference in one of
            // them fails the entry as a whole.
            EXPECT_EQ(std::tie(g.ordinal, g.isFixed, g.flags, g.int3F, g.segNumber, g.segOffset),
                      std::tie(e.ordinal, e.isFixed, e.flags, e.int3F, e.segNumber, e.segOffset))
                << c.what << " entry " << i;
        }
    }
}

// Follows the entries through the objects a caller holds: positions as opposed to ordinals, the
// VARIANT left by a failed lookup, and an enumerator that outlives a second read.
TEST(Exe16EntryTable, EntryPointsAsTheCallerSeesThem)
{
    using namespace netest;
    NeWriter book = PictureBook();
    // Uses up ordinals 1 and 2, so the two real entries have ordinals 3 and 4 while their
    // positions in the collection are 1 and 2. Count and get_Item below go by position.
    UnusedBundle(book.entryTable, 2);
    FixedBundle(book.entryTable, 3, {{1, 0x1234}});
    MovableBundle(book.entryTable, {{2, 0x3FCD, 5, 0x8001}});
    // Segment numbers come back as stored in the bundles: 3 and 5 are expected below although the
    // book has two segments.
    book.segments = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    ComPtr<IExe16Info> info = ReadBook(book.Build());
    ComPtr<IExe16EntryTable> table;
    ASSERT_EQ(info->get_EntryPointTable(table.ReleaseAndGetAddressOf()), S_OK);
    int32_t count = 0;
    table->get_Count(&count);
    ASSERT_EQ(count, 2);

    VARIANT item;
    ASSERT_EQ(table->get_Item(1, &item), S_OK);
    // A hit is handed out as VT_DISPATCH. A miss, checked further down, leaves VT_UNKNOWN with a
    // null pointer, so a caller can tell the two apart from the VARIANT alone.
    EXPECT_EQ(item.vt, VT_DISPATCH);
    ComPtr<IExe16EntryPoint> fixed = As<IExe16EntryPoint>(item);
    ASSERT_TRUE(fixed);
    uint8_t u8 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    fixed->get_bSegNumber(&u8);
    EXPECT_EQ(u8, 3);
    fixed->get_wINT3F(&s16);
    // A fixed entry has no INT 3F word in the file, so the property reports 0.
    EXPECT_EQ(s16, 0);
    fixed->get_IsFixed(&s32);
    EXPECT_EQ(s32, 1);
    fixed->get_wSegOffset(&s16);
    EXPECT_EQ(s16, 0x1234);

    ComPtr<IExe16EntryPoint> movable;
    ASSERT_EQ(table->get_Item(2, &item), S_OK);
    movable = As<IExe16EntryPoint>(item);
    ASSERT_TRUE(movable);
    movable->get_IsFixed(&s32);
    EXPECT_EQ(s32, 0);
    movable->get_wINT3F(&s16);
    EXPECT_EQ(s16, 0x3FCD);
    movable->get_bSegNumber(&u8);
    EXPECT_EQ(u8, 5);
    movable->get_bFlags(&u8);
    EXPECT_EQ(u8, 2);
    movable->get_wSegOffset(&s16);
    // 0x8001 does not fit a signed 16-bit value as a positive number. The property keeps the bits,
    // which read as -32767.
    EXPECT_EQ(s16, static_cast<int16_t>(0x8001));

    // Positions run from 1 to 2 here, so these are one below, one above and a negative one.
    for (int32_t bad : {0, 3, -1}) {
        // Starts from a VARIANT holding a number, so the checks below prove that a failed lookup
        // overwrites it instead of leaving the old content.
        item = VARIANT::I4(9);
        EXPECT_EQ(table->get_Item(bad, &item), E_INVALIDARG) << bad;
        EXPECT_EQ(item.vt, VT_UNKNOWN);
        EXPECT_FALSE(item.punkVal);
    }

    // The enumerator walks a copy: a later read does not change what it hands out.
    ComPtr<IUnknown> unknown;
    // The enumerator has to be taken before the second read, or it would walk the empty table.
    ASSERT_EQ(table->get__NewEnum(unknown.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(unknown.As(walk), S_OK);
    NeWriter empty = PictureBook();
    ComPtr<extract::IExe16ReadSource> reread;
    ASSERT_EQ(info.As(reread), S_OK);
    // Refills the table object the caller already holds: `table` is not fetched again, yet its
    // count drops to 0.
    ASSERT_EQ(reread->ReadSource(extract::MemorySource("other.ibk", empty.Build())), S_OK);
    table->get_Count(&count);
    EXPECT_EQ(count, 0);
    VARIANT got[3];
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call returns S_FALSE and reports the number
    // delivered. That number is the old table's, and the entry points are still usable.
    EXPECT_EQ(walk->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_TRUE(As<IExe16EntryPoint>(got[1]));
}

// A table whose first count is 0 and a table of size 0 must look alike to the caller: a collection
// with count 0, not a failed read.
TEST(Exe16EntryTable, EmptyTablesAreNoError)
{
    NeWriter firstCountZero = PictureBook(); // the writer's 0 alone
    NeWriter noTable = PictureBook();
    noTable.endEntryTable = false; // wEntrySize 0, as resource-only libraries have
    for (NeWriter* book : {&firstCountZero, &noTable}) {
        std::vector<uint8_t> bytes = book->Build();
        // Guards the set-up: offset 6 is wEntrySize, which counts the lone closing 0 as one byte.
        // Without this check both books could end up testing the same case.
        EXPECT_EQ(platform::ReadLE16(bytes.data() + 0x80 + 6), book == &noTable ? 0 : 1);
        EXPECT_EQ(platform::ReadLE16(bytes.data() + 0x80 + 28), 0); // no segments either
        ComPtr<IExe16Info> info = ReadBook(bytes);
        ComPtr<IExe16EntryTable> table;
        info->get_EntryPointTable(table.ReleaseAndGetAddressOf());
        // Starts at -1 so that a getter that wrote nothing could not pass for an empty table.
        int32_t count = -1;
        table->get_Count(&count);
        EXPECT_EQ(count, 0);
        VARIANT item;
        EXPECT_EQ(table->get_Item(1, &item), E_INVALIDARG);
        EXPECT_EQ(item.vt, VT_UNKNOWN);
    }
    // Bytes missing for a count are what 719 is kept for.
    ComPtr<extract::IExe16SetBinaryDataEntryTable> table;
    ASSERT_EQ(extract::CreateExe16EntryTable(extract::IExe16SetBinaryDataEntryTable::kIID, table.OutPtr()), S_OK);
    // Four bytes are announced with no pointer to them. The table object is created by itself
    // because the interface is called directly, without a book behind it.
    EXPECT_EQ(table->SetEntryTable(4, nullptr), Exe16ErrorCode(kExe16ErrCantCountEntryTable));
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.description, "IDS_CANT_COUNT_ENTRY_TABLE");
    EXPECT_EQ(error.source, "");
}

// Each case is read twice, once with ReadExe16 for the exact step that failed and once through the
// object. The caller sees the same HRESULT and text for them all, while the children keep what the
// good read gave them.
TEST(Exe16Info, EveryFailedReadIsOneErrorAndLeavesTheChildren)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        // What ReadExe16 returns, with 0 meaning that no step failed. The object can still refuse
        // such a file: the case without a resource table has step 0 and yet ends in the same
        // error.
        int step;
    };
    // Several cases sit right at a limit: 63 in wFirstRelocationItem is one below the 0x40 the
    // good book has, and 63 bytes are one short of the old header. 0xFFFFFFF0 is -16 as a signed
    // offset. Making wResourceOffset equal to wResOffset leaves no room for a resource table.
    const Case cases[] = {
        {"not MZ", [](auto& b) { b[0] = 'Z'; }, kExe16ErrOldHeaderNotValid},
        {"plain DOS program", [](auto& b) { platform::WriteLE16(b.data() + 24, 63); }, kExe16ErrOldHeaderOnly},
        {"no NE", [](auto& b) { b[0x81] = 'X'; }, kExe16ErrNewHeaderNotValid},
        {"short MZ header", [](auto& b) { b.resize(63); }, kExe16ErrReadingOldHeader},
        {"NE header past the end", [](auto& b) { platform::WriteLE32(b.data() + 60, 0x7FFFFFF0); },
         kExe16ErrReadingNewHeader},
        {"negative NE offset", [](auto& b) { platform::WriteLE32(b.data() + 60, 0xFFFFFFF0); },
         kExe16ErrReadingNewHeader},
        {"no resource table",
         [](auto& b) { platform::WriteLE16(b.data() + 0x80 + 36, platform::ReadLE16(b.data() + 0x80 + 38)); }, 0},
    };
    const std::vector<uint8_t> good = PictureBook().Build();
    for (const Case& c : cases) {
        // A new object for each case, so that the children compared below were filled by a good
        // read and not touched by an earlier failure.
        ComPtr<IExe16Info> info = ReadBook(good);
        ComPtr<IExe16OldHeader> mzBefore;
        ComPtr<IExe16ResourceTypes> typesBefore;
        info->get_OldHeader(mzBefore.ReleaseAndGetAddressOf());
        info->get_ResourceTypes(typesBefore.ReleaseAndGetAddressOf());

        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        CMemFile file(bad.data(), static_cast<UINT>(bad.size()));
        extract::Exe16Image image;
        EXPECT_EQ(extract::ReadExe16(file, image), c.step) << c.what;

        ComPtr<extract::IExe16ReadSource> reader;
        ASSERT_EQ(info.As(reader), S_OK);
        // The low 16 bits of the code are the error number: 0x258 is 600.
        EXPECT_EQ(reader->ReadSource(extract::MemorySource("bad.ibk", bad)), static_cast<HRESULT>(0x80040258))
            << c.what;
        ErrorRecord error = TakeError();
        EXPECT_TRUE(error.present) << c.what;
        EXPECT_EQ(error.description, "IDS_ERROR_READING_OLDHEADER ") << c.what;
        EXPECT_EQ(error.source, "Extract.Exe16Info.1") << c.what;

        // The same children, with what the good read gave them.
        ComPtr<IExe16OldHeader> mzAfter;
        ComPtr<IExe16ResourceTypes> typesAfter;
        info->get_OldHeader(mzAfter.ReleaseAndGetAddressOf());
        info->get_ResourceTypes(typesAfter.ReleaseAndGetAddressOf());
        // Compares addresses: a failed read must not swap in a new header object, because callers
        // may hold the old one.
        EXPECT_EQ(mzAfter.Get(), mzBefore.Get());
        int16_t firstRelocation = 0;
        mzAfter->get_wFirstRelocationItem(&firstRelocation);
        // The plain DOS case has 63 in this field, so 0x40 shows that the failed read did not copy
        // its header into the child.
        EXPECT_EQ(firstRelocation, 0x40) << c.what;
        int32_t types = 0;
        typesAfter->get_Count(&types);
        EXPECT_EQ(types, 4) << c.what;
        std::string name;
        info->get_Filename(&name);
        // The name is the exception: it follows the latest attempt even though that read failed.
        EXPECT_EQ(name, "bad.ibk");
    }

    // A file that is not there.
    ComPtr<IExe16Info> info = ReadBook(good);
    // A file that cannot be opened gives the same code and text as one with bad contents, so
    // callers have a single failure to handle.
    EXPECT_EQ(info->ReadFile(::testing::TempDir() + "no-such-book.ibk"), static_cast<HRESULT>(0x80040258));
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.description, "IDS_ERROR_READING_OLDHEADER ");
    EXPECT_EQ(error.source, "Extract.Exe16Info.1");
    ComPtr<IExe16ResourceTypes> types;
    info->get_ResourceTypes(types.ReleaseAndGetAddressOf());
    int32_t count = 0;
    types->get_Count(&count);
    EXPECT_EQ(count, 4);
    std::string text;
    EXPECT_EQ(info->LoadStringResource(17, &text), S_OK); // the bytes of the earlier book still read
    EXPECT_EQ(text, "seventeen");
}

// A child put by the caller becomes the one the object uses, and the next read fills that same
// object in place.
TEST(Exe16Info, ChildrenCanBeReplacedAndAreFilledByTheNextRead)
{
    ComPtr<IExe16Info> info = ReadBook(PictureBook().Build());
    ComPtr<IExe16OldHeader> fresh;
    ASSERT_EQ(extract::CreateExe16OldHeader(IExe16OldHeader::kIID, fresh.OutPtr()), S_OK);
    EXPECT_EQ(info->put_OldHeader(nullptr), E_POINTER);
    ASSERT_EQ(info->put_OldHeader(fresh.Get()), S_OK);
    ComPtr<IExe16OldHeader> got;
    info->get_OldHeader(got.ReleaseAndGetAddressOf());
    EXPECT_EQ(got.Get(), fresh.Get());
    int16_t signature = 0;
    got->get_wFileSignature(&signature);
    // A header that has not been through a read has 0 in its fields, so the 0x5A4D seen later can
    // only come from the read.
    EXPECT_EQ(signature, 0);
    ComPtr<extract::IExe16ReadSource> reader;
    info.As(reader);
    ASSERT_EQ(reader->ReadSource(extract::MemorySource("again.ibk", PictureBook().Build())), S_OK);
    // Read through the pointer fetched before ReadSource, so this fails if the read replaces the
    // child instead of filling it.
    got->get_wFileSignature(&signature);
    EXPECT_EQ(signature, 0x5A4D);
    EXPECT_EQ(info->get_OldHeader(nullptr), E_POINTER);

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(info.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IExe16Info::kIID), S_OK);
    // The object answers S_OK for its own interface and S_FALSE for a child's, even though it
    // hands that child out.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IExe16OldHeader::kIID), S_FALSE);
}
