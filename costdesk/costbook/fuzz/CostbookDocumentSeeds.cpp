/*
 * Builds ten valid inputs for the costbook document fuzzing: one small book, plain and enciphered,
 * each with five option bytes. Starting from books that open lets mutations reach the page and
 * filter code instead of failing at the container.
 */
#include "CostbookDocumentSeeds.h"

#include "costdesk/costbook/CostBookDoc.h"

std::vector<std::vector<uint8_t>> CostbookDocumentSeeds()
{
    auto book = [](bool encipher) {
        CTestCostbookWriter writer;
        writer.encipher = encipher;
        writer.header.SetMatrixId(CCostBookDoc::kStoreClasses[0]);
        // Headings, lines, notes and items alternate here, so hiding an item also raises the
        // question of what becomes of the text around it.
        TestCostbookPage headings{1, {{1, "P1", "1"},
                                      {2, "HEADER", "Doors"},
                                      {3, "SUBHEAD", "Interior"},
                                      {0, "TEXT[Bold(*)]", "Prehung"},
                                      {0, "TEXT", ""},
                                      {32, "LINE", "-"},
                                      {0, "TEXT[Long]", "Slab note"},
                                      {6, "3M[SKUKEY(1-1-000003)]", "Slab\t1.00\t2.00\t3.00"},
                                      {32, "LINE", "-"},
                                      {6, "3M[SKUKEY(1-1-000004)]", "Jamb\t1.00\t2.00\t3.00"},
                                      {32, "LINE", "-"}}};
        // Block 1 is closed by its own number, while block 2 meets an end marked 3, so a scan sees
        // a matched and an unmatched pair.
        TestCostbookPage blocks{2, {{1, "P2", "2"},
                                    {0, "TEXT[BLOCKSTART(1)]", "Start"},
                                    {6, "3M[SKUKEY(1-1-000005)]", "Casing\t1.00\t2.00\t3.00"},
                                    {0, "TEXT[BLOCKEND(1)]", "End"},
                                    {0, "TEXT[BLOCKSTART(2)]", "Start 2"},
                                    {6, "3M[SKUKEY(1-1-000002)]", "Stop\t1.00\t2.00\t3.00"},
                                    {0, "TEXT[BLOCKEND(3)]", "End 3"}}};
        writer.pages = {headings, blocks, MakeTestPage(3, 2), MakeTestPage(5, 1)};
        writer.labor = {{"CA", "Carpenter", 452500}};
        return writer;
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (bool encipher : {false, true}) {
        // The first four values cover both marker settings in every combination; 0x0C sets bits 4
        // and 8, making the filter setting both present and on.
        for (uint8_t options : {0x00, 0x01, 0x02, 0x03, 0x0C}) {
            CTestCostbookWriter writer = book(encipher);
            std::vector<uint8_t> bytes = writer.Build();
            // The option byte must come last, where FuzzCostbookDocument reads it.
            bytes.push_back(options);
            seeds.push_back(std::move(bytes));
        }
    }
    return seeds;
}
