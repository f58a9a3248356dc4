// The resource side: the type collection, each type, its resource collection and each resource
// with its bytes.
#include "plugins/extract/Exe16Objects.h"
#include "plugins/extract/Exe16Reader.h"

#include <cstring>
#include <new>

namespace extract {

using namespace platform::com;

namespace {

// These overloads give both item interfaces one spelling for id and name, which lets EntryList be
// written once for types and resources.
HRESULT IdOf(IExe16ResourceType* type, int16_t* id) { return type->get_wType(id); }
HRESULT IdOf(IExe16Resource* resource, int16_t* id) { return resource->get_wID(id); }
HRESULT NameOf(IExe16ResourceType* type, std::string* name) { return type->get_ResourceType(name); }
HRESULT NameOf(IExe16Resource* resource, std::string* name) { return resource->get_ResourceName(name); }

// The entries of a collection with the lookups both collections share. Ids and names are asked
// of the entries themselves, so what a caller put into an entry is what the lookups see.
template <class Item>
class EntryList {
public:
    // missError is the number reported when a lookup by id or name finds nothing, so each
    // collection answers with its own error.
    explicit EntryList(int missError) : m_missError(missError) {}

    void Clear() { m_items.clear(); }
    // Callers pass a pointer whose own ComPtr ends right after the call, so the list has to hold a
    // reference of its own.
    void Add(Item* item) { m_items.emplace_back(item); }

    HRESULT Count(int32_t* count) const
    {
        if (!count) return E_POINTER;
        *count = static_cast<int32_t>(m_items.size());
        return S_OK;
    }

    // Searches from the front, so among entries with the same id the first one wins. An entry that
    // fails to tell its id is passed over. On a miss *out stays null and the thread's error
    // information is set.
    HRESULT ById(int16_t id, Item** out) const
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (const ComPtr<Item>& item : m_items) {
            int16_t itemId = 0;
            if (SUCCEEDED(IdOf(item.Get(), &itemId)) && itemId == id) return Hand(item, out);
        }
        return Exe16Fail(m_missError);
    }

    // Byte-for-byte comparison: names are Windows-1252 bytes as the file holds them.
    HRESULT ByName(const std::string& name, Item** out) const
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (const ComPtr<Item>& item : m_items) {
            std::string itemName;
            if (SUCCEEDED(NameOf(item.Get(), &itemName)) && itemName == name) return Hand(item, out);
        }
        return Exe16Fail(m_missError);
    }

    // Bit 15 of a VT_I2 decides between id and position. An iVal of 3 gives m_items[2], while
    // 0x8003 is looked up as an id. Position 0 or one beyond the last entry stays E_INVALIDARG,
    // whereas an unknown id or name gives the collection's miss error. On failure *out is left as
    // the null VT_UNKNOWN set at the start.
    HRESULT ItemOf(const VARIANT& index, VARIANT* out) const
    {
        if (!out) return E_POINTER;
        *out = VARIANT::Unknown(nullptr);
        ComPtr<Item> found;
        HRESULT hr = E_INVALIDARG;
        if (index.vt == VT_I2) {
            const uint16_t value = static_cast<uint16_t>(index.iVal);
            if (value & 0x8000)
                hr = ById(index.iVal, found.ReleaseAndGetAddressOf());
            else if (value >= 1 && value <= m_items.size())
                hr = Hand(m_items[value - 1], found.ReleaseAndGetAddressOf());
        } else if (index.vt == VT_BSTR) {
            hr = ByName(index.bstrVal, found.ReleaseAndGetAddressOf());
        }
        if (SUCCEEDED(hr)) *out = VARIANT::Dispatch(found.Get());
        return hr;
    }

    // The enumerator gets its own list of variants, so clearing or refilling the collection later
    // does not disturb a running enumeration. The entries themselves are shared, not cloned.
    HRESULT NewEnum(IUnknown** out) const
    {
        if (!out) return E_POINTER;
        std::vector<VARIANT> copy;
        copy.reserve(m_items.size());
        for (const ComPtr<Item>& item : m_items) copy.push_back(VARIANT::Dispatch(item.Get()));
        return CreateVariantEnumerator(std::move(copy), out);
    }

private:
    // Adds the reference that the caller of a lookup must release.
    static HRESULT Hand(const ComPtr<Item>& item, Item** out)
    {
        *out = item.Get();
        (*out)->AddRef();
        return S_OK;
    }

    std::vector<ComPtr<Item>> m_items;
    int m_missError;
};

