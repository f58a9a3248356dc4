/*
 * Turns a paragraph into XML, text, RTF or archive bytes, and turns a tagged line back into a
 * paragraph. RenderFormat picks the writer from the clipboard format, and the text and RTF writers
 * end in WriteLine. Parsing works on one shared set of prototypes: CreateParagraphPrototypes must
 * have filled it, otherwise no tag finds a type. ParseTaggedLine fills in and returns the
 * prototype itself, so a later line of the same type overwrites the earlier result.
 */
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphList.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/TaggedLines.h"
#include "costdesk/model/TextHelpers.h"
#include "libs/commonutil/PathUtil.h"

#include <memory>

namespace {

// The limit itself is refused: a tag of 1279 characters passes, one of 1280 fails.
constexpr size_t kTagLimit = 1280;

// The pointer is null before creation and after destruction, and callers test for that.
std::unique_ptr<CParagraphList>& Prototypes()
{
    static std::unique_ptr<CParagraphList> list;
    return list;
}

void TrimBoth(std::string& text)
{
    TrimRightChars(text, " \t");
    size_t start = text.find_first_not_of(" \t");
    // Text with nothing but blanks has no start, so the whole of it is erased.
    text.erase(0, start == std::string::npos ? text.size() : start);
}

// Returns the bytes including the line end: "abc" gives 5, an empty text 2.
int WriteLine(CFile* file, std::string text)
{
    text += "\r\n";
    file->Write(text.data(), static_cast<UINT>(text.size()));
    return static_cast<int>(text.size());
}

} // namespace

// ---- output forms ----

std::string CParagraph::GetXml() const
{
    std::string s = "<Paragraph type=\"";
    s += ParagraphTypeTag(m_type);
    s += "\" Version=\"1\">";
    s += "<Description>" + XmlEscapeText(GetDescription()) + "</Description>";
    // A type outside the table gets no cost element, and its tag above reads TXT.
    if (m_type >= 0 && m_type < PARAGRAPH_TYPE_COUNT && ParagraphTypeHasCosts(m_type)) {
        std::string element;
        BuildAdjustedCosts().WriteXml(element);
        s += element;
    }
    s += "</Paragraph>";
    return s;
}

// Only type 0 is reshaped: comma export quotes it with its outer blanks kept, another nonzero mode
// trims it, and mode 0 leaves it alone.
int CParagraph::WriteText(uint32_t flags, CFile* file)
{
    std::string text = GetExportText(flags | PO_OUTPUT, 0);
    if (m_type == 0) {
        uint32_t mode = flags & PO_MODE_MASK;
        if (mode == PO_COMMA_EXPORT)
            text = DoubleQuoteString(text.c_str());
        else if (mode != 0)
            TrimBoth(text);
    }
    return WriteLine(file, std::move(text));
}

int CParagraph::WriteLineText(uint32_t flags, CFile* file, int line)
{
    std::string text = GetLineText(line, flags | PO_OUTPUT, 0);
    if (m_type == 0) {
        uint32_t mode = flags & PO_MODE_MASK;
        if (mode == PO_COMMA_EXPORT)
            text = DoubleQuoteString(text.c_str());
        else if (mode != 0)
            TrimBoth(text);
    }
    return WriteLine(file, std::move(text));
}

int CParagraph::WriteRtf(uint32_t flags, CFile* file)
{
    uint32_t f = flags | PO_RICH_TEXT;
    std::string text = GetExportText(f | PO_OUTPUT, 0);
    if (m_type == 0) {
        TrimBoth(text);
        text += "\\par";
    }
    // Type 0 already ends in \par here, so this serves the other types when their export text is
    // empty.
    if (text.empty()) text = "\\par";
    return WriteLine(file, std::move(text));
}

// Returns 1, not a byte count as the line writers do.
int CParagraph::WriteNative(uint32_t, CFile* file)
{
    CArchive ar(file, CArchive::store, 4096);
    ar.WriteObject(this);
    // Closing flushes the archive's buffer into the file before the result is reported.
    ar.Close();
    return 1;
}

