/*
 * Reads the same bytes twice: once with ReadExe16 over a CMemFile, which gives the return value,
 * and once through an Exe16Info object, which is walked only if ReadSource succeeds. WalkBook goes
 * from the headers to the entry table and the resource types, and hands each type's resources to
 * WalkResources. Fetched values are mostly dropped; a result is checked where the next step needs
 * the object or buffer it delivers.
 */
#include "Exe16Fuzz.h"

#include "plugins/extract/Exe16Objects.h"
#include "plugins/extract/Exe16Reader.h"

#include <vector>

using namespace platform::com;

namespace {

// Resources whose bytes are read; each read copies the book once more.
constexpr int kMaxBitsReads = 64;

void WalkEnumerator(IUnknown* unknown)
{
    ComPtr<IEnumVARIANT> walk;
    if (!unknown || FAILED(ComPtr<IUnknown>(unknown).As(walk))) return;
    VARIANT item;
    // Any result but S_OK ends the walk, S_FALSE at the end included. The fetched count may be
    // null because one item is asked for at a time.
    while (walk->Next(1, &item, nullptr) == S_OK) {
    }
}

template <class Collection>
void WalkNewEnum(Collection* collection)
{
    ComPtr<IUnknown> enumerator;
    if (SUCCEEDED(collection->get__NewEnum(enumerator.ReleaseAndGetAddressOf()))) WalkEnumerator(enumerator.Get());
}

void WalkResources(IExe16Resources* resources, int& bitsReads)
{
    int32_t count = 0;
    resources->get_Count(&count);
    // The index travels as a 16-bit VARIANT, so the loop stops at 0x7FFF; 0x8000 would turn into
    // -32768. With a count of 40000, items 1 to 32767 are visited.
    for (int32_t i = 1; i <= count && i < 0x8000; ++i) {
        VARIANT item;
        ComPtr<IExe16Resource> resource;
        if (FAILED(resources->get_Item(VARIANT::I2(static_cast<int16_t>(i)), &item)) ||
            FAILED(item.punkVal.As(resource)))
            continue;
        int32_t offset = 0, length = 0;
        int16_t id = 0;
        std::string name;
        resource->get_wOffset(&offset);
        resource->get_wLength(&length);
        resource->get_wID(&id);
        resource->get_ResourceName(&name);
        ComPtr<IExe16Resource> again;
        resources->get_Resource(id, again.ReleaseAndGetAddressOf());
        resources->get_ResourceStr(name, again.ReleaseAndGetAddressOf());
        ComPtr<IExe16BinaryResourceInfo> bits;
        // The attempt is counted before the read, so failed reads use up the limit too.
        if (bitsReads < kMaxBitsReads && SUCCEEDED(resource.As(bits))) {
            ++bitsReads;
            uint32_t size = 0;
            uint8_t* bytes = nullptr;
            if (SUCCEEDED(bits->GetResourceBits(&size, &bytes))) {
                // volatile keeps the compiler from dropping the loop, so each byte of the reported
                // size is really read.
                volatile uint8_t sum = 0;
                for (uint32_t b = 0; b < size; ++b) sum = static_cast<uint8_t>(sum + bytes[b]);
                CoTaskMemFree(bytes);
            }
        }
    }
    WalkNewEnum(resources);
}

void WalkBook(IExe16Info* info)
{
    ComPtr<IExe16OldHeader> oldHeader;
    ComPtr<IExe16NewHeader> newHeader;
    int16_t value16 = 0;
    int32_t value32 = 0;
    if (SUCCEEDED(info->get_OldHeader(oldHeader.ReleaseAndGetAddressOf()))) {
        oldHeader->get_wFirstRelocationItem(&value16);
        oldHeader->get_lNewExeOffset(&value32);
    }
    if (SUCCEEDED(info->get_NewHeader(newHeader.ReleaseAndGetAddressOf()))) {
        newHeader->get_bExeType(&value16);
        newHeader->get_lNonResOffset(&value32);
    }

    ComPtr<IExe16EntryTable> entries;
    if (SUCCEEDED(info->get_EntryPointTable(entries.ReleaseAndGetAddressOf()))) {
        int32_t count = 0;
        entries->get_Count(&count);
        // Goes one past either end: with a count of 3 it asks for 0 through 4.
        for (int32_t i = 0; i <= count + 1; ++i) {
            VARIANT item;
            ComPtr<IExe16EntryPoint> point;
            if (SUCCEEDED(entries->get_Item(i, &item)) && SUCCEEDED(item.punkVal.As(point))) {
                uint8_t segment = 0;
                point->get_bSegNumber(&segment);
                point->get_wSegOffset(&value16);
            }
        }
        WalkNewEnum(entries.Get());
    }

    // Lives outside the type loop, so the limit holds for the whole book and not for each type.
    int bitsReads = 0;
    ComPtr<IExe16ResourceTypes> types;
    if (SUCCEEDED(info->get_ResourceTypes(types.ReleaseAndGetAddressOf()))) {
        int32_t count = 0;
        types->get_Count(&count);
        for (int32_t i = 1; i <= count && i < 0x8000; ++i) {
            VARIANT item;
            ComPtr<IExe16ResourceType> type;
            ComPtr<IExe16Resources> resources;
            if (FAILED(types->get_Item(VARIANT::I2(static_cast<int16_t>(i)), &item)) ||
                FAILED(item.punkVal.As(type)))
                continue;
            std::string name;
            type->get_ResourceType(&name);
            type->get_wType(&value16);
            ComPtr<IExe16ResourceType> again;
            types->get_ResourceType(value16, again.ReleaseAndGetAddressOf());
            types->get_ResourceTypeStr(name, again.ReleaseAndGetAddressOf());
            if (SUCCEEDED(type->get_Resources(resources.ReleaseAndGetAddressOf())))
                WalkResources(resources.Get(), bitsReads);
        }
        WalkNewEnum(types.Get());
    }

    std::string text;
    // 15 and 16 lie on either side of the edge between the first two blocks of 16 strings; 0x7FFF
    // and -1 are the extremes of the 16-bit number.
    for (int n : {0, 1, 2, 15, 16, 17, 31, 255, 0x7FFF, -1})
        info->LoadStringResource(static_cast<int16_t>(n), &text);
    ComPtr<IExe16Resource> found;
    // Here the resource id carries bit 15, as in the file's records; the lookup after the loop
    // sets it on the type and leaves it off the id.
    for (const char* type : {"ALDUSWMF", "JPEG"})
        info->FindResource(VARIANT::Bstr(type), VARIANT::I2(static_cast<int16_t>(0x8001)),
                           found.ReleaseAndGetAddressOf());
    info->FindResource(VARIANT::I2(static_cast<int16_t>(0x8002)), VARIANT::I2(1), found.ReleaseAndGetAddressOf());
}

} // namespace

int FuzzExe16(const uint8_t* data, size_t size)
{
    // Keeps the cast to UINT below from cutting the size short.
    if (size > 0xFFFFFFFFu) return -1;
    std::vector<uint8_t> bytes(data, data + size);
    // The file is given the vector's own storage, so ReadExe16 has to finish before bytes is moved
    // into the memory source.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    extract::Exe16Image image;
    const int error = extract::ReadExe16(file, image);

    ComPtr<extract::IExe16ReadSource> reader;
    if (SUCCEEDED(extract::CreateExe16Info(extract::IExe16ReadSource::kIID, reader.OutPtr())) &&
        SUCCEEDED(reader->ReadSource(extract::MemorySource("book.ibk", std::move(bytes))))) {
        ComPtr<IExe16Info> info;
        if (SUCCEEDED(reader.As(info))) WalkBook(info.Get());
    }
    // Clears the thread's error object, so one left by a failed call does not carry over into the
    // next run.
    SetErrorInfo(0, nullptr);
    return error;
}
