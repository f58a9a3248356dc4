/*
 * Builds user costbooks in memory for three file generations and moves byte vectors to and from
 * disk. Each builder writes the record table twice: first to reserve its space, then again over
 * the same bytes once the records behind it have offsets. MakeTestUserRecord turns plain test
 * values into a record, which the version-3 builder chains directly and the version-2 builder
 * copies into its older record type. Version 1 is laid out by hand and holds one record per
 * number.
 */
#include "costdesk/costbook/testsupport/UserBookWriter.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/packlib/PackLib.h"

#include <cstring>
#include <fstream>
#include <iterator>

std::unique_ptr<CUserBookRec> MakeTestUserRecord(const TestUserRecord& values, uint32_t recordNumber)
{
    // Stays unset for empty attribute text, so the record is then given a null pointer instead of
    // an empty attribute set.
    std::optional<CParagraphAttributes> attributes;
    if (!values.attributes.empty()) {
        attributes.emplace();
        attributes->Parse(values.attributes);
    }
    // Passed to the record even without a unit material cost; its fields then keep their defaults.
    ParaParseStruct costs;
    if (values.unitMaterial) costs.UnitMaterial = *values.unitMaterial;
    return std::make_unique<CUserBookRec>(values.position, values.subPosition, values.type, values.text,
                                          attributes ? &*attributes : nullptr, &costs, recordNumber, 0, 0);
}

std::vector<uint8_t> BuildTestUserBook(const std::string& title, uint32_t bookCode, uint32_t recordCount,
                                       const TestUserChains& chains, bool encipher)
{
    CMemFile file(4096);
    CUserBookHeader header(title, bookCode, recordCount);
    header.SetRecordTableOffset(CUserBookHeader::kTableOffset);
    CRecordIndex table;
    table.SetSize(recordCount);
    header.WriteEncrypted(file, encipher);
    SerializeTable(table, file, encipher);
    for (const auto& [recordNumber, records] : chains) {
        CUserBookRecList list;
        for (const auto& values : records) list.Add(MakeTestUserRecord(values, recordNumber));
        CUserCostBook::WriteRecordListTo(list, file, table, true, encipher);
    }
    // The chains now have their places, so the table goes over its first copy. Its size was fixed
    // by SetSize, so it does not run into the chains behind it.
    file.Seek(CUserBookHeader::kTableOffset, CFile::begin);
    SerializeTable(table, file, encipher);
    return file.Detach();
}

std::vector<uint8_t> BuildTestUserBookV2(const std::string& title, uint16_t bookCode, uint32_t recordCount,
                                         const TestUserChains& chains, bool encipher)
{
    CMemFile file(4096);
    CUserBookHeaderV2 header;
    header.SetTitle(title);
    header.SetBookCode(bookCode);
    header.SetRecordCount(recordCount);
    header.SetRecordTableOffset(146);
    header.SetMagic();
    CRecordIndex table;
    table.SetSize(recordCount);
    // Leaves the first 146 bytes for the header, which is written last.
    file.Seek(146, CFile::begin);
    SerializeTable(table, file, encipher);
    for (const auto& [recordNumber, records] : chains) {
        std::vector<std::unique_ptr<CV2UserBookRec>> chain;
        for (const auto& values : records) {
            auto current = MakeTestUserRecord(values, recordNumber);
            // Attributes are passed as null, so attribute text in the test values does not reach a
            // version-2 record.
            chain.push_back(std::make_unique<CV2UserBookRec>(current->m_position, current->m_subPosition,
                                                             current->m_type, current->m_text, nullptr,
                                                             &current->m_costs, recordNumber, 0, 0));
        }
        // Offsets first (the stored size does not depend on the links), then the records.
        uint64_t at = file.GetLength();
        std::vector<uint32_t> offsets;
        for (auto& record : chain) {
            offsets.push_back(static_cast<uint32_t>(at));
            at += record->StoredBytes(encipher).size();
        }
        // Links are file offsets, with 0 for no neighbour. Three records of 40 bytes starting at
        // 500 get offsets 500, 540 and 580; the middle one links back to 500 and on to 580, the
        // first has previous 0 and the last has next 0.
        for (size_t i = 0; i < chain.size(); ++i) {
            chain[i]->m_previous = i ? offsets[i - 1] : 0;
            chain[i]->m_next = i + 1 < chain.size() ? offsets[i + 1] : 0;
            chain[i]->WriteAt(file, offsets[i], encipher);
        }
        // The table points at the head of the chain; the other records are reached through the
        // links. An empty chain leaves its entry as it was.
        if (!offsets.empty()) table.SetAt(recordNumber, offsets[0]);
    }
    file.Seek(146, CFile::begin);
    SerializeTable(table, file, encipher);
    file.SeekToBegin();
    if (!encipher) {
        header.Write(file);
    } else {
        // The section enciphered as a whole, its magic field replaced by the plain marker.
        CMemFile plain(256), sealed(256);
        header.Write(plain);
        DocumentCipher::EncryptFileBuffer(plain, sealed);
        std::vector<uint8_t> bytes = sealed.Detach();
        // The magic is the last 8 of the 146 header bytes (138 to 145). The marker must go in
        // after enciphering, or it would be enciphered too.
        std::memcpy(&bytes[138], kEncipheredUserBookV2Marker, 8);
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    return file.Detach();
}

std::array<uint8_t, 128> TestTitleBytes(const std::string& title)
{
    std::array<uint8_t, 128> bytes{};
    // A longer title is cut at 128 bytes and then has no terminating zero; a shorter one is padded
    // with zeros.
    std::memcpy(bytes.data(), title.data(), std::min<size_t>(title.size(), 128));
    return bytes;
}

std::vector<uint8_t> BuildTestUserBookV1(const std::array<uint8_t, 128>& title, uint16_t bookCode,
                                         uint32_t recordCount, const std::map<uint32_t, TestUserRecord>& records)
{
    CMemFile file(4096);
    // Title at 0, book code at 128, record count at 130, table offset at 134 and magic at 138: 128
    // + 2 + 4 + 4 + 8 = 146 bytes, so the table follows directly.
    std::array<uint8_t, 146> header{};
    std::memcpy(header.data(), title.data(), 128);
    platform::WriteLE16(&header[128], bookCode);
    platform::WriteLE32(&header[130], recordCount);
    platform::WriteLE32(&header[134], 146);
    // Copied by length because the text has a zero byte inside, where a string copy would stop.
    std::memcpy(&header[138], "UBK\0v1..", 8);
    file.Write(header.data(), 146);
    CRecordIndex table;
    table.SetSize(recordCount);
    table.WriteToFile(file);
    for (const auto& [recordNumber, values] : records) {
        table.SetAt(recordNumber, static_cast<uint32_t>(file.SeekToEnd()));
        CArchive ar(&file, CArchive::store);
        ar << values.type;
        ar.WriteString(values.text);
        // This flag tells a reader whether a cost block follows the text.
        ar << static_cast<uint16_t>(values.unitMaterial ? 1 : 0);
        if (values.unitMaterial) {
            ParaParseStruct costs;
            costs.UnitMaterial = *values.unitMaterial;
            costs.Serialize(ar);
        }
        // The archive buffers its output, so it is closed before the next round asks for the end
        // of the file.
        ar.Close();
    }
    file.Seek(146, CFile::begin);
    table.WriteToFile(file);
    return file.Detach();
}

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> LoadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
