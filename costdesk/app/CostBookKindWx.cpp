/*
 * Connects costbook windows to the application's document and frame interfaces. OpenDocumentFile
 * creates a model and its window, hands the model to the window and keeps a Document record that
 * forwards the application's calls to both. Callbacks set on the window report activation and
 * closing, and the last of them removes the record. The template also installs hooks shared by all
 * costbook views, which its destructor takes out again. A separate driver at the end ties the
 * Costbook Index window to whichever costbook is activated.
 */
#include "costdesk/app/CostBookKindWx.h"
#include "costdesk/app/DocumentPath.h"

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/costbook/IndexWindowsWx.h"
#include "costdesk/costbook/CostBookIndexViewAdapter.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/costbook/CostBookViewWx.h"
#include "costdesk/estimate/EstimateDialogsWx.h"
#include "costdesk/ui/GraphicsWx.h"

#include <wx/app.h>

#include <algorithm>
#include <filesystem>

// One open costbook as the application sees it: the document (owned by its window) and the
// window, which is also the application's frame and the main frame's costbook window.
class CCostBookKindTemplate::Document : public CAppDocument, public CAppFrame, public CCostBookWindow {
public:
    // Owns neither object. The window holds the model, so this record must be gone, or at least
    // unused, once the window has closed its document.
    Document(CCostBookDoc& document, CCostBookMDIChild& frame) : m_doc(document), m_frame(&frame) {}

    // ---- CAppDocument ----
    AppDocKind GetKind() const override { return AppDocKind::costbook; }
    std::string GetTitle() const override { return m_doc.GetTitle(); }
    std::string GetPathName() const override { return m_doc.GetPathName(); }
    bool IsModified() const override { return m_doc.IsModified() != FALSE; }
    void Close() override
    {
        // Closing the window can lead to m_onDocumentClosed, which destroys this object, so
        // callers should not use the document pointer after Close.
        if (m_frame) m_frame->Close();
    }
    void ActivateFrame() override
    {
        if (m_frame) m_frame->Activate();
    }
    // The area-factor settings changed: the title names the new area and the pages reload.
    void SettingsChangedRefresh() override { m_doc.OnMatrixChanged(); }
    CLSID GetMatrixId() const override
    {
        CLSID id{};
        m_doc.GetMatrixId(id);
        return id;
    }
    uint16_t GetBookCode() const override { return m_doc.GetBookCode(); }
    CMatrixHost* OpenMatrixHost() override { return m_doc.OpenMatrixHost(); }
    CDocument* GetModel() const override { return &m_doc; }

    // ---- CAppFrame ----
    CAppDocument* GetActiveDocument() const override { return const_cast<Document*>(this); }
    void Minimize() override {}
    void InvalidateWithoutErase() override
    {
        if (m_frame) m_frame->Refresh(false);
    }

    // ---- CCostBookWindow ----
    wxAuiMDIChildFrame* GetFrameWindow() override { return m_frame; }
    // One object serves as both document and frame, so the pointers given to FrameActivated and
    // FrameClosed and the one returned here all refer to the same record.
    CAppFrame* GetAppFrame() override { return this; }
    uint32_t GetCurrentPage() const override { return m_frame ? m_frame->GetCurrentPage() : 0; }
    uint32_t GetPageCount() const override { return m_frame ? m_frame->GetPageCount() : 0; }
    bool GetCurrentAdjustments(CAdjustment& material, CAdjustment& labor, CAdjustment& equipment) const override
    {
        const CParagraph* paragraph =
            m_frame && m_frame->GetView() ? m_frame->GetView()->View().GetCurrentParagraph() : nullptr;
        // The three outputs are left as they were when there is no window, view or current
        // paragraph.
        if (!paragraph) return false;
        const CAdjustmentSet set = paragraph->GetEffectiveAdjustments();
        material = set.Material;
        labor = set.Labor;
        equipment = set.Equipment;
        return true;
    }
    void FocusView() override
    {
        if (m_frame && m_frame->GetView()) m_frame->GetView()->SetFocus();
    }
    void ShowCostBookPane() override
    {
        if (m_frame) m_frame->ShowCostBookPane();
    }
    void ShowIndexPane() override
    {
        if (m_frame) m_frame->ShowIndexPane();
    }
    void TurnToPage() override
    {
        if (m_frame) m_frame->TurnToPage();
    }
    // Pictures are shown by the view's picture commands, which this build does not have yet.
    bool HasPicture() const override { return false; }
    void ShowPictures() override {}
    std::string GetUserBookTitle() const override { return m_doc.GetUserBookTitle(); }

    CCostBookDoc& Model() const { return m_doc; }
    CCostBookMDIChild* Frame() const { return m_frame; }
    // After this, the window methods do nothing or return 0, null or false, instead of reaching a
    // window that is going away.
    void ForgetFrame() { m_frame = nullptr; }

private:
    CCostBookDoc& m_doc;
    CCostBookMDIChild* m_frame;
};

