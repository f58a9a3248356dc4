// The suite's small XML library: element trees shared through handles, their text form, a tree
// builder, a streaming writer and a reader over the Xerces-C SAX parser.
//
// Names, texts and attribute values are UTF-16; narrow text is Windows-1252. Texts and values
// are escaped on output (XmlEscapeText: every character above 127 and every markup character
// as a reference, characters XML forbids dropped), so every document written is well-formed.
//
// Lifetime: every node belongs to one tree store; a handle names a node and holds its store,
// so a handle to any node keeps its whole tree alive and the last handle frees every node.
// Appending a node of another tree merges that tree into this one (the other store then holds
// this one); stores only ever point one way, so there is no cycle of owners.
//
// The reader loads no DTD and resolves no external entity: a document never makes the program
// read a file or reach the network. What a document may cost is bounded: its length, the depth
// of its elements, the entity expansions of an internal subset and the text it puts into the
// tree; a document past a bound is refused whole (no tree), and the caller says so. The Xerces-C platform starts on first use and ends once,
// at XmlPlatformShutdown or at exit. Misuse of a handle raises XmlException (codes below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFile;
class XmlNode;
struct XmlTreeStore;

class XmlException : public std::exception {
public:
    enum Code : int {
        EmptyHandle = 1,     // an operation through a handle that names no node
        TextHasNoName = 4,
        NoParent = 5,
        TextHasNoChildren = 6,
        TextHasNoAttributes = 7,
        ElementHasNoText = 8,
    };
    explicit XmlException(int code);
    const char* what() const noexcept override { return m_what.c_str(); }
    int GetCode() const { return m_code; }

private:
    int m_code;
    std::string m_what;
};

using XmlAttributeMap = std::map<std::u16string, std::u16string>;

class XmlElement {
public:
    // A handle that names no node.
    XmlElement() = default;
    // A new text node (empty) when text is true, else a new element without a name.
    explicit XmlElement(bool text);
    explicit XmlElement(const std::u16string& name);
    explicit XmlElement(const char16_t* name) : XmlElement(std::u16string(name)) {}

    bool IsNull() const { return m_node == nullptr; }
    bool IsText() const;
    const std::u16string& GetName() const;
    const std::u16string& GetText() const;
    const XmlAttributeMap& GetAttributes() const;
    std::vector<XmlElement> GetChildren() const;
    XmlElement GetParent() const;
    bool HasParent() const;

    // Sets or replaces the value.
    void SetAttribute(const std::u16string& name, const std::u16string& value);
    // The child's parent becomes this element (it stays in an earlier parent's list, as the
    // caller arranged it) and is appended to this element's children.
    void AppendChild(const XmlElement& child);
    // On a text node: appended to its text. On an element: joined to a last text child, else a
    // new text child.
    void AddText(const std::u16string& text);
    // The text form (CR LF line breaks, one TAB per level, escaped texts and values).
    std::u16string ToXml(int depth) const;

    friend bool operator==(const XmlElement& a, const XmlElement& b) { return a.m_node == b.m_node; }

private:
    XmlElement(std::shared_ptr<XmlTreeStore> store, XmlNode* node);
    XmlNode& Node() const;
    XmlNode* NewNode(bool element);

    std::shared_ptr<XmlTreeStore> m_store;
    XmlNode* m_node = nullptr;

    friend class XmlTreeBuilder;
    friend class XmlWriter;
};

// The XML declaration every document starts with.
extern const char16_t* const kXmlDeclaration;

// Grows a tree through a stack of open elements.
class XmlTreeBuilder {
public:
    explicit XmlTreeBuilder(bool skipEmpty) : m_skipEmpty(skipEmpty) {}

    void BeginElement(const std::u16string& name);
    void AddText(const std::u16string& text);
    void AddAttribute(const std::u16string& name, const std::u16string& value);
    // Appends the top element to the one below; the root stays.
    void EndElement();
    void CloseAll();
    void Clear() { m_stack.clear(); }
    // The element on top (the root once everything is closed); a new element without a name
    // when the stack is empty.
    XmlElement GetTop() const;
    // The declaration, then the top element's text form.
    std::u16string GetXmlText() const;
    size_t GetDepth() const { return m_stack.size(); }

private:
    bool m_skipEmpty;
    std::vector<XmlElement> m_stack;
};

// A file for the writer: bare line feeds become CR LF, and every operation waits at most
// 500 ms for the object's lock (an operation that cannot get it does nothing and fails).
class XmlOutputFile {
public:
    XmlOutputFile();
    ~XmlOutputFile();
    XmlOutputFile(const XmlOutputFile&) = delete;
    XmlOutputFile& operator=(const XmlOutputFile&) = delete;

