// What the document layer asks of the application: the wait cursor, the main frame's status
// text, the user and machine profiles and the document texts by id. The application installs
// its own implementation; CDocumentServices itself is a complete stand-alone one for tools: the
// cursor is a counter, the status text is kept, profiles are the registry stand-in's (the
// current AppProfile under HKEY_CURRENT_USER, the same key under HKEY_LOCAL_MACHINE for the
// machine values) and texts come from the program's string table, else from the built-in ones.
// What estimates and costbooks ask beyond that (area-factor hosts and clients, the frames,
// property sheets, posted commands) a program without windows does not have: the stand-alone
// services answer that there is none, prompts answer Cancel and messages go nowhere.
#pragma once

#include "costdesk/paragraphs/Document.h"
#include "costdesk/model/MatrixClient.h"

#include <string>
#include <vector>

class LaborTable;
struct LaborRecord;

class CDocumentServices {
public:
    CDocumentServices() = default;
    virtual ~CDocumentServices() = default;
    CDocumentServices(const CDocumentServices&) = delete;
    CDocumentServices& operator=(const CDocumentServices&) = delete;

    // Nested: the cursor shows waiting until every begin has its end.
    virtual void BeginWaitCursor() { ++m_waitDepth; }
    virtual void EndWaitCursor()
    {
        if (m_waitDepth > 0) --m_waitDepth;
    }
    virtual void SetStatusText(const std::string& text) { m_statusText = text; }

    virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                         const std::string& defaultValue) const;
    virtual int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    virtual bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    virtual bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
    virtual std::string GetMachineProfileString(const std::string& section, const std::string& entry,
                                                const std::string& defaultValue) const;
    virtual int GetMachineProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;

    // Whether a new user costbook is to be enciphered: no when the machine setting
    // CreateUBKFormat (section "Settings") is 0, else the user's answer to "Create Encrypted UBK?".
    virtual bool AskCreateEncryptedUserBook();
    // The notice shown while an old user costbook is converted; the stand-alone services show none.
    virtual void BeginConversionNotice() {}
    virtual void EndConversionNotice() {}

    // The text of a document string id: the program's string table first, then the built-in
    // texts; empty when neither has it.
    virtual std::string LoadString(unsigned id) const;

    int GetWaitDepth() const { return m_waitDepth; }
    const std::string& GetStatusText() const { return m_statusText; }

private:
    int m_waitDepth = 0;
    std::string m_statusText;

