/*
 * Checks how tagged lines become paragraphs and how paragraphs are written as text, rich text,
 * XML, clipboard data and order items. ParseTaggedLine picks a shared prototype by its tag, fills
 * it and returns that same object, so a caller that keeps a result must clone it before the next
 * parse. Those tests hold a Prototypes guard; the output tests create paragraphs of their own with
 * CreateParagraphObject. The string helpers are covered at the end.
 */
#include "TestDoc.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/TaggedLines.h"
#include "costdesk/model/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Ptr = std::unique_ptr<CParagraph>;

// Destroys the prototypes also when an ASSERT leaves the test early. Pointers returned by
// ParseTaggedLine must not be used after the guard is gone.
struct Prototypes {
    Prototypes() { EXPECT_EQ(CreateParagraphPrototypes(), 1); }
    ~Prototypes() { DestroyParagraphPrototypes(); }
};

// Takes the writer as a member pointer, so WriteText and WriteRtf share the check that the
// returned count equals the bytes written.
std::string Written(CParagraph& p, int (CParagraph::*writer)(uint32_t, CFile*), uint32_t flags)
{
    CMemFile file;
    int n = (p.*writer)(flags, &file);
    std::vector<uint8_t> bytes = file.Detach();
    EXPECT_EQ(static_cast<size_t>(n), bytes.size());
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(TaggedLines, PrototypesAndRouting)
{
    Prototypes scope;
    ASSERT_NE(GetParagraphPrototypes(), nullptr);
    EXPECT_EQ(GetParagraphPrototypes()->GetCount(), 39);
    // Tags match in either case and by their beginning: TNOEDITX still counts as TNOEDIT, while
    // TNOEDI lacks a letter and falls back to T. Attributes in brackets, as in 5HUT[Bold(*)], do
    // not affect the choice.
    struct {
        const char* tag;
        int type;
    } cases[] = {
        {"taxm", 0},   {"Title", 0},  {"T", 0},       {"TNOEDIT", 40}, {"TNOEDITX", 40}, {"TNOEDI", 0},
        {"prof", 1},   {"P145", 1},   {"hdr1", 2},    {"Heading", 2},  {"SUBHEAD", 3},   {"3um", 7},
        {"3M", 6},     {"4UT", 41},   {"6HUTS", 43},  {"6HUET", 19},   {"ECST", 26},     {"CTIN", 42},
        {"EGT", 39},   {"smkr", 22},  {"LINE", 32},   {"DIVD", 29},    {"OVHD", 23},     {"5HUT[Bold(*)]", 14},
    };
    for (const auto& c : cases) {
        CParagraph* p = FindTaggedLinePrototype(c.tag);
        ASSERT_NE(p, nullptr) << c.tag;
        EXPECT_EQ(p->GetType(), c.type) << c.tag;
    }
    for (const char* none : {"Z4", "", "X", "Z1", "7"}) EXPECT_EQ(FindTaggedLinePrototype(none), nullptr) << none;
}

TEST(TaggedLines, MessagesAndLimit)
{
    Prototypes scope;
    std::string error;
    // The limit is exclusive: 1280 characters are refused, 1279 pass. The long run still begins
    // with the tag T, so it becomes a plain text line.
    EXPECT_EQ(ParseTaggedLine(std::string(1280, 'T'), "x", 0, &error), nullptr);
    EXPECT_EQ(error, "Tag longer than allowed( 1280 )\n");
    // Cleared so that the check after the next parse shows that success writes no message.
    error.clear();
    CParagraph* p = ParseTaggedLine(std::string(1279, 'T'), "text", 0, &error);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(p->GetText(), "text");

    EXPECT_EQ(ParseTaggedLine("Z4", "x", 0, &error), nullptr);
    EXPECT_EQ(error, "Failed to Determine Line Type\n");
    EXPECT_EQ(ParseTaggedLine("", "x", 0, &error), nullptr);
    EXPECT_EQ(error, "Failed to Determine Line Type\n");
    // A refused attribute group makes the text kind's parse fail.
    EXPECT_EQ(ParseTaggedLine("TXT[Bold(0,1)]", "x", 0, &error), nullptr);
    EXPECT_EQ(error, "Failed to Parse\n");
    EXPECT_EQ(ParseTaggedLine("Z4", "x", 0, nullptr), nullptr); // no error text wanted
}

TEST(TaggedLines, KindsParseTheirLines)
{
    Prototypes scope;
    std::string error;
    // The third argument 1 asks for strict parsing; the unknown item Foo below is refused with 1
    // and accepted with 0.
    CParagraph* text = ParseTaggedLine("TXT[Bold(*);UID(u1)]", "Roofing", 1, &error);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetAttributes()->GetUid(), "u1");
    // The next parse starts without the previous attributes.
    text = ParseTaggedLine("TXT", "Plain", 0, &error);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetAttributes(), nullptr);
    // Strict parsing refuses unknown items.
    EXPECT_EQ(ParseTaggedLine("TXT[Foo]", "x", 1, &error), nullptr);
    EXPECT_NE(ParseTaggedLine("TXT[Foo]", "x", 0, &error), nullptr);

    // The page number comes from the digits of the tag; the text is empty here.
    auto* page = dynamic_cast<CParagraphPT_PAGE*>(ParseTaggedLine("P145", "", 0, &error));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPageNumber(), 145);

    // The part after the dash selects the heading style, here 2, the type HDR1 has in the routing
    // table. A bare SUBHEAD finds its prototype but fails to parse for want of that part.
    auto* sub = dynamic_cast<CParagraphPT_HEADING2*>(ParseTaggedLine("SUBHEAD-HDR1", "Walls", 0, &error));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetStyleType(), 2);
    EXPECT_EQ(sub->GetText(), "Walls");
    EXPECT_EQ(ParseTaggedLine("SUBHEAD", "Walls", 0, &error), nullptr);
    EXPECT_EQ(error, "Failed to Parse\n");

    CParagraph* noedit = ParseTaggedLine("TNOEDIT[Long]", "Note", 0, &error);
    EXPECT_EQ(noedit, nullptr); // Long only on plain text
    // The 74 underscores replace the text for output and rich text; with no flags the stored text
    // comes back.
    CParagraph* rule = ParseTaggedLine("LINE", "ignored", 0, &error);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetExportText(PO_OUTPUT, 0), std::string(74, '_') + "\r\n");
    EXPECT_EQ(rule->GetExportText(PO_RICH_TEXT, 0), std::string(74, '_') + "\\par\r\n");
    EXPECT_EQ(rule->GetExportText(0, 0), "ignored");

    // The caller copies the prototype.
    Ptr copy(ParseTaggedLine("TXT", "kept", 0, &error)->Clone());
    ParseTaggedLine("TXT", "next", 0, &error);
    EXPECT_EQ(copy->GetText(), "kept");
}

