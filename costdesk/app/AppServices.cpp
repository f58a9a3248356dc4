// Opening documents, the frame lists in activation order, the index window, costbook and
// estimate coordination, and the application's own file commands.
#include "costdesk/app/EstimatorApp.h"

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/paragraphs/ViewMessages.h"
#include "costdesk/ui/FilePrompt.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/base/base.h"
#include "platform/file/read.h"
#include "platform/file/save.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace ui = platform::ui;

namespace {

// Compares the files themselves, not the spelling, so links and "./" forms match. Any error, such
// as a file that does not exist, counts as not the same.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    bool same = std::filesystem::equivalent(platform::NativePath(a), platform::NativePath(b), ec);
    return !ec && same;
}

} // namespace

// Builds a new list on each call, template by template in the order of m_templates. It is a
// snapshot: documents opened or closed afterwards are not reflected in it.
std::vector<CAppDocument*> CEstimatorApp::AllDocuments() const
{
    std::vector<CAppDocument*> all;
    for (CAppDocTemplate* t : m_templates)
        for (CAppDocument* d : t->GetDocuments()) all.push_back(d);
    return all;
}

// Asks each template how well it matches the path, returns the document if it is already open, and
// otherwise opens it with the best template. Null means that no template fits, the file cannot be
// read, or the template failed to open it.
CAppDocument* CEstimatorApp::OpenDocumentPath(const std::string& path, bool activate, CAppDocTemplate* kindTemplate)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(platform::NativePath(path), ec);
    // Gives every spelling one form before matching: "books/../a.est" opened from /work becomes
    // /work/a.est. If the absolute path cannot be formed, the path is used as given.
    std::string full = ec ? path : absolute.lexically_normal().string();
    // Set before any attempt, so it names the last path asked for even when opening fails.
    m_lastOpenedPath = full;

    CAppDocTemplate* best = nullptr;
    CAppDocTemplate::Confidence bestMatch = CAppDocTemplate::noAttempt;
    CAppDocument* open = nullptr;
    for (CAppDocTemplate* t : m_templates) {
        CAppDocument* found = nullptr;
        CAppDocTemplate::Confidence match = t->MatchDocType(full, found);
        // Strictly greater, so on a tie the earlier template in m_templates wins.
        if (match > bestMatch) {
            bestMatch = match;
            best = t;
        }
        // No later template can better this, and found is taken only in this case.
        if (match == CAppDocTemplate::yesAlreadyOpen) {
            open = found;
            break;
        }
    }
    if (open) {
        if (activate) open->ActivateFrame();
        return open;
    }
    // The caller's kind decides only when no template recognised the file as its own; a native
    // match overrules the filter chosen in the file dialog.
    if (bestMatch < CAppDocTemplate::yesAttemptNative && kindTemplate) best = kindTemplate;
    if (!best) return nullptr;
    // A probe that the file opens, never waiting: a pipe, a folder or a broken link in the
    // document's place is told as such; a file that is simply missing returns null unsaid.
    platform::file::ReadRefusal refusal;
    // The descriptor serves only as a test and is closed before the template opens the file by its
    // path.
    const int probe = platform::file::OpenForReading(platform::ResolvePathNoCase(platform::NativePath(full)), &refusal);
    if (probe < 0) {
        if (!refusal.standing.empty())
            ui::MessageBox(platform::file::OpenFailureText(full, refusal), m_appName, ui::MB_OK | ui::MB_ICONSTOP);
        return nullptr;
    }
    ::close(probe);
    CAppDocument* document = best->OpenDocumentFile(full, true);
    // Only a document that really opened enters the list; one that was already open returned
    // earlier and leaves the list's order unchanged.
    if (document) AddToRecentFileList(full);
    return document;
}

// An empty path stands for the default costbook from the settings, and null comes back when that
// is empty too. The document is opened without asking for its frame to be activated.
CAppDocument* CEstimatorApp::OpenCostBookOrDefaultDocument(const std::string& path)
{
    if (!path.empty()) return OpenDocumentPath(path, false, nullptr);
    if (!m_settings.estimate.defaultCostBook.empty())
        return OpenDocumentPath(m_settings.estimate.defaultCostBook, false, nullptr);
    return nullptr;
}

