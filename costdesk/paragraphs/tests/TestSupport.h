// Shared pieces of the document tests: the cipher key for every test, a view that records what
// the document told it, and temporary files.
#pragma once

#include "costdesk/paragraphs/Document.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"
#include "costdesk/model/ParaViewHint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct RecordedUpdate {
    intptr_t hint = 0;
    bool hasHint = false;
    bool isParaHint = false;
    int32_t layout = 0;
    int32_t rebuild = 0;
    int listed = 0;
};

class RecordingView : public CDocumentObserver {
public:
    void OnDocumentUpdate(CDocumentObserver*, intptr_t hint, CObject* hintObject) override
    {
        RecordedUpdate u;
        u.hint = hint;
        u.hasHint = hintObject != nullptr;
        if (auto* para = dynamic_cast<CParaViewHint*>(hintObject)) {
            u.isParaHint = true;
            u.layout = para->m_layout;
            u.rebuild = para->m_rebuild;
            u.listed = para->m_paragraphs.GetCount();
        }
        updates.push_back(u);
    }
    void OnModifiedChanged(bool modified) override { modifiedChanges.push_back(modified); }

    std::vector<RecordedUpdate> updates;
    std::vector<bool> modifiedChanges;
};

// A file under the test's temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : m_path((std::filesystem::temp_directory_path() /
                  ("costdesk_documents_" + std::to_string(::getpid()) + "_" + name))
                     .string())
    {
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
