// The Downloader library: the component class Download, its registration, and the test hook of
// the headless run view. The library's start (trace and support dump) waits for the first
// object, so registering the library touches no trace file.
#include "update/downloader/Download.h"
#include "update/downloader/CommercialDlgWx.h"

namespace {

using namespace platform::com;

const ClassEntry kClasses[] = {
    {
        .clsid = CLSID_Download,
        .progId = kDownloadProgId,
        .versionIndependentProgId = kDownloadVersionIndependentProgId,
        .description = "Download Class",
        .threadingModel = "Free",
        .getFactory = &FactoryOf<Download>,
        // No type library is shipped; its id is written for callers that look for it.
        .typeLib = &LIBID_DOWNLOADERLib,
        .programmable = true,
        .replaceClassKey = true,
    },
};

struct LibraryStart {
    LibraryStart() { UseWxRunView(); }
} g_start;

}  // namespace

TOLVANE_COM_SERVER(kClasses)

// Tests script the headless view of the next runs and read what the last one was told.
extern "C" __attribute__((visibility("default"))) void DownloaderHeadlessScript(
    const downloader::HeadlessRunScript* script)
{
    downloader::SetHeadlessScript(script ? *script : downloader::HeadlessRunScript{});
}

extern "C" __attribute__((visibility("default"))) void DownloaderHeadlessLog(downloader::HeadlessRunLog* log)
{
    if (log) *log = downloader::GetHeadlessLog();
}
