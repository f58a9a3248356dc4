// estconvert: writes the job-cost text of an estimate file to standard output, through the
// registered estimate converter, created by ProgID as the estimate reader creates it.
//   estconvert [--adjusted] FILE
//   estconvert --help | -h
// Exit status: 0 done, 1 the conversion failed, 2 bad arguments, 3 the converter could not be
// created (not registered, or its library cannot be loaded).
#include "jobcost/formatshift/FormatShift.h"
#include "tools/common/ComponentHelp.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace platform::com;

namespace {

constexpr const char* kUsage =
    "usage: estconvert [--adjusted] FILE.est\n"
    "Writes the job-cost text of an estimate to standard output, through the registered estimate\n"
    "converter (register build/bin/libFormatShift.so with regcomp first).\n"
    "  --adjusted   the adjusted text: the lines with the estimate's markups applied\n"
    "  -h, --help   this text\n";

} // namespace

int main(int argc, char** argv)
{
    bool adjusted = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc == 2 && argv[1][0] != '-') {
        file = argv[1];
    } else if (argc == 3 && std::strcmp(argv[1], "--adjusted") == 0) {
        adjusted = true;
        file = argv[2];
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CoInitialize();
    int status = 0;
    {
        ComPtr<formatshift::IOleEstimateConverter> converter;
        HRESULT hr = CoCreateInstance(formatshift::kOleEstimateConverterProgId, converter);
        if (FAILED(hr)) {
            std::fprintf(stderr, "estconvert: %s\n",
                         tools::ComponentFailure("The estimate converter", formatshift::kOleEstimateConverterProgId,
                                                 hr, {"libFormatShift.so"})
                             .c_str());
            status = 3;
        } else {
            std::string text;
            if (FAILED(converter->ConvertEstimate(file, text, adjusted ? TRUE : FALSE))) {
                std::fprintf(stderr, "estconvert: %s could not be converted: it cannot be read or is not an estimate\n",
                             file);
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