// One resource, held as its position in the source rather than as bytes. SetResourceSource fixes
// offset, length, id and name; GetResourceBits opens the source anew on each call and reads with
// the values that the properties hold at that moment.
class Exe16Resource
    : public ComObject<IExe16Resource, IExe16BinaryResourceInfo, IExe16SetResourceSource, ISupportErrorInfo> {
public:
    HRESULT SetResourceData(const std::string& fileName, uint16_t shiftCount, PRESINFO record) override
    {
        return SetResourceSource(DiskSource(fileName), shiftCount, record);
    }

    // Copies what it needs out of the record, so the record may go away afterwards, while the
    // source is kept alive through the shared pointer. The arguments are checked before any member
    // changes, so a refused call leaves the resource as it was.
    HRESULT SetResourceSource(const Exe16SourcePtr& source, uint16_t shiftCount, PRESINFO record) override
    {
        if (!record || !source) return E_POINTER;
        // Larger shifts would not fit the 32-bit offset and length.
        if (shiftCount > kMaxShiftCount) return E_INVALIDARG;
        m_source = source;
        m_shiftCount = shiftCount;
        // The shift is done unsigned and turned signed afterwards. A wOffset of 0x0010 with shift
        // 4 gives byte 0x100; the largest case, 0xFFFF with shift 15, gives 0x7FFF8000 and still
        // fits.
        m_offset = static_cast<int32_t>(uint32_t{record->wOffset} << shiftCount);
        m_length = static_cast<int32_t>(uint32_t{record->wLength} << shiftCount);
        m_flags = static_cast<int16_t>(record->wFlags);
        m_id = static_cast<int16_t>(record->wID);
        // An integer id gets its number as text, so 0x8005 becomes "5" and a lookup by the name
        // "5" finds it. For a named resource m_id holds the wID with bit 15 clear.
        m_name = record->pResourceName ? *record->pResourceName : std::to_string(record->wID & 0x7FFF);
        return S_OK;
    }

    // Block and read flag live outside the try block so that the code after it can tell a complete
    // read from one that threw, and free a block that was allocated but not filled. The caller's
    // pointer is written only after success, so on failure it is still the null it came in with.
    HRESULT GetResourceBits(uint32_t* count, uint8_t** bytes) override
    {
        if (!count || !bytes || *bytes) return E_POINTER;
        *count = 0;
        uint8_t* block = nullptr;
        bool read = false;
        try {
            std::unique_ptr<CFile> file = m_source ? m_source->Open() : nullptr;
            // A resource without a source, or one whose file cannot be opened, ends up with no
            // file here and takes the same failure path as a bad range.
            const uint64_t fileLength = file ? file->GetLength() : 0;
            // Checked before anything is allocated: the bytes must lie inside the file.
            const bool inside = file && m_offset >= 0 && m_length >= 0 &&
                                static_cast<uint64_t>(m_offset) <= fileLength &&
                                static_cast<uint64_t>(m_length) <= fileLength - static_cast<uint64_t>(m_offset);
            // The offset was compared with the file length before the subtraction, which therefore
            // cannot wrap. The signs need testing too, because the putters accept negative values.
            // In a file of 1000 bytes, offset 900 with length 200 fails, as only 100 bytes remain.
            if (inside) block = static_cast<uint8_t*>(CoTaskMemAlloc(static_cast<size_t>(m_length)));
            if (block) {
                file->Seek(m_offset, CFile::begin);
                file->ReadExact(block, static_cast<UINT>(m_length));
                read = true;
            }
        } catch (const CFileException&) {
        } catch (const std::bad_alloc&) {
        }
        if (!read) {
            CoTaskMemFree(block);
            return Exe16Fail(kExe16ErrCantReadResource);
        }
        *bytes = block;
        *count = static_cast<uint32_t>(m_length);
        return S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        // Covers the two public interfaces; the internal IExe16SetResourceSource gets S_FALSE.
        return iid == IExe16Resource::kIID || iid == IExe16BinaryResourceInfo::kIID ? S_OK : S_FALSE;
    }

    HRESULT get_wOffset(int32_t* value) override { return GetValue(m_offset, value); }
    // Takes bytes, not shifted units: GetResourceBits uses the value as it stands and applies no
    // shift count.
    HRESULT put_wOffset(int32_t value) override { return m_offset = value, S_OK; }
    HRESULT get_wLength(int32_t* value) override { return GetValue(m_length, value); }
    HRESULT put_wLength(int32_t value) override { return m_length = value, S_OK; }
    HRESULT get_wFlags(int16_t* value) override { return GetValue(m_flags, value); }
    HRESULT put_wFlags(int16_t value) override { return m_flags = value, S_OK; }
    HRESULT get_wID(int16_t* value) override { return GetValue(m_id, value); }
    HRESULT put_wID(int16_t value) override { return m_id = value, S_OK; }
    HRESULT get_ResourceName(std::string* value) override { return GetValue(m_name, value); }
    HRESULT put_ResourceName(const std::string& value) override { return m_name = value, S_OK; }

private:
    Exe16SourcePtr m_source;
    uint16_t m_shiftCount = 0;
    int32_t m_offset = 0;
    int32_t m_length = 0;
    int16_t m_flags = 0;
    int16_t m_id = 0;
    std::string m_name;
};

