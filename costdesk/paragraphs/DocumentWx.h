// The wx document that stands for one of our documents in the wxDocManager: it owns the
// document, observes it, and forwards its title, modified flag and updates to its wxViews.
// A view's OnUpdate receives a CDocumentHintWx with the hint value and hint object.
#pragma once

#include "costdesk/paragraphs/Document.h"

#include <wx/docview.h>

#include <memory>

class CDocumentHintWx : public wxObject {
public:
    CDocumentHintWx(intptr_t value, CObject* object) : m_value(value), m_object(object) {}
    intptr_t m_value;
    CObject* m_object;
};

class CDocumentWx : public wxDocument, private CDocumentObserver {
public:
    explicit CDocumentWx(std::unique_ptr<CDocument> document, wxDocument* parent = nullptr);
    ~CDocumentWx() override;

    CDocument* GetModel() const { return m_document.get(); }

    bool IsModified() const override;
    void Modify(bool modified) override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool DeleteContents() override;

private:
    void OnDocumentUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject) override;
    void OnModifiedChanged(bool modified) override;
    void OnTitleChanged(const std::string& title) override;

    std::unique_ptr<CDocument> m_document;
};
