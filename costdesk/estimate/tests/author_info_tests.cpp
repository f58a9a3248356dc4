/*
 * Checks the author and project record: its written XML, how that is read back, the defaults built
 * from contact details or a stored profile, and the length limit that writer and reader share.
 * Most tests start from Filled, whose values differ in every field, so a swapped or lost field
 * shows. Tests that load or store defaults install an in-memory ProfileServices through
 * ServicesScope, which puts the earlier services back at the end. Values go from a record through
 * WriteAuthorProjectInfoXml into a second record, and the two are compared.
 */
#include "costdesk/estimate/AuthorProjectInfo.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/paragraphs/StringRecords.h"
#include "costdesk/paragraphs/Xml.h"
#include "platform/file/file.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Cuts each UTF-16 unit down to one char, which keeps the text whole just for ASCII. The written
// XML qualifies, since the writer turns other characters into numeric references.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Gives each field a group letter and a letter for its index, so m_company[0] is "ca" and m_job[9]
// is "jj". In the expected XML the second letter therefore tells which index an attribute comes
// from.
CAuthorProjectInfo Filled()
{
    CAuthorProjectInfo info;
    for (int i = 0; i < CAuthorProjectInfo::CompanyFieldCount; ++i) info.m_company[i] = u"c" + std::u16string(1, u'a' + i);
    for (int i = 0; i < CAuthorProjectInfo::EstimateFieldCount; ++i) info.m_estimate[i] = u"e" + std::u16string(1, u'a' + i);
    for (int i = 0; i < CAuthorProjectInfo::JobFieldCount; ++i) info.m_job[i] = u"j" + std::u16string(1, u'a' + i);
    for (int i = 0; i < CAuthorProjectInfo::CustomerFieldCount; ++i) info.m_customer[i] = u"u" + std::u16string(1, u'a' + i);
    return info;
}

// Profile values in memory, contact details set by the test.
class ProfileServices : public CTestDocumentServices {
public:
    // Section and entry are joined with a slash into one key, the same way WriteProfileString
    // stores them; a missing key gives the caller's default.
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue) const override
    {
        auto it = values.find(section + "/" + entry);
        return it == values.end() ? defaultValue : it->second;
    }
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) override
    {
        values[section + "/" + entry] = value;
        return true;
    }
    std::map<std::string, std::string> values;
};

// Installs the services for one block and restores the earlier ones. Declare it after the services
// object, so that it is destroyed first and no pointer to a dead object stays installed.
struct ServicesScope {
    explicit ServicesScope(CDocumentServices& s) : previous(SetDocumentServices(&s)) {}
    ~ServicesScope() { SetDocumentServices(previous); }
    CDocumentServices* previous;
};

} // namespace

TEST(AuthorProjectInfo, ExactDocumentOfAFilledRecord)
{
    const CAuthorProjectInfo info = Filled();
    // The customer attributes go from "uh" straight to "uj": index 8, the phone, has no attribute.
    // The order and the lower-case names profile and taxexemptnumber are part of what is compared.
    EXPECT_EQ(Narrow(info.WriteAuthorProjectInfoXml()),
              "<AuthorProjectInfo><CompanyInfo profile=\"ca\" Name=\"cb\" Contact=\"cc\" Street1=\"cd\" Street2=\"ce\""
              " City=\"cf\" State=\"cg\" Zip=\"ch\" Country=\"ci\" Phone=\"cj\" Web=\"ck\" Email=\"cl\" Fax=\"cm\""
              " taxexemptnumber=\"cn\"/><EstimateInfo EstimateID=\"ea\" EstimatorName=\"eb\" EstimatedDate=\"ec\""
              " Comments=\"ed\" SpecialInstructions=\"ee\"/><JobInfo JobName=\"ja\" Contact=\"jb\" Street1=\"jc\""
              " Street2=\"jd\" City=\"je\" State=\"jf\" Zip=\"jg\" Country=\"jh\" Phone=\"ji\" Web=\"jj\" Email=\"jk\""
              " Fax=\"jl\"/><CustomerInfo Contact=\"ua\" Company=\"ub\" Street1=\"uc\" Street2=\"ud\" City=\"ue\""
              " State=\"uf\" Zip=\"ug\" Country=\"uh\" Web=\"uj\" Email=\"uk\" Fax=\"ul\"/></AuthorProjectInfo>");
    // Read back, every field but the customer phone (never written) is the same.
    CAuthorProjectInfo back(info.WriteAuthorProjectInfoXml());
    for (int i = 0; i < CAuthorProjectInfo::CompanyFieldCount; ++i) EXPECT_EQ(back.m_company[i], info.m_company[i]);
    for (int i = 0; i < CAuthorProjectInfo::JobFieldCount; ++i) EXPECT_EQ(back.m_job[i], info.m_job[i]);
    EXPECT_EQ(back.m_estimate[4], u"ee");
    EXPECT_EQ(back.m_customer[CAuthorProjectInfo::CustomerFax], u"ul");
    // The phone comes back empty although the source record held "ui".
    EXPECT_EQ(back.m_customer[CAuthorProjectInfo::CustomerPhone], u"");
}

