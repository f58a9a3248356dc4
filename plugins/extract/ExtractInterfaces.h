// The binary contract of Extract, the reader of old picture books (16-bit NE resource libraries):
// the interfaces, ids and error numbers that the estimating program and the Extract server build
// against. Create `Exe16Info` by CLSID_Exe16Info or kExe16InfoProgId, ReadFile a book, then find
// resources (FindResource, GetResourceBits, freed with CoTaskMemFree) and strings
// (LoadStringResource).
//
// Texts cross as std::string holding the file's Windows-1252 bytes, unconverted. Automation
// values are platform::com::VARIANT; objects inside variants are VT_DISPATCH and answer
// QueryInterface for their interface. Null out pointers give E_POINTER. Failures set the thread's
// error information (platform::com::GetErrorInfo) with the texts of Exe16ErrorText.
#pragma once

#include "platform/com/com.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One resource record of a type (12 bytes in the file; the name replaces the 4 reserved bytes).
struct RESINFO {
    uint16_t wOffset = 0; // in units of 1 << shift
    uint16_t wLength = 0; // likewise
    uint16_t wFlags = 0;
    uint16_t wID = 0;                         // bit 15 set: an integer id
    std::optional<std::string> pResourceName; // set for named resources only
};
using PRESINFO = const RESINFO*;

// One resource type with its records.
struct tgRESTYPE {
    uint16_t wType = 0; // bit 15 set: an integer type
    uint16_t wCount = 0;
    int32_t lReserved = 0;
    std::optional<std::string> pResourceType; // set for named types only
    std::vector<RESINFO> pResInfoArray;       // wCount records
};

// Declares a read/write property: get_<name>(type*) and put_<name>(type).
#define EXE16_PROPERTY(type, name)                                                                 \
    virtual HRESULT get_##name(type* value) = 0;                                                   \
    virtual HRESULT put_##name(type value) = 0;

