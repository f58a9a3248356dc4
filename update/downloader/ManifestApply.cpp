// The applier's side of the engine: at start-up, before the estimating program runs, the rows a
// download run left downloaded (or failed to apply) are expanded and put in place. Nothing is
// fetched; the content file is the local copy the download run named in ContentFileName.
#include "platform/file/read.h"
#include "update/downloader/ContentFile.h"
#include "update/downloader/FileRow.h"
#include "update/downloader/FileUtil.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/ManifestSteps.h"
#include "update/downloader/RunRecord.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string NormalizedSpecialName(const std::string& name) { return ToUpper(Trim(name, " \t\n")); }
}  // namespace

void CManifestParser::ClearSpecialFileList()
{
    m_specialFiles.clear();
    m_specialFileAttempted = false;
}

void CManifestParser::AddToSpecialList(const std::string& name) { m_specialFiles.insert(NormalizedSpecialName(name)); }

bool CManifestParser::IsSpecialFile(const std::string& name) const
{
    return m_specialFiles.count(NormalizedSpecialName(name)) != 0;
}

CManifestParser::LocalContent CManifestParser::LoadLocalManifest(const std::string& project)
{
    auto& trace = ServiceTrace();
    auto& settings = ServiceSettings();
    trace.TRACE("CManifestParser: LoadManifest, Project name is '%s'", project.c_str());
    Init(project);
    LocalContent result = LocalContent::None;
    // A project with no hand-off and no folder has nothing to apply or put back.
    if (settings.GetMachineProfileString(project, "ContentFileName").empty() &&
        (m_projectFolder.empty() || !DirectoryExists(m_projectFolder))) {
        trace.TRACE("CManifestParser: LoadManifest, update portion, no available manifest file found for processing");
        return result;
    }
    // One update at a time in the folder: a second applier waits for the first, then finds what
    // it left.
    if (!TakeProjectFolder()) {
        trace.TRACE("CManifestParser: LoadManifest, %s", GetFailureCause().c_str());
        return LocalContent::Refused;
    }
    // A group an interrupted pass left half applied is put back before anything reads the folder.
    RecoverInterruptedApplication();
    const std::string contentFile = settings.GetMachineProfileString(project, "ContentFileName");
    if (contentFile.empty()) {
        trace.TRACE("CManifestParser: LoadManifest, update portion, no available manifest file found for processing");
    } else {
        m_mandatoryOnly = settings.GetMachineProfileString(project, "ContentFileMode") == "MandatoryOnly";
        m_targetFile = settings.GetMachineProfileString(project, "ContentFileTarget");
        // Only the service's own copy is ever rewritten or deleted; another path is read, never
        // touched.
        m_localContentCopy = IsServiceCacheFile(contentFile) ? contentFile : std::string();
        trace.TRACE("CManifestParser: LoadManifest, about to load content file");
        std::string unreadable;
        const int hr = LoadContentFile(*this, contentFile, m_defaultFolder, {}, &unreadable);
        if (!unreadable.empty()) NoteFailureCause("The update could not be installed: " + unreadable);
        if (hr >= 0 && IsCurrentContentFormat(*this)) {
            trace.TRACE("CManifestParser: LoadManifest load from file success");
            result = LocalContent::Loaded;
        } else {
            trace.TRACE("CManifestParser: LoadManifest load from file failure, return hr is 0x%08x",
                        static_cast<unsigned>(hr < 0 ? hr : 0x80004005));
            result = LocalContent::Failed;
        }
    }
    trace.TRACE("CManifestParser: LoadManifest, return value is %d", result != LocalContent::Failed);
    return result;
}

