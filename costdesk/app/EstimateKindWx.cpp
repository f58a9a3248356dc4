/*
 * Opens estimates for the application and ties each one to its window and to the open costbooks.
 * Opening or creating builds a document model and passes it to ShowDocument, which gives the model
 * to a new window, wraps the pair in a Document and hooks up the window's callbacks. The template
 * owns the wrappers and the windows own the models, so a wrapper is dropped when its window
 * reports the document closed. The views reach the costbooks through one shared object that asks
 * the application for them on each call.
 */
#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/app/DocumentPath.h"


#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/costbook/FindText.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/costbook/CostBookViewWx.h"
#include "costdesk/ui/FilePrompt.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "platform/ui/ui.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/GoToPageDlgWx.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/model/CommandIds.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/Paragraph.h"
#include "platform/base/base.h"

#include <wx/app.h>

#include <algorithm>
#include <filesystem>

// One open estimate as the application sees it: the document (owned by its window) and the
// window, which is also the application's frame and the main frame's estimate window.
namespace {
constexpr unsigned kWmCommand = 0x111;
} // namespace

// One object plays three roles, so the application can pass it around as document, frame or
// estimate window. It owns neither the model nor the window, and methods that need the window test
// for it because ForgetFrame may have cleared it.
class CEstimateKindTemplate::Document : public CAppDocument, public CAppFrame, public CEstimateWindow {
public:
    Document(CEstimateDoc& document, CEstimateMDIChild& frame) : m_doc(document), m_frame(&frame) {}

    // ---- CAppDocument ----
    AppDocKind GetKind() const override { return AppDocKind::estimate; }
    std::string GetTitle() const override { return m_doc.GetTitle(); }
    std::string GetPathName() const override { return m_doc.GetPathName(); }
    bool IsModified() const override { return m_doc.IsModified() != FALSE; }
    void Close() override
    {
        // Just asks the window to close; this wrapper is removed later, through the window's
        // m_onDocumentClosed callback.
        if (m_frame) m_frame->Close();
    }
    void ActivateFrame() override
    {
        if (m_frame) m_frame->Activate();
    }
    void AttachCostBookIfDefault(CAppDocument* costBook) override
    {
        if (costBook && costBook->GetModel()) m_doc.AttachCostBookIfDefault(costBook->GetModel());
    }
    void DetachCostBook(CAppDocument* costBook) override
    {
        if (costBook && costBook->GetModel()) m_doc.DetachCostBook(costBook->GetModel());
    }
    CDocument* GetModel() const override { return &m_doc; }
    // The auto-save timer's copy beside the estimate (name.BK$, or title.~BK$ when untitled).
    void SaveBackupCopy() override { m_doc.SaveBackupCopy(); }

    // ---- CAppFrame ----
    CAppDocument* GetActiveDocument() const override { return const_cast<Document*>(this); }
    void InvalidateWithoutErase() override
    {
        if (m_frame) m_frame->Refresh(false);
    }

