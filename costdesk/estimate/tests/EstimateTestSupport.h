// Fixtures of the estimate tests: scripted application services and prompts, and cost lines.
#pragma once

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/model/CostParagraph.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

// Installs stand-alone services and a scripted prompt for one test.
class EstimateTest : public ::testing::Test {
protected:
    EstimateTest() : m_promptScope(prompts) { m_previous = SetDocumentServices(&services); }
    ~EstimateTest() override { SetDocumentServices(m_previous); }

    // A new estimate with its totals section (no default costbook unless the test set one).
    std::unique_ptr<CEstimateDoc> NewEstimate()
    {
        auto doc = std::make_unique<CEstimateDoc>();
        EXPECT_TRUE(doc->OnNewDocument());
        return doc;
    }

    // Adds an estimate cost line before the end of the estimate lines; the document recalculates.
    static CParagraph* AddCostLine(CEstimateDoc& doc, double material, double labor, double equipment,
                                   double totalOnly = 0, double qty = 1)
    {
        CParagraph* line = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
        doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), line);
        ParaParseStruct r;
        r.Qty = qty;
        r.UnitMaterial = material;
        r.UnitLabor = labor;
        r.UnitEquipment = equipment;
        r.UnitTotalOnly = totalOnly != 0 ? totalOnly : material + labor + equipment;
        line->SetCosts(&r, 1);
        return line;
    }

    CTestDocumentServices services;
    platform::ui::ScriptedPrompt prompts;

private:
    platform::ui::ScopedPromptService m_promptScope;
    CDocumentServices* m_previous = nullptr;
};

// Counts recalculations (the views' hint bit 0).
struct RecalcCounter : CDocumentObserver {
    int count = 0;
    void OnDocumentUpdate(CDocumentObserver*, intptr_t hint, CObject*) override
    {
        if (hint & CEstimateDoc::HINT_RECALCULATED) ++count;
    }
};
