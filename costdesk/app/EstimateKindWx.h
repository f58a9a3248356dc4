// The estimate document kind of the program: ".est" files open in an estimate window
// (CEstimateMDIChild) with the estimate view. The window owns the document and closes it when
// it goes; the template keeps the application's view of each open estimate.
#pragma once

#include "costdesk/app/ChildWindows.h"
#include "costdesk/app/EstimatorApp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CEstimateDoc;
class CEstimateMDIChild;
class wxAuiMDIParentFrame;

class CEstimateKindTemplate : public CAppDocTemplate {
public:
    // The main frame is asked for when a window is made (null: no window can be made).
    explicit CEstimateKindTemplate(std::function<wxAuiMDIParentFrame*()> mainFrame);
    ~CEstimateKindTemplate() override;

    AppDocKind GetKind() const override { return AppDocKind::estimate; }
    Confidence MatchDocType(const std::string& path, CAppDocument*& open) const override;
    CAppDocument* OpenDocumentFile(const std::string& path, bool makeVisible) override;
    // A new, untitled estimate in a window of its own.
    CAppDocument* OpenNewDocument() override;
    std::vector<CAppDocument*> GetDocuments() const override;

    // The window of an open estimate (tests and the main frame's lookups).
    static CEstimateMDIChild* FrameOf(CAppDocument* document);

    class Document;

    // Runs after an estimate window was activated (the main frame's indicators).
    std::function<void()> m_frameActivated;
    // Told when an estimate's print preview opens (true) and goes (false).
    std::function<void(bool)> m_printPreview;

private:
    CAppDocument* ShowDocument(std::unique_ptr<CEstimateDoc> model, bool makeVisible);

    std::function<wxAuiMDIParentFrame*()> m_mainFrame;
    int m_untitledCount = 0;
    std::vector<std::unique_ptr<Document>> m_documents;
};

// Registers the estimate kind with the program (before start-up).
void RegisterEstimateDocumentKind(std::function<void()> frameActivated, std::function<void(bool)> printPreview);
