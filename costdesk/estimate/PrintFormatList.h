// The report formats an estimate prints in: the built-in "Estimate Only" first, then the formats
// of report add-ins (each with the add-in's class id and its own 1-based format number).
#pragma once

#include "costdesk/estimate/ComObjectCache.h"

#include <string>
#include <vector>

inline constexpr unsigned IDS_ESTIMATE_ONLY = 268;
inline constexpr unsigned IDS_ESTIMATE_ONLY_DESCRIPTION = 269;

class PrintFormat {
public:
    virtual ~PrintFormat() = default;
    CLSID clsid = GUID_NULL; // GUID_NULL: the built-in format
    int32_t index = 0;       // the add-in's format number; 0 built in
    std::string name;
    std::string description;
};

class PrintFormatList {
public:
    // The built-in entry alone.
    PrintFormatList();
    size_t GetCount() const { return m_formats.size(); }
    PrintFormat GetAt(size_t position) const { return m_formats.at(position); }
    void Add(const PrintFormat& format) { m_formats.push_back(format); }
    void RemoveAll() { m_formats.clear(); }
    // One entry per format of the report add-in, under the class id the cache holds it by
    // (GUID_NULL when not cached). A null add-in raises E_POINTER; a failed call of the add-in
    // raises its _com_error.
    void AddReportFormats(IReportAddIn* addIn);
    // The built-in entry, then the formats of every cached add-in that answers the report
    // interface, in cache order. An add-in that fails is left out.
    void Rebuild(ComObjectCache& cache);

private:
    std::vector<PrintFormat> m_formats;
};
