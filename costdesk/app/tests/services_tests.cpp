/*
 * Exercises the application object's document, frame, matrix-host, conversion and settings
 * services, with in-memory fakes on the far side of each interface. The fixture registers an
 * estimate template and a costbook template, installs a shell and scripts the file dialog, so a
 * test queues its answers first and then runs the command. Templates own the fake documents, and
 * closing one goes back through its template, which destroys it. Counters and recorded messages in
 * the fakes show what the application called. Tests that replace the class resolver put the
 * previous one back at the end.
 */
#include "AppFixture.h"

#include "costdesk/model/AreaFactorClasses.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/ui/FilePrompt.h"
#include "costdesk/ui/testsupport/ScriptedFileDialog.h"
#include "costdesk/ui/WindowPlacement.h"

#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

// A document keeps a reference to its template while the template's inline methods build
// documents, so one of the two has to be declared ahead.
class FakeTemplate;

// The public fields are the test's side of the fake: some are set to steer what the overrides
// answer, and the counters are read afterwards. Every document lives in its template's list, so
// the owner reference outlives it.
class FakeDocument : public CAppDocument {
public:
    FakeDocument(FakeTemplate& owner, AppDocKind kind, std::string title, std::string path)
        : m_owner(owner), m_kind(kind), m_title(std::move(title)), m_path(std::move(path))
    {
    }
    AppDocKind GetKind() const override { return m_kind; }
    std::string GetTitle() const override { return m_title; }
    std::string GetPathName() const override { return m_path; }
    bool IsModified() const override { return modified; }
    void Close() override;
    void ActivateFrame() override { ++activations; }
    CMatrixHost* OpenMatrixHost() override { return host; }
    CLSID GetMatrixId() const override { return matrixId; }
    uint16_t GetBookCode() const override { return bookCode; }
    // The argument is ignored. The count only shows that a closing costbook was announced to this
    // document.
    void DetachCostBook(CAppDocument*) override { ++detached; }
    CDocument* GetModel() const override { return model; }

    CDocument* model = nullptr;
    bool modified = false;
    int activations = 0;
    int detached = 0;
    CMatrixHost* host = nullptr;
    CLSID matrixId{};
    uint16_t bookCode = 0;

private:
    FakeTemplate& m_owner;
    AppDocKind m_kind;
    std::string m_title, m_path;
};

class FakeTemplate : public CAppDocTemplate {
public:
    FakeTemplate(AppDocKind kind, std::string extension) : m_kind(kind), m_extension(std::move(extension)) {}
    AppDocKind GetKind() const override { return m_kind; }
    // Compares whole paths as text, so another spelling of an open file matches only if the caller
    // has normalised it first. `open` is written only on yesAlreadyOpen. Otherwise the ending
    // decides: for "b.cbk" and ".cbk" the comparison starts at 5 - 4 = 1 and gives the native
    // answer, while ".est" gives the foreign one. The length test comes first because the
    // subtraction is unsigned and would wrap for a path shorter than the extension.
    Confidence MatchDocType(const std::string& path, CAppDocument*& open) const override
    {
        for (const auto& d : documents)
            if (d->GetPathName() == path) {
                open = d.get();
                return yesAlreadyOpen;
            }
        return path.size() >= m_extension.size() && path.compare(path.size() - m_extension.size(), std::string::npos,
                                                                 m_extension) == 0
                   ? yesAttemptNative
                   : yesAttemptForeign;
    }
    // Never looks at the disk and never reuses an entry, so a missing file or a file that is
    // already open has to be caught before this call. `opens` shows whether it was. The title is
    // what follows the last slash; with no slash, rfind gives npos, npos + 1 wraps to 0 and the
    // whole path is used.
    CAppDocument* OpenDocumentFile(const std::string& path, bool) override
    {
        ++opens;
        documents.push_back(std::make_unique<FakeDocument>(*this, m_kind, path.substr(path.rfind('/') + 1), path));
        return documents.back().get();
    }
    // Returns a separate list, so closing a document does not disturb a caller's loop over it, but
    // the pointer to the closed document dangles from then on.
    std::vector<CAppDocument*> GetDocuments() const override
    {
        std::vector<CAppDocument*> out;
        for (const auto& d : documents) out.push_back(d.get());
        return out;
    }
    // Stands for a document never saved: its path is empty, and `opens` does not count it.
    FakeDocument* AddUntitled(const std::string& title)
    {
        documents.push_back(std::make_unique<FakeDocument>(*this, m_kind, title, ""));
        return documents.back().get();
    }
    // Finds the entry by address and destroys the document with it. A pointer that is not in the
    // list changes nothing.
    void Remove(FakeDocument* document)
    {
        std::erase_if(documents, [&](const auto& d) { return d.get() == document; });
    }

