// A small in-process server used by the component runtime's tests.
#include "TestAdder.h"

using namespace platform::com;

namespace {

class CTestAdder : public ComObject<ITestNamed> {
public:
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override
    {
        // A null result pointer is refused before the write, so nothing is stored.
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT Name(std::string& name) override
    {
        name = "adder";
        return S_OK;
    }
};

class CTestPlain : public ComObject<ITestAdder> {
public:
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override
    {
        // Multiplies behind the same Add signature, so a caller can tell which class it reached: 3
        // and 4 give 12 here and 7 from CTestAdder.
        if (!sum) return E_POINTER;
        *sum = a * b;
        return S_OK;
    }
};

const GUID kCategories[] = {CATID_TestPlugins};

// The 1 is the length of kCategories and must follow it when categories are added.
const ClassEntry kClasses[] = {
    {CLSID_TestAdder, "Tolvane.TestAdder.1", "Tolvane.TestAdder", "Test adder", "Apartment", &FactoryOf<CTestAdder>,
     kCategories, 1},
    {CLSID_TestPlain, "Tolvane.TestPlain.1", nullptr, "Test multiplier", "Both", &FactoryOf<CTestPlain>},
};

} // namespace

TOLVANE_COM_SERVER(kClasses)
