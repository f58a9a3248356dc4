// Resource types and resources: offsets and names, lookups, strings, bytes, hostile files.
#include "ExtractTestSupport.h"

#include "Exe16Fuzz.h"
#include "plugins/extract/Exe16Reader.h"

#include <cstdio>
#include <functional>

using namespace extracttest;
using netest::kIntegerId;
using netest::NeWriter;

namespace {

// The low 16 bits of each code are the error number in decimal beside it: 0x2D1 is 721. The type
// and the item have separate codes, so a caller can tell which half of a lookup failed.
constexpr HRESULT kTypeMissing = static_cast<HRESULT>(0x800402D1); // 721
constexpr HRESULT kItemMissing = static_cast<HRESULT>(0x800402D2); // 722
constexpr HRESULT kCantRead = static_cast<HRESULT>(0x800402D0);    // 720

// Takes an unsigned value so that ids with bit 15 can be written as they appear in the file.
// 0x8002 becomes -32766 in the VARIANT, with the same bits.
VARIANT I2(unsigned value) { return VARIANT::I2(static_cast<int16_t>(value)); }

// Goes from the book to its types, to one type by id and on to that type's resources. The id must
// include bit 15 for integer types. A missing type fails the test here and returns null, so
// callers check the result before using it.
ComPtr<IExe16Resources> ResourcesOf(IExe16Info* info, unsigned type)
{
    ComPtr<IExe16ResourceTypes> types;
    ComPtr<IExe16ResourceType> found;
    ComPtr<IExe16Resources> resources;
    info->get_ResourceTypes(types.ReleaseAndGetAddressOf());
    EXPECT_EQ(types->get_ResourceType(static_cast<int16_t>(type), found.ReleaseAndGetAddressOf()), S_OK);
    if (found) found->get_Resources(resources.ReleaseAndGetAddressOf());
    return resources;
}

// Fetches a resource's bytes through its binary interface and copies them into a vector, so tests
// can compare them without freeing memory themselves. On failure the vector is empty, and the
// HRESULT is passed on if the caller asked for it.
std::vector<uint8_t> Bits(IExe16Resource* resource, HRESULT* result = nullptr)
{
    ComPtr<IExe16BinaryResourceInfo> info;
    EXPECT_EQ(ComPtr<IExe16Resource>(resource).As(info), S_OK);
    uint32_t count = 99;
    // Must be null going in: GetResourceBits refuses a pointer that already holds something with
    // E_POINTER.
    uint8_t* bytes = nullptr;
    HRESULT hr = info->GetResourceBits(&count, &bytes);
    if (result) *result = hr;
    std::vector<uint8_t> out;
    if (bytes) out.assign(bytes, bytes + count);
    // The buffer is task memory owned by the caller, so it is freed here once copied. After a
    // failure the pointer is null, which CoTaskMemFree accepts.
    CoTaskMemFree(bytes);
    return out;
}

// The resource's bytes as the writer padded them to the alignment.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, unsigned shift)
{
    const size_t unit = size_t{1} << shift;
    // Rounds up to whole units and fills with zeros. The nine bytes of "BM twelve" become (9 + 15)
    // / 16 * 16 = 16 at shift 4, 512 at shift 9, and stay 9 at shift 0.
    bytes.resize((bytes.size() + unit - 1) / unit * unit, 0);
    return bytes;
}

} // namespace

