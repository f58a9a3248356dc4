/*
 * Runs arbitrary bytes through the old-estimate loader and the job-cost writer, and builds
 * archives such a run can start from. A refused input is an ordinary result and gives false. After
 * a load, both text variants are written from the one loaded document and their frames checked; a
 * broken frame aborts the process, so the run stops on that input. The seeds range from an empty
 * estimate to ones with a second list, a map and null entries, so a run need not find the archive
 * layout by chance.
 */
#include "OldEstimateFuzz.h"

#include "jobcost/formatshift/OldEstimate.h"
#include "jobcost/formatshift/testsupport/OldEstimateWriter.h"

#include <cstdio>
#include <cstdlib>
#include <new>

bool FuzzOldEstimate(const uint8_t* data, size_t size)
{
    // More than 1 MiB (1048576 bytes) counts as not loaded; the bound also keeps the cast to UINT
    // exact.
    if (size > 1u << 20) return false;
    CMemFile file(data, static_cast<UINT>(size));
    formatshift::CEstimateDoc document;
    try {
        document.Load(file);
    } catch (const CArchiveException&) {
        return false;
    } catch (const CFileException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int adjusted = 0; adjusted < 2; ++adjusted) {
        std::string text;
        document.WriteJobCostExport(text, adjusted);
        // rfind from position 0 can match at the start only, which makes it a prefix test. The
        // length is tested before size() - 2, which would wrap round for a text under two bytes.
        if (text.rfind(adjusted ? "KEYLINE|ADJUSTED|" : "KEYLINE|NOT ADJUSTED|", 0) != 0 || text.size() < 2 ||
            text.compare(text.size() - 2, 2, "\r\n") != 0) {
            std::fprintf(stderr, "job-cost text without its frame\n");
            std::abort();
        }
    }
    return true;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeOldEstimateSeeds()
{
    using namespace oldestimate;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;

    Estimate empty;
    seeds.emplace_back("empty.est", empty.Build());

    Estimate full;
    full.overhead = 10;
    full.profit = 5;
    full.matTax = 8.25;
    full.subTax = 5;
    full.matFactor = 1.1;
    full.totFactor = 0.9;
    full.paragraphs = {
        Text(2, "Site work", "CParagraphPT_HEADING1"),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(10, 2.5, 4, 1), "Footing"),
        Costed(26, "CParagraphPT_ESTCOST", LineCosts(3, 0, 0, 0, 125), "Subcontract"),
        Costed(22, "CParagraphPT_SUBTOTAL_MARKER", {}, "Site subtotal"),
        Costed(30, "CParagraphPT_EST_TOTAL_MMLE", {}),
        Costed(31, "CParagraphPT_EST_TOTAL_SUBS", {}),
        Costed(33, "CParagraphPT_ESTIMATE_SUBTOTAL", {}),
        Costed(23, "CParagraphPT_MARKUP_OVERHEAD", {}),
        Costed(24, "CParagraphPT_MARKUP_PROFIT", {}),
        Costed(27, "CParagraphPT_ESTIMATE_TOTAL", {}),
        Costed(34, "CParagraphPT_TAX_MATERIALS", {}),
        Costed(37, "CParagraphPT_TAX_SUBS", {}),
        Costed(39, "CParagraphPT_GRAND_TOTAL", {}),
        Text(28, "", "CParagraphPT_ESTIMATE_LAST"),
    };
    full.secondList = {Text(0, "kept aside", "CTextParagraph")};
    full.map = {{3, Text(40, "note", "CParagraphPT_TEXT_NOEDIT")}};
    seeds.emplace_back("full.est", full.Build());

    Estimate intermediate;
    intermediate.paragraphs = {Costed(26, "CTabbedParagraph", LineCosts(1, 1, 1, 1)), Text(0, "a|b\r\nc", "CTextParagraph"),
                               Costed(0, "CParagraphPT_TEXT", LineCosts(2, 1, 0, 0))};
    intermediate.nullEntries = 1;
    seeds.emplace_back("intermediate.est", intermediate.Build());
    return seeds;
}