public:
    // ---- what estimates ask of the application ----
    // The default tax percents of new estimates: materials, labor, equipment, subcontract,
    // contract. Stand-alone: none.
    virtual void GetDefaultTaxRates(double rates[5]) const
    {
        for (int i = 0; i < 5; ++i) rates[i] = 0;
    }
    // The path of the default costbook (empty: none): the user's "Costbook Options" "DefCostBook".
    virtual std::string GetDefaultCostBookPath() const
    {
        return GetProfileString("Costbook Options", "DefCostBook", std::string());
    }
    // The open costbook at the path, or the default costbook for an empty path; null when none
    // could be opened. Not owned. Stand-alone: no costbook is open.
    virtual CDocument* OpenCostBookOrDefault(const std::string& path)
    {
        (void)path;
        return nullptr;
    }
    // The caption of the application's message boxes.
    virtual std::string GetAppTitle() const { return "CostDesk"; }

    // The user's contact details as the installation recorded them in the per-user settings
    // (section "UserInfo"); missing values are empty.
    struct UserContactDetails {
        std::string firstName, lastName, company, organisation, street1, street2, city, state, zip, email,
            homePhone, workPhone, country;
    };
    virtual UserContactDetails GetUserContactDetails() const
    {
        auto get = [this](const char* name) { return GetProfileString("UserInfo", name, std::string()); };
        return {get("FirstName"), get("LastName"), get("Company"), get("Organization"), get("Street1"),
                get("Street2"), get("City"), get("State"), get("Zip"), get("Email"), get("HomePhone"),
                get("WorkPhone"), get("Country")};
    }

    // The client of an area-factor matrix from the application's matrix hosts; null when none
    // (stand-alone: no hosts).
    virtual std::shared_ptr<CMatrixClient> GetMatrixClient(const CLSID& clsid)
    {
        (void)clsid;
        return nullptr;
    }

    // The application's Save As file dialog over the filter list of string filterId, starting at
    // path: false when cancelled; otherwise the chosen path (may be empty) and the 1-based filter
    // entry picked. Stand-alone: no dialog, a cancel.
    virtual bool PromptForSaveAs(std::string& path, unsigned filterId, int& filterIndex)
    {
        (void)path, (void)filterId, (void)filterIndex;
        return false;
    }
    // Whether the user agrees to connect to the internet (the application's warning dialog, when
    // the user has not switched it off). Stand-alone: no.
    virtual bool ConfirmWebConnect() { return false; }

    // The active costbook: its price-matrix id (null when it has no price matrix) and its labor
    // table (null when it has none); false without an active costbook (stand-alone: none).
    virtual bool GetActiveCostBook(CLSID& matrixId, const LaborTable*& labor) const
    {
        (void)matrixId, (void)labor;
        return false;
    }
    // The labor record of a craft from the open costbooks (the most recently active frame
    // first), with or without the area adjustment of its rate; false when none has the craft.
    // The stand-alone services have no open costbooks.
    virtual bool OfferToCostBooks(const std::string& craft, bool applyAreaAdjustment, LaborRecord& out) const
    {
        (void)craft, (void)applyAreaAdjustment, (void)out;
        return false;
    }
    // The path of the active costbook document; empty when none is open (stand-alone: none).
    virtual std::string GetActiveCostBookPath() const { return {}; }
    // Empties the map and adds the client of every registered area-factor matrix; false when that
    // failed (the map keeps what was added). Stand-alone: no matrix is registered.
    virtual bool CollectActiveMatrices(CActiveMatrixMap& map)
    {
        map.RemoveAll();
        return true;
    }
    // Whether the application holds a matrix host for the class id (stand-alone: none).
    virtual bool HasMatrixHost(const CLSID& clsid) const
    {
        (void)clsid;
        return false;
    }

