// The framework-neutral document: path, title, modified flag and the observers that stand for
// its views. Documents are plain C++; the window layer adapts one to its own document class
// (DocumentWx.h) by observing it. UpdateAllViews tells every observer except the sender, in the
// order they were added; an observer may not add or remove observers while it is told.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <string>
#include <vector>

class CObject;
class CDocument;

class CDocumentObserver {
public:
    virtual ~CDocumentObserver() = default;
    // A change: the sender (null for the document itself), the hint value and the hint object.
    virtual void OnDocumentUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject) = 0;
    virtual void OnModifiedChanged(bool /*modified*/) {}
    virtual void OnTitleChanged(const std::string& /*title*/) {}
};

class CDocument {
public:
    CDocument() = default;
    virtual ~CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    const std::string& GetPathName() const { return m_path; }
    // Also makes the file name the title.
    virtual void SetPathName(const std::string& path);
    const std::string& GetTitle() const { return m_title; }
    virtual void SetTitle(const std::string& title);

    BOOL IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE);

    void AddObserver(CDocumentObserver* observer);
    void RemoveObserver(CDocumentObserver* observer);
    size_t GetObserverCount() const { return m_observers.size(); }
    // The observer added index-th (the document's first view is observer 0); null past the end.
    CDocumentObserver* GetObserver(size_t index) const { return index < m_observers.size() ? m_observers[index] : nullptr; }
    void UpdateAllViews(CDocumentObserver* sender, intptr_t hint = 0, CObject* hintObject = nullptr);

    // Framework slots. The base forms: a new or opened document is emptied and unmodified;
    // saving is the derived document's (FALSE here); closing empties the document.
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const std::string& path);
    virtual BOOL OnSaveDocument(const std::string& path);
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // Whether the document may close; the base asks nothing.
    virtual BOOL SaveModified() { return TRUE; }

private:
    std::string m_path;
    std::string m_title;
    BOOL m_modified = FALSE;
    std::vector<CDocumentObserver*> m_observers;
};
