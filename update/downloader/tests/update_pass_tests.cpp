// Expansion through PackLib (ours, and a stand-in), file groups and the master list, and the
// expansion and application pass over a project's rows.
#include "FileRowTestUtil.h"

#include "cmake/TestEnv.h"
#include "update/downloader/ApplyJournal.h"

#include "platform/packlib/PackLibLoader.h"
#include "platform/packlib/tests/PackRepeating.h"
#include "platform/registry/registry.h"
#include "update/downloader/DecompressionObjects.h"
#include "update/downloader/FileGroup.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"

#include <sys/wait.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace {

void SetPackLibFolder(const std::string& folder)
{
    using namespace platform::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tolvane\\CostDesk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                  static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}

std::vector<std::pair<uint32_t, uint32_t>> g_progress;  // (item range, item position) per call

bool RecordProgress(CProgressData* progress)
{
    g_progress.emplace_back(progress->ItemRangeChanged ? progress->ItemRange : 0xFFFFFFFFu,
                            progress->ItemPosChanged ? progress->ItemPos : 0xFFFFFFFFu);
    progress->ItemRangeChanged = progress->ItemPosChanged = false;
    return true;
}

class DecompressTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        Decompressor().Unload();
    }
    void TearDown() override
    {
        Decompressor().Unload();
        ProjectTest::TearDown();
    }
    // A downloaded compressed row over cache bytes; size is its declared (expanded) size.
    CFile_ CompressedRow(const std::string& cacheBytes, const std::string& plainCrc, int type,
                         const std::string& size = {})
    {
        WriteFile(Cache("data.lzw"), cacheBytes);
        RowSpec spec;
        spec.downloadedByStatus = true;
        spec.cache = Cache("data.lzw");
        spec.crc = plainCrc;
        spec.size = size;
        spec.needsDecompression = true;
        spec.type = type;
        return MakeRow(spec);
    }
    // The expansion's target, made as a run makes it: a new empty file.
    std::string Output()
    {
        WriteFile(Cache("out"), "");
        return Cache("out");
    }
};

