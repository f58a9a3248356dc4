// libFuzzer entry over the settings texts: a placement that reads writes back to a text that
// reads the same; a date that reads formats to a text that reads to the same day and second;
// an edition name taken from a block is always plain text a profile path can hold.
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/ui/WindowPlacement.h"
#include "platform/base/oledate.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    WINDOWPLACEMENT placement;
    if (ParseWindowPlacement(text, placement)) {
        WINDOWPLACEMENT again;
        if (!ParseWindowPlacement(FormatWindowPlacement(placement), again) || !(again == placement)) std::abort();
    }

    platform::OleDateTime date;
    if (date.ParseDateTime(text)) {
        std::string written = date.Format("%m/%d/%Y %H:%M:%S");
        platform::OleDateTime again;
        if (!again.ParseDateTime(written) || again.Format("%m/%d/%Y %H:%M:%S") != written) std::abort();
    }

    std::string edition = CEstimatorApp::EditionFromLauncherBlock(text);
    if (edition.size() > 64 || edition.find_first_of("\\/") != std::string::npos ||
        edition.find("..") != std::string::npos)
        std::abort();
    return 0;
}
