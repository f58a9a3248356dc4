// The header objects, the entry table and its entry points.
#include "plugins/extract/Exe16Objects.h"
#include "plugins/extract/Exe16Reader.h"

#include <array>
#include <cstring>

namespace extract {

using namespace platform::com;
using platform::ReadLE16;
using platform::ReadLE32;
using platform::WriteLE16;
using platform::WriteLE32;

namespace {

// A 64-byte header record whose fields are read and written in place, little-endian.
class HeaderRecord {
protected:
    // Offsets are not checked here; they come only from the field macros below. The furthest
    // fields, 16 bits at offset 62 and 32 bits at offset 60, both end exactly at byte 64. The
    // value is passed on as signed, so a stored 0xFFFF is read as -1.
    HRESULT Get16(size_t offset, int16_t* value) const
    {
        if (!value) return E_POINTER;
        *value = static_cast<int16_t>(ReadLE16(m_record.data() + offset));
        return S_OK;
    }
    HRESULT Put16(size_t offset, int16_t value)
    {
        // The cast to unsigned keeps the bit pattern: -1 is stored as FF FF and is read back as
        // -1.
        WriteLE16(m_record.data() + offset, static_cast<uint16_t>(value));
        return S_OK;
    }
    // A single byte is widened without a sign, so the caller gets 0 to 255 and never a negative
    // number.
    HRESULT Get8(size_t offset, int16_t* value) const
    {
        if (!value) return E_POINTER;
        *value = m_record[offset];
        return S_OK;
    }
    HRESULT Put8(size_t offset, int16_t value)
    {
        // Only the low byte is kept: 300 (0x12C) is stored as 0x2C and reads back as 44.
        m_record[offset] = static_cast<uint8_t>(value);
        return S_OK;
    }
    HRESULT Get32(size_t offset, int32_t* value) const
    {
        if (!value) return E_POINTER;
        *value = static_cast<int32_t>(ReadLE32(m_record.data() + offset));
        return S_OK;
    }
    HRESULT Put32(size_t offset, int32_t value)
    {
        WriteLE32(m_record.data() + offset, static_cast<uint32_t>(value));
        return S_OK;
    }
    // Takes kHeaderSize bytes whatever the caller has, so the pointer must lead to a full record.
    // A null pointer leaves the present record untouched.
    HRESULT Copy(const uint8_t* record)
    {
        if (!record) return E_POINTER;
        std::memcpy(m_record.data(), record, kHeaderSize);
        return S_OK;
    }

    std::array<uint8_t, kHeaderSize> m_record{};
};

// Each macro writes the getter and setter of one property, tying its name to a byte offset in the
// record. A wrong offset still compiles and silently reads a neighbouring field, so check it
// against the width of the field before it.
#define FIELD16(name, offset)                                                                      \
    HRESULT get_##name(int16_t* value) override { return Get16(offset, value); }                  \
    HRESULT put_##name(int16_t value) override { return Put16(offset, value); }
// The property is 16 bits wide although the field is one byte, so the next field may start at the
// following offset.
#define FIELD8(name, offset)                                                                       \
    HRESULT get_##name(int16_t* value) override { return Get8(offset, value); }                   \
    HRESULT put_##name(int16_t value) override { return Put8(offset, value); }
#define FIELD32(name, offset)                                                                      \
    HRESULT get_##name(int32_t* value) override { return Get32(offset, value); }                  \
    HRESULT put_##name(int32_t value) override { return Put32(offset, value); }

// The record functions are inherited privately: users of the object reach the bytes only through
// the properties and the setter that fills the whole record.
class Exe16OldHeader : public ComObject<IExe16OldHeader, IExe16SetBinaryDataOldHeader, ISupportErrorInfo>,
                       private HeaderRecord {
public:
    HRESULT SetOldHeaderInfo(const uint8_t* record) override { return Copy(record); }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        // S_FALSE is itself a success code, so callers must compare with S_OK. The interface that
        // fills the record is answered with S_FALSE.
        return iid == IExe16OldHeader::kIID ? S_OK : S_FALSE;
    }

    // Bytes 28 to 59 have no property. They are still copied with the record and stay as they were
    // when a property is written.
    FIELD16(wFileSignature, 0)
    FIELD16(wLengthMod512, 2)
    FIELD16(wLength, 4)
    FIELD16(wRelocationTableItems, 6)
    FIELD16(wHeaderSize, 8)
    FIELD16(wMinAbove, 10)
    FIELD16(wDesiredAbove, 12)
    FIELD16(wStackDisplacement, 14)
    FIELD16(wSP, 16)
    FIELD16(wCheckSum, 18)
    FIELD16(wIP, 20)
    FIELD16(wCodeDisplacement, 22)
    FIELD16(wFirstRelocationItem, 24)
    FIELD16(wOverlayNumber, 26)
    FIELD32(lNewExeOffset, 60)
};

class Exe16NewHeader : public ComObject<IExe16NewHeader, IExe16SetBinaryDataNewHeader, ISupportErrorInfo>,
                       private HeaderRecord {
public:
    HRESULT SetNewHeaderInfo(const uint8_t* record) override { return Copy(record); }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IExe16NewHeader::kIID ? S_OK : S_FALSE;
    }

