// libFuzzer entry over the estimate reader's intake: the job-cost text split into lines, its
// settings read, every record split and wrapped, the same bytes read as a crew-code file, and the
// text taken as the open estimate through the IIF text and the report rows.
#include "FuzzSupport.h"

#include "jobcost/estreader/LineHelpers.h"
#include "jobcost/estreader/QLTConverter.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace estreader;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    int32_t count = 0;
    QLTConverter::SplitJobCostText(text, lines, count);
    EstimateSettings settings;
    try {
        QLTConverter::ReadEstimateSettings(lines, count, settings);
    } catch (const _com_error&) {
    }
    std::vector<std::string> fields, wrapped;
    for (int32_t k = 1; k <= count; ++k) {
        const std::string& line = lines[static_cast<size_t>(k)];
        int32_t n = ParseFields(line, fields, "|");
        if (n > 0) WrapDescription(CleanIifText(fields[static_cast<size_t>(n)]), static_cast<int32_t>(k % 40), wrapped);
        try {
            GetAmount(line, 1 + k % 12);
        } catch (const _com_error&) {
        }
    }

    static const std::string folder = [] {
        std::string path = fuzz::TempPath("crew");
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    // One converter for the run: each reading starts from an empty table.
    static const auto converter = [] {
        // The item names look for installed versions in the registry: a registry of the run's own.
        std::string registry = fuzz::TempPath("registry");
        ::mkdir(registry.c_str(), 0700);
        ::setenv("TOLVANE_REGISTRY", registry.c_str(), 1);
        auto made = NewQLTConverter();
        made->ApplicationPath(folder);
        // The account names the job-cost program sets: their defaults.
        made->QBMaterialIncome(""), made->QBLaborIncome(""), made->QBEquipmentIncome(""), made->QBSubcontractIncome("");
        made->QBMaterialExpense(""), made->QBLaborExpense(""), made->QBEquipmentExpense("");
        made->QBSubcontractExpense(""), made->QBOverhead(""), made->QBContingency(""), made->QBProfit("");
        made->TaxAccountMaterial(""), made->TaxAccountLabor(""), made->TaxAccountEquipment("");
        made->TaxAccountSubcontract(""), made->TaxAccountContract("");
        return made;
    }();
    if (fuzz::WriteFile(folder + "/Crewcode.txt", data, size)) {
        try {
            converter->ReadCrewCodes("Crewcode.txt");
            converter->CrewDescription(text.substr(0, 4));
        } catch (const _com_error&) {
        }
    }
    try {
        converter->LoadJobCostText(text);
    } catch (const _com_error&) {
    }
    // The rows' numbers come back through the text; the text's row ends are checked.
    try {
        std::string iif = converter->IifFileContents();
        if (iif.size() < 2 || iif.compare(iif.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    } catch (const _com_error&) {
    }
    try {
        converter->GetReportData(static_cast<int32_t>(size % 50));
    } catch (const _com_error&) {
    }
    return 0;
}
