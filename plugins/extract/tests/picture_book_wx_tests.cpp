// Picture books end to end through the registered Extract server: books written by the NE writer
// beside a costbook are found and routed by the costbook document, and the picture window decodes
// what it takes out of them.
#include "NeWriter.h"
#include "cmake/WxTestWait.h"

#include "cmake/TestEnv.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/costbook/CostBookViewWx.h"
#include "costdesk/costbook/PictureBooks.h"
#include "costdesk/costbook/tests/CostBookTestSupport.h"
#include "costdesk/model/CommandIds.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/PictureWndWx.h"
#include "costdesk/ui/tests/BmpWriter.h"
#include "costdesk/ui/tests/FakePictureBook.h"
#include "costdesk/ui/tests/PictureFixtures.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <jpeglib.h>
#include <wx/aui/tabmdi.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <filesystem>

using netest::Bytes;
using netest::kIntegerId;
using netest::NeWriter;
using netest::StringBlock;

namespace {

constexpr int kJpegWidth = 32, kJpegHeight = 16;
constexpr uint8_t kLeft[3] = {220, 30, 30}, kRight[3] = {40, 50, 210};

// A picture whose left half is red and right half blue, compressed by libjpeg.
std::vector<uint8_t> HalvesJpeg()
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kJpegWidth;
    info.image_height = kJpegHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kJpegWidth * 3);
    for (int x = 0; x < kJpegWidth; ++x)
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = x < kJpegWidth / 2 ? kLeft[c] : kRight[c];
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

bool Near(const wxImage& image, int x, int y, const uint8_t (&rgb)[3])
{
    const int tolerance = 16;
    return std::abs(image.GetRed(x, y) - rgb[0]) <= tolerance && std::abs(image.GetGreen(x, y) - rgb[1]) <= tolerance &&
           std::abs(image.GetBlue(x, y) - rgb[2]) <= tolerance;
}

int RunProgram(const std::vector<std::string>& argv)
{
    platform::process::Process program;
    if (!program.Start(argv) || !program.Wait(platform::process::INFINITE)) return -1;
    return program.ExitCode();
}

struct Owner : IPictureWindowOwner {
    void PictureWindowClosed() override { ++closed; }
    int closed = 0;
};

// No removable media: the search ends in the costbook's folder.
class NoMedia : public CRemovableMedia {
public:
    std::vector<std::string> ListRoots() override { return {}; }
};

