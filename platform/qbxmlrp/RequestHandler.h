// The request side of the service: a qbXML request document is read with a SAX parser (no DTD
// and no external entity is ever loaded; size, depth and element count are bounded), checked
// against the table of its request kind (element order, required elements, value forms), and
// carried out against a company file. A document that fails any of this is refused whole.
#pragma once

#include "platform/qbxmlrp/CompanyFile.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::qbxmlrp {

// The text the package gives for any request document it cannot read.
inline constexpr const char* kParseErrorText = "QuickBooks found an error when parsing the provided XML text stream.";

inline constexpr size_t kMaxRequestBytes = 4 * 1024 * 1024;
inline constexpr int kMaxRequestDepth = 32;
inline constexpr size_t kMaxRequestElements = 200000;

// A refused document; what() says why (for the service's own log, never sent to the peer).
class RequestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct XmlNode {
    std::string name;
    std::string text; // Windows-1252 bytes
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;
    // Filled for references once resolved against the company file.
    std::string refListId, refFullName;

    const XmlNode* Child(std::string_view childName) const;
    std::string Attribute(const std::string& attributeName) const;
};

// Reads and checks a whole request document; throws RequestRefused.
XmlNode ParseRequest(const std::string& document);

struct Answer {
    std::string response;
    int32_t status = 0; // the status code of the first answer
};

// Carries out a document read by ParseRequest inside the caller's transaction; each add or query is
// a unit of it that a refusal undoes alone.
Answer HandleRequest(CompanyFile& file, XmlNode document);

} // namespace platform::qbxmlrp
