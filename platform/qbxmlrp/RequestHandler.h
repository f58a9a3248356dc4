// The request side of the service: a qbXML request document is read with a SAX parser (no DTD
// and no external entity is ever loaded; size, depth and element count are bounded), checked
// against the table of its request kind (element order, required elements, value forms), and
// carried out against a company file. A document that fails any of this is refused whole.
#pragma once

#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/Limits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::qbxmlrp {

class Spool;

// The text the package gives for any request document it cannot read.
inline constexpr const char* kParseErrorText = "QuickBooks found an error when parsing the provided XML text stream.";

inline constexpr int kMaxRequestDepth = 32;
// Room for the largest estimate's request: 65,514 lines of a dozen elements or more, and the
// description lines of their notes.
inline constexpr size_t kMaxRequestElements = 4000000;

// A refused document; what() says why (for the service's own log, never sent to the peer).
class RequestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Storage for the texts and nodes of one read document, released together. What it hands out
// never moves, however the arena itself is moved.
class Arena {
public:
    Arena() = default;
    Arena(Arena&& other) noexcept { *this = std::move(other); }
    Arena& operator=(Arena&& other) noexcept;
    ~Arena();

    std::string_view Store(std::string_view text);
    // Room for size chars.
    char* Chars(size_t size);
    // A copy of items, which must be trivially copyable.
    template <class T>
    std::span<T> Store(std::span<const T> items)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        if (items.empty()) return {};
        T* copy = static_cast<T*>(Take(items.size_bytes(), alignof(T)));
        std::memcpy(static_cast<void*>(copy), items.data(), items.size_bytes());
        return {copy, items.size()};
    }

private:
    void* Take(size_t size, size_t alignment);
    void Release();
    std::vector<std::unique_ptr<std::byte[]>> m_blocks; // of kBlock bytes each
    std::vector<std::unique_ptr<std::byte[]>> m_large;  // pieces larger than a block
    std::byte* m_next = nullptr;
    size_t m_left = 0;
};

struct XmlAttribute {
    std::string_view name, value;
};

// The record a reference names: its ListID and full name.
struct ListRef {
    std::string_view listId, fullName;
};

// An element of a read document; its texts and children live in the document's arena.
struct XmlNode {
    std::string_view name;
    std::string_view text; // Windows-1252 bytes
    std::span<const XmlAttribute> attributes;
    std::span<XmlNode> children;
    // Set for references once resolved against the company file; kept in the document's arena.
    const ListRef* ref = nullptr;

    const XmlNode* Child(std::string_view childName) const;
    std::string_view Attribute(std::string_view attributeName) const;
};

struct XmlDocument {
    XmlNode root;
    Arena arena;
};

// Reads and checks a whole request document; throws RequestRefused.
XmlDocument ParseRequest(const std::string& document);
// The same, the document's bytes read as they come: more(data, size) puts up to size of them in
// data and says how many, 0 at the document's end. What more throws ends the read and is thrown on.
XmlDocument ParseRequest(const std::function<size_t(char* data, size_t size)>& more);

struct Answer {
    std::string response;
    int32_t status = 0; // the status code of the first answer
};

// Carries out a document read by ParseRequest inside the caller's transaction; each add or query is
// a unit of it that a refusal undoes alone.
Answer HandleRequest(CompanyFile& file, XmlDocument document);
// The same, the answer appended to out; returns the status code of the first answer.
int32_t HandleRequest(CompanyFile& file, XmlDocument document, std::string& out);
// The same, the answer written to a spool as it is made: a large transaction's lines are never held
// whole, in the answer or on their way to the company file. Throws StoreError when the spool fails.
int32_t HandleRequest(CompanyFile& file, XmlDocument document, Spool& answer);

} // namespace platform::qbxmlrp
