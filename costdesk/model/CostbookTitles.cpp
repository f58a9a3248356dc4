/*
 * Resolves a book code to a title record in three steps: the built-in table, the in-memory cache,
 * then a costbook header read through the installed locator. A header read from disk enters the
 * cache, so later lookups of that code stop there. Returned pointers belong to the static maps
 * here, so callers must not delete them.
 */
#include "costdesk/model/CostbookTitles.h"

#include <map>

namespace {

struct BuiltInTitle {
    uint16_t bookCode;
    int32_t familyCode;
    uint16_t editionYear;
    const char* title;
};

// The suite's own costbooks. The first row of a code wins.
constexpr BuiltInTitle kBuiltInTitles[] = {
    {120, 1000, 2024, "Residential Construction Costs"},
    {121, 1000, 2025, "Residential Construction Costs"},
    {210, 2000, 2025, "Remodeling and Repair Costs"},
    {310, 3000, 2025, "Commercial Building Costs"},
    {410, 4000, 2025, "Site Work and Landscaping Costs"},
    {510, 5000, 2025, "Electrical Construction Costs"},
    {610, 6000, 2025, "Plumbing and Mechanical Costs"},
    {710, 7000, 2025, "Painting and Finishing Costs"},
};

// Entries are added but never erased or replaced, so a pointer handed out from here stays valid as
// long as the cache does.
std::map<uint16_t, std::unique_ptr<CostbookTitleRecord>>& TitleCache()
{
    static std::map<uint16_t, std::unique_ptr<CostbookTitleRecord>> cache;
    return cache;
}

// Borrowed, never deleted here, so it must outlive its installation; while null, lookups end at
// the cache.
ICostbookLocator* g_locator = nullptr;

const CostbookTitleRecord* BuiltIn(uint16_t code)
{
    // Records handed out by address stay put for the program's run.
    static std::map<uint16_t, CostbookTitleRecord> records = [] {
        std::map<uint16_t, CostbookTitleRecord> m;
        for (const auto& row : kBuiltInTitles)
            m.emplace(row.bookCode, CostbookTitleRecord{row.bookCode, row.familyCode, row.editionYear, row.title});
        return m;
    }();
    auto it = records.find(code);
    return it == records.end() ? nullptr : &it->second;
}

} // namespace

ICostbookLocator* SetCostbookLocator(ICostbookLocator* locator)
{
    ICostbookLocator* previous = g_locator;
    g_locator = locator;
    return previous;
}

const CostbookTitleRecord* FindCostbookTitle(uint16_t code)
{
    if (const CostbookTitleRecord* record = BuiltIn(code)) return record;
    auto it = TitleCache().find(code);
    return it == TitleCache().end() ? nullptr : it->second.get();
}

const CostbookTitleRecord* GetCostbookTitle(uint16_t code, const std::string& referencePath)
{
    if (const CostbookTitleRecord* record = FindCostbookTitle(code)) return record;
    if (g_locator == nullptr) return nullptr;
    std::string path;
    if (!g_locator->FindCostBookByCode(path, code, referencePath)) return nullptr;
    std::unique_ptr<CostbookTitleRecord> record = g_locator->ReadCostBookHeader(path);
    if (!record) return nullptr;
    if (record->title.size() > 127) record->title.resize(127);
    // Keyed by the requested code, not the header's bookCode. If the code is already present,
    // emplace keeps that entry and its record is returned.
    auto [it, added] = TitleCache().emplace(code, std::move(record));
    return it->second.get();
}

// Takes ownership. A record whose code is built in is stored but never found, since
// FindCostbookTitle asks BuiltIn first.
void CacheCostbookTitle(std::unique_ptr<CostbookTitleRecord> record)
{
    if (!record) return;
    uint16_t code = record->bookCode;
    TitleCache().emplace(code, std::move(record));
}
