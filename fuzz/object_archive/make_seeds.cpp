// Writes archives of the target's classes: nested records, a leaf shared by reference, empty
// and long strings, and a null child.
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
    return seeds.Done();
}
