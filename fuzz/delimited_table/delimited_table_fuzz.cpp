// libFuzzer target: any bytes as a delimited table (after one byte of load options). Every row
// is found again by its own key, by both lookups, and the table writes and loads again.
#include "FuzzSupport.h"
#include "Options.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "platform/storage/storage.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const TableOptions o = TableOptions::From(data[0]);
    CMemFile file(data + 1, static_cast<UINT>(size - 1));
    CDelimitedArray table;
    if (table.LoadFromFileA(file, o.hasHeader, o.delimiter, o.keyColumn, o.sort) != S_OK) return 0;
    const CDelimitedArray& t = table;
    const unsigned key = t.GetKeyColumn();
    for (unsigned r = 0; r < t.GetSize() && r < 256; ++r) {
        if (key >= t.GetFieldCount()) break;
        const std::string& cell = t.RowCol(r, key);
        if (cell.find('\0') != std::string::npos) {
            // A key holding NUL cannot be asked for; its prefix must not find it.
            unsigned found = t.FindKey(cell.c_str(), true);
            FUZZ_CHECK(found == CDelimitedArray::UNKNOWN_KEY_VALUE || t.RowCol(found, key) == cell.c_str());
            continue;
        }
        unsigned exact = t.FindKey(cell.c_str(), true);
        FUZZ_CHECK(exact != CDelimitedArray::UNKNOWN_KEY_VALUE && t.RowCol(exact, key) == cell);
        unsigned loose = t.FindKey(cell.c_str(), false);
        FUZZ_CHECK(loose != CDelimitedArray::UNKNOWN_KEY_VALUE && platform::EqualNoCase(t.RowCol(loose, key), cell));
        t.FindKey(static_cast<long>(r));
    }
    t.FormatAsLogDump();

    platform::storage::Ref<IStream> stream(platform::storage::CreateMemoryStream());
    table.WriteToStreamA(stream.Get(), o.hasHeader, o.delimiter);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    CDelimitedArray again;
    again.LoadFromStream(stream.Get(), o.hasHeader, o.delimiter, o.keyColumn, o.sort);
    return 0;
}