TEST(ParagraphOutput, XmlElement)
{
    Ptr text(CreateParagraphObject(0));
    text->SetText("  A & B  ");
    EXPECT_EQ(text->GetXml(), "<Paragraph type=\"TXT\" Version=\"1\"><Description>A &amp; B</Description></Paragraph>");
    // The byte 0xE9 lies outside ASCII and is written as a numeric reference, 233 in decimal.
    text->SetText("Caf\xE9");
    EXPECT_EQ(text->GetXml(), "<Paragraph type=\"TXT\" Version=\"1\"><Description>Caf&#233;</Description></Paragraph>");

    // An estimate line with the standard column specification of a cost record.
    struct StandardLine : CParagraphPT_ESTCOST {
        void GetColumnSpec(ColumnSpec& out) const override { out = ColumnSpec(0x1, 0x2, 0x4, 0, true); }
    };
    auto line = std::make_unique<StandardLine>();
    line->SetText("Forms\t");
    ParaParseStruct r;
    r.Qty = 2;
    r.UnitMaterial = 1.5;
    line->SetCosts(&r, 1);
    CParagraphAttributes a;
    // AR10 raises the material cost by 10 percent: 1.5 * 1.1 = 1.65. The attribute is set after
    // the costs and still shows in GetCosts.
    a.Parse("MATFACT(AR10)");
    line->SetAttributes(a);
    // Built from the same GetCosts as the element, so comparing the two alone would not notice a
    // wrong factor; the search for 1.65 at the end does.
    std::string costs;
    line->GetCosts().WriteXml(costs);
    // An estimate line's description comes from the text lines before it: none without an owner.
    EXPECT_EQ(line->GetXml(), "<Paragraph type=\"ECST\" Version=\"1\"><Description></Description>" + costs +
                                  "</Paragraph>");
    // The element carries the adjusted record, as GetCosts builds it.
    EXPECT_NE(costs.find("UnitMaterial=\"1.65\""), std::string::npos);
}