// The expansion goes to a file of its own; the download stays as it came. A download that cannot
// give the row's file goes with the expansion, so the row is fetched again; a disk that fills up
// keeps the download for the next try. Every failure says why, with a code.
TEST_F(DecompressTest, PackLibVariantExpandsBesideTheDownloadAndFailuresSayWhy)
{
    const std::string plain = Bytes(20000, 4);
    const std::string packed = Compressed(folder, plain);
    ASSERT_FALSE(packed.empty());
    // "LZW" and "None" on a compressed row alike: the LZW variant was fetched.
    for (int type : {1, 0}) {
        SCOPED_TRACE(type);
        CFile_ row = CompressedRow(packed, CrcText(plain), type, "20000");
        EXPECT_TRUE(row.Decompress(nullptr, Output())) << row.GetFailureCause();
        EXPECT_FALSE(row.NeedsDecompression());
        EXPECT_EQ(row.GetExpandedFile(), Cache("out"));
        EXPECT_EQ(ReadWholeFile(Cache("out")), plain);
        EXPECT_EQ(ReadWholeFile(Cache("data.lzw")), packed);
        ASSERT_EQ(row.Apply(), CFile_::Applied);
        EXPECT_EQ(ReadWholeFile(Project("data.bin")), plain);
        row.Remove();
        EXPECT_EQ(Names(Cache()), std::set<std::string>{});
        std::filesystem::remove(Project("data.bin"));
    }

    std::string damaged = packed;
    damaged[damaged.size() / 2] ^= 0x5A;
    const std::string damagedCause = "data.bin could not be unpacked: it arrived damaged. It is fetched again at the "
                                     "next update; if it keeps happening, tell your support desk. (";
    struct Case {
        const char* name;
        std::string bytes;
        int type;
        std::string crc;
        std::string size;
        const char* maximum;  // MaximumFileSize; null: the default
        std::string cause;    // the start of the failure's words
    };
    const Case cases[] = {
        {"damaged", damaged, 1, CrcText(plain), "", nullptr, damagedCause + "expander error "},
        {"not the row's file", packed, 1, "0x1", "", nullptr,
         damagedCause + "checksum " + CrcText(plain) + ", not 0x00000001)"},
        {"expanded bytes of an earlier version", plain, 1, CrcText(plain), "", nullptr,
         damagedCause + "expander error "},
        {"ZLIB", packed, 2, CrcText(plain), "", nullptr,
         "data.bin could not be unpacked: the update service has no expander for its kind of compression (type 2)."},
        {"RTPatch", packed, 3, CrcText(plain), "", nullptr, "data.bin could not be unpacked: the update service has no "
                                                           "expander for its kind of compression (type 3)."},
        {"unknown", packed, 4, CrcText(plain), "", nullptr, "data.bin could not be unpacked: the update service has no "
                                                           "expander for its kind of compression (type 4)."},
        {"past its declared size", packed, 1, CrcText(plain), "19999", nullptr,
         "data.bin unpacks to more than the update site said. It was refused; tell your support desk. (limit 19999 "
         "bytes)"},
        {"past MaximumFileSize without a size", packed, 1, CrcText(plain), "", "4096",
         "data.bin unpacks to more than the update service takes (setting MaximumFileSize). It was refused; tell your "
         "support desk. (limit 4096 bytes)"},
        {"past MaximumFileSize, size declared larger", packed, 1, CrcText(plain), "20000", "4096",
         "data.bin unpacks to more than the update service takes (setting MaximumFileSize). It was refused; tell your "
         "support desk. (limit 4096 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetServiceSetting("MaximumFileSize", c.maximum);
        CFile_ row = CompressedRow(c.bytes, c.crc, c.type, c.size);
        EXPECT_FALSE(row.Decompress(nullptr, Output()));
        EXPECT_TRUE(row.NeedsDecompression());
        EXPECT_FALSE(row.IsDownloaded()) << "fetched again by the next run";
        EXPECT_EQ(row.GetFailureCause().substr(0, c.cause.size()), c.cause);
        EXPECT_NE(row.GetFailureCause().find('('), std::string::npos) << "a code or a bound";
        EXPECT_EQ(Names(Cache()), std::set<std::string>{}) << "neither the download nor a part of the expansion";
        EXPECT_FALSE(std::filesystem::exists(Project("data.bin")));
    }
    SetServiceSetting("MaximumFileSize", nullptr);

    // The disk fills up while expanding: the download stays for the next try.
    CFile_ row = CompressedRow(packed, CrcText(plain), 1);
    bool expanded = true;
    {
        FileSizeLimit limit(packed.size() + 10);
        expanded = row.Decompress(nullptr, Output());
    }
    EXPECT_FALSE(expanded);
    EXPECT_TRUE(row.IsDownloaded());
    EXPECT_EQ(row.GetFailureCause().rfind("The update could not unpack data.bin into the temporary folder. Free some disk "
                                          "space, then try again. (error ",
                                          0),
              0u)
        << row.GetFailureCause();
    EXPECT_EQ(ReadWholeFile(Cache("data.lzw")), packed);
    EXPECT_EQ(Names(Cache()), (std::set<std::string>{"data.lzw"}));

    // Stopped by its run: the download stays, no part of the expansion does.
    int writes = 0;
    std::function<bool()> stopAtSecond = [&writes] { return ++writes < 2; };
    const std::string big = Bytes(300000, 5);
    CFile_ stopped = CompressedRow(Compressed(folder, big), CrcText(big), 1);
    EXPECT_FALSE(stopped.Decompress(nullptr, Output(), stopAtSecond));
    EXPECT_EQ(stopped.GetFailure(), CFile_::Failure::Stopped);
    EXPECT_TRUE(stopped.IsDownloaded());
    EXPECT_EQ(Names(Cache()), (std::set<std::string>{"data.lzw"}));
}

namespace {

// `size` blanks as PackLib's LZSS stream, written directly: the compressor's tree search takes
// half a minute over 16 MiB in the sanitizer build.
std::string PackedBlanks(size_t size) { return packlib_test::PackRepeating(std::string(size, ' '), 18); }

}  // namespace

// An expansion far past its bound stops at the bound: the target never holds more.
TEST_F(DecompressTest, ExpansionStopsAtItsBound)
{
    // 16 MiB of blanks pack into a small part of that; a short stream made the same way expands whole.
    const std::string packed = PackedBlanks(16u << 20);
    {
        WriteFile(Cache("small.lzw"), PackedBlanks(100010));
        WriteFile(Cache("small"), "");
        ASSERT_TRUE(Decompressor().Decompress(1, Cache("small.lzw"), Cache("small"), 1u << 20, {}, nullptr));
        ASSERT_EQ(ReadWholeFile(Cache("small")), std::string(100010, ' '));
    }
    const std::string plain(16u << 20, ' ');
    ASSERT_FALSE(packed.empty());
    ASSERT_LT(packed.size(), plain.size() / 8);
    WriteFile(Cache("bomb.lzw"), packed);
    uint64_t largest = 0;
    std::function<bool()> watch = [&] {
        std::error_code ec;
        largest = std::max<uint64_t>(largest, std::filesystem::file_size(Cache("out"), ec));
        return true;
    };
    WriteFile(Cache("out"), "");
    CDecompressionObjects::Outcome outcome;
    EXPECT_FALSE(Decompressor().Decompress(1, Cache("bomb.lzw"), Cache("out"), 1u << 20, watch, nullptr, &outcome));
    EXPECT_EQ(outcome.kind, CDecompressionObjects::Outcome::TooLarge);
    EXPECT_LE(outcome.bytes, 1u << 20);
    EXPECT_LE(largest, 1u << 20);
    EXPECT_LE(std::filesystem::file_size(Cache("out")), 1u << 20);

    // Type 0 has nothing to expand; other types have no expander.
    EXPECT_TRUE(Decompressor().Decompress(0, Cache("bomb.lzw"), Cache("out"), 1u << 20, {}, nullptr));
    EXPECT_FALSE(Decompressor().Decompress(4, Cache("bomb.lzw"), Cache("out"), 1u << 20, {}, nullptr, &outcome));
    EXPECT_EQ(outcome.kind, CDecompressionObjects::Outcome::NoExpander);
}

TEST_F(DecompressTest, CandidatesInOrderTheRegistryWinningProgressThinnedAndReload)
{
    EXPECT_EQ(CDecompressionObjects::GetLibraryName(), "libPackLib.so");
    EXPECT_EQ(CDecompressionObjects::GetRegistryPath(), "");
    EXPECT_EQ(CDecompressionObjects::GetDefaultPath1(), platform::packlib::ExecutableFolder() + "libPackLib.so");
    EXPECT_EQ(CDecompressionObjects::GetDefaultPath2(),
              platform::packlib::ExecutableFolder() + "shared/libPackLib.so");
    EXPECT_EQ(CDecompressionObjects::GetDefaultPath3(), "./libPackLib.so");
    Decompressor().Load();
    EXPECT_EQ(Decompressor().LoadedPath(), CDecompressionObjects::GetDefaultPath1());
    Decompressor().Unload();
    EXPECT_FALSE(Decompressor().IsLoaded());

    // The registry's folder comes first (a Windows-form value is mapped to the host).
    SetPackLibFolder(TestEnv("PACKLIB_STANDIN_DIR", "\\"));
    EXPECT_EQ(CDecompressionObjects::GetRegistryPath(), TestEnv("PACKLIB_STANDIN_DIR", "/libPackLib.so"));
    const std::string log = folder.Path("loads.txt");
    ::setenv("PACKLIB_STANDIN_LOG", log.c_str(), 1);
    WriteFile(Cache("a.lzw"), "compressed");
    g_progress.clear();
    ServiceProgress() = CProgressData();
    WriteFile(Cache("a.out"), "");
    EXPECT_TRUE(Decompressor().Decompress(1, Cache("a.lzw"), Cache("a.out"), 1u << 20, {}, RecordProgress));
    EXPECT_EQ(Decompressor().LoadedPath(), TestEnv("PACKLIB_STANDIN_DIR", "/libPackLib.so"));
    EXPECT_EQ(ReadWholeFile(Cache("a.out")), "standin");
    // 6000 calls of 8 bytes: the range once (48000 >> 3), then calls 0, 2500, 5000 and the end.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {6000, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 2500}, {0xFFFFFFFFu, 5000}, {0xFFFFFFFFu, 6000}};
    EXPECT_EQ(g_progress, expected);

    // Unloaded, the next expansion loads it again.
    Decompressor().Unload();
    EXPECT_FALSE(Decompressor().IsLoaded());
    EXPECT_TRUE(Decompressor().Decompress(1, Cache("a.lzw"), Cache("a.out"), 1u << 20, {}, nullptr));
    EXPECT_TRUE(Decompressor().IsLoaded());
    EXPECT_EQ(ReadWholeFile(log), "loaded\nloaded\n");
    ::unsetenv("PACKLIB_STANDIN_LOG");
}

// --- Groups and the master list --------------------------------------------------------------------

class GroupTest : public ProjectTest {
protected:
    CFile_ Row(const std::string& name, bool downloaded = true, bool applied = false, bool needsDecompression = false)
    {
        return CFile_(0, downloaded, applied, Project(), name, Cache(name), "", "", needsDecompression, 0,
                      projectFolder);
    }
};

TEST_F(GroupTest, DependencyListsAndGroupTests)
{
    CFileGroup group("G");
    EXPECT_FALSE(group.AddDependancies("A; B ;A"));
    EXPECT_EQ(group.Dependancies(), (std::set<std::string>{"A", "B"}));
    CFileGroup leading("H");
    EXPECT_TRUE(leading.AddDependancies(";B"));
    EXPECT_EQ(leading.Dependancies(), (std::set<std::string>{"", "B"}));
    CFileGroup none("I");
    EXPECT_TRUE(none.AddDependancies(""));
    EXPECT_TRUE(none.Dependancies().empty());

    // An empty group answers true to all four.
    EXPECT_TRUE(none.IsGroupMandatory() && none.IsGroupDownloaded() && none.IsGroupDecompressed() &&
                none.IsGroupApplied());

    // Force Download with Snoozable is not mandatory.
    RowSpec spec;
    spec.force = spec.snoozable = true;
    CFileGroup snoozable("S", MakeRow(spec));
    EXPECT_FALSE(snoozable.IsGroupMandatory());
    CFileGroup mixed("M", Row("a.bin", true, true));
    mixed.AddFileToGroup(Row("b.bin", false, false, true));
    EXPECT_TRUE(mixed.IsGroupMandatory());
    EXPECT_FALSE(mixed.IsGroupDownloaded());
    EXPECT_FALSE(mixed.IsGroupDecompressed());
    EXPECT_FALSE(mixed.IsGroupApplied());
}

TEST_F(GroupTest, MasterListKeysAndDependencies)
{
    CMasterList list;
    EXPECT_TRUE(list.AddFile(Row("a.bin"), "Core", ""));
    EXPECT_TRUE(list.AddFile(Row("b.bin"), "CORE", ""));
    EXPECT_TRUE(list.AddFile(Row("c.bin"), "", ""));
    EXPECT_TRUE(list.AddFile(Row("d.bin"), "", ""));
    EXPECT_TRUE(list.AddFile(Row("e.bin", true, true), "Applied", ""));
    EXPECT_TRUE(list.AddFile(Row("f.bin"), "Late", "Fonts;Applied"));
    EXPECT_TRUE(list.AddFile(Row("g.bin"), "Waits", "Core;Applied"));
    EXPECT_EQ(list.GetRowCount(), 7);
    std::vector<std::string> keys;
    for (const auto& [key, group] : list) keys.push_back(key + "=" + group.GetGroupName());
    EXPECT_EQ(keys, (std::vector<std::string>{"=", "APPLIED=Applied", "CORE=Core", "LATE=Late", "WAITS=Waits"}));
    EXPECT_EQ(list.AddNewFileGroup("core")->second.Files().size(), 2u);
    EXPECT_EQ(list.AddNewFileGroup("")->second.Files().size(), 2u);

    // A group not in the list is ignored; the sorted check stops at the first unapplied group.
    EXPECT_TRUE(list.DependedOnItemsApplied(list.AddNewFileGroup("Late")->second));
    EXPECT_FALSE(list.DependedOnItemsApplied(list.AddNewFileGroup("Waits")->second));
    const std::string trace = Trace();
    EXPECT_NE(trace.find("CMasterList examining dependancy 'Core'"), std::string::npos);
    EXPECT_EQ(trace.find("CMasterList examining dependancy 'Applied'", trace.find("examining dependancy 'Core'")),
              std::string::npos);
}

// --- The expansion and application pass ------------------------------------------------------------

class PassTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        ServiceSettings().WriteMachineProfileString("Proj", "DefaultPath", Project().c_str());
        ASSERT_TRUE(parser.Init("Proj"));
        ASSERT_EQ(parser.Create("FileName,FileGroup,CRC,DownLoadCacheFile,NeedsDecompression,UpgradeStatus", ',', 0),
                  S_OK);
        parser.SetLocalContentCopy(folder.Path("content.txt"));
        for (const char* name : {"ContentFileName", "ContentFileTarget", "ContentFileMode"})
            ServiceSettings().WriteMachineProfileString("Proj", name, "set");
        Decompressor().Unload();
    }
    // A row in the table and in the master list: a downloaded copy in the cache.
    void Add(const std::string& name, const std::string& group, const std::string& deps, const std::string& bytes,
             const std::string& commands = {}, bool downloaded = true, bool mandatory = true,
             bool needsDecompression = false)
    {
        const int row = static_cast<int>(parser.GetSize());
        parser.AddRow((name + "," + group + ",,,,Downloaded").c_str(), ',');
        if (downloaded) WriteFile(Cache(name), bytes);
        RowSpec spec;
        spec.row = row;
        spec.downloadedByStatus = downloaded;
        spec.fileName = name;
        spec.cache = Cache(name);
        spec.commands = commands;
        spec.snoozable = !mandatory;
        spec.needsDecompression = needsDecompression;
        spec.type = needsDecompression ? 1 : 0;
        ASSERT_TRUE(parser.GetMasterList().AddFile(MakeRow(spec), group, deps));
    }
    std::string Status(const std::string& name) const
    {
        return parser.RowCol(parser.FindKey(name.c_str(), false), "UpgradeStatus");
    }
    bool SettingsKept() const
    {
        return !ServiceSettings().GetMachineProfileString("Proj", "ContentFileName").empty();
    }
    int Run()
    {
        int failures = 0;
        return parser.iProcessUpdateInformation(failures, nullptr);
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    CManifestParser parser;
};

