#include "cmake/TestSkip.h"
#include "EstimateFileSupport.h"
#include "cmake/TestSmallDisk.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"

#include "costdesk/paragraphs/StringRecords.h"
#include "costdesk/paragraphs/Xml.h"
#include "costdesk/estimate/EstimateText.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "platform/storage/storage.h"
#include "tools/esttool/EstimateGenerator.h"

#include <csignal>
#include <sys/stat.h>
#include <functional>
#include <random>
#include <sys/resource.h>

using platform::storage::Ref;

namespace {

const CLSID kAddIn{0x6A1F3C21, 0x7B2D, 0x4E11, {0x9A, 0x01, 0x10, 0x22, 0x33, 0x44, 0x55, 0xAB}};
const CLSID kVersion1{0x48778DC0, 0xEE98, 0x11D2, {0xAF, 0x03, 0x00, 0x10, 0x4B, 0xF0, 0xC1, 0xC3}};
const CLSID kVersion2{0x137F3780, 0x03D8, 0x11D3, {0xAF, 0x03, 0x00, 0xE0, 0x98, 0x06, 0x18, 0x44}};
const char kCopyQuestion[] = "File appears to be opened by another user.  Do you want to make a copy?";

std::vector<uint8_t> ArchiveOf(CEstimateDoc& doc, int fileVersion)
{
    const int saved = doc.m_fileVersion;
    doc.m_fileVersion = fileVersion;
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    doc.Serialize(ar);
    ar.Close();
    doc.m_fileVersion = saved;
    return file.Detach();
}

void MakeCompoundFile(const std::string& path, const CLSID& clsid,
                      const std::vector<std::pair<std::string, std::vector<uint8_t>>>& streams)
{
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, root.Put()),
              S_OK);
    WriteClassStg(root.Get(), clsid);
    for (const auto& [name, bytes] : streams) {
        Ref<IStream> stream;
        ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put()), S_OK);
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

int CountOfType(CEstimateDoc& doc, int type)
{
    int n = 0;
    for (POSITION pos = doc.GetHeadPosition(); pos;)
        if (doc.GetNext(pos)->GetType() == type) ++n;
    return n;
}

std::u16string BstrText(const std::vector<uint8_t>& bytes, size_t& offset)
{
    uint32_t count = bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
    std::u16string text;
    for (uint32_t i = 0; i + 1 < count; ++i)
        text.push_back(static_cast<char16_t>(bytes[offset + 4 + 2 * i] | bytes[offset + 5 + 2 * i] << 8));
    EXPECT_EQ(bytes[offset + 4 + 2 * (count - 1)], 0);
    offset += 4 + 2 * count;
    return text;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// The compound file with the CONTENTS stream's second sector pointing back at its first, found
// from the header (512-byte sectors), the directory and the first sector table.
std::vector<uint8_t> LoopedContentsChain(std::vector<uint8_t> bytes)
{
    const std::u16string name = u"CONTENTS";
    size_t entry = 0;
    for (size_t at = 512; at + 128 <= bytes.size() && !entry; at += 128) {
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) same = bytes[at + 2 * i] == name[i] && bytes[at + 2 * i + 1] == 0;
        if (same && bytes[at + 2 * name.size()] == 0) entry = at;
    }
    EXPECT_NE(entry, 0u) << "no CONTENTS entry";
    EXPECT_GE(Le32(bytes, entry + 0x78), 4096u) << "CONTENTS lies in the small-stream area";
    const size_t fat = (size_t{Le32(bytes, 0x4C)} + 1) * 512;
    const uint32_t first = Le32(bytes, entry + 0x74);
    const uint32_t second = Le32(bytes, fat + 4 * first);
    for (int i = 0; i < 4; ++i) bytes[fat + 4 * second + i] = static_cast<uint8_t>(first >> (8 * i));
    return bytes;
}

} // namespace

TEST_F(EstimateFileTest, SavedEstimateIsACompoundFileOtherToolsRead)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 10, 20, 0, 0, 12.5);
    doc->m_authorInfo.m_job[CAuthorProjectInfo::JobName] = u"Garage";
    doc->m_columnAdjustments.SetPercents(10, 0, 0, 5, 0);
    CLSID twin = kAddIn; // its first 25 hex digits are kAddIn's
    twin.Data4[7] = 0x01;
    doc->m_addInData[GUID_NULL] = u"null entry";
    doc->m_addInData[kAddIn] = u"<order/>";
    doc->m_addInData[twin] = u"twin entry";
    const std::string path = Path("job.est");
    ASSERT_TRUE(doc->DoSave(path));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->HasOpenFile());

    const OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << "python3-olefile could not read " << path;
    EXPECT_TRUE(platform::EqualNoCase(view.rootClassId, "137F3780-03D8-11D3-AF03-00E098061844")) << view.rootClassId;
    EXPECT_EQ(view.streams.at("CONTENTS"), ArchiveOf(*doc, 2));
    EXPECT_TRUE(view.streams.at("MATRIXINFO").empty());

    const std::vector<uint8_t>& author = view.streams.at("AUTHORINFO");
    size_t offset = 0;
    EXPECT_EQ(BstrText(author, offset), doc->m_authorInfo.WriteAuthorProjectInfoXml());
    EXPECT_EQ(offset, author.size());

    std::string plain, adjusted;
    doc->WriteJobCostExport(plain, FALSE);
    doc->WriteJobCostExport(adjusted, TRUE);
    EXPECT_EQ(view.streams.at("QLT-PLAIN"), std::vector<uint8_t>(plain.begin(), plain.end()));
    EXPECT_EQ(view.streams.at("QLT-ADJUST"), std::vector<uint8_t>(adjusted.begin(), adjusted.end()));
    EXPECT_EQ(plain.find('\0'), std::string::npos);
    EXPECT_NE(plain, adjusted);

    const std::vector<uint8_t>& nullEntry = view.streams.at("ADDIN_0000000000000000000000000");
    offset = 0;
    EXPECT_EQ(BstrText(nullEntry, offset), u"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(BstrText(nullEntry, offset), u"null entry");
    EXPECT_TRUE(view.streams.count("ADDIN_6A1F3C217B2D4E119A0110223"));
    int addIns = 0;
    for (const auto& [name, bytes] : view.streams) addIns += name.rfind("ADDIN_", 0) == 0 && name.size() == 31;
    EXPECT_EQ(addIns, 3) << "colliding ids keep separate streams";

    // Everything comes back, the add-in ids from the records.
    CEstimateDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(path));
    EXPECT_EQ(reopened.m_addInData, doc->m_addInData);
    EXPECT_EQ(reopened.m_authorInfo.m_job[CAuthorProjectInfo::JobName], u"Garage");
    EXPECT_EQ(ArchiveOf(reopened, 2), ArchiveOf(*doc, 2));
    EXPECT_FALSE(reopened.IsModified());
}

