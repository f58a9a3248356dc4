/*
 * Exercises an estimate document through its public calls and compares the result with paragraph
 * type lists, totals and stored bytes. Most tests start from an estimate built by the fixture, add
 * cost lines in front of the generated totals section, and then read the figures the recalculation
 * left in the document and its paragraphs. The fixture's prompts and services stand in for the
 * user interface and the host, so messages, wait state and matrix clients can be checked too.
 * Undo, edit cancelling and the archive tests share one idea: storing the document to bytes and
 * loading it back must give the same state. The last test compares the craft set with a standard
 * set.
 */
#include "EstimateTestSupport.h"

#include "costdesk/estimate/CraftSet.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// GetNext returns the paragraph at pos and moves pos on, so the loop ends when the position
// becomes null; an empty document gives an empty list.
std::vector<int> TypesOf(CEstimateDoc& doc)
{
    std::vector<int> types;
    for (POSITION pos = doc.GetHeadPosition(); pos;) types.push_back(doc.GetNext(pos)->GetType());
    return types;
}

// Returns null when the document has no paragraph of the type. The tests mostly dereference the
// result directly, so they rely on the section being complete.
CParagraph* FirstOfType(CEstimateDoc& doc, int type)
{
    POSITION pos = doc.GetFirstPositionOfType(type);
    return pos ? doc.GetAt(pos) : nullptr;
}

// The archive is closed before Detach because it buffers its output; bytes still in the buffer
// would otherwise be absent from the result.
std::vector<uint8_t> Store(CEstimateDoc& doc)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    doc.Serialize(ar);
    ar.Close();
    return file.Detach();
}

// The document is emptied first because Load is also used on a document that has been through an
// earlier load. If Serialize throws, the exception passes through to the caller and the archive
// and file are released by their destructors.
void Load(CEstimateDoc& doc, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    doc.DeleteContents();
    doc.Serialize(ar);
    ar.Close();
}

// Copies the bytes instead of casting the pointer, since archive fields are packed and an offset
// such as 126 is not aligned for a double.
double DoubleAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    double value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Paragraph types of the generated section in document order, from 28 to the grand total 39. Type
// 25 occurs several times, so a search by type finds just the first or last of them. Cost lines go
// before the 28.
const std::vector<int> kSection = {28, 32, 25, 30, 31, 25, 33, 25, 23, 42, 24, 25, 27, 25, 34, 35, 36, 37, 38, 25, 39};

} // namespace

TEST_F(EstimateTest, NewEstimateHasHeadingAndTotalsSection)
{
    auto doc = NewEstimate();
    // A new estimate is the column heading (2), one empty text line (0) and then the whole
    // generated section.
    std::vector<int> expected = {2, 0};
    expected.insert(expected.end(), kSection.begin(), kSection.end());
    EXPECT_EQ(TypesOf(*doc), expected);
    EXPECT_EQ(doc->GetHeadParagraph()->GetText(), "\tQty\tCraft@Hours\tUnit\tMaterial\tLabor\tEquipment\tTotal");
    EXPECT_FALSE(doc->IsModified());
    // Starts at the first generated line and runs to the end of the document: with no cost lines,
    // nothing of the section may show.
    for (POSITION pos = doc->GetFirstPositionOfType(28); pos;) EXPECT_TRUE(doc->GetNext(pos)->IsHidden());
    // No default costbook: the estimate exists and the user is told.
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "No default Costbook is available.");
    EXPECT_EQ(prompts.Asked()[0].type & platform::ui::MB_ICONMASK, unsigned(platform::ui::MB_ICONINFORMATION));

    // The message from the first estimate is dropped so that the empty check below speaks for the
    // second estimate alone.
    prompts.Clear();
    CDocument book;
    book.SetPathName("/books/main.cbk");
    services.m_defaultCostBookPath = "/books/main.cbk";
    services.m_openCostBook = &book;
    auto linked = NewEstimate();
    EXPECT_TRUE(prompts.Asked().empty());
    EXPECT_EQ(linked->m_costBookLink.m_document, &book);
}

TEST_F(EstimateTest, DamagedTotalsSectionIsRebuilt)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 100, 0, 0);
    // Takes the profit line out of the raw list instead of using DeleteParagraph, which leaves a
    // section with one type missing. The object is deleted while its position is still valid, and
    // the position is removed afterwards.
    POSITION profit = doc->GetLastPositionOfType(24);
    delete doc->GetAt(profit);
    doc->GetParagraphs().RemoveAt(profit);
    doc->m_markups.m_profit = 5;
    doc->ApplyMarkupLines();
    // The rebuilt section must be complete and in order, with the cost line (26) still in front of
    // it and no second copy of the other generated lines.
    std::vector<int> expected = {2, 0, 26};
    expected.insert(expected.end(), kSection.begin(), kSection.end());
    EXPECT_EQ(TypesOf(*doc), expected);
    // A markup line carries its rate in Qty, so the rebuilt profit line must show the 5 set before
    // ApplyMarkupLines.
    EXPECT_DOUBLE_EQ(FirstOfType(*doc, 24)->GetCostRecord()->Qty, 5);
}

