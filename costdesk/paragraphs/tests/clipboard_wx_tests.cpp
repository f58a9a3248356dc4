// The paragraph clipboard on the real wx clipboard, the data objects for drag and drop, the
// paragraph frame in an MDI parent and the display metrics. The wx runtime is started by the
// environment of document_wx_tests.cpp.
#include "costdesk/paragraphs/ParagraphClipboardWx.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/paragraphs/ParagraphMDIChildWx.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/model/Graphics.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dcscreen.h>

namespace {

// Builds a document from type and text pairs. Each paragraph is appended before its text is set.
// The fixed-metric DC keeps the layout independent of screen fonts, and the modified flag is
// cleared last so that building the document does not count as an edit.
std::unique_ptr<CParagraphDoc> MakeDoc(std::initializer_list<std::pair<int, const char*>> paragraphs)
{
    auto doc = std::make_unique<CParagraphDoc>(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    for (const auto& [type, text] : paragraphs) {
        CParagraph* p = CreateParagraphObject(type);
        doc->AppendParagraph(p);
        p->SetText(text);
    }
    CFixedMetricDC dc;
    doc->LayoutParagraphs(&dc, doc->GetPageWidth(), doc->GetPageHeight(), FALSE);
    doc->SetModifiedFlag(FALSE);
    return doc;
}

// Finds a paragraph by zero-based index: index 2 steps twice from the head. The loop also stops on
// a null position, so an index past the end gives null instead of stepping beyond the list.
POSITION At(const CParagraphDoc& doc, int index)
{
    POSITION pos = doc.GetHeadPosition();
    for (int i = 0; i < index && pos; ++i) doc.GetNext(pos);
    return pos;
}

// GetNext returns the current paragraph and moves pos on, so the loop ends by itself when pos
// becomes null. An empty document gives an empty vector.
std::vector<std::pair<int, std::string>> Contents(const CParagraphDoc& doc)
{
    std::vector<std::pair<int, std::string>> out;
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        const CParagraph* p = doc.GetNext(pos);
        out.emplace_back(p->GetType(), p->GetText());
    }
    return out;
}

// Selects from the start of paragraph "from" to character toOffset of paragraph "to". Passing the
// text's length as toOffset takes the last paragraph whole, such as 4 for "beta".
CSelectionRange Select(CParagraphDoc& doc, int from, int to, int toOffset)
{
    CSelectionRange selection;
    selection.Begin(CTextPosition(&doc, At(doc, from), 0, from, 0, 0));
    selection.Finish(CTextPosition(&doc, At(doc, to), 0, to, toOffset, 0));
    return selection;
}

// The title overrides do nothing, so the frame runs without a title view. The counter rises only
// when active is true; losing the activation adds 0.
class TestFrame : public CParagraphMDIChild {
public:
    using CParagraphMDIChild::CParagraphMDIChild;
    void SetTitleViewportOrigin(int, int) override {}
    void SetTitleScrollOrigin(int, int) override {}
    void SetTitleText(const std::string&, int) override {}
    int activations = 0;

protected:
    void OnMDIActivate(bool active) override { activations += active ? 1 : 0; }
};

} // namespace

TEST(ParagraphClipboardWx, CopyAndPasteThroughTheClipboard)
{
    auto source = MakeDoc({{0, "alpha"}, {22, ""}, {0, "beta"}});
    COleDataSource data;
    ASSERT_EQ(source->CopyToDataSource(&data, Select(*source, 0, 2, 4), 0), S_OK);
    ASSERT_TRUE(SetClipboardDataWx(data));

    UINT format = 0;
    std::vector<uint8_t> block;
    ASSERT_TRUE(GetClipboardPasteDataWx(format, block));
    // The data source offers several forms of the same selection; the version 2 form is the one
    // that must win on paste.
    EXPECT_EQ(format, ModelServices().GetEstimateClipboardFormat(2));
    EXPECT_EQ(block, *data.Find(format));

    auto target = MakeDoc({{0, "x"}});
    ASSERT_TRUE(target->ParseClipboardData(format, &block));
    // Parsing comes first and insertion second, because InsertPastedAfter takes no block of its
    // own and relies on what ParseClipboardData kept. "x" stays in front of the three new
    // paragraphs.
    ASSERT_TRUE(target->InsertPastedAfter(target->GetHeadPosition()));
    EXPECT_EQ(Contents(*target),
              (std::vector<std::pair<int, std::string>>{{0, "x"}, {0, "alpha"}, {22, ""}, {0, "beta"}}));

    // Text that another program put there: lines end with LF.
    {
        // The locker holds the clipboard open until the end of this block. It must be closed again
        // before GetClipboardPasteDataWx reads it below.
        wxClipboardLocker lock;
        ASSERT_TRUE(!!lock);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8("x\ny caf\xC3\xA9"))));
    }
    ASSERT_TRUE(GetClipboardPasteDataWx(format, block));
    EXPECT_EQ(format, CF_TEXT);
    // The two UTF-8 bytes C3 A9 arrive as the single byte E9, since paragraph text uses one byte
    // for this character. The LF passes through unchanged.
    EXPECT_EQ(std::string(block.begin(), block.end()), "x\ny caf\xE9");
    auto text = MakeDoc({{0, ""}});
    // The first line goes into the empty paragraph at the paste position and the LF starts a
    // second one, so two paragraphs result and no empty one is left over.
    ASSERT_TRUE(text->PasteAt(format, &block, text->GetHeadPosition(), 0, 0, 0));
    EXPECT_EQ(Contents(*text), (std::vector<std::pair<int, std::string>>{{0, "x"}, {0, "y caf\xE9"}}));
}