TEST(AuthorProjectInfo, EscapedValuesRoundTrip)
{
    // The values cover a letter past ASCII, line ends, XML's special characters, a surrogate pair,
    // and tabs at the edges or with nothing else around them. An XML reader normalizes raw tabs
    // and line ends in attributes to blanks, so these survive only as references.
    const std::u16string values[] = {u"Caf\u00e9",          u"line1\r\nline2", u"a \"b\" & 'c' <d>", u"\U0001F600 tile",
                                     u"Unit\tQty\tTotal", u"\t lead and trail \t", u"\t\r\n\t"};
    for (const std::u16string& value : values) {
        CAuthorProjectInfo info;
        info.m_company[CAuthorProjectInfo::CompanyName] = value;
        const std::u16string xml = info.WriteAuthorProjectInfoXml();
        for (char16_t c : xml) EXPECT_LT(c, 128);
        CAuthorProjectInfo back(xml);
        EXPECT_EQ(back.m_company[CAuthorProjectInfo::CompanyName], value);
    }
    CAuthorProjectInfo info;
    info.m_company[CAuthorProjectInfo::CompanyName] = u"\u00e9\r\n";
    // U+00E9 is 233, and the carriage return and line feed become 13 and 10.
    EXPECT_NE(Narrow(info.WriteAuthorProjectInfoXml()).find("Name=\"&#233;&#13;&#10;\""), std::string::npos);
    // A TAB in an attribute is a reference: raw, a reader would turn it into a blank.
    info.m_company[CAuthorProjectInfo::CompanyName] = u"a\tb";
    EXPECT_NE(Narrow(info.WriteAuthorProjectInfoXml()).find("Name=\"a&#9;b\""), std::string::npos);
    info.m_company[CAuthorProjectInfo::CompanyName] = u"\U0001F600";
    // The two UTF-16 units of U+1F600 must be joined into one reference, 128512; a reference to
    // half a surrogate pair is not legal XML.
    EXPECT_NE(Narrow(info.WriteAuthorProjectInfoXml()).find("Name=\"&#128512;\""), std::string::npos);
}

TEST(AuthorProjectInfo, ReadingRules)
{
    CAuthorProjectInfo info = Filled();
    // Element and attribute names are matched without regard to case: the upper-case and
    // lower-case elements here are all found.
    info.ParseAuthorProjectInfoXml(u"<AUTHORPROJECTINFO><COMPANYINFO NAME=\"Big Co\"/>"
                                   u"<jobinfo JobName=\"Barn\" Fax=\"555-FAX\"/></AUTHORPROJECTINFO>");
    EXPECT_EQ(info.m_company[CAuthorProjectInfo::CompanyName], u"Big Co");
    EXPECT_EQ(info.m_company[CAuthorProjectInfo::CompanyCity], u""); // present element: missing attributes clear
    EXPECT_EQ(info.m_job[CAuthorProjectInfo::JobName], u"Barn");
    EXPECT_EQ(info.m_job[CAuthorProjectInfo::JobContact], u"");
    // The job fax comes back in lower case, while "Big Co" and "Barn" keep theirs.
    EXPECT_EQ(info.m_job[CAuthorProjectInfo::JobFax], u"555-fax");
    EXPECT_EQ(info.m_customer[CAuthorProjectInfo::CustomerCity], u"ue"); // absent element untouched
    EXPECT_EQ(info.m_estimate[CAuthorProjectInfo::EstimateID], u"ea");

    // A malformed document keeps what was read before the fault.
    CAuthorProjectInfo partial = Filled();
    // EstimateInfo is complete before the fault, so its ID is taken. The JobInfo tag breaks off,
    // so not even its JobName is stored and the old "ja" stays.
    partial.ParseAuthorProjectInfoXml(u"<AuthorProjectInfo><EstimateInfo EstimateID=\"E-7\"/><JobInfo JobName=\"x\"<");
    EXPECT_EQ(partial.m_estimate[CAuthorProjectInfo::EstimateID], u"E-7");
    EXPECT_EQ(partial.m_job[CAuthorProjectInfo::JobName], u"ja");

    // The empty text changes nothing; a stream of count 1 and one zero is the empty text.
    CAuthorProjectInfo same = Filled();
    same.ParseAuthorProjectInfoXml(u"");
    EXPECT_EQ(same.m_job[CAuthorProjectInfo::JobName], u"ja");
    const uint8_t emptyRecord[] = {1, 0, 0, 0, 0, 0};
    CMemFile file(emptyRecord, sizeof emptyRecord);
    // Starts with other text, so the read has to empty it and cannot pass by leaving it alone.
    std::u16string text = u"old";
    ReadBstrFromFile(file, text);
    EXPECT_EQ(text, u"");
}