    // Held through unique_ptr so that the raw pointers given to the application and the tests stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<FakeDocument>> documents;
    int opens = 0;

private:
    AppDocKind m_kind;
    std::string m_extension;
};

// Defined after both classes because it needs the template's full definition. Remove destroys this
// object before Close returns, so nothing may use a member after the call.
void FakeDocument::Close() { m_owner.Remove(this); }

// Reports its own destruction through a counter that belongs to the test, which must therefore
// outlive the host. This is how a test sees when the application lets a host go.
class FakeHost : public CMatrixHost {
public:
    explicit FakeHost(int& deleted) : m_deleted(deleted) {}
    ~FakeHost() override { ++m_deleted; }
    HRESULT GetClient(std::shared_ptr<CMatrixClient>& client) override
    {
        // Success with an empty client, which differs from the failure code that the Host in a
        // later test returns when it has none.
        client.reset();
        return S_OK;
    }
    HRESULT GetDataInfo(int32_t, MatrixDataInfo&) override { return E_FAIL; }
    void DeleteClients() override {}
    int AddPropertyObject(std::vector<platform::com::ComPtr<platform::com::IUnknown>>&) override { return 1; }
    bool RefreshClients() override { return false; }
    void ReloadClients() override {}
    int32_t GetDefaultZone() override { return 0; }
    bool IsMatrixAvailable() override { return false; }

private:
    int& m_deleted;
};

class FakeFrame : public CAppFrame {
public:
    FakeFrame(AppDocKind kind, CAppDocument* document = nullptr) : m_kind(kind), m_document(document) {}
    AppDocKind GetKind() const override { return m_kind; }
    CAppDocument* GetActiveDocument() const override { return m_document; }
    void Minimize() override { ++minimized; }
    void InvalidateWithoutErase() override { ++invalidated; }
    bool SendFrameMessage(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        // Keeps the three values as they arrived, so a test can check that they were forwarded
        // unchanged.
        received.push_back({message, wParam, lParam});
        return true;
    }
    int minimized = 0, invalidated = 0;
    std::vector<CTestDocumentServices::SentMessage> received;

private:
    AppDocKind m_kind;
    CAppDocument* m_document;
};

// Close only sets a flag, since the window is a member of the shell and is not allocated for each
// use. The fields can thus still be read after the application has closed it.
class FakeIndexWindow : public CAppIndexWindow {
public:
    void Activate(CAppFrame* frame) override { target = frame; }
    void FocusKeywordEdit() override { ++focused; }
    void Close() override { closed = true; }
    CAppFrame* target = nullptr;
    int focused = 0;
    bool closed = false;
};

class IndexShell : public CAppShell {
public:
    // No sheets or split in these tests: nothing is shown.
    int ShowObjectPropertySheet(const std::string&, const CMatrixHostMap::ObjectList&, bool) override { return 0; }
    int ShowCostBookPropertySheet(const std::string&, const CMatrixHostMap::ObjectList&, const CLSID&, int32_t) override
    {
        return 0;
    }
    void SplitTopBottom(CAppFrame*, CAppFrame*) override {}
    bool CreateMainFrame() override { return true; }
    void ShowMainFrame(UINT) override {}
    bool ProcessCommandLine(const std::vector<std::string>&) override { return true; }
    // The shell keeps ownership of the window it hands out. Setting `fail` imitates a window that
    // cannot be created.
    CAppIndexWindow* CreateIndexWindow() override { return fail ? nullptr : &window; }
    void PostMainFrameCommand(UINT command) override { posted.push_back(command); }
    FakeIndexWindow window;
    std::vector<UINT> posted;
    bool fail = false;
};

class Services : public AppTest {
protected:
    // The body runs once all members are constructed, so the templates and the shell are complete
    // when their addresses are passed, although they are declared after m_app.
    Services()
    {
        m_app.AddDocTemplate(&m_estimates);
        m_app.AddDocTemplate(&m_costBooks);
        m_app.SetShell(&m_shell);
        Connect(m_app);
    }
    // The temporary stream is destroyed at the end of its statement, so the file is written and
    // closed before the path is returned.
    std::string MakeFile(const std::string& name)
    {
        std::string path = m_folder + "/" + name;
        std::ofstream(path) << "data";
        return path;
    }

