/*
 * Builds a costbook in memory front to back: zero bytes hold the header's place, then come
 * records, page table, labor and record table. The header is written last over that place, because
 * its counts and offsets are known only once the rest lies in the file. Save puts the same bytes
 * on disk. The document class goes the other way: the container base reads the page-file header,
 * and the overrides here add the costbook sections, records and labor.
 */
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "platform/packlib/PackLibLoader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

TestCostbookPage MakeTestPage(uint32_t number, int count)
{
    TestCostbookPage page;
    page.number = number;
    page.records.push_back({1, "PAGE", std::to_string(number)});
    for (int i = 0; i < count; ++i)
        page.records.push_back({0, "TEXT", "Page " + std::to_string(number) + " line " + std::to_string(i + 1)});
    return page;
}

CTestCostbookWriter::CTestCostbookWriter()
{
    header.SetLongTitle("Test Costbook");
    header.Book().SetBookCode(4711);
    header.Book().SetBookType(1);
}

namespace {

uint32_t Position(CMemFile& file) { return static_cast<uint32_t>(file.GetPosition()); }

} // namespace

std::vector<uint8_t> CTestCostbookWriter::Build()
{
    // Results of an earlier Build are dropped, so pages removed since then leave no entry behind.
    firstRecordOfPage.clear();
    recordTotal = 0;
    header.Book().SetMagic();
    header.SetExtensionMagic();
    if (encipher)
        header.Book().SetFlagBits(CCostbookSection::kEncipheredFlag);
    else
        header.Book().ClearFlagBits(CCostbookSection::kEncipheredFlag);
    // Must precede the sum below, which reserves room by this size.
    header.Extension().m_size = header.Extension().ComputeSize();

    size_t headerSize = CPageFileHeader::kSize;
    // The reserved length has to match what the header branches below write; a shorter one would
    // let the header overwrite the first record.
    if (!pageFileOnly) {
        headerSize += CCostbookSection::kSize;
        if (!extensionSizeDots) headerSize += header.Extension().m_size + 12;
    }
    CMemFile file;
    std::vector<uint8_t> placeholder(headerSize, 0);
    file.Write(placeholder.data(), static_cast<UINT>(placeholder.size()));

    // Records, numbered from 1 in file order.
    std::vector<uint32_t> recordOffsets{0};
    for (const auto& page : pages) {
        for (size_t i = 0; i < page.records.size(); ++i) {
            // Slot 0 of recordOffsets is a filler, so its size is the number of the record about
            // to be written: after a first page of three records, the next page starts at record
            // 4. A page without records gets no entry.
            if (i == 0) firstRecordOfPage[page.number] = static_cast<uint32_t>(recordOffsets.size());
            recordOffsets.push_back(Position(file));
            CCostBookRec rec;
            rec.m_type = page.records[i].type;
            rec.m_tag = page.records[i].tag;
            rec.m_data = page.records[i].data;
            CArchive ar(&file, CArchive::store);
            rec.Write(encipher, ar);
            // Closing flushes the archive's buffer into the file; the next Position would
            // otherwise miss these bytes.
            ar.Close();
        }
    }
    recordTotal = static_cast<uint32_t>(recordOffsets.size() - 1);

    uint32_t highestPage = 0;
    for (const auto& page : pages) highestPage = std::max(highestPage, page.number);
    CPageIndex pageTable;
    // Sized by the highest number, not by how many pages there are: pages 1 and 3 give three
    // entries, and entry 2 is not set.
    pageTable.SetSize(highestPage);
    if (!zeroPageTable)
        for (const auto& [number, record] : firstRecordOfPage) pageTable.SetAt(number, record);
    const uint32_t pageTableAt = Position(file);
    SerializeTable(pageTable, file, encipher);

    // No index is written, so its offset equals the labor offset and its count is set to 0 below.
    const uint32_t indexAt = Position(file);
    const uint32_t laborAt = Position(file);
    {
        CArchive ar(&file, CArchive::store);
        for (const auto& entry : labor) {
            LaborTableEntry stored;
            stored.SetCrew(entry.crew);
            stored.SetDescription(entry.description);
            stored.rate = entry.rate;
            stored.Store(encipher, ar);
        }
        ar.Close();
    }

    CRecordIndex recordTable;
    recordTable.SetSize(recordTotal);
    for (uint32_t r = 1; r <= recordTotal; ++r) recordTable.SetAt(r, recordOffsets[r]);
    const uint32_t recordTableAt = Position(file);
    SerializeTable(recordTable, file, encipher);

    // An override changes only the header's claim. With pages up to 3 and pageCount 9, the header
    // says 9 while the table written above still has 3 entries.
    header.SetPageCount(pageCount.value_or(highestPage));
    header.SetPageTableOffset(pageTableOffset.value_or(pageTableAt));
    header.SetRecordCount(recordCount.value_or(recordTotal));
    header.SetRecordTableOffset(recordTableOffset.value_or(recordTableAt));
    header.Book().SetIndexCount(0);
    header.Book().SetIndexOffset(indexAt);
    header.Book().SetLaborCount(laborCount.value_or(static_cast<uint32_t>(labor.size())));
    header.Book().SetLaborOffset(laborOffset.value_or(laborAt));

    file.SeekToBegin();
    CPageFileHeader& pageFile = header;
    bool written = false;
    // The first matching knob wins: pageFileOnly, then extensionSizeDots, then mixedEncipherment.
    if (pageFileOnly) {
        header.SetVersion(0);
        header.SetExtensionSize(0);
        written = pageFile.WriteEncrypted(file, encipher);
    } else if (extensionSizeDots) {
        header.SetExtensionSize(CPageFileHeader::kNoExtension);
        written = pageFile.WriteEncrypted(file, encipher) && header.Book().WriteEncrypted(file, encipher);
    } else if (mixedEncipherment) {
        header.SetExtensionSize(header.Extension().m_size);
        written = pageFile.WriteEncrypted(file, true) && header.Book().WriteEncrypted(file, false) &&
                  header.Extension().Write(file, true);
    } else {
        written = header.Write(file, encipher);
    }
    if (!written) throw CCipherException("the test costbook's header could not be written");

    std::vector<uint8_t> bytes = file.Detach();
    // Cutting only shortens; a truncateAt at or beyond the end leaves the bytes whole.
    if (truncateAt && *truncateAt < bytes.size()) bytes.resize(*truncateAt);
    return bytes;
}

