// Small costbooks for tests, fuzz seeds and tools: a writer of .cbk files in the container
// layout, with knobs that damage them on purpose, and a document that opens a costbook as a
// container (header with its costbook sections, tables, records, labor).
#pragma once

#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/paragraphs/VarLenRecPageDoc.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TestCostbookRecord {
    uint16_t type = 0;
    std::string tag;
    std::string data;
};

// A page's records in file order; the first is normally the page paragraph (type 1).
struct TestCostbookPage {
    uint32_t number = 0;
    std::vector<TestCostbookRecord> records;
};

struct TestLaborEntry {
    std::string crew;
    std::string description;
    int32_t rate = 0; // ten-thousandths
};

// A page of count text records after its page paragraph.
TestCostbookPage MakeTestPage(uint32_t number, int count);

class CTestCostbookWriter {
public:
    CTestCostbookWriter();

    // Title, book code, texts and ids; counts, offsets and magics are the writer's.
    CCostbookHeader header;
    // Written in this order (list them out of order for out-of-order pages; leave a number out
    // for a missing page).
    std::vector<TestCostbookPage> pages;
    std::vector<TestLaborEntry> labor;
    bool encipher = false;

    // ---- damage ----
    bool pageFileOnly = false;       // a version-0 page file: no costbook sections
    bool mixedEncipherment = false;  // page-file section enciphered, costbook section plain
    bool extensionSizeDots = false;  // extension size "....", no extension written
    bool zeroPageTable = false;      // every page entry 0
    std::optional<uint32_t> pageCount, pageTableOffset, recordCount, recordTableOffset;
    std::optional<uint32_t> laborCount, laborOffset;
    std::optional<size_t> truncateAt; // keep only this many bytes

    // The file's bytes; throws what the library throws (a cipher without a key, say).
    std::vector<uint8_t> Build();
    bool Save(const std::string& path);

    // After Build: the record number of each page's first record, and the records written.
    std::map<uint32_t, uint32_t> firstRecordOfPage;
    uint32_t recordTotal = 0;
};

// Opens a costbook as a container: ReadExtraHeader reads the costbook sections, records read
// through CCostBookRec.
class CTestCostbookDoc : public CVarLenRecPageDoc {
public:
    CTestCostbookDoc();

    BOOL ReadHeader(CFile& file) override;
    BOOL ReadExtraHeader(CFile& file) override;
    BOOL ReadRecord(CCostBookRec& out, CArchive* ar) override;

    CCostbookHeader& GetCostbookHeader() { return static_cast<CCostbookHeader&>(*m_header); }
    // The book's labor table; FALSE when it does not load.
    BOOL LoadLabor(LaborTable& table);
};

// The cipher key the test programs and fuzz seeds use: set in the environment and read again.
void UseTestCipherKey();