// A failed command fails again at every try: the group is rolled back, the run says which command
// failed and why, and the hand-off goes with the downloads (nothing is left for the applier).
TEST_F(PassTest, GroupOfThreeRolledBackWhenTheThirdCommandsFail)
{
    WriteFile(Project("a.bin"), "old a");
    WriteFile(Project("b.bin"), "old b");
    Add("a.bin", "G", "", "new a");
    Add("b.bin", "G", "", "new b");
    Add("c.bin", "G", "", "new c", "[DEL]nosuchfile.txt;");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ReadWholeFile(Project("a.bin")), "old a");
    EXPECT_EQ(ReadWholeFile(Project("b.bin")), "old b");
    EXPECT_FALSE(std::filesystem::exists(Project("c.bin")));
    EXPECT_EQ(Names(Project()), (std::set<std::string>{"a.bin", "b.bin"}));
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) EXPECT_EQ(Status(name), "CommandsFailed") << name;
    EXPECT_FALSE(parser.HasChangesPending());
    EXPECT_EQ(static_cast<uint32_t>(parser.GetResultCode()), 0x80000418u);
    EXPECT_EQ(parser.GetResultDescription(), "The update of c.bin was not installed: one of its commands failed.");
    const std::string cause = parser.GetFailureCause();
    EXPECT_EQ(cause.rfind("The command [DEL] nosuchfile.txt failed after c.bin was copied into place: ", 0), 0u)
        << cause;
    EXPECT_NE(cause.find(". The files of its group were put back as they were; tell your support desk."),
              std::string::npos)
        << cause;
    EXPECT_FALSE(SettingsKept());
    EXPECT_FALSE(std::filesystem::exists(folder.Path("content.txt")));
    EXPECT_TRUE(Names(Cache()).empty());
}

