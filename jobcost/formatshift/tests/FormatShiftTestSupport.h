// Helpers of the converter's tests: old estimates loaded from the test writer's bytes, and the
// job-cost text cut into lines and fields.
#pragma once

#include "jobcost/formatshift/OldEstimate.h"
#include "jobcost/formatshift/testsupport/OldEstimateWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fstest {

using namespace oldestimate;

// Field positions of a cost line (0 is the tag).
enum Column {
    LABOR_RATE = 1,
    PER_UNIT,
    CRAFT,
    UNIT_HOURS,
    UNIT,
    UNIT_MATERIAL,
    UNIT_LABOR,
    UNIT_EQUIPMENT,
    UNIT_TOTAL,
    QTY,
    CRAFT2,
    TOTAL_HOURS,
    UNIT2,
    TOTAL_MATERIAL,
    TOTAL_LABOR,
    TOTAL_EQUIPMENT,
    TOTAL,
    TRAILING_TEXT,
};

inline void LoadInto(formatshift::CEstimateDoc& doc, const Estimate& estimate)
{
    std::vector<uint8_t> bytes = estimate.Build();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    doc.Load(file);
}

inline std::string TextOf(const Estimate& estimate, int adjusted)
{
    formatshift::CEstimateDoc doc;
    LoadInto(doc, estimate);
    std::string text;
    doc.WriteJobCostExport(text, adjusted);
    return text;
}

// The text's lines without their CR LF; the text must end with one.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
    return lines;
}

inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The fields of the paragraph line at index (0 is the first paragraph).
inline std::vector<std::string> ParagraphFields(const std::string& text, size_t index)
{
    std::vector<std::string> lines = Lines(text);
    if (lines.size() <= 4 + index) {
        ADD_FAILURE() << "no paragraph line " << index;
        return {};
    }
    return Fields(lines[4 + index]);
}

} // namespace fstest
