/*
 * Turns the bytes of a 16-bit NE executable into an Exe16Image, or into the error number of the
 * step that failed. ReadExe16 clears the image and calls ReadStructure, which follows the offsets
 * from the MZ header to the NE header, then to the entry and segment tables, and ends in
 * ReadResourceTable for types, records and names. File reads go through one BoundedReader, so the
 * steps need no length checks of their own. A failure ends the walk at once, and whatever was
 * filled before it stays in the image.
 */
#include "plugins/extract/Exe16Reader.h"

#include <new>

namespace extract {

using platform::ReadLE16;
using platform::ReadLE32;

namespace {

constexpr uint64_t kTypeRecordSize = 8;
constexpr uint64_t kResourceRecordSize = 12;

// Reads at absolute positions, refusing anything that would reach past the end of the file.
class BoundedReader {
public:
    // The length is taken once, for all later checks. A CFileException thrown here is not turned
    // into false as in ReadAt; it travels up to ReadExe16.
    explicit BoundedReader(CFile& file) : m_file(file), m_length(file.GetLength()) {}

    // Testing position first keeps the subtraction from wrapping, and position + count is never
    // formed. In a file of 100 bytes, position 90 takes a count of 10 but not 11, and position 100
    // takes only 0.
    bool Fits(uint64_t position, uint64_t count) const { return position <= m_length && count <= m_length - position; }

    bool ReadAt(uint64_t position, void* buffer, uint64_t count)
    {
        if (!Fits(position, count)) return false;
        // An empty vector may hand over a null buffer, so a read of nothing ends before the file
        // is touched.
        if (count == 0) return true;
        try {
            m_file.Seek(static_cast<LONGLONG>(position), CFile::begin);
            m_file.ReadExact(buffer, static_cast<UINT>(count));
        } catch (const CFileException&) {
            return false;
        }
        return true;
    }

    // Reads count bytes into a new vector, allocated only once they are known to exist.
    bool ReadBytes(uint64_t position, uint64_t count, std::vector<uint8_t>& out)
    {
        if (!Fits(position, count)) return false;
        out.resize(static_cast<size_t>(count));
        return ReadAt(position, out.data(), count);
    }