TEST_F(PassTest, CleanPassAppliesInDependencyOrderAndCleansUp)
{
    WriteFile(Project("a.bin"), "old a");
    Add("a.bin", "A", "B", "new a");  // sorted first, waits a round for B
    Add("b.bin", "B", "", "new b");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadWholeFile(Project("a.bin")), "new a");
    EXPECT_EQ(ReadWholeFile(Project("b.bin")), "new b");
    EXPECT_EQ(Status("a.bin"), "AppliedSuccessfully");
    EXPECT_EQ(Status("b.bin"), "AppliedSuccessfully");
    EXPECT_EQ(Count(Trace(), "allowing retry..."), 1u);
    // Backups and downloaded copies gone, the settings and the local copy removed.
    EXPECT_EQ(Names(Project()), (std::set<std::string>{"a.bin", "b.bin"}));
    EXPECT_TRUE(Names(Cache()).empty());
    EXPECT_FALSE(SettingsKept());
    EXPECT_FALSE(std::filesystem::exists(folder.Path("content.txt")));
}

TEST_F(PassTest, WaitingGroupGivenUpAndGroupNotDownloadedFailsOnce)
{
    Add("a.bin", "A", "C", "new a");
    Add("c.bin", "C", "", "", {}, false);  // never downloaded: C never applies
    EXPECT_EQ(Run(), 1);                   // C counted once, over three rounds
    const std::string trace = Trace();
    EXPECT_EQ(Count(trace, "allowing retry..."), 2u);  // attempts 0 and 1 of a list of two rows
    EXPECT_NE(trace.find("retry threshold exceeded, giving up on 'A'"), std::string::npos);
    EXPECT_NE(trace.find("File isn't downloaded properly, not applying"), std::string::npos);
    EXPECT_NE(trace.find("group 'C' is not wholly downloaded, none of its files is applied"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Project("a.bin")));
    EXPECT_EQ(Status("a.bin"), "Downloaded");
}