class PictureBookEndToEnd : public CostBookTest {
protected:
    PictureBookEndToEnd() : previousMedia(SetRemovableMedia(&media))
    {
        UseTestCipherKey();
        services.m_extractReported = false;
        EXPECT_EQ(RunProgram({TestEnv("REGCOMP"), "/s", TestEnv("EXTRACT_LIBRARY")}), 0);
    }
    ~PictureBookEndToEnd() override
    {
        RunProgram({TestEnv("REGCOMP"), "/u", "/s", TestEnv("EXTRACT_LIBRARY")});
        SetRemovableMedia(previousMedia);
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool OpenCostbook(CCostBookDoc& doc)
    {
        auto writer = Book(1, 2);
        return doc.OnOpenDocument(Save(writer, "x.cbk"));
    }
    static std::string FileOf(IExe16Info* book)
    {
        std::string name;
        if (book) book->get_Filename(&name);
        return name;
    }

    NoMedia media;
    CRemovableMedia* previousMedia;
};

TEST_F(PictureBookEndToEnd, RangesAndLookupOrderHoldAndTheWindowDecodesTheJpeg)
{
    // The default book: its string table routes ranges to other books; its own pictures are
    // not used while any range stands.
    NeWriter defaultBook;
    defaultBook.shiftCount = 4;
    defaultBook.types = {
        {kIntegerId | 6,
         "",
         {{kIntegerId | 1,
           "",
           StringBlock({"", "100,199,parts.ibk", "200,299,jpegs.ibk", "300,399,missing.ibk", "400,499,notabook.ibk",
                        "0,10,after-the-end.ibk", "500,599,parts.ibk"})}}},
        {0, "ALDUSWMF", {{kIntegerId | 5, "", Bytes("default metafile")}}},
    };
    // A book with all three picture types; each picture under one of them.
    NeWriter parts;
    parts.shiftCount = 0;
    parts.types = {
        {0, "ALDUSWMF", {{kIntegerId | 120, "", Bytes("placeable metafile 120")}}},
        {kIntegerId | 2, "", {{kIntegerId | 130, "", bmptest::PackedDib(bmptest::Solid24(6, 4, 10, 160, 20))}}},
        {0, "JPEG", {{kIntegerId | 150, "", HalvesJpeg()}}},
    };
    // A book with JPEG pictures only: the metafile and bitmap types are not there at all.
    NeWriter jpegs;
    jpegs.shiftCount = 9;
    jpegs.types = {{0, "JPEG", {{kIntegerId | 250, "", HalvesJpeg()}}}};

    Write("x.ibk", defaultBook.Build());
    Write("parts.ibk", parts.Build());
    Write("jpegs.ibk", jpegs.Build());
    Write("notabook.ibk", std::vector<uint8_t>(300, 'x'));

    CCostBookDoc doc;
    ASSERT_TRUE(OpenCostbook(doc));
    EXPECT_EQ(FileOf(doc.GetDefaultPictureBook()), Path("x.ibk"));
    // missing.ibk is not there and notabook.ibk is no picture book; the zero range ends the table.
    const auto& ranges = doc.GetPictureRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(std::tie(ranges[0].lowest, ranges[0].highest), std::make_tuple(100u, 199u));
    EXPECT_EQ(ranges[0].path, Path("parts.ibk"));
    EXPECT_EQ(ranges[1].path, Path("jpegs.ibk"));
    EXPECT_EQ(services.m_extractReported, false); // Extract was there: no message

    struct Case {
        uint32_t number;
        std::string book; // empty: none
        bool picture;
    };
    const Case cases[] = {
        {120, "parts.ibk", true},  // the first type tried
        {130, "parts.ibk", true},  // after the metafile lookup missed its id (722)
        {150, "parts.ibk", true},  // after the metafile and bitmap lookups missed
        {160, "parts.ibk", false}, // in range, in no type
        {250, "jpegs.ibk", true},  // after both types were missing (721)
        {0x10000 + 150, "parts.ibk", true}, // numbers compare in their low 16 bits
        {5, "", false},            // the default book holds it, but ranges stand
        {350, "", false},          // its book was dropped
        {550, "", false},          // after the table's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(FileOf(doc.GetPictureBook(c.number).Get()), c.book.empty() ? "" : Path(c.book));
        EXPECT_EQ(doc.LoadPicture(c.number), c.picture);
    }

    // The picture window takes the JPEG out of its range book and decodes it.
    Owner owner;
    auto* window = new CPictureWnd(PictureBookFileName(ranges[0].path), &owner, 100, 100);
    ASSERT_TRUE(window->Create("Picture 150", CRect{600, 500, 800, 700}));
    ASSERT_EQ(window->ShowPicture(doc.GetPictureBook(150).Get(), 150, "Picture 150"), S_OK);
    EXPECT_EQ(window->GetPictureKind(), kPictureKindDib);
    EXPECT_EQ(window->GetPictureSize(), (CSize{kJpegWidth, kJpegHeight}));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    wxImage image = window->RenderPicture(wxSize(kJpegWidth, kJpegHeight));
    ASSERT_TRUE(image.IsOk());
    EXPECT_TRUE(Near(image, 4, kJpegHeight / 2, kLeft));
    EXPECT_TRUE(Near(image, kJpegWidth - 5, kJpegHeight / 2, kRight));

    // The bitmap of the same book, found after the metafile and JPEG lookups missed.
    ASSERT_EQ(window->ShowPicture(doc.GetPictureBook(130).Get(), 130, "Picture 130"), S_OK);
    EXPECT_EQ(window->GetPictureSize(), (CSize{6, 4}));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    image = window->RenderPicture(wxSize(6, 4));
    ASSERT_TRUE(image.IsOk());
    const uint8_t green[3] = {10, 160, 20};
    EXPECT_TRUE(Near(image, 3, 2, green));
    window->Destroy();
    EXPECT_EQ(owner.closed, 1);
    doc.OnCloseDocument();
}

TEST_F(PictureBookEndToEnd, ABookWithoutAResourceTableLetsTheSearchGoOn)
{
    // x.ibk is an NE file without a resource table: Extract refuses it and x.pbk serves.
    NeWriter noTable;
    noTable.withResourceTable = false;
    NeWriter pbk;
    pbk.shiftCount = 4;
    pbk.types = {{0, "JPEG", {{kIntegerId | 7, "", HalvesJpeg()}}}};
    Write("x.ibk", noTable.Build());
    Write("x.pbk", pbk.Build());

    CCostBookDoc doc;
    ASSERT_TRUE(OpenCostbook(doc));
    EXPECT_EQ(FileOf(doc.GetDefaultPictureBook()), Path("x.pbk"));
    EXPECT_TRUE(doc.GetPictureRanges().empty()); // no string table, no ranges
    EXPECT_TRUE(doc.LoadPicture(7));
    EXPECT_FALSE(doc.LoadPicture(8));
    doc.OnCloseDocument();
}

// Measuring as the program does: on the display, with its fonts.
class DisplayServices : public CModelServices {
public:
    std::unique_ptr<CDC> CreateDisplayContext() override { return std::make_unique<CWxDisplayContext>(); }
};

CPictureWnd* ShownPictureWindow()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* picture = dynamic_cast<CPictureWnd*>(window); picture && !picture->IsBeingDeleted()) return picture;
    return nullptr;
}