    CEstimatorApp m_app;
    FakeTemplate m_estimates{AppDocKind::estimate, ".est"};
    FakeTemplate m_costBooks{AppDocKind::costbook, ".cbk"};
    IndexShell m_shell;
    ScriptedFileDialog m_dialog;
    // Declared after the dialog it refers to, so it is destroyed first and the service never
    // outlives the dialog.
    ScopedFileDialogService m_dialogScope{m_dialog};
};

} // namespace

TEST_F(Services, OpeningAnOpenOrUnreadablePath)
{
    std::string path = MakeFile("house.est");
    CAppDocument* first = m_app.OpenDocumentPath(path, true, nullptr);
    ASSERT_NE(first, nullptr);
    // The fake template compares text only, so "/./house.est" can find the open document only
    // because the application reduces both spellings to one. A second document would raise `opens`
    // to 2.
    EXPECT_EQ(m_app.OpenDocumentPath(m_folder + "/./house.est", true, nullptr), first);
    EXPECT_EQ(m_estimates.opens, 1);
    EXPECT_EQ(static_cast<FakeDocument*>(first)->activations, 1);
    // With false as the second argument the open document is still returned, but its frame is not
    // activated, so the count stays at 1.
    EXPECT_EQ(m_app.OpenDocumentPath(path, false, nullptr), first);
    EXPECT_EQ(static_cast<FakeDocument*>(first)->activations, 1);
    EXPECT_EQ(m_app.GetLastOpenedPath(), path);

    // A file that does not exist gives null without a message here; reporting it is left to the
    // caller.
    EXPECT_EQ(m_app.OpenDocumentPath(m_folder + "/missing.est", true, nullptr), nullptr);
    EXPECT_TRUE(m_prompt.Asked().empty());
    // The best template by confidence; the costbook kind takes a .cbk.
    CAppDocument* book = m_app.OpenDocumentPath(MakeFile("b.cbk"), true, nullptr);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetKind(), AppDocKind::costbook);
}

TEST_F(Services, FileOpenClosesTheUntouchedStartupEstimate)
{
    std::string estimate = MakeFile("job.est"), second = MakeFile("job2.est");
    // An estimate with this title, no path and no changes is what the application treats as its
    // untouched startup document.
    m_estimates.AddUntitled("Estimate1");
    m_dialog.Answer(estimate, 1);
    m_app.OnFileOpen();
    EXPECT_EQ(m_estimates.documents.size(), 1u);
    EXPECT_EQ(m_estimates.documents[0]->GetPathName(), estimate);
    EXPECT_EQ(m_dialog.Requests().back().flags, 0x1004u);

    // Edited, it stays; any case of the title counts.
    m_estimates.AddUntitled("ESTIMATE1")->modified = true;
    m_dialog.Answer(second, 1);
    m_app.OnFileOpen();
    // The three are job.est from the first open, the edited ESTIMATE1 and job2.est.
    EXPECT_EQ(m_estimates.documents.size(), 3u);
}

TEST_F(Services, RecentFilesCloseTheStartupEstimateOnlyForEstimates)
{
    std::string book = MakeFile("b.cbk"), estimate = MakeFile("e.est"), gone = MakeFile("gone.est");
    // The newest entry goes to the front, so these three calls leave the order estimate, costbook,
    // gone.
    m_app.AddToRecentFileList(gone);
    m_app.AddToRecentFileList(book);
    m_app.AddToRecentFileList(estimate);
    m_estimates.AddUntitled("estimate1");
    // The command number selects the entry by position: 57617 is index 1 and 57618 is index 2,
    // counting from 57616 for index 0.
    EXPECT_TRUE(m_app.OnOpenRecentFile(57617)); // the costbook: the untouched estimate stays
    EXPECT_NE(m_app.FindUntouchedStartupEstimate(), nullptr);
    // Opening puts the costbook first in the list; the estimate is now second, and closes it.
    ASSERT_EQ(m_app.GetRecentFiles()[1], estimate);
    EXPECT_TRUE(m_app.OnOpenRecentFile(57617));
    EXPECT_EQ(m_app.FindUntouchedStartupEstimate(), nullptr);

    // Deleted only now, so that the list still holds an entry whose file has vanished.
    std::filesystem::remove(gone);
    ASSERT_EQ(m_app.GetRecentFiles().size(), 3u);
    ASSERT_EQ(m_app.GetRecentFiles()[2], gone);
    // The command counts as handled even though nothing opens, and the dead entry leaves the list.
    EXPECT_TRUE(m_app.OnOpenRecentFile(57618));
    EXPECT_EQ(m_app.GetRecentFiles().size(), 2u);
    EXPECT_EQ(std::count(m_app.GetRecentFiles().begin(), m_app.GetRecentFiles().end(), gone), 0);
    // Leaving the application writes the list to the user's settings. Two entries remain, so File1
    // has a value and File3 has none.
    m_app.ExitInstance();
    EXPECT_EQ(UserValue("Recent File List", "File3"), "");
    EXPECT_FALSE(UserValue("Recent File List", "File1").empty());
}

