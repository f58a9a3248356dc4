// Fake estimate add-ins for tests: a component library (fake_addins_component.cpp) with
// kFakeAddInCount order-and-report add-in classes, one whose start fails and, built alone, one
// plain class outside the add-in category. Each object answers IFakeAddInControl, through which
// a test sets what the add-in answers and reads what it was given.
#pragma once

#include "costdesk/estimate/ComObjectCache.h"

#include <string>
#include <vector>

inline constexpr int kFakeAddInCount = 18;
// Class n of the library is this id with Data1 + n.
inline constexpr CLSID kFakeAddInBase{0x5E7A0000, 0x1234, 0x4321, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr CLSID kFakeAddInRunFails{0x5E7A1000, 0x1234, 0x4321, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
inline constexpr CLSID kFakePlainComponent{0x5E7A2000, 0x1234, 0x4321, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};

inline CLSID FakeAddInClsid(int n)
{
    CLSID id = kFakeAddInBase;
    id.Data1 += static_cast<uint32_t>(n);
    return id;
}

struct FakeOrderLine {
    std::u16string matrixId, sku, typeTag, xml;
};

struct FakeAddInState {
    // What it answers.
    bool answersOrder = true;
    bool answersReport = true;
    std::u16string menuName = u"From Vendor";
    int32_t available = 1;
    int32_t enabled = 1;
    // Lines whose matrix id is this text are taken; empty takes every line.
    std::u16string takesMatrix;
    HRESULT lineResult = S_OK;    // AddEstimateLine
    HRESULT infoResult = S_OK;    // GetOrderInfo
    HRESULT submitResult = S_OK;  // SubmitOrder, EditReportSettings, PrintReport
    HRESULT reportResult = S_OK;  // GetReport
    int32_t changed = 0;
    std::u16string returnedAuthor, returnedData;
    std::vector<std::pair<std::u16string, std::u16string>> reports; // name, description

    // What it was given.
    int beginCalls = 0;
    std::vector<FakeOrderLine> lines;
    int submitCalls = 0;
    std::u16string sentAuthor, sentReserved, sentData, sentDevice;
    int32_t sentFormat = 0;
    int settingsCalls = 0, printCalls = 0;
};

struct IFakeAddInControl : platform::com::IUnknown {
    static constexpr GUID kIID{0x5E7AFFFF, 0x1234, 0x4321, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09}};
    virtual FakeAddInState& State() = 0;
};

// The state of the add-in the cache holds for the class id; null when none is cached.
inline FakeAddInState* FakeState(ComObjectCache& cache, const CLSID& clsid)
{
    auto object = cache.Find(clsid);
    platform::com::ComPtr<IFakeAddInControl> control;
    if (!object || FAILED(object.As(control))) return nullptr;
    return &control->State();
}