    // A name: a length byte and that many characters.
    bool ReadName(uint64_t position, std::string& name)
    {
        uint8_t length = 0;
        if (!ReadAt(position, &length, 1) || !Fits(position + 1, length)) return false;
        name.assign(length, '\0');
        return ReadAt(position + 1, name.data(), length);
    }

private:
    CFile& m_file;
    uint64_t m_length;
};

// Walks the table twice: first over the type headers alone to learn their number, then again to
// fill a list of that size with types and records. Names come last, through offsets that may point
// anywhere from the table's start on.
int ReadResourceTable(BoundedReader& in, uint64_t table, Exe16Image& image)
{
    uint8_t word[2];
    if (!in.ReadAt(table, word, 2)) return kExe16ErrReadingResourceShiftCount;
    image.shiftCount = ReadLE16(word);
    if (image.shiftCount > kMaxShiftCount) return kExe16ErrReadingResourceShiftCount;

    // Count the types up to the terminating 0. Each step moves at least one record on, and a
    // record past the end fails, so the walk ends within the file.
    uint8_t record[kTypeRecordSize];
    uint64_t position = table + 2;
    size_t typeCount = 0;
    for (;;) {
        if (!in.ReadAt(position, record, kTypeRecordSize)) return kExe16ErrReadingResourceTypes;
        if (ReadLE16(record) == 0) break;
        // A type with 3 records moves the position by 8 + 3 * 12 = 44 bytes.
        position += kTypeRecordSize + ReadLE16(record + 2) * kResourceRecordSize;
        ++typeCount;
    }

    image.resourceTypes.assign(typeCount, tgRESTYPE{});
    position = table + 2;
    for (tgRESTYPE& type : image.resourceTypes) {
        if (!in.ReadAt(position, record, kTypeRecordSize)) return kExe16ErrReadingResourceTypes;
        type.wType = ReadLE16(record);
        type.wCount = ReadLE16(record + 2);
        type.lReserved = static_cast<int32_t>(ReadLE32(record + 4));
        position += kTypeRecordSize;
        std::vector<uint8_t> records;
        if (!in.ReadBytes(position, type.wCount * kResourceRecordSize, records))
            return kExe16ErrReadingResourceInfo;
        position += records.size();
        type.pResInfoArray.resize(type.wCount);
        for (size_t i = 0; i < type.wCount; ++i) {
            const uint8_t* r = records.data() + i * kResourceRecordSize;
            RESINFO& info = type.pResInfoArray[i];
            info.wOffset = ReadLE16(r);
            info.wLength = ReadLE16(r + 2);
            info.wFlags = ReadLE16(r + 4);
            info.wID = ReadLE16(r + 6);
        }
    }

    // Names lie at offsets from the table's start; bit 15 marks an integer instead.
    for (tgRESTYPE& type : image.resourceTypes) {
        // wType and wID keep their stored value after the name is read, so for named entries they
        // remain the offset of the name.
        if (!(type.wType & 0x8000)) {
            std::string name;
            if (!in.ReadName(table + type.wType, name)) return kExe16ErrReadingTypeName;
            type.pResourceType = std::move(name);
        }
        for (RESINFO& info : type.pResInfoArray) {
            if (info.wID & 0x8000) continue;
            std::string name;
            if (!in.ReadName(table + info.wID, name)) return kExe16ErrReadingResourceName;
            info.pResourceName = std::move(name);
        }
    }
    return 0;
}

int ReadStructure(CFile& file, Exe16Image& image)
{
    BoundedReader in(file);
    if (!in.ReadAt(0, image.oldHeader.data(), kHeaderSize)) return kExe16ErrReadingOldHeader;
    const uint8_t* old = image.oldHeader.data();
    if (ReadLE16(old + mz::wFileSignature) != kMzSignature) return kExe16ErrOldHeaderNotValid;

    if (ReadLE16(old + mz::wFirstRelocationItem) < kMinNewExeRelocationItem) return kExe16ErrOldHeaderOnly;
    const int32_t newExeOffset = static_cast<int32_t>(ReadLE32(old + mz::lNewExeOffset));
    // A stored offset of 0x80000000 or more turns negative here and would become a huge position
    // in the cast below.
    if (newExeOffset < 0) return kExe16ErrReadingNewHeader;
    const uint64_t base = static_cast<uint64_t>(newExeOffset);
    if (!in.ReadAt(base, image.newHeader.data(), kHeaderSize)) return kExe16ErrReadingNewHeader;
    const uint8_t* nh = image.newHeader.data();
    if (ReadLE16(nh + ne::wNewSignature) != kNeSignature) return kExe16ErrNewHeaderNotValid;

    // A resource-only library may have no entry table at all (wEntrySize 0).
    if (!in.ReadBytes(base + ReadLE16(nh + ne::wEntryOffset), ReadLE16(nh + ne::wEntrySize), image.entryTable))
        return kExe16ErrReadingEntryTable;

    // At most 65535 * 8 = 524280 bytes. With no segments the read is skipped, so wSegOffset is not
    // checked either.
    const uint64_t segmentBytes = ReadLE16(nh + ne::wSegEntries) * uint64_t{8};
    if (segmentBytes && !in.ReadBytes(base + ReadLE16(nh + ne::wSegOffset), segmentBytes, image.segmentTable))
        return kExe16ErrReadingSegmentTable;

    const uint16_t resourceOffset = ReadLE16(nh + ne::wResourceOffset);
    // Equal offsets leave no room for a resource table; the read then succeeds with an empty type
    // list.
    image.hasResourceTable = resourceOffset != ReadLE16(nh + ne::wResOffset);
    if (!image.hasResourceTable) return 0;
    return ReadResourceTable(in, base + resourceOffset, image);
}

} // namespace

int ReadExe16(CFile& file, Exe16Image& image)
{
    image = Exe16Image{};
    try {
        return ReadStructure(file, image);
    } catch (const CFileException&) {
        return kExe16ErrReadingOldHeader;
    } catch (const std::bad_alloc&) {
        // Covers an allocation failing in any step, not only that of the resource types.
        return kExe16ErrCantAllocResourceTypes;
    }
}

} // namespace extract
