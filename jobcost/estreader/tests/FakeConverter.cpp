// A stand-in for the estimate converter, registered under its ProgID by the reader's tests: the
// "estimate" is a file holding the job-cost text itself, handed back unchanged; a missing file
// fails the conversion with E_FAIL.
#include "jobcost/formatshift/FormatShift.h"

#include <fstream>
#include <iterator>

namespace {

using namespace platform::com;

// Not the real converter's class id: both may be registered in one registry.
constexpr CLSID CLSID_FakeEstimateConverter{0x3C1D8E42, 0x7B5A, 0x4F0E, {0x9A, 0x61, 0x2D, 0x4E, 0x8B, 0x17, 0xC3, 0x05}};

class FakeEstimateConverter : public ComObject<formatshift::IOleEstimateConverter> {
public:
    HRESULT ConvertEstimate(const std::string& file, std::string& text, BOOL) override
    {
        text.clear();
        std::ifstream in(file, std::ios::binary);
        if (!in) return E_FAIL;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return S_OK;
    }
};

const ClassEntry kClasses[] = {{
    .clsid = CLSID_FakeEstimateConverter,
    .progId = formatshift::kOleEstimateConverterProgId,
    .versionIndependentProgId = nullptr,
    .description = "Test estimate converter",
    .threadingModel = "Both",
    .getFactory = &FactoryOf<FakeEstimateConverter>,
}};

} // namespace

TOLVANE_COM_SERVER(kClasses)
