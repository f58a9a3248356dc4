// Something other than a file of its kind in the place of a file the program reads, driven as a
// user meets it (ProgramDriver.h) under a window manager on a run folder prepared as `make run`
// prepares one.
//
// Estimates: the program runs on the sample estimate; an entry of File's recent list is put in
// place of a pipe with no writer, a link to /dev/zero, a folder, a link to nothing, a loop of
// links, a sparse file of 1 GB and a file that grows while it is read, and opened from the menu.
// Each time the program says what stands there (or that the file is too large), promptly, in
// bounded memory, and goes on working: the sample estimate stays open and the program ends as it
// should. A costbook opened from the recent list or given on the command line where something
// that is not a file stands is named the same way. The costbook's picture book, its keyword index and the area-factor data as pipes: the
// program still starts and shows the estimate and the costbook.
#include "costdesk/app/tests/ProgramDriver.h"
#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/costbook/UserCostBook.h"
#include "costdesk/estimate/EstimateDialogs.h"

#include <atomic>
#include <iterator>
#include <thread>

#include <sys/stat.h>

namespace {

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }
std::string PlacePath() { return RunFolder() + "/Estimates/Special.est"; }
std::string BookPlacePath() { return RunFolder() + "/Estimates/Special.cbk"; }

// The peak resident memory of this process (the program runs in it), in kB.
long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A file that grows while the program reads it: a writer appends zeros until told to stop (at
// most 2 GB, so a reader that never stops cannot fill the disk).
struct GrowingFile {
    std::atomic<bool> stop{false};
    std::thread writer;
    void Start(const std::string& path)
    {
        std::ofstream(path, std::ios::binary).flush();
        writer = std::thread([this, path] {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            const std::string piece(1 << 20, '\0');
            for (int i = 0; i < 2048 && !stop; ++i) out.write(piece.data(), static_cast<std::streamsize>(piece.size())).flush();
        });
    }
    void Stop()
    {
        stop = true;
        if (writer.joinable()) writer.join();
    }
    ~GrowingFile() { Stop(); }
};

struct Kind {
    const char* name;
    std::function<void(const std::string& path, GrowingFile& growing)> make;
    // What the message must say after the path; empty: any message naming the path.
    std::string told;
};

std::vector<Kind> Kinds()
{
    return {
        {"a pipe with no writer", [](const std::string& p, GrowingFile&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         " could not be opened: it is a pipe, not a file."},
        {"a link to /dev/zero", [](const std::string& p, GrowingFile&) { fs::create_symlink("/dev/zero", p); },
         " could not be opened: it is a device, not a file."},
        {"a folder", [](const std::string& p, GrowingFile&) { fs::create_directory(p); },
         " could not be opened: it is a folder, not a file."},
        {"a link to nothing", [](const std::string& p, GrowingFile&) { fs::create_symlink(p + ".gone", p); },
         " could not be opened: it is a link to nothing."},
        {"a loop of links",
         [](const std::string& p, GrowingFile&) {
             fs::create_symlink(p + ".b", p);
             fs::create_symlink(p, p + ".b");
         },
         " could not be opened: it is a loop of links."},
        {"a sparse file of 1 GB",
         [](const std::string& p, GrowingFile&) {
             std::ofstream(p, std::ios::binary).flush();
             fs::resize_file(p, uintmax_t{1} << 30);
         },
         " could not be opened: too large for an older text estimate (1073741824 bytes, at most 268496895)."},
        {"a file growing while read", [](const std::string& p, GrowingFile& growing) { growing.Start(p); }, ""},
    };
}

// The kinds that are not files at all (the first five): what a costbook's open must name.
std::vector<Kind> NotFiles()
{
    std::vector<Kind> kinds = Kinds();
    kinds.resize(5);
    return kinds;
}

void Clear(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::remove(path + ".b", ec);
}

// The bound a run must stay in: far above the quiet figure (about 150 MB), far below what a
// whole /dev/zero or 1 GB file read costs.
constexpr long kMemoryBoundKb = 1500 * 1024;

} // namespace

TEST(SpecialFilesChild, RecentEntriesOfEveryKind)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSpecialFilesJourney";
    GrowingFile growing;
    std::vector<std::string> figures;
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> all{StartedStep()};
        for (const Kind& kind : Kinds()) {
            auto started = std::make_shared<std::chrono::steady_clock::time_point>();
            all.push_back({std::string("File > 1 opens ") + kind.name,
                           [kind, started, &growing] {
                               Clear(PlacePath());
                               ASSERT_NO_FATAL_FAILURE(kind.make(PlacePath(), growing));
                               TheApp().App().AddToRecentFileList(PlacePath());
                               *started = std::chrono::steady_clock::now();
                               MenuCommand(ID_FILE_MRU_FILE1);
                           },
                           [kind, started, &figures, &growing] {
                               wxMessageDialogBase* message = ShownMessage(PlacePath());
                               if (!message) return false;
                               const double seconds =
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - *started).count();
                               growing.Stop();
                               const std::string text = message->GetMessage().utf8_string();
                               if (!kind.told.empty()) {
                                   EXPECT_EQ(text, PlacePath() + kind.told);
                               }
                               EXPECT_EQ(text.find("Unknown Error"), std::string::npos) << text;
                               EXPECT_EQ(text.find("hardware"), std::string::npos) << text;
                               EXPECT_LT(PeakResidentKb(), kMemoryBoundKb) << kind.name;
                               char line[200];
                               std::snprintf(line, sizeof line, "%s: %.2f s, peak %ld MB: %s", kind.name, seconds,
                                             PeakResidentKb() / 1024, text.substr(PlacePath().size()).c_str());
                               figures.push_back(line);
                               message->EndModal(wxID_OK);
                               return true;
                           }});
            all.push_back({std::string("after ") + kind.name + ", the sample estimate is still open and answers", nullptr,
                           [] {
                               if (ShownMessage("")) return false;
                               Clear(PlacePath());
                               return EstimateFrame() && Estimate() &&
                                      Estimate()->GetPathName().find("Garage.est") != std::string::npos &&
                                      MainFrame()->IsEnabled();
                           }});
        }
        all.push_back(ExitStep());
        return all;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    for (const std::string& line : figures) std::fprintf(stderr, "special files: %s\n", line.c_str());
}