TEST_F(Services, ColoursAndTheExtractWarning)
{
    m_app.Settings().costbook.colorCostLines = 1;
    // Settings are turned into the colour table by InitColors, so it is called again after each
    // change below.
    m_app.InitColors();
    // Indexes 0, 14 and -1 all answer white, so a number outside the table does no harm to the
    // caller.
    EXPECT_EQ(m_app.GetColor(0), RGB(255, 255, 255));
    EXPECT_EQ(m_app.GetColor(14), RGB(255, 255, 255));
    EXPECT_EQ(m_app.GetColor(-1), RGB(255, 255, 255));
    EXPECT_EQ(m_app.GetColor(2), RGB(0, 0, 255));
    EXPECT_EQ(m_app.GetColor(5), RGB(255, 0, 0));
    EXPECT_EQ(m_app.GetColor(11), RGB(0, 225, 0));
    EXPECT_EQ(m_app.GetColor(12), RGB(0, 0, 220));
    EXPECT_EQ(ModelServices().GetColor(12), RGB(0, 0, 220)); // the model sees the application's table
    m_app.Settings().costbook.colorCostLines = 0;
    m_app.Settings().estimate.colorUbkLines = 1;
    m_app.InitColors();
    // With the cost line setting off, entries 2 and 5 go from blue and red to black. The
    // estimate's own setting, switched on above, does not colour them.
    EXPECT_EQ(m_app.GetColor(2), RGB(0, 0, 0));
    EXPECT_EQ(m_app.GetColor(3), RGB(0, 0, 0));
    EXPECT_EQ(m_app.GetColor(5), RGB(0, 0, 0));

    m_app.ReportExtractMissing();
    // The second report is silent: the warning is shown once, however often the component is found
    // missing.
    m_app.ReportExtractMissing();
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
}

// The picture-book reader missing: the message names the suite's component and the settings
// folder, and its command, typed in a terminal whose own settings are elsewhere, registers the
// reader where CostDesk looks.
TEST_F(Services, TheMissingPictureReaderIsNamedAndItsCommandRegistersIt)
{
    m_app.ReportExtractMissing();
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    const std::string text = m_prompt.Asked()[0].text;
    EXPECT_EQ(text.find("Extract.DLL"), std::string::npos) << text;
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the sentence and the actual settings folder.
    EXPECT_EQ(text.rfind("Required program component Extract (the picture-book reader, libExtract.so) is not "
                         "registered in the settings folder " + platform::registry::RegistryFolder() + ":", 0),
              0u)
        << text;
    EXPECT_EQ(m_prompt.Asked()[0].caption, m_app.GetAppName());
    const size_t at = text.find("again:\n  ");
    ASSERT_NE(at, std::string::npos) << text;
    // The marker is 9 characters long: "again:" is 6, the line break 1 and the indent 2.
    // Everything after it is taken, so the command must be the last thing in the message.
    const std::string command = text.substr(at + 9);
    // The variable points the shell at another settings folder, so the command passes only if it
    // names the right folder itself. ShellWord is applied twice: here to the folder, and below to
    // the whole line, which has to reach sh -c as a single argument.
    const std::string shell = "TOLVANE_REGISTRY=" + platform::process::ShellWord(m_folder + "/terminal") +
                              "; export TOLVANE_REGISTRY; " + command + " >/dev/null";
    ASSERT_EQ(std::system(("sh -c " + platform::process::ShellWord(shell)).c_str()), 0) << command;
    // Looked up from this process, which shows that the registration landed in the settings the
    // application reads.
    EXPECT_FALSE(ProgIdtoInprocServerPath("Extract.Exe16Info.1").empty());
}