CDocument* CEstimatorApp::OpenCostBookOrDefault(const std::string& path)
{
    CAppDocument* document = OpenCostBookOrDefaultDocument(path);
    return document ? document->GetModel() : nullptr;
}

// Recognises the estimate by its title and its lack of a path, so one that has been saved no
// longer qualifies. Changes are not looked at here; the callers test IsModified before closing it.
CAppDocument* CEstimatorApp::FindUntouchedStartupEstimate() const
{
    for (CAppDocument* d : AllDocuments())
        if (d->GetKind() == AppDocKind::estimate && platform::EqualNoCase(d->GetTitle(), "ESTIMATE1") &&
            d->GetPathName().empty())
            return d;
    return nullptr;
}

void CEstimatorApp::OnOpenCostBook()
{
    std::string path;
    if (::PromptForFile(path, IDS_FILEKIND_COSTBOOK, IDS_SELECT_COSTBOOK, 0x500C, TRUE, nullptr)) {
        try {
            OpenDocumentPath(path, true, nullptr);
        } catch (...) {
        }
    }
}

// Tries the templates in order and stops at the first that produces a document, so the order of
// m_templates decides what a new file is.
CAppDocument* CEstimatorApp::OnFileNew()
{
    for (CAppDocTemplate* t : m_templates)
        if (CAppDocument* document = t->OpenNewDocument()) return document;
    return nullptr;
}

void CEstimatorApp::OnFileOpen()
{
    CAppDocument* untouched = FindUntouchedStartupEstimate();
    std::string path;
    // Goes in as the first filter and comes back as the one the user chose.
    DWORD filter = 1;
    if (!::PromptForFile(path, IDS_FILEKIND_DOCUMENT, IDS_FILE_OPEN_TITLE, 0x1004, TRUE, &filter)) return;
    // The chosen filter names the kind: 2 costbooks, the others estimates.
    CAppDocTemplate* kind = nullptr;
    AppDocKind wanted = filter == 2 ? AppDocKind::costbook : AppDocKind::estimate;
    for (CAppDocTemplate* t : m_templates)
        if (t->GetKind() == wanted) kind = t;
    CAppDocument* opened = OpenDocumentPath(path, true, kind);
    // The startup estimate gives way only to a different document that did open, and only while it
    // holds no changes; after a failed open it stays.
    if (opened && untouched && opened != untouched && !untouched->IsModified()) untouched->Close();
}

bool CEstimatorApp::OnOpenRecentFile(UINT command)
{
    // Command 57616 is entry 0 and 57618 is entry 2. A lower command wraps round to a huge
    // unsigned value and is caught by the range test below.
    size_t index = command - 57616;
    if (index >= m_recentFiles.size()) return true;
    CAppDocument* untouched = FindUntouchedStartupEstimate();
    // A copy, because the list may change during the open; on failure the entry is looked up again
    // by its path and not by the old index.
    std::string path = m_recentFiles[index];
    CAppDocument* opened = OpenDocumentFile(path);
    if (!opened) {
        auto it = std::find(m_recentFiles.begin(), m_recentFiles.end(), path);
        // A file that did not open is dropped from the list, so it is not offered again.
        if (it != m_recentFiles.end()) RemoveFromRecentFileList(static_cast<size_t>(it - m_recentFiles.begin()));
    } else if (opened->GetKind() == AppDocKind::estimate && untouched && opened != untouched &&
               !untouched->IsModified()) {
        untouched->Close();
    }
    return true;
}

