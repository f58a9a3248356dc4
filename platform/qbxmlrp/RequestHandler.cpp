/*
 * Turns a QBXML request document into a checked tree, carries its requests out against a company
 * file and writes the response document. Xerces SAX callbacks build the tree as Windows-1252 text
 * in the document's arena; the whole tree is then checked against constexpr tables before any
 * request runs. Execution resolves references in place, stores or looks up records and appends one
 * response per request. The tree, the resolved references and their text all live in the arena, so
 * the document must outlive the run. Large texts reuse room kept by each thread, and with an
 * answer spool, long transaction lines go to spools.
 */
#include "platform/qbxmlrp/RequestHandler.h"

#include "platform/base/base.h"
#include "platform/qbxmlrp/Spool.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DeclHandler.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform::qbxmlrp {

namespace xc = XERCES_CPP_NAMESPACE;

// The bytes come uninitialised and unaligned, and the caller fills them. Room that is not used in
// the end stays taken until the arena releases its blocks.
char* Arena::Chars(size_t size) { return static_cast<char*>(Take(size, 1)); }

// The copy has no terminating zero, so callers must go by the view's length. Empty text takes
// nothing from the arena and gives a view with a null pointer.
std::string_view Arena::Store(std::string_view text)
{
    if (text.empty()) return {};
    char* copy = static_cast<char*>(Take(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

namespace {

// The ordinary unit of allocation. Take gives anything above a quarter of it, 65,536 bytes with
// its alignment, an allocation of its own, so a block left for a new one has less than a quarter
// of its room still free.
constexpr size_t kBlock = 256 * 1024;

// Blocks a thread's arenas gave back, for the next document it reads: a large request would
// otherwise take fresh memory from the system, page by page, every time.
std::vector<std::unique_ptr<std::byte[]>>& SpareBlocks()
{
    // Being per thread, the list needs no lock. Blocks join the list of the thread that releases
    // the arena, whichever thread filled it.
    thread_local std::vector<std::unique_ptr<std::byte[]>> spare;
    return spare;
}
// Caps what an idle thread holds on to: 32 blocks of 256 KiB are 8 MiB. Blocks beyond that are
// freed.
constexpr size_t kMaxSpareBlocks = 32;

} // namespace

// The arena's own blocks are released first, so views into them end here. Views into the other
// arena stay good, because the blocks change owner without moving. Its cursor is set to null and
// zero so that it cannot hand out room in blocks it no longer owns.
Arena& Arena::operator=(Arena&& other) noexcept
{
    if (this != &other) {
        Release();
        m_blocks = std::move(other.m_blocks);
        m_large = std::move(other.m_large);
        m_next = std::exchange(other.m_next, nullptr);
        m_left = std::exchange(other.m_left, 0);
    }
    return *this;
}

Arena::~Arena() { Release(); }

// Offers the ordinary blocks to the thread's spare list and frees the rest. The large pieces are
// simply freed, since Take expects each spare block to be exactly kBlock bytes long. It runs from
// the destructor and from the noexcept move, so a failed push_back must not escape.
void Arena::Release()
{
    auto& spare = SpareBlocks();
    try {
        for (auto& block : m_blocks)
            if (spare.size() < kMaxSpareBlocks) spare.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        // The blocks not kept are freed below.
    }
    // Entries moved to the spare list are null by now, so clearing frees only the blocks that were
    // not kept.
    m_blocks.clear();
    m_large.clear();
    m_next = nullptr;
    m_left = 0;
}

// Cuts the next piece from the current block, or opens a new block when the piece does not fit.
// Pieces are not given back one by one; they last until Release.
void* Arena::Take(size_t size, size_t alignment)
{
    // The bytes to skip so that the piece starts on a multiple of alignment. With an address that
    // leaves 5 modulo 8, the pad is (8 - 5) % 8 = 3; the outer modulo turns a full 8 into 0 when
    // the address is already aligned.
    size_t pad = (alignment - reinterpret_cast<uintptr_t>(m_next) % alignment) % alignment;
    if (m_next && pad + size <= m_left) {
        std::byte* at = m_next + pad;
        m_next = at + size;
        m_left -= pad + size;
        return at;
    }
    // A large piece leaves the current block and its cursor untouched, so the smaller pieces that
    // follow still use the room left there. The allocation is longer by alignment, which leaves
    // space to move the start up to an aligned address.
    if (size + alignment > kBlock / 4) {
        m_large.push_back(std::make_unique_for_overwrite<std::byte[]>(size + alignment));
        std::byte* at = m_large.back().get();
        return at + (alignment - reinterpret_cast<uintptr_t>(at) % alignment) % alignment;
    }
    // Reached when the current block is too full, or when there is none yet. What was left in the
    // old block is not used again, though the block stays owned and the pieces in it stay valid.
    auto& spare = SpareBlocks();
    if (!spare.empty()) {
        m_blocks.push_back(std::move(spare.back()));
        spare.pop_back();
    } else {
        m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlock));
    }
    m_next = m_blocks.back().get();
    m_left = kBlock;
    // The pad must be worked out again, as the one above belonged to the old block's address. Size
    // plus alignment is at most a quarter of a block here, so the piece fits for certain.
    pad = (alignment - reinterpret_cast<uintptr_t>(m_next) % alignment) % alignment;
    std::byte* at = m_next + pad;
    m_next = at + size;
    m_left -= pad + size;
    return at;
}

// Gives the first child of that name, or null when there is none. Later children of the same name
// are not reached this way; elements that may repeat have to be walked through children.
const XmlNode* XmlNode::Child(std::string_view childName) const
{
    for (const XmlNode& child : children)
        if (child.name == childName) return &child;
    return nullptr;
}

// An absent attribute and one with an empty value both give an empty view. Where the difference
// matters, as for requestID in AppendResponse, the attributes are walked instead.
std::string_view XmlNode::Attribute(std::string_view attributeName) const
{
    for (const auto& [name, value] : attributes)
        if (name == attributeName) return value;
    return {};
}

namespace {

// --- Reading --------------------------------------------------------------------------------

// The company file keeps Windows-1252 text: a character it cannot hold becomes '?'. Appends to out;
// plain ASCII, the usual text, is copied as it is.
void AppendBytes(std::string& out, const XMLCh* text, size_t length)
{
    // The string is first lengthened by one byte per UTF-16 unit, which is exact for ASCII, and
    // then filled in place.
    const size_t start = out.size();
    out.resize(start + length);
    char* to = out.data() + start;
    for (size_t i = 0; i < length; ++i) {
        // At the first character outside ASCII the string is cut back to what was copied, and the
        // whole remainder is converted in one call. A surrogate pair is not split by this, because
        // its first half is already above 0x80.
        if (text[i] >= 0x80) {
            out.resize(start + i);
            out += Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text + i), length - i));
            return;
        }
        to[i] = static_cast<char>(text[i]);
    }
}

// The XML white space test on the parser's UTF-16 text. Empty text counts as blank.
bool BlankChars(const XMLCh* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
    return true;
}
std::string Bytes(const XMLCh* text, size_t length)
{
    std::string out;
    AppendBytes(out, text, length);
    return out;
}
std::string Bytes(const XMLCh* text) { return Bytes(text, xc::XMLString::stringLen(text)); }

// Builds the tree in the document's arena: an open element's text and children gather in the
// frame of its depth (frames keep their room from one element to the next) and go to the arena,
// each in one piece, when it ends.
class TreeBuilder : public xc::DefaultHandler {
public:
    explicit TreeBuilder(XmlDocument& document) : m_document(document) {}

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xc::Attributes& attributes) override
    {
        // Counted over the whole document and checked as each element opens, so an oversized
        // document is refused before the rest of it is parsed or stored.
        if (++m_elements > kMaxRequestElements) throw RequestRefused("too many elements");
        // Bounds the frames kept here as well as the recursion of the functions that later walk
        // the tree.
        if (m_depth >= static_cast<size_t>(kMaxRequestDepth)) throw RequestRefused("nested too deeply");
        if (m_depth == 0) {
            if (m_seenRoot) throw RequestRefused("second root");
            m_seenRoot = true;
        }
        // Frames are added but not removed, so an element reuses the buffers of the last one at
        // its depth. The reference is taken after the growth, which may move the frames.
        if (m_frames.size() == m_depth) m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.node = {};
        frame.node.name = Store(qname, xc::XMLString::stringLen(qname));
        frame.text.clear();
        frame.direct = {};
        frame.children.clear();
        if (const XMLSize_t count = attributes.getLength()) {
            // The attributes gather in a vector shared by all elements and go to the arena as one
            // array, since the node holds a view of them and not the vector.
            m_attributes.clear();
            for (XMLSize_t i = 0; i < count; ++i) {
                const XMLCh* name = attributes.getQName(i);
                const XMLCh* value = attributes.getValue(i);
                XmlAttribute attribute;
                attribute.name = Store(name, xc::XMLString::stringLen(name));
                attribute.value = Store(value, xc::XMLString::stringLen(value));
                m_attributes.push_back(attribute);
            }
            frame.node.attributes = m_document.arena.Store(std::span<const XmlAttribute>(m_attributes));
        }
    }
    // Children end before their parent, so the tree is finished from the bottom up: a child's node
    // is complete, with its own text and children in the arena, when it is copied into its
    // parent's frame. The root ends at depth zero and becomes the document's root.
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        Frame& frame = m_frames[--m_depth];
        // Text that came in one piece is already in the arena and only its view is kept; text
        // gathered from several pieces is stored now.
        frame.node.text = frame.text.empty() ? frame.direct : m_document.arena.Store(frame.text);
        frame.node.children = m_document.arena.Store(std::span<const XmlNode>(frame.children));
        if (m_depth == 0)
            m_document.root = frame.node;
        else
            m_frames[m_depth - 1].children.push_back(frame.node);
    }
    // The parser may deliver one text in several calls. For pieces "A", "&" and "B", the first
    // goes to the arena as direct, the second moves it to the frame's text and makes "A&", and the
    // third makes "A&B", which endElement stores.
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (m_depth == 0) return;
        Frame& frame = m_frames[m_depth - 1];
        // White space between child elements means nothing: an element with children is checked
        // only for text that is not blank.
        if (!frame.children.empty() && BlankChars(chars, length)) return;
        // The usual text comes whole and goes straight to the arena; more of it joins it in the frame.
        if (frame.text.empty() && frame.direct.empty()) {
            frame.direct = Store(chars, length);
            return;
        }
        // Second piece of the text: what was put in the arena is copied to the frame, and from
        // here on direct stays empty so that endElement takes the gathered text.
        if (!frame.direct.empty()) {
            frame.text.assign(frame.direct);
            frame.direct = {};
        }
        AppendBytes(frame.text, chars, length);
    }
    // Entity declarations of an internal subset would let a document grow itself; none is taken.
    void internalEntityDecl(const XMLCh* const, const XMLCh* const) override
    {
        throw RequestRefused("entity declaration");
    }
    void externalEntityDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        throw RequestRefused("entity declaration");
    }
    // Element declarations are let through; they bring no text or attribute into the document.
    void elementDecl(const XMLCh* const, const XMLCh* const) override {}
    void attributeDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const, const XMLCh* const,
                       const XMLCh* const) override
    {
        throw RequestRefused("attribute declaration");
    }
    // Nothing outside the document is ever read: the DOCTYPE's system id resolves to nothing.
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        // The parser takes ownership of the returned source and deletes it, so a new one is made
        // for each call. Its bytes are static and its length is zero.
        static const XMLByte kNothing[] = "";
        return new xc::MemBufInputSource(kNothing, 0, "none");
    }
    // Both recoverable and fatal parser errors end the document as a refusal that carries the
    // parser's own message. The exception passes through the parser, which is why ReadTree
    // discards its reader afterwards.
    void error(const xc::SAXParseException& e) override { throw RequestRefused(Bytes(e.getMessage())); }
    void fatalError(const xc::SAXParseException& e) override { throw RequestRefused(Bytes(e.getMessage())); }

