// The EstReader server: one creatable class, QLTConverter.
#include "jobcost/estreader/QLTConverter.h"

namespace {

using namespace platform::com;

const ClassEntry kClasses[] = {{
    .clsid = estreader::CLSID_QLTConverter,
    .progId = estreader::kQLTConverterProgId,
    .versionIndependentProgId = nullptr,
    .description = "EstReader.QLTConverter",
    .threadingModel = "Apartment",
    .getFactory = &FactoryOf<estreader::QLTConverter>,
}};

} // namespace

TOLVANE_COM_SERVER(kClasses)
