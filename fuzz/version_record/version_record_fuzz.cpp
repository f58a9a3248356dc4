// libFuzzer target: any bytes as a version record and as a file searched for one. Whatever
// decodes encodes to a record that decodes to the same values.
#include "FuzzSupport.h"
#include "platform/version/version.h"

using namespace platform::version;

namespace {

// Order counts: the same strings listed in another sequence make the records differ.
bool Same(const VersionRecord& a, const VersionRecord& b)
{
    if (a.fileVersionMS != b.fileVersionMS || a.fileVersionLS != b.fileVersionLS ||
        a.productVersionMS != b.productVersionMS || a.productVersionLS != b.productVersionLS ||
        a.strings.size() != b.strings.size())
        return false;
    for (size_t i = 0; i < a.strings.size(); ++i)
        if (a.strings[i].table != b.strings[i].table || a.strings[i].name != b.strings[i].name ||
            a.strings[i].value != b.strings[i].value)
            return false;
    return true;
}

// Encodes the record, decodes the bytes into a fresh one and compares the two, then looks up each
// string by its path.
void CheckRoundTrip(const VersionRecord& record)
{
    std::vector<uint8_t> bytes = EncodeVersionRecord(record);
    VersionRecord again;
    FUZZ_CHECK(DecodeVersionRecord(bytes.data(), bytes.size(), again) && Same(again, record));
    std::string value;
    // Table 040904E4 and name CompanyName are asked for as \StringFileInfo\040904E4\CompanyName.
    // Only success is checked, not the value, since another entry of the same table and name could
    // answer.
    for (const auto& s : record.strings) FUZZ_CHECK(record.QueryString("\\StringFileInfo\\" + s.table + "\\" + s.name, value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VersionRecord record;
    // Refused bytes are no failure; only a record that decodes must survive the round trip.
    if (DecodeVersionRecord(data, size, record)) CheckRoundTrip(record);

    // The process id in the path keeps fuzzers running side by side off each other's file.
    const std::string path = fuzz::TempPath("version.bin");
    fuzz::WriteFile(path, data, size);
    VersionRecord found;
    if (ReadVersionRecord(path, found)) CheckRoundTrip(found);
    std::remove(path.c_str());
    return 0;
}