public:
    // ---- what costbooks ask of the application (stand-alone: settings from the registry
    // stand-in; no hosts, windows or other documents) ----
    using ObjectList = CMatrixHostMap::ObjectList;

    // Makes path the default costbook (the user's "Costbook Options" "DefCostBook").
    virtual void SetDefaultCostBookPath(const std::string& path)
    {
        WriteProfileString("Costbook Options", "DefCostBook", path);
    }
    // The machine switch of area-factor features (section "Settings", "MatrixFeatures").
    virtual bool MatrixFeatures() const { return GetMachineProfileInt("Settings", "MatrixFeatures", 1) != 0; }
    // Pages a costbook keeps loaded: "Costbook Options" "PageCacheSize", kept within 3..30.
    virtual int PageCacheSize() const;
    // Enciphered user costbooks may be edited: the machine value "AllowEditUBKs" is exactly 1.
    virtual bool AllowEditUBKs() const { return GetMachineProfileInt("Settings", "AllowEditUBKs", 0) == 1; }
    // Whether a machine value exists at all.
    virtual bool HasMachineProfileValue(const std::string& section, const std::string& entry) const;
    // Start-up is over (costbooks opened before then show no pictures until told).
    virtual bool IsStartupComplete() const { return true; }
    // The host of an area-factor plug-in class (made when missing and create is set); null when
    // there is none. Not owned. Stand-alone: no hosts.
    virtual CMatrixHost* GetMatrixHost(const CLSID& clsid, bool create)
    {
        (void)clsid, (void)create;
        return nullptr;
    }
    // The plug-in objects' settings changed: every open estimate and costbook recomputes.
    virtual void MatrixSettingsChanged(const CLSID& clsid, const ObjectList& objects) { (void)clsid, (void)objects; }
    // A modal property sheet with the objects' own pages, without Apply when asked: IDOK or
    // IDCANCEL, or 0 when the objects have nothing to show or their pages could not be added.
    virtual int ShowObjectPropertySheet(const std::string& caption, const ObjectList& objects, bool noApply)
    {
        (void)caption, (void)objects, (void)noApply;
        return 0;
    }
    // A costbook opened / is about to close (open estimates link to it or let it go; a matrix
    // host no open costbook uses goes).
    virtual void CostBookOpened(CDocument* document) { (void)document; }
    virtual void CostBookClosing(CDocument* document) { (void)document; }
    // The folder of user costbooks: machine setting "FileLocations" "UBK", else the documents
    // folder, with a final separator.
    virtual std::string GetUserCostBookFolder() const;
    // The folder of the program, with a final separator.
    virtual std::string GetProgramFolder() const;
    // The file dialog: kind 9 costbooks, 10 user costbooks; false when cancelled. Stand-alone:
    // the program's file prompt (FilePrompt.h), through the file dialog in force.
    virtual bool PromptForFile(std::string& path, int kind, unsigned titleId, uint32_t flags, bool open);
    // The most recently activated estimate frame exists (stand-alone: no frames).
    virtual bool HasEstimateFrame() const { return false; }
    // Sends a command unchanged to that frame (or, for message 0x601, to its active view);
    // false when there is none.
    virtual bool SendToEstimateFrame(unsigned message, intptr_t wParam, intptr_t lParam)
    {
        (void)message, (void)wParam, (void)lParam;
        return false;
    }
    // Posts a command to the main frame (stand-alone: there is none).
    virtual void PostMainFrameCommand(unsigned command) { (void)command; }
    // Posts a private message to a view of a document (stand-alone: no views).
    virtual void PostViewMessage(CDocumentObserver* view, unsigned message, intptr_t wParam)
    {
        (void)view, (void)message, (void)wParam;
    }

    // Opens a document through the application (as File Open does); null when it did not open.
    // Not owned. Stand-alone: opens nothing.
    virtual CDocument* OpenDocumentPath(const std::string& path)
    {
        (void)path;
        return nullptr;
    }
    // The main frame shows the frame of the first document's first view in the upper half and
    // the second's in the lower half of its client area, minimizing every other child.
    virtual void SplitTopBottom(CDocument* upper, CDocument* lower) { (void)upper, (void)lower; }
    // The modeless Migrate User Costbook dialog (159) between two open costbooks.
    virtual void ShowMigrateUserBookDialog(const std::string& olderTitle, const std::string& newerTitle,
                                           CDocumentObserver* olderView, CDocumentObserver* newerView)
    {
        (void)olderTitle, (void)newerTitle, (void)olderView, (void)newerView;
    }
    // The Costbook Properties sheet: the objects' own pages and the Location Info page (378) for
    // the plug-in class and its default zone. IDOK or IDCANCEL; 0 when nothing could be shown.
    virtual int ShowCostBookPropertySheet(const std::string& caption, const ObjectList& objects,
                                          const CLSID& clsid, int32_t defaultZone)
    {
        (void)caption, (void)objects, (void)clsid, (void)defaultZone;
        return 0;
    }

    // Extract cannot be created: message 204, once a run.
    virtual void ReportExtractMissing();
    // The Costbook Index window closed: the application forgets it.
    virtual void ForgetIndexWindow() {}

    // Message 204 was shown this run.
    bool m_extractReported = false;
};

// The services in force (a process-wide CDocumentServices until one is installed).
CDocumentServices& DocumentServices();
// Installs services (not owned); null restores the built-in ones. Returns the previous.
CDocumentServices* SetDocumentServices(CDocumentServices* services);

// Message 204 (the picture-book reader is not registered) with its %1 and %2 filled in: the
// settings folder and the command that registers the reader there.
std::string ExtractMissingText(const std::string& text);

// LoadString of the services in force.
std::string LoadDocumentString(unsigned id);

// Document string ids.
constexpr unsigned IDS_COSTBOOK_DAMAGED = 126;
constexpr unsigned IDS_COSTBOOK_PAGE_CORRUPT = 177;

// Shows the wait cursor for its lifetime, also when an exception passes.
class CWaitCursor {
public:
    CWaitCursor() { DocumentServices().BeginWaitCursor(); }
    ~CWaitCursor() { DocumentServices().EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