int CParagraph::RenderFormat(UINT format, uint32_t flags, CFile* file)
{
    CModelServices& services = ModelServices();
    if (format == CF_TEXT) return WriteText(flags | PO_COMMA_EXPORT, file);
    if (format == services.GetEstimateClipboardFormat(1)) return WriteNative(flags, file);
    if (format == services.GetEstimateClipboardFormat(2)) {
        // Must come before the write, since WriteNative takes no version.
        SetArchiveFileVersion(2);
        return WriteNative(flags, file);
    }
    if (format == services.GetRichTextClipboardFormat()) return WriteRtf(flags, file);
    return 0;
}

void CParagraph::FillOrderItem(AddInOrderItem& item) const
{
    // Clears a reused item, so an id or SKU from an earlier paragraph can't survive when this one
    // has none.
    item = AddInOrderItem{};
    const CParagraphAttributes* a = GetAttributes();
    if (a && a->HasMatrixId()) item.matrixId = a->GetMatrixIdText();
    item.typeTag = ParagraphTypeTag(m_type);
    if (a && a->HasSkuKeys()) item.sku = a->GetSkuText();
    item.xml = GetXml();
}

// ---- prototypes and the tagged-line parser ----

int CreateParagraphPrototypes()
{
    auto& list = Prototypes();
    if (!list) list = std::make_unique<CParagraphList>();
    try {
        for (int code = 0; code < PARAGRAPH_TYPE_COUNT; ++code) {
            std::unique_ptr<CParagraph> p(CreateParagraphObject(code));
            if (!p) continue;
            list->AddTail(p.get());
            // Released only after AddTail succeeded; if that throws, p still deletes the object.
            p.release();
        }
    } catch (const std::exception&) {
        // Prototypes added before the exception stay in the list.
        return 0;
    }
    return 1;
}

void DestroyParagraphPrototypes()
{
    auto& list = Prototypes();
    if (!list) return;
    // The list doesn't own its paragraphs, so they are deleted before it goes.
    list->RemoveAll(true);
    list.reset();
}

const CParagraphList* GetParagraphPrototypes() { return Prototypes().get(); }

CParagraph* FindTaggedLinePrototype(const std::string& tag)
{
    CParagraphList* list = Prototypes().get();
    if (!list) return nullptr;

    std::string upper = tag;
    for (char& c : upper) c = platform::AsciiToUpper(c);
    int quick = -1;
    // The order matters: TNOEDIT must be tested before the bare T, which would claim it as type 0.
    if (upper.compare(0, 1, "H") == 0)
        quick = 2;
    else if (upper.compare(0, 7, "TNOEDIT") == 0)
        quick = 40;
    else if (upper.compare(0, 1, "T") == 0)
        quick = 0;
    else if (upper.compare(0, 1, "P") == 0)
        quick = 1;

    CParagraph* prototype = quick >= 0 ? list->FindFirstOfType(quick, 0, nullptr) : nullptr;
    if (!prototype) {
        // Otherwise the first prototype whose tag begins the text wins: "5um-1" becomes "5UM-1"
        // and matches 5UM.
        for (POSITION pos = list->GetHeadPosition(); pos;) {
            CParagraph* p = list->GetNext(pos);
            const char* typeTag = ParagraphTypeTag(p->GetType());
            size_t len = std::char_traits<char>::length(typeTag);
            if (len > 0 && upper.size() >= len && upper.compare(0, len, typeTag) == 0) {
                prototype = p;
                break;
            }
        }
    }
    return prototype;
}

CParagraph* ParseTaggedLine(const std::string& tag, const std::string& data, int flag, std::string* error)
{
    auto fail = [&](const char* message) -> CParagraph* {
        if (error) *error = message;
        return nullptr;
    };
    if (tag.size() >= kTagLimit) return fail("Tag longer than allowed( 1280 )\n");
    CParagraph* prototype = FindTaggedLinePrototype(tag);
    if (!prototype) return fail("Failed to Determine Line Type\n");

    // Attributes left by the previous line are cleared before the new data is read.
    if (prototype->IsContinuation()) {
        prototype->ClearAttributes();
    } else if (prototype->GetAttributes()) {
        prototype->ClearAttributes();
    }
    if (!prototype->SetFromString(data, tag, flag)) return fail("Failed to Parse\n");
    return prototype;
}
