// Picture books through a fake Extract server registered in the temporary registry: where the
// default book is found, range books from its string table and the picture lookups.
#include "CostBookTestSupport.h"

#include "cmake/TestEnv.h"
#include "costdesk/costbook/PictureBooks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Stands in for the removable drives, so that a test decides which roots are searched and in what
// order.
class ScriptedMedia : public CRemovableMedia {
public:
    std::vector<std::string> ListRoots() override { return roots; }
    std::vector<std::string> roots;
};

// Loads the fake server library, runs one of its entry points without arguments and unloads it
// again. A library that can't be loaded or a missing entry gives E_FAIL. The result is stored
// before the library is closed.
HRESULT CallServerEntry(const char* entry)
{
    void* handle = ::dlopen(TestEnv("FAKE_EXTRACT"), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entry));
    const HRESULT hr = function ? function() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

class PictureBookTest : public CostBookTest {
protected:
    // Installing the scripted media returns the earlier one, which the destructor puts back. The
    // reported flag is cleared because it would otherwise carry over and keep message 204 from
    // appearing in a later test.
    PictureBookTest() : previousMedia(SetRemovableMedia(&media)) { services.m_extractReported = false; }
    ~PictureBookTest() override { SetRemovableMedia(previousMedia); }

    void Register() { ASSERT_EQ(CallServerEntry("DllRegisterServer"), S_OK); }
    // A fake book file with the given table lines.
    void WriteBook(const std::filesystem::path& path, const std::vector<std::string>& lines)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path);
        out << "FAKE PICTURE BOOK\n";
        for (const auto& line : lines) out << line << '\n';
    }
    // Saves a small cost book and opens it. Opening also looks for the picture book of the same
    // base name, so the picture files and media roots must be in place before this call.
    bool OpenBook(CCostBookDoc& doc, const std::string& name = "x.cbk")
    {
        auto writer = Book(1, 2);
        return doc.OnOpenDocument(Save(writer, name));
    }
    // A null book gives an empty name, which the tests use for "no book".
    static std::string FileOf(IExe16Info* book)
    {
        std::string name;
        if (book) book->get_Filename(&name);
        return name;
    }

    ScriptedMedia media;
    CRemovableMedia* previousMedia;
};

