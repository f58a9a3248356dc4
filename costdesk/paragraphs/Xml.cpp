/*
 * Builds XML trees, turns them into text, streams them to a file and reads them back through the
 * Xerces-C SAX parser. Handles pair a node pointer with the store that owns it, and AppendChild
 * merges stores as trees join. XmlTreeBuilder and XmlWriter both keep a stack of open elements and
 * link an element to its parent only when it ends. A read runs from XmlSaxReader::Parse through a
 * per-thread parser into Handler, whose callbacks drive the builder. The Xerces platform must be
 * running before a parser is made, and it starts only once in a process.
 */
#include "costdesk/paragraphs/Xml.h"

#include "costdesk/model/TextHelpers.h"
#include "platform/base/base.h"
#include "platform/file/file.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <atomic>
#include <charconv>
#include <chrono>

namespace xc = XERCES_CPP_NAMESPACE;

// ---- nodes and stores ----

class XmlNode {
public:
    explicit XmlNode(bool element) : isElement(element) {}
    bool isElement;
    std::u16string name;
    std::u16string text;
    // An ordered map, so attributes are written sorted by name, not in the order they were set.
    XmlAttributeMap attributes;
    std::vector<XmlNode*> children;
    // Does not own, like the pointers in children: the store's nodes vector owns every node.
    XmlNode* parent = nullptr;
};

struct XmlTreeStore {
    // Held by pointer so that a node's address survives growth of the vector and a move into
    // another store; handles and tree links depend on that.
    std::vector<std::unique_ptr<XmlNode>> nodes;
    // Set once this store's nodes moved into another tree; keeps that tree alive.
    std::shared_ptr<XmlTreeStore> mergedInto;
};

