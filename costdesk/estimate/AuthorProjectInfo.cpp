/*
 * Turns an author and project record into a one-line XML document and back, and keeps it within
 * the length the XML reader accepts. Writing and reading share the attribute name tables, so a
 * name changed there changes both directions. CutToFit shortens the longest fields until the
 * written text fits. The CAuthorInfo functions load and save a default record through the document
 * services, and WriteAuthorInfoStream puts the XML text into a document stream.
 */
#include "costdesk/estimate/AuthorProjectInfo.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/StringRecords.h"
#include "costdesk/paragraphs/Xml.h"
#include "costdesk/model/TextHelpers.h"
#include "platform/base/base.h"

#include <functional>
#include <map>
#include <memory>

namespace {

// The position in this table is the field index in m_company, so the order must follow the field
// enumeration. The same holds for the estimate and job tables below.
const char16_t* const kCompanyNames[] = {u"profile", u"Name", u"Contact", u"Street1", u"Street2", u"City", u"State",
                                         u"Zip", u"Country", u"Phone", u"Web", u"Email", u"Fax", u"taxexemptnumber"};
const char16_t* const kEstimateNames[] = {u"EstimateID", u"EstimatorName", u"EstimatedDate", u"Comments",
                                          u"SpecialInstructions"};
const char16_t* const kJobNames[] = {u"JobName", u"Contact", u"Street1", u"Street2", u"City", u"State",
                                     u"Zip", u"Country", u"Phone", u"Web", u"Email", u"Fax"};
// Written and read customer fields (no phone), by field index.
const std::pair<int, const char16_t*> kCustomerNames[] = {
    {CAuthorProjectInfo::CustomerContact, u"Contact"}, {CAuthorProjectInfo::CustomerCompany, u"Company"},
    {CAuthorProjectInfo::CustomerStreet1, u"Street1"}, {CAuthorProjectInfo::CustomerStreet2, u"Street2"},
    {CAuthorProjectInfo::CustomerCity, u"City"},       {CAuthorProjectInfo::CustomerState, u"State"},
    {CAuthorProjectInfo::CustomerZip, u"Zip"},         {CAuthorProjectInfo::CustomerCountry, u"Country"},
    {CAuthorProjectInfo::CustomerWeb, u"Web"},         {CAuthorProjectInfo::CustomerEmail, u"Email"},
    {CAuthorProjectInfo::CustomerFax, u"Fax"},
};

// Folds only A to Z and leaves other letters alone, which is enough for the ASCII names in the
// tables.
std::u16string Lower(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string Trim(const std::u16string& text)
{
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

using LowerMap = std::map<std::u16string, std::u16string>;

// An attribute that is missing gives an empty string, the same as one present with an empty value.
std::u16string Get(const LowerMap& map, const char16_t* name)
{
    auto it = map.find(Lower(name));
    return it == map.end() ? std::u16string() : it->second;
}

// Start tags in document order, as the SAX parser delivered them.
void Walk(const XmlElement& element, const std::function<void(const XmlElement&)>& visit)
{
    // The parent is visited before its children; null and text nodes are skipped.
    if (element.IsNull() || element.IsText()) return;
    visit(element);
    for (const XmlElement& child : element.GetChildren()) Walk(child, visit);
}

const char* const kSection = "Estimate Options";
const char* const kEntry = "AuthorProjectInfo";

} // namespace

// Appends one attribute, with control characters below 0x20, other than tab, line feed and
// carriage return, written as decimal references. With close set it also ends the element. The
// name is written as given, without escaping.
std::u16string XmlFormatAttributes(const std::u16string& name, const std::u16string& value, bool close)
{
    std::u16string out = u" " + name + u"=\"";
    size_t start = 0;
    // Runs one step past the end so that the last stretch of ordinary characters is flushed too.
    // For a, character 1, b it writes "a" and "&#1;" at index 1, then "b" at index 3.
    for (size_t i = 0; i <= value.size(); ++i) {
        const bool control = i < value.size() && value[i] < 0x20 && value[i] != u'\t' && value[i] != u'\n' &&
                             value[i] != u'\r';
        if (!control && i < value.size()) continue;
        out += XmlEscapeAttribute(std::u16string_view(value).substr(start, i - start));
        if (control) {
            out += u"&#";
            for (char c : std::to_string(static_cast<unsigned>(value[i]))) out.push_back(static_cast<char16_t>(c));
            out.push_back(u';');
        }
        start = i + 1;
    }
    out += u"\"";
    if (close) out += u"/>";
    return out;
}

CAuthorProjectInfo::CAuthorProjectInfo(const std::u16string& xml) { ParseAuthorProjectInfoXml(xml); }

std::u16string CAuthorProjectInfo::WriteAuthorProjectInfoXml() const
{
    std::u16string out = u"<AuthorProjectInfo><CompanyInfo";
    // The start tag is left open above; the last attribute of the group closes it with "/>". The
    // other groups work the same way.
    for (int i = 0; i < CompanyFieldCount; ++i) out += XmlFormatAttributes(kCompanyNames[i], m_company[i], i + 1 == CompanyFieldCount);
    out += u"<EstimateInfo";
    for (int i = 0; i < EstimateFieldCount; ++i)
        out += XmlFormatAttributes(kEstimateNames[i], m_estimate[i], i + 1 == EstimateFieldCount);
    out += u"<JobInfo";
    for (int i = 0; i < JobFieldCount; ++i) out += XmlFormatAttributes(kJobNames[i], m_job[i], i + 1 == JobFieldCount);
    out += u"<CustomerInfo";
    const size_t customerCount = std::size(kCustomerNames);
    for (size_t i = 0; i < customerCount; ++i)
        out += XmlFormatAttributes(kCustomerNames[i].second, m_customer[kCustomerNames[i].first], i + 1 == customerCount);
    out += u"</AuthorProjectInfo>";
    return out;
}

bool CAuthorProjectInfo::FitsReader() const
{
    // Values are kept unescaped, so a document within the length bound is within the text bound too.
    static_assert(XmlReadLimits::kMaxTreeText >= XmlReadLimits::kMaxLength);
    return WrittenLength() <= XmlReadLimits::kMaxLength;
}

// Names the written field with the longest escaped value. On a tie the earlier field stays, and if
// all are empty the first name in the company table is returned.
std::u16string CAuthorProjectInfo::LongestFieldName() const
{
    std::u16string name;
    size_t longest = 0;
    auto consider = [&](const char16_t* attribute, const std::u16string& value) {
        const size_t length = XmlEscapeAttribute(value).size();
        if (name.empty() || length > longest) {
            name = attribute;
            longest = length;
        }
    };
    for (int i = 0; i < CompanyFieldCount; ++i) consider(kCompanyNames[i], m_company[i]);
    for (int i = 0; i < EstimateFieldCount; ++i) consider(kEstimateNames[i], m_estimate[i]);
    for (int i = 0; i < JobFieldCount; ++i) consider(kJobNames[i], m_job[i]);
    for (const auto& [index, attribute] : kCustomerNames) consider(attribute, m_customer[index]);
    return name;
}

namespace {

size_t EscapedLength(std::u16string_view value)
{
    // Measured through the real formatter with an empty name, so control references are counted at
    // their written length.
    return XmlFormatAttributes(u"", std::u16string(value), false).size() - 4; // ' ', '=', two quotes
}

} // namespace

// Each pass shortens the field with the longest escaped form, then measures the whole document
// again. Lengths are compared escaped because that is what the document holds; a short text full
// of references can take more room than a longer plain one.
void CAuthorProjectInfo::CutToFit()
{
    while (!FitsReader()) {
        std::u16string* longest = nullptr;
        size_t length = 0;
        auto consider = [&](std::u16string& value) {
            const size_t l = EscapedLength(value);
            if (!longest || l > length) {
                longest = &value;
                length = l;
            }
        };
        for (auto& v : m_company) consider(v);
        for (auto& v : m_estimate) consider(v);
        for (auto& v : m_job) consider(v);
        for (auto& v : m_customer) consider(v);
        const size_t over = WrittenLength() - XmlReadLimits::kMaxLength;
        // Even dropping this whole field would not be more than enough, so it is emptied and the
        // next pass looks at what remains.
        if (!longest || length <= over) {
            if (longest) longest->clear();
            continue;
        }
        // The longest start of the field whose escaped form is short enough.
        const size_t room = length - over;
        size_t low = 0, high = longest->size();
        while (low < high) {
            // Rounds up, so that low = 3 and high = 4 tests 4. Rounding down would test 3 again
            // and never finish. With room 12 and four characters of 5 units each, it tests 2 (10
            // fits), then 3 (15 does not), and keeps 2.
            const size_t middle = (low + high + 1) / 2;
            if (EscapedLength(std::u16string_view(*longest).substr(0, middle)) <= room)
                low = middle;
            else
                high = middle - 1;
        }
        // A high surrogate at the cut has lost its second half, so it goes as well.
        if (low > 0 && (*longest)[low - 1] >= 0xD800 && (*longest)[low - 1] <= 0xDBFF) --low; // a whole pair
        longest->resize(low);
    }
}

// Returns false only for text over the reader's limits, and then leaves the record unchanged.
// Damaged text still returns true with whatever could be read, and readWhole tells whether it was
// complete. Check the return value first: readWhole is already set to true when the limit stops
// the reading.
bool CAuthorProjectInfo::ParseAuthorProjectInfoXml(const std::u16string& xml, bool* readWhole)
{
    if (readWhole) *readWhole = true;
    // Empty text is no error and changes no field.
    if (xml.empty()) return true;
    XmlSaxReader reader(xml);
    // Warnings and errors are not reported: what was read before a fault stays read.
    bool whole = reader.Parse();
    if (reader.IsOverLimit()) return false;
    std::unique_ptr<XmlSaxReader> again;
    if (!whole) {
        // A control character's reference stops an XML 1.0 reader; read by 1.1's rules it is the
        // character. Taken only when the whole document reads so.
        again = std::make_unique<XmlSaxReader>(xml);
        again->AllowControlReferences(true);
        whole = again->Parse();
        if (!whole) again.reset();
    }
    if (readWhole) *readWhole = whole;
    // An element that is found replaces its whole group, so an attribute it lacks empties that
    // field. A group without an element keeps its old values, and of repeated elements the last
    // one wins.
    Walk((again ? *again : reader).GetTop(), [this](const XmlElement& element) {
        const std::u16string name = Lower(Trim(element.GetName()));
        LowerMap attributes;
        // Names differing only in case share one entry, and the later value replaces the earlier.
        for (const auto& [attribute, value] : element.GetAttributes()) attributes[Lower(attribute)] = value;
        if (name == u"companyinfo") {
            for (int i = 0; i < CompanyFieldCount; ++i) m_company[i] = Get(attributes, kCompanyNames[i]);
        } else if (name == u"estimateinfo") {
            for (int i = 0; i < EstimateFieldCount; ++i) m_estimate[i] = Get(attributes, kEstimateNames[i]);
        } else if (name == u"jobinfo") {
            for (int i = 0; i < JobFieldCount; ++i) m_job[i] = Get(attributes, kJobNames[i]);
            m_job[JobFax] = Lower(m_job[JobFax]);
        } else if (name == u"customerinfo") {
            for (const auto& [index, attribute] : kCustomerNames) m_customer[index] = Get(attributes, attribute);
        }
    });
    return true;
}

namespace CAuthorInfo {

std::u16string GetXmlText(CAuthorProjectInfo& record)
{
    std::u16string text = record.WriteAuthorProjectInfoXml();
    return text.empty() ? LoadDefault(record) : text;
}

// Fills the record from the saved default, or from the user's contact details when none is saved,
// and returns the text used. The built text has only a CompanyInfo element, so the estimate, job
// and customer fields keep their values.
std::u16string LoadDefault(CAuthorProjectInfo& record)
{
    CDocumentServices& services = DocumentServices();
    std::u16string text = platform::Cp1252ToUtf16(services.GetProfileString(kSection, kEntry, std::string()));
    if (text.empty()) {
        const CDocumentServices::UserContactDetails c = services.GetUserContactDetails();
        const std::string first = TrimBlanksTabs(c.firstName);
        const std::string last = TrimBlanksTabs(c.lastName);
        std::string contact = last;
        if (!first.empty()) {
            // With first name "Ann" and no last name this gives "Ann ", and the loop below removes
            // the blank.
            contact = first + " " + last;
            while (!contact.empty() && contact.back() == ' ') contact.pop_back();
        }
        auto u = [](const std::string& s) { return platform::Cp1252ToUtf16(s); };
        XmlTreeBuilder builder(false);
        builder.BeginElement(u"AuthorProjectInfo");
        builder.BeginElement(u"CompanyInfo");
        // The organisation stands in when no company is given.
        builder.AddAttribute(u"Name", u(c.company.empty() ? c.organisation : c.company));
        builder.AddAttribute(u"Contact", u(contact));
        builder.AddAttribute(u"Street1", u(c.street1));
        builder.AddAttribute(u"Street2", u(c.street2));
        builder.AddAttribute(u"City", u(c.city));
        builder.AddAttribute(u"State", u(c.state));
        builder.AddAttribute(u"Zip", u(c.zip));
        builder.AddAttribute(u"Country", u(c.country));
        builder.AddAttribute(u"Phone", u(c.workPhone));
        builder.AddAttribute(u"Email", u(c.email));
        // Both elements are still open here and must be ended before the text is taken.
        builder.CloseAll();
        text = builder.GetXmlText();
    }
    record.ParseAuthorProjectInfoXml(text);
    return text;
}

void SetDefault(CAuthorProjectInfo& record, const std::u16string& xml)
{
    // The text is ASCII (every other character is a reference), so the narrow form loses nothing.
    DocumentServices().WriteProfileString(kSection, kEntry, platform::Utf16ToCp1252(xml));
    record.ParseAuthorProjectInfoXml(xml);
}

} // namespace CAuthorInfo

void WriteAuthorInfoStream(CFile& stream, CAuthorProjectInfo& record, int fileVersion)
{
    // Below version 2 nothing is written, not even an empty string, so a reader of such a file
    // must not expect one.
    if (fileVersion < 2) return;
    WriteBstrToFile(stream, CAuthorInfo::GetXmlText(record));
}