    // These fields cover all 64 bytes without a gap or overlap. For example, lChecksum takes bytes
    // 8 to 11, so wFlags follows at 12.
    FIELD16(wNewSignature, 0)
    FIELD8(cLinkerVer, 2)
    FIELD8(cLinkerRev, 3)
    FIELD16(wEntryOffset, 4)
    FIELD16(wEntrySize, 6)
    FIELD32(lChecksum, 8)
    FIELD16(wFlags, 12)
    FIELD16(wAutoDataSegment, 14)
    FIELD16(wHeapInit, 16)
    FIELD16(wStackInit, 18)
    FIELD16(wIPInit, 20)
    FIELD16(wCSInit, 22)
    FIELD16(wSPInit, 24)
    FIELD16(wSSInit, 26)
    FIELD16(wSegEntries, 28)
    FIELD16(wModEntries, 30)
    FIELD16(wNonResSize, 32)
    FIELD16(wSegOffset, 34)
    FIELD16(wResourceOffset, 36)
    FIELD16(wResOffset, 38)
    FIELD16(wModOffset, 40)
    FIELD16(wImportOffset, 42)
    FIELD32(lNonResOffset, 44)
    FIELD16(wMoveableEntry, 48)
    FIELD16(wAlign, 50)
    FIELD16(wResourceSegs, 52)
    FIELD8(bExeType, 54)
    FIELD8(bAdditionalFlags, 55)
    FIELD16(wFastOffset, 56)
    FIELD16(wFastSize, 58)
    FIELD16(wReserved, 60)
    FIELD16(wExpVersion, 62)
};

#undef FIELD16
#undef FIELD8
#undef FIELD32

class Exe16EntryPoint : public ComObject<IExe16EntryPoint, IExe16SetBinaryDataEntryPoint, ISupportErrorInfo> {
public:
    // Sets all the values of one entry at once. SetEntryTable calls it on a new object before that
    // object is placed in the table, so users of the table do not meet a half-filled entry.
    HRESULT SetEntryPointData(uint16_t ordinal, int32_t isFixed, uint8_t flags, uint16_t int3F, uint8_t segNumber,
                              uint16_t segOffset) override
    {
        m_ordinal = ordinal;
        m_isFixed = isFixed;
        m_flags = flags;
        m_int3F = int3F;
        m_segNumber = segNumber;
        m_segOffset = segOffset;
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IExe16EntryPoint::kIID ? S_OK : S_FALSE;
    }

    HRESULT get_bFlags(uint8_t* value) override { return GetValue(m_flags, value); }
    HRESULT put_bFlags(uint8_t value) override { return m_flags = value, S_OK; }
    HRESULT get_wINT3F(int16_t* value) override { return GetValue(m_int3F, value); }
    // The comma expression stores the value first and then yields S_OK as the result. Words are
    // kept unsigned, and the cast preserves the bits of a negative argument.
    HRESULT put_wINT3F(int16_t value) override { return m_int3F = static_cast<uint16_t>(value), S_OK; }
    HRESULT get_bSegNumber(uint8_t* value) override { return GetValue(m_segNumber, value); }
    HRESULT put_bSegNumber(uint8_t value) override { return m_segNumber = value, S_OK; }
    HRESULT get_wSegOffset(int16_t* value) override { return GetValue(m_segOffset, value); }
    HRESULT put_wSegOffset(int16_t value) override { return m_segOffset = static_cast<uint16_t>(value), S_OK; }
    HRESULT get_IsFixed(int32_t* value) override { return GetValue(m_isFixed, value); }
    HRESULT put_IsFixed(int32_t value) override { return m_isFixed = value, S_OK; }

private:
    uint16_t m_ordinal = 0;
    int32_t m_isFixed = 0;
    uint8_t m_flags = 0;
    uint16_t m_int3F = 0;
    uint8_t m_segNumber = 0;
    uint16_t m_segOffset = 0;
};

constexpr uint8_t kUnusedBundle = 0x00;
constexpr uint8_t kMovableBundle = 0xFF;
constexpr size_t kMovableEntrySize = 6;
constexpr size_t kFixedEntrySize = 3;

