/*
 * Exercises a paragraph document and the services around it without a window. In the fixture's
 * tests a RecordingView observes the document, and the modified flag and recorded updates are
 * cleared before an edit, so what shows up afterwards comes from that edit. The checks then
 * compare the texts, the flag and the updates sent. The later tests do without the fixture and set
 * up their own documents or services, for style defaults, matrix clients, file prompts and texts.
 * Paragraphs are made as raw pointers and belong to the document once it has taken them in.
 */
#include "TestSupport.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/ui/testsupport/ScriptedFileDialog.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "platform/ui/ui.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/tests/TestDoc.h"

#include <stdexcept>

namespace {

// GoogleTest builds a new fixture for each test, so no paragraph, flag or recorded update passes
// from one test to the next. Within a test they add up until Fill or an explicit clear.
class ParagraphDocTest : public ::testing::Test {
protected:
    ParagraphDocTest() : doc(GetDefaultStyleTable(), GetDefaultStyleTableCount()) { doc.AddObserver(&view); }

    // Builds the document from (type, text) pairs, unmodified and with no updates recorded.
    void Fill(std::initializer_list<std::pair<int, const char*>> paragraphs)
    {
        doc.DeleteContents();
        for (const auto& [type, text] : paragraphs) {
            CParagraph* p = CreateParagraphObject(type);
            p->SetText(text);
            // A failed ASSERT returns from Fill only; the test that called it goes on with a
            // shorter document.
            ASSERT_TRUE(doc.AppendParagraph(p));
        }
        doc.SetModifiedFlag(FALSE);
        view.updates.clear();
    }
    // GetNext moves the position on and makes it null after the last paragraph, so an index past
    // the end gives a null position.
    POSITION At(int index) const
    {
        POSITION pos = doc.GetHeadPosition();
        for (int i = 0; i < index && pos; ++i) doc.GetNext(pos);
        return pos;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (POSITION pos = doc.GetHeadPosition(); pos;) out.push_back(doc.GetNext(pos)->GetText());
        return out;
    }

    CParagraphDoc doc;
    RecordingView view;
};

// A paragraph kind that fails part way through loading.
std::vector<uint8_t> Stored(CParagraphDoc& doc, int bufferSize = 4096)
{
    // Saves the document's paragraphs to bytes. The archive is closed before Detach so that its
    // buffer has reached the file, and storing also clears the document's modified flag.
    CMemFile file;
    CArchive ar(&file, CArchive::store, bufferSize);
    doc.SerializeParagraphs(ar, 2);
    ar.Close();
    return file.Detach();
}

// The exception appears when the archive empties its buffer into the file, not when a value is put
// into the archive, so the buffer size decides where it is thrown.
class FailingFile : public CMemFile {
public:
    void Write(const void*, UINT) override { throw CFileException(CFileException::diskFull); }
};

} // namespace

TEST_F(ParagraphDocTest, NewDocumentIsOneEmptyTextParagraph)
{
    // Values other than the defaults, so that the 200s checked below prove that a new document
    // resets them.
    doc.SetDocValues(1, 2);
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_EQ(doc.GetParagraphs().GetCount(), 1);
    EXPECT_EQ(doc.GetHeadParagraph()->GetType(), 0);
    EXPECT_EQ(doc.GetHeadParagraph()->GetText(), "");
    EXPECT_EQ(doc.GetHeadParagraph()->GetOwner(), &doc);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetLayoutWidth(), 9000);
    EXPECT_EQ(doc.GetLayoutHeight(), 14400);
    EXPECT_EQ(doc.GetDocValueA(), 200);
    EXPECT_EQ(doc.GetDocValueB(), 200);
}

