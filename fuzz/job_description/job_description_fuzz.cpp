// libFuzzer entry over the job-description reader of `esttool job`: any text either reads into a
// description whose every step, markup and tax holds what its line said, or is refused with the
// number of a line the text has.
#include "FuzzSupport.h"

#include "tools/esttool/JobEstimate.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    JobDescription job;
    std::string error;
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (!ReadJobDescription(text, job, error)) {
        // "LINE: reason", the line one of the text's own.
        const int line = std::atoi(error.c_str());
        if (line < 1 || line > lines || error.find(": ") == std::string::npos) std::abort();
        return 0;
    }
    for (const JobStep& step : job.steps) {
        if (step.line < 1 || step.line > lines || step.text.empty()) std::abort();
        if (step.kind == JobStep::Item && step.quantity.empty()) std::abort();
    }
    for (const auto& [keyword, value] : job.info)
        if (keyword.empty() || value.empty()) std::abort();
    return 0;
}
