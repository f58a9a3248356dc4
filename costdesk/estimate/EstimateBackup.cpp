#include "costdesk/estimate/EstimateDoc.h"

#include "costdesk/model/ModelServices.h"
#include "libs/commonutil/PathUtil.h"

namespace {
constexpr unsigned IDS_UNTITLED_BACKUP_EXT = 19;
} // namespace

void CEstimateDoc::SaveBackupCopy()
{
    std::string source = GetPathName();
    std::string extension = LoadEstimateString(IDS_BACKUP_ALT_EXT);
    if (source.empty()) {
        // Never saved: the title names it, in the estimate folder.
        source = ModelServices().GetEstimateFolder();
        BuildPathName(source, (GetTitle() + ".est").c_str(), 0x3C);
        extension = LoadEstimateString(IDS_UNTITLED_BACKUP_EXT);
    }
    std::string backup = source;
    if (!ForceExt(backup, extension.c_str()) || backup == source) return;
    // A copy at another path: the estimate's own file stays open and untouched, its path and
    // title stay, and no backup of the backup is kept.
    const BOOL wasModified = IsModified();
    if (m_fileVersion >= 2)
        SaveStorage(backup, m_fileVersion);
    else
        SaveArchiveFile(backup);
    SetModifiedFlag(wasModified);
}
