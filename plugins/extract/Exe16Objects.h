// Inside Extract: the interfaces through which Exe16Info fills its children, the file a book was
// read from, and the makers of the objects. Only Exe16Info is creatable from outside; tests and
// the fuzz target link the objects directly to read books held in memory.
#pragma once

#include "plugins/extract/ExtractInterfaces.h"
#include "platform/file/file.h"

#include <memory>
#include <string>
#include <vector>

namespace extract {

// A property read of the objects: the member converted into *value.
template <class T, class V>
HRESULT GetValue(const T& member, V* value)
{
    if (!value) return E_POINTER;
    *value = static_cast<V>(member);
    return S_OK;
}

using platform::com::IUnknown;

// The file a picture book was read from, opened again whenever a resource's bytes are asked for.
class Exe16Source {
public:
    virtual ~Exe16Source() = default;
    virtual const std::string& Name() const = 0;
    // Null when the file cannot be opened.
    virtual std::unique_ptr<CFile> Open() const = 0;
};
using Exe16SourcePtr = std::shared_ptr<const Exe16Source>;

// A file on disk, opened for reading with writers kept out.
Exe16SourcePtr DiskSource(std::string path);
// Bytes held in memory under a name.
Exe16SourcePtr MemorySource(std::string name, std::vector<uint8_t> bytes);

struct IExe16SetBinaryDataOldHeader : IUnknown {
    static constexpr GUID kIID{0x9F710880, 0x9408, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    virtual HRESULT SetOldHeaderInfo(const uint8_t* record) = 0; // 64 bytes
};

struct IExe16SetBinaryDataNewHeader : IUnknown {
    static constexpr GUID kIID{0x9F710881, 0x9408, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    virtual HRESULT SetNewHeaderInfo(const uint8_t* record) = 0; // 64 bytes
};

struct IExe16SetBinaryDataEntryTable : IUnknown {
    static constexpr GUID kIID{0x9F710883, 0x9408, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    // count 0 gives an empty table; bytes missing for a count above 0 give 719.
    virtual HRESULT SetEntryTable(int32_t count, const uint8_t* bytes) = 0;
};

struct IExe16SetBinaryDataEntryPoint : IUnknown {
    static constexpr GUID kIID{0xCF2F5C80, 0x9439, 0x11D2, {0xAC, 0x13, 0x48, 0x54, 0xE8, 0x28, 0x77, 0xBF}};
    virtual HRESULT SetEntryPointData(uint16_t ordinal, int32_t isFixed, uint8_t flags, uint16_t int3F,
                                      uint8_t segNumber, uint16_t segOffset) = 0;
};

// A missing table (null) gives E_POINTER, an empty one S_FALSE.
struct IExe16SetBinaryDataRTypes : IUnknown {
    static constexpr GUID kIID{0xD414A460, 0x65CD, 0x11D3, {0x9B, 0xC3, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
    virtual HRESULT SetResourceData(const Exe16SourcePtr& source, uint16_t shiftCount,
                                    const std::vector<tgRESTYPE>* types) = 0;
};

struct IExe16SetBinaryRType : IUnknown {
    static constexpr GUID kIID{0xD414A461, 0x65CD, 0x11D3, {0x9B, 0xC3, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
    virtual HRESULT SetResourceType(const Exe16SourcePtr& source, uint16_t shiftCount, const tgRESTYPE* type) = 0;
};

struct IExe16SetBinaryResources : IUnknown {
    static constexpr GUID kIID{0xD414A462, 0x65CD, 0x11D3, {0x9B, 0xC3, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
    virtual HRESULT SetResourceData(const Exe16SourcePtr& source, uint16_t shiftCount,
                                    const std::vector<RESINFO>* records) = 0;
};

// On each resource, beside IExe16BinaryResourceInfo: the record with the file it came from.
struct IExe16SetResourceSource : IUnknown {
    static constexpr GUID kIID{0x5E0B7C31, 0x2A4D, 0x4F60, {0x9C, 0x1E, 0x7A, 0x52, 0x3B, 0x64, 0x10, 0x01}};
    virtual HRESULT SetResourceSource(const Exe16SourcePtr& source, uint16_t shiftCount, PRESINFO record) = 0;
};

// On Exe16Info: ReadFile from any source (ReadFile itself reads the named file on disk).
struct IExe16ReadSource : IUnknown {
    static constexpr GUID kIID{0x5E0B7C31, 0x2A4D, 0x4F60, {0x9C, 0x1E, 0x7A, 0x52, 0x3B, 0x64, 0x10, 0x02}};
    virtual HRESULT ReadSource(const Exe16SourcePtr& source) = 0;
};

// One entry of the entry table as the bundles give it.
struct Exe16Entry {
    uint16_t ordinal = 0;
    int32_t isFixed = 0;
    uint8_t flags = 0;
    uint16_t int3F = 0;
    uint8_t segNumber = 0;
    uint16_t segOffset = 0;
};
// The entries of size bytes of bundles, never reading past them: a bundle header cut by the end
// ends the walk, and a bundle cut by the end yields only its whole entries.
std::vector<Exe16Entry> ReadEntryBundles(const uint8_t* bytes, size_t size);

// Sets the thread's error information for an error number and returns its code. Errors of
// reading (up to 718) name Exe16Info's ProgID as their source, the others none.
HRESULT Exe16Fail(int number);

HRESULT CreateExe16Info(const IID& iid, void** out);
// The class factory of Exe16Info, for the server's class table.
HRESULT GetExe16InfoFactory(const IID& iid, void** out);
HRESULT CreateExe16OldHeader(const IID& iid, void** out);
HRESULT CreateExe16NewHeader(const IID& iid, void** out);
HRESULT CreateExe16EntryTable(const IID& iid, void** out);
HRESULT CreateExe16EntryPoint(const IID& iid, void** out);
HRESULT CreateExe16ResourceTypes(const IID& iid, void** out);
HRESULT CreateExe16ResourceType(const IID& iid, void** out);
HRESULT CreateExe16Resources(const IID& iid, void** out);
HRESULT CreateExe16Resource(const IID& iid, void** out);

} // namespace extract
