// Writes archives of the target's classes: nested records, a leaf shared by reference, empty
// and long strings, and a null child; and one of the size of a real estimate's archive: a
// document record holding 1,000 line records, each with its names, its own leaf and a
// reference to a leaf shared by all.
#include "FuzzClasses.h"
#include "FuzzSupport.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    CFuzzLeaf leaf;
    leaf.text = "Concrete footing, 3000 psi";
    leaf.value = 123.45;
    leaf.code = -7;
    CFuzzRecord inner;
    inner.names = {"", std::string(300, 'n'), "caf\xE9"};
    inner.children = {&leaf, nullptr};
    inner.stamp = 0x0102030405060708ull;
    CFuzzRecord outer;
    outer.names = {"Division 3"};
    outer.children = {&inner, &leaf, &inner};
    outer.scale = 1.5f;

    int n = 0;
    for (std::vector<CObject*> roots : {std::vector<CObject*>{&outer}, {&leaf, &outer, &leaf}, {&inner}}) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        for (CObject* r : roots) ar << static_cast<uint8_t>(0xA5) << r;
        ar.Close();
        seeds.Add("archive_" + std::to_string(n++), file.Detach());
    }
    {
        CFuzzLeaf shared;
        shared.text = "Carpenter, journeyman";
        shared.value = 58.9;
        std::vector<CFuzzLeaf> leaves(1000);
        std::vector<CFuzzRecord> lines(1000);
        CFuzzRecord document;
        document.names = {"Estimate of 1,000 lines"};
        for (size_t i = 0; i < lines.size(); ++i) {
            leaves[i].text = "Line " + std::to_string(i + 1) + ", 2x4 studs 16\" on center";
            leaves[i].value = 1.25 * static_cast<double>(i);
            leaves[i].code = static_cast<int16_t>(i % 40);
            lines[i].names = {"Division " + std::to_string(i / 100 + 1), "LF", "CA@.016"};
            lines[i].children = {&leaves[i], &shared};
            lines[i].stamp = i;
            lines[i].scale = 1.0f;
            document.children.push_back(&lines[i]);
        }
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        ar << static_cast<uint8_t>(0xA5) << static_cast<CObject*>(&document);
        ar.Close();
        seeds.Add("estimate_1000_lines", file.Detach());
    }
    return seeds.Done();
}
