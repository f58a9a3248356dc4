// Shared by the Extract tests: a picture book of every kind of resource, reading books held in
// memory, and the thread's error information.
#pragma once

#include "NeWriter.h"
#include "plugins/extract/Exe16Objects.h"

#include <gtest/gtest.h>

namespace extracttest {

using namespace platform::com;

inline std::vector<uint8_t> JpegBytes()
{
    // Not a picture anyone decodes here: the bytes only have to come back unchanged.
    std::vector<uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

// Strings in blocks 1 and 2, a metafile, two bitmaps (ids 1 and 12), a JPEG and a named
// resource of a named type.
inline netest::NeWriter PictureBook(uint16_t shiftCount = 4)
{
    using namespace netest;
    NeWriter book;
    book.shiftCount = shiftCount;
    book.types = {
        {kIntegerId | 6,
         "",
         {{kIntegerId | 1, "", StringBlock({"zero", "100,199,range.ibk", "second"})},
          {kIntegerId | 2, "", StringBlock({"sixteen", "seventeen"})}}},
        {0, "ALDUSWMF", {{kIntegerId | 5, "", Bytes("placeable metafile five")}}},
        {kIntegerId | 2, "", {{kIntegerId | 1, "", Bytes("BM one")}, {kIntegerId | 12, "", Bytes("BM twelve")}}},
        {0, "JPEG", {{kIntegerId | 7, "", JpegBytes()}, {0, "Logo", Bytes("named jpeg")}}},
    };
    return book;
}

inline ComPtr<IExe16Info> ReadBook(const std::vector<uint8_t>& bytes, HRESULT* result = nullptr,
                                   const std::string& name = "book.ibk")
{
    ComPtr<extract::IExe16ReadSource> reader;
    EXPECT_EQ(extract::CreateExe16Info(extract::IExe16ReadSource::kIID, reader.OutPtr()), S_OK);
    HRESULT hr = reader->ReadSource(extract::MemorySource(name, bytes));
    if (result) *result = hr;
    else EXPECT_EQ(hr, S_OK);
    ComPtr<IExe16Info> info;
    reader.As(info);
    return info;
}

struct ErrorRecord {
    bool present = false;
    std::string source, description;
};

inline ErrorRecord TakeError()
{
    ErrorRecord record;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK) return record;
    record.present = true;
    info->GetSource(&record.source);
    info->GetDescription(&record.description);
    return record;
}

template <class I>
ComPtr<I> As(const VARIANT& v)
{
    ComPtr<I> out;
    if (v.punkVal) v.punkVal.As(out);
    return out;
}

} // namespace extracttest