bool CTestCostbookWriter::Save(const std::string& path)
{
    // Built before the file is opened, so an exception from Build leaves an existing file
    // untouched.
    std::vector<uint8_t> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Handing the base a CCostbookHeader is what makes the downcast in GetCostbookHeader valid.
CTestCostbookDoc::CTestCostbookDoc() : CVarLenRecPageDoc(nullptr, 0, std::make_unique<CCostbookHeader>()) {}

BOOL CTestCostbookDoc::ReadHeader(CFile& file)
{
    // The base goes first, since the version, extension and encipherment tested below come from
    // the header it reads.
    if (!CVarLenRecPageDoc::ReadHeader(file)) return FALSE;
    // A costbook without an extension still has its costbook section; a page file has none.
    if (!m_header->HasExtension() && m_header->GetVersion() >= 1)
        return GetCostbookHeader().ReadBookSections(file, m_enciphered);
    return TRUE;
}

BOOL CTestCostbookDoc::ReadExtraHeader(CFile& file)
{
    return m_header->GetVersion() >= 1 && GetCostbookHeader().ReadBookSections(file, m_enciphered);
}

BOOL CTestCostbookDoc::ReadRecord(CCostBookRec& out, CArchive* ar)
{
    try {
        if (ar) {
            out.Read(IsEnciphered(), *ar);
        } else {
            // Without a caller's archive, reading starts at the file's current position.
            CArchive own(m_file.get(), CArchive::load);
            out.Read(IsEnciphered(), own);
            own.Close();
        }
        return TRUE;
    } catch (const std::exception&) {
        return FALSE;
    }
}

BOOL CTestCostbookDoc::LoadLabor(LaborTable& table)
{
    // Offset and count are taken as the header holds them, so the header must have been read
    // first.
    const CCostbookSection& book = GetCostbookHeader().Book();
    return table.Load(IsEnciphered(), m_file.get(), book.GetLaborOffset(), book.GetLaborCount());
}

void UseTestCipherKey()
{
    ::setenv("TOLVANE_PACKLIB_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 1);
    // Runs after the variable is set, so that initialisation finds the new key.
    if (const auto* pack = platform::packlib::GetPackLib(); pack && pack->InitPackLib) pack->InitPackLib();
}