// A costbook opened as a document from File's recent list, where something that is not a file
// stands: the program says what stands there and goes on with the estimate and the costbook it had.
TEST(SpecialFilesChild, RecentCostbooksOfEveryKind)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSpecialFilesJourney";
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> all{StartedStep()};
        for (const Kind& kind : NotFiles()) {
            all.push_back({std::string("File > 1 opens the costbook, ") + kind.name,
                           [kind] {
                               Clear(BookPlacePath());
                               GrowingFile unused;
                               ASSERT_NO_FATAL_FAILURE(kind.make(BookPlacePath(), unused));
                               TheApp().App().AddToRecentFileList(BookPlacePath());
                               MenuCommand(ID_FILE_MRU_FILE1);
                           },
                           [kind] {
                               wxMessageDialogBase* message = ShownMessage(BookPlacePath());
                               if (!message) return false;
                               EXPECT_EQ(message->GetMessage().utf8_string(), BookPlacePath() + kind.told);
                               message->EndModal(wxID_OK);
                               return true;
                           }});
            all.push_back({std::string("after ") + kind.name + ", the estimate and the costbook are still open", nullptr,
                           [] {
                               if (ShownMessage("")) return false;
                               Clear(BookPlacePath());
                               return EstimateFrame() && CostBookFrame() && CostBookFrame()->GetPageCount() > 0 &&
                                      MainFrame()->IsEnabled();
                           }});
        }
        all.push_back(ExitStep());
        return all;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
}

