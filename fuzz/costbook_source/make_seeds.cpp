// Seeds of fuzz_costbook_compiler's whole-source target: the sample book's header with pieces of
// its record lines, its labor and index files, and header, labor and index variants the compiler
// refuses or takes in part.
#include "CompilerFuzz.h"
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Text(const char* name)
{
    const std::vector<uint8_t> bytes = fuzz::ReadFile(TestEnv("SAMPLES", "/") + name);
    return std::string(bytes.begin(), bytes.end());
}

// Drops the line feeds but keeps any carriage return. A last line without a line feed still
// counts, and a final line feed adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Takes up to count lines from index from and ends each with a line feed, also the last. It stops
// at the end of the book, so a range that runs past it is only shorter.
std::string Join(const std::vector<std::string>& lines, size_t from, size_t count)
{
    std::string out;
    for (size_t i = from; i < lines.size() && i < from + count; ++i) out += lines[i] + "\n";
    return out;
}

// The order of the parts is fixed: book, labor, index.
std::string Source(const std::string& book, const std::string& labor, const std::string& index)
{
    return book + kSourcePartSeparator + labor + kSourcePartSeparator + index;
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    const std::vector<std::string> book = Lines(Text("SampleBook.txt"));
    const std::string labor = Text("SampleLabor.txt"), index = Text("SampleIndex.txt");
    // Becomes the index of the first line that starts with ENDHDR; the count of one more in the
    // Join below keeps that line in the header. Without such a line the whole book would be header
    // and no record lines would remain.
    size_t headerLines = 0;
    while (headerLines < book.size() && book[headerLines].rfind("ENDHDR", 0) != 0) ++headerLines;
    const std::string header = Join(book, 0, headerLines + 1);

    // The whole sample source, and the build's source of 500 pages with its index list, the size
    // of a real one.
    seeds.Add("sample_whole", Source(Text("SampleBook.txt"), labor, index));
    // LARGE is a path without its ending: "/b/large" stands for /b/large.txt and
    // /b/largeIndex.txt. When it is unset the seed is left out; when it is set, an empty file ends
    // the run with 1.
    if (const char* large = std::getenv("LARGE")) {
        auto read = [&](const std::string& path) {
            const std::vector<uint8_t> bytes = fuzz::ReadFile(path);
            return std::string(bytes.begin(), bytes.end());
        };
        const std::string source = read(std::string(large) + ".txt"), list = read(std::string(large) + "Index.txt");
        if (source.empty() || list.empty()) return 1;
        seeds.Add("large_whole", Source(source, labor, list));
    }
    // The header with pieces of 40 record lines.
    for (size_t from = headerLines + 1, n = 0; from < book.size() && n < 8; from += 40, ++n)
        seeds.Add("sample_" + std::to_string(n), Source(header + Join(book, from, 40), labor, index));

    // The first 25 record lines, shared by the variants below so that each differs from a normal
    // source in one part.
    const std::string body = Join(book, headerLines + 1, 25);
    // Swaps the header line of a tag for another. The tag must be in the header: if it is not
    // found, the last substr throws.
    auto replaced = [&](const std::string& tag, const std::string& line) {
        std::string text = header;
        const size_t at = text.find(tag + "| |");
        // The old line's line feed stays, so the new text brings none at its end. One inside it
        // makes two lines, as in add_in below.
        return text.substr(0, at) + line + text.substr(text.find('\n', at));
    };
    // The only variant here with no record lines after its header.
    seeds.Add("no_book_type", Source(replaced("BOOKTYPE", "ICON| |none"), labor, index));
    seeds.Add("year_out_of_range", Source(replaced("YEAR", "YEAR| |1979") + body, labor, index));
    seeds.Add("bad_attributes", Source(replaced("EXTRA_ATTRIBUTES", "EXTRA_ATTRIBUTES| |=;;x==") + body, labor, index));
    seeds.Add("enciphered", Source(replaced("ENCRYPTED", "ENCRYPTED| |1") + body, labor, index));
    seeds.Add("matrix_id_text", Source(replaced("MATRIX_ID", "MATRIX_ID| |{C0632791-CCB2") + body, labor, index));
    seeds.Add("add_in", Source(replaced("COMMENTS", "ADD_IN_ID| |{00000000-0000-0000-0000-000000000001}\nADD_IN_DATA| |x=1")
                                   + body,
                               labor, index));
    // The unknown tag comes before the header, so it is the first line the compiler meets.
    seeds.Add("bad_tag", Source("NOSUCHTAG| |x\n" + header + body, labor, index));
    // Labor lines with a long code, empty fields, a huge and a tiny negative number, and a last
    // one that lacks both its fourth field and its line feed.
    seeds.Add("labor_variants", Source(header + body,
                                       "CA\tCarpenter\tCarpenter\t58.90\nTOOLONG\tX\tY\t1\nCB\t\t\t\nCC\tA\tB\t1e300\n"
                                       "CD\tA\tB\t-0.00005\nCE\tA\tB",
                                       index));
    // Index lines without separators, with too few fields, with a key of 200 characters and with
    // nothing but separators.
    seeds.Add("index_variants", Source(header + body, labor,
                                       "KEY| |Text| |1,2,3\nno separators\nKEY2| |only one\n" +
                                           std::string(200, 'K') + "| |x| |1\n| || |\n"));
    // Bypasses Source, so the text has no separator and neither a labor nor an index part.
    seeds.Add("missing_parts", header + body);
    return seeds.Done();
}
