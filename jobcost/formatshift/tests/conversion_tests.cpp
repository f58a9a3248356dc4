// The converter as its callers meet it: created by ProgID from the registered library, reading
// compound-file estimates and old archives, reporting failures, and the estconvert tool.
#include "FormatShiftTestSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/formatshift/EstimateConversion.h"
#include "jobcost/formatshift/FormatShift.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/storage/storage.h"
#include "platform/ui/ui.h"
#include "platform/version/version.h"

#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace fstest;
using namespace platform::com;
using formatshift::IOleEstimateConverter;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "formatshift-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // Tests take rights away from what they create, so the owner's rights come back before the
        // removal: a folder without them could not be listed or emptied. Errors put into ec are
        // dropped, so a leftover file does not fail a test.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        for (const auto& entry : fs::recursive_directory_iterator(path, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// A compound-file estimate holding the given streams, written through the storage layer.
void WriteCompound(const std::string& path, const std::map<std::string, std::string>& streams)
{
    using platform::storage::Ref;
    Ref<IStorage> storage;
    // A failed ASSERT leaves this helper only: the failure is recorded, but the calling test goes
    // on.
    ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, storage.Put()), S_OK);
    for (const auto& [name, bytes] : streams) {
        Ref<IStream> stream;
        ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put()), S_OK);
        ULONG written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        ASSERT_EQ(written, bytes.size());
    }
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
}

// Job-cost texts as a saved estimate holds them: CR LF lines, bytes above 0x7F, no terminator.
const std::string kPlainText = "KEYLINE|NOT ADJUSTED|LaborRate|\r\nECST|Caf\xE9 \xBD|12.5000|\r\nTXT|\x80\xFF";
// Differs from the plain text in content and in its end: this one closes with CR LF, the plain one
// breaks off after a byte 0xFF. A reader that took the wrong stream, or that added or cut a line
// end, would show.
const std::string kAdjustedText = "KEYLINE|ADJUSTED|LaborRate|\r\nECST|13.7500|\r\n";

std::map<std::string, std::string> EstimateStreams()
{
    // The length is given because a literal taken as a C string would end at the first NUL: 6
    // bytes instead of 8.
    return {{"CONTENTS", std::string("PVKEST\0\0", 8)},
            {"QLT-PLAIN", kPlainText},
            {"QLT-ADJUST", kAdjustedText},
            {"AUTHORINFO", "<AuthorInfo/>"}};
}

// An export that the library lacks gives E_NOTIMPL, so the caller's comparison fails instead of a
// call through a null pointer.
HRESULT CallExport(void* library, const char* name)
{
    auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(library, name));
    return fn ? fn() : E_NOTIMPL;
}

// Registers the converter library, creates the converter through the registry and catches its
// prompts, anew for each test. A test calls Convert and can then account for the prompts, either
// with ExpectOneBox or by asserting that none was asked.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded later.
        m_library = ::dlopen(TestEnv("FORMATSHIFT_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        ASSERT_EQ(CallExport(m_library, "DllRegisterServer"), S_OK);
        // The ProgID is spelt in other case than the registered FormatShift.OleEstimateConverter,
        // so this also requires a lookup that ignores case.
        ASSERT_EQ(CoCreateInstance("Formatshift.oleestimateconverter", m_converter), S_OK);
    }
    void TearDown() override
    {
        // The converter goes first: its code, its release included, lies in the library, and after
        // dlclose that call could jump into unmapped memory.
        m_converter.Reset();
        if (m_library) ::dlclose(m_library);
    }

    HRESULT Convert(const std::string& file, std::string& text, BOOL adjusted = FALSE)
    {
        return m_converter->ConvertEstimate(file, text, adjusted);
    }
    // The one prompt a failed old-archive load shows.
    void ExpectOneBox(const std::string& text, const std::string& context)
    {
        // Counts the prompts since the last Clear, so a test has to account for each failure
        // before it causes the next one.
        ASSERT_EQ(m_prompt.Asked().size(), 1u) << context;
        EXPECT_EQ(m_prompt.Asked()[0].text, text) << context;
        EXPECT_EQ(m_prompt.Asked()[0].type & ui::MB_ICONMASK, unsigned(ui::MB_ICONEXCLAMATION)) << context;
        m_prompt.Clear();
    }

    // Members are built in this order before SetUp runs, so registration and conversion find the
    // temporary registry and the scripted prompt in place. m_promptScope refers to m_prompt and
    // must stay below it: it is then built after it and destroyed before it.
    TempRegistry m_registry;
    TempFolder m_folder;
    ui::ScriptedPrompt m_prompt;
    ui::ScopedPromptService m_promptScope{m_prompt};
    void* m_library = nullptr;
    ComPtr<IOleEstimateConverter> m_converter;
};

