// The estimating program's application object: start-up and shut-down, the settings, and the
// services documents, views and frames reach through it (documents, frame lists, colours, fonts,
// clipboard formats, status text, area-factor hosts). It is plain code: the window layer
// (EstimatorAppWx.h) supplies what needs a toolkit through CAppShell, and the document kinds
// reach the application through CAppDocTemplate and CAppDocument, so that everything here runs
// and is tested without a display.
#pragma once

#include "costdesk/app/AppSettings.h"
#include "costdesk/app/AppUiHost.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/estimate/ComObjectCache.h"
#include "costdesk/model/MatrixHostMap.h"
#include "costdesk/model/ModelServices.h"
#include "libs/commonutil/RegistryUtil.h"

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

// The machine-wide settings store beside the framework's per-user profile.
class CMyApp : public CMachineRegistryApp {
public:
    CMyApp() = default;
};

// Message and string ids of the application.
enum : UINT {
    IDS_OS_UNKNOWN = 203,
    IDS_OS_TOO_OLD = 113,
    IDS_NO_REZOV = 131,
    IDS_CONFIG_OPEN_ERROR = 229,
    IDS_CONFIG_DAMAGED_2 = 281,
    IDS_CONFIG_DAMAGED_1 = 227,
    IDS_UNIT_LOAD_ERROR = 210,
    IDS_EXTRACT_MISSING = 204,
    IDS_SELECT_COSTBOOK = 165,
    IDS_SELECT_USERBOOK_CONVERT = 171,
    IDS_CONVERTED_NAME = 170,
    IDS_USERBOOK_RENAME_FAILED = 169,
    IDS_USERBOOK_CONVERT_FAILED = 172,
    IDS_USERBOOK_CONVERTED = 173,
    IDS_OPTIONS_CAPTION = 226,
    IDS_DEFAULT_TAX_RATES_TITLE = 164,
    IDS_FILE_OPEN_TITLE = 0xF000,
};

// Registers the application's texts (messages, file kinds, document strings) in the process's
// string table.
void RegisterEstimatorStrings();

enum class AppDocKind { estimate, costbook, other };

class CAppDocTemplate;

// An open document as the application sees it; the document kinds' window layers implement it.
class CAppDocument {
public:
    virtual ~CAppDocument() = default;
    virtual AppDocKind GetKind() const = 0;
    virtual std::string GetTitle() const = 0;
    virtual std::string GetPathName() const = 0;
    virtual bool IsModified() const = 0;
    virtual void Close() = 0;
    // Brings the document's first frame to the front.
    virtual void ActivateFrame() {}
    virtual void StartUpRefresh() {}
    virtual void SettingsChangedRefresh() {}
    // Costbooks: the area-factor class id (null class id when none), the book code and the
    // host of the book's plug-in (made through the application when needed).
    virtual CLSID GetMatrixId() const { return CLSID{}; }
    virtual uint16_t GetBookCode() const { return 0; }
    virtual CMatrixHost* OpenMatrixHost() { return nullptr; }
    // Estimates: costbook coordination.
    virtual void AttachCostBookIfDefault(CAppDocument* /*costBook*/) {}
    virtual void DetachCostBook(CAppDocument* /*costBook*/) {}
    virtual void SaveBackupCopy() {}
    // The document layer's model of the document, when the kind has one.
    virtual CDocument* GetModel() const { return nullptr; }
};

// A document template: matching a path, opening and creating documents of one kind.
class CAppDocTemplate {
public:
    enum Confidence { noAttempt = 0, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative,
                      yesAlreadyOpen };
    virtual ~CAppDocTemplate() = default;
    virtual AppDocKind GetKind() const = 0;
    // How well the template takes the path; yesAlreadyOpen fills open.
    virtual Confidence MatchDocType(const std::string& path, CAppDocument*& open) const = 0;
    virtual CAppDocument* OpenDocumentFile(const std::string& path, bool makeVisible) = 0;
    // A new, untitled document; null for a kind that has no new-file name (costbooks).
    virtual CAppDocument* OpenNewDocument() { return nullptr; }
    virtual std::vector<CAppDocument*> GetDocuments() const = 0;
};

// A frame of one of the two document kinds, as the frame lists hold it.
class CAppFrame {
public:
    virtual ~CAppFrame() = default;
    virtual AppDocKind GetKind() const = 0;
    virtual CAppDocument* GetActiveDocument() const = 0;
    virtual void Minimize() {}
    virtual void InvalidateWithoutErase() {}
    // Delivers a message unchanged (WM_COMMAND to the frame, 0x601 to its active view); false
    // when the frame does not take it.
    virtual bool SendFrameMessage(unsigned /*message*/, intptr_t /*wParam*/, intptr_t /*lParam*/) { return false; }
};

