// A file dialog for tests: records each request and answers from a queue (an empty queue
// answers Cancel). Install with SetFileDialogService or ScopedFileDialogService.
#pragma once

#include "costdesk/ui/FilePrompt.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

class ScriptedFileDialog : public FileDialogService {
public:
    void Answer(std::string path, DWORD filterIndex = 1) { m_answers.push_back({true, std::move(path), filterIndex}); }
    void Cancel() { m_answers.push_back({false, {}, 0}); }
    bool Run(const FileDialogRequest& request, std::string& path, DWORD& filterIndex) override
    {
        m_requests.push_back(request);
        if (m_answers.empty()) return false;
        Reply reply = std::move(m_answers.front());
        m_answers.pop_front();
        if (!reply.ok) return false;
        path = reply.path;
        filterIndex = reply.filterIndex;
        return true;
    }
    const std::vector<FileDialogRequest>& Requests() const { return m_requests; }

private:
    struct Reply {
        bool ok;
        std::string path;
        DWORD filterIndex;
    };
    std::deque<Reply> m_answers;
    std::vector<FileDialogRequest> m_requests;
};