// Drag and drop hands the same data objects over without the clipboard.
TEST(ParagraphClipboardWx, DataObjectsOfferAndReceive)
{
    auto source = MakeDoc({{0, "one"}, {0, "two"}});
    COleDataSource data;
    ASSERT_EQ(source->CopyToDataSource(&data, Select(*source, 0, 1, 3), 0), S_OK);
    CParagraphDataObjectWx offered(data);

    const UINT v2 = ModelServices().GetEstimateClipboardFormat(2);
    const UINT v1 = ModelServices().GetEstimateClipboardFormat(1);
    const UINT rtf = ModelServices().GetRichTextClipboardFormat();
    EXPECT_EQ(offered.GetPreferredFormat(), ParagraphClipboardFormatWx(v2));
    EXPECT_EQ(ParagraphClipboardFormatWx(v2).GetId(), "Version2 Scrivlet for Windows");
    EXPECT_EQ(ParagraphClipboardFormatWx(v1).GetId(), "Scrivlet for Windows");
    EXPECT_EQ(ParagraphClipboardFormatWx(rtf).GetId(), "Rich Text Format");

    for (UINT format : {v2, v1, rtf}) {
        const wxDataFormat wx = ParagraphClipboardFormatWx(format);
        ASSERT_TRUE(offered.IsSupported(wx, wxDataObject::Get));
        // wx asks for the size first and then has the data written into a buffer of that size, so
        // GetDataSize must match what GetDataHere writes.
        std::vector<uint8_t> bytes(offered.GetDataSize(wx));
        ASSERT_TRUE(offered.GetDataHere(wx, bytes.data()));
        EXPECT_EQ(bytes, *data.Find(format));
    }

    // The receiving object takes the private form it is given.
    CParagraphDataObjectWx received;
    const std::vector<uint8_t>& v1Block = *data.Find(v1);
    // Version 1 is sent on purpose: it is not the preferred format, so the result shows that the
    // object reports the form it was given.
    ASSERT_TRUE(received.SetData(ParagraphClipboardFormatWx(v1), v1Block.size(), v1Block.data()));
    UINT format = 0;
    std::vector<uint8_t> block;
    ASSERT_TRUE(received.GetReceived(format, block));
    EXPECT_EQ(format, v1);
    EXPECT_EQ(block, v1Block);
    CParagraphDataObjectWx nothing;
    EXPECT_FALSE(nothing.GetReceived(format, block));
}

TEST(ParagraphFrameWx, KeepsPageAndCountAcrossActivation)
{
    // The frames are created with new and never deleted here, because wx destroys its own windows.
    auto* parent = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "Estimates");
    auto* first = new TestFrame(parent, wxID_ANY, "first");
    auto* second = new TestFrame(parent, wxID_ANY, "second");
    parent->Show();
    first->SetPageInfo(3, 12);
    second->SetPageInfo(1, 2);
    // Switching back and forth gives both frames an activation and leaves the first one active,
    // with different page values in each to show any mix-up.
    first->Activate();
    second->Activate();
    first->Activate();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(first->GetCurrentPage(), 3u);
    EXPECT_EQ(first->GetPageCount(), 12u);
    EXPECT_EQ(second->GetCurrentPage(), 1u);
    EXPECT_EQ(second->GetPageCount(), 2u);
    EXPECT_EQ(parent->GetActiveChild(), first);
    // The activation reached the frame's own handling.
    EXPECT_GT(first->activations, 0);
    EXPECT_GT(second->activations, 0);
    // Children first: the AUI parent does not survive destroying them itself at clean-up.
    second->Close(true);
    // Close(true) cannot be vetoed. Destruction may wait for idle processing, so ProcessIdle runs
    // once before the parent is destroyed and once more to finish the parent itself.
    first->Close(true);
    wxTheApp->ProcessIdle();
    parent->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(DisplayMetricsWx, ReadFromTheScreen)
{
    InitDeviceMetricsFromDisplay();
    wxScreenDC screen;
    EXPECT_EQ(GetDevicePixelsPerInchX(), screen.GetPPI().GetWidth());
    EXPECT_EQ(GetDevicePixelsPerInchY(), screen.GetPPI().GetHeight());
    // An inch has 1440 twips, so this square must come out as the pixels per inch in each
    // direction: at 96 per inch, 1440 * 96 / 1440 = 96.
    CSize size{1440, 1440}, remainder;
    TwipsToPixels(size, remainder);
    EXPECT_EQ(size, (CSize{GetDevicePixelsPerInchX(), GetDevicePixelsPerInchY()}));
}
