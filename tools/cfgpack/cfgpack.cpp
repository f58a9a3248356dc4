// cfgpack: builds a configuration compound file from plain files. Each data stream is stored
// plain, LZSS-compressed, enciphered, or compressed then enciphered, and listed with its flag
// word in the catalog stream "TEMP".
//
//   cfgpack OUTPUT MODE:STREAM=FILE ...
//   cfgpack OUTPUT --list LISTFILE        (lines "MODE|STREAM|FILE", FILE relative to LISTFILE)
//
// MODE: plain, lzss, cipher, lzss+cipher, unlisted (stored plain, left out of the catalog), or
// a decimal flag word written to the catalog as given (the data is compressed and enciphered as
// far as its bits and method fields call for). Enciphering needs the PackLib key setting.
// cfgpack --help (or -h) prints the usage.
#include "libs/cfgtables/LineIO.h"
#include "platform/file/file.h"
#include "platform/file/read.h"
#include "platform/packlib/PackLibLoader.h"
#include "platform/storage/storage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The top two bits say that the data is compressed or enciphered; the low fields tested in Encode
// name the method. Compressed with LZSS is 0x80000000 | 0x1000 = 0x80001000, which the catalog
// shows as -2147479552.
constexpr uint32_t kCompressed = 0x80000000u, kEnciphered = 0x40000000u;
constexpr uint32_t kLzss = 0x1000u, kFileCipher = 0x800u;

// One stream to store. ParseMode fills flags and listed, its callers fill name and file, and the
// name is converted before CheckName measures it.
struct Entry {
    std::string name; // Windows-1252
    std::string file;
    uint32_t flags = 0;
    bool listed = true;
};

constexpr const char* kUsage =
    "usage: cfgpack OUTPUT MODE:STREAM=FILE ...\n"
    "       cfgpack OUTPUT --list LISTFILE   (lines MODE|STREAM|FILE)\n"
    "Builds a configuration compound file from plain files, listed in its catalog stream TEMP.\n"
    "MODE: plain, lzss, cipher, lzss+cipher, unlisted, or a decimal flag word\n"
    "Enciphering needs the key (TOLVANE_PACKLIB_KEY or ~/.config/tolvane/packlib.key).\n"
    "  -h, --help  this text\n";

void Usage() { std::fputs(kUsage, stderr); }

// Tries the named modes first and then a decimal number, signed or unsigned: "-2147479552" and
// "2147487744" both give 0x80001000. On false, e must not be used.
bool ParseMode(const std::string& mode, Entry& e)
{
    struct Named {
        const char* name;
        uint32_t flags;
    } const named[] = {{"plain", 0},
                       {"lzss", kCompressed | kLzss},
                       {"cipher", kEnciphered | kFileCipher},
                       {"lzss+cipher", kCompressed | kEnciphered | kLzss | kFileCipher},
                       {"unlisted", 0}};
    for (const auto& n : named) {
        if (mode == n.name) {
            e.flags = n.flags;
            // "plain" and "unlisted" share the flag word 0, so only the name tells them apart. A
            // decimal mode leaves listed at its default, true.
            e.listed = mode != "unlisted";
            return true;
        }
    }
    size_t i = 0;
    bool negative = !mode.empty() && mode[0] == '-';
    if (negative) i = 1;
    // Refuses an empty mode and a lone "-", which would otherwise pass as 0.
    if (i >= mode.size()) return false;
    long long value = 0;
    for (; i < mode.size(); ++i) {
        if (mode[i] < '0' || mode[i] > '9') return false;
        value = value * 10 + (mode[i] - '0');
        // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and cannot overflow a long long, however many digits are given.
        if (value > 0xFFFFFFFFll) return false;
    }
    if (negative) value = -value;
    // The digit check bounds only the magnitude: "-4294967295" gets past it and is refused here,
    // since a signed 32-bit word goes no lower than -2147483648.
    if (value < INT32_MIN) return false;
    e.flags = static_cast<uint32_t>(value);
    return true;
}

// Sets why only when it returns false. The bar is refused because it separates the fields of a
// catalog line, and TEMP in any case because main writes the catalog under that name.
bool CheckName(const std::string& name, std::string& why)
{
    if (name.empty() || name.size() > 31) why = "a stream name has 1 to 31 characters";
    else if (name.find_first_of("|/\\:!") != std::string::npos) why = "a stream name cannot hold | / \\ : or !";
    else if (platform::EqualNoCase(name, "TEMP")) why = "\"TEMP\" is the catalog stream";
    else return true;
    return false;
}