// A group goes in whole or not at all: one member that did not come down keeps all out.
TEST_F(PassTest, GroupWithAMemberNotDownloadedIsNotAppliedAtAll)
{
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteFile(Project(name), std::string("old ") + name);
    Add("a.bin", "G", "", "new a");
    Add("b.bin", "G", "", "", {}, false);
    Add("c.bin", "G", "", "new c");
    Add("d.bin", "H", "", "new d");  // another group goes in as usual
    EXPECT_EQ(Run(), 1);
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        EXPECT_EQ(ReadWholeFile(Project(name)), std::string("old ") + name) << name;
    EXPECT_EQ(ReadWholeFile(Project("d.bin")), "new d");
    EXPECT_EQ(Names(Project()), (std::set<std::string>{"a.bin", "b.bin", "c.bin", "d.bin"}));
    EXPECT_EQ(Status("a.bin"), "Downloaded");
    EXPECT_EQ(Status("d.bin"), "AppliedSuccessfully");
    // The hand-off and the downloaded copies stay for the run that brings b down.
    EXPECT_TRUE(SettingsKept());
    EXPECT_TRUE(std::filesystem::exists(Cache("a.bin")));
}

namespace {

CDO* g_stopRecord = nullptr;
int g_stepsBeforeStop = 0;

void StopAfterSteps()
{
    if (g_stopRecord && --g_stepsBeforeStop == 0) g_stopRecord->cancelled = true;
}

}  // namespace

// A stop between two members of a group puts the group back: never half applied.
TEST_F(PassTest, StopInsideAGroupRollsItBack)
{
    for (const char* name : {"a.bin", "b.bin"}) WriteFile(Project(name), std::string("old ") + name);
    CDO record;
    parser.SetRunRecord(&record);
    Add("a.bin", "G", "", "new a");
    Add("b.bin", "G", "", "new b");
    Add("c.bin", "G", "", "new c");
    g_stopRecord = &record;
    // The journal (2 steps), a's backup (3) and copy (3): the stop comes while b is put in place,
    // and the pass stops before c.
    g_stepsBeforeStop = 9;
    SetApplyStepHook(&StopAfterSteps);
    int failures = 0;
    parser.iProcessUpdateInformation(failures, nullptr);
    SetApplyStepHook(nullptr);
    g_stopRecord = nullptr;
    EXPECT_NE(Trace().find("run stopped while applying a file group, rolling back group."), std::string::npos);
    EXPECT_EQ(ReadWholeFile(Project("a.bin")), "old a.bin");
    EXPECT_EQ(ReadWholeFile(Project("b.bin")), "old b.bin");
    EXPECT_EQ(Names(Project()), (std::set<std::string>{"a.bin", "b.bin"}));
    parser.SetRunRecord(nullptr);
}