// A costbook given on the command line where something that is not a file stands: the program
// says what stands there, at once, and ends (it has no document to start on). A pipe held it for
// ever before its first window.
class SpecialFilesCommandLine : public ::testing::TestWithParam<int> {};

TEST_P(SpecialFilesCommandLine, Costbook)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSpecialFilesJourney";
    const Kind kind = NotFiles().at(static_cast<size_t>(GetParam()));
    SCOPED_TRACE(kind.name);
    Clear(BookPlacePath());
    GrowingFile unused;
    ASSERT_NO_FATAL_FAILURE(kind.make(BookPlacePath(), unused));
    auto steps = [&]() -> std::vector<Step> {
        return {{std::string("the program names ") + kind.name, nullptr, [kind] {
                     if (wxMessageDialogBase* message = ShownMessage(BookPlacePath())) {
                         EXPECT_EQ(message->GetMessage().utf8_string(), BookPlacePath() + kind.told);
                         message->EndModal(wxID_OK);
                         return true;
                     }
                     StartedAcknowledgingNotices(); // the start's own notices
                     return false;
                 }}};
    };
    RunProgram({BookPlacePath()}, steps);
    Clear(BookPlacePath());
}

INSTANTIATE_TEST_SUITE_P(SpecialFilesChild, SpecialFilesCommandLine, ::testing::Range(0, 5));

// The picture book, the keyword index or the area-factor data a pipe with no writer: the program
// starts, shows the estimate and the costbook, and ends as it should. Each of them held the
// program before its first window.
static void StartsBesideAPipe(const char* file)
{
    const std::string path = RunFolder() + file;
    const std::string kept = path + ".kept";
    const bool present = fs::exists(path);
    if (present) fs::rename(path, kept);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto steps = [&]() -> std::vector<Step> {
        return {{"the estimate and the costbook are shown, any word about the pipe acknowledged", nullptr,
                 [path] {
                     // Data that cannot be read is offered for update, as missing data is;
                     // the offer is declined.
                     if (wxDialog* update = ShownModalDialog("Update data files")) {
                         std::fprintf(stderr, "journey: \"Update data files\" declined\n");
                         update->EndModal(wxID_CANCEL);
                         return false;
                     }
                     if (wxMessageDialogBase* message = ShownMessage(path)) {
                         std::fprintf(stderr, "journey: \"%s\" acknowledged\n",
                                      message->GetMessage().utf8_string().c_str());
                         message->EndModal(wxID_OK);
                         return false;
                     }
                     return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() &&
                            CostBookFrame()->GetPageCount() > 0;
                 }},
                ExitStep()};
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    fs::remove(path);
    if (present) fs::rename(kept, path);
}

TEST(SpecialFilesChild, PictureBookPipe)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSpecialFilesJourney";
    StartsBesideAPipe("/Costbooks/Sample.ibk");
}

TEST(SpecialFilesChild, KeywordIndexPipe)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSpecialFilesJourney";
    StartsBesideAPipe("/Costbooks/Sample.idx");
}

TEST(SpecialFilesChild, AreaFactorDataPipe)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSpecialFilesJourney";
    StartsBesideAPipe("/data/Matrix/AREAFACTORS.CBP");
}

// ---- saves through symbolic links ----

namespace {

std::string LinksFolder() { return RunFolder() + "/links"; }
std::string RealFolder() { return RunFolder() + "/real"; }
std::string UserBookNote() { return RunFolder() + "/user-book-path.txt"; }

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A relative link in the links folder to the file of that name in the real folder.
fs::path LinkToReal(const std::string& name)
{
    const fs::path named = fs::path("../real") / name;
    fs::create_symlink(named, LinksFolder() + "/" + name);
    return named;
}

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a save left in a folder besides the wanted names: temporaries, copies.
std::vector<std::string> Others(const std::string& folder, const std::vector<std::string>& wanted)
{
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) others.push_back(name);
    }
    return others;
}

} // namespace