namespace {

// Follows the merges to the store that owns the nodes now. If A was merged into B and B later into
// C, a handle still holding A gets C. A null store comes back as null.
std::shared_ptr<XmlTreeStore> RootStore(std::shared_ptr<XmlTreeStore> store)
{
    while (store && store->mergedInto) store = store->mergedInto;
    return store;
}

std::u16string FromAscii(const char* text)
{
    std::u16string out;
    // The step through unsigned char keeps a byte above 127 from being sign-extended into a wrong
    // code unit.
    for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return out;
}

// The test comes before the cast because a negative depth would turn into a huge length.
std::u16string Tabs(int depth) { return depth < 1 ? std::u16string() : std::u16string(static_cast<size_t>(depth), u'\t'); }

std::u16string AttributeText(const XmlAttributeMap& attributes)
{
    std::u16string out;
    for (const auto& [name, value] : attributes) out += u" " + name + u"=\"" + XmlEscapeAttribute(std::u16string_view(value)) + u"\"";
    return out;
}

bool HasTextChild(const XmlNode& node)
{
    for (const XmlNode* child : node.children)
        if (!child->isElement) return true;
    return false;
}

// Calls itself for each child, one level deeper. Once a text child has been met, it and its later
// siblings are written with depth 0 and without line breaks, since added white space would become
// part of the content. A text node ignores the depth.
std::u16string NodeToXml(const XmlNode& node, int depth)
{
    if (!node.isElement) return XmlEscapeText(std::u16string_view(node.text));
    std::u16string open = Tabs(depth) + u"<" + node.name + AttributeText(node.attributes);
    // Depends on the child list alone: an element holding one empty text child is written as a
    // start and an end tag, not in the short form.
    if (node.children.empty()) return open + u"/>";
    std::u16string out = open + u">";
    const bool mixed = HasTextChild(node);
    if (!mixed) out += u"\r\n";
    bool textSeen = false;
    for (const XmlNode* child : node.children) {
        if (!child->isElement) textSeen = true;
        if (textSeen) {
            out += NodeToXml(*child, 0);
        } else {
            out += NodeToXml(*child, depth + 1) + u"\r\n";
        }
    }
    if (mixed) return out + u"</" + node.name + u">";
    return out + u"\r\n" + Tabs(depth) + u"</" + node.name + u">";
}

// Strips the four white space characters of XML only; a no-break space, for instance, stays. Null
// and all-blank input both give an empty string.
std::u16string Trim(const char16_t* text)
{
    std::u16string s = text ? std::u16string(text) : std::u16string();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string Narrow(const std::u16string& text) { return platform::Utf16ToCp1252(text); }

} // namespace

XmlException::XmlException(int code) : m_code(code), m_what("XmlException " + std::to_string(code)) {}

const char16_t* const kXmlDeclaration = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The flag is turned round here: NewNode takes true for an element, this constructor takes true
// for a text.
XmlElement::XmlElement(bool text)
{
    NewNode(!text);
}

XmlElement::XmlElement(const std::u16string& name)
{
    NewNode(true)->name = name;
}

// For a node that exists already. The store must be the node's owner or one merged, directly or
// through others, into the owner, or the handle would not keep the node alive.
XmlElement::XmlElement(std::shared_ptr<XmlTreeStore> store, XmlNode* node) : m_store(std::move(store)), m_node(node) {}

// Gives the handle a fresh store with a single node, so each new element starts as a tree of its
// own until AppendChild joins it to another.
XmlNode* XmlElement::NewNode(bool element)
{
    m_store = std::make_shared<XmlTreeStore>();
    m_store->nodes.push_back(std::make_unique<XmlNode>(element));
    m_node = m_store->nodes.back().get();
    return m_node;
}

// The accessors go through here first, so an empty handle raises EmptyHandle before m_node is used
// directly. A const handle still gives a changeable node: const covers the handle, not the tree.
XmlNode& XmlElement::Node() const
{
    if (!m_node) throw XmlException(XmlException::EmptyHandle);
    return *m_node;
}

bool XmlElement::IsText() const { return !Node().isElement; }

const std::u16string& XmlElement::GetName() const
{
    if (!Node().isElement) throw XmlException(XmlException::TextHasNoName);
    return m_node->name;
}

const std::u16string& XmlElement::GetText() const
{
    if (Node().isElement) throw XmlException(XmlException::ElementHasNoText);
    return m_node->text;
}

const XmlAttributeMap& XmlElement::GetAttributes() const
{
    if (!Node().isElement) throw XmlException(XmlException::TextHasNoAttributes);
    return m_node->attributes;
}

// Returns a snapshot of handles, so a caller may append to this element while walking the result.
std::vector<XmlElement> XmlElement::GetChildren() const
{
    if (!Node().isElement) throw XmlException(XmlException::TextHasNoChildren);
    std::vector<XmlElement> out;
    // Passing on this handle's store is enough even if it has been merged since, because
    // mergedInto holds the owner.
    for (XmlNode* child : m_node->children) out.push_back(XmlElement(m_store, child));
    return out;
}

XmlElement XmlElement::GetParent() const
{
    if (!Node().parent) throw XmlException(XmlException::NoParent);
    return XmlElement(m_store, m_node->parent);
}

bool XmlElement::HasParent() const { return Node().parent != nullptr; }

void XmlElement::SetAttribute(const std::u16string& name, const std::u16string& value)
{
    if (!Node().isElement) throw XmlException(XmlException::TextHasNoAttributes);
    m_node->attributes[name] = value;
}

void XmlElement::AppendChild(const XmlElement& child)
{
    if (!Node().isElement) throw XmlException(XmlException::TextHasNoChildren);
    XmlNode& node = child.Node();
    // A node may not become its own ancestor: its text form would never end.
    for (XmlNode* up = m_node; up; up = up->parent)
        if (up == &node) throw XmlException(XmlException::NoParent);
    // Both sides are resolved to their owners first: a handle's own store may have been emptied by
    // an earlier merge, and comparing the stores directly could take one tree for two.
    auto mine = RootStore(m_store);
    auto theirs = RootStore(child.m_store);
    if (mine != theirs) {
        // The whole other tree changes owner, not just the child's branch. With 2 nodes here and 3
        // there, this store ends with 5 and the other with none.
        for (auto& owned : theirs->nodes) mine->nodes.push_back(std::move(owned));
        theirs->nodes.clear();
        theirs->mergedInto = mine;
    }
    node.parent = m_node;
    m_node->children.push_back(&node);
}

void XmlElement::AddText(const std::u16string& text)
{
    XmlNode& node = Node();
    if (!node.isElement) {
        node.text += text;
        return;
    }
    // Keeps neighbouring text in one node: adding "a" and then "b" leaves a single child "ab",
    // while text after a child element starts a new node.
    if (!node.children.empty() && !node.children.back()->isElement) {
        node.children.back()->text += text;
        return;
    }
    XmlElement child(true);
    child.m_node->text = text;
    AppendChild(child);
}

std::u16string XmlElement::ToXml(int depth) const { return NodeToXml(Node(), depth); }

// ---- builder ----

void XmlTreeBuilder::BeginElement(const std::u16string& name) { m_stack.push_back(XmlElement(name)); }

void XmlTreeBuilder::AddText(const std::u16string& text)
{
    if (m_skipEmpty && text.empty()) return;
    if (!m_stack.empty()) m_stack.back().AddText(text);
}

void XmlTreeBuilder::AddAttribute(const std::u16string& name, const std::u16string& value)
{
    if (m_skipEmpty && value.empty()) return;
    if (!m_stack.empty()) m_stack.back().SetAttribute(name, value);
}

void XmlTreeBuilder::EndElement()
{
    // The root is never popped, so an element begun after the root was ended still becomes a child
    // of the root.
    if (m_stack.size() < 2) return;
    // The copied handle keeps the node alive while its stack entry goes away; until the append
    // below, nothing else need hold it.
    XmlElement top = m_stack.back();
    m_stack.pop_back();
    m_stack.back().AppendChild(top);
}

void XmlTreeBuilder::CloseAll()
{
    while (m_stack.size() > 1) EndElement();
}

XmlElement XmlTreeBuilder::GetTop() const { return m_stack.empty() ? XmlElement(std::u16string()) : m_stack.back(); }

std::u16string XmlTreeBuilder::GetXmlText() const { return kXmlDeclaration + GetTop().ToXml(0); }

// ---- output file ----

namespace {
constexpr auto kLockWait = std::chrono::milliseconds(500);
}

// Constructor and destructor are defined here because unique_ptr needs the complete CFile, which
// the header only declares.
XmlOutputFile::XmlOutputFile() = default;
XmlOutputFile::~XmlOutputFile() { Close(); }

bool XmlOutputFile::Open(const std::string& path)
{
    std::unique_lock lock(m_mutex, kLockWait);
    if (!lock.owns_lock()) return false;
    if (m_file) m_file->Abort();
    m_file.reset();
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone)) return false;
    // Stored only after it opened, so a failed Open leaves the object without a file, the earlier
    // one being gone already.
    m_file = std::move(file);
    return true;
}

