#include "TestSupport.h"

#include "costdesk/paragraphs/Xml.h"
#include "platform/base/base.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::u16string kDeclaration = kXmlDeclaration;

} // namespace

TEST(XmlText, ExactForms)
{
    XmlTreeBuilder builder(false);
    builder.BeginElement(u"Root");
    builder.BeginElement(u"A");
    builder.EndElement();
    builder.BeginElement(u"B");
    builder.EndElement();
    EXPECT_EQ(builder.GetXmlText(), kDeclaration + u"<Root>\r\n\t<A/>\r\n\t<B/>\r\n\r\n</Root>");

    XmlElement text(u"T");
    text.AddText(u"a < b");
    text.AddText(u" & c\r\n\u00E9");
    ASSERT_EQ(text.GetChildren().size(), 1u); // two AddText calls, one text node
    EXPECT_EQ(text.ToXml(2), u"\t\t<T>a &lt; b &amp; c&#13;&#10;&#233;</T>");
    EXPECT_EQ(XmlElement(u"E").ToXml(1), u"\t<E/>");

    XmlElement attributes(u"E");
    attributes.SetAttribute(u"zeta", u"1");
    attributes.SetAttribute(u"alpha", u"x");
    attributes.SetAttribute(u"alpha", u"a&\"b");
    EXPECT_EQ(attributes.ToXml(0), u"<E alpha=\"a&amp;&quot;b\" zeta=\"1\"/>");
    // A TAB in an attribute is written as a reference and reads back as a TAB (raw, a reader makes
    // it a blank); in element text it stays raw and reads back the same.
    XmlElement tabs(u"E");
    tabs.SetAttribute(u"v", u"a\tb \t");
    tabs.AddText(u"c\td");
    EXPECT_EQ(tabs.ToXml(0), u"<E v=\"a&#9;b &#9;\">c\td</E>");
    XmlSaxReader reader(tabs.ToXml(0));
    ASSERT_TRUE(reader.Parse());
    EXPECT_EQ(reader.GetTop().GetAttributes().at(u"v"), u"a\tb \t");

    // From the first text child on, children follow one another without breaks.
    XmlElement mixed(u"M");
    mixed.AppendChild(XmlElement(u"c"));
    mixed.AddText(u"t");
    mixed.AppendChild(XmlElement(u"d"));
    EXPECT_EQ(mixed.ToXml(0), u"<M>\t<c/>\r\nt<d/></M>");
}

TEST(XmlText, ExceptionCodes)
{
    XmlElement none;
    XmlElement text(true);
    XmlElement element(u"E");
    const std::pair<int, std::function<void()>> cases[] = {
        {1, [&] { (void)none.GetName(); }},
        {1, [&] { none.AddText(u"x"); }},
        {4, [&] { (void)text.GetName(); }},
        {5, [&] { (void)element.GetParent(); }},
        {6, [&] { (void)text.GetChildren(); }},
        {7, [&] { (void)text.GetAttributes(); }},
        {8, [&] { (void)element.GetText(); }},
    };
    for (const auto& [code, call] : cases) {
        try {
            call();
            ADD_FAILURE() << "no exception for code " << code;
        } catch (const XmlException& e) {
            EXPECT_EQ(e.GetCode(), code);
        }
    }
}

// A handle to any node keeps its tree; the last handle frees every node (LeakSanitizer).
TEST(XmlText, HandlesKeepTheWholeTree)
{
    XmlElement grandchild;
    {
        XmlElement root(u"root");
        XmlElement child(u"child");
        XmlElement leaf(u"leaf");
        child.AppendChild(leaf);
        root.AppendChild(child);
        grandchild = leaf;
    }
    ASSERT_TRUE(grandchild.HasParent());
    XmlElement root = grandchild.GetParent().GetParent();
    EXPECT_EQ(root.GetName(), u"root");
    EXPECT_EQ(root.ToXml(0), u"<root>\r\n\t<child>\r\n\t\t<leaf/>\r\n\r\n\t</child>\r\n\r\n</root>");
    EXPECT_THROW(grandchild.AppendChild(root), XmlException); // no node becomes its own ancestor
}