// Asks for source and target, makes sure they are two different files, then runs the converter
// that was set and reports the outcome. Cancelling any prompt ends the command without converting.
void CEstimatorApp::OnConvertUserBook()
{
    std::string source, target;
    if (!::PromptForFile(source, IDS_FILEKIND_USERBOOK, IDS_SELECT_USERBOOK_CONVERT, 0x500C, TRUE, nullptr)) return;
    if (!::PromptForFile(target, IDS_FILEKIND_USERBOOK, IDS_CONVERTED_NAME, 0xE, TRUE, nullptr)) return;
    // One file under two spellings (case, "./", a link) is the same file: it is renamed aside
    // first, so the conversion never reads and writes one file at once. Where the target is a
    // link, the file it names goes aside beside itself and the conversion takes its place: the
    // link stays and names the converted book.
    while (source == target || SameFile(source, target)) {
        // The file system calls take the native form, while source and target stay in the form the
        // prompts gave.
        const std::string native = platform::NativePath(target);
        const std::string named = platform::file::FileALinkNames(native);
        std::string renamed = named == native ? source : named;
        ForceExt(renamed, ".uv1", ".uv2");
        if (std::rename(named.c_str(), platform::NativePath(renamed).c_str()) == 0) {
            // The old content now lives under the new name, so that becomes the source, and the
            // target's name is free for the converted book.
            source = renamed;
            if (named != native) target = named;
            break;
        }
        // When the rename fails the user picks another source, and the loop tests it against the
        // same target.
        ui::MessageBoxId(IDS_USERBOOK_RENAME_FAILED, ui::MB_OK, m_appName);
        if (!::PromptForFile(source, IDS_FILEKIND_USERBOOK, IDS_SELECT_USERBOOK_CONVERT, 0x500C, TRUE, nullptr)) return;
    }
    if (m_shell) m_shell->ShowWaitNotice(true);
    // With no converter set this is false, and the user sees the failure message.
    bool converted = m_convertUserBook && m_convertUserBook(source, target);
    if (m_shell) m_shell->ShowWaitNotice(false);
    ui::MessageBoxId(converted ? IDS_USERBOOK_CONVERTED : IDS_USERBOOK_CONVERT_FAILED, ui::MB_OK, m_appName);
}

// ---- frames --------------------------------------------------------------------------------

void CEstimatorApp::RetargetOrCloseIndexWindow()
{
    // Keeps the index window on the costbook activated last. With no costbook frame left it has
    // nothing to show and is closed.
    if (!m_indexWindow) return;
    if (m_costBookFrames.empty()) {
        CAppIndexWindow* window = m_indexWindow;
        // Cleared before Close, so any call that comes back here during closing finds no window
        // and does not close it twice.
        m_indexWindow = nullptr;
        window->Close();
    } else {
        m_indexWindow->Activate(m_costBookFrames.front());
    }
}

void CEstimatorApp::FrameActivated(CAppFrame* frame)
{
    if (!frame) return;
    if (frame->GetKind() == AppDocKind::costbook) {
        // Removing before adding keeps each frame in the list once, with the latest at the front.
        // With frames A, B, C, activating C gives C, A, B; a frame not seen before is simply
        // added.
        m_costBookFrames.remove(frame);
        m_costBookFrames.push_front(frame);
        RetargetOrCloseIndexWindow();
    } else if (frame->GetKind() == AppDocKind::estimate) {
        m_estimateFrames.remove(frame);
        m_estimateFrames.push_front(frame);
        // The costbook windows are repainted whenever another estimate comes to the front.
        for (CAppFrame* costBook : m_costBookFrames) costBook->InvalidateWithoutErase();
    }
}

void CEstimatorApp::FrameClosed(CAppFrame* frame)
{
    if (!frame) return;
    if (frame->GetKind() == AppDocKind::costbook) {
        m_costBookFrames.remove(frame);
        // Must follow the removal, or the index window could be pointed at the frame that is
        // closing.
        RetargetOrCloseIndexWindow();
    } else if (frame->GetKind() == AppDocKind::estimate) {
        m_estimateFrames.remove(frame);
    }
}

CAppDocument* CEstimatorApp::GetCostBookDoc() const
{
    CAppFrame* frame = GetCostBookFrame();
    CAppDocument* document = frame ? frame->GetActiveDocument() : nullptr;
    // The kind is checked again on the document itself, so a caller never receives anything but a
    // costbook.
    return document && document->GetKind() == AppDocKind::costbook ? document : nullptr;
}

// Either argument may be null; with both null every costbook and estimate frame is minimized.
void CEstimatorApp::MinimizeOtherFrames(CAppFrame* keep, CAppFrame* keepToo)
{
    for (auto* list : {&m_costBookFrames, &m_estimateFrames})
        for (CAppFrame* frame : *list)
            if (frame != keep && frame != keepToo) frame->Minimize();
}