TEST_F(EstimateTest, MarkupsAndTotalsOfRealLines)
{
    auto doc = NewEstimate();
    doc->m_markups.m_overhead = 10;
    doc->m_markups.m_contingency = 250;
    doc->m_markups.m_contingencyIsPercent = 0;
    doc->m_markups.m_profit = 5;
    doc->ApplyMarkupLines();
    AddCostLine(*doc, 6000, 3000, 1000);

    ParaParseStruct r;
    // The cost total is 6000 + 3000 + 1000 = 10000, and 10 percent overhead gives 1000. Each later
    // markup builds on the sum so far, so the order overhead, contingency, profit matters.
    EXPECT_DOUBLE_EQ(doc->ComputeOverhead(0, r).TotalTotalOnly, 1000.00);
    EXPECT_DOUBLE_EQ(doc->ComputeContingency(0, r).TotalTotalOnly, 250.00);
    // With a flat contingency the record's Unit holds the text 0, which tells it from a
    // percentage.
    EXPECT_EQ(r.Unit, "0");
    // Profit applies to cost, overhead and contingency together: 5 percent of 10000 + 1000 + 250 =
    // 11250 is 562.50, which brings the total to 11812.50.
    EXPECT_DOUBLE_EQ(doc->ComputeProfit(0, r).TotalTotalOnly, 562.50);
    EXPECT_DOUBLE_EQ(doc->ComputeEstimateTotal(0, r).TotalTotalOnly, 11812.50);
    // Type 22 is not a markup line, so the general function answers an amount of 0 for it.
    EXPECT_DOUBLE_EQ(doc->ComputeMarkup(0, 22, r).TotalTotalOnly, 0);

    doc->m_markups.m_contingency = 3;
    doc->m_markups.m_contingencyIsPercent = 1;
    // As a percentage the contingency is taken from cost plus overhead: 3 percent of 11000 is 330.
    EXPECT_DOUBLE_EQ(doc->ComputeContingency(0, r).TotalTotalOnly, 330.00);

    doc->m_markups.m_profit = 10;
    doc->m_markups.m_overhead = 15;
    EXPECT_DOUBLE_EQ(doc->ComputeEstimateTotal(0, r).Qty, 175);

    // Adjusted figures apply the column factors to the cost total.
    doc->m_markups = CEstimateMarkups();
    doc->m_columnAdjustments.SetPercents(0, 0, 0, 10, 0);
    // With default markups the total equals the cost total. The 10 percent factor touches material
    // alone: 6600 + 3000 + 1000 = 10600. The first argument selects adjusted figures, and the
    // plain totals below must stay at 6000.
    EXPECT_DOUBLE_EQ(doc->ComputeEstimateTotal(1, r).TotalTotalOnly, 10600);
    EXPECT_DOUBLE_EQ(doc->GetTotals(1).TotalMaterial, 6600);
    EXPECT_DOUBLE_EQ(doc->GetTotals(0).TotalMaterial, 6000);
}

TEST_F(EstimateTest, TaxesAndGrandTotal)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 1234.565, 0, 0);
    EXPECT_TRUE(FirstOfType(*doc, 39)->IsHidden()); // every tax rate 0
    EXPECT_FALSE(FirstOfType(*doc, 27)->IsHidden());

    doc->m_taxRates.m_rates[CTaxRates::Materials] = 8;
    // The rate was written straight into the field, so a pass is needed before the tax lines are
    // shown or hidden to match.
    ASSERT_TRUE(doc->Recalculate(0));
    // 8 percent of 1234.565 is 98.7652, rounded to 98.77.
    EXPECT_DOUBLE_EQ(doc->ComputeTax(0, 34), 98.77);
    ParaParseStruct e;
    const double total = doc->ComputeEstimateTotal(0, e).TotalTotalOnly;
    // Type 39 is the grand total, computed by the same function as the single taxes. Material is
    // the one tax with a rate here, so 98.77 is all that is added to the estimate total.
    EXPECT_DOUBLE_EQ(doc->ComputeTax(0, 39), RoundDecimal(100 * (total + 98.77) * 0.01, 2));
    // A type without a tax rate of its own is answered with 1.0, not 0.
    EXPECT_DOUBLE_EQ(doc->GetTaxRate(22), 1.0);
    EXPECT_FALSE(FirstOfType(*doc, 34)->IsHidden());
    EXPECT_TRUE(FirstOfType(*doc, 35)->IsHidden());
    EXPECT_FALSE(FirstOfType(*doc, 39)->IsHidden());
}

