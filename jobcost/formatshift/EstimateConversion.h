// One conversion request: the job-cost text of an estimate file, read from the stream a
// compound file stores it in, or written from an old archive that the reduced model loads.
#pragma once

#include "platform/base/base.h"

#include <string>

namespace formatshift {

class EstimateConversion {
public:
    // The estimate's path, bytes unchanged; the second path is kept and used by nothing.
    void SetFileName(const std::string& fileName, const std::string& secondPath = {});
    const std::string& GetFileName() const { return m_fileName; }

    // Replaces text with the job-cost text. A compound file gives its stream's result; any other
    // answer of the compound-file test sends the file to the old-archive model, whose failures
    // show the load-failure box. Negative on failure, with text empty.
    HRESULT ConvertToString(std::string& text, int adjusted) const;

private:
    std::string m_fileName;
    std::string m_secondPath;
};

// The bytes of the compound file's "QLT-ADJUST" (adjusted nonzero) or "QLT-PLAIN" stream. E_FAIL,
// with text empty and nothing shown, when the file or the stream cannot be opened, the stream is
// 4 GB or more, or the read fails or gives fewer bytes than the stream holds.
HRESULT ReadJobCostStream(const std::string& fileName, std::string& text, int adjusted);

} // namespace formatshift