void XmlOutputFile::Close()
{
    std::unique_lock lock(m_mutex, kLockWait);
    if (!lock.owns_lock() || !m_file) return;
    // The destructor calls this too, and a CFileException leaving a destructor would end the
    // program.
    try {
        m_file->Close();
    } catch (const CFileException&) {
        m_file->Abort();
    }
    m_file.reset();
}

bool XmlOutputFile::IsOpen() const { return m_file != nullptr; }

bool XmlOutputFile::Write(const std::string& text)
{
    std::unique_lock lock(m_mutex, kLockWait);
    if (!lock.owns_lock()) return false;
    if (!m_file) return true;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Gives "a\nb" as "a\r\nb" and leaves "\r\n" alone. The look back ends at the start of
        // this call's text, so a CR LF pair has to arrive within one call.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    try {
        if (!out.empty()) m_file->Write(out.data(), static_cast<UINT>(out.size()));
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// ---- streaming writer ----

bool XmlWriter::Open(const std::string& path)
{
    // Ends an earlier file normally; XmlOutputFile::Open would abort it. The element stack is not
    // touched, so ClearStack has to come before a second document, or its elements would nest in
    // the old root.
    m_file.Close();
    m_path = path;
    return m_file.Open(path);
}

// The root is at level 0, so the third open element gets two tabs.
std::u16string XmlWriter::Indent() const
{
    return m_pretty && !m_stack.empty() ? Tabs(static_cast<int>(m_stack.size()) - 1) : std::u16string();
}

void XmlWriter::Put(const std::u16string& text) { m_file.Write(Narrow(text)); }

// Runs before anything is put inside the top element. From then on its attributes are fixed in the
// file, so AddAttribute has to be called before the first child or text.
void XmlWriter::FinishStartTag()
{
    if (m_stack.empty()) {
        Put(kXmlDeclaration);
        return;
    }
    Entry& top = m_stack.back();
    if (top.written) return;
    const XmlNode& node = top.element.Node();
    // The line break goes before the tag and not after it, so text can follow the tag directly and
    // the document ends without a break.
    Put((m_pretty ? u"\r\n" : u"") + Indent() + u"<" + node.name + AttributeText(node.attributes) + u">");
    top.written = true;
}

void XmlWriter::BeginElement(const std::u16string& name)
{
    // Has to come before the push, while the parent is still on top. The new element itself is not
    // written yet: attributes may follow, and it may turn out to be empty.
    FinishStartTag();
    m_stack.push_back(Entry{false, XmlElement(name)});
}

void XmlWriter::AddAttribute(const std::u16string& name, const std::u16string& value)
{
    if (m_skipEmpty && value.empty()) return;
    if (!m_stack.empty()) m_stack.back().element.SetAttribute(name, value);
}

void XmlWriter::AddText(const std::u16string& text)
{
    if (m_skipEmpty && text.empty()) return;
    if (m_stack.empty()) return;
    // The text goes into the tree as well as the file, so that EndElement can tell from the
    // children whether the end tag belongs on the same line.
    m_stack.back().element.AddText(text);
    FinishStartTag();
    Put(XmlEscapeText(std::u16string_view(text)));
}

// Pretty example: begin a, begin b, end, end. The first begin writes the declaration, the second
// "\r\n<a>", the first end "\r\n\t<b/>" and the last "\r\n</a>".
void XmlWriter::EndElement()
{
    if (m_stack.empty()) return;
    Entry& top = m_stack.back();
    const XmlNode& node = top.element.Node();
    if (top.written) {
        if (HasTextChild(node))
            Put(u"</" + node.name + u">");
        else
            Put((m_pretty ? u"\r\n" : u"") + Indent() + u"</" + node.name + u">");
    } else {
        // A start tag still pending means that neither child nor text came, so ToXml gives the
        // short form with its attributes.
        Put((m_pretty ? u"\r\n" : u"") + top.element.ToXml(m_pretty ? static_cast<int>(m_stack.size()) - 1 : 0));
        top.written = true;
    }
    if (m_stack.size() >= 2) {
        // Popping destroys the entry that top refers to, so the handle is copied first. The parent
        // then holds the ended element, and the tree stays in memory until the stack is cleared.
        XmlElement element = top.element;
        m_stack.pop_back();
        m_stack.back().element.AppendChild(element);
    }
}

void XmlWriter::AddTextElement(const std::u16string& name, const std::u16string& value)
{
    // Tested before BeginElement, or an empty element would remain. Without skip-empty an empty
    // value is written as "<name></name>", because AddText adds an empty text child.
    if (m_skipEmpty && value.empty()) return;
    BeginElement(name);
    AddText(value);
    EndElement();
}

// A number's text is never empty, so skip-empty does not drop these; zero is written as "0".
void XmlWriter::AddTextElement(const std::u16string& name, int32_t value) { AddTextElement(name, XmlNumber(value)); }
void XmlWriter::AddTextElement(const std::u16string& name, uint32_t value) { AddTextElement(name, XmlNumber(value)); }
void XmlWriter::AddTextElement(const std::u16string& name, double value) { AddTextElement(name, XmlNumber(value)); }

// Keep the overload for const char16_t* in the class: without it a string literal would convert to
// bool and be written as "true".
void XmlWriter::AddTextElement(const std::u16string& name, bool value)
{
    BeginElement(name);
    AddText(value ? u"true" : u"false");
    EndElement();
}

// ---- platform ----

namespace {

struct XmlPlatform {
    std::mutex lock;
    bool running = false;
    bool tried = false;
    // The members still live while the destructor's body runs, so XmlPlatformTerminate can take
    // the lock through Platform() here. After an earlier shutdown it finds running false and
    // returns.
    ~XmlPlatform() { XmlPlatformTerminate(); }
};

XmlPlatform& Platform()
{
    static XmlPlatform platform;
    return platform;
}

// Whether the platform runs, for a thread's parser at its exit (when the platform object may be
// gone already).
std::atomic<bool> g_platformRunning{false};

void DropThreadParser();

} // namespace

bool XmlPlatformInit()
{
    XmlPlatform& p = Platform();
    // Held through Initialize, so a second thread that reads its first document meanwhile waits
    // and then finds the platform running.
    std::lock_guard guard(p.lock);
    if (p.running) return true;
    if (p.tried) return false; // once terminated or failed, it stays down
    p.tried = true;
    try {
        xc::XMLPlatformUtils::Initialize();
        p.running = true;
        g_platformRunning = true;
    } catch (const xc::XMLException&) {
        p.running = false;
    }
    return p.running;
}

void XmlPlatformTerminate()
{
    XmlPlatform& p = Platform();
    std::lock_guard guard(p.lock);
    if (!p.running) return;
    // This thread's parser goes while the platform runs; another thread's is left (see ThreadParser).
    DropThreadParser();
    // Cleared before Terminate, so that a thread ending afterwards leaves its parser undestroyed.
    g_platformRunning = false;
    try {
        xc::XMLPlatformUtils::Terminate();
    } catch (const xc::XMLException&) {
    }
    p.running = false;
}

void XmlPlatformShutdown() { XmlPlatformTerminate(); }

// ---- reader ----

// Thrown by the handler to end a parse that passed a bound.
struct XmlOverLimit {};

// Turns SAX callbacks into builder calls and counts what the document costs. Parse makes a new one
// each time, so the counts start at zero. A passed bound leaves the parser as an XmlOverLimit
// exception, which Parse catches.
class XmlSaxReader::Handler : public xc::HandlerBase {
public:
    explicit Handler(XmlSaxReader& reader) : m_reader(reader) {}

    void startElement(const XMLCh* const name, xc::AttributeList& attributes) override
    {
        // The 256th nested level is accepted and the 257th ends the parse, before the builder has
        // seen it.
        if (++m_depth > XmlReadLimits::kMaxDepth) throw XmlOverLimit{};
        std::u16string trimmed = Trim(name);
        Keep(trimmed.size());
        m_reader.m_builder.BeginElement(trimmed);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            // Names count as well as values, and they count before they are stored. An element
            // "ab" with the attribute c="def" adds 2 + 1 + 3 = 6.
            Keep(xc::XMLString::stringLen(attributes.getName(i)) + xc::XMLString::stringLen(attributes.getValue(i)));
            m_reader.m_builder.AddAttribute(attributes.getName(i), attributes.getValue(i));
        }
    }
    void endElement(const XMLCh* const) override
    {
        if (m_depth > 0) --m_depth;
        m_reader.m_builder.EndElement();
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        // Counts the piece before trimming, so white space uses up the bound as well.
        Keep(length);
        std::u16string piece = Trim(std::u16string(chars, length).c_str());
        // White space between tags trims to nothing and makes no text node; otherwise an indented
        // document would read as mixed content.
        if (!piece.empty()) m_reader.m_builder.AddText(piece);
    }
    void warning(const xc::SAXParseException& e) override { Collect(u"Parser Warning:", e); }
    void error(const xc::SAXParseException& e) override { Collect(u"Parser Error:", e); }
    // HandlerBase would throw here. Recording only keeps what was read so far in the builder, and
    // the non-empty error text makes Parse return false.
    void fatalError(const xc::SAXParseException& e) override { Collect(u"Parser Fatal Error:", e); }

    // Every external entity and DTD reads as empty: nothing outside the document is opened.
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        static const XMLByte nothing[1] = {0};
        // The parser takes ownership of the returned source. The last argument keeps the source
        // from freeing the buffer, which is static.
        return new xc::MemBufInputSource(nothing, 0, "external", false);
    }

