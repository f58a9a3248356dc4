// estconvert: writes the job-cost text of an estimate file to standard output, through the
// registered estimate converter, created by ProgID as the estimate reader creates it.
//   estconvert [--adjusted] FILE
// Exit status: 0 done, 1 the conversion failed, 2 bad arguments, 3 the converter could not be
// created (not registered, or its library cannot be loaded).
#include "jobcost/formatshift/FormatShift.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace platform::com;

int main(int argc, char** argv)
{
    bool adjusted = false;
    const char* file = nullptr;
    if (argc == 2) {
        file = argv[1];
    } else if (argc == 3 && std::strcmp(argv[1], "--adjusted") == 0) {
        adjusted = true;
        file = argv[2];
    } else {
        std::fprintf(stderr, "usage: estconvert [--adjusted] FILE\n");
        return 2;
    }
    CoInitialize();
    int status = 0;
    {
        ComPtr<formatshift::IOleEstimateConverter> converter;
        HRESULT hr = CoCreateInstance(formatshift::kOleEstimateConverterProgId, converter);
        if (FAILED(hr)) {
            std::fprintf(stderr, "estconvert: cannot create %s (%08X)\n", formatshift::kOleEstimateConverterProgId,
                         static_cast<unsigned>(hr));
            status = 3;
        } else {
            std::string text;
            if (FAILED(converter->ConvertEstimate(file, text, adjusted ? TRUE : FALSE))) {
                status = 1;
            } else if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
                status = 1;
            }
        }
    }
    if (std::fflush(stdout) != 0 && status == 0) status = 1;
    CoUninitialize();
    return status;
}