// The resources of one type. The setter builds one Exe16Resource for each record, and the
// properties pass their lookups on to the shared EntryList.
class Exe16Resources : public ComObject<IExe16Resources, IExe16SetBinaryResources, ISupportErrorInfo> {
public:
    HRESULT SetResourceData(const Exe16SourcePtr& source, uint16_t shiftCount,
                            const std::vector<RESINFO>* records) override
    {
        if (!records) return E_POINTER;
        m_shiftCount = shiftCount;
        m_entries.Clear();
        // An empty list is no failure: the collection has been emptied, and S_FALSE tells the
        // caller that there was nothing to add.
        if (records->empty()) return S_FALSE;
        for (const RESINFO& record : *records) {
            ComPtr<IExe16SetResourceSource> resource;
            HRESULT hr = CreateExe16Resource(IExe16SetResourceSource::kIID, resource.OutPtr());
            // The object is filled through its setter interface first and then asked for
            // IExe16Resource, the interface the list stores. Only a resource that passed both
            // steps is added, in record order, which is what the 1-based positions of get_Item
            // rely on.
            if (SUCCEEDED(hr)) hr = resource->SetResourceSource(source, shiftCount, &record);
            ComPtr<IExe16Resource> automation;
            if (SUCCEEDED(hr)) hr = resource.As(automation);
            if (FAILED(hr)) return hr;
            m_entries.Add(automation.Get());
        }
        return S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IExe16Resources::kIID ? S_OK : S_FALSE;
    }

    HRESULT get_Resource(int16_t id, IExe16Resource** resource) override { return m_entries.ById(id, resource); }
    HRESULT get_ResourceStr(const std::string& name, IExe16Resource** resource) override
    {
        return m_entries.ByName(name, resource);
    }
    HRESULT get_Count(int32_t* count) override { return m_entries.Count(count); }
    HRESULT get_Item(const VARIANT& index, VARIANT* item) override { return m_entries.ItemOf(index, item); }
    HRESULT get__NewEnum(IUnknown** enumerator) override { return m_entries.NewEnum(enumerator); }

private:
    uint16_t m_shiftCount = 0;
    EntryList<IExe16Resource> m_entries{kExe16ErrCantFindResourceItem};
};

// One type with the collection of its resources. The collection is a separate object that callers
// can fetch, keep or replace.
class Exe16ResourceType : public ComObject<IExe16ResourceType, IExe16SetBinaryRType, ISupportErrorInfo> {
public:
    // A new type starts with an empty collection, which SetResourceType later fills in place.
    Exe16ResourceType() { CreateExe16Resources(IExe16Resources::kIID, m_resources.OutPtr()); }

    HRESULT SetResourceType(const Exe16SourcePtr& source, uint16_t shiftCount, const tgRESTYPE* type) override
    {
        if (!type) return E_POINTER;
        m_type = static_cast<int16_t>(type->wType);
        // The bits are copied into a signed value, so a count of 40000 reads back as -25536. The
        // collection's get_Count comes from its entries and does not depend on this field.
        m_count = static_cast<int16_t>(type->wCount);
        m_reserved = type->lReserved;
        // Integer types get an empty name, unlike integer resources, which carry their number as
        // text. They are therefore found by id, not by a name such as "5".
        m_name = type->pResourceType.value_or(std::string());
        ComPtr<IExe16SetBinaryResources> resources;
        // put_Resources may have installed another collection, so the setter interface is asked
        // for on each call. If the collection lacks it, the call fails after the fields above have
        // already been set.
        HRESULT hr = m_resources.As(resources);
        if (FAILED(hr)) return hr;
        hr = resources->SetResourceData(source, shiftCount, &type->pResInfoArray);
        // A type without resources is valid, so the S_FALSE of an empty list becomes S_OK.
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IExe16ResourceType::kIID ? S_OK : S_FALSE;
    }