CCostBookKindTemplate::CCostBookKindTemplate(std::function<wxAuiMDIParentFrame*()> mainFrame)
    : m_mainFrame(std::move(mainFrame))
{
    // These hooks are static, so they serve every costbook window and a second template would
    // replace them. They let the costbook code open panes and dialogs without knowing the classes
    // used here.
    CCostBookMDIChild::SetIndexPaneFactory([](wxWindow* parent, CCostBookMDIChild& frame) -> wxWindow* {
        return new CIndexView(parent, frame, &frame.GetDocument());
    });
    CCostBookViewWx::SetTextLineDialog([](wxWindow* parent, std::string& text) {
        CTextLineDialogWx dialog(parent);
        dialog.text = text;
        // Any result but 1, the OK button, leaves the caller's text unchanged.
        if (dialog.DoModal() != 1) return false;
        text = dialog.text;
        return true;
    });
    CCostBookViewWx::SetCostKindDialog([](wxWindow* parent) -> std::optional<int> {
        CChoiceDialogWx dialog(parent);
        if (dialog.DoModal() != 1) return std::nullopt;
        return dialog.kind;
    });
    // The costbook's Paste (and Add to Estimate): Paste At Estimate End in the most recently
    // activated estimate window.
    CCostBookViewWx::SetPasteAtEstimateEnd([] {
        constexpr int kPasteAtEstimateEnd = 32827;
        CEstimatorApp* app = GetEstimatorApp();
        CAppFrame* frame = app ? app->GetEstimateFrame() : nullptr;
        // The cast goes sideways from the frame interface to the estimate window interface. It
        // gives null when there is no estimate frame or the frame is of another kind, and the
        // paste is then dropped.
        if (auto* estimate = dynamic_cast<CEstimateWindow*>(frame)) estimate->RunCommand(kPasteAtEstimateEnd);
    });
}

CCostBookKindTemplate::~CCostBookKindTemplate()
{
    // The craft lookup holds a raw pointer to this template, so it must be cleared before the
    // template goes; a view that called it later would use freed memory.
    CCostBookViewWx::SetCraftLookup(nullptr);
    CCostBookViewWx::SetTextLineDialog(nullptr);
    CCostBookViewWx::SetCostKindDialog(nullptr);
    CCostBookViewWx::SetPasteAtEstimateEnd(nullptr);
    CCostBookMDIChild::SetIndexPaneFactory(nullptr);
    for (auto& document : m_documents)
        if (CCostBookMDIChild* frame = document->Frame()) {
            // The window may outlive the template, and these callbacks capture the template or a
            // record that is about to be freed with m_documents.
            frame->m_onClosed = nullptr;
            frame->m_onDocumentClosed = nullptr;
            frame->m_onActivated = nullptr;
        }
}

CAppDocTemplate::Confidence CCostBookKindTemplate::MatchDocType(const std::string& path, CAppDocument*& open) const
{
    const std::string extension = std::filesystem::path(path).extension().string();
    // The extension alone decides, in any letter case: Book.CBK is accepted, and the file is not
    // opened to look at its contents.
    if (!platform::EqualNoCase(extension, ".cbk")) return noAttempt;
    const std::string full = NormalisedDocumentPath(path);
    for (const auto& document : m_documents)
        if (NormalisedDocumentPath(document->GetPathName()) == full) {
            open = document.get();
            return yesAlreadyOpen;
        }
    return yesAttemptNative;
}

CAppDocument* CCostBookKindTemplate::OpenDocumentFile(const std::string& path, bool makeVisible)
{
    wxAuiMDIParentFrame* parent = m_mainFrame ? m_mainFrame() : nullptr;
    if (!parent) return nullptr;
    auto model = std::make_unique<CCostBookDoc>();
    // The reference stays good after the unique_ptr is moved below, because moving passes on
    // ownership without moving the document itself.
    CCostBookDoc& doc = *model;
    const std::string name = std::filesystem::path(platform::NativePath(path)).filename().string();
    auto* frame = new CCostBookMDIChild(parent, doc, path, AnsiToWx(name));
    // The local model still owns the document at this point, so a failed window leaves no record
    // behind and the document is freed on return.
    if (!frame->IsCreated()) {
        frame->Destroy();
        return nullptr;
    }
    frame->AdoptDocument(std::move(model));
    // The record must exist before the callbacks are set, since each of them captures its address.
    m_documents.push_back(std::make_unique<Document>(doc, *frame));
    Document* document = m_documents.back().get();
    CEstimatorApp* app = GetEstimatorApp();
    frame->m_onActivated = [this, app, document](CCostBookMDIChild&) {
        if (app) app->FrameActivated(document);
        if (m_frameActivated) m_frameActivated();
    };
    // This has to run before m_onDocumentClosed, which frees the record whose address is passed
    // here.
    frame->m_onClosed = [app, document](CCostBookMDIChild&) {
        if (app) app->FrameClosed(document);
    };
    frame->m_onDocumentClosed = [this, document](CCostBookMDIChild&) {
        document->ForgetFrame();
        // Erasing destroys the record, so it comes last, after ForgetFrame. This is the one place
        // where a single record leaves m_documents.
        std::erase_if(m_documents, [&](const std::unique_ptr<Document>& d) { return d.get() == document; });
    };
    // The view exists (the document's first observer) before the document opens, so that the
    // page the document asks for reaches it.
    if (!doc.OnOpenDocument(path)) {
        // The record is already in m_documents and is not erased here; its removal is left to the
        // m_onDocumentClosed callback set above.
        frame->Destroy();
        return nullptr;
    }
    frame->SetDocumentOpen();
    // The window was created with the bare file name; the document can supply its own title only
    // now that it is open.
    frame->SetTitle(AnsiToWx(doc.GetTitle()));
    frame->GetView()->View().OnInitialUpdate();
    if (auto* pane = dynamic_cast<CIndexView*>(frame->GetIndexPane())) pane->OnInitialUpdate();
    // Reported even when makeVisible is false, so the application learns of a costbook that is
    // opened without being shown.
    if (app) app->FrameActivated(document);
    if (makeVisible) {
        frame->Show();
        frame->Activate();
    }
    return document;
}

