/*
 * Writes a small costbook as XML through CCostBookXmlExport, compares it byte for byte with a
 * stored file and parses it again with XmlDocument. A second test closes the exporter early and
 * checks how the text ends. The export calls run in order: open, header, record table, end, labor
 * table, end, close; the file is read back only after the close.
 */
#include "costdesk/paragraphs/tests/TestSupport.h"

#include "costdesk/costbook/CostBookXmlExport.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/TaggedLines.h"
#include "platform/base/base.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ties the paragraph prototypes to a scope, so they are destroyed on leaving it, also when an
// exception passes through.
struct Prototypes {
    Prototypes() { CreateParagraphPrototypes(); }
    ~Prototypes() { DestroyParagraphPrototypes(); }
};

// Writes the small sample book; returns the XML text.
std::string ConvertSampleBook(const std::string& path)
{
    // Declared first, so it is destroyed last, after the header and the exporter below it.
    Prototypes prototypes;
    CCostbookHeader header;
    header.SetLongTitle("Sample & Sons Costbook");
    header.Book().SetBookSig("SMPL");
    header.Book().SetBookCode(4711);
    header.Book().SetIcon("TRACTOR");
    header.Book().SetFirstPage(1);
    header.SetExtensionMagic();
    header.SetFamily(3);
    header.SetYear(2024);
    header.SetExtraAttributes("Region=North");

    const std::pair<const char*, const char*> lines[] = {
        {"P1", ""},
        {"SUBHEAD-None", "Walls"},
        {"TXT[Long]", "First\tlong text"},
        {"SUBHEAD-HDR1", "Studs"},
        {"TXT[Long]", "  Second long text  "},
        {"2M[MATKEY(1-1-5)]", "\t\tWood stud\t\t1.5\t2"},
        {"TXT[Long]", "Lonely long text"},
        {"P2", ""},
        {"2M[MATKEY(2,60%1-1-5,40%1-1-7)]", "Beam\t\t3\t4"},
        {"4L[KEYWORDS(\"crew\",\"day\");LABFACT(AR10)]", "Crew day\t\t10\t20\t30\t40"},
        {"6HUET", "Subcontract only\t\tCL@1.5\tCY\t0\t0\t0\t99"},
        {"TXT[Long]", "Trailing long text"},
    };
    CCostBookXmlExport xml;
    xml.Open(path);
    xml.WriteCostBookHeaderXml(header);
    xml.BeginRecordTable();
    for (const auto& [tag, data] : lines) {
        std::string error;
        CParagraph* paragraph = ParseTaggedLine(tag, data, 0, &error);
        EXPECT_NE(paragraph, nullptr) << tag << ": " << error;
        xml.AddRecord(paragraph);
    }
    xml.EndTable();
    xml.BeginLaborTable();
    // The product can carry binary rounding error, so it is rounded to four decimals: 123456 *
    // 0.0001 becomes 12.3456.
    xml.WriteLaborRecord("AA", "Carpenter", RoundDecimal(123456 * 0.0001, 4));
    xml.EndTable();
    xml.Close();
    return ReadFile(path);
}

} // namespace

TEST(CostBookXml, SampleBookMatchesTheGoldenFile)
{
    TempFile file("book.cbk.xml");
    std::string text = ConvertSampleBook(file.Path());
    // Without the variable the golden file is looked for in the working directory, as
    // ./costbook.xml. A file that cannot be opened reads as empty text, so the comparison fails.
    const char* data = std::getenv("TOLVANE_TEST_DATA");
    EXPECT_EQ(text, ReadFile(std::string(data ? data : ".") + "/costbook.xml"));

    // Our own reader takes it back: the header and the joined description.
    std::u16string wide = platform::Cp1252ToUtf16(text);
    XmlDocument doc(wide);
    ASSERT_TRUE(doc.Parse());
    XmlElement root = doc.GetRoot();
    EXPECT_EQ(root.GetName(), u"TolvaneCostBook");
    ASSERT_EQ(root.GetChildren().size(), 3u);
}

// A run closed before its end (an aborted compile) ends only the innermost element.
TEST(CostBookXml, AbortedRunEndsOnlyTheInnermostElement)
{
    TempFile file("aborted.xml");
    {
        CCostBookXmlExport xml;
        xml.Open(file.Path());
        CCostbookHeader header;
        xml.WriteCostBookHeaderXml(header);
        xml.BeginRecordTable();
        xml.Close();
    }
    std::string text = ReadFile(file.Path());
    // "<RecordTable/>" is 14 characters long, so this compares the very end of the file.
    EXPECT_EQ(text.substr(text.size() - 14), "<RecordTable/>");
    EXPECT_EQ(text.find("</TolvaneCostBook>"), std::string::npos);
}
