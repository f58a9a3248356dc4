// The small records an estimate keeps beside its paragraphs: column factors, markups, tax
// rates, the costbook link and the reserved information record. Each archives itself in place
// with the estimate's file version (1 or 2); loading reads exactly what storing writes, and an
// archive that ends early throws the archive's end-of-file exception.
#pragma once

#include "costdesk/model/ParaParseStruct.h"
#include "platform/archive/archive.h"

#include <cstdint>
#include <string>

class CDocument;

// Five multipliers (1.0 = no change), edited as percents in steps of 1 %.
class CColumnAdjustments {
public:
    enum { Equipment = 0, Labor = 1, Hours = 2, Material = 3, TotalOnly = 4 };
    CColumnAdjustments();

    // True as soon as one factor differs from 1 at the given decimals.
    bool IsActive(int decimals) const;
    // The percents; every factor is rounded to 2 decimals as a side effect (the percent dialog).
    void GetPercents(double& equipment, double& labor, double& hours, double& material, double& totalOnly);
    // The same percents from the rounded factors, changing nothing (export, total bar).
    void GetRoundedPercents(double& equipment, double& labor, double& hours, double& material,
                            double& totalOnly) const;
    void SetPercents(double equipment, double labor, double hours, double material, double totalOnly);
    // 0 for a total-only record (only hours and the total-only column scaled), else 1.
    int Apply(ParaParseStruct& record, int recomputeTotal) const;
    // Scales one line, keeping the part of its total its components do not explain.
    void ApplyToLine(ParaParseStruct& record) const;
    void Serialize(CArchive& ar, int fileVersion);

    double m_factors[5];
};

class CEstimateMarkups {
public:
    double m_profit = 0;
    double m_overhead = 0;
    double m_contingency = 0;
    int32_t m_profitFlag = 1;
    int32_t m_overheadFlag = 1;
    int32_t m_contingencyIsPercent = 1;
    std::string m_contingencyDescription;
    // Version 1 holds the two percents only; the rest keeps its values on loading.
    void Serialize(CArchive& ar, int fileVersion);
};

// Percents in memory order materials, labor, equipment, subcontract, contract; stored
// equipment, labor, subcontract, materials, contract.
class CTaxRates {
public:
    enum { Materials = 0, Labor = 1, Equipment = 2, Subcontract = 3, Contract = 4 };
    double m_rates[5] = {0, 0, 0, 0, 0};
    // The application's default rates.
    void LoadDefaults();
    void Serialize(CArchive& ar, int fileVersion);
};

// The costbook an estimate was built from: its path, and the open document while it is open
// (not owned).
class CCostBookLink {
public:
    // The open costbook at the path (or the default one for an empty path); whether one was got.
    bool Attach();
    // Links the opened costbook when nothing is linked and it is the default costbook (exact,
    // case-sensitive path comparison).
    void OnCostBookOpened(CDocument* costBook);
    // Clears the link when it names the closed costbook; returns the previous link.
    CDocument* OnCostBookClosed(CDocument* costBook);
    void Serialize(CArchive& ar, int fileVersion);

    std::string m_path;
    CDocument* m_document = nullptr;
};

// Stored and read back unchanged; nothing else uses it.
class CEstimateInfoRecord {
public:
    int32_t m_flag = 0;
    std::string m_text1;
    std::string m_text2;
    uint32_t m_values[6] = {0, 0, 0, 0, 0, 0};
    void Serialize(CArchive& ar, int fileVersion);
};