// The estimate opened through a link is changed and saved with Ctrl+S, then File Save As writes a
// text report over a link to an earlier report (the dialog asks to replace it; Yes). Each save
// writes the file the link names, and its backup goes beside that file; the links stay links.
// Before, each save put a new file in the link's place and the file it named kept its old bytes.
TEST(SaveThroughLinkChild, EstimateAndTextReport)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSaveThroughLinkJourney";
    fs::create_directories(LinksFolder());
    fs::create_directories(RealFolder());
    fs::copy_file(EstimatePath(), RealFolder() + "/Linked.est");
    std::ofstream(RealFolder() + "/Linked.txt", std::ios::binary) << "old report";
    const std::string estimateBefore = Bytes(RealFolder() + "/Linked.est");
    const fs::path estimateNamed = LinkToReal("Linked.est"), reportNamed = LinkToReal("Linked.txt");
    const std::string link = LinksFolder() + "/Linked.est";
    std::string userBook;
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the estimate opened through the link and the costbook are shown, the user costbook attached", nullptr,
             [&] {
                 if (!StartedAcknowledgingNotices() || !EstimateFrame() || !CostBookFrame() ||
                     CostBookFrame()->GetPageCount() == 0)
                     return false;
                 CCostBookDoc& book = CostBookFrame()->GetDocument();
                 if (!book.IsUserBookAttached()) return false;
                 userBook = book.GetUserCostBook()->GetPath();
                 return true;
             }},
            EstimateViewHasTheKeyboardStep(),
            {"Ctrl+K opens the markup", [&] { Press('K', wxMOD_CONTROL); },
             [&] { return ShownModalDialog("Set Markup Amounts") != nullptr; }},
            FillDialogStep("12 % overhead is typed and accepted", "Set Markup Amounts", {{IDC_OVERHEAD, "12"}}),
            {"the estimate is changed", nullptr, [&] { return Estimate()->IsModified(); }},
            {"Ctrl+S saves it", [&] { Press('S', wxMOD_CONTROL); },
             [&] { return !Estimate()->IsModified(); }},
            {"File Save As shows the file dialog", [&] { MenuCommand(ID_FILE_SAVE_AS); },
             [&] { return ShownModalDialog("Save As") != nullptr; }},
            {"the text report kind and the report's name are given and OK clicked; Yes replaces it",
             nullptr,
             [&, clicked = false]() mutable {
                 if (wxMessageDialogBase* replace = ShownMessage("already exists")) {
                     replace->EndModal(wxID_YES);
                     return false;
                 }
                 wxDialog* dialog = ShownModalDialog("Save As");
                 // The report written: where the link points, or (the fault) in the link's place.
                 if (!dialog)
                     return clicked && (Bytes(RealFolder() + "/Linked.txt") != "old report" ||
                                        !fs::is_symlink(LinksFolder() + "/Linked.txt"));
                 wxFileCtrl* files = FindChild<wxFileCtrl>(dialog);
                 if (!files || clicked) return false;
                 files->SetFilterIndex(1);
                 files->SetFilename("Linked.txt");
                 if (files->GetFilename() != "Linked.txt" || files->GetFilterIndex() != 1) return false;
                 clicked = true;
                 Click(dialog, wxID_OK);
                 return false;
             }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({link}, steps), 0);
    std::ofstream(UserBookNote()) << userBook;

    EXPECT_TRUE(fs::is_symlink(link)) << "the estimate's link was replaced";
    std::error_code notALink;
    EXPECT_EQ(fs::read_symlink(LinksFolder() + "/Linked.est", notALink), estimateNamed);
    const std::string saved = Bytes(RealFolder() + "/Linked.est");
    EXPECT_TRUE(saved != estimateBefore) << "the file the link names kept its old bytes";
    EXPECT_EQ(saved.rfind("\xD0\xCF\x11\xE0", 0), 0u) << "not an estimate";
    EXPECT_TRUE(fs::is_symlink(LinksFolder() + "/Linked.txt")) << "the report's link was replaced";
    EXPECT_EQ(fs::read_symlink(LinksFolder() + "/Linked.txt", notALink), reportNamed);
    const std::string report = Bytes(RealFolder() + "/Linked.txt");
    EXPECT_NE(report, "old report") << "the report the link names kept its old bytes";
    EXPECT_NE(report.find("12.00% Overhead"), std::string::npos) << report.substr(0, 400);
    // The backup beside the file the link names; nothing else beside either.
    EXPECT_EQ(Others(LinksFolder(), {"Linked.est", "Linked.txt"}), std::vector<std::string>{});
    EXPECT_EQ(Others(RealFolder(), {"Linked.est", "Linked.txt", "Linked.BAK"}), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(RealFolder() + "/Linked.BAK"));
}