std::vector<CAppDocument*> CCostBookKindTemplate::GetDocuments() const
{
    std::vector<CAppDocument*> out;
    for (const auto& document : m_documents) out.push_back(document.get());
    return out;
}

bool CCostBookKindTemplate::LookupCraft(const std::string& code, LaborRecord& out) const
{
    CEstimatorApp* app = GetEstimatorApp();
    CAppDocument* active = app ? app->GetCostBookDoc() : nullptr;
    // Two passes put the active book first and keep the opening order for the rest: with A, B and
    // C open and B active, the search runs B, A, C. With no active costbook the first pass matches
    // nothing and the second covers them all.
    for (const auto& document : m_documents)
        if (document.get() == active && document->Model().LookupCraft(code, true, out)) return true;
    for (const auto& document : m_documents)
        if (document.get() != active && document->Model().LookupCraft(code, true, out)) return true;
    return false;
}

// The program's registration of document kinds (EstimatorAppWx.h).
void RegisterEstimatorDocumentKind(std::unique_ptr<CAppDocTemplate> docTemplate);

void RegisterCostBookDocumentKind(std::function<void()> frameActivated)
{
    auto kind = std::make_unique<CCostBookKindTemplate>([]() -> wxAuiMDIParentFrame* {
        // Evaluated each time a costbook is opened, so the kind can be registered before the main
        // frame exists. Until then it yields null and OpenDocumentFile returns null.
        return wxDynamicCast(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxAuiMDIParentFrame);
    });
    // The raw pointer remains valid after ownership passes to the registration below, and the
    // template's destructor removes the lookup that uses it.
    CCostBookKindTemplate* raw = kind.get();
    raw->m_frameActivated = std::move(frameActivated);
    CCostBookViewWx::SetCraftLookup([raw](const std::string& code, LaborRecord& out) { return raw->LookupCraft(code, out); });
    RegisterEstimatorDocumentKind(std::move(kind));
}

// ---- the Costbook Index window as the application drives it ----

namespace {

// Deletes itself when its window is destroyed, so it must be created with new and nobody else may
// delete it.
class AppIndexWindow : public CAppIndexWindow {
public:
    explicit AppIndexWindow(CostbookIndexWindow* window) : m_window(window)
    {
        // The application keeps this object as long as the window lives.
        m_window->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            // Destroy events also travel up from child windows. Without this comparison the first
            // child to go would delete the driver while the window still used it.
            if (event.GetEventObject() == m_window) delete this;
            event.Skip();
        });
    }
    void Activate(CAppFrame* costBookFrame) override
    {
        auto* costBook = dynamic_cast<CCostBookWindow*>(costBookFrame);
        auto* frame = costBook ? dynamic_cast<CCostBookMDIChild*>(costBook->GetFrameWindow()) : nullptr;
        // A frame that is not a costbook window, or has no view yet, leaves the index window on
        // its previous costbook.
        if (!frame || !frame->GetView()) return;
        CCostBookViewWx* view = frame->GetView();
        // The window receives only a raw pointer to the adapter, so the driver keeps it in a
        // member until the next activation replaces it.
        m_adapter = std::make_unique<CCostBookIndexViewAdapter>(view->View());
        m_window->Activate({frame, &frame->GetDocument(), m_adapter.get()});
    }
    void FocusKeywordEdit() override { m_window->FocusKeywordEdit(); }
    void Close() override { m_window->CloseWindow(); }

private:
    CostbookIndexWindow* m_window;
    std::unique_ptr<CCostBookIndexViewAdapter> m_adapter;
};

} // namespace

CAppIndexWindow* CreateCostBookIndexWindow(wxWindow* mainWindow)
{
    // The window starts on the active costbook, so that it opens on that book's modes.
    auto* window = new CostbookIndexWindow(mainWindow);
    auto* driver = new AppIndexWindow(window);
    CEstimatorApp* app = GetEstimatorApp();
    if (CAppFrame* costBook = app ? app->GetCostBookFrame() : nullptr) driver->Activate(costBook);
    if (!window->CreateModeless()) {
        // The driver is not deleted here; that is left to the destroy handler bound in its
        // constructor, and a second delete would free it twice.
        window->Destroy();
        return nullptr;
    }
    return driver;
}
