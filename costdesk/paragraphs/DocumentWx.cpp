/*
 * Lets the wx document framework drive an application document: calls for new, open, save and
 * clear go down to the owned CDocument, and its observer notices come back up to the wx side.
 * Paths and titles are converted between wxString and Windows-1252 text on the way. New, open and
 * save touch the wx state only after the CDocument has succeeded.
 */
#include "costdesk/paragraphs/DocumentWx.h"

#include "platform/base/base.h"

namespace {

wxString FromAnsi(const std::string& text) { return wxString::FromUTF8(platform::Cp1252ToUtf8(text)); }
std::string ToAnsi(const wxString& text) { return platform::Utf8ToCp1252(text.utf8_string()); }

} // namespace

CDocumentWx::CDocumentWx(std::unique_ptr<CDocument> document, wxDocument* parent)
    : wxDocument(parent), m_document(std::move(document))
{
    if (m_document) {
        m_document->AddObserver(this);
        // Picks up a title set before the observer was attached, since no notice will come for it.
        if (!m_document->GetTitle().empty()) wxDocument::SetTitle(FromAnsi(m_document->GetTitle()));
    }
}

CDocumentWx::~CDocumentWx()
{
    if (m_document) m_document->RemoveObserver(this);
}

bool CDocumentWx::IsModified() const { return m_document ? m_document->IsModified() != FALSE : wxDocument::IsModified(); }

void CDocumentWx::Modify(bool modified)
{
    // When the document's flag differs, the change goes there first. OnModifiedChanged then calls
    // the base method by its qualified name, so the round trip does not recurse into this
    // override.
    if (m_document && (m_document->IsModified() != FALSE) != modified) {
        m_document->SetModifiedFlag(modified ? TRUE : FALSE); // comes back through OnModifiedChanged
        return;
    }
    wxDocument::Modify(modified);
}

bool CDocumentWx::OnNewDocument()
{
    if (!m_document || !m_document->OnNewDocument()) return false;
    SetDocumentSaved(false);
    return true;
}

bool CDocumentWx::OnOpenDocument(const wxString& path)
{
    if (!m_document || !m_document->OnOpenDocument(ToAnsi(path))) return false;
    m_document->SetPathName(ToAnsi(path));
    SetFilename(path, true);
    SetDocumentSaved(true);
    UpdateAllViews();
    return true;
}

bool CDocumentWx::OnSaveDocument(const wxString& path)
{
    if (!m_document || !m_document->OnSaveDocument(ToAnsi(path))) return false;
    m_document->SetPathName(ToAnsi(path));
    SetFilename(path, true);
    SetDocumentSaved(true);
    return true;
}

bool CDocumentWx::DeleteContents()
{
    if (m_document) m_document->DeleteContents();
    return true;
}

void CDocumentWx::OnDocumentUpdate(CDocumentObserver*, intptr_t hint, CObject* hintObject)
{
    // The hint lives on the stack for this call only, so a view must copy what it wants to keep.
    CDocumentHintWx wrapped(hint, hintObject);
    UpdateAllViews(nullptr, &wrapped);
}

void CDocumentWx::OnModifiedChanged(bool modified) { wxDocument::Modify(modified); }

void CDocumentWx::OnTitleChanged(const std::string& title)
{
    wxDocument::SetTitle(FromAnsi(title));
    // Frames show the document's readable name; let every view refresh its frame's title.
    for (wxView* view : GetViewsVector()) view->OnChangeFilename();
}