TEST_F(EstimateTest, RecalculationPass)
{
    auto doc = NewEstimate();
    doc->m_taxRates.m_rates[CTaxRates::Labor] = 5;
    ASSERT_TRUE(doc->Recalculate(0));
    // Without cost lines every generated line stays hidden, the tax lines and grand total too.
    for (POSITION pos = doc->GetFirstPositionOfType(28); pos;) EXPECT_TRUE(doc->GetNext(pos)->IsHidden());

    AddCostLine(*doc, 100, 0, 0);
    // Resulting order: cost line, marker1, total-only line, marker2, section. Every insertion goes
    // directly before the 28, so the order of these calls is the order in the document.
    auto* marker1 = CreateParagraphObject(22);
    marker1->SetOwner(doc.get());
    doc->InsertParagraphBefore(doc->GetFirstPositionOfType(28), marker1);
    AddCostLine(*doc, 0, 0, 0, 200); // total-only
    auto* marker2 = CreateParagraphObject(22);
    marker2->SetOwner(doc.get());
    doc->InsertParagraphBefore(doc->GetFirstPositionOfType(28), marker2);
    ASSERT_TRUE(doc->Recalculate(0));
    // A marker sums the lines since the previous marker and is no running total: marker2 has the
    // 200 of the total-only line and none of the 100 before marker1.
    EXPECT_DOUBLE_EQ(marker1->GetCostRecord()->TotalMaterial, 100);
    EXPECT_DOUBLE_EQ(marker2->GetCostRecord()->TotalMaterial, 0);
    EXPECT_DOUBLE_EQ(marker2->GetCostRecord()->TotalTotalOnly, 200);
    // Type 30 gathers ordinary lines and type 31 total-only lines. Both put their sum in
    // TotalTotalOnly, while m_costTotal keeps the 100 under material and the 200 under total-only.
    EXPECT_DOUBLE_EQ(FirstOfType(*doc, 30)->GetCostRecord()->TotalTotalOnly, 100);
    EXPECT_DOUBLE_EQ(FirstOfType(*doc, 31)->GetCostRecord()->TotalTotalOnly, 200);
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 100);
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalTotalOnly, 200);
    EXPECT_FALSE(FirstOfType(*doc, 33)->IsHidden());
    EXPECT_TRUE(FirstOfType(*doc, 23)->IsHidden()); // rate 0
    // The labor tax line shows although no line has labor cost, because visibility depends on the
    // rate of 5 and not on the amount.
    EXPECT_FALSE(FirstOfType(*doc, 35)->IsHidden());
    EXPECT_FALSE(FirstOfType(*doc, 39)->IsHidden());
    EXPECT_FALSE(doc->AreUpdatesSuspended());

    // A costbook kind has no place in an estimate.
    CParagraph* foreign = CreateParagraphObject(4);
    foreign->SetOwner(doc.get());
    // At the head of the list the foreign paragraph is met first. The pass must report failure and
    // still lift the suspension of updates, or the document would stay frozen.
    doc->GetParagraphs().AddHead(foreign);
    EXPECT_FALSE(doc->Recalculate(0));
    EXPECT_FALSE(doc->AreUpdatesSuspended());
}

// The sums take the craft and unit of the last line added to them; the first line of each craft
// has its rate applied again in the pass, also the lines after one the pass stops at.
TEST_F(EstimateTest, RecalculationTextsAndCraftRates)
{
    auto doc = NewEstimate();
    auto costLine = [&](const char* craft, const char* unit, double rate, double hours, double unitLabor,
                        double totalOnly) {
        CParagraph* line = AddCostLine(*doc, totalOnly != 0 ? 0 : 10, 0, 0, totalOnly);
        // Writes into the record itself instead of calling SetCosts, so no recalculation starts
        // and the given unit labor stays as it is until the explicit pass. A total-only line gets
        // no material cost.
        ParaParseStruct& r = *line->GetCostRecord();
        r.CraftCode = craft;
        r.Unit = unit;
        r.LaborRate = rate;
        r.UnitHours = hours;
        r.UnitLabor = unitLabor;
        return line;
    };
    CParagraph* carpenter = costLine("CARP", "EA", 20, 1.5, 1, 0);
    CParagraph* again = costLine("CARP", "LF", 20, 2, 3, 0);
    auto* marker = CreateParagraphObject(22);
    marker->SetOwner(doc.get());
    doc->InsertParagraphBefore(doc->GetFirstPositionOfType(28), marker);
    costLine("ELEC", "SF", 0, 0, 0, 50); // total-only
    ASSERT_TRUE(doc->Recalculate(0));
    EXPECT_DOUBLE_EQ(carpenter->GetCostRecord()->UnitLabor, 30); // 20 x 1.5
    EXPECT_DOUBLE_EQ(again->GetCostRecord()->UnitLabor, 3);      // not the first of its craft
    EXPECT_EQ(marker->GetCostRecord()->CraftCode, "CARP");
    EXPECT_EQ(marker->GetCostRecord()->Unit, "LF");
    EXPECT_EQ(FirstOfType(*doc, 31)->GetCostRecord()->CraftCode, "ELEC"); // total-only sum
    EXPECT_EQ(FirstOfType(*doc, 30)->GetCostRecord()->CraftCode, "CARP"); // the other lines' sum
    // The cost total keeps CARP although the total-only ELEC line comes later in the document.
    EXPECT_EQ(doc->m_costTotal.CraftCode, "CARP");

    CParagraph* foreign = CreateParagraphObject(4);
    foreign->SetOwner(doc.get());
    doc->GetParagraphs().AddHead(foreign);
    // Puts a wrong value in, so that finding 30 again proves the failed pass still applied the
    // rate.
    carpenter->GetCostRecord()->UnitLabor = 1;
    EXPECT_FALSE(doc->Recalculate(0));
    EXPECT_DOUBLE_EQ(carpenter->GetCostRecord()->UnitLabor, 30);
}