    // ---- CEstimateWindow ----
    wxAuiMDIChildFrame* GetFrameWindow() override { return m_frame; }
    CAppFrame* GetAppFrame() override { return this; }
    uint32_t GetCurrentPage() const override { return View() ? static_cast<uint32_t>(View()->GetCurrentPage()) : 0; }
    uint32_t GetPageCount() const override { return View() ? static_cast<uint32_t>(View()->GetPageCount()) : 0; }
    // The outputs are written only when the result is true. Without a view or a current paragraph
    // they keep the caller's values.
    bool GetCurrentAdjustments(CAdjustment& material, CAdjustment& labor, CAdjustment& equipment) const override
    {
        const CParagraph* paragraph = View() ? View()->GetCurrentParagraph() : nullptr;
        if (!paragraph) return false;
        const CAdjustmentSet set = paragraph->GetEffectiveAdjustments();
        material = set.Material;
        labor = set.Labor;
        equipment = set.Equipment;
        return true;
    }
    void FocusView() override
    {
        if (m_frame && m_frame->GetViewWindow()) m_frame->GetViewWindow()->SetFocus();
    }
    void GoToEstimatePage() override
    {
        if (m_frame) m_frame->GoToEstimatePage();
    }
    // From the caret, in the laid-out lines; the view selects what was found or says that the
    // search reached the end.
    bool FindText(const std::string& text, bool wholeWord, bool matchCase, bool backward) override
    {
        CEstimateView* view = View();
        if (!view || text.empty()) return false;
        CEstimateSearch search;
        search.text = text;
        search.backward = backward;
        // The text and direction are set beforehand; this call supplies where the search starts
        // and the display options that the record below copies.
        view->GetSearchStart(search);
        FindTextRecord record;
        record.position = search.paragraph;
        record.line = search.lineInParagraph;
        record.column = search.offset;
        // Points into search.text, so search must outlive the record and its text must stay
        // unchanged until the search is done.
        record.text = search.text.c_str();
        record.displayFlags = search.displayOptions;
        record.wholeWord = wholeWord;
        record.matchCase = matchCase;
        record.direction = backward ? FindTextRecord::kUp : FindTextRecord::kDown;
        // The record is both input and output: its position, line, column and outcome are copied
        // back into search for the view.
        FindTextInParagraphs(m_doc, record);
        search.paragraph = record.position;
        search.lineInParagraph = record.line;
        search.offset = record.column;
        search.state = record.outcome;
        // Called for a miss as well as a hit, since the view also reports reaching the end.
        view->OnFindProgress(search);
        return record.outcome == FindTextRecord::kFound;
    }
    void RunCommand(int id) override
    {
        if (CEstimateView* view = View()) view->OnCommand(static_cast<unsigned>(id));
    }
    // The costbook's forwarded commands: WM_COMMAND goes to this window as its own command (the
    // view, the document, the frame), 0x601 to the view.
    bool SendFrameMessage(unsigned message, intptr_t wParam, intptr_t) override
    {
        if (!m_frame) return false;
        if (message == kWmCommand) {
            // The command id is the low 16 bits of wParam, so 0x18003 is sent as command 0x8003
            // after mapping to a toolkit id.
            wxCommandEvent command(wxEVT_MENU, ToWxId(static_cast<unsigned>(wParam & 0xFFFF)));
            command.SetEventObject(m_frame);
            // The result tells the sender whether a handler took the command.
            return m_frame->GetEventHandler()->ProcessEvent(command);
        }
        if (message == CEstimateView::WM_APPEND_SUBTOTAL && View()) {
            View()->OnAppendMessage(message);
            return true;
        }
        return false;
    }

    CEstimateMDIChild* Frame() const { return m_frame; }
    void ForgetFrame() { m_frame = nullptr; }

private:
    // Looked up on each call instead of being stored, so it turns null as soon as the window is
    // forgotten.
    CEstimateView* View() const { return m_frame ? m_frame->GetView() : nullptr; }

    // Belongs to the window, which adopted the model, so this reference must not be used once the
    // window has released it.
    CEstimateDoc& m_doc;
    CEstimateMDIChild* m_frame;
};