private:
    void Keep(size_t length)
    {
        m_kept += length;
        if (m_kept > XmlReadLimits::kMaxTreeText) throw XmlOverLimit{};
    }
    void Collect(const char16_t* kind, const xc::SAXParseException& e)
    {
        m_reader.m_errors += kind;
        m_reader.m_errors += e.getMessage() ? std::u16string(e.getMessage()) : std::u16string();
        m_reader.m_errors += u"\n";
    }

    XmlSaxReader& m_reader;
    unsigned m_depth = 0;
    size_t m_kept = 0;
};

namespace {

// The parser, telling the security manager's refusal apart from other fatal errors.
class BoundedSaxParser : public xc::SAXParser {
public:
    void error(const unsigned int code, const XMLCh* const domain, const xc::XMLErrorReporter::ErrTypes type,
               const XMLCh* const text, const XMLCh* const systemId, const XMLCh* const publicId,
               const XMLFileLoc line, const XMLFileLoc column) override
    {
        // The domain is compared too, because error codes are numbered separately in each domain.
        if (code == xc::XMLErrs::EntityExpansionLimitExceeded && xc::XMLString::equals(domain, xc::XMLUni::fgXMLErrDomain))
            throw XmlOverLimit{};
        xc::SAXParser::error(code, domain, type, text, systemId, publicId, line, column);
    }
};

// The parser a thread reads with, made on its first document and used for the next ones: making
// and destroying one costs more than reading a short document. Each parse sets its handlers and
// security manager anew and the scanner starts every document afresh (no grammar or entity is
// kept between documents). A parse that ended in an exception leaves the parser to be dropped;
// a parse begun while the thread's parser is busy (from a handler) gets a parser of its own. The
// pointer and flag are plain, so that they read well also after the thread's objects were
// destroyed (the platform stops at exit after them).
thread_local BoundedSaxParser* t_parser = nullptr;
thread_local bool t_parserBusy = false;

struct ThreadParserOwner {
    // Going through the owner object matters: using it constructs it in this thread, and only then
    // does its destructor run at the thread's end. Setting t_parser directly would leave the
    // parser undeleted.
    void Own(BoundedSaxParser* parser) { t_parser = parser; }
    ~ThreadParserOwner()
    {
        // A parser must not outlive the platform: one left after it stopped is not destroyed.
        if (g_platformRunning) delete t_parser;
        t_parser = nullptr;
    }
};
thread_local ThreadParserOwner t_parserOwner;

void DropThreadParser()
{
    // A busy parser is still running further up this thread's stack, so it must not be deleted.
    if (t_parserBusy) return;
    delete t_parser;
    t_parser = nullptr;
}

// The thread's parser for one parse, or a parser of the parse's own when that one is in use;
// the thread's parser is dropped when the parse does not end normally.
class ParserLease {
public:
    ParserLease()
    {
        if (t_parserBusy) {
            m_own = std::make_unique<BoundedSaxParser>();
            m_parser = m_own.get();
            return;
        }
        if (!t_parser) t_parserOwner.Own(new BoundedSaxParser());
        // Set only after the parser was made: if that throws, this destructor does not run and the
        // flag would stay set for the thread.
        t_parserBusy = true;
        m_parser = t_parser;
    }
    ~ParserLease()
    {
        // A lease with its own parser leaves the busy flag alone, since it belongs to the outer
        // parse.
        if (m_own) return;
        // Cleared before the drop below, as DropThreadParser does nothing while the flag is set.
        t_parserBusy = false;
        if (!m_done) {
            DropThreadParser();
            return;
        }
        // Nothing of this parse is left pointed at.
        m_parser->setDocumentHandler(nullptr);
        m_parser->setErrorHandler(nullptr);
        m_parser->setEntityResolver(nullptr);
        m_parser->setSecurityManager(nullptr);
    }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;

