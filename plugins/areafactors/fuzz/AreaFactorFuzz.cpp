/*
 * Drives the table, ZIP and list parsers with arbitrary bytes and counts the lookups that succeed.
 * Search keys are first cut from the input itself, so that many of them can match, and the same
 * keys then serve the tab and comma tables and the ZIP text round trip. The '|' list is read from
 * the raw bytes at the end.
 */
#include "AreaFactorFuzz.h"

#include "plugins/areafactors/AreaFactorData.h"

#include <string>
#include <vector>

namespace areafactors {

namespace {

int Walk(LineTable& table, const std::vector<std::string>& keys)
{
    // The fields vector is reused for all keys and examined only after a successful Find.
    int found = 0;
    std::vector<std::string> fields;
    for (const std::string& key : keys)
        if (table.Find(key, fields) == 0) {
            ++found;
            if (fields.empty()) __builtin_trap(); // a found line always has its key field
        }
    return found;
}

} // namespace

int FuzzAreaFactorTables(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Keys: the start of every line up to a separator, and a few fixed ones.
    std::vector<std::string> keys = {"", "00501", "99999", "zzzzz", "ZIP"};
    // The five fixed keys count towards the limit of 64, so at most 59 come from the input,
    // however many lines it has.
    for (size_t at = 0; at < text.size() && keys.size() < 64;) {
        // For "ZIP\tM\r\n00501\t1" the keys added are "ZIP" and "00501"; an empty line adds an
        // empty key.
        size_t end = text.find_first_of("\t,|\r\n", at);
        keys.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        size_t next = text.find('\n', at);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    int found = 0;
    for (char separator : {'\t', ','}) {
        LineTable table(separator, 100, 100);
        if (SUCCEEDED(table.Load(data, static_cast<unsigned long>(size)))) found += Walk(table, keys);
    }
    for (const std::string& key : keys) {
        found += static_cast<int>(SplitTrimmed(key, '\t').size() > 1);
        found += static_cast<int>(!ZipKeyText(ParseZipText(key)).empty());
    }
    CDelimitedArray list;
    list.SkipComments(true);
    CMemFile file(data, static_cast<UINT>(size));
    if (SUCCEEDED(list.LoadFromFileA(file, 1, '|', 0, false)))
        for (unsigned row = 0; row < list.GetSize(); ++row) found += static_cast<int>(!list.RowCol(row, 0u).empty());
    return found;
}

} // namespace areafactors