TEST(XmlWriterTest, StreamsTheDocument)
{
    TempFile file("writer.xml");
    {
        XmlWriter writer(true, true);
        ASSERT_TRUE(writer.Open(file.Path()));
        writer.BeginElement(u"Root");
        writer.BeginElement(u"Empty");
        writer.AddAttribute(u"skipped", u"");
        writer.AddAttribute(u"kept", u"1");
        writer.EndElement();
        writer.BeginElement(u"Group");
        writer.AddTextElement(u"Name", u"line\nnext \u00E9");
        writer.AddTextElement(u"Gone", u"");
        writer.AddTextElement(u"Flag", false);
        writer.AddTextElement(u"Number", 12.3456);
        writer.EndElement();
        writer.EndElement();
        writer.Close();
    }
    EXPECT_EQ(ReadFile(file.Path()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Root>\r\n\t<Empty kept=\"1\"/>"
                                     "\r\n\t<Group>\r\n\t\t<Name>line&#10;next &#233;</Name>\r\n\t\t<Flag>false</Flag>"
                                     "\r\n\t\t<Number>12.345600</Number>\r\n\t</Group>\r\n</Root>");

    // A second EndElement on the root writes its end tag again; bare LFs in raw text become CR LF.
    TempFile twice("twice.xml");
    XmlWriter writer(false, false);
    ASSERT_TRUE(writer.Open(twice.Path()));
    writer.BeginElement(u"R");
    writer.AddText(u"x");
    writer.EndElement();
    writer.EndElement();
    EXPECT_TRUE(writer.GetFile().Write("a\nb\r\nc"));
    writer.Close();
    EXPECT_EQ(ReadFile(twice.Path()), "<?xml version=\"1.0\" encoding=\"utf-8\"?><R>x</R></R>a\r\nb\r\nc");
}

TEST(XmlWriterTest, OutputFileWaitsHalfASecondForItsLock)
{
    TempFile file("locked.xml");
    XmlOutputFile out;
    ASSERT_TRUE(out.Open(file.Path()));
    out.Lock().lock();
    bool written = true;
    std::thread other([&] { written = out.Write("x"); });
    other.join();
    out.Lock().unlock();
    EXPECT_FALSE(written);
    EXPECT_TRUE(out.Write("y"));
    out.Close();
    EXPECT_EQ(ReadFile(file.Path()), "y");
}

TEST(XmlReader, MixedContentAndErrors)
{
    XmlDocument doc(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><a k=\"v\" e=\"\"> x <c/> y \u00E9</a>");
    ASSERT_TRUE(doc.Parse()) << platform::Utf16ToCp1252(doc.GetErrorText());
    XmlElement root = doc.GetRoot();
    EXPECT_EQ(root.GetName(), u"a");
    EXPECT_EQ(root.GetAttributes(), (XmlAttributeMap{{u"k", u"v"}}));
    std::vector<XmlElement> children = root.GetChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].GetText(), u"x");
    EXPECT_EQ(children[1].GetName(), u"c");
    EXPECT_EQ(children[2].GetText(), u"y \u00E9");

    XmlDocument broken(u"<r><kept/><open></r>");
    EXPECT_FALSE(broken.Parse());
    EXPECT_EQ(broken.GetErrorText().rfind(u"Parser Fatal Error:", 0), 0u);
    EXPECT_GT(broken.GetErrorText().size(), std::u16string(u"Parser Fatal Error:").size() + 1);
    XmlElement top = broken.GetRoot();
    ASSERT_EQ(top.GetName(), u"r");
    std::vector<XmlElement> read = top.GetChildren();
    ASSERT_GE(read.size(), 1u);
    EXPECT_EQ(read[0].GetName(), u"kept");
}

// Neither an external DTD nor an external entity is read: their text never appears.
TEST(XmlReader, ReadsNothingOutsideTheDocument)
{
    TempFile secret("secret.txt");
    TempFile dtd("external.dtd");
    {
        std::ofstream(secret.Path()) << "SECRET-CONTENT";
        std::ofstream(dtd.Path()) << "<!ENTITY fromdtd \"DTD-CONTENT\">";
    }
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file://" + dtd.Path() +
                       "\" [<!ENTITY e SYSTEM \"file://" + secret.Path() + "\">]><r>&e;</r>";
    XmlDocument doc(std::u16string(text.begin(), text.end()));
    doc.Parse();
    XmlElement root = doc.GetRoot();
    std::u16string all = root.IsNull() ? u"" : root.ToXml(0);
    EXPECT_EQ(all.find(u"SECRET"), std::u16string::npos);
    EXPECT_EQ(all.find(u"DTD-CONTENT"), std::u16string::npos);
}

namespace {

// An internal subset of nested entities: entity n holds fanout references to entity n-1, the
// last one is used once, in the content or in an attribute. Under 1 KB, it expands to
// fanout^levels copies of "lol".
std::u16string NestedEntities(int levels, int fanout, bool inAttribute)
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= levels; ++level) {
        text += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < fanout; ++i) text += "&e" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    const std::string last = "&e" + std::to_string(levels) + ";";
    text += inAttribute ? "]><r a=\"" + last + "\"/>" : "]><r>" + last + "</r>";
    return std::u16string(text.begin(), text.end());
}

