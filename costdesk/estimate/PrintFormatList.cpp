/*
 * Collects the formats an estimate can be printed in: one built-in entry, then whatever report
 * add-ins list. Rebuild walks the add-in cache and gathers each add-in's formats through
 * AddReportFormats into a scratch list, which joins the member list only once it is complete.
 */
#include "costdesk/estimate/PrintFormatList.h"

#include "costdesk/estimate/EstimateDoc.h"

PrintFormatList::PrintFormatList()
{
    PrintFormat builtIn;
    builtIn.name = LoadEstimateString(IDS_ESTIMATE_ONLY);
    builtIn.description = LoadEstimateString(IDS_ESTIMATE_ONLY_DESCRIPTION);
    m_formats.push_back(std::move(builtIn));
}

void PrintFormatList::AddReportFormats(IReportAddIn* addIn)
{
    if (!addIn) _com_issue_error(E_POINTER);
    platform::com::ComPtr<IReportAddIn> held(addIn);
    int32_t count = 0;
    CheckAddInCall(held->GetReportCount(&count), held.Get(), IReportAddIn::kIID);
    const CLSID clsid = AddInCache().ClsidOfPrintObject(held.Get());
    // Format numbers run from 1 to the count, so 0 stays free for the built-in entry: a count of 3
    // stores indexes 1, 2 and 3, and a count of 0 adds nothing.
    for (int32_t index = 1; index <= count; ++index) {
        std::u16string name, description;
        int32_t reserved = 0;
        CheckAddInCall(held->GetReport(index, &name, &description, &reserved), held.Get(), IReportAddIn::kIID);
        PrintFormat format;
        format.clsid = clsid;
        format.index = index;
        format.name = platform::Utf16ToCp1252(name);
        format.description = platform::Utf16ToCp1252(description);
        m_formats.push_back(std::move(format));
    }
}

void PrintFormatList::Rebuild(ComObjectCache& cache)
{
    *this = PrintFormatList();
    for (const auto& entry : cache.GetEntries()) {
        // A failing add-in contributes nothing, not even the formats it listed before failing.
        PrintFormatList formats;
        try {
            platform::com::ComPtr<IReportAddIn> report;
            const HRESULT hr = entry.second.As(report);
            if (hr == E_NOINTERFACE) continue;
            if (FAILED(hr)) continue;
            // A new list already holds the built-in entry. Without emptying it, each add-in would
            // bring another copy of that entry into the result.
            formats.RemoveAll();
            formats.AddReportFormats(report.Get());
        } catch (const std::exception&) {
            continue;
        }
        m_formats.insert(m_formats.end(), formats.m_formats.begin(), formats.m_formats.end());
    }
}