TEST_F(ParagraphDocTest, Backspace)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> paragraphs;
        int at;
        BOOL result;
        std::vector<std::string> after;
        bool layoutHint; // the views get DeleteParagraphAt's hint (layout, empty list)
    };
    // A backspace at the start of a text paragraph joins it to text before it. After a heading
    // only an empty line is removed, because text there would have to become part of the heading,
    // and a paragraph that is not text is left alone.
    const Case cases[] = {
        {"first paragraph", {{0, "abc"}}, 0, FALSE, {"abc"}, false},
        {"after text", {{0, "Hello "}, {0, "world"}}, 1, TRUE, {"Hello world"}, true},
        {"empty line after a heading", {{2, "Head"}, {0, ""}}, 1, TRUE, {"Head"}, false},
        {"text after a heading", {{2, "Head"}, {0, "x"}}, 1, FALSE, {"Head", "x"}, false},
        {"not a text paragraph", {{0, "a"}, {2, "Head"}}, 1, FALSE, {"a", "Head"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc.DeleteContents();
        for (const auto& [type, text] : c.paragraphs) {
            CParagraph* p = CreateParagraphObject(type);
            p->SetText(text);
            doc.AppendParagraph(p);
        }
        CFixedMetricDC dc;
        // The layout comes before the flag and the updates are cleared, so that nothing it does is
        // counted as an effect of the backspace.
        doc.LayoutParagraphs(&dc, doc.GetPageWidth(), doc.GetPageHeight(), FALSE);
        doc.SetModifiedFlag(FALSE);
        view.updates.clear();
        // The last argument of -1 asks for the character before the start of the paragraph, which
        // makes this a backspace; 0 deletes the first character, as in the next test.
        EXPECT_EQ(doc.DeleteCharAt(nullptr, At(c.at), 0, 0, -1), c.result);
        EXPECT_EQ(Texts(), c.after);
        // BOOL is an integer in which any value but 0 means true, so both sides are reduced to
        // bool before they are compared.
        EXPECT_EQ(doc.IsModified() != FALSE, c.result != FALSE);
        if (!c.result) {
            EXPECT_TRUE(view.updates.empty());
        } else {
            ASSERT_FALSE(view.updates.empty());
            // Only the last update is checked; an edit may send others before it.
            const RecordedUpdate& last = view.updates.back();
            EXPECT_EQ(last.isParaHint, c.layoutHint);
            if (c.layoutHint) {
                EXPECT_EQ(last.layout, 1);
                EXPECT_EQ(last.listed, 0);
            }
        }
    }
}

TEST_F(ParagraphDocTest, DeleteAndSplitInsideText)
{
    Fill({{0, "HelloWorld"}});
    ASSERT_TRUE(doc.DeleteCharAt(nullptr, At(0), 0, 0, 0));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"elloWorld"}));
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.updates[0].listed, 1);

    view.updates.clear();
    doc.SetModifiedFlag(FALSE);
    // Offset 4 is the number of characters that stay: elloWorld becomes ello and World. The update
    // lists both halves and asks for a new layout.
    ASSERT_TRUE(doc.SplitParagraphAt(At(0), 0, 0, 4));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"ello", "World"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetAt(At(1))->GetOwner(), &doc);
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back().listed, 2);
    EXPECT_EQ(view.updates.back().layout, 1);

    // Offset 5 is the length of World, so an insert at the very end of the text is allowed.
    EXPECT_TRUE(doc.InsertTextAt(nullptr, At(1), '!', 0, 0, 5));
    EXPECT_EQ(Texts()[1], "World!");
}

