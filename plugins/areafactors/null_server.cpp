// The NoAreaFactors server: NoAreaModsMatrix2007 alone.
#include "plugins/areafactors/AreaModsMatrix.h"

namespace {

using namespace platform::com;
using namespace areafactors;

// Describes the single class this library offers, placed in the area-factor plug-in category, and
// hands that table to the server macro. An object is made through the class's factory, which the
// table entry points to.
const GUID kCategories[] = {CATID_AreaFactorPlugins};

const ClassEntry kClasses[] = {{
    .clsid = CLSID_NoAreaModsMatrix2007,
    .progId = "NoAreaFactors.NoAreaModsMatrix2007.1",
    .versionIndependentProgId = "NoAreaFactors.NoAreaModsMatrix2007",
    .description = "NoAreaModsMatrix2007 Class",
    .threadingModel = "Apartment",
    .getFactory = &FactoryOf<NoAreaModsMatrix2007>,
    .categories = kCategories,
    .categoryCount = std::size(kCategories),
    .typeLib = &LIBID_NoAreaFactorsLib,
}};

} // namespace

TOLVANE_COM_SERVER(kClasses)
