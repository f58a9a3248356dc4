// The costbook document kind of the program: ".cbk" files open in a costbook window
// (CCostBookMDIChild) with the page view. The template owns the application's view of each open
// costbook; the window owns the document and closes it when it goes.
#pragma once

#include "costdesk/app/ChildWindows.h"
#include "costdesk/app/EstimatorApp.h"
#include "costdesk/paragraphs/PageContainer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCostBookDoc;
class CCostBookMDIChild;
class wxAuiMDIParentFrame;

class CCostBookKindTemplate : public CAppDocTemplate {
public:
    // The main frame is asked for when a window is made (null: no window can be made).
    explicit CCostBookKindTemplate(std::function<wxAuiMDIParentFrame*()> mainFrame);
    ~CCostBookKindTemplate() override;

    AppDocKind GetKind() const override { return AppDocKind::costbook; }
    Confidence MatchDocType(const std::string& path, CAppDocument*& open) const override;
    CAppDocument* OpenDocumentFile(const std::string& path, bool makeVisible) override;
    std::vector<CAppDocument*> GetDocuments() const override;

    // The labor record of a craft from the open costbooks, the active one first.
    bool LookupCraft(const std::string& code, LaborRecord& out) const;

    class Document;

    // Runs after a costbook window was activated (the main frame's indicators).
    std::function<void()> m_frameActivated;

private:
    std::function<wxAuiMDIParentFrame*()> m_mainFrame;
    std::vector<std::unique_ptr<Document>> m_documents;
};

// The Costbook Index window over the main window, as the application drives it; null when it
// could not be made.
class wxWindow;
CAppIndexWindow* CreateCostBookIndexWindow(wxWindow* mainWindow);

// Registers the costbook kind with the program (before start-up).
void RegisterCostBookDocumentKind(std::function<void()> frameActivated);