CAppIndexWindow* CEstimatorApp::ShowIndexWindow(CAppFrame* costBookFrame)
{
    // Created on first use and reused afterwards. Without a shell, or when creation fails, the
    // result is null and the next call tries again.
    if (!m_indexWindow) {
        m_indexWindow = m_shell ? m_shell->CreateIndexWindow() : nullptr;
        if (!m_indexWindow) return nullptr;
    }
    m_indexWindow->Activate(costBookFrame);
    m_indexWindow->FocusKeywordEdit();
    return m_indexWindow;
}

// Offers the costbook to every open estimate; AttachCostBookIfDefault leaves the decision to the
// estimate.
void CEstimatorApp::CostBookOpened(CAppDocument* costBook)
{
    for (CAppDocument* d : AllDocuments())
        if (d->GetKind() == AppDocKind::estimate) d->AttachCostBookIfDefault(costBook);
}

// Does two jobs in one pass over the documents: it detaches the costbook from the estimates and
// finds out whether another costbook still uses the same matrix host.
void CEstimatorApp::CostBookClosing(CAppDocument* costBook)
{
    if (!costBook) return;
    CMatrixHost* host = costBook->OpenMatrixHost();
    bool stillUsed = false;
    for (CAppDocTemplate* t : m_templates) {
        for (CAppDocument* d : t->GetDocuments()) {
            if (d->GetKind() == AppDocKind::estimate) {
                // Done for an estimate whether or not the costbook has a host.
                d->DetachCostBook(costBook);
            } else if (d->GetKind() == AppDocKind::costbook && d != costBook && host && d->OpenMatrixHost() == host) {
                stillUsed = true;
                // Leaves only the inner loop, so the documents of the templates that follow are
                // still visited and their estimates detached.
                break;
            }
        }
    }
    // A host shared by two open costbooks stays until the second closes; with no host there is
    // nothing to remove.
    if (host && !stillUsed) m_hostMap.RemoveHost(host);
}

CAppDocument* CEstimatorApp::FindCostBookDocByCode(uint16_t code) const
{
    for (CAppDocument* d : AllDocuments())
        if (d->GetKind() == AppDocKind::costbook && d->GetBookCode() == code) return d;
    return nullptr;
}

CAppDocument* CEstimatorApp::FindMatrixCostBook(const CLSID& clsid) const
{
    // The frames are searched first because they are in activation order: of two costbooks with
    // the same matrix, the one used last wins. The second search covers costbooks that are not the
    // active document of a listed frame.
    for (CAppFrame* frame : m_costBookFrames) {
        CAppDocument* d = frame->GetActiveDocument();
        if (d && d->GetKind() == AppDocKind::costbook && d->GetMatrixId() == clsid) return d;
    }
    for (CAppDocument* d : AllDocuments())
        if (d->GetKind() == AppDocKind::costbook && d->GetMatrixId() == clsid) return d;
    return nullptr;
}

std::shared_ptr<CMatrixClient> CEstimatorApp::GetMatrixClient(const CLSID& clsid)
{
    std::shared_ptr<CMatrixClient> client;
    // The reset makes failure a plain null, whatever the call left in client.
    if (FAILED(m_hostMap.GetMatrix(clsid, client))) client.reset();
    return client;
}

bool CEstimatorApp::CollectActiveMatrices(CActiveMatrixMap& map)
{
    map.RemoveAll();
    for (const CLSID& clsid : m_hostMap.GetClassIds()) {
        std::shared_ptr<CMatrixClient> client;
        // One failure ends the collection, and the map then holds only the matrices added before
        // it, so callers must check the result before using it.
        if (FAILED(m_hostMap.GetMatrix(clsid, client))) return false;
        map.Add(clsid, client);
    }
    return true;
}

void CEstimatorApp::MatrixSettingsChanged(const CLSID& clsid, const ObjectList& objects)
{
    // The hosts take over the new settings before the documents refresh; in the other order the
    // refresh would run ahead of the change.
    m_hostMap.SyncWithObjectsOfClass(clsid, objects);
    RefreshAllDocuments();
}

