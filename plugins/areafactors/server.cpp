// The AreaFactors server: CAreaModsMatrix2007 and its property page.
#include "plugins/areafactors/AreaFactorsModule.h"
#include "plugins/areafactors/MatrixPropPageWx.h"

namespace {

using namespace platform::com;
using namespace areafactors;

const GUID kCategories[] = {CATID_AreaFactorPlugins};

const ClassEntry kClasses[] = {
    {
        .clsid = CLSID_CAreaModsMatrix2007,
        .progId = "AreaFactors.CAreaModsMatrix2007.1",
        .versionIndependentProgId = "AreaFactors.CAreaModsMatrix2007",
        .description = "CAreaModsMatrix2007 Class",
        .threadingModel = "Apartment",
        .getFactory = &FactoryOf<CAreaModsMatrix2007>,
        .categories = kCategories,
        .categoryCount = std::size(kCategories),
        // No type library is shipped; its id is written for callers that look for it.
        .typeLib = &LIBID_AreaFactorsLib,
        .programmable = true,
    },
    {
        .clsid = CLSID_TolvaneMatrixPropPage2007,
        .progId = "AreaFactors.TolvaneMatrixPropPage2007.1",
        .versionIndependentProgId = "AreaFactors.TolvaneMatrixPropPage2007",
        .description = "TolvaneMatrixPropPage2007 Class",
        .threadingModel = "Apartment",
        .getFactory = &FactoryOf<TolvaneMatrixPropPage2007>,
        .programmable = true,
        .progIdUnderClsid = false,
    },
};

// The library's start, once per load into a process.
struct LibraryStart {
    LibraryStart()
    {
        TheModule();
        UseWxMatrixPageWindow();
    }
} g_start;

} // namespace

TOLVANE_COM_SERVER(kClasses)
