// Writes the seed costbooks of the fuzz target's corpus: a plain and an enciphered book with a
// missing page, labor records and extra attributes, and a plain page file; and the books the
// build compiled: the sample and a book of 500 pages, the size of a real one.
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    UseTestCipherKey();
    const std::string folder = argv[1];
    auto book = [] {
        CTestCostbookWriter writer;
        writer.pages = {MakeTestPage(1, 2), MakeTestPage(2, 3), MakeTestPage(4, 1)};
        writer.labor = {{"AA", "Carpenter", 123456}, {"AA", "Foreman", 234567}};
        writer.header.SetExtraAttributes("a=1|b=2");
        writer.header.SetComments("seed");
        return writer;
    };
    CTestCostbookWriter plain = book(), enciphered = book(), pageFile = book();
    enciphered.encipher = true;
    pageFile.pageFileOnly = true;
    bool ok = plain.Save(folder + "/plain.cbk") && enciphered.Save(folder + "/enciphered.cbk") &&
              pageFile.Save(folder + "/pagefile.pvk");
    for (const auto& [variable, name] : {std::pair{"SAMPLE_BOOK", "/sample.cbk"}, {"LARGE_BOOK", "/large.cbk"}}) {
        const char* path = std::getenv(variable);
        if (!path) continue;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(folder + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ok = ok && !bytes.empty() && out.good();
    }
    return ok ? 0 : 1;
}
