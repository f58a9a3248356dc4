// Which costbook a book code stands for: the built-in catalogue first, then titles read
// from costbook headers on disk and cached for the program's run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct CostbookTitleRecord {
    uint16_t bookCode = 0;
    int32_t familyCode = 0;
    uint16_t editionYear = 0;
    std::string title; // at most 127 characters when taken from a costbook header
};

// What the title table needs of the costbook documents.
class ICostbookLocator {
public:
    virtual ~ICostbookLocator() = default;
    // Searches the current folder, the default costbook's folder, the folder of referencePath
    // and the program folder for the costbook whose header carries code.
    virtual bool FindCostBookByCode(std::string& path, uint16_t code, const std::string& referencePath) = 0;
    // The title record of a costbook's header; null when it cannot be read.
    virtual std::unique_ptr<CostbookTitleRecord> ReadCostBookHeader(const std::string& path) = 0;
};

// Installs the locator that GetCostbookTitle uses; returns the previous one.
ICostbookLocator* SetCostbookLocator(ICostbookLocator* locator);

// The built-in record of code, else the cached one, else null.
const CostbookTitleRecord* FindCostbookTitle(uint16_t code);
// As FindCostbookTitle; on a miss, finds the costbook on disk and caches its header's record.
// Null (and nothing cached) when no file is found or its header cannot be read.
const CostbookTitleRecord* GetCostbookTitle(uint16_t code, const std::string& referencePath);
// Adds a record under its own book code; a code already cached keeps its first record.
void CacheCostbookTitle(std::unique_ptr<CostbookTitleRecord> record);