TEST_F(PassTest, MandatoryOnlySkipsTheRest)
{
    Add("m.bin", "G", "", "mandatory");
    Add("o.bin", "G", "", "optional", {}, true, false);
    parser.SetMandatoryOnly(true);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadWholeFile(Project("m.bin")), "mandatory");
    EXPECT_FALSE(std::filesystem::exists(Project("o.bin")));
    EXPECT_NE(Trace().find("CManifestParser: not applying file, not part of this package"), std::string::npos);
    EXPECT_EQ(Status("o.bin"), "Downloaded");
}

TEST_F(PassTest, ExpansionOfPackedAndFailedDownloads)
{
    const std::string plain = Bytes(5000, 9);
    const std::string packed = Compressed(folder, plain);
    ASSERT_FALSE(packed.empty());
    Add("p.bin", "P", "", packed, {}, true, true, true);
    Add("f.bin", "F", "", "not compressed at all", {}, true, true, true);
    Add("g.bin", "G", "", "", {}, false, true, true);  // its download failed: still expanded, and fails
    int failures = 0;
    EXPECT_EQ(parser.iProcessUpdateInformation(failures, nullptr), 2);
    EXPECT_EQ(failures, 2);
    EXPECT_NE(Trace().find("SetErrorInfo: Error Decompressing f.bin"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(Project("p.bin")), plain);
    EXPECT_EQ(parser.GetResultCode(), static_cast<int32_t>(0x80000000u | 1031));
    EXPECT_EQ(parser.GetResultDescription(), "Error Decompressing g.bin");  // the last one recorded
    // The first failure's cause, in words and with a code.
    EXPECT_EQ(parser.GetFailureCause().substr(0, 105),
              "f.bin could not be unpacked: it arrived damaged. It is fetched again at the next update; if it keeps "
              "happ");
    EXPECT_FALSE(std::filesystem::exists(Project("f.bin")));
    // A download that cannot be expanded is not kept: the next run fetches it again.
    EXPECT_EQ(Status("f.bin"), "FailedMangled");
    EXPECT_EQ(Status("g.bin"), "FailedMangled");
    EXPECT_EQ(Names(Cache()), std::set<std::string>{});
    EXPECT_TRUE(SettingsKept());
    EXPECT_TRUE(std::filesystem::exists(folder.Path("content.txt")));
    EXPECT_FALSE(Decompressor().IsLoaded());
}

TEST_F(PassTest, ContentFileWriteOnAFullDiskKeepsThePreviousCopy)
{
    Add("a.bin", "A", "", "a");
    ASSERT_TRUE(parser.WriteManifest());
    const std::string before = ReadWholeFile(folder.Path("content.txt"));
    for (int i = 0; i < 200; ++i) parser.AddRow(("row" + std::to_string(i) + ".bin,G,,,,Downloaded").c_str(), ',');
    bool written = true;
    {
        FileSizeLimit limit(before.size() + 100);
        written = parser.WriteManifest();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadWholeFile(folder.Path("content.txt")), before);
}

TEST_F(PassTest, RemoveDownloadedFiles)
{
    Add("a.bin", "A", "", "a");
    Add("b.bin", "B", "", "b");
    EXPECT_TRUE(parser.RemoveDownloadedFiles());
    EXPECT_TRUE(Names(Cache()).empty());
    EXPECT_FALSE(parser.RemoveDownloadedFiles());
}

} // namespace

// --- Crashes inside the application pass --------------------------------------------------------