// "MODE:STREAM=FILE"
bool ParseEntry(const std::string& arg, Entry& e)
{
    // The equals sign is looked for from the colon on and the first one ends the name, so a path
    // may hold more of them: "plain:A=b=c" stores file "b=c" as stream A.
    size_t colon = arg.find(':'), eq = arg.find('=', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || eq == std::string::npos) return false;
    e.name = platform::Utf8ToCp1252(arg.substr(colon + 1, eq - colon - 1));
    e.file = arg.substr(eq + 1);
    return ParseMode(arg.substr(0, colon), e) && !e.file.empty();
}

// Appends an entry for each line that holds one and prints its own message on failure. Entries
// read before a bad line stay in the vector, so the caller has to give up on false, as main does.
bool ReadList(const std::string& listPath, std::vector<Entry>& entries)
{
    // Opened as every reader opens a file (never waiting on a pipe, a regular file only) and read
    // by the suite's line reader, whose bound stops a line without an end.
    CFile in;
    CFileException error;
    if (!in.Open(listPath, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        std::string cause = platform::file::DescriptionOf(error);
        if (cause.empty()) cause = error.what();
        std::fprintf(stderr, "cfgpack: cannot read %s: %s\n", listPath.c_str(), cause.c_str());
        return false;
    }
    // Keeps the trailing slash so that a name can be appended directly: "/a/list.txt" gives "/a/",
    // and "list.txt" gives an empty folder, meaning the current one.
    size_t cut = listPath.find_last_of('/');
    std::string folder = cut == std::string::npos ? "" : listPath.substr(0, cut + 1);
    std::string line;
    int number = 0;
    try {
        // An empty line ends a line read as the end of the file does: the position tells them apart.
        while (in.GetPosition() < in.GetLength()) {
            // Counted before the read, so an exception thrown by the read names the line it failed
            // on. Blank and comment lines count too, which keeps the numbers equal to those an
            // editor shows.
            ++number;
            cfgtables::ReadTextLine(in, line);
            if (line.empty() || line[0] == '#') continue;
            // Only the first two bars split the line; a later one belongs to the file name.
            size_t a = line.find('|'), b = a == std::string::npos ? a : line.find('|', a + 1);
            Entry e;
            if (b == std::string::npos || !ParseMode(line.substr(0, a), e)) {
                std::fprintf(stderr, "cfgpack: %s:%d: expected MODE|STREAM|FILE\n", listPath.c_str(), number);
                return false;
            }
            e.name = platform::Utf8ToCp1252(line.substr(a + 1, b - a - 1));
            std::string file = line.substr(b + 1);
            e.file = !file.empty() && file[0] == '/' ? file : folder + file;
            entries.push_back(e);
        }
    } catch (const CFileException& failure) {
        std::string cause = platform::file::DescriptionOf(failure);
        if (cause.empty()) cause = failure.what();
        std::fprintf(stderr, "cfgpack: cannot read %s: line %d is %s\n", listPath.c_str(), number, cause.c_str());
        return false;
    }
    return true;
}

// Throws CFileException when the file cannot be opened or read; main catches it and names the
// file. An empty file gives an empty vector without a read.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    CFile file(path, CFile::modeRead | CFile::shareDenyWrite);
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    if (!bytes.empty()) file.ReadExact(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Called only when an entry needs encoding, so a container of plain streams can be built on a
// machine without PackLib. Both functions must be there, even if the entry needs just one.
const platform::packlib::PackLibExports* Pack()
{
    std::string error;
    const auto* pack = platform::packlib::GetPackLib(&error);
    if (!pack || !pack->LZSS_CompressFile || !pack->UBKEncryptFile) {
        std::fprintf(stderr, "cfgpack: PackLib does not load: %s\n", error.c_str());
        return nullptr;
    }
    return pack;
}

// The bytes as stored for the entry's flags.
bool Encode(const Entry& e, std::vector<uint8_t>& bytes)
{
    // A step runs only if its bit is set and its method field names the method known here. The
    // word 1073741824 is 0x40000000, the cipher bit with an empty method field: the data is stored
    // as it is, yet the catalog still says enciphered.
    bool compress = (e.flags & kCompressed) && (e.flags & 0x000FF000u) == kLzss;
    bool encipher = (e.flags & kEnciphered) && (e.flags & 0x00000FFFu) == kFileCipher;
    if (!compress && !encipher) return true;
    const auto* pack = Pack();
    if (!pack) return false;
    // Runs one PackLib function from memory to memory. The result goes to a second file because
    // bytes is still the source during the call; it replaces bytes only on success, so the next
    // step works on this one's output.
    auto run = [&](auto fn, const char* what) {
        CMemFile src(bytes.data(), static_cast<UINT>(bytes.size())), dst;
        if (fn(src, dst) < 0) {
            std::fprintf(stderr, "cfgpack: %s of %s failed: %s\n", what, e.file.c_str(), pack->PackLibLastError());
            return false;
        }
        bytes.assign(dst.GetData(), dst.GetData() + dst.GetLength());
        return true;
    };
    // Compression has to come first: enciphered data has hardly any repetition left to compress,
    // and a reader undoes the two in the opposite order.
    if (compress && !run([&](CFile& s, CFile& d) { return pack->LZSS_CompressFile(s, d, nullptr, 0); }, "compression"))
        return false;
    if (encipher && !run([&](CFile& s, CFile& d) { return pack->UBKEncryptFile(s, d); }, "enciphering"))
        return false;
    return true;
}

bool WriteStream(IStorage* root, const std::string& name, const std::vector<uint8_t>& bytes)
{
    platform::storage::Ref<IStream> stream;
    HRESULT hr = root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put());
    if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    if (FAILED(hr)) std::fprintf(stderr, "cfgpack: cannot write stream %s (0x%08X)\n", name.c_str(), unsigned(hr));
    return SUCCEEDED(hr);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc < 3) {
        Usage();
        return 1;
    }
    std::string output = argv[1];
    std::vector<Entry> entries;
    // "--list" is recognised only directly after the output name and takes exactly one list file;
    // it cannot be mixed with entries on the command line.
    if (std::strcmp(argv[2], "--list") == 0) {
        if (argc != 4) {
            Usage();
            return 1;
        }
        if (!ReadList(argv[3], entries)) return 1;
    } else {
        for (int i = 2; i < argc; ++i) {
            Entry e;
            if (!ParseEntry(argv[i], e)) {
                std::fprintf(stderr, "cfgpack: expected MODE:STREAM=FILE, got %s\n", argv[i]);
                Usage();
                return 1;
            }
            entries.push_back(e);
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string why;
        if (!CheckName(entries[i].name, why)) {
            std::fprintf(stderr, "cfgpack: %s: %s\n", entries[i].name.c_str(), why.c_str());
            return 1;
        }
        // Names are compared without regard to case, because a compound file treats "A" and "a" as
        // the same stream and the second would replace the first.
        for (size_t j = 0; j < i; ++j)
            if (platform::EqualNoCase(entries[i].name, entries[j].name)) {
                std::fprintf(stderr, "cfgpack: stream %s is given twice\n", entries[i].name.c_str());
                return 1;
            }
    }

    // Everything is encoded before the output is created, so a failure leaves no file behind.
    std::vector<std::vector<uint8_t>> stored;
    std::string catalog;
    for (const auto& e : entries) {
        std::vector<uint8_t> bytes;
        try {
            bytes = ReadWholeFile(e.file);
        } catch (const CFileException& ex) {
            std::fprintf(stderr, "cfgpack: cannot read %s: %s\n", e.file.c_str(), ex.what());
            return 2;
        }
        if (!Encode(e, bytes)) return 2;
        stored.push_back(std::move(bytes));
        // The word is written as a signed number, so 0xC0001800 becomes "Both|-1073735680". An
        // unlisted entry gets no line here, but its bytes stay in stored, which must keep the same
        // index as entries.
        if (e.listed) catalog += e.name + "|" + std::to_string(static_cast<int32_t>(e.flags)) + "\r\n";
    }

    platform::storage::Ref<IStorage> root;
    // Opened transacted: the streams written below become part of the file only with the Commit at
    // the end, so each early return drops them.
    HRESULT hr = StgCreateDocfile(output, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                                  root.Put());
    if (FAILED(hr)) {
        std::fprintf(stderr, "cfgpack: cannot create %s (0x%08X)\n", output.c_str(), unsigned(hr));
        return 2;
    }
    if (!WriteStream(root.Get(), "TEMP", std::vector<uint8_t>(catalog.begin(), catalog.end()))) return 2;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!WriteStream(root.Get(), entries[i].name, stored[i])) return 2;
    hr = root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) {
        std::fprintf(stderr, "cfgpack: cannot write %s (0x%08X)\n", output.c_str(), unsigned(hr));
        return 2;
    }
    return 0;
}