TEST_F(Services, AHostStaysUntilTheLastCostBookUsingItCloses)
{
    int deleted = 0;
    m_app.SetMatrixHostFactory([&](const CLSID&) { return std::make_unique<FakeHost>(deleted); });
    // Our one class counts as a registered plug-in.
    AreaFactorClassResolver previous = SetAreaFactorClassResolver([](const std::string&, CLSID* id) {
        *id = CLSID{};
        id->Data1 = 42;
        return true;
    });
    CLSID clsid{};
    clsid.Data1 = 42;
    CMatrixHost* host = m_app.GetMatrixHost(clsid, true);
    ASSERT_NE(host, nullptr);
    // Opened directly on the template, which needs no file on disk.
    FakeDocument* a = static_cast<FakeDocument*>(m_costBooks.OpenDocumentFile("/a.cbk", true));
    FakeDocument* b = static_cast<FakeDocument*>(m_costBooks.OpenDocumentFile("/b.cbk", true));
    a->host = b->host = host;
    FakeDocument* estimate = m_estimates.AddUntitled("Estimate1");

    // The closing costbook is still in the document list at this point and has to be left out when
    // the remaining users are counted. Here b still refers to the host, so it survives.
    m_app.CostBookClosing(a);
    // Without this, a would still be listed as a user of the host when b closes.
    m_costBooks.Remove(a);
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(m_app.IsMatrixHostPresent(clsid));
    // Open estimates are told about every costbook that closes, whether or not its host goes with
    // it.
    EXPECT_EQ(estimate->detached, 1);
    m_app.CostBookClosing(b);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(m_app.IsMatrixHostPresent(clsid));
    SetAreaFactorClassResolver(previous);
}

TEST_F(Services, AreaFactorHostsClientsAndDataFolder)
{
    struct Client : CMatrixClient {
        bool HasLoadFailed() const override { return false; }
        bool AreTablesLoaded() const override { return true; }
        int32_t GetZone() const override { return 60601; }
        bool IsFactorEnabled(int) const override { return true; }
        CAdjustment LookupMaterial(const CMatrixIdList&) override { return {}; }
        CAdjustment LookupLabor(const CMatrixIdList&) override { return {}; }
        CAdjustment LookupEquipment(const CMatrixIdList&) override { return {}; }
        platform::com::ComPtr<IMatrix> GetMatrix() const override { return {}; }
    };
    // A host whose client can be left empty, in which case GetClient fails. Both kinds are needed
    // to test the collection.
    struct Host : CMatrixHost {
        HRESULT GetClient(std::shared_ptr<CMatrixClient>& out) override
        {
            out = client;
            return client ? S_OK : E_FAIL;
        }
        HRESULT GetDataInfo(int32_t, MatrixDataInfo&) override { return E_FAIL; }
        void DeleteClients() override { client.reset(); }
        int AddPropertyObject(std::vector<platform::com::ComPtr<platform::com::IUnknown>>&) override { return 1; }
        bool RefreshClients() override { return false; }
        void ReloadClients() override {}
        int32_t GetDefaultZone() override { return 60601; }
        bool IsMatrixAvailable() override { return true; }
        std::shared_ptr<CMatrixClient> client;
    };
    AreaFactorClassResolver previous = SetAreaFactorClassResolver([](const std::string& text, CLSID* id) {
        auto parsed = platform::ParseGuid(text);
        // Only the classes with Data1 42 and 43 count as registered; text that is not a GUID is
        // refused as well.
        if (!parsed || parsed->Data1 < 42 || parsed->Data1 > 43) return false;
        *id = *parsed;
        return true;
    });
    CLSID first{}, second{};
    first.Data1 = 42;
    second.Data1 = 43;

    // The program's own hosts unless a factory is set.
    EXPECT_NE(dynamic_cast<CAreaFactorHost*>(m_app.GetMatrixHost(first, true)), nullptr);
    // The map keeps one host per class, so the program's own host must go before the factory below
    // can supply another for the same class.
    m_app.GetHostMap().RemoveHost(m_app.GetMatrixHost(first, false));

    auto client = std::make_shared<Client>();
    m_app.SetMatrixHostFactory([&](const CLSID& clsid) {
        auto host = std::make_unique<Host>();
        if (clsid == first) host->client = client;
        return host;
    });
    CActiveMatrixMap map;
    EXPECT_TRUE(m_app.CollectActiveMatrices(map)); // no hosts yet
    EXPECT_EQ(map.GetCount(), 0u);
    // Asking for a client creates the host if there is none, which is why the collection that
    // follows finds one.
    EXPECT_EQ(m_app.GetMatrixClient(first), client);
    EXPECT_TRUE(m_app.CollectActiveMatrices(map));
    EXPECT_EQ(map.Find(first), client);
    // A host without a client stops the collection.
    EXPECT_EQ(m_app.GetMatrixClient(second), nullptr);
    // The host made for the second class stays in the map without a client, so the result turns
    // false. The entry already collected for the first class is kept.
    EXPECT_FALSE(m_app.CollectActiveMatrices(map));
    EXPECT_EQ(map.Find(first), client);

    // The open costbook of a class gives the store filter's book code.
    FakeDocument* book = static_cast<FakeDocument*>(m_costBooks.OpenDocumentFile("/a.cbk", true));
    book->matrixId = first;
    book->bookCode = 0x2A;
    uint16_t code = 0;
    EXPECT_TRUE(static_cast<CMatrixHostServices&>(m_app).FindMatrixCostBook(first, code));
    EXPECT_EQ(code, 0x2A);
    // The class has a host but no open costbook, and it is the costbook that counts here.
    EXPECT_FALSE(static_cast<CMatrixHostServices&>(m_app).FindMatrixCostBook(second, code));

    // The data folder: the machine's "FileLocations" "Matrix", else "Matrix" beside the program.
    EXPECT_EQ(m_app.GetMatrixDataFolder(), m_app.GetProgramFolder() + "Matrix/");
    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\FileLocations]\n\"Matrix\"=\"/srv/factors\"\n");
    // The stored folder has no closing slash; the result gets one, so a file name can be appended
    // directly.
    EXPECT_EQ(m_app.GetMatrixDataFolder(), "/srv/factors/");

    PriceUpdateInfo info = m_app.GetPriceUpdateInfo();
    info.days = 12;
    // Written through the interface, the value lands in the application's own settings, where the
    // next line reads it.
    static_cast<CMatrixHostServices&>(m_app).SetPriceUpdateInfo(info);
    EXPECT_EQ(m_app.Settings().priceUpdate.days, 12);
    m_app.GetHostMap().ReleaseAll();
    SetAreaFactorClassResolver(previous);
}