// The file stores offsets and lengths in units of 1 << shift, while the properties return bytes.
// The shifts used give units of 1, 16 and 512 bytes.
TEST(Exe16Resources, OffsetsLengthsAndNamesFollowTheShift)
{
    for (unsigned shift : {0u, 4u, 9u}) {
        const std::vector<uint8_t> bytes = PictureBook(static_cast<uint16_t>(shift)).Build();
        ComPtr<IExe16Info> info = ReadBook(bytes);
        ComPtr<IExe16Resources> bitmaps = ResourcesOf(info.Get(), kIntegerId | 2);
        ASSERT_TRUE(bitmaps);
        ComPtr<IExe16Resource> twelve;
        ASSERT_EQ(bitmaps->get_Resource(static_cast<int16_t>(kIntegerId | 12), twelve.ReleaseAndGetAddressOf()), S_OK);
        int32_t offset = 0, length = 0;
        twelve->get_wOffset(&offset);
        twelve->get_wLength(&length);
        const std::vector<uint8_t> expected = Padded(netest::Bytes("BM twelve"), shift);
        EXPECT_EQ(length, static_cast<int32_t>(expected.size())) << shift;
        EXPECT_EQ(offset % (1 << shift), 0) << shift;
        // Has to stop the test if it fails, because the next line builds iterators from this
        // offset and length.
        ASSERT_LE(static_cast<size_t>(offset) + expected.size(), bytes.size());
        // Checks the offset and length against the file itself. The line after it fetches the same
        // bytes through the reader, so a wrong property and a wrong read fail separately.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length), expected) << shift;
        EXPECT_EQ(Bits(twelve.Get()), expected) << shift;

        std::string name;
        twelve->get_ResourceName(&name);
        // The name of an integer id is its decimal number without bit 15: 0x800C gives "12".
        EXPECT_EQ(name, "12");
        int16_t id = 0;
        twelve->get_wID(&id);
        EXPECT_EQ(id, static_cast<int16_t>(0x800C));
    }
}