TEST_F(ParagraphDocTest, SuspendedUpdatesStillChangeTheDocument)
{
    Fill({{0, "a"}, {0, "b"}, {0, "c"}});
    try {
        CParagraphDoc::SuspendUpdatesScope quiet(doc);
        EXPECT_TRUE(doc.AreUpdatesSuspended());
        EXPECT_TRUE(doc.DeleteParagraphAt(At(1)));
        CParagraph* added = CreateParagraphObject(0);
        // A null position puts the paragraph at the head of the list, which is why the empty text
        // comes first in the result.
        EXPECT_NE(doc.InsertParagraphBefore(nullptr, added), nullptr);
        // Position 0 now holds the new empty paragraph. There is no character to delete, yet the
        // call succeeds and the paragraph stays.
        EXPECT_TRUE(doc.DeleteCharAt(nullptr, At(0), 0, 0, 0));
        // Leaving by an exception shows that the scope's destructor, and not a call at the end,
        // turns updates on again.
        throw std::runtime_error("passes through");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(doc.AreUpdatesSuspended());
    EXPECT_TRUE(view.updates.empty());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", "a", "c"}));
    {
        CParagraphDoc::LoadingScope loading(doc);
        EXPECT_TRUE(doc.IsLoading());
    }
    EXPECT_FALSE(doc.IsLoading());
}

TEST_F(ParagraphDocTest, InsertAndFindOperations)
{
    Fill({{1, "page"}, {0, "x"}, {2, "head"}, {0, "y"}});
    CParagraph* x = doc.GetAt(At(1));
    // A paragraph the document does not hold: refused, and the new one stays the caller's.
    std::unique_ptr<CParagraph> stranger(CreateParagraphObject(0));
    // Both pointers free their paragraph at the end of the test, so it would be freed twice if the
    // document kept one after refusing it.
    std::unique_ptr<CParagraph> unused(CreateParagraphObject(0));
    EXPECT_FALSE(doc.InsertAfterParagraph(stranger.get(), unused.get()));
    EXPECT_FALSE(doc.DeleteParagraph(stranger.get()));
    EXPECT_EQ(doc.FindParagraph(stranger.get()), nullptr);
    EXPECT_EQ(doc.GetNextParagraph(stranger.get()), nullptr);
    EXPECT_TRUE(view.updates.empty());

    EXPECT_EQ(doc.GetNextParagraph(x)->GetText(), "head");
    EXPECT_EQ(doc.GetFirstPositionOfType(0), At(1));
    EXPECT_EQ(doc.GetLastPositionOfType(0), At(3));
    EXPECT_EQ(doc.GetLastPositionOfType(7), nullptr);
    EXPECT_EQ(doc.FindParagraphOfTypeBackward(At(3), 2)->GetText(), "head");
    // A null start searches from the head, so the first paragraph itself can be found.
    EXPECT_EQ(doc.FindParagraphOfTypeForward(nullptr, 1)->GetText(), "page");
    CParagraph* pair[] = {doc.GetAt(At(3)), x};
    EXPECT_EQ(doc.IndexOfParagraphIn(pair, 2), 1);

    doc.GetAt(At(2))->SetRecordRef(77);
    EXPECT_EQ(doc.FindParagraphByRecord(77), At(2));

    CParagraph* added = CreateParagraphObject(0);
    added->SetText("z");
    ASSERT_TRUE(doc.InsertAfterParagraph(x, added));
    EXPECT_EQ(added->GetOwner(), &doc);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"page", "x", "z", "head", "y"}));
    // No update was recorded since Fill before this one, so the searches and SetRecordRef sent
    // none. An insert of this kind gives the views no hint about what changed.
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_FALSE(view.updates[0].hasHint);
}

TEST_F(ParagraphDocTest, SerializeParagraphsKeepsValuesAndOwners)
{
    // The temporary string lives until the end of this statement, so its pointer is good for as
    // long as Fill needs it. The 300 letters also overflow the small archive buffer used further
    // down.
    Fill({{0, "one"}, {2, "two"}, {0, std::string(300, 'w').c_str()}});
    doc.SetDocValues(7, 9);
    doc.SetModifiedFlag(TRUE);
    std::vector<uint8_t> bytes = Stored(doc);
    EXPECT_FALSE(doc.IsModified());

    CParagraphDoc loaded(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        loaded.SerializeParagraphs(ar, 2);
    }
    EXPECT_EQ(loaded.GetDocValueA(), 7);
    EXPECT_EQ(loaded.GetDocValueB(), 9);
    ASSERT_EQ(loaded.GetParagraphs().GetCount(), 3);
    for (POSITION pos = loaded.GetHeadPosition(); pos;) EXPECT_EQ(loaded.GetNext(pos)->GetOwner(), &loaded);

    // Paragraphs the document held before the load become its own too.
    CParagraphDoc holding(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    // Added straight to the list and not through AppendParagraph. Loading appends to what is
    // there, so 1 held and 3 stored paragraphs make 4, and the load has to set the owner on the
    // held one too.
    holding.GetParagraphs().AddTail(CreateParagraphObject(0));
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        holding.SerializeParagraphs(ar, 2);
    }
    ASSERT_EQ(holding.GetParagraphs().GetCount(), 4);
    for (POSITION pos = holding.GetHeadPosition(); pos;) EXPECT_EQ(holding.GetNext(pos)->GetOwner(), &holding);

    // A failing archive leaves the flag as it was; a cut archive leaves what it read owned.
    doc.SetModifiedFlag(TRUE);
    FailingFile failing;
    {
        // With 128 bytes of buffer the 300-letter paragraph forces a write during
        // SerializeParagraphs; with the usual 4096 the failure could wait until the archive is
        // closed.
        CArchive ar(&failing, CArchive::store, 128);
        EXPECT_THROW(doc.SerializeParagraphs(ar, 2), CFileException);
        // Abort drops what is still buffered. Closing the archive would write to the failing file
        // again.
        ar.Abort();
    }
    EXPECT_TRUE(doc.IsModified());

    CParagraphDoc cut(nullptr, 0);
    // Three bytes short, so the data ends before the last value is complete. The type of the
    // exception is left open here.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size() - 3));
    CArchive ar(&file, CArchive::load);
    EXPECT_ANY_THROW(cut.SerializeParagraphs(ar, 2));
    for (POSITION pos = cut.GetHeadPosition(); pos;) EXPECT_EQ(cut.GetNext(pos)->GetOwner(), &cut);
}