// The user costbook the first run made is moved away and a link put in its place: the program
// attaches it through the link and, closing, writes it anew (its compaction) where the link
// points; the link stays. Before, the new file took the link's place.
TEST(SaveThroughLinkChild, UserCostbook)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskSaveThroughLinkJourney";
    std::string path;
    std::getline(std::ifstream(UserBookNote()), path);
    ASSERT_TRUE(fs::is_regular_file(path)) << "the first run attached no user costbook: " << path;
    const std::string name = fs::path(path).filename().string();
    const std::string real = RealFolder() + "/" + name;
    fs::rename(path, real);
    const fs::path named = fs::relative(real, fs::path(path).parent_path());
    fs::create_symlink(named, path);
    const ino_t before = InodeOf(real);
    const uintmax_t size = fs::file_size(real);
    std::string attached;
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the costbook is shown with the user costbook attached through the link", nullptr,
             [&] {
                 if (!StartedAcknowledgingNotices() || !CostBookFrame() || CostBookFrame()->GetPageCount() == 0)
                     return false;
                 CCostBookDoc& book = CostBookFrame()->GetDocument();
                 if (!book.IsUserBookAttached()) return false;
                 attached = book.GetUserCostBook()->GetPath();
                 return true;
             }},
            ExitStep(),
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_FALSE(attached.empty());
    ASSERT_TRUE(fs::is_symlink(path)) << "the user costbook's link was replaced";
    EXPECT_EQ(fs::read_symlink(path), named);
    EXPECT_NE(InodeOf(real), before) << "the file the link names was not written";
    EXPECT_EQ(fs::file_size(real), size);
    const std::string folder = fs::path(path).parent_path().string();
    for (const std::string& place : {folder, RealFolder()})
        for (const std::string& other : Others(place, {}))
            EXPECT_EQ(other.find("." + name), std::string::npos) << place << ": " << other << " left";
}

// The saves in turn on one run folder, under a window manager.
TEST(CostDeskSaveThroughLinkJourney, EverySaveWritesTheFileTheLinkNames)
{
    RunChildren({"SaveThroughLinkChild.EstimateAndTextReport", "SaveThroughLinkChild.UserCostbook"}, true);
}

// The runs in turn on one run folder, under a window manager.
TEST(CostDeskSpecialFilesJourney, EveryKindOfFileInTheWay)
{
    RunChildren({"SpecialFilesChild.RecentEntriesOfEveryKind", "SpecialFilesChild.RecentCostbooksOfEveryKind",
                 "SpecialFilesChild/SpecialFilesCommandLine.Costbook/0",
                 "SpecialFilesChild/SpecialFilesCommandLine.Costbook/1", "SpecialFilesChild/SpecialFilesCommandLine.Costbook/2",
                 "SpecialFilesChild/SpecialFilesCommandLine.Costbook/3", "SpecialFilesChild/SpecialFilesCommandLine.Costbook/4",
                 "SpecialFilesChild.PictureBookPipe",
                 "SpecialFilesChild.KeywordIndexPipe", "SpecialFilesChild.AreaFactorDataPipe"},
                true);
}