TEST_F(EstimateTest, DeletingRecalculatesOnlyForCostLines)
{
    auto doc = NewEstimate();
    CParagraph* line = AddCostLine(*doc, 100, 0, 0);
    RecalcCounter counter;
    // The document holds a pointer to the counter, which is destroyed before the document, so the
    // observer must be removed before the test ends.
    doc->AddObserver(&counter);
    // Removing a text line changes no figure and must not trigger a pass; removing the cost line
    // triggers exactly one.
    EXPECT_TRUE(doc->DeleteParagraphAt(doc->GetFirstPositionOfType(0)));
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(doc->DeleteParagraph(line));
    EXPECT_EQ(counter.count, 1);
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 0);
    doc->RemoveObserver(&counter);
}

TEST_F(EstimateTest, CraftLaborRate)
{
    auto doc = NewEstimate();
    CParagraph* line = AddCostLine(*doc, 0, 0, 0, 1);
    ParaParseStruct r = *line->GetCostRecord();
    r.CraftCode = "CA";
    r.UnitHours = 2;
    r.LaborRate = 40;
    line->SetCosts(&r, 1);
    // The value 7 marks the variable so that a call that writes to it can be told from one that
    // does not.
    double rate = 7;
    // The code of two dashes is answered with false and sets the rate to 0.
    EXPECT_FALSE(doc->GetCraftLaborRate("--", rate));
    EXPECT_EQ(rate, 0);
    rate = 7;
    // Codes are compared with case, so the lower-case code is not found, and a failed lookup
    // leaves the caller's rate as it was.
    EXPECT_FALSE(doc->GetCraftLaborRate("ca", rate));
    EXPECT_EQ(rate, 7);
    EXPECT_TRUE(doc->GetCraftLaborRate("CA", rate));
    EXPECT_DOUBLE_EQ(rate, 40);

    doc->UpdateLaborRate("CA", 50);
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->LaborRate, 50);
    // The new rate is carried into the unit labor of each line of the craft: 50 x 2 hours = 100.
    EXPECT_DOUBLE_EQ(line->GetCostRecord()->UnitLabor, 100);
    // The update has to leave the wait state balanced and the status bar back at its idle text.
    EXPECT_EQ(services.GetWaitDepth(), 0);
    EXPECT_EQ(services.GetStatusText(), LoadEstimateString(CEstimateDoc::IDS_IDLE));
}

TEST_F(EstimateTest, TitleSuffixes)
{
    CEstimateDoc doc;
    doc.m_readOnly = true;
    doc.SetTitle("Job");
    EXPECT_EQ(doc.GetTitle(), "Job (Read-Only)");
    // m_readOnly is still set, so this shows that the copy suffix takes precedence and the two are
    // not combined.
    doc.m_copy = true;
    doc.SetTitle("Job");
    EXPECT_EQ(doc.GetTitle(), "Job (Copy)");
    EXPECT_FALSE(doc.UseMatrix(CLSID{}));
}

// ---- archive ----

TEST_F(EstimateTest, ArchiveLayoutVersion2)
{
    auto doc = NewEstimate();
    // Five different rates make the stored order visible; with equal values a swapped pair would
    // pass.
    const double rates[5] = {1, 2, 3, 4, 5};
    std::copy(rates, rates + 5, doc->m_taxRates.m_rates);
    const std::vector<uint8_t> bytes = Store(*doc);
    ASSERT_GT(bytes.size(), 200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 6), "PVKEST");
    // The signature is followed by a zero byte. Byte 7 is left unchecked, and dots fill the header
    // up to its 32 bytes.
    EXPECT_EQ(bytes[6], 0);
    for (size_t i = 8; i < 32; ++i) EXPECT_EQ(bytes[i], '.') << i;
    // header 32, empty path 1, reserved 16, factors 40, markups 37: taxes equipment first.
    const size_t taxes = 32 + 1 + 16 + 40 + 37;
    // The archive order differs from the array order: the first stored value is 3, which was set
    // in slot 2, and the materials rate from slot 0 comes fourth. The first rate lies at byte 126.
    const double stored[5] = {3, 2, 4, 1, 5};
    for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(DoubleAt(bytes, taxes + 8 * i), stored[i]) << i;
}

TEST_F(EstimateTest, ArchiveVersion2RoundTripsBitForBit)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 12.34, 5, 0);
    doc->m_markups.m_contingencyDescription = "Weather";
    doc->m_markups.m_contingency = 2.5;
    // The flags are set away from the value 1 that they have by default, so a field that is not
    // stored would show up after loading.
    doc->m_markups.m_profitFlag = 0;
    doc->m_markups.m_overheadFlag = 0;
    doc->m_markups.m_contingencyIsPercent = 0;
    doc->m_columnAdjustments.SetPercents(3, -4, 5, 6, 7);
    doc->m_reserved.m_flag = 1;
    doc->m_reserved.m_text1 = "a";
    // 65535 is the largest unsigned 16-bit value; it has to come back unsigned and not as -1.
    doc->m_reserved.m_values[5] = 65535;
    doc->m_costBookLink.m_path = "/books/main.cbk";
    const std::vector<uint8_t> bytes = Store(*doc);

    CEstimateDoc copy;
    Load(copy, bytes);
    EXPECT_EQ(copy.m_markups.m_contingencyDescription, "Weather");
    EXPECT_EQ(copy.m_markups.m_profitFlag, 0);
    EXPECT_EQ(copy.m_reserved.m_values[5], 65535u);
    EXPECT_EQ(copy.m_costBookLink.m_path, "/books/main.cbk");
    // Storing the loaded copy again covers the fields that have no check of their own, such as the
    // column adjustments and the reserved text.
    EXPECT_EQ(Store(copy), bytes);
}