private:
    // What is known of an open element until its end tag. At most one of direct and text is in use
    // at a time, and the node's own views are filled in when it ends.
    struct Frame {
        XmlNode node;
        std::string_view direct; // the text while it came in one piece
        std::string text;
        std::vector<XmlNode> children;
    };

    std::string_view Store(const XMLCh* text, size_t length)
    {
        // Plain ASCII, the usual text, goes straight to the arena (the room is given up otherwise).
        char* to = m_document.arena.Chars(length);
        // Copies until the first character that is not ASCII. When there is one, the text is
        // converted from its start in m_scratch, because the converted length is known only
        // afterwards.
        size_t i = 0;
        for (; i < length && text[i] < 0x80; ++i) to[i] = static_cast<char>(text[i]);
        if (i == length) return {to, length};
        m_scratch.clear();
        AppendBytes(m_scratch, text, length);
        return m_document.arena.Store(m_scratch);
    }

    XmlDocument& m_document;
    std::vector<Frame> m_frames; // by depth
    // The number of open elements, so the innermost one is at m_frames[m_depth - 1].
    size_t m_depth = 0;
    std::vector<XmlAttribute> m_attributes;
    std::string m_scratch;
    // Elements seen in the whole document, open or closed; it does not go down.
    size_t m_elements = 0;
    bool m_seenRoot = false;
};

// Every entry that makes a reader or a source calls this first. The once_flag makes the setup
// happen a single time even when several threads begin together.
void InitializeXerces()
{
    static std::once_flag once;
    std::call_once(once, [] { xc::XMLPlatformUtils::Initialize(); });
}

// A reader set up for request documents: no validation, no namespaces, no schema, nothing loaded
// from outside.
std::unique_ptr<xc::SAX2XMLReader> NewReader()
{
    std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xc::XMLUni::fgXercesSchema, false);
    // Stops the parser from opening a system id by itself when the resolver gives it nothing.
    // Together with the external DTD switched off above, this keeps the document to its own bytes.
    reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    return reader;
}

using More = std::function<size_t(char*, size_t)>;

// A document's bytes as they come, no more than a request may hold.
class StreamBytes : public xc::BinInputStream {
public:
    // Keeps a reference to the callback, not a copy, so the callback must live as long as the
    // parse.
    explicit StreamBytes(const More& more) : m_more(more) {}
    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte* const to, const XMLSize_t maxToRead) override
    {
        // The callback fills at most maxToRead bytes and returns how many it wrote. Zero tells the
        // parser that the document has ended.
        const size_t n = m_more(reinterpret_cast<char*>(to), maxToRead);
        m_position += n;
        // The total is tested after each read, so the size need not be known beforehand. One read
        // may pass the limit, but its bytes are refused before the parser gets them.
        if (m_position > kMaxRequestBytes) throw RequestRefused("document too large");
        return n;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    const More& m_more;
    XMLFilePos m_position = 0;
};

class StreamSource : public xc::InputSource {
public:
    explicit StreamSource(const More& more) : xc::InputSource("request"), m_more(more) {}
    // The parser asks for the stream once it starts and owns the object it gets.
    xc::BinInputStream* makeStream() const override { return new StreamBytes(m_more); }

private:
    const More& m_more;
};

// Xerces is set up (InitializeXerces) before the source is made.
XmlDocument ReadTree(const xc::InputSource& source)
{
    // One reader a thread, made again after a document it refused.
    thread_local std::unique_ptr<xc::SAX2XMLReader> reader;
    // Building a reader is costly next to parsing a small document, so the thread keeps one. An
    // exception leaves it in the middle of a parse, so each catch below drops it and the next
    // document starts with a new one.
    if (!reader) reader = NewReader();
    XmlDocument document;
    TreeBuilder builder(document);
    // One builder serves in all four roles, and the reader keeps plain pointers to it. That is why
    // they are set for each document and taken off again at the end.
    reader->setContentHandler(&builder);
    reader->setErrorHandler(&builder);
    reader->setEntityResolver(&builder);
    reader->setDeclarationHandler(&builder);
    try {
        reader->parse(source);
    } catch (const xc::XMLException& e) {
        // Bytes copies the message out of the exception, so the refusal does not depend on the
        // parser's objects.
        reader.reset();
        throw RequestRefused(Bytes(e.getMessage()));
    } catch (const xc::SAXException& e) {
        reader.reset();
        throw RequestRefused(Bytes(e.getMessage()));
    } catch (...) {
        // Refusals thrown by the builder or by the byte stream arrive here and go on unchanged.
        reader.reset();
        throw;
    }
    // The builder is a local of this call while the reader outlives it, so no pointer to the
    // builder may stay behind.
    reader->setContentHandler(nullptr);
    reader->setErrorHandler(nullptr);
    reader->setEntityResolver(nullptr);
    reader->setDeclarationHandler(nullptr);
    return document;
}

// --- Request tables -------------------------------------------------------------------------

enum class Form : uint8_t { Agg, Str, Id, Bool, Amt, Price, Quan, Pct, Date, DateTime, Int, AccountType, JobStatus,
                            ActiveStatus };
// Bits of El::flags: kReq marks an element that must be present, kRep one that may come more than
// once in a row. They combine, as for the ItemSalesTaxRef of a sales tax group, which needs one or
// more.
enum : uint8_t { kReq = 1, kRep = 2 };

// One element a parent may hold. CheckChildren reads a table of these as a sequence, so the order
// of the entries is part of the rule. The limit counts bytes and applies to Form::Str alone, with
// 0 meaning no limit; children is used only with Form::Agg.
struct El {
    std::string_view name;
    Form form;
    int limit = 0;
    uint8_t flags = 0;
    std::span<const El> children = {};
};

// The two ways to name a record. Neither is marked required, because CheckChildren knows this
// table by its address and asks for exactly one child. A copy of the table under another name
// would lose that check.
constexpr El kRef[] = {{"ListID", Form::Id}, {"FullName", Form::Str, 209}};
constexpr El kAddress[] = {{"Addr1", Form::Str, 41}, {"Addr2", Form::Str, 41}, {"Addr3", Form::Str, 41},
                           {"City", Form::Str, 31},  {"State", Form::Str, 21}, {"PostalCode", Form::Str, 13},
                           {"Country", Form::Str, 31}};
// Describes a reference element. Its name must end in Ref, since the answering code recognises
// references by that ending.
constexpr El Ref(const char* name, uint8_t flags = 0) { return {name, Form::Agg, 0, flags, kRef}; }
constexpr El Address(const char* name) { return {name, Form::Agg, 0, 0, kAddress}; }