    // Creates the file anew.
    bool Open(const std::string& path);
    void Close();
    // True without an open file (nothing written); false after a failed write.
    bool Write(const std::string& text);
    bool IsOpen() const;

    // Tests: the lock the operations wait for.
    std::timed_mutex& Lock() { return m_mutex; }

private:
    std::unique_ptr<CFile> m_file;
    std::timed_mutex m_mutex;
};

// Writes a document into a file while building it: declaration, the root's start tag, each
// element on a line of its own behind one TAB per level (pretty), elements with text on one
// line, empty elements as "<name/>", no line break at the very end. With skip-empty, empty
// texts, values and text elements leave no trace.
class XmlWriter {
public:
    XmlWriter(bool pretty, bool skipEmpty) : m_pretty(pretty), m_skipEmpty(skipEmpty) {}

    bool Open(const std::string& path);
    void Close() { m_file.Close(); }
    void ClearStack() { m_stack.clear(); }

    void BeginElement(const std::u16string& name);
    void AddText(const std::u16string& text);
    void AddAttribute(const std::u16string& name, const std::u16string& value);
    // Ends the element on top. The root stays on the stack: ending it twice writes its end
    // tag twice, so a caller ends it once.
    void EndElement();
    void AddTextElement(const std::u16string& name, const std::u16string& value);
    void AddTextElement(const std::u16string& name, const char16_t* value) { AddTextElement(name, std::u16string(value)); }
    void AddTextElement(const std::u16string& name, int32_t value);
    void AddTextElement(const std::u16string& name, uint32_t value);
    void AddTextElement(const std::u16string& name, double value);
    // Never skipped.
    void AddTextElement(const std::u16string& name, bool value);

    size_t GetDepth() const { return m_stack.size(); }
    XmlOutputFile& GetFile() { return m_file; }

private:
    struct Entry {
        bool written = false;
        XmlElement element;
    };
    // Writes the declaration (empty stack) or the top element's start tag, once.
    void FinishStartTag();
    std::u16string Indent() const;
    void Put(const std::u16string& text);

    bool m_pretty;
    bool m_skipEmpty;
    std::vector<Entry> m_stack;
    std::string m_path;
    XmlOutputFile m_file;
};

// The bounds of a document the reader accepts.
struct XmlReadLimits {
    static constexpr size_t kMaxLength = 1u << 20;      // UTF-16 code units of the document
    static constexpr unsigned kMaxDepth = 256;          // nested elements
    static constexpr size_t kMaxEntityExpansions = 20;  // references to entities the document declares
    static constexpr size_t kMaxTreeText = 4u << 20;    // code units of text and attribute values kept
};

// Parses a document into a tree (skip-empty: empty attribute values are dropped; character
// data is trimmed at the edges of each piece and adjacent pieces join).
class XmlSaxReader {
public:
    explicit XmlSaxReader(std::u16string text);
    ~XmlSaxReader();

    // False when the parser reported any warning or error (collected in the error text) or
    // failed; the tree read so far is kept then. A document past one of XmlReadLimits is
    // refused: false, an empty tree and IsOverLimit true.
    bool Parse();
    // Reads the document by XML 1.1's rules when it has no declaration of its own, so that
    // references to control characters (&#1; to &#31;) read as those characters. The length
    // bound is the document's own.
    void AllowControlReferences(bool allow) { m_controlReferences = allow; }
    XmlElement GetTop() const { return m_builder.GetTop(); }
    const std::u16string& GetErrorText() const { return m_errors; }
    bool IsOverLimit() const { return m_overLimit; }

private:
    class Handler;
    std::u16string m_text;
    XmlTreeBuilder m_builder{true};
    std::u16string m_errors;
    bool m_overLimit = false;
    bool m_controlReferences = false;
};

class XmlDocument {
public:
    explicit XmlDocument(const std::u16string& text) : m_reader(std::make_unique<XmlSaxReader>(text)) {}
    bool Parse() { return m_reader && m_reader->Parse(); }
    XmlElement GetRoot() const { return m_reader ? m_reader->GetTop() : XmlElement(std::u16string()); }
    const std::u16string& GetErrorText() const { return m_reader->GetErrorText(); }
    bool IsOverLimit() const { return m_reader && m_reader->IsOverLimit(); }

private:
    std::unique_ptr<XmlSaxReader> m_reader;
};

// Starts the Xerces-C platform (once; later calls do nothing); true when it runs.
bool XmlPlatformInit();
// Ends it when it runs.
void XmlPlatformTerminate();
// The application's exit.
void XmlPlatformShutdown();

// Number texts of the layer: "%d", "%u" and "%f".
std::u16string XmlNumber(int32_t value);
std::u16string XmlNumber(uint32_t value);
std::u16string XmlNumber(double value);