namespace {

// The costbook side of the estimate view: the open costbooks of the application.
class CAppCostBooks : public CEstimateCostBooks {
public:
    // Asks the open costbooks in the application's order and stops at the first that has the code,
    // so with duplicates the earlier book wins. The description and rate are left alone when none
    // has it.
    bool LookupCraft(const std::string& code, std::string& description, double& rate) override
    {
        CEstimatorApp* app = GetEstimatorApp();
        if (!app) return false;
        for (CAppFrame* frame : app->GetCostBookFrames()) {
            CAppDocument* document = frame->GetActiveDocument();
            auto* book = document ? dynamic_cast<CCostBookDoc*>(document->GetModel()) : nullptr;
            LaborRecord record;
            if (book && book->LookupCraft(code, true, record)) {
                description = record.description;
                rate = record.rate;
                return true;
            }
        }
        return false;
    }
    // The costbook and page the line came from; OK goes on to that page.
    bool ShowSourceCostBookDialog(const CParagraph& paragraph) override
    {
        const CParagraphAttributes* attributes = paragraph.GetAttributes();
        // These stay 0 for a line without attributes, and book 0 skips the search for an open
        // costbook.
        uint16_t book = 0, page = 0;
        uint32_t record = 0;
        if (attributes) attributes->GetOrigin(book, page, record);
        CEstimatorApp* app = GetEstimatorApp();
        CAppDocument* open = app && book ? app->FindCostBookDocByCode(book) : nullptr;
        // A costbook that is not open has no title to show, so code 12 appears as "Costbook 12".
        const std::string name = open ? open->GetTitle() : "Costbook " + std::to_string(book);
        const std::string text = attributes && attributes->HasOrigin()
                                     ? "Source costbook: " + name + "\nPage: " + std::to_string(page)
                                     : std::string("This line did not come from a costbook page.");
        return platform::ui::MessageBox(text, "Source Costbook",
                                        platform::ui::MB_OKCANCEL | platform::ui::MB_ICONINFORMATION) ==
               platform::ui::IDOK;
    }
    TurnResult TurnCostBookToPage(uint16_t bookCode, uint32_t page) override
    {
        CEstimatorApp* app = GetEstimatorApp();
        // A sideways cast: it succeeds only if the object found as a document is also a costbook
        // window. A null document gives null too, so both cases answer kNotOpen.
        auto* window = app ? dynamic_cast<CCostBookWindow*>(app->FindCostBookDocByCode(bookCode)) : nullptr;
        if (!window) return kNotOpen;
        auto* frame = dynamic_cast<CCostBookMDIChild*>(window->GetFrameWindow());
        if (!frame || !frame->GetView()) return kNoView;
        // The page is turned before the window comes to the front, so it appears on the page asked
        // for.
        frame->GetView()->View().GoToPage(page, nullptr, 0);
        frame->Activate();
        return kTurned;
    }
    bool PromptAndOpenCostBook() override
    {
        CEstimatorApp* app = GetEstimatorApp();
        std::string path;
        // Costbook files (kind 9), the open title, file must exist and no read-only box.
        if (!app || !::PromptForFile(path, 9, IDS_FILE_OPEN_TITLE, 0x1004, TRUE, nullptr)) return false;
        app->OpenDocumentPath(path, true, nullptr);
        // True means that a file was chosen and handed to the application; it does not tell
        // whether the file opened.
        return true;
    }
};

// Shared by the views of all estimates shown here. It holds no data of its own, and its static
// lifetime keeps the pointer given to the views valid after the template goes.
CAppCostBooks g_costBooks;

} // namespace

// Takes a function instead of a pointer, so the main frame is looked up at each opening and need
// not exist yet at registration.
CEstimateKindTemplate::CEstimateKindTemplate(std::function<wxAuiMDIParentFrame*()> mainFrame)
    : m_mainFrame(std::move(mainFrame))
{
}

// The windows may outlive the template. Their callbacks hold pointers to it and to the wrappers
// about to be destroyed, so they are cleared first.
CEstimateKindTemplate::~CEstimateKindTemplate()
{
    for (auto& document : m_documents)
        if (CEstimateMDIChild* frame = document->Frame()) {
            frame->m_onActivated = nullptr;
            frame->m_onClosed = nullptr;
            frame->m_onDocumentClosed = nullptr;
        }
}

// The extension is compared without regard to case. Paths are compared in normal form, so
// "/jobs/./a.est" finds an open "/jobs/a.est" and no second window is made. The open argument is
// set just for yesAlreadyOpen.
CAppDocTemplate::Confidence CEstimateKindTemplate::MatchDocType(const std::string& path, CAppDocument*& open) const
{
    const std::string extension = std::filesystem::path(platform::NativePath(path)).extension().string();
    if (!platform::EqualNoCase(extension, ".est")) return noAttempt;
    const std::string full = NormalisedDocumentPath(path);
    for (const auto& document : m_documents)
        if (NormalisedDocumentPath(document->GetPathName()) == full) {
            open = document.get();
            return yesAlreadyOpen;
        }
    return yesAttemptNative;
}

CAppDocument* CEstimateKindTemplate::OpenDocumentFile(const std::string& path, bool makeVisible)
{
    if (!m_mainFrame || !m_mainFrame()) return nullptr;
    auto model = std::make_unique<CEstimateDoc>();
    // Stays valid after the move below, which hands over the pointer and leaves the object where
    // it is.
    CEstimateDoc& doc = *model;
    // The document reports its own failures (not an estimate, unreadable, shared).
    if (!doc.OnOpenDocument(path)) return nullptr;
    doc.SetPathName(path);
    return ShowDocument(std::move(model), makeVisible);
}