std::string CEstimatorApp::GetMatrixDataFolder() const
{
    std::string folder = GetMachineProfileString("FileLocations", "Matrix", "");
    // "Matrix" is appended without a separator, so this relies on GetProgramFolder ending in a
    // slash. A folder from the settings needs none, as the final slash is added below.
    if (folder.empty()) folder = GetProgramFolder() + "Matrix";
    return ForceFinalSlash(folder);
}

// Gives the book code of the costbook the other overload finds; on false bookCode is left as it
// was.
bool CEstimatorApp::FindMatrixCostBook(const CLSID& clsid, uint16_t& bookCode) const
{
    CAppDocument* costBook = FindMatrixCostBook(clsid);
    if (!costBook) return false;
    bookCode = costBook->GetBookCode();
    return true;
}

void CEstimatorApp::RefreshAllDocuments()
{
    // Documents first, then the shell, and last the index window, which is pointed again at the
    // front costbook or closed.
    for (CAppDocument* d : AllDocuments()) d->SettingsChangedRefresh();
    if (m_shell) m_shell->ApplySettings();
    RetargetOrCloseIndexWindow();
}

void CEstimatorApp::BackupAllEstimates()
{
    for (CAppDocument* d : AllDocuments())
        if (d->GetKind() == AppDocKind::estimate) d->SaveBackupCopy();
}

// ---- what the document layer asks --------------------------------------------------------

CAppDocument* CEstimatorApp::FindDocumentOfModel(const CDocument* document) const
{
    // Without this test a null argument would match the first document that has no model.
    if (!document) return nullptr;
    for (CAppDocument* d : AllDocuments())
        if (d->GetModel() == document) return d;
    return nullptr;
}

void CEstimatorApp::SetDefaultCostBookPath(const std::string& path)
{
    // Stored at once with its time, so a crash before exit keeps the choice and the next load
    // prefers it to the machine's default.
    m_settings.estimate.defaultCostBook = path;
    AppProfile::WriteProfileString("Costbook Options", "DefCostBook", path.c_str());
    AppProfile::WriteProfileString("Costbook Options", "DefCostBookTime",
                                   platform::OleDateTime::GetCurrentTime().Format("%m/%d/%Y %H:%M:%S").c_str());
}

int CEstimatorApp::PageCacheSize() const
{
    // The option pages edit the record; it is kept within the cache's limits whatever they set.
    return std::clamp(m_settings.costbook.pageCacheSize, 3, 30);
}

bool CEstimatorApp::PromptForFile(std::string& path, int kind, unsigned titleId, uint32_t flags, bool open)
{
    return ::PromptForFile(path, static_cast<UINT>(kind), titleId, flags, open ? TRUE : FALSE, nullptr) != FALSE;
}

bool CEstimatorApp::PromptForSaveAs(std::string& path, unsigned filterId, int& filterIndex)
{
    constexpr UINT kSaveAsTitle = 0xF001;
    constexpr DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // The prompt works on a copy, so a cancelled dialog leaves the caller's path and filter index
    // unchanged.
    std::string name = path;
    DWORD index = 1;
    // A name with a slash already has a folder, and the prompt is given that location; a bare
    // title such as "ESTIMATE1" goes through the ordinary prompt.
    const bool nearFile = name.find_first_of("/\\") != std::string::npos;
    const BOOL chosen = nearFile ? ::PromptForFileNear(name, 1, filterId, kSaveAsTitle, kSaveFlags, FALSE, &index)
                                 : ::PromptForFile(name, filterId, kSaveAsTitle, kSaveFlags, FALSE, &index);
    if (!chosen) return false;
    path = name;
    filterIndex = static_cast<int>(index);
    return true;
}

// Paired with EndConversionNotice; whoever calls this must call that as well, or the wait notice
// stays up.
void CEstimatorApp::BeginConversionNotice()
{
    if (m_shell) m_shell->ShowWaitNotice(true);
}

void CEstimatorApp::EndConversionNotice()
{
    if (m_shell) m_shell->ShowWaitNotice(false);
}

