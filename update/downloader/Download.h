// The Download class of the Downloader library: IDownload::UpdateSingleFile runs one download
// run (ManifestParser.h) with its window and maps how it ended to the caller's results.
//
// The window of a run is the wx progress dialog when a wx application runs in the process and the
// call comes on its user-interface thread (installed by the library's start through
// SetWindowedRunViewFactory), else a headless view that shows nothing and answers the options
// question as its script says (tests).
#pragma once

#include "update/downloader/IDownload.h"
#include "update/downloader/RunView.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CManifestParser;

namespace downloader {

// The library's start: the trace file "log/kwd_support_downloader.log" beside modulePath begun
// afresh (the previous run's kept as ".bak"), its first lines and the support dump.
void StartModule(const std::string& modulePath);
// StartModule with the library's own path, once per process when the first object is made,
// unless StartModule already ran.
void EnsureModuleStarted();

// The window of a run for the project; null when it cannot show one (no wx application).
using RunViewFactory = std::unique_ptr<IRunView> (*)(CManifestParser& parser, const std::string& project);
void SetWindowedRunViewFactory(RunViewFactory factory);

// What the headless view does (tests script it through the library's DownloaderHeadlessScript).
struct HeadlessRunScript {
    int32_t optionsChoice = IRunView::AllComponents;
    // Cancel this long after go; -1 never.
    int32_t cancelAfterMs = -1;
    // The watch of the run; 0 keeps the run's own.
    uint32_t watchMilliseconds = 0;
};
// What the headless view was told by the last run.
struct HeadlessRunLog {
    int32_t doneCode = -1;
    std::string doneText;
    std::string lastText;
    int32_t optionsAsked = 0;
    uint32_t options[4] = {};
    int32_t connectionShown = 0;
};
void SetHeadlessScript(const HeadlessRunScript& script);
HeadlessRunLog GetHeadlessLog();

class HeadlessRunView : public IRunView {
public:
    explicit HeadlessRunView(HeadlessRunScript script) : m_script(script) {}
    void Show(CDO& record) override;
    Choice AskOptions(uint32_t totalKilobytes, uint32_t totalMinutes, uint32_t mandatoryKilobytes,
                      uint32_t mandatoryMinutes) override;
    void ShowConnectionFailure(const std::string& text) override;
    HeadlessRunLog Log() const;

private:
    static void Done(void* context, int doneCode);
    static void Text(void* context, const char* text);

    HeadlessRunScript m_script;
    CDO* m_record = nullptr;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    HeadlessRunLog m_log;
};

}  // namespace downloader

class Download : public platform::com::ComObject<IDownload, platform::com::ISupportErrorInfo> {
public:
    Download();
    HRESULT UpdateSingleFile(const std::string& SiteName, const std::string& ProjectName, const std::string& UserName,
                             const std::string& Password, const std::string& FileName, int32_t* lReturnCode,
                             std::string* ReturnDescription, int32_t* bReturnValue) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override { return iid == IID_IDownload ? S_OK : S_FALSE; }
};