CAppDocument* CEstimateKindTemplate::OpenNewDocument()
{
    if (!m_mainFrame || !m_mainFrame()) return nullptr;
    auto model = std::make_unique<CEstimateDoc>();
    // The counter rises after this succeeds, so an estimate that fails here uses up no number.
    if (!model->OnNewDocument()) return nullptr;
    // Untitled estimates are numbered from 1 for the run: Estimate1, Estimate2 ...
    model->SetTitle("Estimate" + std::to_string(++m_untitledCount));
    return ShowDocument(std::move(model), true);
}

// The order matters: the window must own the model before its client is created, the view exists
// only after that, and the callbacks need the wrapper's address. Null is returned when there is no
// main frame or the client cannot be created.
CAppDocument* CEstimateKindTemplate::ShowDocument(std::unique_ptr<CEstimateDoc> model, bool makeVisible)
{
    wxAuiMDIParentFrame* parent = m_mainFrame ? m_mainFrame() : nullptr;
    if (!parent) return nullptr;
    CEstimateDoc& doc = *model;
    auto* frame = new CEstimateMDIChild(parent, AnsiToWx(doc.GetTitle()));
    frame->AdoptDocument(std::move(model));
    frame->SetDocumentOpen();
    if (!frame->CreateClient(doc)) {
        // The window already owns the model here. No wrapper or callback exists yet, so the
        // application has nothing to undo.
        frame->Destroy();
        return nullptr;
    }
    frame->SetTitle(AnsiToWx(doc.GetTitle()));
    frame->GetView()->SetCostBooks(&g_costBooks);
    // Copied at opening, so a handler set on the template later does not reach windows already
    // open.
    frame->m_onPreview = m_printPreview;
    m_documents.push_back(std::make_unique<Document>(doc, *frame));
    // The vector holds pointers, so this address survives its growth and the callbacks below can
    // keep it.
    Document* document = m_documents.back().get();
    CEstimatorApp* app = GetEstimatorApp();
    frame->m_onActivated = [this, app, document](CEstimateMDIChild&) {
        if (app) app->FrameActivated(document);
        if (m_frameActivated) m_frameActivated();
    };
    // Hands the wrapper to the application, so it must run before m_onDocumentClosed, which
    // destroys that wrapper.
    frame->m_onClosed = [app, document](CEstimateMDIChild&) {
        if (app) app->FrameClosed(document);
    };
    frame->m_onDocumentClosed = [this, document](CEstimateMDIChild&) {
        document->ForgetFrame();
        // Destroys the wrapper; document must not be used after this.
        std::erase_if(m_documents, [&](const std::unique_ptr<Document>& d) { return d.get() == document; });
    };
    if (app) {
        app->FrameActivated(document);
        // The costbooks already open attach as the estimate's default costbook would.
        for (CAppFrame* costBook : app->GetCostBookFrames())
            if (CAppDocument* book = costBook->GetActiveDocument()) document->AttachCostBookIfDefault(book);
    }
    if (makeVisible) {
        frame->Show();
        frame->Activate();
    }
    return document;
}

// The pointers are borrowed: each one is valid until its window reports the document closed.
std::vector<CAppDocument*> CEstimateKindTemplate::GetDocuments() const
{
    std::vector<CAppDocument*> out;
    for (const auto& document : m_documents) out.push_back(document.get());
    return out;
}

// Null for a null argument, for a document of another kind, and for an estimate whose window is
// already forgotten.
CEstimateMDIChild* CEstimateKindTemplate::FrameOf(CAppDocument* document)
{
    auto* estimate = dynamic_cast<Document*>(document);
    return estimate ? estimate->Frame() : nullptr;
}

// The program's registration of document kinds (EstimatorAppWx.h).
void RegisterEstimatorDocumentKind(std::unique_ptr<CAppDocTemplate> docTemplate);

void RegisterEstimateDocumentKind(std::function<void()> frameActivated, std::function<void(bool)> printPreview)
{
    auto kind = std::make_unique<CEstimateKindTemplate>([]() -> wxAuiMDIParentFrame* {
        // Gives null when there is no application or its top window is not an MDI parent; opening
        // an estimate then returns null.
        return wxDynamicCast(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxAuiMDIParentFrame);
    });
    // Both handlers are set before the template is registered, because the last line gives up
    // ownership of it.
    kind->m_frameActivated = std::move(frameActivated);
    kind->m_printPreview = std::move(printPreview);
    InstallGoToPageDlgWx([] { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; });
    RegisterEstimatorDocumentKind(std::move(kind));
}
