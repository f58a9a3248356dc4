// A small paragraph owner for the model's tests: default styles from the style table and a
// record of change notifications.
#pragma once

#include "costdesk/model/ModelServices.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/Style.h"

#include <vector>

class TestDoc : public CParagraphOwner {
public:
    TestDoc() : defaults(GetDefaultStyleTable(), GetDefaultStyleTableCount()) {}

    int OnParagraphChanged(CParagraph* paragraph) override
    {
        changed.push_back(paragraph);
        return 1;
    }
    const CStyle* GetTypeDefault(int type, int variant) const override { return defaults.Get(type, variant); }
    const StyleDescriptor* FindStyleDef(int type) const override { return defaults.FindStyleDef(type); }
    bool UsesAreaFactors() const override { return map != nullptr; }
    const CMatrixAdjustments* GetMatrixMap() const override { return map; }

    CTypeDefaultStyles defaults;
    std::vector<CParagraph*> changed;
    const CMatrixAdjustments* map = nullptr;
};

// Installs services for one test and restores the previous ones.
struct ServicesScope {
    ServicesScope() { previous = SetModelServices(&services); }
    ~ServicesScope() { SetModelServices(previous); }
    CModelServices services;
    CModelServices* previous;
};