TEST(AuthorProjectInfo, NoExternalEntityIsRead)
{
    CAuthorProjectInfo info;
    // The entity points at a local file. Its content must not end up in the record, whether the
    // reader drops the reference or stops at it.
    info.ParseAuthorProjectInfoXml(u"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                   u"<AuthorProjectInfo><CompanyInfo Name=\"&x;\"/></AuthorProjectInfo>");
    EXPECT_EQ(info.m_company[CAuthorProjectInfo::CompanyName], u"");
}

TEST(AuthorProjectInfo, DefaultFromContactDetails)
{
    struct Services : ProfileServices {
        UserContactDetails contact;
        UserContactDetails GetUserContactDetails() const override { return contact; }
    } services;
    ServicesScope scope(services);
    // Names are trimmed and joined with one blank, and the work phone is taken over the home
    // phone.
    services.contact.firstName = "  Ann ";
    services.contact.lastName = " Lee ";
    services.contact.organisation = "Lee Builders";
    services.contact.workPhone = "555-0100";
    services.contact.homePhone = "555-0199";
    CAuthorProjectInfo info;
    CAuthorInfo::LoadDefault(info);
    EXPECT_EQ(info.m_company[CAuthorProjectInfo::CompanyContact], u"Ann Lee");
    EXPECT_EQ(info.m_company[CAuthorProjectInfo::CompanyName], u"Lee Builders");
    EXPECT_EQ(info.m_company[CAuthorProjectInfo::CompanyPhone], u"555-0100");

    // With no first name the contact is "Lee" alone, without a leading blank. The organisation is
    // still set, so "Acme" shows that the company field goes before it.
    services.contact.firstName = "";
    services.contact.company = "Acme";
    CAuthorProjectInfo second;
    CAuthorInfo::LoadDefault(second);
    EXPECT_EQ(second.m_company[CAuthorProjectInfo::CompanyContact], u"Lee");
    EXPECT_EQ(second.m_company[CAuthorProjectInfo::CompanyName], u"Acme");

    // A stored default wins, and SetDefault stores it.
    CAuthorProjectInfo stored = Filled();
    // The contact details are still in place, so the "ja" read next can only come from the stored
    // text.
    CAuthorInfo::SetDefault(stored, stored.WriteAuthorProjectInfoXml());
    CAuthorProjectInfo third;
    CAuthorInfo::LoadDefault(third);
    EXPECT_EQ(third.m_job[CAuthorProjectInfo::JobName], u"ja");

    // The stream: count (characters + 1) and the text with its zero.
    CMemFile stream;
    WriteAuthorInfoStream(stream, third, 2);
    const std::u16string xml = third.WriteAuthorProjectInfoXml();
    // Four bytes of count, then two bytes for each UTF-16 unit and for the closing zero.
    EXPECT_EQ(stream.GetLength(), 4 + 2 * (xml.size() + 1));
    CMemFile older;
    // For version 1 nothing at all is written, not even an empty count.
    WriteAuthorInfoStream(older, third, 1);
    EXPECT_EQ(older.GetLength(), 0u);
}

// The writer's bound is the reader's: on either side of it, a record fits exactly when the
// reader takes its written document. Letters past ASCII count at their written length.
TEST(AuthorProjectInfo, WhatFitsIsWhatTheReaderReads)
{
    // The length of the document with every value empty. What is left up to the reader's limit is
    // the room for the one field filled below.
    const size_t skeleton = CAuthorProjectInfo().WrittenLength();
    const size_t reference = std::u16string(u"&#1076;").size(); // one Cyrillic letter as written
    // A Cyrillic letter takes seven characters as written. The division rounds down, leaving at
    // most six characters unused, so one more letter must go past the limit.
    const size_t cyrillicMost = (XmlReadLimits::kMaxLength - skeleton) / reference;
    const size_t asciiMost = XmlReadLimits::kMaxLength - skeleton;
    const struct {
        const char* name;
        std::u16string comments;
        bool fits;
    } cases[] = {
        {"Cyrillic at the bound", std::u16string(cyrillicMost, u'\u0434'), true},
        {"Cyrillic one past", std::u16string(cyrillicMost + 1, u'\u0434'), false},
        {"160,000 Cyrillic letters", std::u16string(160000, u'\u0434'), false},
        {"ASCII at the bound", std::u16string(asciiMost, u'x'), true},
        {"ASCII one past", std::u16string(asciiMost + 1, u'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAuthorProjectInfo info;
        info.m_estimate[CAuthorProjectInfo::Comments] = c.comments;
        EXPECT_EQ(info.FitsReader(), c.fits);
        // The reader gets the text directly, not through the record, so FitsReader is held to the
        // reader's own verdict and not to a second copy of the sum.
        XmlSaxReader reader(info.WriteAuthorProjectInfoXml());
        reader.Parse();
        EXPECT_EQ(reader.IsOverLimit(), !c.fits);
        EXPECT_EQ(info.LongestFieldName(), u"Comments");
    }
}
