// The text forms of an estimate: the fixed-width, comma-separated and tab-separated reports of
// Save As, and the two older text estimates Open falls back to (the line-numbered text and the
// tab-separated "CES" table). The program installs them once at start-up with
// InstallEstimateTextFormats; tools and tests may call the pieces directly.
//
// Reports are built whole in memory and then replace the target in one rename, so a failed
// write leaves no partial file and an existing target unchanged. Imports read outside files:
// every column is bounded by its line, numbers are read independently of the locale, and a
// file that is not what it claims raises CArchiveException (cause 7); a No to the no-prices
// question raises CUserException, which the opener passes over silently.
#pragma once

#include "costdesk/estimate/EstimateText.h"

#include <array>
#include <string>
#include <string_view>

class ParaParseStruct;

// Installs the report writers and the imports as the estimate file's text formats.
void InstallEstimateTextFormats();

// ---- the report ----
// Lines per page, the header lines included.
constexpr int kReportPageLines = 58;
// Writes the report of the flags (output flags OR the kind's word) into the file.
BOOL WriteTextReport(CEstimateDoc& doc, CFile& file, uint32_t flags);
// Save As kinds 8, 9 and 10; FALSE (target untouched) when the file cannot be written or the
// kind is none of them.
// writeError, when given, receives the errno of a file that could not be written (else 0).
BOOL ExportEstimateText(CEstimateDoc& doc, const std::string& path, uint32_t outputFlags, int kind,
                        int* writeError = nullptr);
// The output flags of a document no view has yet given its own: the layout word of the
// application's display settings, as a new estimate view starts with it.
uint32_t DefaultReportFlags();

// ---- the line-numbered text estimate ----
class ImportLine {
public:
    enum Kind { Invalid = 0, CostLine = 1, TextLine = 2, Subtotal = 3, Adjustments = 4 };
    // Longest line accepted, the line feed not counted.
    static constexpr size_t kMaxLineLength = 4095;
    // Most lines an older text estimate holds, and so its most bytes (each line with CR LF).
    static constexpr size_t kMaxLines = 65535;
    static constexpr size_t kMaxFileBytes = kMaxLines * (kMaxLineLength + 2);
    static constexpr const char* kFormatName = "older text estimate";

    explicit ImportLine(std::string line);
    // Sets the kind and the payload (the text after the eighth character); false for Invalid.
    bool Classify();
    Kind GetKind() const { return m_kind; }
    std::string_view GetPayload() const;
    // The cost fields; false when a field breaks its character rule or the payload is short.
    bool ReadCostLine(ParaParseStruct& out) const;
    // The caption after "**Subtotal:" (case ignored), trimmed of blanks and tabs.
    bool ReadSubtotal(std::string& caption) const;
    // Adjustment values by their meaning.
    struct Percents {
        double overhead = 0, profit = 0, hours = 0, material = 0, labor = 0, equipment = 0, totalOnly = 0;
    };
    bool ReadAdjustments(Percents& out) const;

    // Columns first..last (inclusive) of text as a number: digits, ".", blanks and "-" only,
    // converted as the C library's atof does in the "C" locale; false for a bad character or a
    // field that runs past the text.
    static bool ReadNumberField(std::string_view text, size_t first, size_t last, double& out);

private:
    std::string m_line;
    Kind m_kind = Invalid;
};

// Fills the emptied document from a line-numbered text estimate read from the file's position.
void ImportTextEstimate(CEstimateDoc& doc, CFile& file);
// Fills the emptied document from a tab-separated "CES" table read from the file's position.
void ImportDelimitedEstimate(CEstimateDoc& doc, CFile& file);