// The costbook index window, as the application drives it.
class CAppIndexWindow {
public:
    virtual ~CAppIndexWindow() = default;
    virtual void Activate(CAppFrame* costBookFrame) = 0;
    virtual void FocusKeywordEdit() = 0;
    virtual void Close() = 0;
};

// What start-up and the services ask of the window layer.
class CAppShell {
public:
    virtual ~CAppShell() = default;
    virtual bool CreateMainFrame() = 0;
    // Shows the main frame with a show command (1 normal, 2 minimised, 3 maximised).
    virtual void ShowMainFrame(UINT showCommand) = 0;
    // The framework's command line processing: open the path, or a new document without one.
    virtual bool ProcessCommandLine(const std::vector<std::string>& arguments) = 0;
    virtual void RunTipOfDay(bool /*force*/) {}
    virtual void PostStartLayout() {}
    virtual void ApplySettings() {}
    virtual void SetStatusText(const std::string& /*text*/) {}
    virtual CAppIndexWindow* CreateIndexWindow() { return nullptr; }
    virtual void ShowWaitNotice(bool /*show*/) {}
    // A modal property sheet with the objects' own pages (and, for a costbook, its Location Info
    // page of the plug-in class and zone): IDOK or IDCANCEL, 0 when nothing could be shown.
    virtual int ShowObjectPropertySheet(const std::string& caption, const CMatrixHostMap::ObjectList& objects,
                                        bool noApply) = 0;
    virtual int ShowCostBookPropertySheet(const std::string& caption, const CMatrixHostMap::ObjectList& objects,
                                          const CLSID& clsid, int32_t defaultZone) = 0;
    // The main frame's split of two working windows, upper and lower.
    virtual void SplitTopBottom(CAppFrame* upper, CAppFrame* lower) = 0;
    // Posts a command to the main frame (handled after the caller returns).
    virtual void PostMainFrameCommand(UINT /*command*/) {}
};

// The splash window, made by the splash's own code; the application only starts and waits.
class CSplashWindow {
public:
    virtual ~CSplashWindow() = default;
    // Waits for the splash to close itself for ticks of 100 ms (twice the count at most);
    // true when it closed.
    virtual bool WaitAndClose(int ticks) = 0;
    virtual void Destroy() = 0;
};
// Makes a splash: dialog 160 without a picture, or 114 with the "SplashBitmap" bytes. Null
// shows none.
using SplashFactory = std::function<std::unique_ptr<CSplashWindow>(UINT dialogId, const std::string& picture)>;

// Where start-up finds its program and data; the window layer fills it from the process.
struct StartupEnvironment {
    std::string modulePath;          // the program file
    std::vector<std::string> arguments; // after the program name
};

// The area-factor host's update question as the estimate's "Update data files" dialog: No keeps
// the chosen remind interval.
std::unique_ptr<CRemindIntervalPrompt> MakeRemindDialogPrompt();

class CEstimatorApp : public CMyApp, public CModelServices, public CDocumentServices, public CMatrixHostServices {
public:
    CEstimatorApp();
    ~CEstimatorApp() override;

    void SetShell(CAppShell* shell) { m_shell = shell; }
    void SetSplashFactory(SplashFactory factory) { m_splashFactory = std::move(factory); }
    void SetMatrixHostFactory(CMatrixHostMap::HostFactory factory) { m_hostFactory = std::move(factory); }
    void AddDocTemplate(CAppDocTemplate* docTemplate) { m_templates.push_back(docTemplate); }

    // ---- start-up and shut-down ----
    BOOL InitInstance(const StartupEnvironment& environment);
    int ExitInstance();
    void ConnectToLauncher();
    void PublishInstallFolder();
    void ReadProgramVersion();
    HRESULT LoadConfigFile();
    BOOL ShowSplash();
    // Takes the splash away at once: a question or result start-up shows comes above it.
    void CloseSplash()
    {
        if (m_splash) m_splash->Destroy();
    }
    // The command line after start-up took its switches.
    const std::string& GetCommandLine() const { return m_commandLine; }