TEST_F(Services, FrameListsAndTheIndexWindow)
{
    FakeFrame book1(AppDocKind::costbook), book2(AppDocKind::costbook), estimate(AppDocKind::estimate);
    m_app.FrameActivated(&book1);
    m_app.FrameActivated(&book2);
    // Activating book1 again moves it back to the front, ahead of book2.
    m_app.FrameActivated(&book1);
    EXPECT_EQ(m_app.GetCostBookFrame(), &book1);
    m_app.FrameActivated(&estimate);
    EXPECT_EQ(m_app.GetEstimateFrame(), &estimate);
    // Four activations lead to two repaints of costbook frames in all, so an activation does not
    // simply repaint every frame.
    EXPECT_EQ(book1.invalidated + book2.invalidated, 2);

    ASSERT_EQ(m_app.ShowIndexWindow(&book1), &m_shell.window);
    EXPECT_EQ(m_shell.window.focused, 1);
    // While the index window is open it follows the active costbook frame. When that frame closes
    // below, the window turns to the costbook frame used before it.
    m_app.FrameActivated(&book2);
    EXPECT_EQ(m_shell.window.target, &book2);
    m_app.FrameClosed(&book2);
    EXPECT_EQ(m_shell.window.target, &book1);
    // Both frames are named as the ones to keep, so neither may be minimised.
    m_app.MinimizeOtherFrames(&book1, &estimate);
    EXPECT_EQ(book1.minimized + estimate.minimized, 0);
    // This was the last costbook frame. The index window has nothing left to serve, so it is
    // closed and the application drops its pointer.
    m_app.FrameClosed(&book1);
    EXPECT_TRUE(m_shell.window.closed);
    EXPECT_EQ(m_app.GetIndexWindow(), nullptr);

    m_shell.fail = true;
    EXPECT_EQ(m_app.ShowIndexWindow(&book1), nullptr);
}