// Reads the default value of a key under HKEY_CLASSES_ROOT, the one with a null name. An absent
// key and a key without a readable value give different marker texts, so a failed comparison tells
// which it was.
std::string ReadRegistry(const std::string& path)
{
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buf[1024] = {};
    // One byte less than the zeroed buffer, so the text ends in a NUL even when the stored value
    // has none.
    DWORD size = sizeof buf - 1;
    LONG status = reg::RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    reg::RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

} // namespace

TEST_F(ConverterTest, RegistrationNamesTheClassAndItsLibrary)
{
    const std::string clsid = "{FB0563C5-B474-11D1-856F-00A0249A0EFC}";
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(TestEnv("FORMATSHIFT_LIBRARY"), real));
    EXPECT_EQ(ReadRegistry("CLSID\\" + clsid + "\\InprocServer32"), real);
    EXPECT_EQ(ReadRegistry("CLSID\\" + clsid + "\\ProgID"), "FormatShift.OleEstimateConverter");
    EXPECT_EQ(ReadRegistry("FormatShift.OleEstimateConverter\\CLSID"), clsid);
    ComPtr<IOleEstimateConverter> byClass;
    EXPECT_EQ(CoCreateInstance(formatshift::CLSID_OleEstimateConverter, byClass), S_OK);

    // The estimating program hands an estimate over only to a converter of 2.0.0.19 or later.
    platform::version::VersionRecord version;
    ASSERT_TRUE(platform::version::ReadVersionRecord(real, version));
    const uint32_t least[2] = {2u << 16, 19};
    EXPECT_TRUE(version.fileVersionMS > least[0] || (version.fileVersionMS == least[0] && version.fileVersionLS >= least[1]))
        << platform::version::FormatVersion(version.fileVersionMS, version.fileVersionLS);

    // A living converter keeps the library loaded.
    EXPECT_EQ(CallExport(m_library, "DllCanUnloadNow"), S_FALSE);
    // Each of the two objects holds the library, so both have to go before DllCanUnloadNow can
    // answer S_OK.
    m_converter.Reset();
    byClass.Reset();
    EXPECT_EQ(CallExport(m_library, "DllCanUnloadNow"), S_OK);
    EXPECT_EQ(CallExport(m_library, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(CoCreateInstance("Formatshift.oleestimateconverter", m_converter), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ReadRegistry("CLSID\\" + clsid), "<missing>");

    // The export reports what registration did: a registry that cannot be written fails it.
    if (::geteuid() != 0) {
        // Root writes regardless of permission bits, so this part is left out for it. The newest
        // TempRegistry takes the registration, and its folder gets its rights back before the
        // object is destroyed.
        TempRegistry readOnly;
        fs::permissions(readOnly.Folder(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(FAILED(CallExport(m_library, "DllRegisterServer")));
        fs::permissions(readOnly.Folder(), fs::perms::owner_all);
    }
}

TEST_F(ConverterTest, CompoundFileGivesItsStreamBytesExactly)
{
    const std::string file = m_folder / "a.est";
    WriteCompound(file, EstimateStreams());
    std::string text = "the caller's old text";
    EXPECT_EQ(Convert(file, text, FALSE), S_OK);
    EXPECT_EQ(text, kPlainText);
    EXPECT_EQ(Convert(file, text, TRUE), S_OK);
    EXPECT_EQ(text, kAdjustedText);

    // Quotes: one enclosing pair goes, a quote at one end only stays.
    text = "old";
    EXPECT_EQ(Convert("\"" + file + "\"", text), S_OK);
    EXPECT_EQ(text, kPlainText);
    // With one quote the name is left as it is, so the quote becomes part of the file name and
    // turns up in the message.
    EXPECT_EQ(Convert("\"" + file, text), E_FAIL);
    EXPECT_EQ(text, "");
    ExpectOneBox("\"" + file + " was not found.", "quote in front");
    text = "old";
    EXPECT_EQ(Convert(file + "\"", text), E_FAIL);
    EXPECT_EQ(text, "");
    ExpectOneBox(file + "\" was not found.", "quote behind");
    EXPECT_EQ(Convert("\"", text), E_FAIL);
    ExpectOneBox(" was not found.", "a lone quote is an empty name");

    // A name in UTF-8 reaches the file unchanged.
    const std::string utf8 = m_folder / "Sch\xC3\xA4tzung \xE2\x82\xAC.est";
    WriteCompound(utf8, EstimateStreams());
    EXPECT_EQ(Convert(utf8, text), S_OK);
    EXPECT_EQ(text, kPlainText);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(ConverterTest, CompoundFileFailuresAreSilent)
{
    const std::string empty = m_folder / "empty.est";
    // An empty stream is a success with empty text. Failures leave the text empty as well, so a
    // caller can tell the two apart by the HRESULT only.
    WriteCompound(empty, {{"QLT-PLAIN", ""}, {"QLT-ADJUST", "x"}});
    std::string text = "old";
    EXPECT_EQ(Convert(empty, text), S_OK);
    EXPECT_EQ(text, "");

    const std::string plainOnly = m_folder / "plain.est";
    WriteCompound(plainOnly, {{"QLT-PLAIN", kPlainText}});
    text = "old";
    // An adjusted request fails when QLT-ADJUST is absent; the plain text is not given in its
    // place.
    EXPECT_EQ(Convert(plainOnly, text, TRUE), E_FAIL);
    EXPECT_EQ(text, "");

    // Cut short: the header still says compound file, the streams are gone.
    const std::string cut = m_folder / "cut.est";
    auto streams = EstimateStreams();
    streams["QLT-PLAIN"] = std::string(20000, 'p');
    WriteCompound(cut, streams);
    const auto size = fs::file_size(cut);
    // Even 600 bytes keep the 512-byte header of a compound file. The file is therefore still read
    // as one and fails without a prompt; taken for an old archive, it would bring up the box that
    // ExpectOneBox looks for in other tests.
    for (auto keep : {size / 2, size - 600, uintmax_t(600)}) {
        fs::resize_file(cut, keep);
        text = "old";
        EXPECT_EQ(Convert(cut, text), E_FAIL) << keep;
        EXPECT_EQ(text, "") << keep;
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(ConverterTest, StreamReaderGivesTheStreamWithoutTheComponentLayer)
{
    const std::string file = m_folder / "b.est";
    WriteCompound(file, EstimateStreams());
    std::string text;
    EXPECT_EQ(formatshift::ReadJobCostStream(file, text, 1), S_OK);
    EXPECT_EQ(text, kAdjustedText);
    EXPECT_EQ(formatshift::ReadJobCostStream(m_folder / "none.est", text, 0), E_FAIL);
    EXPECT_EQ(text, "");
}

TEST_F(ConverterTest, OldArchiveGivesItsWrittenText)
{
    Estimate e;
    e.overhead = 10;
    e.paragraphs = {Text(2, "Site", "CParagraphPT_HEADING1"), Costed(26, "CParagraphPT_ESTCOST", LineCosts(2, 1, 2, 3))};
    const std::string file = m_folder / "old.est";
    WriteBytes(file, e.Build());
    for (BOOL adjusted : {FALSE, TRUE}) {
        std::string text = "old";
        EXPECT_EQ(Convert(file, text, adjusted), S_OK);
        // The expected text comes from the same loader and writer called directly, so this test
        // covers the way through the file, the library and the quotes. What the text must contain
        // is checked against fixed strings in the export tests.
        EXPECT_EQ(text, TextOf(e, adjusted));
        EXPECT_EQ(Convert("\"" + file + "\"", text, adjusted), S_OK);
        EXPECT_EQ(text, TextOf(e, adjusted));
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(ConverterTest, OldArchiveFailuresShowOneBoxThenFail)
{
    // Builds a two-paragraph archive after one change to it, so each case built with it departs
    // from a common archive in a single point.
    auto archive = [](auto change) {
        Estimate e;
        e.paragraphs = {Costed(26, "CParagraphPT_ESTCOST", LineCosts(1, 1, 1, 1)), Text(0, "x", "CParagraphPT_TEXT")};
        change(e);
        return e.Build();
    };
    std::vector<uint8_t> truncated = archive([](Estimate&) {});
    truncated.resize(truncated.size() - 5);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"PVKESTX", archive([](Estimate& e) { e.headerText = "PVKESTX"; })},
        {"unknown class", archive([](Estimate& e) { e.paragraphs[1].className = "CParagraphPT_COST_HUMLT"; })},
        {"non-paragraph in a list", archive([](Estimate& e) { e.paragraphs[1].className = "CPageLayout"; })},
        {"object read twice", archive([](Estimate& e) { e.repeatFirst = true; })},
        {"wrong schema", archive([](Estimate& e) { e.paragraphs[1].schema = 3; })},
        {"type code 45", archive([](Estimate& e) { e.paragraphs[1].type = 45; })},
        {"truncated", truncated},
    };
    for (const auto& c : cases) {
        const std::string file = m_folder / "bad.est";
        WriteBytes(file, c.bytes);
        std::string text = "old";
        EXPECT_EQ(Convert(file, text), E_FAIL) << c.name;
        EXPECT_EQ(text, "") << c.name;
        ExpectOneBox("Unexpected file format.", c.name);
    }

    const std::string textFile = m_folder / "notes.txt";
    WriteBytes(textFile, std::string("Just some notes\r\nabout a job\r\n"));
    std::string text = "old";
    EXPECT_EQ(Convert(textFile, text), E_FAIL);
    ExpectOneBox("Unexpected file format.", "text file");

    const std::string missing = m_folder / "missing.est";
    EXPECT_EQ(Convert(missing, text), E_FAIL);
    ExpectOneBox(missing + " was not found.", "missing file");

    EXPECT_EQ(Convert(m_folder.path.string(), text), E_FAIL);
    // A folder is told as what it is.
    ExpectOneBox(m_folder.path.string() + " could not be opened: it is a folder, not a file.", "folder");

    if (::geteuid() != 0) {
        const std::string locked = m_folder / "locked.est";
        WriteBytes(locked, archive([](Estimate&) {}));
        fs::permissions(locked, fs::perms::none);
        text = "old";
        EXPECT_EQ(Convert(locked, text), E_FAIL);
        EXPECT_EQ(text, "");
        ExpectOneBox("Access to " + locked + " was denied.", "unreadable file");
    }
}

TEST(LoadFailureText, FileErrorsByCause)
{
    const struct {
        int cause;
        const char* text;
    } cases[] = {
        {CFileException::fileNotFound, "a.est was not found."},
        {CFileException::badPath, "a.est contains an invalid path."},
        {CFileException::tooManyOpenFiles, "a.est could not be opened because there are too many open files."},
        {CFileException::accessDenied, "Access to a.est was denied."},
        {CFileException::invalidFile, "An invalid file handle was associated with a.est."},
        {CFileException::hardIO, "A hardware I/O error was reported while accessing a.est."},
        {CFileException::sharingViolation, "A sharing violation occurred while accessing a.est."},
        {CFileException::lockViolation, "A locking violation occurred while accessing a.est."},
        {CFileException::endOfFile, "An attempt was made to access a.est past its end."},
        {CFileException::genericException, "An unknown error occurred while accessing a.est."},
        {CFileException::diskFull, "An unknown error occurred while accessing a.est."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatshift::FileErrorText(CFileException(c.cause), "a.est"), c.text) << c.cause;

    ui::ScriptedPrompt prompt;
    ui::ScopedPromptService scope(prompt);
    const std::pair<std::exception_ptr, const char*> failures[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Failed to open document."},
        {std::make_exception_ptr(CArchiveException(CArchiveException::genericException)), "Failed to open document."},
        {std::make_exception_ptr(CArchiveException(CArchiveException::endOfFile)), "Unexpected file format."},
    };
    for (const auto& [failure, text] : failures) {
        // ReportLoadFailure gets the file name only and takes the failure from the exception being
        // handled, so it has to be called inside a catch block. Each failure is therefore thrown
        // here first.
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            formatshift::ReportLoadFailure("a.est");
        }
        ASSERT_FALSE(prompt.Asked().empty());
        EXPECT_EQ(prompt.Asked().back().text, text);
    }
}

TEST_F(ConverterTest, TwoThreadsConvertAsTheyWouldOneAfterTheOther)
{
    Estimate first;
    first.overhead = 10;
    first.profit = 5;
    first.matTax = 8.25;
    first.paragraphs = {Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 25, 30, 5)),
                        Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}), Costed(23, "CParagraphPT_MARKUP_OVERHEAD", {}),
                        Costed(24, "CParagraphPT_MARKUP_PROFIT", {}), Costed(27, "CParagraphPT_ESTIMATE_TOTAL", {}),
                        Costed(39, "CParagraphPT_GRAND_TOTAL", {})};
    Estimate second = first;
    second.overhead = 3;
    second.profit = 12;
    second.matFactor = 1.5;
    second.paragraphs[0] = Costed(26, "CParagraphPT_ESTCOST", LineCosts(4, 100, 0, 7));
    const std::string files[2] = {m_folder / "first.est", m_folder / "second.est"};
    WriteBytes(files[0], first.Build());
    WriteBytes(files[1], second.Build());
    std::string expected[2][2];
    for (int f = 0; f < 2; ++f)
        for (int adjusted = 0; adjusted < 2; ++adjusted) ASSERT_EQ(Convert(files[f], expected[f][adjusted], adjusted), S_OK);
    // If the two estimates gave the same text, a mix-up between the threads would go unseen.
    ASSERT_NE(expected[0][1], expected[1][1]);

    std::atomic<int> mismatches{0};
    // Both threads call the one converter object, 200 times each, with plain text on even rounds
    // and adjusted on odd ones. Mismatches go into an atomic counter, so the threads make no test
    // assertions and the result is judged after both have ended.
    auto worker = [&](int f) {
        for (int round = 0; round < 200; ++round) {
            std::string text;
            const int adjusted = round % 2;
            if (m_converter->ConvertEstimate(files[f], text, adjusted) != S_OK || text != expected[f][adjusted])
                ++mismatches;
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

namespace {

// Runs estconvert; its exit status and standard output.
int RunTool(std::vector<std::string> args, std::string& out)
{
    // A file and not a pipe takes the output, so the tool cannot block on a full pipe while this
    // process waits for it to end.
    const std::string outFile = ::testing::TempDir() + "estconvert_out.bin";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties what the run before left; without it, a failed run without output would
    // return old text.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // args is this function's own copy, so the program path can go in front as argv[0]. The
    // pointers below lead into its strings, so args must stay unchanged until the spawn.
    args.insert(args.begin(), TestEnv("ESTCONVERT"));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(outFile, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    // A tool ended by a signal gives -1, which no exit status from 0 to 255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(ConverterTest, EstconvertWritesTheTextAndFailsWithOne)
{
    const std::string compound = m_folder / "c.est";
    WriteCompound(compound, EstimateStreams());
    Estimate e;
    e.paragraphs = {Costed(26, "CParagraphPT_ESTCOST", LineCosts(2, 1, 2, 3))};
    e.labFactor = 1.5;
    const std::string old = m_folder / "old.est";
    WriteBytes(old, e.Build());

    std::string out;
    EXPECT_EQ(RunTool({compound}, out), 0);
    EXPECT_EQ(out, kPlainText);
    EXPECT_EQ(RunTool({"--adjusted", compound}, out), 0);
    EXPECT_EQ(out, kAdjustedText);
    EXPECT_EQ(RunTool({"--adjusted", old}, out), 0);
    EXPECT_EQ(out, TextOf(e, 1));
    // Exit status: 0 for a written text, 1 for a failed conversion, 2 for a call without a file, 3
    // when the converter is not registered.
    EXPECT_EQ(RunTool({m_folder / "missing.est"}, out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(RunTool({}, out), 2);

    m_converter.Reset();
    // The same compound file converted above, but now the class is gone from the registry: the
    // tool depends on the registration and tells its absence apart from a bad file.
    ASSERT_EQ(CallExport(m_library, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(RunTool({compound}, out), 3);
}

TEST_F(ConverterTest, EstimatingProgramsVersion1ArchiveConverts)
{
    // Written by the estimating program's own archive writer (version 1, a plain file): overhead
    // 10 %, profit 5 %, one line of material 6000, labor 3000 and equipment 1000, tax rates of 1 %
    // (materials) to 5 % (contract).
    std::string text = "old";
    ASSERT_EQ(Convert(TestEnv("ESTIMATE_V1_ARCHIVE"), text), S_OK);
    const std::vector<std::string> lines = Lines(text);
    std::string tags;
    for (size_t i = 4; i < lines.size(); ++i) tags += Fields(lines[i])[0] + " ";
    EXPECT_EQ(tags, "HDR1 TXT ECST ELST LINE AUTO ETMM ETTO AUTO SUBT AUTO OVHD PROF AUTO ETTL AUTO "
                    "TAXM TAXL TAXE TAXS TAXC AUTO EGT ");
    EXPECT_EQ(lines[3], "TAXES|CONTRACT|5.0000|MAT|1.0000|LAB|2.0000|EQP|3.0000|SUB|4.0000|");
    EXPECT_EQ(lines[6], "ECST|0.0000|Per Unit||0.0000||6000.0000|3000.0000|1000.0000|10000.0000|1.0000||0.0000||"
                        "6000.0000|3000.0000|1000.0000|10000.0000|");
    // Gives the total of the first line with the tag. It suits cost lines only: a text line has
    // too few fields for index TOTAL (17).
    auto totalOf = [&](const char* tag) {
        for (size_t i = 4; i < lines.size(); ++i)
            if (Fields(lines[i])[0] == tag) return Fields(lines[i])[TOTAL];
        return std::string("<none>");
    };
    EXPECT_EQ(totalOf("SUBT"), "10000.0000");
    // Overhead is 10 % of 10000; profit is 5 % of 10000 + 1000, so it is charged on the overhead
    // too.
    EXPECT_EQ(totalOf("OVHD"), "1000.0000");
    EXPECT_EQ(totalOf("PROF"), "550.0000");
    EXPECT_EQ(totalOf("ETTL"), "11550.0000") << "the estimating program's own total of this file";
    EXPECT_EQ(totalOf("TAXM"), "60.0000");
    // 5 % of the estimate total 11550, not of the subtotal.
    EXPECT_EQ(totalOf("TAXC"), "577.5000");
    // 11550 plus the five taxes: 60 on materials, 2 % of 3000 = 60 on labor, 3 % of 1000 = 30 on
    // equipment, 0 on subcontracts, and 577.50 on the contract.
    EXPECT_EQ(totalOf("EGT"), "12277.5000");
    EXPECT_TRUE(m_prompt.Asked().empty());
}
