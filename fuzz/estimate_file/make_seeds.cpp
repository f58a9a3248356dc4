// Writes estimate files saved by the estimate document: small generated estimates with author
// information and add-in entries, and a plain archive of the older form.
#include "FuzzSupport.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "tools/esttool/EstimateGenerator.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    const std::string path = fuzz::TempPath("seed.est");
    for (int lines : {0, 3, 60}) {
        std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(lines, static_cast<uint32_t>(lines + 1));
        doc->m_authorInfo.m_job[CAuthorProjectInfo::JobName] = u"Garage \u00e9";
        if (lines > 0) {
            doc->m_addInData[GUID_NULL] = u"<order/>";
            doc->m_addInData[CLSID{0x6A1F3C21, 0x7B2D, 0x4E11, {0x9A, 0x01, 0x10, 0x22, 0x33, 0x44, 0x55, 0xAB}}] = u"x";
        }
        doc->m_suppressBackup = true;
        if (!doc->DoSave(path)) return 1;
        doc->OnCloseDocument();
        seeds.Add("estimate_" + std::to_string(lines) + ".est", fuzz::ReadFile(path));
        std::remove(path.c_str());
    }
    std::unique_ptr<CEstimateDoc> old = GenerateEstimate(4, 9);
    old->m_fileVersion = 1;
    old->m_suppressBackup = true;
    if (!old->DoSave(path)) return 1;
    old->OnCloseDocument();
    seeds.Add("plain_v1.est", fuzz::ReadFile(path));
    std::remove(path.c_str());

    // A 1,000-line estimate, the size of a large real one.
    std::unique_ptr<CEstimateDoc> large = GenerateEstimate(1000, 1001);
    large->m_suppressBackup = true;
    if (!large->DoSave(path)) return 1;
    large->OnCloseDocument();
    seeds.Add("estimate_1000.est", fuzz::ReadFile(path));
    std::remove(path.c_str());

    // Older text estimates with one 3 MB line: line-numbered, and a tab-separated table.
    const std::string longLine(3u << 20, 'x');
    seeds.Add("numbered_long_line.txt", "0000001TFoundation\n0000002T" + longLine + "\n0000003TEnd\n");
    seeds.Add("table_long_row.txt",
              "LINETYPE\tCES DESCRIPTION\tCES QUANTITY\tSkuKey\tSku\r\nDROPHEADING\tWalls\r\nTEXT\t" + longLine +
                  "\r\nCOSTLINE\tStuds\t10\tK1\t12345\r\n");
    seeds.Add("numbered.txt", std::string("0000001TFoundation\n0000002S**Subtotal: Foundation\n"));
    return seeds.Done();
}