int CEstimatorApp::ShowObjectPropertySheet(const std::string& caption, const ObjectList& objects, bool noApply)
{
    // Without a shell no sheet can be shown and the result is 0.
    return m_shell ? m_shell->ShowObjectPropertySheet(caption, objects, noApply) : 0;
}

int CEstimatorApp::ShowCostBookPropertySheet(const std::string& caption, const ObjectList& objects,
                                             const CLSID& clsid, int32_t defaultZone)
{
    return m_shell ? m_shell->ShowCostBookPropertySheet(caption, objects, clsid, defaultZone) : 0;
}

void CEstimatorApp::SplitTopBottom(CDocument* upper, CDocument* lower)
{
    CAppDocument* top = FindDocumentOfModel(upper);
    CAppDocument* bottom = FindDocumentOfModel(lower);
    // A cast across to the frame interface: it succeeds only for a document object that is a frame
    // as well, and gives null for a null document. The split needs both frames and the shell,
    // otherwise nothing happens.
    auto* topFrame = dynamic_cast<CAppFrame*>(top);
    auto* bottomFrame = dynamic_cast<CAppFrame*>(bottom);
    if (m_shell && topFrame && bottomFrame) m_shell->SplitTopBottom(topFrame, bottomFrame);
}

void CEstimatorApp::CostBookOpened(CDocument* document)
{
    // The document layer knows only models, so this overload finds the application document and
    // forwards to the one above; a model that belongs to no open document is ignored.
    if (CAppDocument* costBook = FindDocumentOfModel(document)) CostBookOpened(costBook);
}

void CEstimatorApp::CostBookClosing(CDocument* document)
{
    // The costbook must still be listed by its template at this point, or it is not found and
    // neither the estimates nor the host are released.
    if (CAppDocument* costBook = FindDocumentOfModel(document)) CostBookClosing(costBook);
}

void CEstimatorApp::PostMainFrameCommand(unsigned command)
{
    if (m_shell) m_shell->PostMainFrameCommand(command);
}

bool CEstimatorApp::SendToEstimateFrame(unsigned message, intptr_t wParam, intptr_t lParam)
{
    CAppFrame* frame = GetEstimateFrame();
    // False covers both cases, no estimate frame and a message the frame did not accept.
    return frame && frame->SendFrameMessage(message, wParam, lParam);
}

// The document layer's way in: it activates the frame, names no preferred kind and returns the
// model in place of the application document.
CDocument* CEstimatorApp::OpenDocumentPath(const std::string& path)
{
    CAppDocument* document = OpenDocumentPath(path, true, nullptr);
    return document ? document->GetModel() : nullptr;
}

void CEstimatorApp::PostViewMessage(CDocumentObserver* view, unsigned message, intptr_t wParam)
{
    // Views that do not implement CViewMessageTarget, and a null view, are passed over without a
    // message.
    if (auto* target = dynamic_cast<CViewMessageTarget*>(view)) target->PostViewMessage(message, wParam);
}

// Asks the costbooks in activation order and stops at the first that knows the craft, so of two
// that list it the one used last supplies the record.
bool CEstimatorApp::OfferToCostBooks(const std::string& craft, bool applyAreaAdjustment, LaborRecord& out) const
{
    for (CAppFrame* frame : m_costBookFrames) {
        CAppDocument* document = frame->GetActiveDocument();
        // A frame without a costbook document is skipped and the search goes on.
        if (!document || document->GetKind() != AppDocKind::costbook) continue;
        const auto* costBook = dynamic_cast<const CCostBookDoc*>(document->GetModel());
        if (costBook && costBook->LookupCraft(craft, applyAreaAdjustment, out)) return true;
    }
    return false;
}

bool CEstimatorApp::GetActiveCostBook(CLSID& matrixId, const LaborTable*& labor) const
{
    CAppDocument* active = GetCostBookDoc();
    const auto* costBook = active ? dynamic_cast<const CCostBookDoc*>(active->GetModel()) : nullptr;
    if (!costBook) return false;
    costBook->GetMatrixId(matrixId);
    // An empty labor table is reported as null. Otherwise the pointer leads into the costbook
    // itself and must not be kept once that document closes.
    labor = costBook->GetLaborTable().GetCount() ? &costBook->GetLaborTable() : nullptr;
    return true;
}
