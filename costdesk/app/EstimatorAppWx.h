// The estimating program on wx: the wxApp that owns the application object, gives it its window
// layer (main frame, command line, status text) and runs start-up and shut-down.
//
// Document kinds register here: each kind's issue hands a CAppDocTemplate (and the lookups of
// its working windows). A kind that has not registered is still known by its file extension,
// so opening such a file says which part of the program is missing instead of failing blindly.
#pragma once

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/app/MainFrameWx.h"

#include "costdesk/estimate/EstimateDialogsWx.h"
#include "platform/ui/help.h"

#include <wx/app.h>

#include <memory>

// A kind whose windows are not part of this build: it takes its extension and opens nothing.
class CMissingKindTemplate : public CAppDocTemplate {
public:
    CMissingKindTemplate(AppDocKind kind, std::string extension, std::string what)
        : m_kind(kind), m_extension(std::move(extension)), m_what(std::move(what))
    {
    }
    AppDocKind GetKind() const override { return m_kind; }
    Confidence MatchDocType(const std::string& path, CAppDocument*& open) const override;
    CAppDocument* OpenDocumentFile(const std::string& path, bool makeVisible) override;
    std::vector<CAppDocument*> GetDocuments() const override { return {}; }
    // The text said when a file of the kind was asked for.
    std::string MissingText(const std::string& path) const;

private:
    AppDocKind m_kind;
    std::string m_extension;
    std::string m_what;
};

// Replaces the splash (tests script it); by default start-up shows CSplashDialog.
void SetEstimatorSplashFactory(SplashFactory factory);
// Set by each document kind before start-up.
void RegisterEstimatorDocumentKind(std::unique_ptr<CAppDocTemplate> docTemplate);

class CEstimatorAppWx : public wxApp, public CAppShell {
public:
    bool OnInit() override;
    int OnExit() override;
    // A dialog that shows (a start-up question, a message) takes the splash away.
    int FilterEvent(wxEvent& event) override;

    CEstimatorApp& App() { return *m_app; }
    bool HasApp() const { return m_app != nullptr; }
    CMainFrame* MainFrame() const { return m_frame; }

    // CAppShell
    bool CreateMainFrame() override;
    void ShowMainFrame(UINT showCommand) override;
    bool ProcessCommandLine(const std::vector<std::string>& arguments) override;
    void PostStartLayout() override;
    void ApplySettings() override;
    void SetStatusText(const std::string& text) override;
    void PostMainFrameCommand(UINT command) override;
    void RunTipOfDay(bool force) override;
    CAppIndexWindow* CreateIndexWindow() override;
    void ShowWaitNotice(bool show) override;
    int ShowObjectPropertySheet(const std::string& caption, const CMatrixHostMap::ObjectList& objects,
                                bool noApply) override;
    int ShowCostBookPropertySheet(const std::string& caption, const CMatrixHostMap::ObjectList& objects,
                                  const CLSID& clsid, int32_t defaultZone) override;
    void SplitTopBottom(CAppFrame* upper, CAppFrame* lower) override;

private:
    std::unique_ptr<platform::ui::HelpService> m_help;
    std::unique_ptr<CEstimatorApp> m_app;
    std::vector<std::unique_ptr<CAppDocTemplate>> m_templates;
    CMainFrame* m_frame = nullptr;
    bool m_started = false;
    std::unique_ptr<CWaitDialog> m_waitNotice;
};

wxDECLARE_APP(CEstimatorAppWx);