TEST_F(EstimateFileTest, OpensEveryStoredFormAndRefusesTheRest)
{
    auto source = NewEstimate();
    AddCostLine(*source, 5, 7, 0);
    source->GetHeadParagraph()->SetText("an old heading");
    const std::vector<uint8_t> v1 = ArchiveOf(*source, 1);
    const std::vector<uint8_t> v2 = ArchiveOf(*source, 2);
    const std::vector<uint8_t> damaged(v2.begin(), v2.begin() + static_cast<long>(v2.size() / 2));
    // Author information of nested entities, under 1 KB, that would expand without end.
    std::string entities = "<!DOCTYPE a [<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        entities += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) entities += "&e" + std::to_string(level - 1) + ";";
        entities += "\">";
    }
    entities += "]><AuthorProjectInfo><CompanyInfo Name=\"&e9;\"/></AuthorProjectInfo>";
    ASSERT_LT(entities.size(), 1024u);
    CMemFile authorFile;
    WriteBstrToFile(authorFile, std::u16string(entities.begin(), entities.end()));
    const std::vector<uint8_t> hostileAuthor = authorFile.Detach();
    // What an earlier version saved for 160,000 Cyrillic letters in the comments.
    std::u16string longComments = u"<AuthorProjectInfo><EstimateInfo EstimateID=\"17\" Comments=\"";
    for (int i = 0; i < 160000; ++i) longComments += u"&#1076;";
    longComments += u"\"/><JobInfo JobName=\"Garage\"/></AuthorProjectInfo>";
    CMemFile longFile;
    WriteBstrToFile(longFile, longComments);
    const std::vector<uint8_t> longCyrillicAuthor = longFile.Detach();

    const std::string damagedText = LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_DAMAGED);
    struct Case {
        const char* name;
        bool compound;
        CLSID clsid;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
        bool opens;
        std::string message;
    } cases[] = {
        {"v1 compound", true, kVersion1, {{"CONTENTS", v1}}, true, ""},
        {"v2 without author", true, kVersion2, {{"CONTENTS", v2}, {"MATRIXINFO", {}}}, true, ""},
        {"v2 without matrix", true, kVersion2, {{"CONTENTS", v2}}, false, damagedText},
        {"v2 without contents", true, kVersion2, {{"MATRIXINFO", {}}}, false, damagedText},
        {"other class id", true, kAddIn, {{"CONTENTS", v2}, {"MATRIXINFO", {}}}, false,
         "This estimate isn't a valid The Pravik file."},
        {"damaged archive", true, kVersion2, {{"CONTENTS", damaged}, {"MATRIXINFO", {}}}, false, damagedText},
        // Author information past the reader's bounds is left empty; the estimate opens.
        {"hostile author", true, kVersion2, {{"CONTENTS", v2}, {"MATRIXINFO", {}}, {"AUTHORINFO", hostileAuthor}},
         true, LoadEstimateString(CEstimateDoc::IDS_AUTHOR_INFO_TOO_LARGE)},
        {"author saved past the bounds", true, kVersion2,
         {{"CONTENTS", v2}, {"MATRIXINFO", {}}, {"AUTHORINFO", longCyrillicAuthor}}, true,
         LoadEstimateString(CEstimateDoc::IDS_AUTHOR_INFO_TOO_LARGE)},
        {"plain archive", false, {}, {{"", v1}}, true, ""},
        {"plain garbage", false, {}, {{"", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 's', 't'}}}, false, damagedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Clear();
        const std::string path = Path(std::string(c.name) + ".est");
        if (c.compound)
            MakeCompoundFile(path, c.clsid, c.streams);
        else
            WriteFileBytes(path, c.streams[0].second);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        CEstimateDoc doc;
        EXPECT_EQ(doc.OnOpenDocument(path) != FALSE, c.opens);
        if (!c.message.empty()) {
            // One message, naming the file; the file is as it was.
            ASSERT_EQ(prompts.Asked().size(), 1u);
            EXPECT_NE(prompts.Asked()[0].text.find(c.message), std::string::npos) << prompts.Asked()[0].text;
            EXPECT_NE(prompts.Asked()[0].text.find(path), std::string::npos) << prompts.Asked()[0].text;
        }
        if (!c.opens) {
            EXPECT_FALSE(doc.HasOpenFile());
            EXPECT_EQ(doc.GetHeadParagraph(), nullptr);
            EXPECT_EQ(ReadFileBytes(path), bytes);
            continue;
        }
        if (c.message.empty()) {
            EXPECT_TRUE(prompts.Asked().empty());
        } else {
            EXPECT_EQ(doc.m_authorInfo.WriteAuthorProjectInfoXml(), CAuthorProjectInfo().WriteAuthorProjectInfoXml());
        }
        EXPECT_EQ(doc.m_fileVersion, 2);
        EXPECT_EQ(CountOfType(doc, 26), 1);
        // Whatever the file held, the column heading is the program's.
        EXPECT_EQ(doc.GetHeadParagraph()->GetText(), LoadEstimateString(CEstimateDoc::IDS_COLUMN_HEADING));
        // Every form saves as a current compound file.
        doc.SetPathName(path);
        ASSERT_EQ(doc.SaveEstimate(), S_OK);
        const OleView view = ReadWithOlefile(path);
        ASSERT_TRUE(view.ok);
        EXPECT_TRUE(platform::EqualNoCase(view.rootClassId, "137F3780-03D8-11D3-AF03-00E098061844"));
        for (const char* stream : {"CONTENTS", "MATRIXINFO", "AUTHORINFO", "QLT-PLAIN", "QLT-ADJUST"})
            EXPECT_TRUE(view.streams.count(stream)) << stream;
    }
}

// Author information is bounded where it comes in, as its open reads it: comments too long as
// stored are refused with a message before anything is saved; the longest that fit reopen.
TEST_F(EstimateFileTest, LongCyrillicCommentsAreRefusedOrSavedAndReopened)
{
    auto author = [](size_t letters) {
        std::u16string xml = u"<AuthorProjectInfo><EstimateInfo EstimateID=\"17\" Comments=\"";
        xml += std::u16string(letters, u'\u0434');
        return xml + u"\"/></AuthorProjectInfo>";
    };
    auto doc = NewEstimate();
    AddCostLine(*doc, 10, 20, 0, 0, 12.5);
    doc->m_authorInfo.m_job[CAuthorProjectInfo::JobName] = u"Garage";
    doc->SetModifiedFlag(FALSE);

    prompts.Clear();
    EXPECT_FALSE(doc->SetAuthorInfoText(author(160000)));
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_NE(prompts.Asked()[0].text.find("Comments"), std::string::npos) << prompts.Asked()[0].text;
    EXPECT_NE(prompts.Asked()[0].text.find("1,048,576"), std::string::npos) << prompts.Asked()[0].text;
    EXPECT_TRUE(doc->m_authorInfo.m_estimate[CAuthorProjectInfo::Comments].empty());
    EXPECT_FALSE(doc->IsModified());

    prompts.Clear();
    const std::u16string comments(140000, u'\u0434');
    ASSERT_TRUE(doc->SetAuthorInfoText(author(comments.size())));
    EXPECT_TRUE(prompts.Asked().empty());
    const std::string path = Path("long comments.est");
    ASSERT_TRUE(doc->DoSave(path));
    doc.reset(); // it holds its file open

    CEstimateDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(path));
    for (const auto& prompt : prompts.Asked()) ADD_FAILURE() << prompt.text;
    EXPECT_EQ(reopened.m_authorInfo.m_estimate[CAuthorProjectInfo::Comments], comments);
    EXPECT_EQ(reopened.m_authorInfo.m_estimate[CAuthorProjectInfo::EstimateID], u"17");
    EXPECT_EQ(CountOfType(reopened, 26), 1);
}