    // ---- settings ----
    void LoadSettings();
    int ReloadSettings();
    void SaveSettings();
    void GetDefaultTaxRates(double& material, double& labor, double& equipment, double& subContract,
                            double& contract) const;
    std::string GetEstimateFolder() const override;
    std::string GetCostBookFolder() const override;
    std::string GetUserCostBookFolder() const override;
    void SetEstimateOptions(const EstimateOptions& options);
    void SetPriceUpdateInfo(const PriceUpdateInfo& info) override { m_settings.priceUpdate = info; }
    PriceUpdateInfo GetPriceUpdateInfo() const override { return m_settings.priceUpdate; }

    SettingsRecord& Settings() { return m_settings; }
    const SettingsRecord& Settings() const { return m_settings; }
    DefaultTaxRates& TaxRates() { return m_taxRates; }
    int GetFirstRun() const { return m_firstRun; }
    int GetCostDialogMode() const { return m_costDialogMode; }
    void SetCostDialogMode(int mode) { m_costDialogMode = mode; }
    int IsStartingUp() const { return m_startingUp; }
    int IsStartedByLauncher() const { return m_startedByLauncher; }
    const std::string& GetProfileNameMember() const { return m_profileName; }
    std::string GetProgramFolder() const override { return m_programFolder; }
    const std::string& GetProgramFileName() const { return m_programFileName; }
    uint32_t GetProgramFileSize() const { return m_programFileSize; }
    DWORD GetVersionMS() const { return m_versionMS; }
    DWORD GetVersionLS() const { return m_versionLS; }
    const std::string& GetAppName() const { return m_appName; }
    int GetInsertMode() const { return m_insertMode; }
    void SetInsertMode(int mode) { m_insertMode = mode; }
    int GetAutomaticWindows() const { return m_automaticWindows; }
    int GetStartedMaximized() const { return m_startedMaximized; }
    UINT GetShowCommand() const { return m_showCommand; }
    void SetShowCommand(UINT show) { m_showCommand = show; }

    // Feature flags read from the configuration file.
    bool TakeoffDevicesOff() const { return m_takeoffOff; }
    bool AreaFactorsOff() const { return m_areaFactorsOff; }
    bool UpdateServiceOff() const { return m_updateServiceOff; }
    bool CostbookSectionsOff() const { return m_costbookSectionsOff; }
    bool ShowDisabledOrderMenu() const { return m_showDisabledOrderMenu; }

    // ---- documents ----
    CAppDocument* OpenDocumentPath(const std::string& path, bool activate, CAppDocTemplate* kindTemplate);
    CAppDocument* OpenDocumentFile(const std::string& path) { return OpenDocumentPath(path, true, nullptr); }
    // A path, or the default costbook for an empty one, opened without activation.
    CAppDocument* OpenCostBookOrDefaultDocument(const std::string& path);
    void OnOpenCostBook();
    // The framework's New: a new document of the first kind that makes new documents.
    CAppDocument* OnFileNew();
    void OnFileOpen();
    // Recent files 0-3 (commands 57616-57619); always handled.
    bool OnOpenRecentFile(UINT command);
    void AddToRecentFileList(const std::string& path);
    const std::vector<std::string>& GetRecentFiles() const { return m_recentFiles; }
    const std::string& GetLastOpenedPath() const { return m_lastOpenedPath; }
    // The estimate the framework made at start-up while nobody touched it.
    CAppDocument* FindUntouchedStartupEstimate() const;
    void OnConvertUserBook();
    // Default tax rates of new estimates, edited in the tax-rate dialog; kept at exit.
    void OnTaxRates();
    bool IsUserBookConversionAvailable() const { return static_cast<bool>(m_convertUserBook); }
    // The conversion of an old user costbook (the documents layer's); tests script it.
    std::function<bool(const std::string& source, const std::string& target)> m_convertUserBook;

    // ---- frames ----
    void FrameActivated(CAppFrame* frame);
    void FrameClosed(CAppFrame* frame);
    CAppFrame* GetEstimateFrame() const { return m_estimateFrames.empty() ? nullptr : m_estimateFrames.front(); }
    CAppFrame* GetCostBookFrame() const { return m_costBookFrames.empty() ? nullptr : m_costBookFrames.front(); }
    // Most recently active first.
    const std::list<CAppFrame*>& GetCostBookFrames() const { return m_costBookFrames; }
    CAppDocument* GetCostBookDoc() const;
    void MinimizeOtherFrames(CAppFrame* keep, CAppFrame* keepToo);
    CAppIndexWindow* ShowIndexWindow(CAppFrame* costBookFrame);
    void ForgetIndexDialog() { m_indexWindow = nullptr; }
    CAppIndexWindow* GetIndexWindow() const { return m_indexWindow; }
    // The window closed itself.
    void ForgetIndexWindow() override { m_indexWindow = nullptr; }
    void CostBookOpened(CAppDocument* costBook);
    void CostBookClosing(CAppDocument* costBook);
    CAppDocument* FindCostBookDocByCode(uint16_t code) const;
    CAppDocument* FindMatrixCostBook(const CLSID& clsid) const;
    void RefreshAllDocuments();
    void BackupAllEstimates();