TEST(ParagraphDocStyles, TypeDefaults)
{
    ServicesScope scope;
    // The settings are made before the document they are checked with, and the second setting gets
    // a document of its own. With 0, variant 1 takes its text colour from the services' colour 5;
    // with 1 it has the same colour as variant 0.
    scope.services.SetColorUBKLines(0);
    scope.services.SetColor(5, RGB(1, 2, 3));
    CParagraphDoc doc(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    ASSERT_NE(doc.GetTypeDefault(0, 0), nullptr);
    EXPECT_EQ(doc.GetTypeDefault(0, 1)->GetTextColor(), RGB(1, 2, 3));
    EXPECT_NE(doc.GetTypeDefault(0, 0)->GetTextColor(), RGB(1, 2, 3));
    // A type without a default, or a negative one, gives null, so callers have to check the result
    // before using it.
    EXPECT_EQ(doc.GetTypeDefault(44, 0), nullptr);
    EXPECT_EQ(doc.GetTypeDefault(-1, 1), nullptr);
    ASSERT_NE(doc.FindStyleDef(0), nullptr);

    scope.services.SetColorUBKLines(1);
    CParagraphDoc kept(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    EXPECT_EQ(kept.GetTypeDefault(0, 1)->GetTextColor(), kept.GetTypeDefault(0, 0)->GetTextColor());

    CParagraphDoc bare;
    EXPECT_EQ(bare.GetTypeDefault(0, 0), nullptr);
    EXPECT_EQ(bare.FindStyleDef(0), nullptr);
}

namespace {

// Stands in for a loaded matrix. Only the material factor can be enabled, and its adjustment
// carries the number given to the constructor, so a test can tell which client answered. Labor and
// equipment return adjustments that are not set.
class FakeClient : public CMatrixClient {
public:
    explicit FakeClient(bool enabled, double material = 0) : m_enabled(enabled), m_material(material) {}
    bool HasLoadFailed() const override { return false; }
    bool AreTablesLoaded() const override { return true; }
    int32_t GetZone() const override { return 1; }
    bool IsFactorEnabled(int category) const override { return m_enabled && category == Material; }
    CAdjustment LookupMaterial(const CMatrixIdList&) override
    {
        CAdjustment a;
        a.Set(m_material, false, true);
        return a;
    }
    CAdjustment LookupLabor(const CMatrixIdList&) override { return CAdjustment(); }
    CAdjustment LookupEquipment(const CMatrixIdList&) override { return CAdjustment(); }
    platform::com::ComPtr<IMatrix> GetMatrix() const override { return {}; }

private:
    bool m_enabled;
    double m_material;
};

} // namespace

TEST(ActiveMatrixMap, HoldsLivingClientsWithFactors)
{
    const GUID a{1, 0, 0, {}}, b{2, 0, 0, {}};
    CParagraphDoc doc;
    // Clients are added through this map and asked through GetMatrixMap, so the test also shows
    // that both lead to the same entries.
    CActiveMatrixMap& map = *doc.GetMatrixInfo();
    EXPECT_FALSE(doc.UsesAreaFactors());
    EXPECT_FALSE(map.Add(a, nullptr));
    // A client with no enabled factor is refused like a null one, so an entry with a living client
    // means that area factors are in use.
    EXPECT_FALSE(map.Add(a, std::make_shared<FakeClient>(false)));
    auto first = std::make_shared<FakeClient>(true, 5.0);
    auto second = std::make_shared<FakeClient>(true, 9.0);
    EXPECT_TRUE(map.Add(a, first));
    // An id whose client is alive is not replaced: the lookup below still gives 5.0 and not 9.0.
    EXPECT_FALSE(map.Add(a, second));
    EXPECT_EQ(map.Find(a), first);
    EXPECT_TRUE(doc.UsesAreaFactors());
    EXPECT_DOUBLE_EQ(doc.GetMatrixMap()->GetMaterialAdjustment(a, CMatrixIdList()).GetValue(), 5.0);
    EXPECT_FALSE(doc.GetMatrixMap()->GetLaborAdjustment(a, CMatrixIdList()).IsSet());
    // An unknown id gives an adjustment that is not set, and no error.
    EXPECT_FALSE(doc.GetMatrixMap()->GetMaterialAdjustment(b, CMatrixIdList()).IsSet());

    // A client its host let go answers nothing; the map never keeps it alive.
    first.reset();
    // The test held the only owning pointer, so the entry has expired, and UsesAreaFactors turns
    // false without a call to remove it.
    EXPECT_EQ(map.Find(a), nullptr);
    EXPECT_FALSE(doc.UsesAreaFactors());
    EXPECT_FALSE(doc.GetMatrixMap()->GetMaterialAdjustment(a, CMatrixIdList()).IsSet());
    EXPECT_TRUE(map.Add(b, second));
    EXPECT_DOUBLE_EQ(doc.GetMatrixMap()->GetMaterialAdjustment(b, CMatrixIdList()).GetValue(), 9.0);
}

// A program without windows: the file prompt goes to the file dialog in force; there is no
// estimate frame, costbook, host or other document.
TEST(DocumentServicesTest, StandAloneServicesPromptThroughTheFileDialogAndHaveNoWindows)
{
    CDocumentServices services;
    ScriptedFileDialog dialog;
    ScopedFileDialogService scoped(dialog);
    // One answer for two prompts: the first gets the path and the second counts as cancelled.
    dialog.Answer("/books/chosen.cbk");
    std::string path;
    EXPECT_TRUE(services.PromptForFile(path, 9, 0, 0, true));
    EXPECT_EQ(path, "/books/chosen.cbk");
    EXPECT_FALSE(services.PromptForFile(path, 10, 0, 0, false)) << "no answer left: cancelled";
    ASSERT_EQ(dialog.Requests().size(), 2u);
    EXPECT_TRUE(dialog.Requests()[0].open);
    // The last argument of PromptForFile chooses between an open and a save dialog. The cancelled
    // request is recorded too.
    EXPECT_FALSE(dialog.Requests()[1].open);

    EXPECT_FALSE(services.HasEstimateFrame());
    EXPECT_FALSE(services.SendToEstimateFrame(0x111, 1, 0));
    EXPECT_EQ(services.OpenCostBookOrDefault(""), nullptr);
    EXPECT_EQ(services.OpenDocumentPath("/books/chosen.cbk"), nullptr);
    EXPECT_EQ(services.GetMatrixHost(CLSID{}, true), nullptr);
    int filterIndex = 0;
    EXPECT_FALSE(services.PromptForSaveAs(path, 0, filterIndex));
    EXPECT_FALSE(services.ConfirmWebConnect());
}

TEST(DocumentServicesTest, TextsCursorAndStatus)
{
    CTestDocumentServices services;
    // The services are a local object installed for the whole program, so the previous ones are
    // kept to be put back.
    CDocumentServices* previous = SetDocumentServices(&services);
    EXPECT_EQ(LoadDocumentString(IDS_COSTBOOK_DAMAGED), "This costbook file appears to be damaged.");
    // An unknown id gives an empty text and no error.
    EXPECT_EQ(LoadDocumentString(999999), "");
    platform::ui::Strings().Add(IDS_COSTBOOK_PAGE_CORRUPT, "The program's own text");
    EXPECT_EQ(LoadDocumentString(IDS_COSTBOOK_PAGE_CORRUPT), "The program's own text");
    try {
        // Waits are counted, so nested cursors reach 2, and unwinding through both destructors
        // brings the count back to 0.
        CWaitCursor outer;
        CWaitCursor inner;
        EXPECT_EQ(services.GetWaitDepth(), 2);
        throw std::runtime_error("passes");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(services.GetWaitDepth(), 0);
    DocumentServices().SetStatusText("Loading");
    EXPECT_EQ(services.GetStatusText(), "Loading");
    // A missing entry gives the caller's default.
    EXPECT_EQ(services.GetMachineProfileInt("No Such Section", "Missing", 7), 7);
    // Has to be reached before the local services are destroyed. The checks above are EXPECTs,
    // which do not leave the test when they fail.
    SetDocumentServices(previous);
}