TEST_F(EstimateTest, ArchiveVersion1)
{
    auto doc = NewEstimate();
    // The version field selects the layout that Serialize uses. The reading document further down
    // is given the same version before it loads.
    doc->m_fileVersion = 1;
    doc->m_markups.m_profit = 4;
    doc->m_markups.m_overhead = 6;
    doc->m_markups.m_contingency = 7;
    doc->m_markups.m_contingencyIsPercent = 0;
    doc->m_markups.m_contingencyDescription = "not in version 1";
    const std::vector<uint8_t> bytes = Store(*doc);
    const size_t markups = 32 + 1 + 16 + 40;
    // Profit comes first and overhead second. The contingency of 7 is not written, so the 0 read
    // after them at byte 105 is the equipment tax rate.
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, markups), 4);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, markups + 8), 6);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, markups + 16), 0); // equipment tax follows directly
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 6, bytes.end()), std::vector<uint8_t>(6, 0));

    CEstimateDoc older;
    older.m_fileVersion = 1;
    Load(older, bytes);
    EXPECT_DOUBLE_EQ(older.m_markups.m_profit, 4);
    // What the older layout does not hold ends up at its default, even though the stored estimate
    // had a contingency of 7 as a flat amount.
    EXPECT_DOUBLE_EQ(older.m_markups.m_contingency, 0);
    EXPECT_EQ(older.m_markups.m_contingencyIsPercent, 1);
    EXPECT_EQ(older.m_markups.m_profitFlag, 1);
    EXPECT_EQ(older.m_markups.m_overheadFlag, 1);
    EXPECT_EQ(older.m_markups.m_contingencyDescription, "");
    // Paragraph format 1 has no contingency line; the rest of the section comes back.
    std::vector<int> withoutContingency = TypesOf(*doc);
    std::erase(withoutContingency, 42);
    EXPECT_EQ(TypesOf(older), withoutContingency);
}

TEST_F(EstimateTest, ArchiveRefusesOtherHeaders)
{
    auto doc = NewEstimate();
    std::vector<uint8_t> bytes = Store(*doc);
    // Changes nothing but the case of the signature, which shows that it is compared exactly.
    std::memcpy(bytes.data(), "pvkest", 6);
    CEstimateDoc other;
    try {
        Load(other, bytes);
        // Reached only if Load did not throw; a refusal must arrive as the bad index cause,
        // checked in the handler.
        FAIL() << "loaded";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
    // Cut short: the archive's end-of-file exception, and no flag left raised.
    bytes = Store(*doc);
    // The same target document is used again, so a refused load must leave it fit for another
    // attempt.
    bytes.resize(bytes.size() / 2);
    EXPECT_THROW(Load(other, bytes), CArchiveException);
    EXPECT_FALSE(other.AreUpdatesSuspended());
}

// ---- undo ----

TEST_F(EstimateTest, UndoKeepsOneSnapshot)
{
    auto doc = NewEstimate();
    ASSERT_TRUE(doc->SaveUndoState());
    AddCostLine(*doc, 100, 0, 0);
    // The second snapshot replaces the first. Undo therefore returns to the state with the 100
    // line, not to the empty estimate, and there is nothing left to undo after it.
    ASSERT_TRUE(doc->SaveUndoState());
    EXPECT_EQ(doc->GetUndoCount(), 1u);
    AddCostLine(*doc, 50, 0, 0);
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 150);

    EXPECT_TRUE(doc->CanUndo());
    EXPECT_TRUE(doc->Undo());
    const std::vector<int> types = TypesOf(*doc);
    EXPECT_EQ(std::count(types.begin(), types.end(), 26), 1);
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 100);
    EXPECT_FALSE(doc->CanUndo());
    EXPECT_FALSE(doc->Undo());
}

TEST_F(EstimateTest, CancelEditRestoresTheStateBeforeTheBracket)
{
    auto doc = NewEstimate();
    AddCostLine(*doc, 10, 0, 0);
    const std::vector<uint8_t> before = Store(*doc);
    EXPECT_TRUE(doc->BeginEdit());
    EXPECT_TRUE(doc->IsEditing());
    AddCostLine(*doc, 20, 0, 0);
    EXPECT_TRUE(doc->SaveUndoState()); // inside the bracket: nothing recorded
    // Changes a document field that belongs to no paragraph, so cancelling must bring back more
    // than the paragraph list.
    doc->m_markups.m_profit = 9;
    EXPECT_TRUE(doc->CancelEdit());
    EXPECT_FALSE(doc->IsEditing());
    EXPECT_EQ(Store(*doc), before);
}