    // ---- area factors ----
    CMatrixHost* GetMatrixHost(const CLSID& clsid, bool create) override { return m_hostMap.GetHost(clsid, create); }
    HRESULT GetMatrixClientOf(const CLSID& clsid, std::shared_ptr<CMatrixClient>& client)
    {
        return m_hostMap.GetMatrix(clsid, client);
    }
    // The client of the class's default zone; null when the host map gives none.
    std::shared_ptr<CMatrixClient> GetMatrixClient(const CLSID& clsid) override;
    // Every host's default-zone client, in class-id order; false at the first host without one.
    bool CollectActiveMatrices(CActiveMatrixMap& map) override;
    // The plug-in objects' settings were applied: the class's hosts move and reload their
    // clients, then every document recomputes (rebuilding its matrix map).
    void MatrixSettingsChanged(const CLSID& clsid, const ObjectList& objects) override;
    // Machine setting "FileLocations" "Matrix", else "Matrix/" in the program folder.
    std::string GetMatrixDataFolder() const override;
    bool FindMatrixCostBook(const CLSID& clsid, uint16_t& bookCode) const override;
    void BeginWaitCursor() override { CDocumentServices::BeginWaitCursor(); }
    void EndWaitCursor() override { CDocumentServices::EndWaitCursor(); }
    BOOL IsMatrixHostPresent(const CLSID& clsid) const { return m_hostMap.FindHost(clsid) != nullptr; }
    CMatrixHostMap& GetHostMap() { return m_hostMap; }
    // The running estimate add-ins, kept until exit.
    ComObjectCache& GetComObjectCache() { return m_comObjectCache; }

    // ---- appearance, clipboard, status ----
    void InitColors();
    void RefreshSystemColors();
    COLORREF GetColor(int index) const override;
    UINT GetEstimateClipboardFormat(int version) const override;
    UINT GetRichTextClipboardFormat() const override { return m_clipboardFormats[2]; }
    void RegisterClipboardFormats();
    // Model services: the status text of a string id.
    void SetStatusText(UINT id) override;
    void ErrorBeep() override;
    int GetColorUBKLines() const override { return m_settings.estimate.colorUbkLines; }
    void ReportExtractMissing() override;
    // The system colour of 3-D faces (the window layer sets it from the toolkit).
    void SetButtonFaceColour(COLORREF colour) { m_buttonFace = colour; }
    void SetWindowTextColour(COLORREF colour) { m_windowText = colour; }

