// Writes the seed estimates of the archive fuzz target's corpus, stored by our own writer, and the
// archive of a generated 1,000-line estimate.
#include "EstimateArchiveFuzz.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "platform/file/file.h"
#include "tools/esttool/EstimateGenerator.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (const auto& [name, block] : MakeEstimateArchiveSeeds()) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 1;
        const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
        if (std::fclose(file) != 0 || !written) return 1;
    }
    // The archive of a 1,000-line estimate, the size of a large real one (as fuzz_estimate_file's).
    std::unique_ptr<CEstimateDoc> large = GenerateEstimate(1000, 1001);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        large->Serialize(ar);
        ar.Close();
    }
    const std::vector<uint8_t> block = file.Detach();
    std::FILE* out = std::fopen((std::string(argv[1]) + "/estimate_1000").c_str(), "wb");
    if (!out) return 1;
    const bool written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