// An estimate whose author information another writer stored with raw letters past ASCII opens
// (the reader counts each letter once), but would be written past the reader's bound (each letter
// becomes a seven-character reference). Every save path refuses it before writing, naming the
// field: the file, its backup and the estimate's changes stay as they were, and the next open
// keeps every field. Shortened, it saves and reopens; a TAB in a field reads back as a TAB.
// An estimate another program wrote with author information past the reader's bound as this
// program would write it (raw letters, each 7 characters as a reference): an open and a save with
// the information unchanged keep it as the file held it; once a field is changed the save asks
// to cut the longest field to fit, and No leaves the file as it was, on every save path.
TEST_F(EstimateFileTest, AuthorInformationPastTheReadersBoundAsWrittenIsKeptOrCutOnlyWhenTheUserSays)
{
    auto source = NewEstimate();
    AddCostLine(*source, 5, 7, 0);
    const std::u16string comments(160000, u'\u0434');
    const std::u16string stored = u"<AuthorProjectInfo><CompanyInfo Name=\"Tolvane\"/><EstimateInfo EstimateID=\"17\" "
                                  u"Comments=\"" + comments + u"\"/><JobInfo JobName=\"Garage\"/></AuthorProjectInfo>";
    CMemFile author;
    WriteBstrToFile(author, stored);
    const std::string path = Path("raw letters.est");
    MakeCompoundFile(path, kVersion2, {{"CONTENTS", ArchiveOf(*source, 2)}, {"MATRIXINFO", {}}, {"AUTHORINFO", author.Detach()}});
    // As written: the other fields' document, and 7 characters for each letter (&#1076;).
    CAuthorProjectInfo others;
    others.m_company[CAuthorProjectInfo::CompanyName] = u"Tolvane";
    others.m_estimate[CAuthorProjectInfo::EstimateID] = u"17";
    others.m_job[CAuthorProjectInfo::JobName] = u"Garage";
    ASSERT_GT(others.WrittenLength() + comments.size() * 7, XmlReadLimits::kMaxLength);

    auto expectEveryField = [&](CEstimateDoc& doc, const std::u16string& expectedComments) {
        EXPECT_EQ(doc.m_authorInfo.m_estimate[CAuthorProjectInfo::Comments], expectedComments);
        EXPECT_EQ(doc.m_authorInfo.m_estimate[CAuthorProjectInfo::EstimateID], u"17");
        EXPECT_EQ(doc.m_authorInfo.m_company[CAuthorProjectInfo::CompanyName], u"Tolvane");
        EXPECT_EQ(doc.m_authorInfo.m_job[CAuthorProjectInfo::JobName], u"Garage");
    };
    {
        // Unchanged information: every save path writes it as the file held it, asking nothing.
        CEstimateDoc doc;
        prompts.Clear();
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_TRUE(prompts.Asked().empty());
        expectEveryField(doc, comments);
        doc.SetPathName(path);
        AddCostLine(doc, 1, 2, 3);
        ASSERT_EQ(doc.SaveEstimate(), S_OK);
        for (const auto& prompt : prompts.Asked()) ADD_FAILURE() << prompt.text;
        CEstimateDoc reopened;
        ASSERT_TRUE(reopened.OnOpenDocument(path));
        expectEveryField(reopened, comments);
        EXPECT_EQ(reopened.m_authorInfoAsRead, stored);
        EXPECT_EQ(CountOfType(reopened, 26), 2);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    {
        // A field changed (as an add-in may): each save path asks; No writes nothing.
        CEstimateDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.SetPathName(path);
        doc.m_authorInfo.m_job[CAuthorProjectInfo::JobName] = u"Garage 2";
        AddCostLine(doc, 1, 2, 3);
        const std::string other = Path("other.est");
        services.m_saveAsAnswers = {CTestDocumentServices::SaveAsAnswer{other, 1}};
        const struct {
            const char* name;
            std::function<bool()> save;
        } paths[] = {
            {"Save", [&] {
                 prompts.Answer(platform::ui::IDNO);
                 return doc.SaveEstimate() == S_OK;
             }},
            {"Save As", [&] {
                 prompts.Answer(platform::ui::IDNO);
                 return doc.SaveAs() == S_OK;
             }},
            {"the close question's Yes", [&] {
                 prompts.Answer(platform::ui::IDYES);
                 prompts.Answer(platform::ui::IDNO);
                 return doc.SaveModified() != FALSE;
             }},
            {"backup copy", [&] {
                 prompts.Answer(platform::ui::IDNO);
                 doc.SaveBackupCopy();
                 return std::filesystem::exists(Path("raw letters.BK$"));
             }},
        };
        for (const auto& p : paths) {
            SCOPED_TRACE(p.name);
            prompts.Clear();
            EXPECT_FALSE(p.save());
            ASSERT_FALSE(prompts.Asked().empty());
            EXPECT_EQ(prompts.Asked().back().text.rfind("The Comments field of this estimate's author and project "
                                                        "information makes that information too long", 0), 0u)
                << prompts.Asked().back().text;
            EXPECT_NE(prompts.Asked().back().text.find("cut to fit?"), std::string::npos);
            EXPECT_EQ(ReadFileBytes(path), bytes);
            EXPECT_FALSE(std::filesystem::exists(other));
            EXPECT_TRUE(doc.IsModified());
            EXPECT_EQ(CountOfType(doc, 26), 3);
            EXPECT_TRUE(doc.HasOpenFile()) << "the estimate still holds its file";
        }
        EXPECT_EQ(Temporaries(), std::vector<std::string>{});
        // Yes: saved with the field cut to what fits, and every other field as it was.
        prompts.Clear();
        prompts.Answer(platform::ui::IDYES);
        ASSERT_EQ(doc.SaveEstimate(), S_OK);
        EXPECT_EQ(prompts.Asked().size(), 1u);
    }
    CEstimateDoc last;
    prompts.Clear();
    ASSERT_TRUE(last.OnOpenDocument(path));
    EXPECT_TRUE(prompts.Asked().empty());
    const std::u16string cut = last.m_authorInfo.m_estimate[CAuthorProjectInfo::Comments];
    EXPECT_LT(cut.size(), comments.size());
    EXPECT_EQ(cut, comments.substr(0, cut.size()));
    EXPECT_LE(last.m_authorInfo.WrittenLength(), XmlReadLimits::kMaxLength);
    EXPECT_GT(last.m_authorInfo.WrittenLength() + 7, XmlReadLimits::kMaxLength) << "cut no more than needed";
    EXPECT_EQ(last.m_authorInfo.m_job[CAuthorProjectInfo::JobName], u"Garage 2");
    EXPECT_EQ(last.m_authorInfo.m_estimate[CAuthorProjectInfo::EstimateID], u"17");
    EXPECT_EQ(CountOfType(last, 26), 3);

    // Shortened to what fits as written, with TABs in fields, it saves and every field reads back.
    const std::u16string shorter(140000, u'\u0434');
    last.m_authorInfo.m_estimate[CAuthorProjectInfo::Comments] = shorter;
    last.m_authorInfo.m_job[CAuthorProjectInfo::JobName] = u"Garage\tBay 2";
    last.m_authorInfo.m_customer[CAuthorProjectInfo::CustomerStreet1] = u"\t12 Elm St\t";
    last.SetPathName(path);
    ASSERT_EQ(last.SaveEstimate(), S_OK);
    for (const auto& prompt : prompts.Asked()) ADD_FAILURE() << prompt.text;
    CEstimateDoc again;
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_EQ(again.m_authorInfo.m_estimate[CAuthorProjectInfo::Comments], shorter);
    EXPECT_EQ(again.m_authorInfo.m_estimate[CAuthorProjectInfo::EstimateID], u"17");
    EXPECT_EQ(again.m_authorInfo.m_job[CAuthorProjectInfo::JobName], u"Garage\tBay 2");
    EXPECT_EQ(again.m_authorInfo.m_customer[CAuthorProjectInfo::CustomerStreet1], u"\t12 Elm St\t");
}

// Author information with a control character's reference in a field (other programs write
// them; XML 1.0 does not allow them): for each field in turn, and for all at once, the estimate
// opens without a word with every field read, an open and a save keep the text as the file held
// it, and a save after another field changed writes the character so that it reads back.
TEST_F(EstimateFileTest, AControlCharacterInAnyAuthorFieldIsKeptByOpenAndSave)
{
    struct Field {
        const char16_t* element;
        const char16_t* attribute;
        std::function<std::u16string&(CAuthorProjectInfo&)> of;
    };
    std::vector<Field> fields;
    const char16_t* company[] = {u"profile", u"Name", u"Contact", u"Street1", u"Street2", u"City", u"State",
                                 u"Zip", u"Country", u"Phone", u"Web", u"Email", u"Fax", u"taxexemptnumber"};
    const char16_t* estimate[] = {u"EstimateID", u"EstimatorName", u"EstimatedDate", u"Comments", u"SpecialInstructions"};
    const char16_t* job[] = {u"JobName", u"Contact", u"Street1", u"Street2", u"City", u"State",
                             u"Zip", u"Country", u"Phone", u"Web", u"Email", u"Fax"};
    const std::pair<int, const char16_t*> customer[] = {
        {CAuthorProjectInfo::CustomerContact, u"Contact"}, {CAuthorProjectInfo::CustomerCompany, u"Company"},
        {CAuthorProjectInfo::CustomerStreet1, u"Street1"}, {CAuthorProjectInfo::CustomerStreet2, u"Street2"},
        {CAuthorProjectInfo::CustomerCity, u"City"},       {CAuthorProjectInfo::CustomerState, u"State"},
        {CAuthorProjectInfo::CustomerZip, u"Zip"},         {CAuthorProjectInfo::CustomerCountry, u"Country"},
        {CAuthorProjectInfo::CustomerWeb, u"Web"},         {CAuthorProjectInfo::CustomerEmail, u"Email"},
        {CAuthorProjectInfo::CustomerFax, u"Fax"}};
    for (int i = 0; i < 14; ++i)
        fields.push_back({u"CompanyInfo", company[i], [i](CAuthorProjectInfo& a) -> std::u16string& { return a.m_company[i]; }});
    for (int i = 0; i < 5; ++i)
        fields.push_back({u"EstimateInfo", estimate[i], [i](CAuthorProjectInfo& a) -> std::u16string& { return a.m_estimate[i]; }});
    for (int i = 0; i < 12; ++i)
        fields.push_back({u"JobInfo", job[i], [i](CAuthorProjectInfo& a) -> std::u16string& { return a.m_job[i]; }});
    for (const auto& entry : customer)
        fields.push_back({u"CustomerInfo", entry.second,
                          [index = entry.first](CAuthorProjectInfo& a) -> std::u16string& { return a.m_customer[index]; }});
    ASSERT_EQ(fields.size(), 42u);

    // Field i holds "F", a letter of its own, a control character (1 to 31 but TAB, LF and CR, in
    // turn) when it is marked, and "b". The fax of the job is read in lower case.
    auto control = [](size_t i) {
        static const int controls[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19, 20,
                                       21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
        return controls[i % std::size(controls)];
    };
    auto written = [&](size_t i, bool marked) {
        std::u16string text = u"F" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        if (marked) {
            text += u"&#";
            for (char d : std::to_string(control(i))) text.push_back(static_cast<char16_t>(d));
            text += u";";
        }
        return text + u"b";
    };
    auto expected = [&](size_t i, bool marked) {
        std::u16string text = u"F" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        if (marked) text.push_back(static_cast<char16_t>(control(i)));
        text += u"b";
        if (std::u16string(fields[i].element) == u"JobInfo" && std::u16string(fields[i].attribute) == u"Fax") text[0] = u'f';
        return text;
    };
    auto document = [&](auto marked) {
        std::u16string xml = u"<AuthorProjectInfo>";
        const char16_t* open = nullptr;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!open || std::u16string(open) != fields[i].element) {
                if (open) xml += u"/>";
                open = fields[i].element;
                xml += u"<" + std::u16string(open);
            }
            xml += u" " + std::u16string(fields[i].attribute) + u"=\"" + written(i, marked(i)) + u"\"";
        }
        return xml + u"/></AuthorProjectInfo>";
    };
    auto source = NewEstimate();
    AddCostLine(*source, 5, 7, 0);
    const std::vector<uint8_t> contents = ArchiveOf(*source, 2);

    int failed = 0;
    for (size_t row = 0; row <= fields.size(); ++row) {
        // Rows 0..41: field `row` marked; the last row: every field marked.
        auto marked = [row, &fields](size_t i) { return row == fields.size() || i == row; };
        const std::string name = row == fields.size() ? std::string("every field")
                                                      : platform::Utf16ToCp1252(std::u16string(fields[row].element) + u" " + fields[row].attribute);
        SCOPED_TRACE(name);
        const std::u16string stored = document(marked);
        CMemFile author;
        WriteBstrToFile(author, stored);
        const std::string path = Path("control " + std::to_string(row) + ".est");
        MakeCompoundFile(path, kVersion2, {{"CONTENTS", contents}, {"MATRIXINFO", {}}, {"AUTHORINFO", author.Detach()}});

        auto readsEveryField = [&](CEstimateDoc& doc, const char* when) {
            int wrong = 0;
            for (size_t i = 0; i < fields.size(); ++i) wrong += fields[i].of(doc.m_authorInfo) != expected(i, marked(i));
            EXPECT_EQ(wrong, 0) << when << ": fields not read as written";
            return wrong == 0;
        };
        bool ok = true;
        {
            CEstimateDoc doc;
            prompts.Clear();
            ASSERT_TRUE(doc.OnOpenDocument(path));
            EXPECT_TRUE(prompts.Asked().empty());
            ok = readsEveryField(doc, "opened") && ok;
            doc.SetPathName(path);
            AddCostLine(doc, 1, 2, 3);
            ASSERT_EQ(doc.SaveEstimate(), S_OK);
        }
        {
            CEstimateDoc doc;
            ASSERT_TRUE(doc.OnOpenDocument(path));
            EXPECT_EQ(doc.m_authorInfoAsRead, stored) << "open and save keep the text as the file held it";
            ok = doc.m_authorInfoAsRead == stored && ok;
            ok = readsEveryField(doc, "saved and opened") && ok;
            // Another field changed: the information is written anew, the character with it.
            doc.m_authorInfo.m_estimate[CAuthorProjectInfo::EstimateID] += u"7";
            doc.SetPathName(path);
            doc.SetModifiedFlag(TRUE);
            ASSERT_EQ(doc.SaveEstimate(), S_OK);
        }
        CEstimateDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.m_authorInfo.m_estimate[CAuthorProjectInfo::EstimateID].pop_back();
        ok = readsEveryField(doc, "changed, saved and opened") && ok;
        std::fprintf(stderr, "%-28s %s\n", name.c_str(), ok ? "kept" : "LOST");
        failed += !ok;
    }
    EXPECT_EQ(failed, 0);
}