TEST(ParagraphOutput, TextAndRtfWriters)
{
    Ptr text(CreateParagraphObject(0));
    text->SetText(" \tHello \"you\"\t ");
    EXPECT_EQ(Written(*text, &CParagraph::WriteText, 0), " \tHello \"you\"\t \r\n");
    EXPECT_EQ(Written(*text, &CParagraph::WriteText, PO_TAB_EXPORT), "Hello \"you\"\r\n");
    // Comma-separated: quoted whole, inner quotes doubled, nothing trimmed.
    EXPECT_EQ(Written(*text, &CParagraph::WriteText, PO_COMMA_EXPORT), "\" \tHello \"\"you\"\"\t \"\r\n");
    EXPECT_EQ(Written(*text, &CParagraph::WriteRtf, 0), "Hello \"you\"\\par\r\n");

    // A paragraph without text still writes its paragraph mark, so blank lines are not lost.
    Ptr empty(CreateParagraphObject(0));
    EXPECT_EQ(Written(*empty, &CParagraph::WriteRtf, 0), "\\par\r\n");
    Ptr heading(CreateParagraphObject(25));
    EXPECT_EQ(Written(*heading, &CParagraph::WriteRtf, 0), "\\par\r\n");
    heading->SetText(" auto ");
    EXPECT_EQ(Written(*heading, &CParagraph::WriteText, PO_TAB_EXPORT), " auto \r\n"); // only type 0 is trimmed

    text->SetLineTable({2, 20}, {0, 0});
    CMemFile file;
    text->WriteLineText(PO_TAB_EXPORT, &file, 1);
    auto bytes = file.Detach();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Hello \"you\"\r\n");
}

TEST(ParagraphOutput, ClipboardRenderings)
{
    ServicesScope scope;
    Ptr text(CreateParagraphObject(0));
    text->SetText("Item");
    CMemFile plain;
    EXPECT_GT(text->RenderFormat(CF_TEXT, 0, &plain), 0);
    auto bytes = plain.Detach();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\"Item\"\r\n");

    CMemFile rtf;
    text->RenderFormat(scope.services.GetRichTextClipboardFormat(), 0, &rtf);
    bytes = rtf.Detach();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Item\\par\r\n");

    // The archive version is shared state. It is set to 1 here, and rendering the version 2 format
    // raises it without putting it back, so the order of the two renderings matters.
    SetArchiveFileVersion(1);
    CMemFile v1;
    EXPECT_EQ(text->RenderFormat(scope.services.GetEstimateClipboardFormat(1), 0, &v1), 1);
    EXPECT_EQ(GetArchiveFileVersion(), 1);
    auto v1Bytes = v1.Detach();
    CMemFile v2;
    EXPECT_EQ(text->RenderFormat(scope.services.GetEstimateClipboardFormat(2), 0, &v2), 1);
    EXPECT_EQ(GetArchiveFileVersion(), 2); // stays at 2
    auto v2Bytes = v2.Detach();
    EXPECT_EQ(v2Bytes.size(), v1Bytes.size() + 4); // the version-2 record ends with hasAttributes
    // MFC writes 6 bytes before the name of a class it stores for the first time: the tag 0xFFFF,
    // the schema and the name length. The name has 17 characters, at offsets 6 to 22.
    EXPECT_EQ(std::string(v2Bytes.begin() + 6, v2Bytes.begin() + 23), "CParagraphPT_TEXT");
    EXPECT_NE(scope.services.GetEstimateClipboardFormat(1), scope.services.GetEstimateClipboardFormat(2));

    CMemFile other;
    EXPECT_EQ(text->RenderFormat(0x1234, 0, &other), 0);
    EXPECT_EQ(other.GetLength(), 0u);
}

