// The Extract server: one creatable class, Exe16Info.
#include "plugins/extract/Exe16Objects.h"

namespace {

const platform::com::ClassEntry kClasses[] = {{
    .clsid = CLSID_Exe16Info,
    .progId = kExe16InfoProgId,
    .versionIndependentProgId = kExe16InfoVersionIndependentProgId,
    .description = "Exe16Info Class",
    .threadingModel = "Apartment",
    .getFactory = &extract::GetExe16InfoFactory,
    // No type library is shipped; its id is written for callers that look for it.
    .typeLib = &LIBID_EXTRACTLib,
    .programmable = true,
}};

} // namespace

TOLVANE_COM_SERVER(kClasses)
