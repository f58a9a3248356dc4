/*
 * Keeps a document's path, title and modified flag and passes changes on to its observers, which
 * it does not own, in the order they were added.
 */
#include "costdesk/paragraphs/Document.h"

#include <algorithm>

void CDocument::SetPathName(const std::string& path)
{
    m_path = path;
    // Either slash separates: "jobs\a/b.est" gives the title "b.est", and a path ending in a slash
    // gives an empty one.
    size_t cut = path.find_last_of("/\\");
    SetTitle(cut == std::string::npos ? path : path.substr(cut + 1));
}

void CDocument::SetTitle(const std::string& title)
{
    m_title = title;
    for (CDocumentObserver* observer : m_observers) observer->OnTitleChanged(m_title);
}

void CDocument::SetModifiedFlag(BOOL modified)
{
    // Reduced to TRUE or FALSE first, so that 2 after 1 does not count as a change.
    BOOL value = modified ? TRUE : FALSE;
    if (value == m_modified) return;
    m_modified = value;
    for (CDocumentObserver* observer : m_observers) observer->OnModifiedChanged(value != FALSE);
}

void CDocument::AddObserver(CDocumentObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CDocument::RemoveObserver(CDocumentObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void CDocument::UpdateAllViews(CDocumentObserver* sender, intptr_t hint, CObject* hintObject)
{
    for (CDocumentObserver* observer : m_observers)
        if (observer != sender) observer->OnDocumentUpdate(sender, hint, hintObject);
}

BOOL CDocument::OnNewDocument()
{
    // Emptying comes before clearing the flag, so a derived DeleteContents that marks the document
    // modified still leaves it unmodified.
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string&)
{
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const std::string&) { return FALSE; }

void CDocument::OnCloseDocument() { DeleteContents(); }
