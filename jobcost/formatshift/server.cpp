// The FormatShift server: one creatable class, COleEstimateConverter.
#include "jobcost/formatshift/EstimateConversion.h"
#include "jobcost/formatshift/FormatShift.h"

#include <new>

namespace {

using namespace platform::com;
using formatshift::EstimateConversion;
using formatshift::IOleEstimateConverter;

// Holds no state: every call makes its own request, storage or document. Each live object keeps
// the library loaded (ComObject counts it).
class COleEstimateConverter : public ComObject<IOleEstimateConverter> {
public:
    HRESULT ConvertEstimate(const std::string& file, std::string& text, BOOL adjusted) override
    {
        try {
            // Copied before text is emptied, in case the caller passes one string for both.
            std::string name = file;
            text.clear();
            if (!name.empty() && name.front() == '"' && name.back() == '"')
                name = name.size() == 1 ? std::string() : name.substr(1, name.size() - 2);
            EstimateConversion request;
            request.SetFileName(name);
            std::string result;
            if (FAILED(request.ConvertToString(result, adjusted))) return E_FAIL;
            text = std::move(result);
            return S_OK;
        } catch (...) {
            // Nothing crosses the component boundary; lack of memory is a failed conversion.
            text.clear();
            return E_FAIL;
        }
    }
};

const ClassEntry kClasses[] = {{
    .clsid = formatshift::CLSID_OleEstimateConverter,
    .progId = formatshift::kOleEstimateConverterProgId,
    .versionIndependentProgId = nullptr,
    .description = "FormatShift.OleEstimateConverter",
    .threadingModel = "Both",
    .getFactory = &FactoryOf<COleEstimateConverter>,
}};

} // namespace

TOLVANE_COM_SERVER(kClasses)
