// User costbooks of every generation for tests, fuzz seeds and tools: version 3 written through
// the document layer's own record and chain writers, versions 1 and 2 (which this program
// never writes) laid out byte by byte.
#pragma once

#include "costdesk/costbook/UserCostBook.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct TestUserRecord {
    uint16_t position = CV2UserBookRec::kReplace;
    uint16_t subPosition = 0;
    uint16_t type = 0;
    std::string text;
    std::optional<double> unitMaterial; // a cost record with this unit material cost
    std::string attributes;             // attribute text, none when empty
};

// A text record at a position of the book.
inline TestUserRecord UserRec(uint16_t position, uint16_t sub, const std::string& text, uint16_t type = 0)
{
    TestUserRecord r;
    r.position = position;
    r.subPosition = sub;
    r.text = text;
    r.type = type;
    return r;
}

// Costbook record number -> its records in chain order.
using TestUserChains = std::map<uint32_t, std::vector<TestUserRecord>>;

std::unique_ptr<CUserBookRec> MakeTestUserRecord(const TestUserRecord& values, uint32_t recordNumber);

// A version-3 file: header, table at 266, the chains appended in record-number order.
std::vector<uint8_t> BuildTestUserBook(const std::string& title, uint32_t bookCode, uint32_t recordCount,
                                       const TestUserChains& chains, bool encipher);
// A version-2 file (header, table at 146, chains in the version-2 record form), enciphered
// with the marker when asked.
std::vector<uint8_t> BuildTestUserBookV2(const std::string& title, uint16_t bookCode, uint32_t recordCount,
                                         const TestUserChains& chains, bool encipher);
// A version-1 file: header (title as 128 raw bytes), table at 146, one record per entry.
std::vector<uint8_t> BuildTestUserBookV1(const std::array<uint8_t, 128>& title, uint16_t bookCode,
                                         uint32_t recordCount, const std::map<uint32_t, TestUserRecord>& records);
std::array<uint8_t, 128> TestTitleBytes(const std::string& title);

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> LoadBytes(const std::string& path);
