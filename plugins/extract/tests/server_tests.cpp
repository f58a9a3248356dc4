// The Extract server: registration with regcomp, creation in other processes, and picture books
// found and read the way the estimating program reads them.
#include "ExtractTestSupport.h"

#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace extracttest;
using netest::kIntegerId;
namespace reg = platform::registry;

namespace {

// Runs a program in a process of its own; its exit status, and its first output line.
int RunProgram(std::vector<std::string> args, std::string* firstLine = nullptr)
{
    std::string out = ::testing::TempDir() + "extract_run_out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (firstLine) {
        std::ifstream in(out);
        std::getline(in, *firstLine);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A value of HKEY_CLASSES_ROOT\path ("" for the default), or "<missing>".
std::string Hkcr(const std::string& path, const char* value = nullptr)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buf[1024] = {};
    DWORD size = sizeof buf - 1;
    LONG status = reg::RegQueryValueEx(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    reg::RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Client(const std::string& progIdOrClsid, const std::string& book)
{
    std::string line;
    RunProgram({EXTRACT_CLIENT, progIdOrClsid, book}, &line);
    return line;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "extract-books-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

} // namespace

TEST(ExtractServer, RegcompRegistersCreatesAnywhereAndUnregisters)
{
    TempRegistry registry;
    TempFolder folder;
    const std::string book = folder / "x.ibk";
    WriteFile(book, PictureBook().Build());
    const std::string clsid = "{1EF00AE6-8EAD-11D2-AC13-4854E82877BF}";
    EXPECT_EQ(Client("Extract.Exe16Info", book), "80040154 ");

    ASSERT_EQ(RunProgram({REGCOMP, "/s", EXTRACT_LIBRARY}), 0);
    const std::string key = "CLSID\\" + clsid;
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(EXTRACT_LIBRARY, real));
    EXPECT_EQ(Hkcr(key), "Exe16Info Class");
    EXPECT_EQ(Hkcr(key + "\\ProgID"), "Extract.Exe16Info.1");
    EXPECT_EQ(Hkcr(key + "\\VersionIndependentProgID"), "Extract.Exe16Info");
    EXPECT_NE(Hkcr(key + "\\Programmable"), "<missing>");
    EXPECT_EQ(Hkcr(key + "\\InprocServer32"), real);
    EXPECT_EQ(Hkcr(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Hkcr(key + "\\TypeLib"), "{A7D513C1-8DFC-11D2-AC13-4854E82877BF}");
    EXPECT_EQ(Hkcr("Extract.Exe16Info.1"), "Exe16Info Class");
    EXPECT_EQ(Hkcr("Extract.Exe16Info.1\\CLSID"), clsid);
    EXPECT_EQ(Hkcr("Extract.Exe16Info\\CLSID"), clsid);
    EXPECT_EQ(Hkcr("Extract.Exe16Info\\CurVer"), "Extract.Exe16Info.1");
    // No type library is shipped, so none is registered.
    EXPECT_EQ(Hkcr("TypeLib\\{A7D513C1-8DFC-11D2-AC13-4854E82877BF}"), "<missing>");

    for (const std::string& name : {std::string("Extract.Exe16Info.1"), std::string("Extract.Exe16Info"), clsid})
        EXPECT_EQ(Client(name, book), "00000000 100,199,range.ibk") << name;
    EXPECT_EQ(Client("Extract.Exe16Info", folder / "missing.ibk"), "80040258 ");

    ASSERT_EQ(RunProgram({REGCOMP, "/u", "/s", EXTRACT_LIBRARY}), 0);
    for (const std::string& gone : {key, std::string("Extract.Exe16Info.1"), std::string("Extract.Exe16Info")})
        EXPECT_EQ(Hkcr(gone), "<missing>") << gone;
    EXPECT_EQ(Client(clsid, book), "80040154 ");
}

namespace {

// The estimating program's use of picture books, reduced to what it asks of Extract: a book
// per range from the default book's string table, and a picture looked up as a metafile, then a
// bitmap, then a JPEG.
struct PictureBooks {
    struct Range {
        unsigned low, high;
        ComPtr<IExe16Info> book;
    };
    ComPtr<IExe16Info> defaultBook;
    std::vector<Range> ranges;

    static ComPtr<IExe16Info> Open(const std::string& path)
    {
        ComPtr<IExe16Info> book;
        if (FAILED(CoCreateInstance(CLSID_Exe16Info, book)) || FAILED(book->ReadFile(path))) return nullptr;
        return book;
    }

    explicit PictureBooks(const std::string& folder, const std::string& costbook)
    {
        std::string stem = costbook.substr(0, costbook.rfind('.'));
        defaultBook = Open(folder + "/" + stem + ".ibk");
        if (!defaultBook) defaultBook = Open(folder + "/" + stem + ".pbk");
        if (!defaultBook) return;
        std::string text;
        for (int16_t n = 1; SUCCEEDED(defaultBook->LoadStringResource(n, &text)); ++n) {
            size_t first = text.find(','), second = text.find(',', first + 1);
            if (first == std::string::npos || second == std::string::npos) break;
            unsigned low = std::atoi(text.substr(0, first).c_str()), high = std::atoi(text.substr(first + 1).c_str());
            std::string name = text.substr(second + 1);
            if (name.empty() || !low || !high) break;
            if (ComPtr<IExe16Info> book = Open(folder + "/" + name)) ranges.push_back({low, high, book});
        }
    }

    ComPtr<IExe16Info> BookOf(unsigned picture) const
    {
        if (ranges.empty()) return defaultBook;
        for (const Range& r : ranges)
            if (r.low <= (picture & 0xFFFF) && (picture & 0xFFFF) <= r.high) return r.book;
        return nullptr;
    }

    // The type under which the picture was found, and its bytes.
    std::string Load(unsigned picture, std::vector<uint8_t>* bytes) const
    {
        ComPtr<IExe16Info> book = BookOf(picture);
        if (!book) return "no book";
        const VARIANT id = VARIANT::I2(static_cast<int16_t>(picture | kIntegerId));
        const std::pair<VARIANT, const char*> types[] = {{VARIANT::Bstr("ALDUSWMF"), "metafile"},
                                                         {VARIANT::I2(static_cast<int16_t>(0x8002)), "bitmap"},
                                                         {VARIANT::Bstr("JPEG"), "jpeg"}};
        for (const auto& [type, kind] : types) {
            ComPtr<IExe16Resource> found;
            if (FAILED(book->FindResource(type, id, found.ReleaseAndGetAddressOf()))) continue;
            ComPtr<IExe16BinaryResourceInfo> bits;
            uint32_t count = 0;
            uint8_t* data = nullptr;
            if (SUCCEEDED(found.As(bits)) && SUCCEEDED(bits->GetResourceBits(&count, &data))) {
                bytes->assign(data, data + count);
                CoTaskMemFree(data);
            }
            return kind;
        }
        return "none";
    }
};

} // namespace

TEST(ExtractServer, PictureBooksBesideACostbookAreFoundAndRead)
{
    TempRegistry registry;
    TempFolder folder;
    ASSERT_EQ(RunProgram({REGCOMP, "/s", EXTRACT_LIBRARY}), 0);

    using namespace netest;
    NeWriter defaultBook = PictureBook(0);
    defaultBook.types[0].resources = {
        {kIntegerId | 1, "", StringBlock({"", "100,199,range.ibk", "300,399,missing.ibk", "400,499,nobook.ibk"})}};
    NeWriter rangeBook = PictureBook(0);
    rangeBook.types = {
        {0, "ALDUSWMF", {{kIntegerId | 120, "", Bytes("metafile 120")}}},
        {kIntegerId | 2,
         "",
         {{kIntegerId | 120, "", Bytes("bitmap 120")}, {kIntegerId | 130, "", Bytes("bitmap 130")}}},
        {0, "JPEG", {{kIntegerId | 120, "", Bytes("jpeg 120")}, {kIntegerId | 150, "", JpegBytes()}}},
    };
    std::vector<uint8_t> notABook(200, 'x');
    WriteFile(folder / "x.cbk", {});
    WriteFile(folder / "x.ibk", defaultBook.Build());
    WriteFile(folder / "range.ibk", rangeBook.Build());
    WriteFile(folder / "nobook.ibk", notABook);

    PictureBooks books(folder.path.string(), "x.cbk");
    ASSERT_TRUE(books.defaultBook);
    ASSERT_EQ(books.ranges.size(), 1u); // missing.ibk is not there, nobook.ibk no picture book
    EXPECT_EQ(books.ranges[0].low, 100u);
    EXPECT_EQ(books.ranges[0].high, 199u);

    struct Case {
        unsigned picture;
        const char* kind;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {120, "metafile", Bytes("metafile 120")}, // found under the first type tried
        {130, "bitmap", Bytes("bitmap 130")},
        {150, "jpeg", JpegBytes()},                // only after the metafile and bitmap lookups failed
        {160, "none", {}},
        {250, "no book", {}},                      // ranges exist, none holds it
        {5, "no book", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(books.Load(c.picture, &bytes), c.kind) << c.picture;
        EXPECT_EQ(bytes, c.bytes) << c.picture;
    }

    // Without ranges the default book holds every picture; a ".pbk" book serves when there is
    // no ".ibk".
    std::filesystem::remove(folder / "x.ibk");
    NeWriter plain = PictureBook(0);
    plain.types.erase(plain.types.begin()); // no string table, so no ranges
    WriteFile(folder / "x.pbk", plain.Build());
    PictureBooks pbk(folder.path.string(), "x.cbk");
    ASSERT_TRUE(pbk.defaultBook);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(pbk.Load(5, &bytes), "metafile");
    EXPECT_EQ(pbk.Load(12, &bytes), "bitmap");
    EXPECT_EQ(pbk.Load(7, &bytes), "jpeg");
    EXPECT_EQ(bytes, JpegBytes());

    RunProgram({REGCOMP, "/u", "/s", EXTRACT_LIBRARY});
}
