// Conversion of one estimate file into its job-cost text.
#include "jobcost/formatshift/EstimateConversion.h"

#include "jobcost/formatshift/OldEstimate.h"
#include "platform/storage/storage.h"

namespace formatshift {

// Produces job-cost text by one of two routes: a compound file's ready-made stream is copied byte
// for byte, while other files are loaded into a local CEstimateDoc that writes the text.
// SetFileName comes first, since ConvertToString reads the path it keeps. The output is emptied
// before either route starts.
void EstimateConversion::SetFileName(const std::string& fileName, const std::string& secondPath)
{
    m_fileName = fileName;
    m_secondPath = secondPath;
}

HRESULT EstimateConversion::ConvertToString(std::string& text, int adjusted) const
{
    text.clear();
    // Compared with S_OK because S_FALSE, the answer for a file of another format, also passes
    // SUCCEEDED.
    if (StgIsStorageFile(m_fileName) == S_OK) return ReadJobCostStream(m_fileName, text, adjusted);

    CEstimateDoc document;
    if (!document.OnOpenDocument(m_fileName)) return E_FAIL;
    document.WriteJobCostExport(text, adjusted);
    return S_OK;
}

HRESULT ReadJobCostStream(const std::string& fileName, std::string& text, int adjusted)
{
    using platform::storage::Ref;
    text.clear();
    Ref<IStorage> storage;
    if (FAILED(StgOpenStorage(fileName, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, storage.Put())))
        return E_FAIL;
    Ref<IStream> stream;
    if (FAILED(storage->OpenStream(adjusted ? "QLT-ADJUST" : "QLT-PLAIN", STGM_READ | STGM_SHARE_EXCLUSIVE,
                                   stream.Put())))
        return E_FAIL;
    STATSTG stat;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || (stat.cbSize >> 32) != 0) return E_FAIL;

    // The check above keeps this cast exact; a size of 4 GB plus 16 would otherwise become 16.
    const ULONG size = static_cast<ULONG>(stat.cbSize);
    std::string bytes(size, '\0');
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes.data(), size, &read);
    // A read that gives less than the stream holds is a damaged file, not a shorter text.
    if (FAILED(hr) || read != size) return E_FAIL;
    text = std::move(bytes);
    return hr;
}

} // namespace formatshift
