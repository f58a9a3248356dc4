/*
 * Holds one replaceable factory per dialog kind for the whole process and passes each Create call
 * on to it. A factory has to be installed before the matching Create call, and replacing it
 * affects later calls only. The caller owns the dialog it gets.
 */
#include "costdesk/model/CostLineDialogs.h"

namespace {

int g_pasteCostlineTitles = 1;

template <class Factory>
Factory& FactoryRef()
{
    // One static exists per Factory type, so two aliases for the same std::function signature
    // would share a slot; the four here differ in return type.
    static Factory factory;
    return factory;
}

} // namespace

int GetPasteCostlineTitles() { return g_pasteCostlineTitles; }
void SetPasteCostlineTitles(int value) { g_pasteCostlineTitles = value; }

void SetChooseCostRequestFactory(ChooseCostRequestFactory factory) { FactoryRef<ChooseCostRequestFactory>() = std::move(factory); }
void SetCostColumnsRequestFactory(CostColumnsRequestFactory factory) { FactoryRef<CostColumnsRequestFactory>() = std::move(factory); }
void SetSubtotalRequestFactory(SubtotalRequestFactory factory) { FactoryRef<SubtotalRequestFactory>() = std::move(factory); }
void SetCostLineEditorFactory(CostLineEditorFactory factory) { FactoryRef<CostLineEditorFactory>() = std::move(factory); }

std::unique_ptr<CChooseCostRequest> CreateChooseCostRequest(int resource)
{
    const auto& f = FactoryRef<ChooseCostRequestFactory>();
    // Calling an empty std::function throws std::bad_function_call, so it is tested first.
    return f ? f(resource) : nullptr;
}

std::unique_ptr<CCostColumnsRequest> CreateCostColumnsRequest(int resource)
{
    const auto& f = FactoryRef<CostColumnsRequestFactory>();
    return f ? f(resource) : nullptr;
}

std::unique_ptr<CSubtotalRequest> CreateSubtotalRequest()
{
    const auto& f = FactoryRef<SubtotalRequestFactory>();
    return f ? f() : nullptr;
}

std::unique_ptr<CCostLineEditor> CreateCostLineEditor(int typeCode)
{
    const auto& f = FactoryRef<CostLineEditorFactory>();
    return f ? f(typeCode) : nullptr;
}