namespace {
// An estimate whose next load fails half way, after its paragraphs were replaced.
class FailingLoadEstimate : public CEstimateDoc {
public:
    // Arms a single failure. It is lowered before the exception is thrown, so the load that puts
    // the previous state back can succeed; left raised, the recovery would fail too.
    bool failLoad = false;
    void Serialize(CArchive& ar) override
    {
        CEstimateDoc::Serialize(ar);
        if (ar.IsLoading() && failLoad) {
            failLoad = false;
            throw CArchiveException(CArchiveException::endOfFile);
        }
    }
};
} // namespace

TEST_F(EstimateTest, FailedSnapshotLeavesTheEstimateUnchanged)
{
    FailingLoadEstimate doc;
    // The class is not one the fixture's helper creates, so the new document is set up by hand and
    // its costbook message is cleared before the failure messages are counted.
    ASSERT_TRUE(doc.OnNewDocument());
    prompts.Clear();
    ASSERT_TRUE(doc.SaveUndoState());
    AddCostLine(doc, 70, 0, 0);
    const std::vector<uint8_t> now = Store(doc);
    doc.failLoad = true;
    EXPECT_FALSE(doc.Undo());
    // After the failed undo the estimate must hold the 70 line again, neither the saved empty
    // state nor a half-loaded one.
    EXPECT_EQ(Store(doc), now);
    EXPECT_DOUBLE_EQ(doc.m_costTotal.TotalMaterial, 70);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[0].text, "The Undo Operation failed.");
    EXPECT_EQ(prompts.Asked()[0].type & platform::ui::MB_ICONMASK, unsigned(platform::ui::MB_ICONSTOP));
    EXPECT_FALSE(doc.AreUpdatesSuspended());
    EXPECT_EQ(services.GetWaitDepth(), 0);
}

TEST_F(EstimateTest, LineUndo)
{
    auto doc = NewEstimate();
    CParagraph* text = FirstOfType(*doc, 0);
    // The entry is recorded before the change, since it keeps the content the paragraph has at
    // that moment.
    ASSERT_TRUE(doc->RecordLineUndo(text));
    text->SetText("changed");
    EXPECT_TRUE(doc->Undo());
    // The old pointer is still used after the undo: a line entry restores the paragraph in place
    // instead of loading the document again.
    EXPECT_EQ(text->GetText(), "");

    CParagraph* line = AddCostLine(*doc, 10, 0, 0);
    ASSERT_TRUE(doc->RecordLineUndo(line));
    // The change is made on a copy and handed back through SetCosts, which is what makes the
    // document recalculate.
    ParaParseStruct r = *line->GetCostRecord();
    r.UnitMaterial = 99;
    line->SetCosts(&r, 1);
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 99);
    EXPECT_TRUE(doc->Undo());
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 10);

    // An entry whose paragraph left the document is dropped, never followed.
    ASSERT_TRUE(doc->RecordLineUndo(line));
    ASSERT_TRUE(doc->DeleteParagraph(line));
    EXPECT_FALSE(doc->CanUndo());
    EXPECT_FALSE(doc->Undo());
}

TEST_F(EstimateTest, ParagraphChangesRecalculateOnlyForCostLines)
{
    auto doc = NewEstimate();
    CParagraph* line = AddCostLine(*doc, 10, 0, 0);
    RecalcCounter counter;
    doc->AddObserver(&counter);
    // Cleared first, so that the modified flag seen below comes from the text change.
    doc->SetModifiedFlag(FALSE);
    FirstOfType(*doc, 0)->SetText("note");
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(doc->IsModified());
    ParaParseStruct r = *line->GetCostRecord();
    r.Qty = 3;
    line->SetCosts(&r, 1);
    EXPECT_EQ(counter.count, 1);
    // Quantity 3 at a unit material cost of 10 gives 30.
    EXPECT_DOUBLE_EQ(doc->m_costTotal.TotalMaterial, 30);
    doc->RemoveObserver(&counter);
}

// ---- golden archives (written once by this writer, reviewed, then kept) ----

