// The author and project information of an estimate: 43 texts written as one small XML document
// (root "AuthorProjectInfo") and read back from one. The document is outside input: it is read
// by the XML layer's SAX reader, which never loads a DTD or an external entity. Element and
// attribute names are matched without regard to case; an element that occurs resets all of its
// fields, one that does not leaves them; a malformed document keeps what was read before the
// fault. Values are escaped to ASCII (a character outside the BMP is one reference).
#pragma once

#include <string>

class CFile;

class CAuthorProjectInfo {
public:
    enum Company { Profile, CompanyName, CompanyContact, CompanyStreet1, CompanyStreet2, CompanyCity, CompanyState,
                   CompanyZip, CompanyCountry, CompanyPhone, CompanyWeb, CompanyEmail, CompanyFax, TaxExemptNumber,
                   CompanyFieldCount };
    enum Estimate { EstimateID, EstimatorName, EstimatedDate, Comments, SpecialInstructions, EstimateFieldCount };
    enum Job { JobName, JobContact, JobStreet1, JobStreet2, JobCity, JobState, JobZip, JobCountry, JobPhone, JobWeb,
               JobEmail, JobFax, JobFieldCount };
    // The phone is kept but never written or read.
    enum Customer { CustomerContact, CustomerCompany, CustomerStreet1, CustomerStreet2, CustomerCity, CustomerState,
                    CustomerZip, CustomerCountry, CustomerPhone, CustomerWeb, CustomerEmail, CustomerFax,
                    CustomerFieldCount };

    CAuthorProjectInfo() = default;
    // Every field empty, then the text parsed.
    explicit CAuthorProjectInfo(const std::u16string& xml);

    // False, with nothing changed, for a document past the XML reader's bounds; a malformed
    // one keeps what was read before the fault (readWhole, when given, is then false). A
    // reference to a control character (written by other programs, and by this one for a field
    // that holds one) reads as that character.
    bool ParseAuthorProjectInfoXml(const std::u16string& xml, bool* readWhole = nullptr);
    std::u16string WriteAuthorProjectInfoXml() const;

    // The written document counted as the reader counts it (UTF-16 code units, every escape at
    // its written length); a record whose document is past the reader's length bound is never
    // written, since its own open would refuse it.
    size_t WrittenLength() const { return WriteAuthorProjectInfoXml().size(); }
    bool FitsReader() const;
    // The attribute name of the field that takes the most room in the written document.
    std::u16string LongestFieldName() const;
    // Cuts the field that takes the most room (then the next, should that not do) at its end
    // until the written document is within the reader's bound.
    void CutToFit();

    std::u16string m_company[CompanyFieldCount];
    std::u16string m_estimate[EstimateFieldCount];
    std::u16string m_job[JobFieldCount];
    std::u16string m_customer[CustomerFieldCount];

    bool operator==(const CAuthorProjectInfo&) const = default;
};

// One attribute: a space, the name, ="escaped value"; "/>" follows when close is set. A control
// character is written as its reference, so that the field reads back as it was.
std::u16string XmlFormatAttributes(const std::u16string& name, const std::u16string& value, bool close);

// The per-user default author information (profile section "Estimate Options", value
// "AuthorProjectInfo").
namespace CAuthorInfo {
// The record's text; the default (parsed into the record) when that is empty.
std::u16string GetXmlText(CAuthorProjectInfo& record);
// The stored default, else one built from the installation's contact details; parsed into the record.
std::u16string LoadDefault(CAuthorProjectInfo& record);
void SetDefault(CAuthorProjectInfo& record, const std::u16string& xml);
} // namespace CAuthorInfo

// The "AUTHORINFO" stream from file version 2 on: the record's text as a counted UTF-16 record.
void WriteAuthorInfoStream(CFile& stream, CAuthorProjectInfo& record, int fileVersion);
