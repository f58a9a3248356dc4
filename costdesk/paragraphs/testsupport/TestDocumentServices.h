// Document services for tests: the stand-alone services' settings and texts, with what a program
// answers given by fields that tests set (the costbook open, matrix clients and hosts, file and
// Save As answers, the active costbook) and what the documents ask of the windows recorded
// (posted commands and view messages, messages to the estimate frame, splits, sheets, opened
// paths). Install with SetDocumentServices.
#pragma once

#include "costdesk/paragraphs/DocumentServices.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Questions are answered from fields and requests are appended to lists, which this class itself
// does not clear; a test that reuses one object empties them between steps. Documents, views,
// hosts and labor tables are held as raw pointers, not owned, so the test keeps them alive as long
// as they are used.
class CTestDocumentServices : public CDocumentServices {
public:
    // ---- estimates ----
    void GetDefaultTaxRates(double rates[5]) const override
    {
        for (int i = 0; i < 5; ++i) rates[i] = m_defaultTaxRates[i];
    }
    std::string GetDefaultCostBookPath() const override { return m_defaultCostBookPath; }
    CDocument* OpenCostBookOrDefault(const std::string& path) override
    {
        // An empty path stands for the default one. Nothing is opened here: the preset document is
        // returned only if its path name equals the wanted text exactly, and two empty paths do
        // not count as a match.
        const std::string& wanted = path.empty() ? m_defaultCostBookPath : path;
        return m_openCostBook && !wanted.empty() && m_openCostBook->GetPathName() == wanted ? m_openCostBook
                                                                                             : nullptr;
    }
    std::shared_ptr<CMatrixClient> GetMatrixClient(const CLSID& clsid) override
    {
        // Uses find, not operator[], because an inserted empty entry would make HasMatrixHost
        // answer true.
        auto it = m_matrixClients.find(clsid);
        return it == m_matrixClients.end() ? nullptr : it->second;
    }

    // Save As answers in turn; cancels once none is left.
    struct SaveAsAnswer {
        std::string path;
        int filterIndex = 1;
    };
    bool PromptForSaveAs(std::string& path, unsigned, int& filterIndex) override
    {
        // A cancel leaves path and filterIndex as the caller passed them.
        if (m_saveAsAnswers.empty()) return false;
        path = m_saveAsAnswers.front().path;
        filterIndex = m_saveAsAnswers.front().filterIndex;
        // The answer is used up, so the next prompt gets the one after it; it is copied out first
        // because erasing destroys it.
        m_saveAsAnswers.erase(m_saveAsAnswers.begin());
        return true;
    }
    bool ConfirmWebConnect() override { return m_confirmWebConnect; }
    bool GetActiveCostBook(CLSID& matrixId, const LaborTable*& labor) const override
    {
        // Without an active costbook both outputs stay unchanged. With one, labor may still be
        // null if the test set no table.
        if (!m_activeCostBook.present) return false;
        matrixId = m_activeCostBook.matrixId;
        labor = m_activeCostBook.labor;
        return true;
    }
    std::string GetActiveCostBookPath() const override { return m_activeCostBookPath; }
    bool CollectActiveMatrices(CActiveMatrixMap& map) override
    {
        map.RemoveAll();
        for (const auto& [clsid, client] : m_matrixClients) map.Add(clsid, client);
        // The map is filled whichever result is returned, so a test can report failure along with
        // collected clients.
        return m_collectMatricesSucceeds;
    }
    // Looks at the clients, while GetMatrixHost looks at m_matrixHosts; a test that needs both
    // answers fills both maps.
    bool HasMatrixHost(const CLSID& clsid) const override { return m_matrixClients.count(clsid) != 0; }

    struct ActiveCostBook {
        bool present = false;
        CLSID matrixId{};
        const LaborTable* labor = nullptr; // not owned
    };
    ActiveCostBook m_activeCostBook;
    std::string m_activeCostBookPath;
    bool m_collectMatricesSucceeds = true;
    // Front is the next answer, as in m_fileAnswers.
    std::vector<SaveAsAnswer> m_saveAsAnswers;
    bool m_confirmWebConnect = false;
    double m_defaultTaxRates[5] = {0, 0, 0, 0, 0};
    // CLSID has no built-in ordering, so the map needs GuidLess.
    std::map<CLSID, std::shared_ptr<CMatrixClient>, GuidLess> m_matrixClients;
    std::string m_defaultCostBookPath;
    CDocument* m_openCostBook = nullptr;