// A write that fails says why in the user's words, with no placeholder left: a folder standing
// where the file goes is told as such (not as a read-only folder), a name longer than the file
// system takes as too long, for the estimate's own save and for a report of Save As alike.
TEST_F(EstimateFileTest, AFailedWriteTellsItsCause)
{
    std::filesystem::create_directories(Path("job.est"));
    std::filesystem::create_directories(Path("job.csv"));
    const std::string longName = Path(std::string(300, 'n') + ".est");
    const std::string longReport = Path(std::string(300, 'r') + ".csv");
    const std::string folderText = LoadEstimateString(CEstimateDoc::IDS_PATH_IS_FOLDER);
    const std::string tooLongText = "The file name is too long: a name in it has 304 characters, and a name may have "
                                    "at most 255 (a whole path at most 4095).";
    CEstimateTextFormats* previous = GetEstimateTextFormats();
    InstallEstimateTextFormats();
    const struct {
        const char* name;
        std::string path;
        int filterIndex;
        std::string cause;
    } cases[] = {
        {"estimate onto a folder", Path("job.est"), 1, folderText},
        {"report onto a folder", Path("job.csv"), 3, folderText},
        {"estimate with a 300-character name", longName, 1, tooLongText},
        {"report with a 300-character name", longReport, 3, tooLongText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = NewEstimate();
        AddCostLine(*doc, 1, 2, 3);
        services.m_saveAsAnswers = {CTestDocumentServices::SaveAsAnswer{c.path, c.filterIndex}};
        prompts.Clear();
        EXPECT_EQ(doc->SaveAs(), E_FAIL);
        ASSERT_EQ(prompts.Asked().size(), 1u);
        const std::string& text = prompts.Asked()[0].text;
        EXPECT_NE(text.find(c.path + "\n" + c.cause), std::string::npos) << text;
        EXPECT_EQ(text.find("read-only"), std::string::npos) << text;
        EXPECT_EQ(text.find("%1"), std::string::npos) << text;
        EXPECT_TRUE(doc->IsModified());
    }
    SetEstimateTextFormats(previous);
    EXPECT_TRUE(std::filesystem::is_directory(Path("job.est")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("job.csv")));
}

TEST_F(EstimateFileTest, SavingKeepsThePreviousFileAsBackup)
{
    auto doc = NewEstimate();
    const std::string path = Path("x.est");
    ASSERT_TRUE(doc->DoSave(path));
    EXPECT_FALSE(std::filesystem::exists(Path("x.BAK")));
    const std::vector<uint8_t> first = ReadFileBytes(path);
    AddCostLine(*doc, 1, 2, 3);
    ASSERT_EQ(doc->SaveEstimate(), S_OK);
    EXPECT_EQ(ReadFileBytes(Path("x.BAK")), first);
    const std::vector<uint8_t> second = ReadFileBytes(path);
    EXPECT_NE(second, first);

    CEstimateDoc backup;
    ASSERT_TRUE(backup.OnOpenDocument(Path("x.BAK")));
    backup.SetPathName(Path("x.BAK"));
    AddCostLine(backup, 4, 5, 6);
    ASSERT_EQ(backup.SaveEstimate(), S_OK);
    EXPECT_EQ(ReadFileBytes(Path("x.BK$")), first);
    EXPECT_EQ(ReadFileBytes(path), second);
    // Nothing is left behind but the three files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 3);
}

namespace {

// Fails the Nth stream creation or the Nth stream write of a save.
struct FailurePlan {
    bool atCreation = false;
    int failAt = 0;
    int seen = 0;
    bool Fails() { return seen++ == failAt; }
};

class FailingStream : public IStream {
public:
    FailingStream(IStream* inner, FailurePlan& plan) : m_inner(inner), m_plan(plan) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Read(void* b, ULONG n, ULONG* r) override { return m_inner->Read(b, n, r); }
    HRESULT Write(const void* b, ULONG n, ULONG* w) override
    {
        if (!m_plan.atCreation && m_plan.Fails()) return STG_E_MEDIUMFULL;
        return m_inner->Write(b, n, w);
    }
    HRESULT Seek(LONGLONG m, DWORD o, ULONGLONG* p) override { return m_inner->Seek(m, o, p); }
    HRESULT SetSize(ULONGLONG s) override { return m_inner->SetSize(s); }
    HRESULT Commit(DWORD f) override { return m_inner->Commit(f); }
    HRESULT Stat(STATSTG* s, DWORD f) override { return m_inner->Stat(s, f); }

private:
    ~FailingStream() override { m_inner->Release(); }
    ULONG m_refs = 1;
    IStream* m_inner;
    FailurePlan& m_plan;
};

class FailingSaveDoc : public CEstimateDoc {
public:
    FailurePlan plan;

protected:
    IStream* CreateSaveStream(IStorage* storage, const std::string& name, HRESULT& hr) override
    {
        if (plan.atCreation && plan.Fails()) {
            hr = STG_E_MEDIUMFULL;
            return nullptr;
        }
        IStream* stream = CEstimateDoc::CreateSaveStream(storage, name, hr);
        return stream ? new FailingStream(stream, plan) : nullptr;
    }
};

} // namespace

TEST_F(EstimateFileTest, AFailedSaveLeavesTheEstimateAndItsBackupAsTheyWere)
{
    const std::string path = Path("x.est");
    {
        auto doc = NewEstimate();
        ASSERT_TRUE(doc->DoSave(path));
        AddCostLine(*doc, 1, 1, 1);
        ASSERT_TRUE(doc->DoSave(path));
    }
    const std::vector<uint8_t> estimate = ReadFileBytes(path);
    const std::vector<uint8_t> backup = ReadFileBytes(Path("x.BAK"));
    for (bool atCreation : {true, false}) {
        int failures = 0;
        for (int n = 0;; ++n) {
            SCOPED_TRACE(std::string(atCreation ? "creation " : "write ") + std::to_string(n));
            prompts.Clear();
            FailingSaveDoc doc;
            ASSERT_TRUE(doc.OnNewDocument());
            for (int i = 0; i < 200; ++i) AddCostLine(doc, i, 2, 3);
            doc.plan.atCreation = atCreation;
            doc.plan.failAt = n;
            if (doc.DoSave(path)) break;
            ++failures;
            EXPECT_EQ(ReadFileBytes(path), estimate);
            EXPECT_EQ(ReadFileBytes(Path("x.BAK")), backup);
            EXPECT_TRUE(doc.IsModified()) << "the changes are not saved";
            ASSERT_FALSE(prompts.Asked().empty());
            if (atCreation) {
                EXPECT_EQ(CountPrompts("An error occured while writing the estimate."), 1);
            }
            // The next save rotates from an intact file.
            ASSERT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()),
                      2);
        }
        EXPECT_GE(failures, atCreation ? 5 : 10);
        // Restore for the next round.
        WriteFileBytes(path, estimate);
        WriteFileBytes(Path("x.BAK"), backup);
    }
}