int32_t CManifestParser::ProcessUpdateInformation(const std::string& project, ProgressCallback callback)
{
    auto& trace = ServiceTrace();
    m_applyOnly = true;
    trace.TRACE("CManifestParser: ProcessUpdateInformation");
    ReportProgressText(callback, "Analyzing data...");
    int32_t result = 0;
    const LocalContent loaded = LoadLocalManifest(project);
    if (loaded == LocalContent::Failed) {
        ClearContentFileSettings();
        trace.TRACE("CManifestParser: ProcessUpdateInformation, Unable to load Content file");
    } else if (loaded == LocalContent::Refused) {
        trace.TRACE("CManifestParser: ProcessUpdateInformation, the project folder is not ours now; the hand-off stays");
    } else if (loaded == LocalContent::None) {
        trace.TRACE("CManifestParser: ProcessUpdateInformation, No content file exists, nothing to do");
    } else {
        trace.TRACE("CManifestParser: Content file loaded, contents are:\r\n%s", FormatAsLogDump().c_str());
        trace.TRACE("CManifestParser: PUI, selected file is '%s'", m_targetFile.c_str());
        uint32_t steps = 0;
        ResetRowCursor();
        while (NextRow()) {
            const int row = m_rowCursor;
            const std::string fileName = GetRowValue("FileName");
            trace.TRACE("%s", "");
            trace.TRACE("CManifestParser: PUI, Analyzing row %d%s", row, std::string(69, '-').c_str());
            trace.TRACE("%s", "");
            ReportProgressText(callback, "Analyzing " + fileName);
            const bool forced = FlagSet(GetRowValue("Force Download"));
            const bool snoozable = FlagSet(GetRowValue("Snoozable"));
            if (m_mandatoryOnly && !(forced && !snoozable)) {
                trace.TRACE("CManifestParser:  File %s is NOT part of group - User must have selected mandatory only "
                            "updates, and this is not part of that grouping",
                            fileName.c_str());
                continue;
            }
            const std::string status = GetRowValue("UpgradeStatus");
            if (status == "AppliedSuccessfully") {
                trace.TRACE("CManifestParser:  File '%s' has already been applied, skipping", fileName.c_str());
                // A pass that ended before its clean-up left the download: nothing needs it now.
                const std::string cache = GetRowValue("DownLoadCacheFile");
                if (IsServiceCacheFile(cache)) ::unlink(cache.c_str());
                continue;
            }
            trace.TRACE("CManifestParser:  File '%s' is part of group", fileName.c_str());
            if (status != "Downloaded" && status != "ApplicationFailed") {
                trace.TRACE("CManifestParser:  UpgradeStatus is '%s'", status.c_str());
                trace.TRACE("CManifestParser:  File %s is NOT part of group - file is not downloaded", fileName.c_str());
                // A row the download run chose but could not fetch keeps the rest of its group out.
                if (!status.empty() && StatusNeedsDownload(status)) MarkGroupIncomplete(GetRowValue("FileGroup"));
                continue;
            }
            trace.TRACE("CManifestParser:  UpgradeStatus is downloaded or application failed");
            const int type = DetermineDownloadtype(GetRowValue("InterestedParties"));
            const bool needsDecompression = FlagSet(GetRowValue("NeedsDecompression"));
            // Only the service's own temporary files serve as cache files; a row naming another
            // file is taken but never applied.
            const std::string cache = GetRowValue("DownLoadCacheFile");
            const bool ownCache = IsServiceCacheFile(cache);
            if (!ownCache) {
                // What stands there is told too; it is never read.
                platform::file::ReadRefusal refusal;
                if (const int fd = platform::file::OpenForReading(cache, &refusal); fd >= 0) ::close(fd);
                const std::string why =
                    refusal.standing.empty() ? std::string() : ": " + platform::file::OpenFailureText(cache, refusal);
                trace.TRACE("CManifestParser:  cache file '%s' is not the service's%s", cache.c_str(), why.c_str());
            }
            CFile_ file(row, ownCache, false, GetRowValue("HomeDir"), fileName, ownCache ? cache : std::string(),
                        GetRowValue("Command"), GetRowValue("UpdateDate"), needsDecompression, type, m_projectFolder);
            file.SetInstallOnRestart(true);
            // Over every row taken, not only the last: a special file anywhere in the list counts.
            if (IsSpecialFile(fileName)) m_specialFileAttempted = true;
            m_masterList.AddFile(file, GetRowValue("FileGroup"), GetRowValue("DependancyOrder"));
            steps += needsDecompression ? 2 : 1;
        }
        if (callback) {
            ServiceProgress().SetOverallRange(steps + 1);
            callback(&ServiceProgress());
        }
        int failures = 0;
        run_disk::Begin(m_projectFolder);
        result = iProcessUpdateInformation(failures, callback);
        if (run_disk::Spent()) trace.TRACE("CManifestParser: ProcessUpdateInformation, %s", run_disk::Cause().c_str());
        run_disk::End();
    }
    // The pass's expansions go with its folder.
    m_runFolder.Release();
    m_updateLock.Release();
    ReportProgressText(callback, "Finished.");
    return result;
}