    // ---- costbooks ----
    void SetDefaultCostBookPath(const std::string& path) override { m_defaultCostBookPath = path; }
    bool IsStartupComplete() const override { return m_startupComplete; }
    CMatrixHost* GetMatrixHost(const CLSID& clsid, bool) override
    {
        // An unregistered id gives null; the flag is ignored, so no host is created on demand.
        auto it = m_matrixHosts.find(clsid);
        return it == m_matrixHosts.end() ? nullptr : it->second;
    }
    // Keeps the id only; the objects passed along are not recorded.
    void MatrixSettingsChanged(const CLSID& clsid, const ObjectList&) override { m_matrixSettingsChanged.push_back(clsid); }
    void CostBookOpened(CDocument* document) override { m_openedCostBooks.push_back(document); }
    // The document may be gone by the time the test looks, so compare these pointers and do not
    // dereference them.
    void CostBookClosing(CDocument* document) override { m_closingCostBooks.push_back(document); }
    // File answers in turn; an empty text, or none left, is a cancel.
    bool PromptForFile(std::string& path, int, unsigned, uint32_t, bool) override
    {
        if (m_fileAnswers.empty()) return false;
        // An empty answer is used up too: with "" and "b.cbk" queued, the first prompt cancels and
        // the second returns "b.cbk". That cancel also empties the caller's path, whereas an
        // exhausted queue leaves it alone.
        path = m_fileAnswers.front();
        m_fileAnswers.erase(m_fileAnswers.begin());
        return !path.empty();
    }
    bool HasEstimateFrame() const override { return m_hasEstimateFrame; }
    bool SendToEstimateFrame(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        // A message refused for want of a frame is not recorded, so the list holds only those
        // reported as sent.
        if (!m_hasEstimateFrame) return false;
        m_estimateMessages.push_back({message, wParam, lParam});
        return true;
    }
    void PostMainFrameCommand(unsigned command) override { m_postedCommands.push_back(command); }
    void PostViewMessage(CDocumentObserver* view, unsigned message, intptr_t wParam) override
    {
        // Recorded but not delivered; the view's handler does not run.
        m_viewMessages.push_back({view, message, wParam});
    }
    CDocument* OpenDocumentPath(const std::string& path) override
    {
        m_openedPaths.push_back(path);
        // The caller sees no document opened, though the path is recorded.
        return nullptr;
    }
    void SplitTopBottom(CDocument* upper, CDocument* lower) override { m_splits.push_back({upper, lower}); }
    void ShowMigrateUserBookDialog(const std::string& olderTitle, const std::string& newerTitle, CDocumentObserver*,
                                   CDocumentObserver*) override
    {
        m_migrationDialogs.push_back({olderTitle, newerTitle});
    }
    int ShowCostBookPropertySheet(const std::string& caption, const ObjectList&, const CLSID&, int32_t) override
    {
        m_propertyCaptions.push_back(caption);
        return 0;
    }
    void ForgetIndexWindow() override { ++m_indexWindowsForgotten; }

    struct SentMessage {
        unsigned message;
        intptr_t wParam, lParam;
    };
    struct ViewMessage {
        CDocumentObserver* view;
        unsigned message;
        intptr_t wParam;
    };
    bool m_startupComplete = true;
    // Off by default, so a test must set it before SendToEstimateFrame succeeds.
    bool m_hasEstimateFrame = false;
    std::map<CLSID, CMatrixHost*, GuidLess> m_matrixHosts;
    std::vector<CLSID> m_matrixSettingsChanged;
    std::vector<CDocument*> m_openedCostBooks, m_closingCostBooks;
    std::vector<std::string> m_fileAnswers;
    std::vector<SentMessage> m_estimateMessages;
    std::vector<unsigned> m_postedCommands;
    std::vector<ViewMessage> m_viewMessages;
    std::vector<std::string> m_openedPaths;
    std::vector<std::pair<CDocument*, CDocument*>> m_splits;
    std::vector<std::pair<std::string, std::string>> m_migrationDialogs;
    std::vector<std::string> m_propertyCaptions;
    int m_indexWindowsForgotten = 0;
};