    HRESULT get_wType(int16_t* value) override { return GetValue(m_type, value); }
    HRESULT put_wType(int16_t value) override { return m_type = value, S_OK; }
    HRESULT get_wCount(int16_t* value) override { return GetValue(m_count, value); }
    HRESULT put_wCount(int16_t value) override { return m_count = value, S_OK; }
    HRESULT get_lReserved(int32_t* value) override { return GetValue(m_reserved, value); }
    HRESULT put_lReserved(int32_t value) override { return m_reserved = value, S_OK; }
    HRESULT get_ResourceType(std::string* value) override { return GetValue(m_name, value); }
    HRESULT put_ResourceType(const std::string& value) override { return m_name = value, S_OK; }
    // The temporary ComPtr takes a reference and Detach passes it on, so the caller owns one and
    // the member keeps its own.
    HRESULT get_Resources(IExe16Resources** value) override
    {
        if (!value) return E_POINTER;
        *value = ComPtr<IExe16Resources>(m_resources).Detach();
        return S_OK;
    }
    HRESULT put_Resources(IExe16Resources* value) override
    {
        if (!value) return E_POINTER;
        m_resources = ComPtr<IExe16Resources>(value);
        return S_OK;
    }

private:
    int16_t m_type = 0;
    int16_t m_count = 0;
    int32_t m_reserved = 0;
    std::string m_name;
    ComPtr<IExe16Resources> m_resources;
};

// Top of the resource tree. SetResourceData creates the types, each type fills its own collection,
// and the same source pointer and shift count travel down to each resource.
class Exe16ResourceTypes : public ComObject<IExe16ResourceTypes, IExe16SetBinaryDataRTypes, ISupportErrorInfo> {
public:
    HRESULT SetResourceData(const Exe16SourcePtr& source, uint16_t shiftCount,
                            const std::vector<tgRESTYPE>* types) override
    {
        m_shiftCount = shiftCount;
        // A null list leaves the present entries in place, whereas an empty one clears them below.
        if (!types) return E_POINTER;
        m_entries.Clear();
        if (types->empty()) return S_FALSE;
        for (const tgRESTYPE& record : *types) {
            ComPtr<IExe16SetBinaryRType> type;
            HRESULT hr = CreateExe16ResourceType(IExe16SetBinaryRType::kIID, type.OutPtr());
            if (SUCCEEDED(hr)) hr = type->SetResourceType(source, shiftCount, &record);
            ComPtr<IExe16ResourceType> automation;
            if (SUCCEEDED(hr)) hr = type.As(automation);
            // The first type that cannot be built ends the loop and its error is returned; the
            // types added before it remain in the list.
            if (FAILED(hr)) return hr;
            m_entries.Add(automation.Get());
        }
        return S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return iid == IExe16ResourceTypes::kIID ? S_OK : S_FALSE;
    }

    HRESULT get_ResourceType(int16_t id, IExe16ResourceType** type) override { return m_entries.ById(id, type); }
    HRESULT get_ResourceTypeStr(const std::string& name, IExe16ResourceType** type) override
    {
        return m_entries.ByName(name, type);
    }
    HRESULT get_Count(int32_t* count) override { return m_entries.Count(count); }
    HRESULT get_Item(const VARIANT& index, VARIANT* item) override { return m_entries.ItemOf(index, item); }
    HRESULT get__NewEnum(IUnknown** enumerator) override { return m_entries.NewEnum(enumerator); }

private:
    uint16_t m_shiftCount = 0;
    EntryList<IExe16ResourceType> m_entries{kExe16ErrCantFindResourceType};
};

} // namespace

// The makers stand outside the unnamed namespace, so other sources can link them while the classes
// stay private. The collections above also create their children through them, relying on the
// declarations in the header.
HRESULT CreateExe16ResourceTypes(const IID& iid, void** out) { return CreateComObject<Exe16ResourceTypes>(iid, out); }
HRESULT CreateExe16ResourceType(const IID& iid, void** out) { return CreateComObject<Exe16ResourceType>(iid, out); }
HRESULT CreateExe16Resources(const IID& iid, void** out) { return CreateComObject<Exe16Resources>(iid, out); }
HRESULT CreateExe16Resource(const IID& iid, void** out) { return CreateComObject<Exe16Resource>(iid, out); }

} // namespace extract
