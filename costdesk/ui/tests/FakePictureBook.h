// A picture book held in memory: resources by type (a name, or an integer type) and 16-bit
// name, found through the same interfaces as Extract's reader. It records every lookup.
#pragma once

#include "plugins/extract/ExtractInterfaces.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace picturetest {

using platform::com::VARIANT;

// Makes the key by which types are stored and compared. A string variant gives its text as it is;
// anything else gives "#" and iVal read as unsigned, so an iVal of -32766 (0x8002) becomes
// "#32770". Add must be given an integer type already in this form.
inline std::string TypeKey(const VARIANT& v)
{
    return v.vt == platform::com::VT_BSTR ? v.bstrVal : "#" + std::to_string(uint16_t(v.iVal));
}

// One object serves both interfaces over its own copy of the bytes. Only the length and the bits
// are answered; the other calls return E_NOTIMPL.
class FakeResource : public platform::com::ComObject<IExe16Resource, IExe16BinaryResourceInfo> {
public:
    explicit FakeResource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    HRESULT get_wOffset(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_wOffset(int32_t) override { return E_NOTIMPL; }
    HRESULT get_wLength(int32_t* v) override { return *v = int32_t(m_bytes.size()), S_OK; }
    HRESULT put_wLength(int32_t) override { return E_NOTIMPL; }
    HRESULT get_wFlags(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_wFlags(int16_t) override { return E_NOTIMPL; }
    HRESULT get_wID(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_wID(int16_t) override { return E_NOTIMPL; }
    HRESULT get_ResourceName(std::string*) override { return E_NOTIMPL; }
    HRESULT put_ResourceName(const std::string&) override { return E_NOTIMPL; }
    HRESULT SetResourceData(const std::string&, uint16_t, PRESINFO) override { return E_NOTIMPL; }
    HRESULT GetResourceBits(uint32_t* count, uint8_t** bytes) override
    {
        // The caller must set its pointer to null first: a pointer that already holds something is
        // refused, and nothing is written.
        if (count == nullptr || bytes == nullptr || *bytes != nullptr) return E_POINTER;
        *bytes = static_cast<uint8_t*>(platform::com::CoTaskMemAlloc(m_bytes.size() ? m_bytes.size() : 1));
        if (!m_bytes.empty()) std::memcpy(*bytes, m_bytes.data(), m_bytes.size());
        *count = uint32_t(m_bytes.size());
        return S_OK;
    }

private:
    std::vector<uint8_t> m_bytes;
};

class FakePictureBook : public platform::com::ComObject<IExe16Info> {
public:
    void Add(const std::string& type, uint16_t number, std::vector<uint8_t> bytes)
    {
        // Integer names carry the high bit, so number 5 is stored under 0x8005 and a lookup with a
        // plain 5 misses. Adding the same type and number again replaces the bytes.
        m_resources[{type, uint16_t(number | 0x8000)}] = std::move(bytes);
    }
    // Lookups in the order they were made, misses included, with the number as asked for (high bit
    // and all).
    std::vector<std::pair<std::string, uint16_t>> lookups;

    HRESULT FindResource(const VARIANT& type, const VARIANT& resource, IExe16Resource** found) override
    {
        // Recorded before the search, so that a failed lookup is seen too. Only iVal of the
        // resource is read.
        lookups.push_back({TypeKey(type), uint16_t(resource.iVal)});
        *found = nullptr;
        auto it = m_resources.find({TypeKey(type), uint16_t(resource.iVal)});
        if (it == m_resources.end()) return kMissing;
        // The object gets a copy of the bytes, so a later Add does not change a resource already
        // handed out.
        auto* object = new FakeResource(it->second);
        // This reference belongs to the caller, who must release it.
        object->AddRef();
        *found = object;
        return S_OK;
    }
    static constexpr HRESULT kMissing = Exe16ErrorCode(kExe16ErrCantFindResourceItem);

    HRESULT get_OldHeader(IExe16OldHeader**) override { return E_NOTIMPL; }
    HRESULT put_OldHeader(IExe16OldHeader*) override { return E_NOTIMPL; }
    HRESULT get_NewHeader(IExe16NewHeader**) override { return E_NOTIMPL; }
    HRESULT put_NewHeader(IExe16NewHeader*) override { return E_NOTIMPL; }
    HRESULT get_Filename(std::string*) override { return E_NOTIMPL; }
    HRESULT ReadFile(const std::string&) override { return E_NOTIMPL; }
    HRESULT get_EntryPointTable(IExe16EntryTable**) override { return E_NOTIMPL; }
    HRESULT put_EntryPointTable(IExe16EntryTable*) override { return E_NOTIMPL; }
    HRESULT get_ResourceTypes(IExe16ResourceTypes**) override { return E_NOTIMPL; }
    HRESULT put_ResourceTypes(IExe16ResourceTypes*) override { return E_NOTIMPL; }
    HRESULT LoadStringResource(int16_t, std::string*) override { return E_NOTIMPL; }

private:
    std::map<std::pair<std::string, uint16_t>, std::vector<uint8_t>> m_resources;
};

// A held book: one reference, released at the end of the scope.
struct Book {
    // The reference held here keeps the book alive while the code under test adds and releases its
    // own.
    Book() : book(new FakePictureBook) { book->AddRef(); }
    ~Book() { book->Release(); }
    FakePictureBook* operator->() { return book; }
    FakePictureBook* book;
};

// A placeable metafile of a width x height box (twips) holding one rectangle filled with colour.
inline std::vector<uint8_t> FilledRectangleMetafile(int16_t width, int16_t height, uint32_t colorRef)
{
    auto le16 = [](std::vector<uint8_t>& v, uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto le32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        le16(v, uint16_t(x));
        le16(v, uint16_t(x >> 16));
    };
    std::vector<uint8_t> records;
    auto record = [&](uint16_t function, std::vector<uint16_t> params) {
        // Record sizes count 16-bit words, including three for the size and function: SetWindowExt
        // with two parameters is 5.
        le32(records, uint32_t(3 + params.size()));
        le16(records, function);
        for (uint16_t p : params) le16(records, p);
    };
    record(0x020B, {0, 0});                                                    // SetWindowOrg
    // Parameters are stored last first, hence height before width here and bottom, right, top,
    // left in Rectangle.
    record(0x020C, {uint16_t(height), uint16_t(width)});                       // SetWindowExt
    record(0x02FC, {0, uint16_t(colorRef), uint16_t(colorRef >> 16), 0});      // CreateBrushIndirect
    // The brush is the only object created, so it has index 0. It must be selected before
    // Rectangle, or the default brush would fill it.
    record(0x012D, {0});                                                       // SelectObject
    record(0x041B, {uint16_t(height), uint16_t(width), 0, 0});                 // Rectangle
    record(0x0000, {});                                                        // EOF

    std::vector<uint8_t> out;
    le32(out, 0x9AC6CDD7);
    le16(out, 0);
    for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(width), uint16_t(height)}) le16(out, v);
    // Units per inch: with 1440 the box is in twips, so a width of 2880 is two inches.
    le16(out, 1440);
    le32(out, 0);
    uint16_t checksum = 0;
    // XOR of the ten words written so far, so it must run after they are all in place and before
    // the checksum is appended.
    for (size_t i = 0; i < 20; i += 2) checksum ^= uint16_t(out[i] | (out[i + 1] << 8));
    le16(out, checksum);
    // Counts the 18-byte standard header and the records, not the 22-byte placeable header before
    // them: 62 bytes of records give (18 + 62) / 2 = 40.
    const uint32_t words = uint32_t((18 + records.size()) / 2);
    le16(out, 1);
    le16(out, 9);
    le16(out, 0x0300);
    le32(out, words);
    le16(out, 1);
    // The largest record in words: the brush and the rectangle each have four parameters, 3 + 4 =
    // 7. A longer record added above would need this raised.
    le32(out, 7);
    le16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

} // namespace picturetest