// One index can mean three things: a 16-bit integer with bit 15 set is an id, one without it is a
// position counted from 1, and a string is a name. The test goes through these for types and for
// resources.
TEST(Exe16Resources, LookupsByIdNamePositionAndVariant)
{
    ComPtr<IExe16Info> info = ReadBook(PictureBook().Build());
    ComPtr<IExe16ResourceTypes> types;
    info->get_ResourceTypes(types.ReleaseAndGetAddressOf());
    int32_t count = 0;
    types->get_Count(&count);
    EXPECT_EQ(count, 4);

    // Types: integer ones answer to the empty name, named ones to their name, exactly.
    ComPtr<IExe16ResourceType> type;
    ASSERT_EQ(types->get_ResourceTypeStr("JPEG", type.ReleaseAndGetAddressOf()), S_OK);
    std::string text;
    type->get_ResourceType(&text);
    EXPECT_EQ(text, "JPEG");
    int16_t wCount = 0;
    type->get_wCount(&wCount);
    EXPECT_EQ(wCount, 2);
    EXPECT_EQ(types->get_ResourceTypeStr("jpeg", type.ReleaseAndGetAddressOf()), kTypeMissing);
    // The pointer held the JPEG type before this lookup, so a failed lookup must leave it null and
    // not the earlier result.
    EXPECT_FALSE(type);
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.description, "IDS_CANT_FIND_RESOURCE_TYPE");
    EXPECT_EQ(error.source, "");
    ASSERT_EQ(types->get_ResourceTypeStr("", type.ReleaseAndGetAddressOf()), S_OK);
    int16_t wType = 0;
    type->get_wType(&wType);
    EXPECT_EQ(wType, static_cast<int16_t>(0x8006));

    VARIANT item;
    // Without bit 15 the number is a position, so this is the second type in the table. The same
    // low digit with bit 15, 0x8002 a few lines down, finds the type with that id instead.
    ASSERT_EQ(types->get_Item(I2(2), &item), S_OK);
    ASSERT_TRUE(As<IExe16ResourceType>(item));
    As<IExe16ResourceType>(item)->get_ResourceType(&text);
    EXPECT_EQ(text, "ALDUSWMF");
    ASSERT_EQ(types->get_Item(VARIANT::Bstr("ALDUSWMF"), &item), S_OK);
    ASSERT_EQ(types->get_Item(I2(0x8002), &item), S_OK);
    ComPtr<IExe16Resources> bitmaps;
    As<IExe16ResourceType>(item)->get_Resources(bitmaps.ReleaseAndGetAddressOf());

    // Resources: the decimal name of an integer id, positions from 1, ids with bit 15.
    ComPtr<IExe16Resource> resource;
    ASSERT_EQ(bitmaps->get_ResourceStr("12", resource.ReleaseAndGetAddressOf()), S_OK);
    int16_t id = 0;
    resource->get_wID(&id);
    EXPECT_EQ(id, static_cast<int16_t>(0x800C));
    ASSERT_EQ(bitmaps->get_Item(I2(0x8001), &item), S_OK);
    As<IExe16Resource>(item)->get_wID(&id);
    EXPECT_EQ(id, static_cast<int16_t>(0x8001));
    // Position 2 is the resource with id 12. The position is not compared with the ids, which are
    // 1 and 12 here.
    ASSERT_EQ(bitmaps->get_Item(I2(2), &item), S_OK);
    As<IExe16Resource>(item)->get_wID(&id);
    EXPECT_EQ(id, static_cast<int16_t>(0x800C));

    // An index that get_Item must refuse, with the code that says why.
    struct Bad {
        const char* what;
        VARIANT index;
        HRESULT expected;
    };
    // There are two bitmaps, so 3 is the first position past the end. The 32-bit 1 would be a
    // valid position, but only the 16-bit integer type is taken. 0x8003 has bit 15 and is
    // therefore an id that was not found, which gives 722 and not E_INVALIDARG.
    const Bad bad[] = {
        {"position 0", I2(0), E_INVALIDARG},
        {"position past the end", I2(3), E_INVALIDARG},
        {"32-bit integer", VARIANT::I4(1), E_INVALIDARG},
        {"empty", VARIANT(), E_INVALIDARG},
        {"missing id", I2(0x8003), kItemMissing},
        {"missing name", VARIANT::Bstr("13"), kItemMissing},
    };
    for (const Bad& b : bad) {
        // Holds a number before each call, so the checks prove that the failure itself writes
        // VT_UNKNOWN with a null pointer.
        item = VARIANT::I2(1);
        EXPECT_EQ(bitmaps->get_Item(b.index, &item), b.expected) << b.what;
        EXPECT_EQ(item.vt, VT_UNKNOWN) << b.what;
        EXPECT_FALSE(item.punkVal) << b.what;
    }
    // Picks up the error of the last row, the name that does not exist.
    error = TakeError();
    EXPECT_EQ(error.description, "IDS_CANT_FIND_RESOURCE_ITEM");
    EXPECT_EQ(error.source, "");

    // A named resource keeps its stored name; names compare byte for byte.
    ComPtr<IExe16Resources> jpegs;
    ASSERT_EQ(types->get_ResourceTypeStr("JPEG", type.ReleaseAndGetAddressOf()), S_OK);
    type->get_Resources(jpegs.ReleaseAndGetAddressOf());
    EXPECT_EQ(jpegs->get_ResourceStr("Logo", resource.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(jpegs->get_ResourceStr("LOGO", resource.ReleaseAndGetAddressOf()), kItemMissing);

    // _NewEnum hands out every type in table order.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(types->get__NewEnum(unknown.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(unknown.As(walk), S_OK);
    VARIANT all[5];
    ULONG fetched = 0;
    // Five places are offered for four types, so the call delivers four and returns S_FALSE. JPEG,
    // the last in the table, lands at index 3.
    EXPECT_EQ(walk->Next(5, all, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    As<IExe16ResourceType>(all[3])->get_ResourceType(&text);
    EXPECT_EQ(text, "JPEG");
}

// Runs the type lookup and then the resource lookup in one call. Each argument may be a 16-bit
// integer or a string, independently of the other.
TEST(Exe16Info, FindResourceTakesIntegersOrNames)
{
    ComPtr<IExe16Info> info = ReadBook(PictureBook().Build());
    ComPtr<IExe16Resource> found;
    ASSERT_EQ(info->FindResource(VARIANT::Bstr("JPEG"), I2(0x8007), found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Bits(found.Get()), Padded(JpegBytes(), 4));
    ASSERT_EQ(info->FindResource(I2(0x8002), I2(0x8001), found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Bits(found.Get()), Padded(netest::Bytes("BM one"), 4));
    ASSERT_EQ(info->FindResource(VARIANT::Bstr("JPEG"), VARIANT::Bstr("Logo"), found.ReleaseAndGetAddressOf()), S_OK);

    // The value would find the type if it came as a 16-bit integer. The VARIANT's type is what
    // gets refused, for either argument, and the result stays null.
    EXPECT_EQ(info->FindResource(VARIANT::I4(0x8002), I2(0x8001), found.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(info->FindResource(I2(0x8002), VARIANT::I4(0x8001), found.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(found);
    EXPECT_EQ(info->FindResource(I2(0x8002), I2(0x8001), nullptr), E_POINTER);

    // The type is looked up first, so an unknown type gives 721. In the next call the type exists
    // but has no resource 1, which gives 722.
    EXPECT_EQ(info->FindResource(VARIANT::Bstr("GIF"), I2(0x8001), found.ReleaseAndGetAddressOf()), kTypeMissing);
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.description, "IDS_CANT_FIND_RESOURCE_TYPE");
    EXPECT_EQ(error.source, "");
    EXPECT_EQ(info->FindResource(VARIANT::Bstr("ALDUSWMF"), I2(0x8001), found.ReleaseAndGetAddressOf()),
              kItemMissing);
    error = TakeError();
    EXPECT_EQ(error.description, "IDS_CANT_FIND_RESOURCE_ITEM");
    EXPECT_EQ(error.source, "");
    EXPECT_FALSE(found);
}

// A string number n lives in block n / 16 + 1 at index n % 16, and the block's resource id has bit
// 15 set. A block is a run of strings, each a length byte followed by its characters.
TEST(Exe16Info, LoadStringResourceStaysInsideItsBlock)
{
    ComPtr<IExe16Info> info = ReadBook(PictureBook().Build());
    struct Case {
        int number;
        HRESULT result;
        const char* text;
    };
    // 17 is 17 / 16 + 1 = block 2, index 1. 31 is the last index of that block, and 32 is the
    // first of block 3. -1 is taken as unsigned: 65535 / 16 + 1 = 4096 = 0x1000, and with bit 15
    // that is 0x9000.
    const Case cases[] = {
        {17, S_OK, "seventeen"},          // block 0x8002, second string
        {16, S_OK, "sixteen"},
        {0, S_OK, "zero"},
        {1, S_OK, "100,199,range.ibk"},
        {3, S_OK, ""},                    // the block's padding reads as empty strings
        {31, S_OK, ""},
        {32, kItemMissing, ""},           // block 0x8003 is not there
        {-1, kItemMissing, ""},           // 65535: block 0x9000
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the comparison also proves the failing calls clear the
        // caller's string.
        std::string text = "left over";
        EXPECT_EQ(info->LoadStringResource(static_cast<int16_t>(c.number), &text), c.result) << c.number;
        EXPECT_EQ(text, c.text) << c.number;
    }
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.description, "IDS_CANT_FIND_RESOURCE_ITEM");
    EXPECT_EQ(info->LoadStringResource(1, nullptr), E_POINTER);

    // A string whose characters would run past the block's end reads as empty.
    NeWriter cut = PictureBook(0);
    // "zero" takes the first five bytes. The next length byte claims 200 characters with only two
    // left in the block.
    cut.types[0].resources[0].bytes = {4, 'z', 'e', 'r', 'o', 200, 'x', 'y'};
    info = ReadBook(cut.Build());
    std::string text;
    EXPECT_EQ(info->LoadStringResource(0, &text), S_OK);
    EXPECT_EQ(text, "zero");
    // Strings after the cut one cannot be located any more, so 2 and 15 read the same way as 1,
    // and the call still succeeds.
    for (int16_t n : {1, 2, 15}) {
        text = "left over";
        EXPECT_EQ(info->LoadStringResource(n, &text), S_OK) << n;
        EXPECT_EQ(text, "") << n;
    }

    // Without a string table the type lookup fails.
    NeWriter noStrings = PictureBook();
    // The string table is the first type in the book. Without it the call fails with 721 for the
    // type, not with 722 for the block.
    noStrings.types.erase(noStrings.types.begin());
    info = ReadBook(noStrings.Build());
    EXPECT_EQ(info->LoadStringResource(1, &text), kTypeMissing);
    EXPECT_EQ(text, "");
}

// The caller owns the returned buffer and must pass a pointer that is null. Shift 0 leaves the
// resource unpadded, so the bytes can be compared with the original directly.
TEST(Exe16Resources, GetResourceBitsHandsOutTaskMemoryOnce)
{
    ComPtr<IExe16Info> info = ReadBook(PictureBook(0).Build());
    ComPtr<IExe16Resource> found;
    ASSERT_EQ(info->FindResource(VARIANT::Bstr("JPEG"), I2(0x8007), found.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IExe16BinaryResourceInfo> bits;
    ASSERT_EQ(found.As(bits), S_OK);
    uint32_t count = 0;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(bits->GetResourceBits(&count, &bytes), S_OK);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), JpegBytes());
    // The same pointer again, or no place to put the answer.
    uint8_t* const first = bytes;
    // The pointer still holds the first buffer. Overwriting it would lose the only reference to
    // that memory, so the call refuses and leaves it as it was.
    EXPECT_EQ(bits->GetResourceBits(&count, &bytes), E_POINTER);
    EXPECT_EQ(bytes, first);
    uint8_t* none = nullptr;
    EXPECT_EQ(bits->GetResourceBits(nullptr, &none), E_POINTER);
    EXPECT_EQ(bits->GetResourceBits(&count, nullptr), E_POINTER);
    CoTaskMemFree(bytes);

    // A record that points past the end of the file.
    NeWriter lying = PictureBook(4);
    // At shift 4 this claims 65535 * 16 = 1048560 bytes, far more than the book holds. The second
    // record puts its offset at that same distance instead, so length and offset are each tested
    // alone.
    lying.types[3].resources[0].lengthUnits = 0xFFFF;
    lying.types[3].resources[1].offsetUnits = 0xFFFF;
    info = ReadBook(lying.Build());
    for (const char* name : {"7", "Logo"}) {
        // Finding the resource still works, because the lookup uses the record only. The range is
        // checked when the bytes are asked for.
        ASSERT_EQ(info->FindResource(VARIANT::Bstr("JPEG"), VARIANT::Bstr(name), found.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(found.As(bits), S_OK);
        // Starts at 99 to show that a failed call sets the count to 0. The pointer is reset as
        // well, since a non-null one would be refused before the range is looked at.
        count = 99;
        bytes = nullptr;
        EXPECT_EQ(bits->GetResourceBits(&count, &bytes), kCantRead) << name;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(bytes, nullptr);
        ErrorRecord error = TakeError();
        EXPECT_EQ(error.description, "IDS_CANT_READ_RESOURCE ");
        EXPECT_EQ(error.source, "");
    }
    int32_t length = 0;
    found->get_wLength(&length);
    EXPECT_EQ(length, 16); // the Logo's own length: "named jpeg" in one unit of 16
}

// Reads the book by path instead of from memory. The resource then fetches its bytes from the
// named file each time they are asked for.
TEST(Exe16Resources, GetResourceBitsReadsTheNamedFileOnDisk)
{
    const std::vector<uint8_t> bytes = PictureBook().Build();
    const std::string path = ::testing::TempDir() + "extract_bits_book.ibk";
    {
        // The inner block closes the file before ReadFile opens it, so the contents are written
        // out and no handle is left open.
        CFile out(path, CFile::modeCreate | CFile::modeWrite);
        out.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    ComPtr<IExe16Info> info;
    ASSERT_EQ(extract::CreateExe16Info(IExe16Info::kIID, info.OutPtr()), S_OK);
    ASSERT_EQ(info->ReadFile(path), S_OK);
    ComPtr<IExe16Resource> found;
    ASSERT_EQ(info->FindResource(VARIANT::Bstr("ALDUSWMF"), I2(0x8005), found.ReleaseAndGetAddressOf()), S_OK);
    // The 23 characters are padded to 32 bytes, two units of 16.
    EXPECT_EQ(Bits(found.Get()), Padded(netest::Bytes("placeable metafile five"), 4));

    // A caller's own record on the same file; shifts that would overflow are refused.
    ComPtr<IExe16Resource> own;
    ASSERT_EQ(extract::CreateExe16Resource(IExe16Resource::kIID, own.OutPtr()), S_OK);
    ComPtr<IExe16BinaryResourceInfo> setter;
    own.As(setter);
    int32_t offset = 0;
    found->get_wOffset(&offset);
    // The record holds units, not bytes, so the byte offset is shifted back by the book's shift of
    // 4. The length of 2 units is the 32 bytes compared below.
    RESINFO record{static_cast<uint16_t>(offset >> 4), 2, 0, kIntegerId | 5, std::nullopt};
    // The same limit as for a shift stored in a file: 15 is the largest accepted. 65535 units at
    // shift 16 would no longer fit a signed 32-bit offset.
    EXPECT_EQ(setter->SetResourceData(path, 16, &record), E_INVALIDARG);
    EXPECT_EQ(setter->SetResourceData(path, 4, nullptr), E_POINTER);
    ASSERT_EQ(setter->SetResourceData(path, 4, &record), S_OK);
    EXPECT_EQ(Bits(own.Get()), std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 32));

    // The file gone: the bytes cannot be read.
    std::remove(path.c_str());
    HRESULT hr = S_OK;
    // The same object returned its bytes a few lines earlier, so the failure shows that they were
    // not kept: the file must still exist when they are requested.
    EXPECT_TRUE(Bits(found.Get(), &hr).empty());
    EXPECT_EQ(hr, kCantRead);
    TakeError();
}

// Each hostile file is refused with its step's error, or read; either way everything reachable
// is walked (the fuzz target's walk), which the sanitizer build checks for stray reads.
TEST(Exe16Hostile, RefusedWithTheirErrorOrReadSafely)
{
    using Bytes = std::vector<uint8_t>;
    const size_t ne = 0x80;
    // The resource table's offset at field 36 counts from the new header, not from the start of
    // the file.
    auto table = [&](const Bytes& b) { return ne + platform::ReadLE16(b.data() + ne + 36); };
    // Skips the shift word that opens the table. A type record is 8 bytes with its id first and
    // its resource count at 2. The 12-byte resource records follow, each with its id at 6.
    auto typeRecord = [&](const Bytes& b) { return table(b) + 2; }; // the first type: strings
    // A file is spoiled in one of two ways: through the writer before it is built, or in the
    // finished bytes where the writer would not produce the damage.
    struct Case {
        const char* what;
        std::function<NeWriter()> make;
        std::function<void(Bytes&)> spoil;
        // The expected result of both ReadExe16 and the fuzz walk, where 0 means the file is read
        // despite its odd values.
        int step;
    };
    // Returns a function and not a book, so that each one is built only when its case runs. The
    // shift is captured by value because the inner function outlives this call.
    auto book = [](uint16_t shift = 4) { return [shift] { return PictureBook(shift); }; };
    auto none = [](Bytes&) {};
    // Shift 15 is the last one accepted and 16 the first refused. A type or resource id without
    // bit 15 is the offset of a name from the resource table, which is why 0x7FFF leads to a name
    // past the end. Bad ranges in resource records are not a failed step, since they are checked
    // only when the bytes are read.
    const Case cases[] = {
        {"shift 15", book(15), none, 0},
        {"shift 16", book(16), none, kExe16ErrReadingResourceShiftCount},
        {"shift 65535", book(0xFFFF), none, kExe16ErrReadingResourceShiftCount},
        {"resource table past the end", book(), [](Bytes& b) { platform::WriteLE16(b.data() + 0x80 + 36, 0xFFF0); },
         kExe16ErrReadingResourceShiftCount},
        {"type list without its 0", book(),
         [&](Bytes& b) {
             // Overwrite the 0 and everything after it with a type of no resources.
             size_t end = table(b) + 2;
             while (platform::ReadLE16(b.data() + end)) end += 8 + platform::ReadLE16(b.data() + end + 2) * 12;
             // The walk stopped on the type word 0, so cutting here removes that 0 and whatever
             // came after it.
             b.resize(end);
             // Each record is type 0x8001 with count 0. Bit 15 avoids a name lookup and the count
             // adds no resources, so the reader moves on in steps of 8 until the file ends without
             // a 0.
             for (int i = 0; i < 8; ++i) b.insert(b.end(), {0x01, 0x80, 0, 0, 0, 0, 0, 0});
         },
         kExe16ErrReadingResourceTypes},
        {"resource count past the end", book(),
         [&](Bytes& b) { platform::WriteLE16(b.data() + typeRecord(b) + 2, 0xFFFF); }, kExe16ErrReadingResourceTypes},
        {"type name past the end", book(),
         [&](Bytes& b) { platform::WriteLE16(b.data() + typeRecord(b), 0x7FFF); }, kExe16ErrReadingTypeName},
        {"type name longer than the file", book(),
         [&](Bytes& b) {
             // Turns the last byte of the file into a name length of 255 with no characters behind
             // it.
             b.back() = 0xFF;
             // Points the type id at that last byte, as an offset from the resource table. The
             // name's start is inside the file and only its length runs out, unlike the case
             // before.
             platform::WriteLE16(b.data() + typeRecord(b), static_cast<uint16_t>(b.size() - 1 - table(b)));
         },
         kExe16ErrReadingTypeName},
        {"resource name past the end", book(),
         [&](Bytes& b) { platform::WriteLE16(b.data() + typeRecord(b) + 8 + 6, 0x7FFF); },
         kExe16ErrReadingResourceName},
        {"lengths past the end", [] {
             NeWriter w = PictureBook();
             for (auto& type : w.types)
                 for (auto& r : type.resources) r.lengthUnits = 0xFFFF;
             return w;
         }, none, 0},
        {"offsets past the end", [] {
             NeWriter w = PictureBook(15);
             for (auto& type : w.types)
                 for (auto& r : type.resources) r.offsetUnits = 0xFFFF, r.lengthUnits = 0xFFFF;
             return w;
         }, none, 0},
        {"bundles past wEntrySize", [] {
             NeWriter w = PictureBook();
             netest::FixedBundle(w.entryTable, 1, {{0, 1}, {0, 2}});
             // The table is 8 bytes long: the count, the segment byte and two entries of three
             // bytes. The reader has to stop at wEntrySize and not at the claimed count.
             w.entryTable[0] = 200; // claims 200 entries, has 2
             w.endEntryTable = false;
             return w;
         }, none, 0},
        {"huge wEntrySize", book(), [](Bytes& b) { platform::WriteLE16(b.data() + 0x80 + 6, 0xFFFF); },
         kExe16ErrReadingEntryTable},
        {"segment table past the end", book(), [](Bytes& b) { platform::WriteLE16(b.data() + 0x80 + 28, 0xFFFF); },
         kExe16ErrReadingSegmentTable},
        {"string block of one huge length", [] {
             NeWriter w = PictureBook(0);
             // The second string block, two bytes long at shift 0, with a length byte that claims
             // 255 characters.
             w.types[0].resources[1].bytes = {0xFF, 'a'};
             return w;
         }, none, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.make().Build();
        c.spoil(bytes);
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        extract::Exe16Image image;
        EXPECT_EQ(extract::ReadExe16(file, image), c.step) << c.what;
        // Runs the same bytes through the walk over the objects, which must agree with the plain
        // reader on the step.
        EXPECT_EQ(FuzzExe16(bytes.data(), bytes.size()), c.step) << c.what;
    }

    // What the reads give for the shifted and the lying records.
    ComPtr<IExe16Info> info = ReadBook(PictureBook(15).Build());
    ComPtr<IExe16Resource> found;
    ASSERT_EQ(info->FindResource(VARIANT::Bstr("JPEG"), I2(0x8007), found.ReleaseAndGetAddressOf()), S_OK);
    int32_t offset = 0, length = 0;
    found->get_wOffset(&offset);
    found->get_wLength(&length);
    // One unit is 32768 bytes at this shift, so even the small JPEG takes a whole one.
    EXPECT_EQ(length, 1 << 15);
    EXPECT_EQ(offset % (1 << 15), 0);
    EXPECT_EQ(Bits(found.Get()), Padded(JpegBytes(), 15));

    NeWriter lying = PictureBook(15);
    lying.types[3].resources[0].offsetUnits = 0xFFFF;
    lying.types[3].resources[0].lengthUnits = 0xFFFF;
    info = ReadBook(lying.Build());
    ASSERT_EQ(info->FindResource(VARIANT::Bstr("JPEG"), I2(0x8007), found.ReleaseAndGetAddressOf()), S_OK);
    found->get_wOffset(&offset);
    // 65535 * 32768 = 2147450880. At shift 16 the product would be 0xFFFF0000, too large for the
    // signed property, which is why 15 is the limit.
    EXPECT_EQ(offset, 0x7FFF8000); // the largest that fits, and still a signed 32-bit value
    HRESULT hr = S_OK;
    // Offset plus length is 0xFFFF0000 here, more than a signed 32-bit sum can hold. The read must
    // still end in error 720 instead of wrapping round to a range inside the file.
    EXPECT_TRUE(Bits(found.Get(), &hr).empty());
    EXPECT_EQ(hr, kCantRead);
    TakeError();
}
