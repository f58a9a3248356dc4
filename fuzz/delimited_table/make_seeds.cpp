// Writes tables made by the table writer, each after the option byte it loads with.
#include "FuzzSupport.h"
#include "Options.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "platform/storage/storage.h"

#include <cstdio>

// Builds one small table per delimiter and stores its text under eight option bytes, 32 seeds in
// all, then adds one large table. Each table goes through a memory stream and is read back behind
// its option byte, because the fuzz target takes the options from byte 0 and the table from the
// rest.
int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    const char delimiters[] = {',', '|', '\t', ';'};
    for (int d = 0; d < 4; ++d) {
        const char c = delimiters[d];
        const std::string sep(1, c);
        CDelimitedArray t;
        t.Create(("Zip" + sep + "City" + sep + "State").c_str(), c, 0);
        t.AddRow(("60601" + sep + "Chicago" + sep + "IL").c_str(), c);
        t.AddRow(("10001" + sep + "\"New York\"" + sep + "NY").c_str(), c);
        // Two cells for three columns, so the corpus holds a row shorter than its header.
        t.AddRow(("92101" + sep + "San Diego").c_str(), c);
        t.AddRow(("abc" + sep + "ABC" + sep + "aBc").c_str(), c);
        platform::storage::Ref<IStream> stream(platform::storage::CreateMemoryStream());
        t.WriteToStreamA(stream.Get(), 1, c);
        STATSTG st;
        stream->Stat(&st, STATFLAG_NONAME);
        std::vector<uint8_t> text(static_cast<size_t>(st.cbSize));
        // Writing leaves the position at the end of the stream; without the rewind the read would
        // return no bytes.
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        stream->Read(text.data(), static_cast<ULONG>(text.size()), nullptr);
        // The columns are 0 to 2, so key 3 names one past the last. With d = 1, key = 2 and sort
        // true the seed is table_12s.
        for (int key = 0; key < 4; ++key) {
            for (bool sort : {false, true}) {
                std::vector<uint8_t> seed{TableOptions::Byte(1, d, key, sort)};
                seed.insert(seed.end(), text.begin(), text.end());
                seeds.Add("table_" + std::to_string(d) + std::to_string(key) + (sort ? "s" : "u"), seed);
            }
        }
    }
    // A table as large as the largest real one, the area factors' list of some 42,000 ZIP codes.
    {
        CDelimitedArray t;
        t.Create("Zip,City,State,Material,Labor,Equipment", ',', 0);
        for (int zip = 501; zip < 501 + 42000; ++zip) {
            char row[96];
            // For zip 501 the row is 00501,Town 501,SH,1.1,-1.6,0.5.
            std::snprintf(row, sizeof row, "%05d,Town %d,S%c,%d.%d,%d.%d,%d.%d", zip % 100000, zip, 'A' + zip % 26,
                          zip % 7 - 3, zip % 10, zip % 5 - 2, zip % 9, zip % 3, zip % 8);
            t.AddRow(row, ',');
        }
        platform::storage::Ref<IStream> stream(platform::storage::CreateMemoryStream());
        t.WriteToStreamA(stream.Get(), 1, ',');
        STATSTG st;
        stream->Stat(&st, STATFLAG_NONAME);
        std::vector<uint8_t> seed{TableOptions::Byte(1, 0, 0, true)};
        const size_t header = seed.size();
        // Makes room behind the option byte, so the stream is read straight into the seed.
        seed.resize(header + static_cast<size_t>(st.cbSize));
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        stream->Read(seed.data() + header, static_cast<ULONG>(st.cbSize), nullptr);
        seeds.Add("zip_list_42000", seed);
    }
    return seeds.Done();
}