TEST_F(Services, ConvertingAUserBookOntoItself)
{
    std::string book = MakeFile("Mine.ubk");
    std::vector<std::pair<std::string, std::string>> conversions;
    // Succeeds only if the source exists and the target does not, so a good result proves that the
    // old book was renamed before the converter was called.
    m_app.m_convertUserBook = [&](const std::string& source, const std::string& target) {
        conversions.emplace_back(source, target);
        return std::filesystem::exists(source) && !std::filesystem::exists(target);
    };
    // The same file spelt two ways: the old book is renamed aside first.
    m_dialog.Answer(book);
    // The first answer is the book to convert and the second the place for the result. The "/./"
    // makes them differ as text while naming the same file.
    m_dialog.Answer(m_folder + "/./Mine.ubk");
    m_app.OnConvertUserBook();
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].first, m_folder + "/Mine.uv1");
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/Mine.uv1"));
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "User costbook successfully converted.");
    EXPECT_EQ(m_dialog.Requests()[1].flags, 0xEu);

    // Converted onto itself through a symbolic link: the file the link names goes aside beside
    // itself and the new book takes its place; the link stays. The link itself was moved aside
    // before, and the new book took the link's place.
    m_prompt.Clear();
    std::filesystem::create_directories(m_folder + "/real");
    std::filesystem::create_directories(m_folder + "/work");
    std::ofstream(m_folder + "/real/Linked.ubk") << "old book";
    // The link text is relative to the folder of the link, so from /work it leads to
    // /real/Linked.ubk.
    std::filesystem::create_symlink("../real/Linked.ubk", m_folder + "/work/Linked.ubk");
    m_dialog.Answer(m_folder + "/work/Linked.ubk");
    m_dialog.Answer(m_folder + "/work/Linked.ubk");
    m_app.OnConvertUserBook();
    ASSERT_EQ(conversions.size(), 2u);
    // The target is built from the link's folder and the link's text and is not shortened, hence
    // the "/work/../real/" in both paths.
    EXPECT_EQ(conversions[1], std::make_pair(m_folder + "/work/../real/Linked.uv1", m_folder + "/work/../real/Linked.ubk"));
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder + "/work/Linked.ubk"));
    EXPECT_EQ(std::filesystem::read_symlink(m_folder + "/work/Linked.ubk"), "../real/Linked.ubk");
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/real/Linked.uv1"));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/work/Linked.uv1"));
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "User costbook successfully converted.");

    // A rename that fails asks again; Cancel ends the command.
    m_prompt.Clear();
    // The file does not exist, so the rename fails. The prompts then start over and need the third
    // answer, the Cancel.
    m_dialog.Answer(m_folder + "/none.ubk");
    m_dialog.Answer(m_folder + "/none.ubk");
    m_dialog.Cancel();
    m_app.OnConvertUserBook();
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "Unable to Rename UserBook");
    // The converter is not called when the rename has failed.
    EXPECT_EQ(conversions.size(), 2u);

    // A conversion that fails says so.
    m_prompt.Clear();
    // The file set aside by the first conversion serves as the source. The target is a different
    // file, so no rename takes place.
    m_dialog.Answer(m_folder + "/Mine.uv1");
    m_dialog.Answer(m_folder + "/Other.ubk");
    m_app.m_convertUserBook = [](const std::string&, const std::string&) { return false; };
    m_app.OnConvertUserBook();
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text.rfind("Unable to convert old user costbook", 0), 0u);
}