TEST(ParagraphOutput, OrderItem)
{
    CLSID plugin = *platform::ParseGuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    Ptr line(CreateParagraphObject(26));
    line->SetText("Pipe");
    CParagraphAttributes a;
    // The order number is the last part of the key: 1-1-4711 gives 4711.
    a.Parse("SKUKEY(1-1-4711)");
    a.SetMatrixId(plugin);
    line->SetAttributes(a);
    AddInOrderItem item;
    // Filled beforehand to show that FillOrderItem overwrites what the item held. The same item
    // serves again below for a text without attributes, which must empty matrixId and sku and not
    // leave the values of the pipe.
    item.sku = "stale";
    line->FillOrderItem(item);
    EXPECT_EQ(item.matrixId, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    EXPECT_EQ(item.typeTag, "ECST");
    EXPECT_EQ(item.sku, "4711");
    EXPECT_EQ(item.xml, line->GetXml());
    Ptr text(CreateParagraphObject(0));
    text->FillOrderItem(item);
    EXPECT_EQ(item.matrixId, "");
    EXPECT_EQ(item.sku, "");
}

TEST(StringHelpers, FieldsAndTrims)
{
    char out[10];
    EXPECT_EQ(GetDelimitedField("a|bb|c", out, 10, '|', 1, 0), 2);
    EXPECT_STREQ(out, "bb");
    EXPECT_EQ(GetDelimitedField("a|bb|c", out, 10, '|', 3, 0), 0);
    EXPECT_STREQ(out, "");
    // The field bb needs 3 bytes with its terminator and the buffer has 2. The call returns 0 and
    // leaves the needed size in the first two bytes as a 16-bit number, so out is not a string
    // then.
    EXPECT_EQ(GetDelimitedField("a|bb|c", out, 2, '|', 1, 0), 0);
    uint16_t needed;
    std::memcpy(&needed, out, 2);
    EXPECT_EQ(needed, 3);
    // With an end character given, field 1 starts after the first opening bracket and stops before
    // the closing one.
    EXPECT_EQ(GetDelimitedField("x [Bold(*)] y", out, 10, '[', 1, ']'), 7);
    EXPECT_STREQ(out, "Bold(*)");
    EXPECT_EQ(GetDelimitedField("a|bb|c", out, 10, '|', -1, 0), 0);
    // An empty field returns 0 as well, so the count cannot tell it from a missing one.
    EXPECT_EQ(GetDelimitedField("a||c", out, 10, '|', 1, 0), 0);
    EXPECT_EQ(GetDelimitedField(std::string_view("a|bb|c"), '|', 2, 0), "c");

    // Positions count from 1, with 0 for not found: the second comma is at offset 3 and gives 4.
    EXPECT_EQ(FindNthChar("a,b,c", 2, ','), 4);
    EXPECT_EQ(FindNthChar("a,b,c", 3, ','), 0);
    EXPECT_EQ(FindNthChar("a,b,c", 0, ','), 0);

    std::string s = "abc \t ";
    // Returns the number of characters removed; a null set stands for white space.
    EXPECT_EQ(TrimRightChars(s, nullptr), 3);
    EXPECT_EQ(s, "abc");
    char buf[] = "xyz..";
    EXPECT_EQ(TrimRightCharsInBuffer(buf, "."), 2);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(TrimRightCharsInBuffer(nullptr, "."), 0);

    std::vector<std::string> parts;
    std::string path = "C:\\Books\\Roof\\";
    // The path is used up and ends empty, so a caller that still needs it must pass a copy. The
    // closing backslash gives an empty last part.
    SplitPathComponents(path, parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"C:", "Books", "Roof", ""}));
    EXPECT_EQ(path, "");
}
