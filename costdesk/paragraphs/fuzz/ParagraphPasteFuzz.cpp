/*
 * Builds a small laid-out document from a fixed table of lines and pastes the given block into it
 * under three formats, while scripted dialogs answer the questions a paste may ask. The seed
 * makers render selections of the same document, so the blocks they return are in the forms the
 * paste side reads. The positions used for pasting and for the seeds are indexes into the line
 * table, which ties the functions to its order.
 */
#include "ParagraphPasteFuzz.h"

#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/ui/CostDialogs.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"

#include <memory>

namespace {

class AnswerAfter : public CPasteOptionDlg {
public:
    int DoModal() override { return IDC_AFTER; }
};

// Costbook lines become estimate lines through their dialogs: the first price, then OK.
class PressFirstPrice : public CChooseCostDlg {
public:
    using CChooseCostDlg::CChooseCostDlg;
    int RunModal() override
    {
        // Takes the lowest shown button of the six. With none shown it returns 2, the usual cancel
        // result, so the dialog still ends without a price.
        for (int i = 0; i < 6; ++i) {
            if (IsButtonShown(i)) {
                Press(i);
                return 1;
            }
        }
        return 2;
    }
};

class AcceptCostInfo : public CCostInfo {
public:
    using CCostInfo::CCostInfo;
    int DoModal() override
    {
        Accept(GetDisplayedCostData(), title, description);
        return 1;
    }
};

// Installs the answering dialogs for its lifetime.
struct DialogAnswers {
    // Each setter hands back the factory it replaces, so the initialisers install the new one and
    // keep the old one in a single step. The destructor needs those kept values to put things
    // back.
    DialogAnswers()
        : pasteOption(SetPasteOptionFactory([] { return std::make_unique<AnswerAfter>(); })),
          chooseCost(SetChooseCostFactory([](int resource) { return std::make_unique<PressFirstPrice>(resource); })),
          costInfo(SetCostInfoFactory([](int type) { return std::make_unique<AcceptCostInfo>(type); }))
    {
    }
    ~DialogAnswers()
    {
        SetPasteOptionFactory(pasteOption);
        SetChooseCostFactory(chooseCost);
        SetCostInfoFactory(costInfo);
    }
    PasteOptionFactory pasteOption;
    ChooseCostFactory chooseCost;
    CostInfoFactory costInfo;
};

struct Line {
    int type;
    const char* text;
    const char* attributes;
};

// Callers address these rows by index: 8 is the text caret, 5 the cost line that cannot be split,
// 2 the line to insert after and 3 the start of the seed selection. A row added in the middle
// means changing those numbers too.
const Line kLines[] = {
    {1, "Page 4", nullptr},
    {2, "Plumbing", nullptr},
    {3, "Fittings\t\tSmall\tLarge", nullptr},
    {0, "Copper fittings", nullptr},
    {0, "Sweat joints,", "Long"},
    {9, "Elbow 1/2\"\t\t1.10\t2.20\t3.30\t4.40", nullptr},
    {9, "SMALL VOLUME\t\t5\t6\t7\t8", nullptr},
    {32, "", nullptr},
    {0, "Caret text here", nullptr},
};

std::unique_ptr<CParagraphDoc> MakeDocument(int repeats = 1)
{
    auto doc = std::make_unique<CParagraphDoc>(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    for (int r = 0; r < repeats; ++r) {
        for (const Line& line : kLines) {
            CParagraph* paragraph = CreateParagraphObject(line.type);
            // The paragraph joins the document before it gets its content, and from then on it is
            // reached through the document's list, so nothing here deletes it.
            doc->AppendParagraph(paragraph);
            if (ParagraphTypeIsCost(line.type))
                paragraph->SetFromString(line.text, "", 0);
            else
                paragraph->SetText(line.text);
            if (line.attributes) {
                CParagraphAttributes attributes;
                attributes.Parse(line.attributes);
                paragraph->SetAttributes(attributes);
            }
        }
    }
    CFixedMetricDC dc;
    doc->LayoutParagraphs(&dc, doc->GetPageWidth(), doc->GetPageHeight(), FALSE);
    doc->SetModifiedFlag(FALSE);
    return doc;
}

// Index 0 gives the head; an index at or past the end gives a null position, as GetNext leaves one
// after the tail.
POSITION At(const CParagraphDoc& doc, int index)
{
    POSITION pos = doc.GetHeadPosition();
    for (int i = 0; i < index && pos; ++i) doc.GetNext(pos);
    return pos;
}

} // namespace

int FuzzParagraphPaste(const uint8_t* data, size_t size)
{
    DialogAnswers answers;
    const std::vector<uint8_t> block(data, data + size);
    CModelServices& services = ModelServices();
    int pasted = 0;
    // Every format starts with a fresh document. The three pastes run from back to front, at 8,
    // then 5, then 2, so what one inserts lies behind the line the next one aims at and the
    // indexes still hold. The total can reach nine.
    for (UINT format : {services.GetEstimateClipboardFormat(2), services.GetEstimateClipboardFormat(1), CF_TEXT}) {
        std::unique_ptr<CParagraphDoc> doc = MakeDocument();
        pasted += doc->PasteAt(format, &block, At(*doc, 8), 0, 0, 5) ? 1 : 0;
        pasted += doc->PasteAt(format, &block, At(*doc, 5), 0, 0, 0) ? 1 : 0;
        if (doc->ParseClipboardData(format, &block)) pasted += doc->InsertPastedAfter(At(*doc, 2)) ? 1 : 0;
        // What went in can be walked and rendered again.
        CSelectionRange all;
        all.Begin(CTextPosition(doc.get(), doc->GetHeadPosition(), 0, 0, 0, 0));
        // Selections are ordered by view line and offset, so a view line of 1 << 20 keeps the end
        // after the start however many lines the pastes added.
        all.Finish(CTextPosition(doc.get(), At(*doc, doc->GetParagraphs().GetCount() - 1), 0, 1 << 20, 1, 0));
        COleDataSource source;
        doc->CopyToDataSource(&source, all, 0);
    }
    return pasted;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeParagraphPasteSeeds()
{
    std::unique_ptr<CParagraphDoc> doc = MakeDocument();
    const int last = static_cast<int>(std::size(kLines)) - 1;
    CSelectionRange selection;
    // Selects from the whole of "Copper fittings" to offset 5 of the last row, which takes "Caret"
    // from "Caret text here".
    selection.Begin(CTextPosition(doc.get(), At(*doc, 3), 0, 3, 0, 0));
    selection.Finish(CTextPosition(doc.get(), At(*doc, last), 0, last, 5, 0));
    CModelServices& services = ModelServices();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    const std::pair<const char*, UINT> forms[] = {{"version2.bin", services.GetEstimateClipboardFormat(2)},
                                                  {"version1.bin", services.GetEstimateClipboardFormat(1)},
                                                  {"text.txt", CF_TEXT}};
    for (const auto& [name, format] : forms) {
        // A form that does not render is left out, so the result can hold fewer than four seeds.
        auto block = doc->RenderClipboard(selection, format, 0, 1);
        if (block) seeds.emplace_back(name, std::move(*block));
    }
    const std::string lines = "first line\r\nsecond\tline\nthird";
    seeds.emplace_back("lines.txt", std::vector<uint8_t>(lines.begin(), lines.end()));
    return seeds;
}

std::pair<std::string, std::vector<uint8_t>> MakeLargeParagraphPasteSeed()
{
    // 112 repeats of the nine rows make 1008 paragraphs, so the last index is 1007.
    std::unique_ptr<CParagraphDoc> doc = MakeDocument(112);
    const int last = static_cast<int>(doc->GetParagraphs().GetCount()) - 1;
    CSelectionRange selection;
    selection.Begin(CTextPosition(doc.get(), doc->GetHeadPosition(), 0, 0, 0, 0));
    selection.Finish(CTextPosition(doc.get(), At(*doc, last), 0, last, 5, 0));
    auto block = doc->RenderClipboard(selection, ModelServices().GetEstimateClipboardFormat(2), 0, 1);
    return {"version2_1000_lines.bin", block ? std::move(*block) : std::vector<uint8_t>()};
}
