/*
 * Feeds arbitrary bytes to the estimate loader and makes well-formed archives to start from.
 * LoadAs loads and then recalculates, so damaged values that load without complaint still pass
 * through the arithmetic.
 */
#include "EstimateArchiveFuzz.h"

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/model/CostParagraph.h"
#include "platform/file/file.h"

namespace {

void LoadAs(int fileVersion, const uint8_t* data, size_t size)
{
    CEstimateDoc doc;
    // The version comes from the caller, not from the bytes, so one input exercises both loading
    // paths.
    doc.m_fileVersion = fileVersion;
    try {
        CMemFile file(data, static_cast<UINT>(size));
        CArchive ar(&file, CArchive::load);
        doc.DeleteContents();
        doc.Serialize(ar);
        ar.Close();
    } catch (const CArchiveException&) {
        // A refused archive ends the run here, so a partly loaded estimate is not recalculated.
        return;
    } catch (const CFileException&) {
        return;
    }
    doc.Recalculate(0);
    doc.ApplyMarkupLines();
    doc.Recalculate(0);
}

std::vector<uint8_t> Store(CEstimateDoc& doc)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    doc.Serialize(ar);
    // Closing writes out what the archive still buffers; detaching the bytes before that could
    // lose the end of the estimate.
    ar.Close();
    return file.Detach();
}

} // namespace

void FuzzEstimateArchive(const uint8_t* data, size_t size)
{
    LoadAs(2, data, size);
    LoadAs(1, data, size);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeEstimateArchiveSeeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (int version : {2, 1}) {
        CEstimateDoc doc;
        doc.OnNewDocument();
        doc.m_fileVersion = version;
        doc.m_markups.m_overhead = 10;
        doc.m_markups.m_contingencyDescription = "Weather";
        doc.m_taxRates.m_rates[CTaxRates::Materials] = 8;
        doc.m_costBookLink.m_path = "/books/main.cbk";
        CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
        doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), line);
        ParaParseStruct r;
        r.Qty = 2;
        r.UnitMaterial = 12.5;
        r.UnitTotalOnly = 12.5;
        r.CraftCode = "CA";
        line->SetCosts(&r, 1);
        CParagraph* marker = CreateParagraphObject(22);
        marker->SetOwner(&doc);
        // The position is looked up again, so the marker lands after the cost line: line, marker,
        // then the first paragraph of type 28.
        doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), marker);
        seeds.emplace_back("estimate_v" + std::to_string(version), Store(doc));
    }
    return seeds;
}