// Holds one object per entry as a VARIANT, in file order. Unused ordinals have no element, so an
// index here is a position and not an ordinal: after a leading unused bundle of two, item 1 is the
// entry with ordinal 3.
class Exe16EntryTable : public ComObject<IExe16EntryTable, IExe16SetBinaryDataEntryTable, ISupportErrorInfo> {
public:
    HRESULT SetEntryTable(int32_t count, const uint8_t* bytes) override
    {
        // A null pointer is accepted with a count of zero, which gives an empty table. The count
        // is in bytes, not entries.
        if (count < 0 || (count > 0 && !bytes)) return Exe16Fail(kExe16ErrCantCountEntryTable);
        // The new list is built aside and moved in only at the end, so a failure on the way leaves
        // the former entries in place.
        std::vector<VARIANT> entries;
        HRESULT hr = S_OK;
        for (const Exe16Entry& e : ReadEntryBundles(bytes, static_cast<size_t>(count))) {
            ComPtr<IExe16SetBinaryDataEntryPoint> point;
            ComPtr<IExe16EntryPoint> automation;
            hr = CreateExe16EntryPoint(IExe16SetBinaryDataEntryPoint::kIID, point.OutPtr());
            if (SUCCEEDED(hr))
                hr = point->SetEntryPointData(e.ordinal, e.isFixed, e.flags, e.int3F, e.segNumber, e.segOffset);
            // The object is filled through its setter interface, but the table keeps the
            // automation interface, the one that has the properties.
            if (SUCCEEDED(hr)) hr = point.As(automation);
            if (FAILED(hr)) return hr;
            entries.push_back(VARIANT::Dispatch(automation.Get()));
        }
        if (FAILED(hr)) return hr;
        m_entries = std::move(entries);
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IExe16EntryTable::kIID ? S_OK : S_FALSE;
    }

    HRESULT get_Count(int32_t* count) override { return GetValue(m_entries.size(), count); }
    HRESULT get_Item(int32_t index, VARIANT* item) override
    {
        if (!item) return E_POINTER;
        // Indexes start at 1. The sign is tested before the cast, as a negative index would
        // otherwise become a huge unsigned number. A bad index also sets the item to a null
        // object, so the caller does not keep an old value.
        if (index < 1 || static_cast<size_t>(index) > m_entries.size()) {
            *item = VARIANT::Unknown(nullptr);
            return E_INVALIDARG;
        }
        *item = m_entries[static_cast<size_t>(index) - 1];
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** enumerator) override
    {
        if (!enumerator) return E_POINTER;
        return CreateVariantEnumerator(m_entries, enumerator);
    }

private:
    std::vector<VARIANT> m_entries;
};

} // namespace

// Walks bundles of a count byte, an indicator byte and that many entries. A zero count ends the
// table. The indicator tells the entry form and, for fixed entries, is itself the segment number.
// The bytes 02 00 01 FF 01 CD 3F 03 10 00 skip ordinals 1 and 2, then give ordinal 3 as movable,
// with flags 1, segment 3 and offset 0x0010.
std::vector<Exe16Entry> ReadEntryBundles(const uint8_t* bytes, size_t size)
{
    std::vector<Exe16Entry> entries;
    uint16_t ordinal = 1;
    size_t position = 0;
    // The subtraction cannot wrap, because position only moves past bytes already known to be
    // there. With size zero the pointer is never read, so it may be null.
    while (size - position >= 2) {
        const uint8_t count = bytes[position];
        const uint8_t indicator = bytes[position + 1];
        if (count == 0) break;
        position += 2;
        // An unused bundle carries no entry bytes. It only advances the ordinal, so the entries
        // after it keep their right numbers.
        if (indicator == kUnusedBundle) {
            ordinal = static_cast<uint16_t>(ordinal + count);
            continue;
        }
        const size_t entrySize = indicator == kMovableBundle ? kMovableEntrySize : kFixedEntrySize;
        for (uint8_t i = 0; i < count; ++i, ordinal = static_cast<uint16_t>(ordinal + 1)) {
            // A table cut off inside a bundle is no error: the complete entries read so far are
            // returned.
            if (size - position < entrySize) return entries;
            const uint8_t* e = bytes + position;
            if (indicator == kMovableBundle)
                entries.push_back({ordinal, 0, e[0], ReadLE16(e + 1), e[3], ReadLE16(e + 4)});
            else
                entries.push_back({ordinal, 1, e[0], 0, indicator, ReadLE16(e + 1)});
            position += entrySize;
        }
    }
    return entries;
}

// The classes are local to this file, so these functions are how other code creates them, asking
// for the interface it needs.
HRESULT CreateExe16OldHeader(const IID& iid, void** out) { return CreateComObject<Exe16OldHeader>(iid, out); }
HRESULT CreateExe16NewHeader(const IID& iid, void** out) { return CreateComObject<Exe16NewHeader>(iid, out); }
HRESULT CreateExe16EntryTable(const IID& iid, void** out) { return CreateComObject<Exe16EntryTable>(iid, out); }
HRESULT CreateExe16EntryPoint(const IID& iid, void** out) { return CreateComObject<Exe16EntryPoint>(iid, out); }

} // namespace extract