    // ---- document services ----
    void SetStatusText(const std::string& text) override;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue) const override;
    int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const override;
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) override;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
    std::string GetMachineProfileString(const std::string& section, const std::string& entry,
                                        const std::string& defaultValue) const override;
    int GetMachineProfileInt(const std::string& section, const std::string& entry, int defaultValue) const override;
    bool AskCreateEncryptedUserBook() override;
    std::string GetDefaultCostBookPath() const override { return m_settings.estimate.defaultCostBook; }
    std::string GetAppTitle() const override { return m_appName; }
    void GetDefaultTaxRates(double rates[5]) const override;
    CDocument* OpenCostBookOrDefault(const std::string& path) override;
    // What costbooks ask: settings from the settings record, frames and hosts from the app.
    void SetDefaultCostBookPath(const std::string& path) override;
    bool MatrixFeatures() const override { return !m_areaFactorsOff; }
    int PageCacheSize() const override;
    bool AllowEditUBKs() const override { return m_settings.estimate.allowEditUbks == 1; }
    bool IsStartupComplete() const override { return m_startingUp == 0; }
    bool PromptForFile(std::string& path, int kind, unsigned titleId, uint32_t flags, bool open) override;
    // The file dialog of an estimate's Save As (its filter list, save flags), near the estimate's
    // own file when it has one.
    bool PromptForSaveAs(std::string& path, unsigned filterId, int& filterIndex) override;
    // The wait notice while an old user costbook is converted.
    void BeginConversionNotice() override;
    void EndConversionNotice() override;
    int ShowObjectPropertySheet(const std::string& caption, const ObjectList& objects, bool noApply) override;
    int ShowCostBookPropertySheet(const std::string& caption, const ObjectList& objects, const CLSID& clsid,
                                  int32_t defaultZone) override;
    void SplitTopBottom(CDocument* upper, CDocument* lower) override;
    void CostBookOpened(CDocument* document) override;
    void CostBookClosing(CDocument* document) override;
    void PostMainFrameCommand(unsigned command) override;
    // Through the installed migration dialog (MigrateUserBook.h).
    void ShowMigrateUserBookDialog(const std::string& olderTitle, const std::string& newerTitle,
                                   CDocumentObserver* olderView, CDocumentObserver* newerView) override;
    // The web-connection warning of the help commands (HelpCommands.h).
    bool ConfirmWebConnect() override;
    bool HasEstimateFrame() const override { return GetEstimateFrame() != nullptr; }
    bool SendToEstimateFrame(unsigned message, intptr_t wParam, intptr_t lParam) override;
    CDocument* OpenDocumentPath(const std::string& path) override;
    bool GetActiveCostBook(CLSID& matrixId, const LaborTable*& labor) const override;
    bool OfferToCostBooks(const std::string& craft, bool applyAreaAdjustment, LaborRecord& out) const override;
    // Delivers to views that take posted messages (the costbook view); others ignore it.
    void PostViewMessage(CDocumentObserver* view, unsigned message, intptr_t wParam) override;
    std::string GetActiveCostBookPath() const override
    {
        CAppDocument* costBook = GetCostBookDoc();
        return costBook ? costBook->GetPathName() : std::string();
    }
    bool HasMatrixHost(const CLSID& clsid) const override { return IsMatrixHostPresent(clsid) != FALSE; }
    // The open document whose model is document; null when none.
    CAppDocument* FindDocumentOfModel(const CDocument* document) const;

    // The settings' registry key and the profile name of an edition's launcher block, or empty.
    static std::string EditionFromLauncherBlock(const std::string& block);

    // One value SaveSettings writes: its store, section, entry and text (numbers as decimals).
    struct WrittenSetting {
        bool machine = false;
        bool number = false;
        std::string section, entry, value;
        bool operator==(const WrittenSetting&) const = default;
    };

private:
    // The values SaveSettings would write now, in its order.
    std::vector<WrittenSetting> SettingsToWrite() const;
    void ReadRecentFileList();
    void WriteRecentFileList();
    void RemoveFromRecentFileList(size_t index);
    std::vector<CAppDocument*> AllDocuments() const;
    void RetargetOrCloseIndexWindow();
    BOOL FailStart();

    CAppShell* m_shell = nullptr;
    CEstimatorUiHost m_uiHost;
    SplashFactory m_splashFactory;
    std::unique_ptr<CSplashWindow> m_splash;
    std::vector<CAppDocTemplate*> m_templates;

    std::string m_profileName;
    int m_startedByLauncher = 0;
    CMatrixHostMap::HostFactory m_hostFactory;
    CMatrixHostMap m_hostMap;
    ComObjectCache m_comObjectCache;
    std::string m_lastOpenedPath;
    DWORD m_versionMS = 0, m_versionLS = 0;
    SettingsRecord m_settings;
    int m_firstRun = 1;
    int m_startedMaximized = 0;
    int m_costDialogMode = 0;
    int m_startingUp = 1;
    std::array<COLORREF, 14> m_colours{};
    bool m_takeoffOff = true, m_areaFactorsOff = true, m_updateServiceOff = true, m_costbookSectionsOff = true;
    bool m_showDisabledOrderMenu = false;
    CAppIndexWindow* m_indexWindow = nullptr;
    int m_insertMode = 1;
    int m_automaticWindows = 0;
    int m_componentWarningShown = 0;
    std::array<UINT, 3> m_clipboardFormats{};
    std::list<CAppFrame*> m_estimateFrames;
    std::list<CAppFrame*> m_costBookFrames;
    DefaultTaxRates m_taxRates;
    std::string m_programFileName;
    uint32_t m_programFileSize = 0;

    std::string m_modulePath;
    std::string m_programFolder;
    std::string m_appName;
    std::string m_commandLine;
    std::vector<std::string> m_recentFiles;
    // What was read at start-up (or the last save): only values that differ from these are
    // written back, so a value another program set meanwhile is kept.
    std::vector<WrittenSetting> m_settingsAsRead;
    std::vector<std::string> m_recentFilesAsRead;
    int m_firstRunAsRead = 0;
    UINT m_showCommand = 1;
    COLORREF m_buttonFace = RGB(212, 208, 200);
    COLORREF m_windowText = RGB(0, 0, 0);
};

// The application object of the process, null until one is made.
CEstimatorApp* GetEstimatorApp();