    BoundedSaxParser& Get() { return *m_parser; }
    // The parse returned normally.
    void Done() { m_done = true; }

private:
    std::unique_ptr<BoundedSaxParser> m_own;
    BoundedSaxParser* m_parser = nullptr;
    bool m_done = false;
};

} // namespace

XmlSaxReader::XmlSaxReader(std::u16string text) : m_text(std::move(text)) {}
XmlSaxReader::~XmlSaxReader() = default;

bool XmlSaxReader::Parse()
{
    m_errors.clear();
    m_builder.Clear();
    m_overLimit = false;
    // Clears the builder again because a bound may be passed halfway through, and replaces any
    // errors collected by then with the one message.
    auto refuse = [this] {
        m_overLimit = true;
        m_builder.Clear();
        m_errors = u"Parser Fatal Error:the document is larger or more deeply nested than a document may be\n";
        return false;
    };
    // Checked before the platform starts and before any declaration is added. Exactly 1048576 code
    // units still pass.
    if (m_text.size() > XmlReadLimits::kMaxLength) return refuse();
    if (!XmlPlatformInit()) {
        m_errors = u"Parser Fatal Error:the XML platform is not available\n";
        return false;
    }
    try {
        // The parser reads the document as UTF-16, whatever its declaration names. Its name is
        // given wide: a narrow one goes through the local code page's transcoder on every parse.
        static const std::u16string kVersion11 = u"<?xml version=\"1.1\"?>";
        // Only a text that starts with "<?xml" counts as declared; a second declaration in front
        // of it would be malformed.
        const bool declared = m_controlReferences && m_text.rfind(u"<?xml", 0) != 0;
        const std::u16string text = declared ? kVersion11 + m_text : std::u16string();
        const std::u16string& parsed = declared ? text : m_text;
        // The source reads the string's own memory, so parsed has to outlive the parse. The length
        // is in bytes: 10 code units make 20.
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(parsed.data()),
                                     parsed.size() * sizeof(char16_t), u"document", false);
        source.setEncoding(xc::XMLUni::fgUTF16LEncodingString);
        Handler handler(*this);
        // Entities a document declares for itself expand a few times at most: none of the
        // documents read here needs them, and nested ones multiply.
        xc::SecurityManager security;
        security.setEntityExpansionLimit(XmlReadLimits::kMaxEntityExpansions);
        // Declared after source, handler and security so that it is destroyed before them, taking
        // the parser's pointers to them away while they still exist.
        ParserLease lease;
        BoundedSaxParser& parser = lease.Get();
        parser.setValidationScheme(xc::SAXParser::Val_Never);
        // Names arrive as written, prefix included, so "a:b" stays one name.
        parser.setDoNamespaces(false);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setSecurityManager(&security);
        parser.setEntityResolver(&handler);
        parser.setDocumentHandler(&handler);
        parser.setErrorHandler(&handler);
        parser.parse(source);
        // Also reached when the handler merely collected errors; the parser is then kept for the
        // next document.
        lease.Done();
    } catch (const XmlOverLimit&) {
        return refuse();
    } catch (...) {
        // Errors the handler collected before the exception say more, so they are not replaced.
        if (m_errors.empty()) m_errors = u"Parser Fatal Error:the parser failed\n";
    }
    // Elements a fault left open join their parents, so GetTop is the root of what was read.
    m_builder.CloseAll();
    return m_errors.empty();
}

// ---- numbers ----

std::u16string XmlNumber(int32_t value) { return FromAscii(std::to_string(value).c_str()); }
std::u16string XmlNumber(uint32_t value) { return FromAscii(std::to_string(value).c_str()); }

std::u16string XmlNumber(double value)
{
    // "%f" without the locale: six decimals, "." always.
    char buffer[400];
    // The longest fixed form of a double is a sign, 309 digits, the point and 6 decimals, 317
    // characters, so the buffer suffices. One place is held back because to_chars writes no
    // terminator. 1.5 gives "1.500000".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6);
    if (ec != std::errc()) return u"0.000000";
    *end = '\0';
    return FromAscii(buffer);
}