TEST_F(EstimateFileTest, AFullDiskLeavesTheEstimateAndItsBackupAsTheyWere)
{
    const std::string path = Path("x.est");
    {
        auto doc = NewEstimate();
        ASSERT_TRUE(doc->DoSave(path));
        ASSERT_TRUE(doc->DoSave(path));
    }
    const std::vector<uint8_t> estimate = ReadFileBytes(path);
    const std::vector<uint8_t> backup = ReadFileBytes(Path("x.BAK"));
    auto big = GenerateEstimate(2000, 7);
    ASSERT_TRUE(big);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit stands for a full disk: the new file cannot be written whole.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(big->DoSave(path) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
    EXPECT_EQ(ReadFileBytes(path), estimate);
    EXPECT_EQ(ReadFileBytes(Path("x.BAK")), backup);
}

// A full disk says so and names the file; a read-only folder says so; the last saved copy stays.
TEST_F(EstimateFileTest, AFullOrReadOnlyDiskIsNamedInTheMessage)
{
    TestSmallDisk disk(128);
    if (!disk.Made()) SKIP_FOR_WANT_OF("mounting a small disk needs root");
    const std::string path = disk.Path("job.est");
    auto doc = NewEstimate();
    AddCostLine(*doc, 1, 2, 3);
    ASSERT_TRUE(doc->DoSave(path));
    const std::vector<uint8_t> saved = ReadFileBytes(path);
    for (int i = 0; i < 1000; ++i) AddCostLine(*doc, i, 2, 3);
    prompts.Clear();
    EXPECT_EQ(doc->SaveEstimate(), E_FAIL);
    ASSERT_EQ(prompts.Asked().size(), 1u);
    const std::string& text = prompts.Asked()[0].text;
    EXPECT_NE(text.find("The disk is full"), std::string::npos) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    EXPECT_EQ(ReadFileBytes(path), saved);
    EXPECT_TRUE(doc->IsModified());

    TestSmallDisk readOnly(64, true);
    ASSERT_TRUE(readOnly.Made());
    auto other = NewEstimate();
    AddCostLine(*other, 1, 2, 3);
    const std::string readOnlyPath = readOnly.Path("job.est");
    prompts.Clear();
    EXPECT_FALSE(other->DoSave(readOnlyPath));
    ASSERT_FALSE(prompts.Asked().empty());
    EXPECT_NE(prompts.Asked()[0].text.find("read-only"), std::string::npos) << prompts.Asked()[0].text;
    EXPECT_NE(prompts.Asked()[0].text.find(readOnlyPath), std::string::npos) << prompts.Asked()[0].text;

    // A report written by Save As says the same of its own file.
    TestSmallDisk tiny(16);
    ASSERT_TRUE(tiny.Made());
    CEstimateTextFormats* previous = GetEstimateTextFormats();
    InstallEstimateTextFormats();
    const std::string report = tiny.Path("job.csv");
    services.m_saveAsAnswers = {CTestDocumentServices::SaveAsAnswer{report, 3},
                                CTestDocumentServices::SaveAsAnswer{readOnly.Path("job.csv"), 3}};
    prompts.Clear();
    EXPECT_EQ(doc->SaveAs(), E_FAIL);
    EXPECT_EQ(doc->SaveAs(), E_FAIL);
    SetEstimateTextFormats(previous);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_NE(prompts.Asked()[0].text.find("The disk is full"), std::string::npos) << prompts.Asked()[0].text;
    EXPECT_NE(prompts.Asked()[0].text.find(report), std::string::npos) << prompts.Asked()[0].text;
    EXPECT_NE(prompts.Asked()[1].text.find("read-only"), std::string::npos) << prompts.Asked()[1].text;
    EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(EstimateFileTest, AKilledSaveLeavesAWholeEstimate)
{
    const std::string path = Path("big.est");
    {
        auto first = GenerateEstimate(10000, 3);
        ASSERT_TRUE(first && first->DoSave(path));
    }
    auto saver = GenerateEstimate(10000, 1);
    ASSERT_TRUE(saver);
    std::mt19937 rng(29);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves of 10,000 and 10,001 lines in turn until killed.
            CParagraph* extra = nullptr;
            for (;;) {
                if (extra) {
                    saver->DeleteParagraph(extra);
                    extra = nullptr;
                } else {
                    extra = AddCostLine(*saver, 1, 2, 3);
                }
                saver->DoSave(path);
            }
        }
        ::usleep(100000 + rng() % 1400000);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        const OleView view = ReadWithOlefile(path);
        ASSERT_TRUE(view.ok);
        EXPECT_EQ(view.streams.count("QLT-ADJUST"), 1u);
        CEstimateDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_FALSE(doc.m_readOnly);
        const int lines = CountOfType(doc, 26);
        EXPECT_TRUE(lines == 10000 || lines == 10001) << lines;
        // Wherever the kill landed, the open left no temporary of the estimate or its backup.
        EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
}

// A compound file damaged in its own structure (cut short, its sector tables overwritten) says
// it is damaged, naming the file, once; never the storage layer's bare error number.
TEST_F(EstimateFileTest, ADamagedCompoundFileSaysSoAndNamesTheFile)
{
    const std::string good = Path("good.est");
    auto doc = NewEstimate();
    for (int i = 0; i < 200; ++i) AddCostLine(*doc, 1 + i, 2, 3);
    ASSERT_TRUE(doc->DoSave(good));
    const std::vector<uint8_t> bytes = ReadFileBytes(good);
    ASSERT_GT(bytes.size(), 4096u);
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> damages;
    for (size_t size : {size_t{512}, size_t{1024}, bytes.size() / 2, bytes.size() - 1})
        damages.push_back({"cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size))});
    std::vector<uint8_t> tables = bytes;
    std::fill(tables.begin() + 0x4C, tables.begin() + 0x200, 0xEE); // the first sector table entries
    damages.push_back({"sector table", tables});
    std::vector<uint8_t> directory = bytes;
    std::fill(directory.begin() + 0x30, directory.begin() + 0x34, 0x7F); // the directory's first sector
    damages.push_back({"directory", directory});
    // The CONTENTS chain looping back to its first sector at its second: a read that never ends
    // is damage (it was told as a hardware error).
    damages.push_back({"CONTENTS chain loop", LoopedContentsChain(bytes)});
    for (size_t i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(std::string(damages[i].name) + " " + std::to_string(damages[i].bytes.size()));
        prompts.Clear();
        const std::string path = Path("damaged" + std::to_string(i) + ".est");
        WriteFileBytes(path, damages[i].bytes);
        CEstimateDoc opened;
        ASSERT_FALSE(opened.OnOpenDocument(path));
        ASSERT_EQ(prompts.Asked().size(), 1u);
        const std::string& told = prompts.Asked()[0].text;
        EXPECT_NE(told.find(LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_DAMAGED)), std::string::npos) << told;
        EXPECT_NE(told.find(path), std::string::npos) << told;
        EXPECT_EQ(ReadFileBytes(path), damages[i].bytes);
    }
}

// Temporaries that killed saves left (a writer whose process is gone) go at the next open.
TEST_F(EstimateFileTest, AnOpenRemovesWhatKilledSavesLeftBesideTheEstimate)
{
    const std::string path = Path("x.est");
    auto doc = NewEstimate();
    ASSERT_TRUE(doc->DoSave(path));
    ASSERT_TRUE(doc->DoSave(path)); // and a backup
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string pid = std::to_string(gone);
    ASSERT_EQ(::link(path.c_str(), Path(".x.BAK." + pid + ".link").c_str()), 0);
    WriteFileBytes(Path(".x.est." + pid + ".AbCdEf"), {'p', 'a', 'r', 't'});
    WriteFileBytes(Path(".other.est." + pid + ".AbCdEf"), {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'});
    CEstimateDoc opened;
    ASSERT_TRUE(opened.OnOpenDocument(path));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{".other.est." + pid + ".AbCdEf"});
}

TEST_F(EstimateFileTest, AFileAnotherEditorHoldsOpensOnlyAsACopy)
{
    const std::string path = Path("shared.est");
    auto doc = NewEstimate();
    AddCostLine(*doc, 3, 4, 5);
    ASSERT_TRUE(doc->DoSave(path));
    std::string plain;
    doc->WriteJobCostExport(plain, FALSE);
    doc->OnCloseDocument();

    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CEstimateDoc editor;
        char c = editor.OnOpenDocument(path) && !editor.m_readOnly ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // A reader that denies nothing reads the job-cost text meanwhile.
    {
        Ref<IStorage> reader;
        ASSERT_EQ(StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, reader.Put()), S_OK);
        Ref<IStream> stream;
        ASSERT_EQ(reader->OpenStream("QLT-PLAIN", STGM_READ | STGM_SHARE_EXCLUSIVE, stream.Put()), S_OK);
        std::string text(plain.size() + 10, '\0');
        ULONG n = 0;
        ASSERT_EQ(stream->Read(text.data(), static_cast<ULONG>(text.size()), &n), S_OK);
        text.resize(n);
        EXPECT_EQ(text, plain);
    }
    {
        CEstimateDoc second;
        prompts.Answer(platform::ui::IDNO);
        EXPECT_FALSE(second.OnOpenDocument(path));
        EXPECT_EQ(CountPrompts(kCopyQuestion), 1);
        EXPECT_EQ(CountPrompts("Unknown Error Opening File"), 1);
    }
    {
        prompts.Clear();
        CEstimateDoc copy;
        prompts.Answer(platform::ui::IDYES);
        ASSERT_TRUE(copy.OnOpenDocument(path));
        copy.SetPathName(path);
        EXPECT_TRUE(copy.m_readOnly);
        EXPECT_TRUE(copy.m_copy);
        EXPECT_EQ(copy.GetTitle(), "shared.est (Copy)");
        EXPECT_EQ(CountOfType(copy, 26), 1);
        // A copy is saved only under another name: Save goes to Save As, here cancelled.
        copy.SetModifiedFlag(TRUE);
        EXPECT_EQ(copy.SaveEstimate(), E_FAIL);
    }
    (void)!::write(release[1], "x", 1);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    CEstimateDoc after;
    ASSERT_TRUE(after.OnOpenDocument(path));
    EXPECT_FALSE(after.m_readOnly);
}

namespace {

struct RecordingTextFormats : CEstimateTextFormats {
    BOOL result = TRUE;
    std::vector<std::pair<std::string, int>> exports;
    int imports = 0;
    BOOL ExportText(CEstimateDoc&, const std::string& path, uint32_t, int kind) override
    {
        exports.emplace_back(path, kind);
        return result;
    }
    BOOL ImportOlderEstimate(CEstimateDoc& doc, CFile& file) override
    {
        ++imports;
        char first = 0;
        if (file.Read(&first, 1) != 1 || first != '0') return FALSE;
        doc.OnNewDocument();
        return TRUE;
    }
};

struct ScopedTextFormats {
    explicit ScopedTextFormats(CEstimateTextFormats* f) : previous(SetEstimateTextFormats(f)) {}
    ~ScopedTextFormats() { SetEstimateTextFormats(previous); }
    CEstimateTextFormats* previous;
};

} // namespace

TEST_F(EstimateFileTest, SaveAsHandsTextKindsToTheTextFormats)
{
    auto doc = NewEstimate();
    doc->SetPathName(Path("job.est"));
    doc->SetModifiedFlag(TRUE);
    using Answer = CTestDocumentServices::SaveAsAnswer;

    // Without text formats, exporting fails with 262; the estimate keeps its name.
    services.m_saveAsAnswers = {Answer{Path("job.txt"), 2}};
    EXPECT_EQ(doc->SaveAs(), E_FAIL);
    EXPECT_EQ(CountPrompts("Unable to export the estimate."), 1);

    RecordingTextFormats formats;
    ScopedTextFormats scope(&formats);
    services.m_saveAsAnswers = {Answer{Path("a.txt"), 2}, Answer{Path("a.csv"), 3}, Answer{Path("a.tab"), 4}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(doc->SaveAs(), S_OK);
    EXPECT_EQ(formats.exports, (std::vector<std::pair<std::string, int>>{
                                   {Path("a.txt"), 8}, {Path("a.csv"), 9}, {Path("a.tab"), 10}}));
    EXPECT_EQ(doc->GetPathName(), Path("job.est"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(std::filesystem::exists(Path("job.est")));

    // A plain file whose archive does not load goes to the older-estimate imports.
    WriteFileBytes(Path("old.txt"), {'0', '0', '0', '0', '0', '0', '1', 'T'});
    CEstimateDoc older;
    EXPECT_TRUE(older.OnOpenDocument(Path("old.txt")));
    EXPECT_EQ(formats.imports, 1);
}

TEST_F(EstimateFileTest, SaveCommandsKeepChangesUnlessSaved)
{
    using Answer = CTestDocumentServices::SaveAsAnswer;
    auto doc = NewEstimate();
    prompts.Clear();
    EXPECT_TRUE(doc->SaveModified()) << "nothing to ask";
    EXPECT_TRUE(prompts.Asked().empty());
    AddCostLine(*doc, 1, 2, 3);
    ASSERT_TRUE(doc->IsModified());

    prompts.Answer(platform::ui::IDCANCEL);
    EXPECT_FALSE(doc->SaveModified());
    // Yes, then an empty name in Save As: nothing is saved and the close is refused.
    prompts.Answer(platform::ui::IDYES);
    services.m_saveAsAnswers = {Answer{"", 1}};
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_TRUE(doc->IsModified());
    // Yes and a name: saved, the document follows the name.
    prompts.Answer(platform::ui::IDYES);
    services.m_saveAsAnswers = {Answer{Path("named.est"), 1}};
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), Path("named.est"));
    EXPECT_EQ(StgIsStorageFile(Path("named.est")), S_OK);
    AddCostLine(*doc, 1, 2, 3);
    prompts.Answer(platform::ui::IDNO);
    EXPECT_TRUE(doc->SaveModified());

    // Save of an estimate opened from a ".TXT" file: only the extension changes.
    std::filesystem::create_directories(m_dir / "MixedCase");
    const std::string txt = Path("MixedCase/Old.TXT");
    WriteFileBytes(txt, ArchiveOf(*doc, 1));
    CEstimateDoc older;
    ASSERT_TRUE(older.OnOpenDocument(txt));
    older.SetPathName(txt);
    ASSERT_EQ(older.SaveEstimate(), S_OK);
    EXPECT_EQ(older.GetPathName(), Path("MixedCase/Old.est"));
    EXPECT_EQ(StgIsStorageFile(Path("MixedCase/Old.est")), S_OK);
}

// Something other than an estimate file in the estimate's place is refused at once, with the file
// and what stands there in words; a plain file past an older text estimate's bound is refused
// from its size before anything is read. Before, a pipe held the open for ever, a folder or a
// broken link said "Unknown Error Opening File", and a large file was read whole.
TEST_F(EstimateFileTest, ASpecialFileInTheEstimatesPlaceIsToldAsSuch)
{
    CEstimateTextFormats* previous = GetEstimateTextFormats();
    InstallEstimateTextFormats();
    const std::string path = Path("place.est");
    const struct {
        const char* name;
        std::function<void()> make;
        std::string told;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is a pipe, not a file"},
        {"device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "it is a device, not a file"},
        {"folder", [&] { std::filesystem::create_directory(path); }, "it is a folder, not a file"},
        {"dangling link", [&] { std::filesystem::create_symlink(path + ".gone", path); }, "it is a link to nothing"},
        {"loop of links",
         [&] {
             std::filesystem::create_symlink(path + ".b", path);
             std::filesystem::create_symlink(path, path + ".b");
         },
         "it is a loop of links"},
        {"sparse file of 1 GB",
         [&] {
             WriteFileBytes(path, {});
             std::filesystem::resize_file(path, uintmax_t{1} << 30);
         },
         "too large for an older text estimate (1073741824 bytes, at most 268496895)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        std::filesystem::remove(path + ".b");
        ASSERT_NO_FATAL_FAILURE(c.make());
        prompts.Clear();
        CEstimateDoc opened;
        EXPECT_FALSE(opened.OnOpenDocument(path));
        ASSERT_EQ(prompts.Asked().size(), 1u);
        EXPECT_EQ(prompts.Asked()[0].text, path + " could not be opened: " + c.told + ".");
        std::filesystem::remove_all(path);
        std::filesystem::remove(path + ".b");
    }
    SetEstimateTextFormats(previous);
}

// Saving an estimate, its backup and a text report through a symbolic link writes the file the
// link names and keeps the link; a report that cannot be written names the file and the cause.
TEST_F(EstimateFileTest, ASaveThroughALinkWritesTheFileItNames)
{
    CEstimateTextFormats* previous = GetEstimateTextFormats();
    InstallEstimateTextFormats();
    std::filesystem::create_directories(Path("real"));
    std::filesystem::create_directories(Path("work"));
    auto doc = NewEstimate();
    AddCostLine(*doc, 1, 2, 3);
    ASSERT_TRUE(doc->DoSave(Path("real/job.est")));
    doc.reset();
    std::filesystem::create_symlink("../real/job.est", Path("work/job.est"));
    const std::vector<uint8_t> first = ReadFileBytes(Path("real/job.est"));

    CEstimateDoc opened;
    ASSERT_TRUE(opened.OnOpenDocument(Path("work/job.est")));
    opened.SetPathName(Path("work/job.est"));
    AddCostLine(opened, 4, 5, 6);
    ASSERT_EQ(opened.SaveEstimate(), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("work/job.est")));
    EXPECT_EQ(ReadFileBytes(Path("real/job.BAK")), first);
    EXPECT_FALSE(std::filesystem::exists(Path("work/job.BAK")));
    CEstimateDoc reread;
    ASSERT_TRUE(reread.OnOpenDocument(Path("real/job.est")));
    EXPECT_EQ(CountOfType(reread, 26), CountOfType(opened, 26));
    EXPECT_EQ(CountOfType(reread, 26), 2);

    WriteFileBytes(Path("real/job.txt"), {'o', 'l', 'd'});
    std::filesystem::create_symlink("../real/job.txt", Path("work/job.txt"));
    services.m_saveAsAnswers = {CTestDocumentServices::SaveAsAnswer{Path("work/job.txt"), 2}};
    EXPECT_EQ(opened.SaveAs(), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("work/job.txt")));
    EXPECT_GT(ReadFileBytes(Path("real/job.txt")).size(), 100u);

    // A report into a folder that is not there: the file and the cause, not 262.
    prompts.Clear();
    services.m_saveAsAnswers = {CTestDocumentServices::SaveAsAnswer{Path("gone/job.txt"), 2}};
    EXPECT_EQ(opened.SaveAs(), E_FAIL);
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, Path("gone/job.txt") +
                                           "\nThe report could not be written: the folder it would be written in does "
                                           "not exist.");
    SetEstimateTextFormats(previous);
}

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

} // namespace

// A save writes the bytes earlier versions wrote, whatever path its texts take: every column
// factor 1.0 (the adjusted text the plain one but for its first line), factors, markups and taxes
// that change lines, and a small estimate with author information. The figures are those of the
// files written before the save was last reworked.
TEST_F(EstimateFileTest, SavedFilesKeepTheirBytes)
{
    const auto adjusted = [](CEstimateDoc& doc) {
        doc.m_columnAdjustments.SetPercents(10, 7.5, -5, 5, 2.5);
        doc.m_markups.m_overhead = 12.5;
        doc.m_markups.m_profit = 7.25;
        doc.m_taxRates.m_rates[CTaxRates::Materials] = 8.25;
        doc.m_taxRates.m_rates[CTaxRates::Contract] = 5.125;
        doc.Recalculate(0);
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CEstimateDoc>()> make;
        size_t size;
        uint64_t hash;
    };
    const Case cases[] = {
        {"generated, factors 1", [] { return GenerateEstimate(3000, 29); }, 1332736, 0xed6fd64d3c332affull},
        {"generated, factors and markups",
         [&] {
             auto doc = GenerateEstimate(3000, 29);
             adjusted(*doc);
             return doc;
         },
         1333248, 0x4a81d9f6ab11ede0ull},
        {"small, with author information",
         [&] {
             auto doc = NewEstimate();
             AddCostLine(*doc, 1.25, 2.5, 3.75);
             AddCostLine(*doc, 1e9, 0.0001, -42);
             doc->m_authorInfo.m_company[0] = u"Ann | Lee\r\n";
             doc->Recalculate(0);
             return doc;
         },
         11776, 0xd62d422fee40aa41ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = c.make();
        const std::string path = Path("pinned.est");
        ASSERT_TRUE(doc->DoSave(path));
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(Fnv1a(bytes), c.hash);
        doc->OnCloseDocument();
    }
}

namespace {

std::string StreamText(const std::string& path, const char* name)
{
    Ref<IStorage> root;
    if (StgOpenStorage(path, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, root.Put()) != S_OK) return "(no file)";
    Ref<IStream> stream;
    if (root->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, stream.Put()) != S_OK) return "(no stream)";
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string text(static_cast<size_t>(stat.cbSize), '\0');
    ULONG n = 0;
    stream->Read(text.data(), static_cast<ULONG>(text.size()), &n);
    text.resize(n);
    return text;
}

std::vector<CParagraph*> CostLinesOf(CEstimateDoc& doc)
{
    std::vector<CParagraph*> lines;
    for (POSITION pos = doc.GetHeadPosition(); pos;)
        if (CParagraph* p = doc.GetNext(pos); p->GetType() == 26) lines.push_back(p);
    return lines;
}

} // namespace

// A save takes the cost lines that read as at the last save from that save's text. Saves after
// edits of every kind, and after their undo, write the job-cost texts a render of the estimate as
// it stands gives: a line's figures, craft or unit changed, a line in another's place with its
// figures or with another craft, lines added, deleted one at a time and in a block, moved, column
// factors set and cleared, a snapshot undone.
TEST_F(EstimateFileTest, SavesAfterEditsWriteTheJobCostTextsOfTheEstimateAsItStands)
{
    std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(400, 29);
    const std::string path = Path("edited.est");
    ASSERT_TRUE(doc->DoSave(path));
    std::mt19937 rng(11);
    const auto newLine = [&](const ParaParseStruct& record, CParagraph* before) {
        CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(doc.get());
        doc->InsertParagraphBefore(doc->FindParagraph(before), line);
        line->SetCosts(&record, 1);
        return line;
    };
    const int kKinds = 12;
    for (int round = 0; round < 6 * kKinds; ++round) {
        const int kind = round % kKinds;
        SCOPED_TRACE("round " + std::to_string(round) + ", edit " + std::to_string(kind));
        const std::vector<CParagraph*> lines = CostLinesOf(*doc);
        ASSERT_GT(lines.size(), 40u);
        const size_t at = rng() % (lines.size() - 30);
        CParagraph* line = lines[at];
        ParaParseStruct r = *line->GetCostRecord();
        switch (kind) {
        case 0: line->SetQuantity(r.Qty + 1 + static_cast<double>(rng() % 7)); break;
        case 1:
            r.CraftCode = r.CraftCode == "EL" ? "PL" : "EL";
            line->SetCosts(&r, 1);
            break;
        case 2:
            r.Unit += "X";
            line->SetCosts(&r, 1);
            break;
        case 3:
            r.UnitMaterial = r.UnitMaterial + 1.25;
            line->SetCosts(&r, 1);
            break;
        case 4: // the next line's figures in this one's place
        {
            const ParaParseStruct next = *lines[at + 1]->GetCostRecord();
            doc->DeleteParagraph(line);
            newLine(next, lines[at + 1]);
            break;
        }
        case 5: // the same figures, another craft, in a line made anew where it stood
        {
            CParagraph* after = lines[at + 1];
            doc->DeleteParagraph(line);
            r.CraftCode += "Z";
            newLine(r, after);
            break;
        }
        case 6: newLine(r, lines[at + 3]); break;
        case 7: doc->DeleteParagraph(line); break;
        case 8:
            for (size_t i = 0; i < 25; ++i) doc->DeleteParagraph(lines[at + i]);
            break;
        case 9: // a line moved down: taken out and put back further on
            doc->DeleteParagraph(line);
            newLine(r, lines[at + 20]);
            break;
        case 10:
            if ((round / kKinds) % 2 == 0) {
                doc->m_columnAdjustments.SetPercents(10, 0, 0, 5, 0);
            } else {
                doc->m_columnAdjustments.SetPercents(0, 0, 0, 0, 0);
            }
            doc->SetModifiedFlag(TRUE);
            break;
        case 11: {
            ASSERT_TRUE(doc->SaveUndoState());
            r.Qty = r.Qty + 2;
            line->SetCosts(&r, 1);
            ASSERT_TRUE(doc->DoSave(path));
            ASSERT_TRUE(doc->Undo());
            break;
        }
        }
        doc->Recalculate(0);
        ASSERT_TRUE(doc->DoSave(path));
        std::string plain, adjusted;
        doc->WriteJobCostExports(plain, adjusted);
        // Compared whole, not through EXPECT_EQ's listing of two texts of 100 kB.
        EXPECT_TRUE(StreamText(path, "QLT-PLAIN") == plain);
        EXPECT_TRUE(StreamText(path, "QLT-ADJUST") == adjusted);
        if (HasFailure()) break;
    }
    // The same estimate opened anew saves the same texts.
    const std::string plain = StreamText(path, "QLT-PLAIN"), adjusted = StreamText(path, "QLT-ADJUST");
    doc->OnCloseDocument();
    CEstimateDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(path));
    const std::string again = Path("again.est");
    ASSERT_TRUE(reopened.DoSave(again));
    EXPECT_TRUE(StreamText(again, "QLT-PLAIN") == plain);
    EXPECT_TRUE(StreamText(again, "QLT-ADJUST") == adjusted);
    reopened.OnCloseDocument();
}
