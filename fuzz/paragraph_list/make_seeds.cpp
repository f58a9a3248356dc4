// Writes stored paragraph lists of both versions as seeds, and the list of a generated 1,000-line
// estimate, as large as a real one.
#include "FuzzSupport.h"
#include "ParagraphListFuzz.h"

#include "costdesk/estimate/EstimateDoc.h"
#include "platform/file/file.h"
#include "tools/esttool/EstimateGenerator.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    for (int version : {1, 2}) seeds.Add("list_v" + std::to_string(version), ParagraphListSeed(version));
    std::unique_ptr<CEstimateDoc> large = GenerateEstimate(1000, 1001);
    CParagraphList& list = const_cast<CParagraphList&>(*large->GetParagraphList());
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar, 2);
        ar.Close();
    }
    seeds.Add("estimate_1000_v2", file.Detach());
    return seeds.Done();
}