namespace {

int g_killAtStep = 0;
int g_stepsTaken = 0;

void KillAtStep()
{
    if (++g_stepsTaken == g_killAtStep) ::raise(SIGKILL);
}

// Two groups over a project folder: G1 replaces a.bin and makes b.bin (new), G2 replaces c.bin
// and d.bin. A child process runs the pass and is killed after its n-th file step; the next start
// (recovery) must leave each group wholly old or wholly new, with nothing else in the folder.
class ApplyKillTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        ServiceSettings().WriteMachineProfileString("Proj", "DefaultPath", Project().c_str());
        Decompressor().Unload();
    }
    static const std::string& Old(const std::string& name) { return Made(name, "old ", 100000, 0); }
    static const std::string& New(const std::string& name) { return Made(name, "new ", 150000, 1); }
    // Each file's bytes, made once: the checks after every kill compare against them many times.
    static const std::string& Made(const std::string& name, const char* kind, size_t size, int seed)
    {
        static std::map<std::string, std::string> made;
        const std::string key = kind + name;
        auto it = made.find(key);
        if (it == made.end()) it = made.emplace(key, kind + name + Bytes(size, name[0] + seed)).first;
        return it->second;
    }

    void ResetFolder()
    {
        std::filesystem::remove_all(Project());
        std::filesystem::create_directories(Project());
        for (const char* name : {"a.bin", "c.bin", "d.bin"}) WriteFile(Project(name), Old(name));
        for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) WriteFile(Cache(name), New(name));
        std::filesystem::remove(folder.Path("content.txt"));
    }
    // A parser over the four rows, as the run or the applier builds it.
    std::unique_ptr<CManifestParser> MakeParser()
    {
        auto parser = std::make_unique<CManifestParser>();
        EXPECT_TRUE(parser->Init("Proj"));
        parser->Create("FileName,FileGroup,CRC,DownLoadCacheFile,NeedsDecompression,UpgradeStatus", ',', 0);
        parser->SetLocalContentCopy(folder.Path("content.txt"));
        const std::pair<const char*, const char*> rows[] = {
            {"a.bin", "G1"}, {"b.bin", "G1"}, {"c.bin", "G2"}, {"d.bin", "G2"}};
        for (const auto& [name, group] : rows) {
            const int row = static_cast<int>(parser->GetSize());
            parser->AddRow((std::string(name) + "," + group + ",,,,Downloaded").c_str(), ',');
            RowSpec spec;
            spec.row = row;
            spec.downloadedByStatus = true;
            spec.fileName = name;
            spec.cache = Cache(name);
            EXPECT_TRUE(parser->GetMasterList().AddFile(MakeRow(spec), group, ""));
        }
        return parser;
    }
    // "old", "new" or "mixed" for a group's files.
    std::string GroupState(const std::vector<std::string>& names, const std::set<std::string>& newOnly)
    {
        bool allOld = true, allNew = true;
        for (const auto& name : names) {
            const bool exists = std::filesystem::exists(Project(name));
            const std::string bytes = exists ? ReadWholeFile(Project(name)) : std::string();
            const bool isOld = newOnly.count(name) ? !exists : exists && bytes == Old(name);
            const bool isNew = exists && bytes == New(name);
            allOld = allOld && isOld;
            allNew = allNew && isNew;
        }
        return allOld ? "old" : allNew ? "new" : "mixed";
    }
    // Runs the pass in a child killed at step killAt (0: never); true when the child was killed.
    bool RunChild(int killAt, int* steps = nullptr)
    {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            g_killAtStep = killAt;
            g_stepsTaken = 0;
            SetApplyStepHook(&KillAtStep);
            auto parser = MakeParser();
            int failures = 0;
            parser->iProcessUpdateInformation(failures, nullptr);
            const int taken = g_stepsTaken;
            if (::write(fds[1], &taken, sizeof taken) != sizeof taken) ::_exit(3);
            ::_exit(failures == 0 ? 0 : 2);
        }
        ::close(fds[1]);
        int taken = 0;
        const bool reported = ::read(fds[0], &taken, sizeof taken) == sizeof taken;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (steps) *steps = reported ? taken : -1;
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

}  // namespace

