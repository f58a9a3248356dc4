// The About box: name, version, memory and disk lines, the home page, the large icon and the
// support-log mail. A double click on the icon runs the credits; with Ctrl held, Component
// Versions.
#pragma once

#include "costdesk/app/AboutBox.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <functional>

class CEstimatorApp;
class wxStaticText;

// What the box shows, gathered from the application (AboutInputsOf) or given by tests.
struct AboutInputs {
    std::string appName;
    uint32_t versionMS = 0, versionLS = 0;
    std::string iconLocation; // an edition's icon, "file[,index]"
    std::string homePage = about::kDefaultHomePage;
    std::string supportAddress = about::kDefaultSupportAddress;
    std::string programFolder;
    std::string pluginFolder; // the area-factor plug-in's folder, empty when not registered
    uint64_t physicalMemory = 0;
    std::optional<about::DiskSpace> disk;
};
AboutInputs AboutInputsOf(const CEstimatorApp& app);

class CEstimatorAboutDlg : public CContextHelpDialog {
public:
    enum {
        kTemplate = 100, kVersion = 101, kTitle = 290, kHomePage = 291, kSubtitle = 1015, kIcon = 1014,
        kMemory = 288, kDisk = 289, kSupport = 396
    };

    explicit CEstimatorAboutDlg(AboutInputs inputs);

    bool OnInitDialog() override;
    // Ctrl held: Component Versions; else the credits.
    void OnIconDoubleClicked(bool ctrlDown);
    void OnSendSupportLogs();

    // The credits screen, run modally over the box; the real screen when unset.
    void SetCreditsRunner(std::function<void(wxWindow*)> run) { m_runCredits = std::move(run); }
    // Component Versions, run modally; the real dialog when unset.
    void SetComponentVersionsRunner(std::function<void(wxWindow*)> run) { m_runVersions = std::move(run); }

protected:
    void BuildLayout() override;

private:
    AboutInputs m_in;
    std::function<void(wxWindow*)> m_runCredits, m_runVersions;
};