// The order of the entries is the order the request must follow. An element added in the wrong
// place would make correct requests fail with "unexpected" or "missing".
constexpr El kAccountAdd[] = {
    {"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, Ref("ParentRef"),
    {"AccountType", Form::AccountType, 0, kReq}, {"DetailAccountType", Form::Str, 50}, {"AccountNumber", Form::Str, 7},
    {"BankNumber", Form::Str, 25}, {"Desc", Form::Str, 200}, {"OpenBalance", Form::Amt},
    {"OpenBalanceDate", Form::Date}, {"TaxLineID", Form::Int}};

constexpr El kCustomerAdd[] = {
    {"Name", Form::Str, 41, kReq}, {"IsActive", Form::Bool}, Ref("ParentRef"), {"CompanyName", Form::Str, 41},
    {"Salutation", Form::Str, 15}, {"FirstName", Form::Str, 25}, {"MiddleName", Form::Str, 5},
    {"LastName", Form::Str, 25}, {"Suffix", Form::Str, 10}, Address("BillAddress"), Address("ShipAddress"),
    {"PrintAs", Form::Str, 41}, {"Phone", Form::Str, 21}, {"Mobile", Form::Str, 21}, {"Pager", Form::Str, 21},
    {"AltPhone", Form::Str, 21}, {"Fax", Form::Str, 21}, {"Email", Form::Str, 1023}, {"Contact", Form::Str, 41},
    {"AltContact", Form::Str, 41}, Ref("CustomerTypeRef"), Ref("TermsRef"), Ref("SalesRepRef"),
    {"Balance", Form::Amt}, {"OpenBalance", Form::Amt}, {"OpenBalanceDate", Form::Date}, Ref("SalesTaxCodeRef"),
    Ref("ItemSalesTaxRef"), {"ResaleNumber", Form::Str, 15}, {"AccountNumber", Form::Str, 99},
    {"CreditLimit", Form::Amt}, Ref("PreferredPaymentMethodRef"), {"JobStatus", Form::JobStatus},
    {"JobStartDate", Form::Date}, {"JobProjectedEndDate", Form::Date}, {"JobEndDate", Form::Date},
    {"JobDesc", Form::Str, 99}, Ref("JobTypeRef"), {"Notes", Form::Str, 4095}};

// Required entries inside an optional aggregate bind only when the aggregate is there: an item may
// leave SalesOrPurchase out, but once it gives it, AccountRef must be in it.
constexpr El kSalesOrPurchase[] = {{"Desc", Form::Str, 4095}, {"Price", Form::Price}, {"PricePercent", Form::Pct},
                                   Ref("AccountRef", kReq)};
constexpr El kSalesAndPurchase[] = {
    {"SalesDesc", Form::Str, 4095}, {"SalesPrice", Form::Price}, Ref("IncomeAccountRef", kReq),
    {"PurchaseDesc", Form::Str, 4095}, {"PurchaseCost", Form::Price}, Ref("ExpenseAccountRef", kReq),
    Ref("PrefVendorRef")};
// Shared by the non-inventory, service and other charge items. AddList compares the table's
// address to decide on the layout of the answer, so splitting this table means changing that test
// too.
constexpr El kSalesItemAdd[] = {
    {"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, Ref("ParentRef"), Ref("SalesTaxCodeRef"),
    {"SalesOrPurchase", Form::Agg, 0, 0, kSalesOrPurchase}, {"SalesAndPurchase", Form::Agg, 0, 0, kSalesAndPurchase}};
constexpr El kInventoryAdd[] = {
    {"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, Ref("ParentRef"), Ref("SalesTaxCodeRef"),
    {"SalesDesc", Form::Str, 4095}, {"SalesPrice", Form::Price}, Ref("IncomeAccountRef", kReq),
    {"PurchaseDesc", Form::Str, 4095}, {"PurchaseCost", Form::Price}, Ref("COGSAccountRef", kReq),
    Ref("PrefVendorRef"), Ref("AssetAccountRef", kReq), {"ReorderPoint", Form::Quan}, {"QuantityOnHand", Form::Quan},
    {"TotalValue", Form::Amt}, {"InventoryDate", Form::Date}};
constexpr El kSubtotalAdd[] = {{"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, {"ItemDesc", Form::Str, 4095}};
constexpr El kDiscountAdd[] = {
    {"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, Ref("ParentRef"), {"ItemDesc", Form::Str, 4095},
    Ref("SalesTaxCodeRef"), {"DiscountRate", Form::Price}, {"DiscountRatePercent", Form::Pct}, Ref("AccountRef", kReq)};
constexpr El kSalesTaxAdd[] = {{"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, {"ItemDesc", Form::Str, 4095},
                               {"TaxRate", Form::Pct}, Ref("TaxVendorRef")};
constexpr El kPaymentAdd[] = {{"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, {"ItemDesc", Form::Str, 4095},
                              Ref("DepositToAccountRef"), Ref("PaymentMethodRef")};
constexpr El kSalesTaxGroupAdd[] = {{"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool},
                                    {"ItemDesc", Form::Str, 4095}, Ref("ItemSalesTaxRef", kReq | kRep)};
constexpr El kGroupLine[] = {Ref("ItemRef"), {"Quantity", Form::Quan}};
constexpr El kGroupAdd[] = {{"Name", Form::Str, 31, kReq}, {"IsActive", Form::Bool}, {"ItemDesc", Form::Str, 4095},
                            {"IsPrintItemsInGroup", Form::Bool}, {"ItemGroupLine", Form::Agg, 0, kRep, kGroupLine}};

// The order here agrees with kLineOrder in AddTxn, which lets AppendOrdered write a line in a
// single pass. A new element must be added to both, or it will be missing from the stored line.
constexpr El kEstimateLine[] = {
    Ref("ItemRef"), {"Desc", Form::Str, 4095}, {"Quantity", Form::Quan}, {"Rate", Form::Price},
    {"RatePercent", Form::Pct}, Ref("ClassRef"), {"Amount", Form::Amt}, Ref("SalesTaxCodeRef"),
    {"MarkupRate", Form::Price}, {"MarkupRatePercent", Form::Pct}};
constexpr El kEstimateGroup[] = {Ref("ItemGroupRef", kReq), {"Desc", Form::Str, 4095}, {"Quantity", Form::Quan}};
// Single lines all come before line groups, because each of the two is one repeatable entry. A
// single line after a group is refused as unexpected.
constexpr El kEstimateAdd[] = {
    Ref("CustomerRef", kReq), Ref("ClassRef"), Ref("TemplateRef"), {"TxnDate", Form::Date},
    {"RefNumber", Form::Str, 11}, Address("BillAddress"), Address("ShipAddress"), {"PONumber", Form::Str, 25},
    Ref("TermsRef"), {"DueDate", Form::Date}, Ref("SalesRepRef"), {"FOB", Form::Str, 13}, Ref("ItemSalesTaxRef"),
    {"Memo", Form::Str, 4095}, Ref("CustomerMsgRef"), {"IsToBePrinted", Form::Bool}, Ref("CustomerSalesTaxCodeRef"),
    {"EstimateLineAdd", Form::Agg, 0, kRep, kEstimateLine}, {"EstimateLineGroupAdd", Form::Agg, 0, kRep, kEstimateGroup}};

constexpr El kInvoiceLine[] = {
    Ref("ItemRef"), {"Desc", Form::Str, 4095}, {"Quantity", Form::Quan}, {"Rate", Form::Price},
    {"RatePercent", Form::Pct}, Ref("ClassRef"), {"Amount", Form::Amt}, {"ServiceDate", Form::Date},
    Ref("SalesTaxCodeRef")};
constexpr El kInvoiceGroup[] = {Ref("ItemGroupRef", kReq), {"Desc", Form::Str, 4095}, {"Quantity", Form::Quan},
                                {"ServiceDate", Form::Date}};
constexpr El kInvoiceAdd[] = {
    Ref("CustomerRef", kReq), Ref("ClassRef"), Ref("ARAccountRef"), Ref("TemplateRef"), {"TxnDate", Form::Date},
    {"RefNumber", Form::Str, 11}, Address("BillAddress"), Address("ShipAddress"), {"IsPending", Form::Bool},
    {"PONumber", Form::Str, 25}, Ref("TermsRef"), {"DueDate", Form::Date}, Ref("SalesRepRef"), {"FOB", Form::Str, 13},
    {"ShipDate", Form::Date}, Ref("ShipMethodRef"), Ref("ItemSalesTaxRef"), {"Memo", Form::Str, 4095},
    Ref("CustomerMsgRef"), {"IsToBePrinted", Form::Bool}, Ref("CustomerSalesTaxCodeRef"),
    {"InvoiceLineAdd", Form::Agg, 0, kRep, kInvoiceLine}, {"InvoiceLineGroupAdd", Form::Agg, 0, kRep, kInvoiceGroup}};

// Used for all list queries. ListID and FullName may repeat, so one query can ask for several
// records, but all ListIDs must come before the FullNames.
constexpr El kListQuery[] = {{"ListID", Form::Id, 0, kRep}, {"FullName", Form::Str, 209, kRep},
                             {"MaxReturned", Form::Int}, {"ActiveStatus", Form::ActiveStatus},
                             {"FromModifiedDate", Form::DateTime}, {"ToModifiedDate", Form::DateTime}};
constexpr El kTxnQuery[] = {{"TxnID", Form::Id, 0, kRep}, {"RefNumber", Form::Str, 11, kRep},
                            {"FullName", Form::Str, 209, kRep}, {"MaxReturned", Form::Int},
                            {"FromModifiedDate", Form::DateTime}, {"ToModifiedDate", Form::DateTime}};

// Chooses the method of Executor that carries a request out.
enum class Kind : uint8_t { ListAdd, TxnAdd, ListQuery, TxnQuery };

// Ties a request's element name to its checks and its execution. The space is the list that a
// ParentRef in the request points into and, for list requests, the list that is read or written.
// The record name is stored as the record's kind and also forms the tags of the answer.
struct RequestKind {
    const char* request; // "AccountAddRq"
    const char* body;    // "AccountAdd", or null for queries (the elements sit in the request itself)
    Kind kind;
    Space space;
    const char* record; // "Account", "ItemService", "Estimate"
    std::span<const El> table;
};

// The single list of requests that are understood: a name not found here refuses the whole
// document. Queries have a null body because their elements sit directly in the request.
// PayrollItemWage has a query only, so no add in this table makes such a record.
const RequestKind kRequests[] = {
    {"AccountAddRq", "AccountAdd", Kind::ListAdd, Space::Account, "Account", kAccountAdd},
    {"CustomerAddRq", "CustomerAdd", Kind::ListAdd, Space::Customer, "Customer", kCustomerAdd},
    {"ItemNonInventoryAddRq", "ItemNonInventoryAdd", Kind::ListAdd, Space::Item, "ItemNonInventory", kSalesItemAdd},
    {"ItemServiceAddRq", "ItemServiceAdd", Kind::ListAdd, Space::Item, "ItemService", kSalesItemAdd},
    {"ItemOtherChargeAddRq", "ItemOtherChargeAdd", Kind::ListAdd, Space::Item, "ItemOtherCharge", kSalesItemAdd},
    {"ItemInventoryAddRq", "ItemInventoryAdd", Kind::ListAdd, Space::Item, "ItemInventory", kInventoryAdd},
    {"ItemSubtotalAddRq", "ItemSubtotalAdd", Kind::ListAdd, Space::Item, "ItemSubtotal", kSubtotalAdd},
    {"ItemDiscountAddRq", "ItemDiscountAdd", Kind::ListAdd, Space::Item, "ItemDiscount", kDiscountAdd},
    {"ItemSalesTaxAddRq", "ItemSalesTaxAdd", Kind::ListAdd, Space::Item, "ItemSalesTax", kSalesTaxAdd},
    {"ItemPaymentAddRq", "ItemPaymentAdd", Kind::ListAdd, Space::Item, "ItemPayment", kPaymentAdd},
    {"ItemSalesTaxGroupAddRq", "ItemSalesTaxGroupAdd", Kind::ListAdd, Space::Item, "ItemSalesTaxGroup",
     kSalesTaxGroupAdd},
    {"ItemGroupAddRq", "ItemGroupAdd", Kind::ListAdd, Space::Item, "ItemGroup", kGroupAdd},
    {"EstimateAddRq", "EstimateAdd", Kind::TxnAdd, Space::Customer, "Estimate", kEstimateAdd},
    {"InvoiceAddRq", "InvoiceAdd", Kind::TxnAdd, Space::Customer, "Invoice", kInvoiceAdd},
    {"AccountQueryRq", nullptr, Kind::ListQuery, Space::Account, "Account", kListQuery},
    {"CustomerQueryRq", nullptr, Kind::ListQuery, Space::Customer, "Customer", kListQuery},
    {"ItemNonInventoryQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemNonInventory", kListQuery},
    {"ItemServiceQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemService", kListQuery},
    {"ItemOtherChargeQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemOtherCharge", kListQuery},
    {"ItemInventoryQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemInventory", kListQuery},
    {"ItemSubtotalQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemSubtotal", kListQuery},
    {"ItemDiscountQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemDiscount", kListQuery},
    {"ItemSalesTaxQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemSalesTax", kListQuery},
    {"ItemPaymentQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemPayment", kListQuery},
    {"ItemSalesTaxGroupQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemSalesTaxGroup", kListQuery},
    {"ItemGroupQueryRq", nullptr, Kind::ListQuery, Space::Item, "ItemGroup", kListQuery},
    {"PayrollItemWageQueryRq", nullptr, Kind::ListQuery, Space::Item, "PayrollItemWage", kListQuery},
    {"EstimateQueryRq", nullptr, Kind::TxnQuery, Space::Customer, "Estimate", kTxnQuery},
    {"InvoiceQueryRq", nullptr, Kind::TxnQuery, Space::Customer, "Invoice", kTxnQuery},
};

// Gives null for an unknown name. CheckedRequest refuses such a document, which is what lets
// Handle use the result later without testing it.
const RequestKind* FindRequest(std::string_view name)
{
    for (const RequestKind& kind : kRequests)
        if (name == kind.request) return &kind;
    return nullptr;
}

// --- Value forms ----------------------------------------------------------------------------

// A decimal number with at most 13 integer digits and at most decimals places.
bool Number(std::string_view v, int decimals)
{
    // One sign may lead and one point may appear anywhere, so ".5" and "5." both pass, while a
    // sign or a point alone fails for want of a digit.
    size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    int digits = 0, after = 0;
    bool point = false;
    for (; i < v.size(); ++i) {
        char c = v[i];
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
            if (point) ++after;
        } else {
            return false;
        }
    }
    // Integer digits are all digits less those after the point. "1234.567" has 7 digits, 3 of them
    // after the point: it passes with 5 decimals and fails with 2. The bound of 13 is what keeps
    // the 128-bit products in AddTxn from overflowing.
    return digits > 0 && digits - after <= 13 && after <= decimals;
}

// Takes exactly yyyy-mm-dd. The length is tested first so the fixed positions exist, then the
// digits, so that the conversion below needs no checks of its own.
bool DateForm(std::string_view v)
{
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    auto digits = [&](size_t from, size_t count) {
        int value = 0;
        for (size_t i = from; i < from + count; ++i) value = value * 10 + (v[i] - '0');
        return value;
    };
    const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February is allowed 29 days here and corrected by the leap year test after it. So 2000-02-29
    // passes, since 2000 divides by 400, and 1900-02-29 fails. The month is tested before it is
    // used as an index.
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

// Takes a date alone, or a date, a T and a time with an optional zone. It needs a std::string, not
// a view, because sscanf reads up to the terminating zero.
bool DateTimeForm(const std::string& v)
{
    if (v.size() < 10 || !DateForm(v.substr(0, 10))) return false;
    if (v.size() == 10) return true;
    // The values start at -1 and three conversions are the least accepted: hours, minutes and
    // seconds must all be there, while the zone, the fourth, may be missing and then stays empty.
    int h = -1, mi = -1, s = -1;
    char rest[16] = {};
    if (v[10] != 'T' || std::sscanf(v.c_str() + 11, "%2d:%2d:%2d%15s", &h, &mi, &s, rest) < 3) return false;
    if (h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return false;
    std::string zone = rest;
    return zone.empty() || zone == "Z" ||
           (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':');
}

bool OneOf(std::string_view v, std::initializer_list<const char*> values)
{
    return std::any_of(values.begin(), values.end(), [&](const char* x) { return v == x; });
}

// Lengths are counted in the Windows-1252 bytes of the tree, one per character, so an accented
// letter counts once. The 2 and 5 decimal places allowed here match the scales AddTxn passes to
// Scaled, which does not cut surplus digits: the two must change together.
bool ValueFits(const El& rule, std::string_view v)
{
    switch (rule.form) {
    case Form::Agg: return true;
    case Form::Str: return rule.limit == 0 || v.size() <= static_cast<size_t>(rule.limit);
    case Form::Id: return !v.empty() && v.size() <= 64;
    case Form::Bool: return v == "true" || v == "false";
    case Form::Amt: return Number(v, 2);
    case Form::Price:
    case Form::Quan:
    case Form::Pct: return Number(v, 5);
    case Form::Date: return DateForm(v);
    case Form::DateTime: return DateTimeForm(std::string(v));
    case Form::Int: return Number(v, 0);
    case Form::AccountType:
        return OneOf(v, {"AccountsPayable", "AccountsReceivable", "Bank", "CostOfGoodsSold", "CreditCard", "Equity",
                         "Expense", "FixedAsset", "Income", "LongTermLiability", "NonPosting", "OtherAsset",
                         "OtherCurrentAsset", "OtherCurrentLiability", "OtherExpense", "OtherIncome"});
    case Form::JobStatus: return OneOf(v, {"Awarded", "Closed", "InProgress", "None", "NotAwarded", "Pending"});
    case Form::ActiveStatus: return OneOf(v, {"ActiveOnly", "InactiveOnly", "All"});
    }
    // Reached only by a Form without a case above; its values are refused.
    return false;
}

bool Blank(std::string_view text)
{
    // The C locale's white space.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

// Children in table order: each a known element at or after the previous one, repeated only
// where the table allows, no required element skipped.
void CheckChildren(const XmlNode& node, std::span<const El> table)
{
    // An element with children may hold white space only. The builder drops blank pieces that come
    // after the first child, but those before it are still in the text.
    if (!Blank(node.text)) throw RequestRefused("text in aggregate " + std::string(node.name));
    // The index only moves forward through the table, and seen tells whether the entry it stands
    // on has been met. With City at 3 and State at 4 in an address, a City after a State runs to
    // the end of the table and is refused as unexpected.
    size_t at = 0;
    bool seen = false;
    for (const XmlNode& child : node.children) {
        while (at < table.size() && child.name != table[at].name) {
            // Leaving a required entry without having met it means that it was skipped. The same
            // test follows the loop for the entries after the last child.
            if ((table[at].flags & kReq) && !seen) throw RequestRefused("missing " + std::string(table[at].name));
            ++at;
            seen = false;
        }
        if (at == table.size()) throw RequestRefused("unexpected " + std::string(child.name) + " in " + std::string(node.name));
        const El& rule = table[at];
        if (seen && !(rule.flags & kRep)) throw RequestRefused("repeated " + std::string(child.name));
        seen = true;
        // Attributes are allowed on the request and on the message set, not on anything below
        // them.
        if (!child.attributes.empty()) throw RequestRefused("attributes on " + std::string(child.name));
        if (rule.form == Form::Agg) {
            CheckChildren(child, rule.children);
            if (rule.children.data() == kRef && child.children.size() != 1)
                throw RequestRefused("reference " + std::string(child.name) + " needs one of ListID, FullName");
        } else {
            if (!child.children.empty()) throw RequestRefused("elements inside " + std::string(child.name));
            if (!ValueFits(rule, child.text)) throw RequestRefused("bad value of " + std::string(child.name));
        }
    }
    // Starts at the entry of the last child, whose seen flag still holds, and then clears the flag
    // for the entries no child reached.
    for (; at < table.size(); ++at) {
        if ((table[at].flags & kReq) && !seen) throw RequestRefused("missing " + std::string(table[at].name));
        seen = false;
    }
}

void CheckRequest(const XmlNode& request, const RequestKind& kind)
{
    // The only attribute a request may carry is requestID, of at most 50 bytes.
    for (const auto& [name, value] : request.attributes)
        if (name != "requestID" || value.size() > 50) throw RequestRefused("attribute " + std::string(name));
    // An add holds exactly one body element and nothing else. Executor relies on this when it
    // takes children[0] without a test.
    if (kind.body) {
        if (!Blank(request.text) || request.children.size() != 1 || request.children[0].name != kind.body)
            throw RequestRefused(std::string("expected one ") + kind.body);
        if (!request.children[0].attributes.empty()) throw RequestRefused("attributes");
        CheckChildren(request.children[0], kind.table);
    } else {
        CheckChildren(request, kind.table);
    }
}

// --- Answers --------------------------------------------------------------------------------

// The reference a byte stands for in an answer: the Unicode character of the Windows-1252 byte
// ("&#8364;" for the euro sign 0x80).
const std::string& CharacterReference(unsigned char c)
{
    // The 256 texts are made once, on first use, and handed out by reference, so escaping does no
    // conversion per character.
    static const auto table = [] {
        std::array<std::string, 256> out;
        for (int b = 0; b < 256; ++b)
            out[b] = "&#" + std::to_string(static_cast<unsigned>(Cp1252ToUtf16(std::string(1, static_cast<char>(b)))[0])) + ";";
        return out;
    }();
    return table[c];
}

// The bytes an answer writes as they are: printable ASCII other than the markup characters.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    // Control characters are not plain either, so a line break inside a value is written as
    // "&#10;" and survives a parser's line end and white space handling.
    for (int c = 32; c <= 126; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return plain;
}();

void AppendEscaped(std::string& out, std::string_view text)
{
    // The start of the stretch not yet copied. For "a<b" the loop stops at index 1, copies "a",
    // adds "&lt;" and sets run to 2; the "b" is copied after the loop.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (kPlain[c]) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += CharacterReference(c);
        }
    }
    out.append(text.data() + run, text.size() - run);
}

std::string Escape(std::string_view text)
{
    std::string out;
    AppendEscaped(out, text);
    return out;
}

// The name is written as it stands and only the value is escaped. An empty value gives an opening
// and a closing tag. Neither view may point into out, since growing it can move its bytes.
void AppendElement(std::string& out, std::string_view name, std::string_view value)
{
    // The usual value needs no escaping: the element is written in one piece.
    if (std::all_of(value.begin(), value.end(), [](char c) { return kPlain[static_cast<unsigned char>(c)]; })) {
        const size_t at = out.size();
        // Two names, the value and the five characters of "<", ">", "</" and ">". For Memo and
        // "Hi" that is 8 + 2 + 5 = 15, the length of "<Memo>Hi</Memo>".
        out.resize(at + 2 * name.size() + value.size() + 5);
        char* to = out.data() + at;
        *to++ = '<';
        to = std::copy(name.begin(), name.end(), to);
        *to++ = '>';
        to = std::copy(value.begin(), value.end(), to);
        *to++ = '<';
        *to++ = '/';
        to = std::copy(name.begin(), name.end(), to);
        *to = '>';
        return;
    }
    out += '<';
    out += name;
    out += '>';
    AppendEscaped(out, value);
    out += "</";
    out += name;
    out += '>';
}

std::string Element(std::string_view name, std::string_view value)
{
    std::string out;
    AppendElement(out, name, value);
    return out;
}

// References are recognised by name alone, so any element that ends in Ref with something before
// it is treated as one everywhere in this code.
bool IsRef(const XmlNode& node) { return node.name.size() > 3 && node.name.ends_with("Ref"); }

void AppendRendered(std::string& out, const XmlNode& node)
{
    // A resolved reference is written with both ListID and FullName as the list has them,
    // whichever of the two the request gave and however it was spelled.
    if (IsRef(node) && node.ref) {
        out += '<';
        out += node.name;
        out += '>';
        AppendElement(out, "ListID", node.ref->listId);
        AppendElement(out, "FullName", node.ref->fullName);
        out += "</";
        out += node.name;
        out += '>';
        return;
    }
    if (node.children.empty()) return AppendElement(out, node.name, node.text);
    out += '<';
    out += node.name;
    out += '>';
    for (const XmlNode& child : node.children) AppendRendered(out, child);
    out += "</";
    out += node.name;
    out += '>';
}

std::string Render(const XmlNode& node)
{
    std::string out;
    AppendRendered(out, node);
    return out;
}

// Elements of the record in the order the answer gives them; computed ones first from fields.
std::string Ordered(const XmlNode& from, std::initializer_list<const char*> order,
                    const std::map<std::string, std::string>& computed)
{
    // Walks the names of the order, not the children, so the result follows the order whatever the
    // request's was. A child whose name the order lacks is left out, and a computed element
    // replaces the child of the same name.
    std::string out;
    for (const char* name : order) {
        auto it = computed.find(name);
        if (it != computed.end()) {
            out += it->second;
            continue;
        }
        for (const XmlNode& child : from.children)
            if (child.name == name) AppendRendered(out, child);
    }
    return out;
}

// The same for the lines of a transaction, appended to out: a computed element where order names
// one, else every child of that name.
struct Computed {
    std::string_view name, element;
};
void AppendOrdered(std::string& out, const XmlNode& from, std::span<const std::string_view> order,
                   std::initializer_list<Computed> computed)
{
    // The checked children stand in the order's order already: one pass over both, unless a child
    // is left over, when the general way is taken.
    const size_t start = out.size();
    // The first child not yet written. Children of a computed name are stepped over without being
    // written, so that they do not count as left over.
    size_t next = 0;
    for (std::string_view name : order) {
        auto it = std::find_if(computed.begin(), computed.end(), [&](const Computed& c) { return c.name == name; });
        if (it != computed.end()) out += it->element;
        for (; next < from.children.size() && from.children[next].name == name; ++next)
            if (it == computed.end()) AppendRendered(out, from.children[next]);
    }
    // All children found their place, so the single pass gave what the general way would.
    // Otherwise its output is cut off again and the names are searched one by one.
    if (next == from.children.size()) return;
    out.resize(start);
    for (std::string_view name : order) {
        auto it = std::find_if(computed.begin(), computed.end(), [&](const Computed& c) { return c.name == name; });
        if (it != computed.end()) {
            out += it->element;
            continue;
        }
        for (const XmlNode& child : from.children)
            if (child.name == name) AppendRendered(out, child);
    }
}

// Local time with its offset from UTC. The colon is put in by hand because strftime's %z gives the
// offset as four digits without one.
std::string Now()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string value = text; // +hhmm -> +hh:mm
    if (value.size() > 4) value.insert(value.size() - 2, ":");
    return value;
}

// The local date, used for a transaction that gives none.
std::string Today()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// Amounts are counted exactly: a number of a request as an integer of its smallest unit, sums and
// products in 128 bits (the value forms keep each number to 13 integer digits).
using Exact = __int128;

// v (a checked number form with at most decimals places) times 10^decimals.
Exact Scaled(std::string_view v, int decimals)
{
    Exact value = 0;
    int after = -1;
    bool negative = false;
    for (char c : v) {
        if (c == '-') negative = true;
        if (c == '.') after = 0;
        if (c < '0' || c > '9') continue;
        value = value * 10 + (c - '0');
        if (after >= 0) ++after;
    }
    for (int k = std::max(after, 0); k < decimals; ++k) value *= 10;
    return negative ? -value : value;
}

// value / 10^places, halves away from zero.
Exact RoundAway(Exact value, int places)
{
    Exact unit = 1;
    for (int k = 0; k < places; ++k) unit *= 10;
    Exact half = unit / 2;
    return value >= 0 ? (value + half) / unit : -((-value + half) / unit);
}

// A count of cents as the package writes an amount: "-1234.50".
std::string Money(Exact cents)
{
    const bool negative = cents < 0;
    Exact magnitude = negative ? -cents : cents;
    const int fraction = static_cast<int>(magnitude % 100);
    Exact units = magnitude / 100;
    char text[48];
    char* at = text + sizeof text;
    *--at = static_cast<char>('0' + fraction % 10);
    *--at = static_cast<char>('0' + fraction / 10);
    *--at = '.';
    // The usual amount fits 64 bits, whose division is far cheaper than 128 bits'.
    if (units <= static_cast<Exact>(UINT64_MAX)) {
        uint64_t rest = static_cast<uint64_t>(units);
        // The do loop writes at least one digit, so 5 cents become "0.05" and not ".05".
        do {
            *--at = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest > 0);
    } else {
        do {
            *--at = static_cast<char>('0' + static_cast<int>(units % 10));
            units /= 10;
        } while (units > 0);
    }
    if (negative) *--at = '-';
    return std::string(at, text + sizeof text);
}

// What a response reports. A new one stands for success, and Run leaves it so unless a query finds
// nothing.
struct Status {
    int32_t code = 0;
    std::string message = "Status OK";
};

// Code 1, a query without a match, counts as information and not as an error. Handle goes on after
// the same three codes.
const char* Severity(int32_t code) { return code == 0 || code == 1 ? "Info" : code == 500 ? "Warn" : "Error"; }

// "AccountAddRq" becomes "AccountAddRs". The name must have at least two characters, which holds
// for every request in kRequests.
std::string RsName(std::string_view rq) { return std::string(rq.substr(0, rq.size() - 2)) + "Rs"; }

// Appends the response to a request: its status, and its body when there is one.
void AppendResponse(std::string& out, const XmlNode& request, const Status& status, std::string_view body)
{
    const std::string rs = RsName(request.name);
    std::string head = "<" + rs;
    // The attributes are walked to learn whether requestID was given at all: one given empty is
    // echoed empty, and one not given is not written.
    std::string_view id = request.Attribute("requestID");
    for (const auto& [name, value] : request.attributes)
        if (name == "requestID") head += " requestID=\"" + Escape(id) + "\"";
    head += " statusCode=\"" + std::to_string(status.code) + "\" statusSeverity=\"" + Severity(status.code) +
            "\" statusMessage=\"" + Escape(status.message) + "\"";
    // A refusal or a query without a match has no body and becomes a single closed element.
    if (body.empty()) {
        out += head;
        out += " />\r\n";
        return;
    }
    // With room for the closing elements of the document too.
    out.reserve(out.size() + head.size() + body.size() + rs.size() + 64);
    out += head;
    out += ">\r\n";
    out += body;
    out += "\r\n</";
    out += rs;
    out += ">\r\n";
}

// AppendResponse of a body that is not needed after: a large one takes what out holds before it,
// in its own room, and becomes out (no second copy of it).
void AppendResponseTaking(std::string& out, const XmlNode& request, const Status& status, std::string& body)
{
    // The copy is made when the body is small or not much larger than out, where moving the rest
    // around it would save nothing.
    if (body.size() <= out.size() + 4096) return AppendResponse(out, request, status, body);
    std::string before;
    // The response is made around a one-byte marker to learn what goes before and after the body.
    // That byte cannot come from the attributes, because escaping turns it into a character
    // reference, so the last one found is the marker.
    AppendResponse(before, request, status, "\x01");
    const size_t mark = before.rfind('\x01');
    body.insert(0, before.substr(0, mark));
    // The inserts run backwards: first the response's opening goes before the body, then all of
    // out before that. After the swap the body's string keeps out's old room for the next use.
    body.insert(0, out);
    body.append(before, mark + 1);
    out.swap(body);
    body.clear();
}

// About the room an element takes in an answer (references with their ListID added): how much to
// reserve.
size_t SizeHint(const XmlNode& node)
{
    size_t text = 0;
    for (const char c : node.text) {
        const auto byte = static_cast<unsigned char>(c);
        // Characters that need escaping are counted at the length of their numeric reference, so
        // the estimate does not fall short for text full of them.
        text += kPlain[byte] ? 1 : CharacterReference(byte).size();
    }
    // Two names, five markup characters and the text, as in AppendElement. A reference gets 64
    // more because its answer holds a ListID that the request may not have given.
    size_t size = 2 * node.name.size() + 5 + text + (IsRef(node) ? 64 : 0);
    for (const XmlNode& child : node.children) size += SizeHint(child);
    return size;
}

// Room kept by each thread from one request to the next for the large texts of a request (its
// lines, which become its stored body, and its response): built anew each time they would take
// fresh memory from the system, page by page.
struct Buffers {
    // Each request clears these before use but keeps their room. One thread must not run two
    // requests inside each other, as both would write to the same strings.
    std::string lines, response;
};
Buffers& ThreadBuffers()
{
    thread_local Buffers buffers;
    return buffers;
}

// A refusal that ends one request, with its status.
struct Refusal {
    Status status;
};

// The list and the name the package calls it by in its messages.
struct RefTarget {
    std::optional<Space> space;
    const char* title;
};

RefTarget TargetOf(std::string_view refName, Space own)
{
    using namespace std::string_view_literals;
    // The one name whose list depends on the request: a parent is looked up in the same list the
    // new record goes to.
    if (refName == "ParentRef"sv) return {own, own == Space::Account ? "Account" : own == Space::Item ? "Item" : "Customer"};
    if (refName == "AccountRef"sv || refName == "IncomeAccountRef"sv || refName == "ExpenseAccountRef"sv ||
        refName == "COGSAccountRef"sv || refName == "AssetAccountRef"sv || refName == "ARAccountRef"sv ||
        refName == "DepositToAccountRef"sv)
        return {Space::Account, "Account"};
    if (refName == "ItemRef"sv || refName == "ItemGroupRef"sv || refName == "ItemSalesTaxRef"sv) return {Space::Item, "Item"};
    if (refName == "CustomerRef"sv) return {Space::Customer, "Customer"};
    if (refName == "TermsRef"sv) return {Space::Terms, "Terms"};
    if (refName == "SalesTaxCodeRef"sv || refName == "CustomerSalesTaxCodeRef"sv) return {Space::SalesTaxCode, "SalesTaxCode"};
    // Lists this package does not keep (classes, sales reps, vendors, ...): every reference is unknown.
    return {std::nullopt, nullptr};
}

// Gives texts such as: There is an invalid reference to QuickBooks Class "East" in the Invoice
// line.
std::string ReferenceText(std::string_view title, std::string_view name, std::string_view where)
{
    std::string text = "There is an invalid reference to QuickBooks ";
    text += title;
    text += " \"";
    text += name;
    text += "\" in the ";
    text += where;
    text += '.';
    return text;
}

// Runs the requests of one document, one after another, on one file and one arena. Run clears the
// lookups it cached, so each request sees the records added by those before it. Within a request,
// references are resolved before anything is stored, and a failure there comes back as a Refusal.
class Executor {
public:
    // answer: where a large transaction's lines go as they are made instead of being held whole
    // (null: answers are made in memory).
    Executor(CompanyFile& file, Arena& arena, Spool* answer = nullptr)
        : m_file(file), m_arena(arena), m_answer(answer)
    {
    }

    // Carries out one request, its references resolved in place; appends its response to out and
    // returns its status code.
    int32_t Run(XmlNode& request, const RequestKind& kind, std::string& out)
    {
        // References found while this request runs; the lists change only by its own add, after its
        // references are resolved.
        m_found.clear();
        for (SpaceNames& names : m_spaces) names = {};
        // Must come before any lookup, because Find decides from the full count whether to read a
        // list whole.
        CountReferences(request, kind.space);
        // Another name for the same node, not a copy: the references resolved through it stay set
        // in the document.
        XmlNode& copy = request;
        m_lines.reset();
        try {
            // This thread's response buffer. It is cleared here, so AddTxn finds its out empty and
            // can swap the finished body in.
            std::string& body = ThreadBuffers().response;
            body.clear();
            Status ok;
            m_file.Unit([&] {
                switch (kind.kind) {
                case Kind::ListAdd: body += AddList(copy.children[0], kind); break;
                case Kind::TxnAdd: AddTxn(copy.children[0], kind, body); break;
                case Kind::ListQuery: body += QueryList(copy, kind, ok); break;
                case Kind::TxnQuery: body += QueryTxn(copy, kind, ok); break;
                }
            });
            if (m_lines) {
                // The body's lines wait in their spool: the response around them goes to the answer
                // spool, with them between.
                std::string around;
                // The same one-byte marker as in AppendResponseTaking, here to split the response
                // where the body belongs.
                AppendResponse(around, request, ok, "\x01");
                const size_t mark = around.rfind('\x01');
                out.append(around, 0, mark);
                out += body;
                // The order makes the answer: the response's opening and the header go first, then
                // the lines, then the closing tags, which stay in out for the caller to write.
                // This counts on Take leaving out empty.
                m_answer->Take(out);
                m_answer->Append(*m_lines);
                m_lines.reset();
                out += m_bodyTail;
                out.append(around, mark + 1);
                if (m_answer->Error() != 0)
                    throw StoreError(std::string("cannot keep the answer beside the company file: ") +
                                     std::strerror(m_answer->Error()));
            } else {
                AppendResponseTaking(out, request, ok, body);
            }
            // A code other than 0 can come back from here too, as a query without a match sets 1
            // without throwing.
            return ok.code;
        } catch (const Refusal& refusal) {
            m_lines.reset();
            AppendResponse(out, request, refusal.status, {});
            return refusal.status.code;
        }
    }

private:
    // Fills the ListID and full name of every reference below node.
    void Resolve(XmlNode& node, Space own, const std::string& where, const std::string& lineWhere = {})
    {
        // Aggregates are entered and references are not, since a reference holds only its ListID
        // or FullName. The first reference that cannot be resolved ends the request. The line
        // text, when given, takes the place of the general one in the message.
        for (XmlNode& child : node.children) {
            if (IsRef(child))
                ResolveRef(child, own, lineWhere.empty() ? where : lineWhere);
            else if (!child.children.empty())
                Resolve(child, own, where, lineWhere);
        }
    }

    // Fills the ListID and full name of a reference.
    void ResolveRef(XmlNode& ref, Space own, std::string_view place)
    {
        RefTarget target = TargetOf(ref.name, own);
        const XmlNode* byId = ref.Child("ListID");
        const XmlNode* byName = ref.Child("FullName");
        // The checks left exactly one of the two children, so Find gets one null and one node. A
        // reference without a known list is not looked up at all.
        const ListRef* found = target.space ? Find(*target.space, byName, byId) : nullptr;
        if (!found) {
            std::string_view shown = byName ? byName->text : byId ? byId->text : std::string_view();
            std::string_view title = target.title ? target.title : ref.name.substr(0, ref.name.size() - 3);
            throw Refusal{{3140, ReferenceText(title, shown, place)}};
        }
        // Points into the document's arena, so it is good for as long as the document, also after
        // the lookup tables are cleared.
        ref.ref = found;
    }

    // The references below node, by the list they name.
    void CountReferences(const XmlNode& node, Space own)
    {
        // References to lists that are not kept are not counted, as they lead to no lookup.
        for (const XmlNode& child : node.children) {
            if (!IsRef(child)) {
                if (!child.children.empty()) CountReferences(child, own);
            } else if (std::optional<Space> space = TargetOf(child.name, own).space) {
                ++m_spaces[static_cast<size_t>(*space)].references;
            }
        }
    }

    // The record a reference names, by its full name or else its ListID; null when there is none.
    // A request that names many records of a list reads the names of the whole list at once, when
    // the list is not much longer than the references to it.
    const ListRef* Find(Space space, const XmlNode* byName, const XmlNode* byId)
    {
        SpaceNames& names = m_spaces[static_cast<size_t>(space)];
        // Decided at the first reference to each list and kept for the rest of the request, so the
        // list is counted at most once.
        if (!names.decided) {
            names.decided = true;
            // With 40 references the bound is 160: a list of 150 names is read whole, one of 161
            // or more is asked name by name. Counting up to one more than the bound is enough to
            // tell the two apart.
            const int64_t most = kWholeListFactor * names.references;
            if (names.references >= kWholeListReferences && m_file.CountLists(space, most + 1) <= most)
                LoadWholeList(names, space);
        }
        if (names.loaded) {
            // Names are compared through NameKey on both sides, here and when the table was
            // filled; ListIDs are compared as they stand.
            if (byName) {
                auto it = names.byKey.find(CompanyFile::NameKey(byName->text));
                return it == names.byKey.end() ? nullptr : &names.all[it->second];
            }
            auto it = names.byId.find(byId->text);
            return it == names.byId.end() ? nullptr : &names.all[it->second];
        }
        // The key starts with a digit for the list and an n or i for name or ListID, so equal
        // texts from different lists or of different sorts do not meet in the cache.
        m_key.assign(1, static_cast<char>('0' + static_cast<int>(space)));
        m_key += byName ? 'n' : 'i';
        m_key += byName ? byName->text : byId->text;
        auto it = m_found.find(m_key);
        if (it != m_found.end()) return it->second;
        std::optional<CompanyFile::ListNames> found =
            byName ? m_file.FindListNames(space, std::string(byName->text))
                   : m_file.FindListNamesById(space, std::string(byId->text));
        // A miss is not cached, because the caller refuses the request at once.
        if (!found) return nullptr;
        // The names found are held by a local, so their text and the ListRef itself are copied to
        // the arena before a pointer to them is kept.
        const ListRef stored{m_arena.Store(found->listId), m_arena.Store(found->fullName)};
        const ListRef* kept = m_arena.Store(std::span<const ListRef>(&stored, 1)).data();
        return m_found.emplace(m_key, kept).first->second;
    }

    std::string AddList(XmlNode& add, const RequestKind& kind)
    {
        const std::string name(add.Child("Name")->text);
        const std::string title = kind.space == Space::Account ? "Account" : kind.space == Space::Item ? "Item" : "Customer";
        // Comes first, so an unknown reference is reported before a bad or repeated name. It also
        // sets the parent's ref, which is read below.
        Resolve(add, kind.space, title);
        ListRecord record;
        record.space = kind.space;
        record.kind = kind.record;
        record.name = name;
        record.fullName = name;
        if (const XmlNode* parent = add.Child("ParentRef")) {
            std::optional<ListRecord> p = m_file.FindList(kind.space, std::string(parent->ref->fullName));
            // A record below a parent carries the whole path: "Kitchen" under "Smith" becomes
            // "Smith:Kitchen", one sublevel deeper than its parent. A customer with a parent is
            // kept as a Job.
            record.fullName = p->fullName + ":" + name;
            record.sublevel = p->sublevel + 1;
            if (kind.space == Space::Customer) record.kind = "Job";
        }
        // The colon separates the levels of a full name, so a name that held one could not be told
        // from a path.
        if (name.find(':') != std::string::npos || Blank(name))
            throw Refusal{{3020, "There was an error when saving a " + title + " list element."}};
        // The full name is compared, so the same name may stand under different parents. The check
        // comes before an id is taken and before anything is stored.
        if (m_file.FindList(kind.space, record.fullName))
            throw Refusal{{3100, "The name \"" + record.fullName + "\" of the list element is already in use."}};
        record.listId = m_file.NewId();
        const std::string now = Now();
        const XmlNode* active = add.Child("IsActive");
        // Elements the request does not give or may not decide. In Ordered they replace the add's
        // own of the same name, as with a Balance sent for a customer.
        std::map<std::string, std::string> computed = {
            {"ListID", Element("ListID", record.listId)},
            {"TimeCreated", Element("TimeCreated", now)},
            {"TimeModified", Element("TimeModified", now)},
            {"EditSequence", Element("EditSequence", std::to_string(std::time(nullptr)))},
            {"FullName", Element("FullName", record.fullName)},
            {"IsActive", Element("IsActive", active ? active->text : "true")},
            {"Sublevel", Element("Sublevel", std::to_string(record.sublevel))},
        };
        std::string body;
        if (kind.space == Space::Customer) {
            computed["Balance"] = Element("Balance", "0.00");
            computed["TotalBalance"] = Element("TotalBalance", "0.00");
            if (!add.Child("JobStatus")) computed["JobStatus"] = Element("JobStatus", "None");
            body = Ordered(add,
                           {"ListID", "TimeCreated", "TimeModified", "EditSequence", "Name", "FullName", "IsActive",
                            "ParentRef", "Sublevel", "CompanyName", "Salutation", "FirstName", "MiddleName",
                            "LastName", "Suffix", "BillAddress", "PrintAs", "Phone", "Mobile", "Pager", "AltPhone",
                            "Fax", "Email", "Contact", "AltContact", "CustomerTypeRef", "ShipAddress", "TermsRef",
                            "SalesRepRef", "Balance", "TotalBalance", "SalesTaxCodeRef", "ItemSalesTaxRef",
                            "ResaleNumber", "AccountNumber", "CreditLimit", "PreferredPaymentMethodRef", "JobStatus",
                            "JobStartDate", "JobProjectedEndDate", "JobEndDate", "JobDesc", "JobTypeRef", "Notes"},
                           computed);
        } else if (kind.space == Space::Account) {
            computed["Balance"] = Element("Balance", "0.00");
            computed["TotalBalance"] = Element("TotalBalance", "0.00");
            body = Ordered(add,
                           {"ListID", "TimeCreated", "TimeModified", "EditSequence", "Name", "FullName", "IsActive",
                            "ParentRef", "Sublevel", "AccountType", "DetailAccountType", "AccountNumber",
                            "BankNumber", "Desc", "Balance", "TotalBalance", "TaxLineID"},
                           computed);
        } else {
            // Items: the header, then the add's own elements in their order.
            std::string header = computed["ListID"] + computed["TimeCreated"] + computed["TimeModified"] +
                                 computed["EditSequence"] + Element("Name", name);
            // True for subtotal, sales tax, payment, tax group and group items, found by comparing
            // table addresses. Their tables have no ParentRef, and their records are written
            // without FullName and Sublevel.
            bool subtotalLike = kind.table.data() != kSalesItemAdd && kind.table.data() != kInventoryAdd &&
                                kind.table.data() != kDiscountAdd;
            if (!subtotalLike) header += computed["FullName"];
            header += computed["IsActive"];
            body = header;
            for (const XmlNode& child : add.children) {
                // Both are already in the header, IsActive with its default when the request left
                // it out.
                if (child.name == "Name" || child.name == "IsActive") continue;
                body += Render(child);
                // Sublevel follows the parent when there is one; the insertion below covers a
                // record without a parent.
                if (child.name == "ParentRef") body += computed["Sublevel"];
            }
            if (!subtotalLike && !add.Child("ParentRef")) {
                // Sublevel follows IsActive when the record has no parent.
                size_t at = body.find("</IsActive>") + std::strlen("</IsActive>");
                body.insert(at, computed["Sublevel"]);
            }
        }
        // The body is stored without the enclosing Ret element; this answer and QueryList each put
        // it around the same text.
        record.body = body;
        m_file.AddList(record);
        return "<" + std::string(kind.record) + "Ret>" + body + "</" + kind.record + "Ret>";
    }

    // Stores the transaction; appends its record block to out.
    void AddTxn(XmlNode& add, const RequestKind& kind, std::string& out)
    {
        const bool estimate = std::string(kind.record) == "Estimate";
        if (estimate && !m_file.SettingOn("estimates"))
            throw Refusal{{3250, "This feature is not enabled or not available in this version of QuickBooks."}};
        const std::string lineTag = estimate ? "EstimateLineAdd" : "InvoiceLineAdd";
        const std::string lineItem = estimate ? "EstimateLineItem" : "InvoiceLineItem";
        const std::string lineWhere = std::string(kind.record) + " line";
        // The lines' sales-tax codes first: with sales tax off the package takes none.
        if (!m_file.SettingOn("salestax"))
            for (const XmlNode& line : add.children)
                if (line.name == lineTag)
                    if (const XmlNode* code = line.Child("SalesTaxCodeRef")) {
                        const XmlNode* name = code->Child("FullName");
                        // Without a FullName the reference's single child is its ListID, which is
                        // shown in the message instead.
                        std::string_view shown = name ? name->text : code->children[0].text;
                        std::string text = ReferenceText(lineItem + " SalesTaxCode", shown, lineWhere);
                        if (name && (name->text == "NON" || name->text == "Non" || name->text == "non"))
                            text += "  QuickBooks error message: You can't set taxable if Sales tax is turned off or "
                                    "the item is not a taxable item type.";
                        throw Refusal{{3140, text}};
                    }
        for (XmlNode& child : add.children) {
            if (child.name == lineTag || child.name.ends_with("LineGroupAdd")) {
                Resolve(child, Space::Customer, kind.record, lineWhere);
            } else if (IsRef(child)) {
                ResolveRef(child, Space::Customer, kind.record);
            } else if (!child.children.empty()) {
                Resolve(child, Space::Customer, kind.record);
            }
        }

        // The transaction's id and its lines' ids, in that order, taken as one block.
        int64_t lineCount = 0;
        // Must select the same children as the loop that writes the lines, since each of those
        // takes one id from the block.
        for (const XmlNode& child : add.children)
            if (child.name == lineTag || child.name.ends_with("LineGroupAdd")) ++lineCount;
        // Three lines take four ids: the first becomes the transaction's and the next three go to
        // the lines in document order. They are taken after the references are resolved, so a
        // refused request uses none.
        int64_t nextId = m_file.TakeIds(1 + lineCount);
        TxnRecord record;
        record.kind = kind.record;
        record.txnId = CompanyFile::IdText(nextId++);
        const int64_t number = m_file.NextTxnNumber();
        const XmlNode* ref = add.Child("RefNumber");
        // A number the request gives is kept as text. Otherwise the transaction's running number,
        // which is taken in either case, serves as the reference number too.
        record.refNumber = ref ? ref->text : std::to_string(number);
        const std::string now = Now();

        // A line's amount is the one given, or its quantity times its rate rounded to the cent (halves
        // away from zero); the transaction's total is the sum of the line amounts it stores.
        static constexpr std::string_view kLineOrder[] = {
            "TxnLineID", "ItemRef", "Desc", "Quantity", "Rate", "RatePercent", "ClassRef", "Amount", "ServiceDate",
            "SalesTaxCodeRef", "MarkupRate", "MarkupRatePercent"};
        static constexpr std::string_view kGroupOrder[] = {"TxnLineID", "ItemGroupRef", "Desc", "Quantity",
                                                           "IsPrintItemsInGroup", "ServiceDate", "TotalAmount"};
        const std::string_view lineRet = estimate ? "EstimateLineRet" : "InvoiceLineRet";
        const std::string_view groupRet = estimate ? "EstimateLineGroupRet" : "InvoiceLineGroupRet";
        // The thread's buffer for the lines. On the path without a spool it also becomes the
        // stored body and is handed back at the end.
        std::string& lines = ThreadBuffers().lines;
        lines.clear();
        // Room for the lines as written (escaped) and what is put before and after them: a large
        // body grows into pages not yet touched instead of being copied to a larger room.
        lines.reserve(SizeHint(add) + 64 * add.children.size() + 65536);
        std::string id, amountElement;
        Exact subtotal = 0;
        auto open = [&](std::string_view tag) {
            lines += '<';
            lines += tag;
            lines += '>';
        };
        auto close = [&](std::string_view tag) {
            lines += "</";
            lines += tag;
            lines += '>';
        };
        for (const XmlNode& child : add.children) {
            if (child.name == lineTag) {
                ++record.lineCount;
                id.assign("<TxnLineID>");
                CompanyFile::AppendId(id, nextId++);
                id += "</TxnLineID>";
                amountElement.clear();
                Exact amount = 0;
                const XmlNode* quantity = nullptr;
                const XmlNode* rate = nullptr;
                // A given amount wins over quantity and rate, and is written anew with two places:
                // "5" becomes 500 cents and then "5.00". A line with no amount and without both
                // quantity and rate gets no Amount element and adds zero to the total.
                if (const XmlNode* given = child.Child("Amount")) {
                    amount = Scaled(given->text, 2);
                    AppendElement(amountElement, "Amount", Money(amount));
                } else if ((quantity = child.Child("Quantity")) && (rate = child.Child("Rate"))) {
                    // Both factors are scaled by 10^5, so their product counts units of 10^-10,
                    // and dropping 8 places leaves cents. 3 times 0.335 is 300000 * 33500 =
                    // 10050000000, which rounds to 101 cents, or 1.01. Each factor is below 10^18,
                    // so the product stays within 128 bits.
                    amount = RoundAway(Scaled(quantity->text, 5) * Scaled(rate->text, 5), 8);
                    AppendElement(amountElement, "Amount", Money(amount));
                }
                // The rounded amount is added, not the exact product, so the total agrees with the
                // amounts shown on the lines.
                subtotal += amount;
                open(lineRet);
                if (amountElement.empty())
                    AppendOrdered(lines, child, kLineOrder, {{"TxnLineID", id}});
                else
                    AppendOrdered(lines, child, kLineOrder, {{"TxnLineID", id}, {"Amount", amountElement}});
                close(lineRet);
                // Called between lines, after the closing tag, so lines holds whole elements
                // whenever it is passed on.
                SpillLines(lines);
            } else if (child.name.ends_with("LineGroupAdd")) {
                ++record.lineCount;
                id.assign("<TxnLineID>");
                CompanyFile::AppendId(id, nextId++);
                id += "</TxnLineID>";
                open(groupRet);
                AppendOrdered(lines, child, kGroupOrder,
                              {{"TxnLineID", id},
                               {"IsPrintItemsInGroup", "<IsPrintItemsInGroup>false</IsPrintItemsInGroup>"},
                               {"TotalAmount", "<TotalAmount>0.00</TotalAmount>"}});
                close(groupRet);
                SpillLines(lines);
            }
        }
        const XmlNode* date = add.Child("TxnDate");
        // Made after the lines because the totals depend on them. Sales tax is written as zero, so
        // the estimate's total and the invoice's open balance equal the subtotal.
        std::map<std::string, std::string> computed = {
            {"TxnID", Element("TxnID", record.txnId)},
            {"TimeCreated", Element("TimeCreated", now)},
            {"TimeModified", Element("TimeModified", now)},
            {"EditSequence", Element("EditSequence", std::to_string(std::time(nullptr)))},
            {"TxnNumber", Element("TxnNumber", std::to_string(number))},
            {"TxnDate", Element("TxnDate", date ? date->text : Today())},
            {"RefNumber", Element("RefNumber", record.refNumber)},
            {"Subtotal", Element("Subtotal", Money(subtotal))},
            {"SalesTaxPercentage", Element("SalesTaxPercentage", "0.00")},
            {"SalesTaxTotal", Element("SalesTaxTotal", "0.00")},
        };
        // The header's elements: the add's own, without its lines.
        std::vector<XmlNode> own;
        for (const XmlNode& child : add.children)
            if (child.name != lineTag && !child.name.ends_with("LineGroupAdd")) own.push_back(child);
        // A shallow copy whose children are the filtered list. It only views the vector own, which
        // must outlive it, and the copied nodes keep their resolved references.
        XmlNode head = add;
        head.children = own;
        std::string header;
        if (estimate) {
            computed["TotalAmount"] = Element("TotalAmount", Money(subtotal));
            header = Ordered(head,
                             {"TxnID", "TimeCreated", "TimeModified", "EditSequence", "TxnNumber", "CustomerRef",
                              "ClassRef", "TemplateRef", "TxnDate", "RefNumber", "BillAddress", "ShipAddress",
                              "PONumber", "TermsRef", "DueDate", "SalesRepRef", "FOB", "Subtotal", "ItemSalesTaxRef",
                              "SalesTaxPercentage", "SalesTaxTotal", "TotalAmount", "Memo", "CustomerMsgRef",
                              "IsToBePrinted", "CustomerSalesTaxCodeRef"},
                             computed);
        } else {
            computed["AppliedAmount"] = Element("AppliedAmount", "0.00");
            computed["BalanceRemaining"] = Element("BalanceRemaining", Money(subtotal));
            header = Ordered(head,
                             {"TxnID", "TimeCreated", "TimeModified", "EditSequence", "TxnNumber", "CustomerRef",
                              "ClassRef", "ARAccountRef", "TemplateRef", "TxnDate", "RefNumber", "BillAddress",
                              "ShipAddress", "IsPending", "PONumber", "TermsRef", "DueDate", "SalesRepRef", "FOB",
                              "ShipDate", "ShipMethodRef", "Subtotal", "ItemSalesTaxRef", "SalesTaxPercentage",
                              "SalesTaxTotal", "AppliedAmount", "BalanceRemaining", "Memo", "CustomerMsgRef",
                              "IsToBePrinted", "CustomerSalesTaxCodeRef"},
                             computed);
        }
        // An add answers with a tag such as InvoiceAddRet, while QueryTxn answers with InvoiceRet.
        const std::string tag = std::string(kind.record) + "AddRet";
        if (m_lines) {
            // Lines spilled as they were made: the record's body is the header, then the spool.
            m_lines->Take(lines);
            if (m_lines->Error() != 0)
                throw StoreError(std::string("cannot keep the answer beside the company file: ") +
                                 std::strerror(m_lines->Error()));
            // The record's body holds the header alone, and the lines go to the store as the
            // spool's pieces. In the answer too only the header is appended here; Run puts the
            // spooled lines and m_bodyTail after it.
            record.body = std::move(header);
            m_file.AddTxn(record, m_lines->Pieces());
            out += "<" + tag + ">";
            out += record.body;
            m_bodyTail = "</" + tag + ">";
            return;
        }
        // The body is the header put before the lines in the lines' own room (no second copy of
        // them), lent to the record while it is stored.
        lines.insert(0, header);
        record.body.swap(lines);
        // Returns the large room to the thread's buffer when the method is left, also by an
        // exception. It is declared after the record, so it runs before the record's strings are
        // destroyed.
        struct GiveBack {
            std::string &from, &to;
            ~GiveBack() { from.swap(to); }
        } giveBack{record.body, lines};
        m_file.AddTxn(record);
        // The kit reads an add's answer from the record block named after the request. Once
        // stored, the body becomes that block where it stands.
        record.body.insert(0, "<" + tag + ">");
        // Done only after the record is stored, so the enclosing tags are in the answer and not in
        // the company file.
        record.body += "</";
        record.body += tag;
        record.body += '>';
        if (out.empty())
            out.swap(record.body);
        else
            out += record.body;
    }

    std::string QueryList(const XmlNode& query, const RequestKind& kind, Status& status)
    {
        // Records come in the order the request names them, and one named twice is given twice.
        std::vector<ListRecord> found;
        bool selective = false;
        for (const XmlNode& child : query.children) {
            std::optional<ListRecord> r;
            if (child.name == "FullName")
                r = m_file.FindList(kind.space, std::string(child.text));
            else if (child.name == "ListID")
                r = m_file.FindListById(kind.space, std::string(child.text));
            else
                continue;
            // Set even when the lookup found nothing, so a query for unknown names ends without a
            // match and does not return the whole list.
            selective = true;
            if (r && r->kind == kind.record) found.push_back(*r);
            // Jobs sit in the customer list under their own kind, and a customer query returns
            // them as well. The two tests cannot both hold for one record, so none is added twice
            // here.
            if (r && kind.space == Space::Customer && r->kind == "Job") found.push_back(*r);
        }
        if (!selective)
            for (ListRecord& r : m_file.Lists(kind.space))
                if (r.kind == kind.record || (kind.space == Space::Customer && r.kind == "Job")) found.push_back(r);
        if (found.empty()) {
            status = {1, "A query request did not find a matching object in QuickBooks"};
            return {};
        }
        std::string body;
        // Customers and jobs share CustomerRet; other lists use the name of the record kind.
        const std::string tag = kind.space == Space::Customer ? "CustomerRet" : std::string(kind.record) + "Ret";
        for (const ListRecord& r : found) body += "<" + tag + ">" + r.body + "</" + tag + ">";
        return body;
    }

    std::string QueryTxn(const XmlNode& query, const RequestKind& kind, Status& status)
    {
        std::string body;
        const std::string tag = std::string(kind.record) + "Ret";
        for (const XmlNode& child : query.children)
            if (child.name == "RefNumber" || child.name == "FullName")
                for (const TxnRecord& t : m_file.FindTxns(kind.record, std::string(child.text)))
                    body += "<" + tag + ">" + t.body + "</" + tag + ">";
        // An empty body is the sign that no lookup matched. AppendResponse then writes a single
        // closed element with status 1.
        if (body.empty()) status = {1, "A query request did not find a matching object in QuickBooks"};
        return body;
    }

    // A request naming at least this many records of a list, in a list at most this factor longer,
    // reads the whole list's names.
    static constexpr int64_t kWholeListReferences = 32;
    static constexpr int64_t kWholeListFactor = 4;
    // What one request knows of one list: how often it refers to it, whether the way of lookup has
    // been chosen and, if the list was read whole, its names with two indexes into them. Run
    // resets it for each request.
    struct SpaceNames {
        int64_t references = 0;
        bool decided = false, loaded = false;
        std::span<ListRef> all; // in the document's arena
        std::unordered_map<std::string, size_t> byKey; // by NameKey of the full name
        std::unordered_map<std::string_view, size_t> byId; // views of all's ListIDs
    };

    void LoadWholeList(SpaceNames& names, Space space)
    {
        // The names gather in a vector because their number is not known beforehand, and then go
        // to the arena in one array. The pointers Find gives out lead into that array, which does
        // not move.
        std::vector<ListRef> all;
        m_file.ForEachListName(space, [&](std::string_view listId, std::string_view fullName) {
            all.push_back({m_arena.Store(listId), m_arena.Store(fullName)});
        });
        names.all = m_arena.Store(std::span<const ListRef>(all));
        names.byKey.reserve(names.all.size());
        names.byId.reserve(names.all.size());
        for (size_t i = 0; i < names.all.size(); ++i) {
            // If two names share a key, emplace keeps the first and passes over the later one.
            names.byKey.emplace(CompanyFile::NameKey(names.all[i].fullName), i);
            names.byId.emplace(names.all[i].listId, i);
        }
        names.loaded = true;
    }

    // With an answer spool, lines made past a piece's size go to a spool of their own (m_lines) and
    // reach the answer after the header that is made once they are all known.
    void SpillLines(std::string& lines)
    {
        // Without an answer spool the lines stay in memory however long they grow. The spool is
        // created at the first overflow, and its presence later tells AddTxn and Run that the
        // lines were spilled.
        if (!m_answer || lines.size() < CompanyFile::kPieceBytes) return;
        if (!m_lines) m_lines = std::make_unique<Spool>(m_file.Path());
        m_lines->Take(lines);
    }

    CompanyFile& m_file;
    // The document's own arena: the references found are stored there because the tree's nodes
    // point to them.
    Arena& m_arena;
    // Null when the answer is made in memory. The caller owns it and it must outlive the executor.
    Spool* m_answer;
    std::unique_ptr<Spool> m_lines; // the current transaction's lines, when spilled
    std::string m_bodyTail;         // what follows them in the answer
    // Indexed by the value of Space, so the size must grow with that enumeration.
    std::array<SpaceNames, 5> m_spaces;
    // Single lookups of the current request, used for lists that were not read whole. The key is
    // the one Find builds in m_key.
    std::unordered_map<std::string, const ListRef*> m_found;
    // Kept as a member so that its room is reused from one lookup to the next.
    std::string m_key;
};

} // namespace

namespace {

// Checks the enclosing elements and then every request before any of them runs, so a faulty last
// request refuses the document while the company file is still unchanged.
XmlDocument CheckedRequest(XmlDocument document)
{
    const XmlNode& root = document.root;
    if (root.name != "QBXML" || !root.attributes.empty() || !Blank(root.text) || root.children.size() != 1 ||
        root.children[0].name != "QBXMLMsgsRq")
        throw RequestRefused("not a request document");
    const XmlNode& messages = root.children[0];
    if (!Blank(messages.text) || messages.children.empty()) throw RequestRefused("no request");
    for (const auto& [name, value] : messages.attributes)
        if (name != "onError" || !OneOf(value, {"stopOnError", "continueOnError", "rollbackOnError"}))
            throw RequestRefused("attribute " + std::string(name));
    for (const XmlNode& request : messages.children) {
        const RequestKind* kind = FindRequest(request.name);
        if (!kind) throw RequestRefused("unknown request " + std::string(request.name));
        CheckRequest(request, *kind);
    }
    return document;
}

} // namespace

// Reads a document that is already in memory. It throws RequestRefused when the text is too long,
// is not well formed or breaks the request tables.
XmlDocument ParseRequest(const std::string& text)
{
    if (text.size() > kMaxRequestBytes) throw RequestRefused("document too large");
    InitializeXerces();
    xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "request");
    // The source reads the caller's string directly and does not copy it. This holds because the
    // parse ends before the function returns, and the tree has its own copies of the text.
    source.setCopyBufToStream(false);
    return CheckedRequest(ReadTree(source));
}

// Reads the document as the callback delivers it, without holding its text whole. The size limit
// is enforced by StreamBytes as the bytes come in.
XmlDocument ParseRequest(const More& more)
{
    InitializeXerces();
    StreamSource source(more);
    return CheckedRequest(ReadTree(source));
}

namespace {

// Appends the answer to out; with a spool, writes each response to it as it is made (out left empty).
int32_t Handle(CompanyFile& file, XmlDocument& document, std::string& out, Spool* spool)
{
    // Guards the access below against a document that did not come from ParseRequest, such as an
    // empty one.
    if (document.root.children.size() != 1) throw std::out_of_range("not a request document");
    XmlNode& messages = document.root.children[0];
    // Only continueOnError goes on after an error; a missing attribute stops as well.
    const bool stop = messages.Attribute("onError") != "continueOnError";
    Executor executor(file, document.arena, spool);
    int32_t status = 0;
    out += "<?xml version=\"1.0\" ?>\r\n<QBXML>\r\n<QBXMLMsgsRs>\r\n";
    bool first = true;
    for (XmlNode& request : messages.children) {
        const int32_t code = executor.Run(request, *FindRequest(request.name), out);
        // With a spool, each response leaves memory before the next request runs.
        if (spool) spool->Take(out);
        // The status returned is that of the first request; the later ones are found only in the
        // answer itself.
        if (first) status = code;
        first = false;
        // Stops at a code that Severity calls an error; 0, 1 and 500 let the next request run. The
        // closing tags are written in both cases, so the answer is always a complete document.
        if (stop && code != 0 && code != 1 && code != 500) break;
    }
    out += "</QBXMLMsgsRs>\r\n</QBXML>\r\n";
    if (spool) {
        spool->Take(out);
        // The spool keeps its error until asked, so one test after the last write covers the whole
        // answer.
        if (spool->Error() != 0)
            throw StoreError(std::string("cannot keep the answer beside the company file: ") +
                             std::strerror(spool->Error()));
    }
    return status;
}

} // namespace

// Takes the document by value because running it writes the resolved references into its tree. The
// answer is appended to whatever out already holds.
int32_t HandleRequest(CompanyFile& file, XmlDocument document, std::string& out)
{
    return Handle(file, document, out, nullptr);
}

int32_t HandleRequest(CompanyFile& file, XmlDocument document, Spool& answer)
{
    // A working string for the text on its way to the spool.
    std::string out;
    return Handle(file, document, out, &answer);
}

Answer HandleRequest(CompanyFile& file, XmlDocument document)
{
    Answer answer;
    answer.status = HandleRequest(file, std::move(document), answer.response);
    return answer;
}

} // namespace platform::qbxmlrp