TEST_F(Services, DocumentLayerReachesFramesHostsAndDocumentsThroughTheApplication)
{
    CDocumentServices& services = DocumentServices();
    ASSERT_EQ(&services, static_cast<CDocumentServices*>(&m_app));

    // Frames: the most recently activated estimate frame takes the message unchanged.
    EXPECT_FALSE(services.HasEstimateFrame());
    EXPECT_FALSE(services.SendToEstimateFrame(0x111, 32773, 0));
    FakeFrame first(AppDocKind::estimate), second(AppDocKind::estimate), book(AppDocKind::costbook);
    m_app.FrameActivated(&first);
    m_app.FrameActivated(&second);
    // A costbook frame becoming active does not displace the estimate frame, which is still the
    // one addressed below.
    m_app.FrameActivated(&book);
    EXPECT_TRUE(services.HasEstimateFrame());
    EXPECT_TRUE(services.SendToEstimateFrame(0x601, 7, 9));
    EXPECT_TRUE(first.received.empty());
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0].message, 0x601u);
    EXPECT_EQ(second.received[0].wParam, 7);
    EXPECT_EQ(second.received[0].lParam, 9);
    m_app.FrameClosed(&second);
    // The frames are closed one after the other, so the service answers false only when no
    // estimate frame is left.
    m_app.FrameClosed(&first);
    EXPECT_FALSE(services.HasEstimateFrame());

    // No costbook document behind the active costbook frame: no active costbook.
    CLSID matrixId{};
    const LaborTable* labor = nullptr;
    // The costbook frame is still active, but it was made with a null document.
    EXPECT_FALSE(services.GetActiveCostBook(matrixId, labor));

    services.PostMainFrameCommand(32776);
    EXPECT_EQ(m_shell.posted, std::vector<UINT>{32776});

    // Hosts: the application's host map, which makes hosts only for registered plug-ins.
    int deleted = 0;
    m_app.SetMatrixHostFactory([&](const CLSID&) { return std::make_unique<FakeHost>(deleted); });
    // Answers with class 42 whatever the text, so a request for class 43 never agrees with it and
    // no host is made.
    AreaFactorClassResolver previous = SetAreaFactorClassResolver([](const std::string&, CLSID* id) {
        *id = CLSID{};
        id->Data1 = 42;
        return true;
    });
    CLSID registered{}, other{};
    registered.Data1 = 42;
    other.Data1 = 43;
    EXPECT_FALSE(services.HasMatrixHost(registered));
    // With false as the second argument the map is only searched; nothing is created.
    EXPECT_EQ(services.GetMatrixHost(registered, false), nullptr);
    CMatrixHost* host = services.GetMatrixHost(registered, true);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(m_app.GetMatrixHost(registered, false), host);
    EXPECT_TRUE(services.HasMatrixHost(registered));
    EXPECT_EQ(services.GetMatrixHost(other, true), nullptr);

    // A costbook the document layer names by its model is the application's document.
    CDocument model, stranger;
    FakeDocument* costBook = static_cast<FakeDocument*>(m_costBooks.OpenDocumentFile(MakeFile("a.cbk"), true));
    // The model's address is the key by which the document layer's CDocument is matched to the
    // application's document.
    costBook->model = &model;
    costBook->host = host;
    FakeDocument* estimate = m_estimates.AddUntitled("Estimate1");
    // No open document has this model, so the call has no effect: the estimate is not notified and
    // the host stays.
    services.CostBookClosing(&stranger);
    EXPECT_EQ(estimate->detached, 0);
    EXPECT_TRUE(services.HasMatrixHost(registered));
    services.CostBookClosing(&model);
    EXPECT_EQ(estimate->detached, 1);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(services.HasMatrixHost(registered));
    SetAreaFactorClassResolver(previous);

    // Opening through the services gives the document's model; a path that does not open, null.
    EXPECT_EQ(services.OpenDocumentPath(costBook->GetPathName()), &model);
    EXPECT_EQ(costBook->activations, 1);
    EXPECT_EQ(services.OpenDocumentPath(m_folder + "/missing.cbk"), nullptr);

    // The file prompt is the program's: kind 10 starts in the user costbook folder.
    m_app.Settings().locations.userBooks = m_folder + "/ubk";
    m_dialog.Answer(m_folder + "/ubk/Mine.ubk");
    std::string chosen;
    EXPECT_TRUE(services.PromptForFile(chosen, 10, 178, 0x500C, true));
    EXPECT_EQ(chosen, m_folder + "/ubk/Mine.ubk");
    ASSERT_FALSE(m_dialog.Requests().empty());
    EXPECT_EQ(m_dialog.Requests().back().initialFolder, services.GetUserCostBookFolder());
    EXPECT_TRUE(m_dialog.Requests().back().open);
    m_dialog.Cancel();
    // Cancel gives false, which is how the caller learns that no file was chosen.
    EXPECT_FALSE(services.PromptForFile(chosen, 10, 178, 0x500C, false));
}

TEST_F(Services, DialogsKeepTheirPlacementsInTheUserProfile)
{
    UiHost& host = GetUiHost();
    WindowPlacement read;
    // Nothing has been stored yet, so reading reports failure.
    EXPECT_FALSE(host.ReadWindowPlacement("LastState", "PictureWindowPlacement", read));
    WindowPlacement placement;
    placement.flags = 2;
    placement.showCmd = 3;
    // Negative values are included because the stored text must bring back the sign.
    placement.minX = -1;
    placement.minY = 5;
    placement.maxX = 7;
    placement.maxY = -8;
    placement.normal = CRect{10, 20, 330, 240};
    host.WriteWindowPlacement("LastState", "PictureWindowPlacement", placement);
    EXPECT_EQ(UserValue("LastState", "PictureWindowPlacement").rfind("V5:", 0), 0u);
    ASSERT_TRUE(host.ReadWindowPlacement("LastState", "PictureWindowPlacement", read));
    EXPECT_EQ(read, placement);

    Import("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings]\n\"HelpPath\"=\"/opt/help/costdesk.hhp\"\n");
    // The help path reaches the UI host only when the settings are loaded again after the import.
    m_app.LoadSettings();
    EXPECT_EQ(host.GetHelpFilePath(), "/opt/help/costdesk.hhp");
    SetHelpFilePath("");
}