// The costbook window on the sample book, whose picture book holds damaged pictures: a metafile
// cut to 40 bytes (picture 1) and a JPEG cut to 300 bytes (picture 2). View > Show Pictures, as
// the menu sends it, and turning to the other picture's page: the real picture window says the
// picture could not be drawn, the program goes on and Show Pictures stays on.
TEST_F(PictureBookEndToEnd, ShowPicturesOnDamagedPicturesKeepsTheWindowAndTheSetting)
{
    const std::string costbook = (folder / "Sample.cbk").string();
    std::filesystem::copy_file(TestEnv("SAMPLE_COSTBOOK"), costbook);
    NeWriter book;
    book.shiftCount = 4;
    book.types = {
        {0, "ALDUSWMF", {{kIntegerId | 1, "", picturetest::Cut(picturetest::FilledRectangleMetafile(2880, 1440, 0xFF), 40)}}},
        {0, "JPEG", {{kIntegerId | 2, "", picturetest::Cut(picturetest::ColourJpeg(300, 200, 30, 140, 220), 300)}}},
    };
    Write("Sample.ibk", book.Build());

    InitDeviceMetricsFromDisplay();
    InstallWxReferenceDC();
    DisplayServices model;
    CModelServices* previousModel = SetModelServices(&model);
    auto* parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "CostDesk", wxPoint(300, 250), wxSize(800, 600));
    // A failed assertion leaves no window behind to outlive the services it uses. The working
    // window closes before the main one, as the program closes them.
    struct Cleanup {
        wxWindow* parent;
        CModelServices* previousModel;
        wxWeakRef<wxWindow> child;
        ~Cleanup()
        {
            if (child) {
                child->Close(true);
                wxtest::PumpUntil([this] { return !child; });
            }
            parent->Destroy();
            wxtest::PumpUntil([this] {
                return ShownPictureWindow() == nullptr &&
                       std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), parent) == wxTopLevelWindows.end();
            });
            SetModelServices(previousModel);
        }
    } cleanup{parent, previousModel, {}};
    parent->Show();
    auto document = std::make_unique<CCostBookDoc>();
    CCostBookDoc& doc = *document;
    auto* frame = new CCostBookMDIChild(parent, doc, costbook, "Sample.cbk");
    cleanup.child = frame;
    frame->AdoptDocument(std::move(document));
    ASSERT_TRUE(doc.OnOpenDocument(costbook));
    frame->SetDocumentOpen();
    CCostBookView& view = frame->GetView()->View();
    view.OnInitialUpdate();
    frame->Show();
    frame->Activate();
    ASSERT_TRUE(testwait::Flush()); // what the showing and the activation posted has run
    ASSERT_NE(doc.GetDefaultPictureBook(), nullptr);
    ASSERT_TRUE(doc.LoadPicture(1) && doc.LoadPicture(2)); // the resources are there, damaged

    // The pages that show pictures 1 and 2, and a page without any picture.
    std::map<uint32_t, uint32_t> pageOf;
    uint32_t plain = 0;
    for (uint32_t page = doc.GetFirstUsedPage(); page <= doc.GetLastPage(); ++page) {
        CParagraphList list;
        doc.LoadPage(page, list, false);
        bool pictures = false;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const CParagraph* paragraph = list.GetNext(pos);
            const CParagraphAttributes* attributes = paragraph->GetAttributes();
            if (!attributes || attributes->GetPictureNumber() == 0) continue;
            pictures = true;
            if (!pageOf.count(attributes->GetPictureNumber()))
                pageOf[static_cast<uint32_t>(attributes->GetPictureNumber())] = page;
        }
        if (!pictures && !list.IsEmpty() && plain == 0) plain = page;
        doc.FreePageParagraphs(list);
    }
    ASSERT_EQ(pageOf.count(1), 1u);
    ASSERT_EQ(pageOf.count(2), 1u);
    ASSERT_NE(plain, 0u) << "no page without a picture";

    frame->GetView()->SetFocus();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame->GetView()->HasFocus(); })) << "the view has no focus";
    ASSERT_TRUE(view.GoToPage(pageOf[1], nullptr, 0));
    // The view finds its picture among the lines it has drawn.
    ASSERT_TRUE(wxtest::PumpUntil([&] { return view.FindPictureNumber() == 1u; }));
    doc.SetShowPictures(0);

    wxCommandEvent show(wxEVT_MENU, ToWxId(CostBookCommand::kShowPictures));
    frame->GetView()->ProcessWindowEvent(show);
    EXPECT_EQ(doc.GetShowPictures(), 1);
    ASSERT_NE(view.GetPicturePopup(), nullptr);
    CPictureWnd* window = ShownPictureWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
    EXPECT_EQ(window->GetShownNumber(), 1);
    EXPECT_TRUE(window->IsShown());

    // The JPEG's page: the same window says so for picture 2.
    frame->GetView()->SetFocus();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return frame->GetView()->HasFocus(); }));
    ASSERT_TRUE(view.GoToPage(pageOf[2], nullptr, 0));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetShownNumber() == 2; }));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() != PictureState::Rendering; }));
    EXPECT_EQ(window->GetPictureState(), PictureState::Failed);
    EXPECT_EQ(ShownPictureWindow(), window);
    EXPECT_EQ(doc.GetShowPictures(), 1);

    // A page without a picture closes the window and leaves Show Pictures on; the window comes
    // back with the next picture.
    ASSERT_TRUE(view.GoToPage(plain, nullptr, 0));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return ShownPictureWindow() == nullptr; }));
    EXPECT_EQ(view.GetPicturePopup(), nullptr);
    EXPECT_EQ(doc.GetShowPictures(), 1);
    ASSERT_TRUE(view.GoToPage(pageOf[1], nullptr, 0));
    ASSERT_TRUE(wxtest::PumpUntil([&] { return ShownPictureWindow() != nullptr; }));
    window = ShownPictureWindow();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return window->GetPictureState() == PictureState::Failed; }));
    EXPECT_EQ(window->GetShownNumber(), 1);

    // Show Pictures off closes the window; the view forgets it.
    frame->GetView()->ProcessWindowEvent(show);
    EXPECT_EQ(doc.GetShowPictures(), 0);
    EXPECT_EQ(view.GetPicturePopup(), nullptr);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return ShownPictureWindow() == nullptr; }));

    // On again, and the costbook window closed with the picture window up: the view takes its
    // window with it.
    frame->GetView()->ProcessWindowEvent(show);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return ShownPictureWindow() != nullptr; }));
    frame->Close(true);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return ShownPictureWindow() == nullptr; }));
}

} // namespace