TEST_F(ApplyKillTest, EveryKillPointEndsWhollyOldOrWhollyNewWithoutLitter)
{
    // How many file steps a whole pass takes.
    ResetFolder();
    int total = 0;
    ASSERT_FALSE(RunChild(0, &total));
    ASSERT_GT(total, 10);
    EXPECT_EQ(GroupState({"a.bin", "b.bin"}, {"b.bin"}), "new");
    EXPECT_EQ(GroupState({"c.bin", "d.bin"}, {}), "new");

    const std::set<std::string> clean = {"a.bin", "c.bin", "d.bin"};
    const std::set<std::string> cleanWithB = {"a.bin", "b.bin", "c.bin", "d.bin"};
    std::map<std::string, int> outcomes;
    int killed = 0, mixed = 0, litter = 0, leftOpen = 0;
    for (int step = 1; step <= total; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        ResetFolder();
        ASSERT_TRUE(RunChild(step));
        ++killed;
        // The next start: recovery before anything else.
        CManifestParser next;
        ASSERT_TRUE(next.Init("Proj"));
        if (!next.RecoverInterruptedApplication()) ++leftOpen;
        const std::string g1 = GroupState({"a.bin", "b.bin"}, {"b.bin"});
        const std::string g2 = GroupState({"c.bin", "d.bin"}, {});
        ++outcomes["G1 " + g1 + ", G2 " + g2];
        if (g1 == "mixed" || g2 == "mixed") ++mixed;
        const std::set<std::string> names = Names(Project());
        if (names != (g1 == "new" ? cleanWithB : clean)) {
            ++litter;
            ADD_FAILURE() << "left in the folder: " << testing::PrintToString(names);
        }
        // A pass after it brings both groups in, cleanly.
        auto again = MakeParser();
        int failures = 0;
        again->iProcessUpdateInformation(failures, nullptr);
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(GroupState({"a.bin", "b.bin"}, {"b.bin"}), "new");
        EXPECT_EQ(GroupState({"c.bin", "d.bin"}, {}), "new");
        EXPECT_EQ(Names(Project()), cleanWithB);
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(litter, 0);
    EXPECT_EQ(leftOpen, 0);
    std::string figures = std::to_string(killed) + " kills over " + std::to_string(total) + " file steps:";
    for (const auto& [state, count] : outcomes) figures += " [" + state + "] " + std::to_string(count);
    figures += "; mixed " + std::to_string(mixed) + ", litter " + std::to_string(litter);
    RecordProperty("figures", figures);
    std::cout << figures << std::endl;
}

// What Recover does with a journal it finds: an open group put back, a done one's backups
// removed, and a journal naming anything outside the project folder (or no journal at all)
// never followed there.
TEST_F(ProjectTest, RecoveryPutsBackOpenEntriesAndNeverLeavesTheFolder)
{
    const std::string proj = projectFolder;
    WriteFile(Project("a.bin"), "new a");      // replaced: its backup holds the old one
    WriteFile(Project("a.bin.$bak$"), "old a");
    WriteFile(Project(".a.bin.kwdtmp"), "half");
    WriteFile(Project("b.bin"), "new b");      // did not exist before
    WriteFile(Project("c.bin"), "new c");      // done: keeps its file, loses its backup
    WriteFile(Project("c.bin.$bak$"), "old c");
    {
        ApplyJournal journal(proj);
        ASSERT_TRUE(journal.Begin({{proj + "/a.bin", proj + "/a.bin.$bak$", true}, {proj + "/b.bin", "", false}}));
        ASSERT_TRUE(journal.Begin({{proj + "/c.bin", proj + "/c.bin.$bak$", true}}));
    }
    {
        // c's entry marked done, as Commit's first write leaves it when the pass dies before the
        // backup goes.
        std::string text = ReadWholeFile(Project(ApplyJournal::kFileName));
        const size_t c = text.rfind("P 1 ");
        ASSERT_NE(c, std::string::npos);
        text[c] = 'D';
        WriteFile(Project(ApplyJournal::kFileName), text);
    }
    EXPECT_TRUE(ApplyJournal::Recover(proj));
    EXPECT_EQ(ReadWholeFile(Project("a.bin")), "old a");
    EXPECT_EQ(ReadWholeFile(Project("c.bin")), "new c");
    EXPECT_EQ(Names(Project()), (std::set<std::string>{"a.bin", "c.bin"}));
    EXPECT_TRUE(ApplyJournal::Recover(proj));  // nothing left: nothing to do

    // A journal a content row planted: entries outside the folder are dropped, never followed.
    WriteFile(folder.Path("victim.txt"), "keep me");
    WriteFile(folder.Path("victim.txt.$bak$"), "not this");
    const struct {
        const char* name;
        std::string text;
    } planted[] = {
        {"outside target", std::string("KWD-APPLY-JOURNAL 1\nP 0 ") + std::to_string(folder.Path("victim.txt").size()) +
                               ":" + folder.Path("victim.txt") + "0:\n"},
        {"outside backup", std::string("KWD-APPLY-JOURNAL 1\nP 1 ") + std::to_string(folder.Path("victim.txt").size()) +
                               ":" + folder.Path("victim.txt") + std::to_string(folder.Path("victim.txt.$bak$").size()) +
                               ":" + folder.Path("victim.txt.$bak$") + "\n"},
        {"backup of another file", std::string("KWD-APPLY-JOURNAL 1\nP 1 ") + std::to_string(Project("a.bin").size()) +
                                       ":" + Project("a.bin") + std::to_string(Project("c.bin").size()) + ":" +
                                       Project("c.bin") + "\n"},
        {"not a journal", "rm -rf /\n"},
        {"cut short", "KWD-APPLY-JOURNAL 1\nP 1 999:/x"},
    };
    for (const auto& p : planted) {
        SCOPED_TRACE(p.name);
        WriteFile(Project(ApplyJournal::kFileName), p.text);
        ApplyJournal::Recover(proj);
        EXPECT_EQ(ReadWholeFile(folder.Path("victim.txt")), "keep me");
        EXPECT_EQ(ReadWholeFile(Project("a.bin")), "old a");
        EXPECT_EQ(ReadWholeFile(Project("c.bin")), "new c");
        EXPECT_EQ(Names(Project()), (std::set<std::string>{"a.bin", "c.bin"}));
    }
    // Begin refuses what Recover would refuse, and an entry naming the journal itself.
    ApplyJournal journal(proj);
    EXPECT_FALSE(journal.Begin({{folder.Path("victim.txt"), "", false}}));
    EXPECT_FALSE(journal.Begin({{proj + "/" + ApplyJournal::kFileName, "", false}}));
    EXPECT_FALSE(std::filesystem::exists(Project(ApplyJournal::kFileName)));
}