namespace {

// Builds the content of the stored reference archives without using the fixture's helpers. Any
// value changed here, or any change in how the document is written, makes the comparison with
// those files fail, so both have to be updated together.
std::unique_ptr<CEstimateDoc> GoldenEstimate(int version)
{
    auto doc = std::make_unique<CEstimateDoc>();
    doc->OnNewDocument();
    doc->m_fileVersion = version;
    const double rates[5] = {1, 2, 3, 4, 5};
    std::copy(rates, rates + 5, doc->m_taxRates.m_rates);
    doc->m_markups.m_overhead = 10;
    doc->m_markups.m_profit = 5;
    doc->m_markups.m_contingency = 250;
    doc->m_markups.m_contingencyIsPercent = 0;
    doc->m_markups.m_contingencyDescription = "Weather";
    doc->ApplyMarkupLines();
    doc->m_costBookLink.m_path = "/books/main.cbk";
    CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(doc.get());
    doc->InsertParagraphBefore(doc->GetFirstPositionOfType(28), line);
    ParaParseStruct r;
    r.Qty = 1;
    r.UnitMaterial = 6000;
    r.UnitLabor = 3000;
    r.UnitEquipment = 1000;
    // The total of the line is given explicitly and must match its parts: 6000 + 3000 + 1000.
    r.UnitTotalOnly = 10000;
    line->SetCosts(&r, 1);
    return doc;
}

// Looks in the folder named by the environment, or else in the current directory. A file that
// cannot be opened gives an empty vector, which the caller has to check.
std::vector<uint8_t> ReadDataFile(const std::string& name)
{
    const char* folder = std::getenv("TOLVANE_TEST_DATA");
    std::ifstream in(std::string(folder ? folder : ".") + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(EstimateTest, GoldenArchives)
{
    for (int version : {2, 1}) {
        SCOPED_TRACE(version);
        const std::string name = "estimate_v" + std::to_string(version) + ".bin";
        const std::vector<uint8_t> bytes = Store(*GoldenEstimate(version));
        // Writes the archive out only on request. The temporary stream is closed at the end of the
        // statement, so the file is complete before ReadDataFile opens one.
        if (const char* folder = std::getenv("TOLVANE_WRITE_GOLDEN")) {
            std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const std::vector<uint8_t> golden = ReadDataFile(name);
        ASSERT_FALSE(golden.empty()) << name;
        EXPECT_EQ(bytes, golden);

        CEstimateDoc loaded;
        loaded.m_fileVersion = version;
        Load(loaded, golden);
        ASSERT_TRUE(loaded.Recalculate(0));
        ParaParseStruct r;
        // Version 1 loses the flat contingency of 250: 10000 + 1000 is 11000, plus 5 percent
        // profit 11550. Version 2 keeps it and reaches 11812.50.
        EXPECT_DOUBLE_EQ(loaded.ComputeEstimateTotal(0, r).TotalTotalOnly, version == 2 ? 11812.50 : 11550.00);
        EXPECT_DOUBLE_EQ(loaded.m_taxRates.m_rates[CTaxRates::Materials], 1);
        // Neither loading nor recalculating may alter a stored byte.
        EXPECT_EQ(Store(loaded), golden);
    }
}

namespace {
// A client that reports loaded tables and answers each lookup with an empty adjustment. The
// enabled flag is what a test varies to have the document accept or reject it.
class FakeClient : public CMatrixClient {
public:
    bool enabled = true;
    bool HasLoadFailed() const override { return false; }
    bool AreTablesLoaded() const override { return true; }
    int32_t GetZone() const override { return 1; }
    bool IsFactorEnabled(int) const override { return enabled; }
    CAdjustment LookupMaterial(const CMatrixIdList&) override { return {}; }
    CAdjustment LookupLabor(const CMatrixIdList&) override { return {}; }
    CAdjustment LookupEquipment(const CMatrixIdList&) override { return {}; }
    platform::com::ComPtr<IMatrix> GetMatrix() const override { return {}; }
};
} // namespace

TEST_F(EstimateTest, UseMatrixAddsTheClientButAnswersFalse)
{
    CLSID id{};
    id.Data1 = 7;
    CLSID disabledId{};
    disabledId.Data1 = 8;
    auto client = std::make_shared<FakeClient>();
    auto disabled = std::make_shared<FakeClient>();
    disabled->enabled = false;
    services.m_matrixClients[id] = client;
    services.m_matrixClients[disabledId] = disabled;
    CEstimateDoc doc;
    // The first call adds the client and still answers false; true comes only when the matrix is
    // already in use, as the second call shows. A caller must not read the first false as a
    // failure.
    EXPECT_FALSE(doc.UseMatrix(id));
    EXPECT_EQ(doc.GetMatrixInfo()->Find(id), client);
    EXPECT_TRUE(doc.UseMatrix(id));
    EXPECT_FALSE(doc.UseMatrix(disabledId));
    // A client whose factor is disabled must not be added at all.
    EXPECT_EQ(doc.GetMatrixInfo()->Find(disabledId), nullptr);
    CLSID unknown{};
    EXPECT_FALSE(doc.UseMatrix(unknown));
}

namespace {
// A client whose material factor is a fixed percent.
class PricingClient : public FakeClient {
public:
    double percent = 10;
    CAdjustment LookupMaterial(const CMatrixIdList&) override
    {
        CAdjustment adjustment;
        adjustment.Set(percent, false, true);
        return adjustment;
    }
};
} // namespace

TEST_F(EstimateTest, RepricingTakesTheFactorsOfTheActiveMatrices)
{
    CLSID id{};
    id.Data1 = 7;
    auto doc = NewEstimate();
    // Two lines, of which only this one is given a matrix; the other must keep its price.
    CParagraph* priced = AddCostLine(*doc, 100, 0, 0);
    AddCostLine(*doc, 50, 0, 0);
    EXPECT_FALSE(doc->OnUpdateRepriceEstimate()) << "no line names a matrix";
    CParagraphAttributes attributes;
    attributes.SetMatrixId(id);
    priced->SetAttributes(attributes);
    EXPECT_FALSE(doc->OnUpdateRepriceEstimate()) << "no host for the matrix";
    auto client = std::make_shared<PricingClient>();
    services.m_matrixClients[id] = client;
    // Repricing is offered only when a line names a matrix and the services have a client for it;
    // each of the two refusals above lacks one of these.
    EXPECT_TRUE(doc->OnUpdateRepriceEstimate());

    doc->SetModifiedFlag(FALSE);
    const double before = doc->GetTotals(0).TotalMaterial;
    RecalcCounter recalcs;
    doc->AddObserver(&recalcs);
    doc->OnRepriceEstimate();
    doc->RemoveObserver(&recalcs);
    // The whole repricing causes one recalculation, not one for each line.
    EXPECT_EQ(recalcs.count, 1);
    const double after = doc->GetTotals(0).TotalMaterial;
    EXPECT_NE(after, before);
    // The change of the estimate total must equal the change of the priced line, which proves that
    // the 50 line was left alone.
    EXPECT_DOUBLE_EQ(after - before, priced->GetCosts().TotalTotalOnly - 100);
    EXPECT_TRUE(doc->IsModified());
    // Other messages, such as the one about the costbook, may already be waiting, so only the text
    // of the last one is checked.
    EXPECT_TRUE(prompts.Asked().empty() || prompts.Asked().back().text != "Could not load costs.");

    // Prices that did not move leave the estimate unmodified; a failed collection says so.
    doc->SetModifiedFlag(FALSE);
    services.m_collectMatricesSucceeds = false;
    prompts.Clear();
    doc->OnRepriceEstimate();
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Could not load costs.");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_DOUBLE_EQ(doc->GetTotals(0).TotalMaterial, after);
}

namespace {
// Registered as an observer only; the document has to find the selection interface from there. The
// counter tells a selection given back from one that merely kept its value.
struct SelectionView : CDocumentObserver, CEstimateSelectionView {
    EstimateSelectionRecord selection{};
    int given = 0;
    void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject*) override {}
    EstimateSelectionRecord GetSelectionRecord() const override { return selection; }
    void SetSelectionRecord(const EstimateSelectionRecord& record) override
    {
        selection = record;
        ++given;
    }
};
} // namespace

TEST_F(EstimateTest, UndoGivesEveryViewItsSelectionBack)
{
    auto doc = NewEstimate();
    CParagraph* line = AddCostLine(*doc, 1, 2, 3);
    SelectionView first, second, closed;
    for (SelectionView* view : {&first, &second, &closed}) doc->AddObserver(view);
    first.selection[0] = 1;
    second.selection[0] = 2;
    closed.selection[0] = 3;

    // A snapshot entry.
    ASSERT_TRUE(doc->SaveUndoState());
    // The selections are moved after the snapshot, so finding 1 and 2 again shows that the
    // recorded values were given back.
    first.selection[0] = 11;
    second.selection[0] = 12;
    doc->RemoveObserver(&closed);
    AddCostLine(*doc, 4, 5, 6);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(first.selection[0], 1);
    EXPECT_EQ(second.selection[0], 2);
    EXPECT_EQ(closed.given, 0) << "a closed view is not told";

    // A line entry.
    line = doc->GetAt(doc->GetFirstPositionOfType(26));
    ASSERT_TRUE(doc->RecordLineUndo(line));
    first.selection[15] = 9;
    line->SetText("changed");
    ASSERT_TRUE(doc->Undo());
    // Slot 15 was 0 when the entry was recorded. Each open view has been given a selection twice
    // by now, once for each undo.
    EXPECT_EQ(first.selection[15], 0);
    EXPECT_EQ(first.given, 2);
    EXPECT_EQ(second.given, 2);
    for (SelectionView* view : {&first, &second}) doc->RemoveObserver(view);
}

// The craft set against a plain set: many codes (so it grows several times), repeats, the empty
// code, codes that are prefixes of one another or differ in their last byte only.
TEST(CraftSet, AnswersAsAPlainSet)
{
    CCraftSet set;
    std::set<std::string> plain;
    // The length is passed for the code with a zero byte inside, because construction from a plain
    // literal would stop at that byte and leave just one letter.
    std::vector<std::string> codes = {"", "C", "CA", "CAR", "CARP", "CARQ", "CARPENTER", std::string("A\0B", 3), "ELEC"};
    // 7919 shares no factor with 1000, so the numbers run through all of 0 to 999 in scattered
    // order (0, 919, 838 and so on) and then repeat twice: 1000 different codes, each seen three
    // times.
    for (int i = 0; i < 3000; ++i) codes.push_back("K" + std::to_string(i * 7919 % 1000));
    for (const std::string& code : codes) {
        // Asked before and after every insertion, so lookups are also checked while the set is
        // growing.
        ASSERT_EQ(set.Contains(code), plain.count(code) != 0) << code;
        const bool added = plain.insert(code).second;
        ASSERT_EQ(set.Insert(code), added) << code;
        ASSERT_TRUE(set.Contains(code)) << code;
    }
    EXPECT_EQ(set.Size(), plain.size());
    for (const std::string& code : plain) EXPECT_FALSE(set.Insert(code)) << code;
    // Lies between the stored codes CARP and CARPENTER, so neither a shorter entry nor the
    // beginning of a longer one may count as a match.
    EXPECT_FALSE(set.Contains("CARPE"));
    // Differs from the stored code only after the zero byte, which a comparison ending at that
    // byte would miss.
    EXPECT_FALSE(set.Contains(std::string("A\0C", 3)));
}