std::u16string Nested(unsigned depth)
{
    std::u16string text;
    for (unsigned i = 0; i < depth; ++i) text += u"<e>";
    for (unsigned i = 0; i < depth; ++i) text += u"</e>";
    return text;
}

} // namespace

// Each bound refuses the whole document, quickly and without a tree; a document within them reads.
TEST(XmlReader, DocumentsPastABoundAreRefusedWhole)
{
    std::u16string oneBigEntity = u"<!DOCTYPE r [<!ENTITY big \"" + std::u16string(300000, u'x') + u"\">]><r>";
    for (int i = 0; i < 15; ++i) oneBigEntity += u"&big;";
    oneBigEntity += u"</r>";
    struct Case {
        const char* name;
        std::u16string text;
        bool refused;
    } cases[] = {
        {"nested entities in content", NestedEntities(9, 10, false), true},
        {"nested entities in an attribute", NestedEntities(9, 10, true), true},
        {"one large entity used often", oneBigEntity, true},
        {"too deep", Nested(XmlReadLimits::kMaxDepth + 1), true},
        {"too long", u"<r>" + std::u16string(XmlReadLimits::kMaxLength, u'x') + u"</r>", true},
        {"a few entity uses", NestedEntities(1, 5, false), false},
        {"as deep as allowed", Nested(XmlReadLimits::kMaxDepth), false},
        {"as long as allowed", u"<r>" + std::u16string(XmlReadLimits::kMaxLength - 7, u'x') + u"</r>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocument doc(c.text);
        EXPECT_EQ(doc.Parse(), !c.refused) << platform::Utf16ToCp1252(doc.GetErrorText());
        EXPECT_EQ(doc.IsOverLimit(), c.refused);
        if (c.refused) {
            EXPECT_TRUE(doc.GetRoot().GetName().empty());
            EXPECT_TRUE(doc.GetRoot().GetChildren().empty());
        } else {
            EXPECT_FALSE(doc.GetRoot().GetName().empty());
        }
    }
    EXPECT_LT(NestedEntities(9, 10, true).size(), 1024u);
    XmlDocument few(NestedEntities(1, 5, false));
    ASSERT_TRUE(few.Parse());
    EXPECT_EQ(few.GetRoot().GetChildren().at(0).GetText(), u"lollollollollol");
}

// A thread reads its documents one after another with one parser: each document reads as it does
// first on a thread of its own, whatever the one before it declared, broke or was refused for.
TEST(XmlReader, EachDocumentReadsAsOnAFreshThread)
{
    struct Result {
        bool ok = false;
        bool overLimit = false;
        std::u16string errors;
        std::u16string tree;
    };
    auto read = [](const std::u16string& text) {
        XmlDocument doc(text);
        Result r;
        r.ok = doc.Parse();
        r.overLimit = doc.IsOverLimit();
        r.errors = doc.GetErrorText();
        r.tree = doc.GetRoot().IsNull() ? u"" : doc.GetRoot().ToXml(0);
        return r;
    };
    const std::u16string documents[] = {
        u"<!DOCTYPE r [<!ENTITY e \"declared\"><!ATTLIST r a CDATA \"fixed\">]><r>&e;</r>",
        u"<r>&e;</r>", // the entity of the document before is not known here
        u"<r/>",       // nor is its attribute default
        u"<r><open></r>",
        u"<r k=\"v\">after a broken one</r>",
        NestedEntities(9, 10, false),
        u"<r>after a refused one</r>",
        Nested(XmlReadLimits::kMaxDepth + 1),
        u"<r><c>after a deep one</c></r>",
    };
    for (const std::u16string& text : documents) {
        SCOPED_TRACE(platform::Utf16ToCp1252(text.substr(0, 60)));
        const Result here = read(text);
        Result fresh;
        std::thread([&] { fresh = read(text); }).join();
        EXPECT_EQ(here.ok, fresh.ok);
        EXPECT_EQ(here.overLimit, fresh.overLimit);
        EXPECT_EQ(here.errors, fresh.errors);
        EXPECT_EQ(here.tree, fresh.tree);
    }
    EXPECT_EQ(read(documents[0]).tree, read(u"<r a=\"fixed\">declared</r>").tree);
    EXPECT_FALSE(read(documents[1]).ok);
}
