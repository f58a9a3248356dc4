// The Updater shared library: its start and end, and the one export the launcher calls.
#include "update/updater/Updater.h"

#include "platform/com/com.h"

namespace {

void ModuleAnchor() {}

struct LibraryLifetime {
    LibraryLifetime() { updater::StartModule(platform::com::ModulePath(reinterpret_cast<const void*>(&ModuleAnchor))); }
    ~LibraryLifetime() { updater::EndModule(); }
} g_lifetime;

}  // namespace

extern "C" __attribute__((visibility("default"))) bool UpdateAll(ProgressCallback callback)
{
    return updater::RunUpdateAll(callback);
}

extern "C" __attribute__((visibility("default"))) const char* GivenUpUpdates()
{
    return updater::GivenUpText().c_str();
}
