// The EstReader server: one creatable class, QLTConverter.
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/estreader/frmStatusWx.h"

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

// A host with a running window toolkit sees the transfer's progress form.
const bool kProgressForm = (estreader::SetTransferProgressMaker(&estreader::MakeStatusForm), true);

} // namespace

TOLVANE_COM_SERVER(kClasses)
