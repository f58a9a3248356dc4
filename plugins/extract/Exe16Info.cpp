// Exe16Info: reads a picture book and hands its parts to its four children; finds resources and
// strings in it.
#include "plugins/extract/Exe16Objects.h"
#include "plugins/extract/Exe16Reader.h"

#include <new>

namespace extract {

using namespace platform::com;

namespace {

// Stands for a file on disk by its path. Nothing is opened until Open is called, and each call
// gives a separate file, so the source can be kept and read again later.
class DiskFileSource : public Exe16Source {
public:
    explicit DiskFileSource(std::string path) : m_path(std::move(path)) {}
    const std::string& Name() const override { return m_path; }
    std::unique_ptr<CFile> Open() const override
    {
        auto file = std::make_unique<CFile>();
        // Other programs may read the file meanwhile but are kept from writing to it. A failed
        // open gives a null pointer, which ReadAndFill turns into a failure.
        if (!file->Open(m_path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return nullptr;
        return file;
    }

private:
    std::string m_path;
};

// Offers bytes in memory under the same interface, so the reader need not know where they come
// from. The name is only reported back and is not opened as a path.
class MemoryFileSource : public Exe16Source {
public:
    MemoryFileSource(std::string name, std::vector<uint8_t> bytes) : m_name(std::move(name)), m_bytes(std::move(bytes))
    {
    }
    const std::string& Name() const override { return m_name; }
    std::unique_ptr<CFile> Open() const override
    {
        return std::make_unique<CMemFile>(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
    }

private:
    std::string m_name;
    std::vector<uint8_t> m_bytes;
};

constexpr uint16_t kStringTableType = 0x8006;
// Strings are stored sixteen to a resource, so a string number splits into a block number and a
// place within the block.
constexpr unsigned kStringsPerBlock = 16;

// String `index` of a string-table block: length-prefixed strings one after another. Anything that
// would reach past the block gives an empty text.
std::string StringOfBlock(const uint8_t* block, size_t size, unsigned index)
{
    size_t position = 0;
    for (unsigned skipped = 0; skipped < index; ++skipped) {
        if (position >= size) return {};
        // This may step past the end when a length is too large; the test at the top of the loop
        // or the one after it catches that before the next read.
        position += 1 + block[position];
    }
    if (position >= size) return {};
    const size_t length = block[position];
    // Written as a subtraction, which cannot wrap because position is below size here.
    if (length > size - position - 1) return {};
    return std::string(reinterpret_cast<const char*>(block + position + 1), length);
}

// The four children are made once and refilled by each read, so a caller that holds one sees the
// new file's data after a later read. A child replaced through its property is the one filled from
// then on.
class Exe16Info : public ComObject<IExe16Info, IExe16ReadSource, ISupportErrorInfo> {
public:
    Exe16Info()
    {
        CreateExe16OldHeader(IExe16OldHeader::kIID, m_oldHeader.OutPtr());
        CreateExe16NewHeader(IExe16NewHeader::kIID, m_newHeader.OutPtr());
        CreateExe16EntryTable(IExe16EntryTable::kIID, m_entryTable.OutPtr());
        CreateExe16ResourceTypes(IExe16ResourceTypes::kIID, m_resourceTypes.OutPtr());
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override { return iid == IExe16Info::kIID ? S_OK : S_FALSE; }

    HRESULT get_OldHeader(IExe16OldHeader** value) override { return GetChild(m_oldHeader, value); }
    HRESULT put_OldHeader(IExe16OldHeader* value) override { return PutChild(m_oldHeader, value); }
    HRESULT get_NewHeader(IExe16NewHeader** value) override { return GetChild(m_newHeader, value); }
    HRESULT put_NewHeader(IExe16NewHeader* value) override { return PutChild(m_newHeader, value); }
    HRESULT get_EntryPointTable(IExe16EntryTable** value) override { return GetChild(m_entryTable, value); }
    HRESULT put_EntryPointTable(IExe16EntryTable* value) override { return PutChild(m_entryTable, value); }
    HRESULT get_ResourceTypes(IExe16ResourceTypes** value) override { return GetChild(m_resourceTypes, value); }
    HRESULT put_ResourceTypes(IExe16ResourceTypes* value) override { return PutChild(m_resourceTypes, value); }

    HRESULT get_Filename(std::string* value) override
    {
        if (!value) return E_POINTER;
        *value = m_fileName;
        return S_OK;
    }

    HRESULT ReadFile(const std::string& fileName) override { return ReadSource(DiskSource(fileName)); }

    HRESULT ReadSource(const Exe16SourcePtr& source) override
    {
        if (!source) return E_POINTER;
        // Set before the read, so get_Filename names the last file tried, even when reading it
        // failed.
        m_fileName = source->Name();
        // The starting value makes a caught bad_alloc end in the same error as any other failed
        // step.
        HRESULT hr = E_FAIL;
        try {
            hr = ReadAndFill(source);
        } catch (const std::bad_alloc&) {
        }
        // Whatever step failed, the caller sees one error.
        if (FAILED(hr)) return Exe16Fail(kExe16ErrReadingOldHeader);
        return S_OK;
    }

    // Looks up the type first and then the resource in that type's collection, each by number or
    // by name. On success the caller owns a reference to the result; on failure the pointer is
    // null.
    HRESULT FindResource(const VARIANT& type, const VARIANT& resource, IExe16Resource** found) override
    {
        if (!found) return E_POINTER;
        *found = nullptr;
        // Only 16-bit integers and strings are taken as keys; a 32-bit integer, for instance,
        // gives E_INVALIDARG.
        auto usable = [](const VARIANT& v) { return v.vt == VT_I2 || v.vt == VT_BSTR; };
        if (!usable(type) || !usable(resource)) return E_INVALIDARG;

        VARIANT typeItem, resourceItem;
        HRESULT hr = m_resourceTypes->get_Item(type, &typeItem);
        if (FAILED(hr)) return hr;
        ComPtr<IExe16ResourceType> foundType;
        ComPtr<IExe16Resources> resources;
        hr = typeItem.punkVal.As(foundType);
        if (SUCCEEDED(hr)) hr = foundType->get_Resources(resources.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = resources->get_Item(resource, &resourceItem);
        if (FAILED(hr)) return hr;
        ComPtr<IExe16Resource> result;
        hr = resourceItem.punkVal.As(result);
        if (SUCCEEDED(hr)) *found = result.Detach();
        return hr;
    }

    // String 100 lies in block 100 / 16 + 1 = 7, asked for as 0x8007, at place 100 % 16 = 4. The
    // high bit marks a numeric identifier in 16-bit executables, as it does in the type number. A
    // missing block is an error, whereas a place that reaches past its block gives an empty text
    // and success.
    HRESULT LoadStringResource(int16_t number, std::string* text) override
    {
        if (!text) return E_POINTER;
        text->clear();
        // Numbers above 32767 arrive as negative values. Through the unsigned cast -1 becomes
        // 65535, which is block 4096, place 15; dividing the signed value would give a wrong
        // block.
        const unsigned n = static_cast<uint16_t>(number);
        ComPtr<IExe16ResourceType> type;
        ComPtr<IExe16Resources> resources;
        ComPtr<IExe16Resource> block;
        ComPtr<IExe16BinaryResourceInfo> bits;
        HRESULT hr = m_resourceTypes->get_ResourceType(static_cast<int16_t>(kStringTableType),
                                                       type.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = type->get_Resources(resources.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            hr = resources->get_Resource(static_cast<int16_t>((n / kStringsPerBlock + 1) | 0x8000),
                                         block.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = block.As(bits);
        if (FAILED(hr)) return hr;

        uint32_t count = 0;
        uint8_t* bytes = nullptr;
        hr = bits->GetResourceBits(&count, &bytes);
        if (FAILED(hr)) return hr;
        // An exception must not leave here before the buffer is freed, so it is turned into a
        // result code.
        try {
            *text = StringOfBlock(bytes, count, n % kStringsPerBlock);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        CoTaskMemFree(bytes);
        return hr;
    }

private:
    template <class I>
    static HRESULT GetChild(const ComPtr<I>& child, I** value)
    {
        // The copied pointer adds a reference and Detach hands it to the caller, who must release
        // it; the child itself stays held by this object.
        if (!value) return E_POINTER;
        *value = ComPtr<I>(child).Detach();
        return S_OK;
    }
    template <class I>
    static HRESULT PutChild(ComPtr<I>& child, I* value)
    {
        // Null is refused, so a property cannot leave this object without a child, which the
        // lookups and ReadAndFill use unchecked.
        if (!value) return E_POINTER;
        child = ComPtr<I>(value);
        return S_OK;
    }

    // Parses the whole file into a local image before touching any child, so a file that cannot be
    // opened or parsed leaves the former contents alone.
    HRESULT ReadAndFill(const Exe16SourcePtr& source)
    {
        std::unique_ptr<CFile> file = source->Open();
        if (!file) return E_FAIL;
        Exe16Image image;
        int error = ReadExe16(*file, image);
        // The file is closed before the children are filled. The resource types receive the source
        // instead, through which the file can be opened again.
        file.reset();
        // The step's number stays inside; the caller sees 600 in its place.
        if (error) return Exe16ErrorCode(error);

        ComPtr<IExe16SetBinaryDataOldHeader> oldHeader;
        ComPtr<IExe16SetBinaryDataNewHeader> newHeader;
        ComPtr<IExe16SetBinaryDataEntryTable> entryTable;
        ComPtr<IExe16SetBinaryDataRTypes> resourceTypes;
        // All four setter interfaces are fetched before the first is used, so a replaced child
        // that lacks its own stops the read before any child has changed.
        HRESULT hr = m_oldHeader.As(oldHeader);
        if (SUCCEEDED(hr)) hr = m_newHeader.As(newHeader);
        if (SUCCEEDED(hr)) hr = m_entryTable.As(entryTable);
        if (SUCCEEDED(hr)) hr = m_resourceTypes.As(resourceTypes);
        if (SUCCEEDED(hr)) hr = oldHeader->SetOldHeaderInfo(image.oldHeader.data());
        if (SUCCEEDED(hr)) hr = newHeader->SetNewHeaderInfo(image.newHeader.data());
        if (SUCCEEDED(hr))
            hr = entryTable->SetEntryTable(static_cast<int32_t>(image.entryTable.size()), image.entryTable.data());
        // A file without a resource table is refused here (E_POINTER), as callers expect of a
        // file that cannot be a picture book.
        if (SUCCEEDED(hr))
            hr = resourceTypes->SetResourceData(source, image.shiftCount,
                                                image.hasResourceTable ? &image.resourceTypes : nullptr);
        if (FAILED(hr)) return hr;
        m_image = std::move(image);
        return S_OK;
    }

    std::string m_fileName;
    Exe16Image m_image; // the buffers of the last good read
    ComPtr<IExe16OldHeader> m_oldHeader;
    ComPtr<IExe16NewHeader> m_newHeader;
    ComPtr<IExe16EntryTable> m_entryTable;
    ComPtr<IExe16ResourceTypes> m_resourceTypes;
};

} // namespace

Exe16SourcePtr DiskSource(std::string path) { return std::make_shared<DiskFileSource>(std::move(path)); }

Exe16SourcePtr MemorySource(std::string name, std::vector<uint8_t> bytes)
{
    return std::make_shared<MemoryFileSource>(std::move(name), std::move(bytes));
}

// Errors numbered up to kExe16ErrReadingResourceName carry the reader's ProgID as their source;
// later ones have an empty source. The result code comes from the same number, so callers can
// return this call's value directly.
HRESULT Exe16Fail(int number)
{
    const bool reading = number <= kExe16ErrReadingResourceName;
    return ReportError(reading ? kExe16InfoProgId : "", Exe16ErrorText(number), GUID_NULL, Exe16ErrorCode(number));
}

HRESULT CreateExe16Info(const IID& iid, void** out) { return CreateComObject<Exe16Info>(iid, out); }

HRESULT GetExe16InfoFactory(const IID& iid, void** out) { return FactoryOf<Exe16Info>(iid, out); }

} // namespace extract