// The MZ header, one property per field (16-bit fields as signed 16-bit, bits copied).
struct IExe16OldHeader : platform::com::IUnknown {
    static constexpr GUID kIID{0xA7D513D3, 0x8DFC, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    EXE16_PROPERTY(int16_t, wFileSignature)
    EXE16_PROPERTY(int16_t, wLengthMod512)
    EXE16_PROPERTY(int16_t, wLength)
    EXE16_PROPERTY(int16_t, wRelocationTableItems)
    EXE16_PROPERTY(int16_t, wHeaderSize)
    EXE16_PROPERTY(int16_t, wMinAbove)
    EXE16_PROPERTY(int16_t, wDesiredAbove)
    EXE16_PROPERTY(int16_t, wStackDisplacement)
    EXE16_PROPERTY(int16_t, wSP)
    EXE16_PROPERTY(int16_t, wCheckSum)
    EXE16_PROPERTY(int16_t, wIP)
    EXE16_PROPERTY(int16_t, wCodeDisplacement)
    EXE16_PROPERTY(int16_t, wFirstRelocationItem)
    EXE16_PROPERTY(int16_t, wOverlayNumber)
    EXE16_PROPERTY(int32_t, lNewExeOffset)
};

// The NE header: 16-bit and 8-bit fields as signed 16-bit (8-bit fields zero-extended when read,
// only the low byte kept when written), the two 32-bit fields as signed 32-bit.
struct IExe16NewHeader : platform::com::IUnknown {
    static constexpr GUID kIID{0xA7D513D4, 0x8DFC, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    EXE16_PROPERTY(int16_t, wNewSignature)
    EXE16_PROPERTY(int16_t, cLinkerVer)
    EXE16_PROPERTY(int16_t, cLinkerRev)
    EXE16_PROPERTY(int16_t, wEntryOffset)
    EXE16_PROPERTY(int16_t, wEntrySize)
    EXE16_PROPERTY(int32_t, lChecksum)
    EXE16_PROPERTY(int16_t, wFlags)
    EXE16_PROPERTY(int16_t, wAutoDataSegment)
    EXE16_PROPERTY(int16_t, wHeapInit)
    EXE16_PROPERTY(int16_t, wStackInit)
    EXE16_PROPERTY(int16_t, wIPInit)
    EXE16_PROPERTY(int16_t, wCSInit)
    EXE16_PROPERTY(int16_t, wSPInit)
    EXE16_PROPERTY(int16_t, wSSInit)
    EXE16_PROPERTY(int16_t, wSegEntries)
    EXE16_PROPERTY(int16_t, wModEntries)
    EXE16_PROPERTY(int16_t, wNonResSize)
    EXE16_PROPERTY(int16_t, wSegOffset)
    EXE16_PROPERTY(int16_t, wResourceOffset)
    EXE16_PROPERTY(int16_t, wResOffset)
    EXE16_PROPERTY(int16_t, wModOffset)
    EXE16_PROPERTY(int16_t, wImportOffset)
    EXE16_PROPERTY(int32_t, lNonResOffset)
    EXE16_PROPERTY(int16_t, wMoveableEntry)
    EXE16_PROPERTY(int16_t, wAlign)
    EXE16_PROPERTY(int16_t, wResourceSegs)
    EXE16_PROPERTY(int16_t, bExeType)
    EXE16_PROPERTY(int16_t, bAdditionalFlags)
    EXE16_PROPERTY(int16_t, wFastOffset)
    EXE16_PROPERTY(int16_t, wFastSize)
    EXE16_PROPERTY(int16_t, wReserved)
    EXE16_PROPERTY(int16_t, wExpVersion)
};

// One exported entry point; the ordinal is kept but has no property.
struct IExe16EntryPoint : platform::com::IUnknown {
    static constexpr GUID kIID{0x8F6EE946, 0x90FA, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    EXE16_PROPERTY(uint8_t, bFlags)
    EXE16_PROPERTY(int16_t, wINT3F)
    EXE16_PROPERTY(uint8_t, bSegNumber)
    EXE16_PROPERTY(int16_t, wSegOffset)
    EXE16_PROPERTY(int32_t, IsFixed)
};

// The entry points in ordinal order. Item is 1-based; a bad index gives E_INVALIDARG and a
// VT_UNKNOWN variant holding null. _NewEnum gives an IEnumVARIANT over a copy.
struct IExe16EntryTable : platform::com::IUnknown {
    static constexpr GUID kIID{0x124F4D60, 0x9366, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get_Item(int32_t index, platform::com::VARIANT* item) = 0;
    virtual HRESULT get__NewEnum(platform::com::IUnknown** enumerator) = 0;
};

// One resource: offset and length in bytes (the stored values shifted by the alignment), and
// the name: the decimal number of an integer id ("12" for id 0x800C), else the stored name.
struct IExe16Resource : platform::com::IUnknown {
    static constexpr GUID kIID{0xEBD724E4, 0x9447, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    EXE16_PROPERTY(int32_t, wOffset)
    EXE16_PROPERTY(int32_t, wLength)
    EXE16_PROPERTY(int16_t, wFlags)
    EXE16_PROPERTY(int16_t, wID)
    virtual HRESULT get_ResourceName(std::string* value) = 0;
    virtual HRESULT put_ResourceName(const std::string& value) = 0;
};

// Lookups of both collections: by stored 16-bit id (integer ids carry bit 15: 0x8000 | number),
// by exact name, or with Item by variant: VT_I2 with bit 15 clear is a 1-based position, with bit
// 15 set an id; VT_BSTR a name; anything else E_INVALIDARG. Misses give
// kExe16ErrCantFindResourceType (types) or kExe16ErrCantFindResourceItem (resources).
struct IExe16Resources : platform::com::IUnknown {
    static constexpr GUID kIID{0xEBD724E2, 0x9447, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    virtual HRESULT get_Resource(int16_t id, IExe16Resource** resource) = 0;
    virtual HRESULT get_ResourceStr(const std::string& name, IExe16Resource** resource) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get_Item(const platform::com::VARIANT& index, platform::com::VARIANT* item) = 0;
    virtual HRESULT get__NewEnum(platform::com::IUnknown** enumerator) = 0;
};

struct IExe16ResourceType : platform::com::IUnknown {
    static constexpr GUID kIID{0xEBD724E3, 0x9447, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    EXE16_PROPERTY(int16_t, wType)
    EXE16_PROPERTY(int16_t, wCount)
    EXE16_PROPERTY(int32_t, lReserved)
    virtual HRESULT get_ResourceType(std::string* value) = 0; // empty for integer types
    virtual HRESULT put_ResourceType(const std::string& value) = 0;
    EXE16_PROPERTY(IExe16Resources*, Resources) // get adds a reference
};

struct IExe16ResourceTypes : platform::com::IUnknown {
    static constexpr GUID kIID{0xDC0F33C1, 0x943F, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    virtual HRESULT get_ResourceType(int16_t id, IExe16ResourceType** type) = 0;
    virtual HRESULT get_ResourceTypeStr(const std::string& name, IExe16ResourceType** type) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get_Item(const platform::com::VARIANT& index, platform::com::VARIANT* item) = 0;
    virtual HRESULT get__NewEnum(platform::com::IUnknown** enumerator) = 0;
};

// On every resource. GetResourceBits reads the resource's bytes from its file: *bytes must be
// null on entry (else E_POINTER); on success it receives count bytes from CoTaskMemAlloc, which
// the caller frees with CoTaskMemFree. On failure *bytes is null, *count 0, error
// kExe16ErrCantReadResource.
struct IExe16BinaryResourceInfo : platform::com::IUnknown {
    static constexpr GUID kIID{0xD414A463, 0x65CD, 0x11D3, {0x9B, 0xC3, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
    virtual HRESULT SetResourceData(const std::string& fileName, uint16_t shiftCount, PRESINFO record) = 0;
    virtual HRESULT GetResourceBits(uint32_t* count, uint8_t** bytes) = 0;
};

// The creatable object. Getters add a reference to the child; putters replace it. ReadFile
// reports every failure as kExe16ErrReadingOldHeader (0x80040258) and leaves the children as they
// were when a read fails.
struct IExe16Info : platform::com::IUnknown {
    static constexpr GUID kIID{0xEE3DB221, 0x65D0, 0x11D3, {0x9B, 0xC3, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
    EXE16_PROPERTY(IExe16OldHeader*, OldHeader)
    EXE16_PROPERTY(IExe16NewHeader*, NewHeader)
    virtual HRESULT get_Filename(std::string* value) = 0;
    virtual HRESULT ReadFile(const std::string& fileName) = 0;
    EXE16_PROPERTY(IExe16EntryTable*, EntryPointTable)
    EXE16_PROPERTY(IExe16ResourceTypes*, ResourceTypes)
    // type and resource: VT_I2 (integer ids with bit 15 set) or VT_BSTR names; else E_INVALIDARG.
    virtual HRESULT FindResource(const platform::com::VARIANT& type, const platform::com::VARIANT& resource,
                                 IExe16Resource** found) = 0;
    // String number n of the string table; a missing block fails (kExe16ErrCantFindResourceItem)
    // with an empty text, a block too short for n gives an empty text and S_OK.
    virtual HRESULT LoadStringResource(int16_t number, std::string* text) = 0;
};

#undef EXE16_PROPERTY

inline constexpr CLSID CLSID_Exe16Info{0x1EF00AE6, 0x8EAD, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
inline constexpr GUID LIBID_EXTRACTLib{0xA7D513C1, 0x8DFC, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
inline constexpr const char* kExe16InfoProgId = "Extract.Exe16Info.1";
inline constexpr const char* kExe16InfoVersionIndependentProgId = "Extract.Exe16Info";

// Error numbers; a failure returns 0x80040000 + number.
enum Exe16Error : int {
    kExe16ErrReadingExe16Info = 512,
    kExe16ErrReadingOldHeader = 600,
    kExe16ErrOldHeaderNotValid = 601,
    kExe16ErrOldHeaderOnly = 700,
    kExe16ErrReadingNewHeader = 701,
    kExe16ErrNewHeaderNotValid = 702,
    kExe16ErrInterpretingOldHeader = 703,
    kExe16ErrFileSeekFailed = 704,
    kExe16ErrFileReadFailed = 705,
    kExe16ErrAllocatingEntryTable = 706,
    kExe16ErrReadingEntryTable = 707,
    kExe16ErrAllocSegmentTable = 708,
    kExe16ErrReadingSegmentTable = 709,
    kExe16ErrReadingNameString = 710,
    kExe16ErrCantAllocName = 711,
    kExe16ErrReadingName = 712,
    kExe16ErrReadingResourceShiftCount = 713,
    kExe16ErrReadingResourceTypes = 714,
    kExe16ErrCantAllocResourceTypes = 715,
    kExe16ErrReadingResourceInfo = 716,
    kExe16ErrReadingTypeName = 717,
    kExe16ErrReadingResourceName = 718,
    kExe16ErrCantCountEntryTable = 719,
    kExe16ErrCantReadResource = 720,
    kExe16ErrCantFindResourceType = 721,
    kExe16ErrCantFindResourceItem = 722,
    kExe16ErrNoPictureBookAssigned = 723,
};

constexpr HRESULT Exe16ErrorCode(int number)
{
    return static_cast<HRESULT>(0x80040000u + static_cast<uint32_t>(number));
}

// The string-table text of an error number ("" for numbers outside the table).
inline const char* Exe16ErrorText(int number)
{
    switch (number) {
    case 512: return "IDS_ERROR_READING_EXE16INFO";
    case 600: return "IDS_ERROR_READING_OLDHEADER ";
    case 601: return "IDS_OLDHEADER_NOT_VALID";
    case 700: return "IDS_OLDHEADER_ONLY";
    case 701: return "IDS_ERROR_READING_NEWHEADER";
    case 702: return "IDS_NEWHEADER_NOT_VALID";
    case 703: return "IDS_ERROR_INTERPRETING_OLDHEADER";
    case 704: return "IDS_FILE_SEEK_FAILED";
    case 705: return "IDS_FILE_READ_FAILED";
    case 706: return "IDS_ERROR_ALLOCATING_ENTRYTBL";
    case 707: return "IDS_ERROR_READING_ENTRY_TABLE";
    case 708: return "IDS_ERROR_ALLOC_SEGMENT_TABLE";
    case 709: return "IDS_ERROR_READING_SEGMENT_TABLE";
    case 710: return "IDS_ERROR_READING_NAME_STRING";
    case 711: return "IDS_CANT_ALLOC_NAME";
    case 712: return "IDS_ERROR_READING_NAME";
    case 713: return "IDS_ERROR_READING_RESOURCE_SHIFT_COUNT";
    case 714: return "IDS_ERROR_READING_RESOURCE_TYPES";
    case 715: return "IDS_CANT_ALLOC_RTYPES";
    case 716: return "IDS_ERROR_READING_RESOURCE_INFO";
    case 717: return "IDS_ERROR_READING_RTNAME";
    case 718: return "IDS_ERROR_READING_RNAME";
    case 719: return "IDS_CANT_COUNT_ENTRY_TABLE";
    case 720: return "IDS_CANT_READ_RESOURCE ";
    case 721: return "IDS_CANT_FIND_RESOURCE_TYPE";
    case 722: return "IDS_CANT_FIND_RESOURCE_ITEM";
    case 723: return "IDS_NO_PICTURE_BOOK_ASSIGNED";
    default: return "";
    }
}