TEST_F(PictureBookTest, TheDefaultBookIsSearchedInItsOrder)
{
    Register();
    // Files and media roots are given relative to the test folder and made into full paths in the
    // loop.
    struct Case {
        const char* name;
        std::vector<std::string> files; // relative to the test folder
        std::string lastImageBook;      // relative; empty: none
        std::vector<std::string> mediaRoots;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"beside", {"x.ibk"}, "", {}, "x.ibk"},
        {"pbk only", {"x.pbk"}, "", {}, "x.pbk"},
        {"last folder first", {"x.ibk", "chosen/x.ibk"}, "chosen/other.ibk", {}, "chosen/x.ibk"},
        {"second pass", {"m2/costbook/x.ibk"}, "", {"m1", "m2"}, "m2/costbook/x.ibk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& file : c.files) WriteBook(folder / file, {});
        media.roots.clear();
        for (const auto& root : c.mediaRoots) media.roots.push_back(Path(root));
        CCostBookDoc doc;
        if (!c.lastImageBook.empty()) {
            // The setting lives in the book's own profile section.
            ASSERT_TRUE(OpenBook(doc));
            // The file chosen/other.ibk is never written. Only its folder matters: the search
            // there finds chosen/x.ibk ahead of the copy beside the cost book.
            doc.WriteBookProfileString("LastImageBook", Path(c.lastImageBook));
            // The first open ran before the setting existed, so the search is repeated.
            ASSERT_TRUE(doc.OpenPictureBooks());
        } else {
            ASSERT_TRUE(OpenBook(doc));
        }
        EXPECT_EQ(FileOf(doc.GetDefaultPictureBook()), Path(c.expected));
        doc.OnCloseDocument();
        // The files are removed after the document is closed, or the next case could find a book
        // left by this one.
        for (const auto& file : c.files) std::filesystem::remove(folder / file);
    }
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(PictureBookTest, TheConfiguredMediaFolderReplacesTheTwoPasses)
{
    Register();
    // Without the setting m1/costbook would be found first.
    WriteBook(folder / "m1/costbook/x.ibk", {});
    WriteBook(folder / "m2/Pictures/x.ibk", {});
    media.roots = {Path("m1"), Path("m2")};
    // The folder is joined to each root in turn. There is no m1/Pictures, so the search goes on to
    // m2/Pictures/x.ibk.
    services.WriteProfileString("Settings", "ImageBookCdPath", "\\Pictures");
    CCostBookDoc doc;
    ASSERT_TRUE(OpenBook(doc));
    EXPECT_EQ(FileOf(doc.GetDefaultPictureBook()), Path("m2/Pictures/x.ibk"));
    doc.OnCloseDocument();
}

TEST_F(PictureBookTest, RangesRouteNumbersToTheirBooks)
{
    Register();
    // Each S line gives a string number and then the first picture, the last picture and the book
    // file.
    WriteBook(folder / "x.ibk", {"S 1 100,199,Parts.ibk", "S 2 300,399,..\\..\\Deep.ibk", "S 3 400,499,Gone.ibk",
                                 "S 4 0,10,Ignored.ibk", "S 5 500,599,Parts.ibk"});
    WriteBook(folder / "Parts.ibk", {"R JPEG 150"});
    WriteBook(folder / "Deep.ibk", {});
    CCostBookDoc doc;
    ASSERT_TRUE(OpenBook(doc));
    const auto& ranges = doc.GetPictureRanges();
    // Gone.ibk is dropped; the zero range ends the table before string 5.
    ASSERT_EQ(ranges.size(), 2u);
    // Of the path "..\..\Deep.ibk" just the file name is used, and the book is found beside the
    // default one.
    EXPECT_EQ(ranges[1].path, Path("Deep.ibk"));
    struct Case {
        uint32_t number;
        std::string book; // empty: none
    };
    // Both ends of a range belong to it, as 100 and 199 show. For 0x10000 + 150 only the low 16
    // bits count, which gives 150 and so Parts.ibk. Number 250 lies between ranges, 450 is in the
    // dropped one and 550 is behind the end of the table.
    for (const Case& c : {Case{100, "Parts.ibk"}, Case{199, "Parts.ibk"}, Case{0x10000 + 150, "Parts.ibk"},
                          Case{250, ""}, Case{350, "Deep.ibk"}, Case{450, ""}, Case{550, ""}}) {
        SCOPED_TRACE(c.number);
        auto book = doc.GetPictureBook(c.number);
        EXPECT_EQ(FileOf(book.Get()), c.book.empty() ? "" : Path(c.book));
    }
    EXPECT_TRUE(doc.LoadPicture(150));
    EXPECT_FALSE(doc.LoadPicture(250));
    doc.OnCloseDocument();
}

TEST_F(PictureBookTest, AnEmptyTableGivesTheDefaultBookForEveryNumber)
{
    Register();
    // The book has a picture but no S lines, so no range is read and any number, such as 4000,
    // goes to the default book.
    WriteBook(folder / "x.ibk", {"R ALDUSWMF 12"});
    CCostBookDoc doc;
    ASSERT_TRUE(OpenBook(doc));
    EXPECT_TRUE(doc.GetPictureRanges().empty());
    EXPECT_EQ(FileOf(doc.GetPictureBook(4000).Get()), Path("x.ibk"));
    EXPECT_TRUE(doc.LoadPicture(12));
    doc.OnCloseDocument();
}

TEST_F(PictureBookTest, PicturesAreLookedUpAsMetafileBitmapThenJpeg)
{
    Register();
    WriteBook(folder / "x.ibk", {"R JPEG 7", "R #32770 9"});
    CCostBookDoc doc;
    ASSERT_TRUE(OpenBook(doc));
    // Opening the book may already have written to the log. Removing it leaves just the lookups of
    // the next call.
    std::filesystem::remove(Path("x.ibk.log"));
    EXPECT_TRUE(doc.LoadPicture(7));
    std::ifstream log(Path("x.ibk.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Picture 7 is asked for as 7 + 32768 = 32775, under each kind in turn until the last one
    // matches.
    EXPECT_EQ(text, "ALDUSWMF 32775\n#32770 32775\nJPEG 32775\n");
    // Picture 9 is stored under the second kind, and picture 8 under none, so that lookup fails
    // after the whole sequence.
    EXPECT_TRUE(doc.LoadPicture(9));
    EXPECT_FALSE(doc.LoadPicture(8));
    doc.OnCloseDocument();
}

TEST_F(PictureBookTest, WithoutExtractMessage204ComesOnceAndBooksOpenWithoutPictures)
{
    // Without the registration the server can't be created. Both documents must still open, just
    // without a default book.
    ASSERT_EQ(CallServerEntry("DllUnregisterServer"), S_OK);
    WriteBook(folder / "x.ibk", {});
    CCostBookDoc first, second;
    ASSERT_TRUE(OpenBook(first));
    ASSERT_TRUE(OpenBook(second, "y.cbk"));
    EXPECT_EQ(first.GetDefaultPictureBook(), nullptr);
    int asked = 0;
    // The comparison adds 1 for each prompt with this text, so the sum is the number of times the
    // message was shown.
    for (const auto& p : prompt.Asked()) asked += p.text == ExtractMissingText(LoadDocumentString(204));
    EXPECT_EQ(asked, 1);
    first.OnCloseDocument();
    second.OnCloseDocument();
}

} // namespace
