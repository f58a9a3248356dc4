// "Enter Cost Information" (CCostInfo): the editor of one cost line's cost-and-quantity record.
// The rules live here and keep the dialog's field texts, shown and enabled states in memory;
// the window part copies them to and from its controls and calls the handlers below as the user
// moves through the fields. Tests drive the same handlers field by field without a display.
//
// Four records: input (as given), working (input with the craft wage and the adjustments
// applied), current (what the fields show and edit) and result (current when OK was pressed).
// Values are recomputed from one another each time a field is left; nothing is recomputed while
// the dialog is not active (during initialisation and after OK).
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/ui/NumericEntry.h"
#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/ui/TakeoffDevice.h"
#include "costdesk/ui/TakeoffPanel.h"
#include "costdesk/model/UnitLists.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CParagraphOwner;

// What the dialog reads from the program's settings, and the one value it gives back.
struct CostInfoSettings {
    bool allowWageAdjustment = true; // "Estimate Options" AllowWageAdj
    bool takeoffFeatures = true;     // machine "Settings" TakeoffFeatures
    int costInfoDialogMode = 0;      // "Takeoff" CostInfoDialogMode: the panel open at start
    int defaultTakeoffDevice = 0;    // "Takeoff" DefaultTakeOffDevice
    std::string takeoffPort;         // "Takeoff" TakeOffPort
    std::string calculator = "gnome-calculator"; // machine "Settings" Calculator
};

class CCostInfo : public CCostLineEditor, public CFieldTextMap, public ITakeoffOwner {
public:
    // Craft wage kinds (LookupCraftWage).
    enum { CraftNotFound = 1, CraftInEstimate = 2, CraftInCostBook = 4 };

    // Controls.
    enum : int {
        IDC_TITLE_LABEL = 209, IDC_TITLE = 208, IDC_PASTE_TITLE = 1054,
        IDC_DESCRIPTION_LABEL = 267, IDC_DESCRIPTION = 266,
        IDC_QUANTITY_LABEL = 260, IDC_QUANTITY = 250, IDC_UNITS = 347,
        IDC_CRAFT = 1117, IDC_CRAFT_DESCRIPTION = 157,
        IDC_WAGE_LABEL = 137, IDC_WAGE = 254, IDC_COSTBOOK_WAGE_LABEL = 156, IDC_COSTBOOK_WAGE = 256,
        IDC_HOURS = 1077, IDC_TOTAL_HOURS = 139,
        IDC_MATERIAL = 1078, IDC_TOTAL_MATERIAL = 257,
        IDC_LABOR = 1079, IDC_TOTAL_LABOR = 145,
        IDC_EQUIPMENT_LABEL = 261, IDC_EQUIPMENT = 1080, IDC_TOTAL_EQUIPMENT = 258,
        IDC_TOTAL = 1081, IDC_TOTAL_TOTAL = 259,
        IDC_EXTENDED_HEADER = 262, IDC_CALCULATOR = 1134, IDC_TAKEOFF_BUTTON = 227,
        IDC_RECOMPUTE = 1050, IDC_TAKEOFF_HEADING = 234, IDC_TAKEOFF_STATUS = 271, IDC_DEVICE_NAME = 274,
        IDC_TAKEOFF_GRID = 345, IDC_UNIT_DROPDOWN = 346, IDC_TOOLBAR = 1201, IDC_SEPARATOR_RIGHT = 330,
        IDC_SEPARATOR_BUTTON = 328,
    };
    // Texts of the takeoff panel.
    static constexpr unsigned IDS_INVALID_COST_UNITS = 206, IDS_INVALID_TAKEOFF_UNITS = 207,
                              IDS_INCOMPATIBLE_UNITS = 208, IDS_NO_DIGITIZER = 243, IDS_DIGITIZER_FAILED = 244;
    static constexpr int IDOK_BUTTON = 1;
    // Quantity and Hourly Wage take at most this many characters; the craft code at most 2.
    static constexpr size_t EntryLimit = 8;
    static constexpr size_t CraftLimit = 2;

    explicit CCostInfo(int typeCode);
    ~CCostInfo() override;

    int GetTypeCode() const { return m_typeCode; }
    bool IsEstimateLine() const { return m_typeCode == 26; }

    // Set before DoModal, with the request's title, description, extra and estimate.
    CostInfoSettings settings;

    void SetAdjustments(const CAdjustmentSet& set) override { m_adjustments = set; }
    const CAdjustmentSet& GetAdjustments() const { return m_adjustments; }
    // input = record (rounding assignment).
    void SetCostData(const ParaParseStruct& record) override;
    const ParaParseStruct& GetShownCostData() const { return m_input; }
    // The record as the dialog shows it at start: input with its adjustments applied, unless the
    // adjustments are switched off.
    ParaParseStruct GetDisplayedCostData() const;
    // out = result; unless raw (or the adjustments are switched off), the adjustment set is
    // taken out again so that the line stores base values, rounded to the stored places.
    void GetCostData(ParaParseStruct& out, bool raw) const override;
    uint32_t GetChangeBits() const override { return m_changeBits; }
    bool AdjustmentsOff() const override { return m_adjustmentsOff; }
    void SetAdjustmentsOff(bool off) { m_adjustmentsOff = off; }
    static bool KeepAdjustments() { return false; }

    // 1 for OK, 2 for Cancel, -1 when the dialog cannot be made.
    int DoModal() override = 0;

    // ---- the rules the window calls ----
    // Initialisation after the controls exist (the window's OnInitDialog).
    void OnInitDialog();
    void InitCostData();
    // The craft's wage: kind 2 with the estimate's wage, 4 with the costbook's unadjusted rate,
    // 1 with 0. Also sets the costbook wage (adjusted rate) and the craft description.
    int LookupCraftWage(const std::string& craft, double& wage);
    // Fields <-> current. False when a field refused its text (its message was shown).
    bool UpdateData(bool save);
    // Edit notifications of the number fields and the craft combo.
    void OnFieldUpdate(int id);
    void OnFieldSetFocus(int id);
    void OnFieldKillFocus(int id);
    void OnCraftSetFocus();
    void OnCraftKillFocus();
    void OnCraftSelChange(const std::string& listText);
    void ShowCraftInfo();
    void ArrangeFields();
    // OK: the return value of the dialog (estimate lines always 1). Cancel releases the device.
    int OnOK();
    void OnCancel();
    int StoreResult();

    // Calculator: starts the program named by the machine setting (argv, never a shell); false
    // when it could not be started (the dialog says nothing).
    static bool StartCalculator(const std::string& program);

    // ---- state the window shows ----
    const ParaParseStruct& GetWorking() const { return m_working; }
    const ParaParseStruct& GetCurrent() const { return m_current; }
    ParaParseStruct& Current() { return m_current; }
    bool IsActive() const { return m_active; }
    bool IsShown(int id) const;
    bool IsEnabled(int id) const;
    double GetCostBookWage() const { return m_costBookWage; }
    const std::string& GetCraftDescription() const { return m_craftDescription; }
    const std::vector<std::string>& GetCraftList() const { return m_craftList; }
    CUnitCombo& GetUnitCombo() { return m_unitCombo; }
    // Whether the Total edit may be used: total-only records, or a unit total of 0.
    bool IsTotalEditable() const;

    // ---- the takeoff panel (CostInfoTakeoff.cpp) ----
    CTakeoffRows& GetTakeoffRows() { return m_takeoffRows; }
    CTakeoffGrid& GetTakeoffGrid() { return m_grid; }
    CUnitDropDown& GetUnitDropDown() { return m_unitDropDown; }
    bool IsTakeoffOpen() const { return m_takeoffOpen; }
    int GetTakeoffMode() const { return m_takeoffMode; }
    int GetLockFlag() const { return m_lock; }
    int GetPendingMessage() const { return m_pendingMessage; }
    bool IsTakeoffReady() const { return m_ready != 0; }
    const std::string& GetTakeoffStatusText() const { return m_statusText; }
    CTakeoffDevice* GetTakeoffDevice() const { return m_device.get(); }

    void StartTakeoff();
    int ShowTakeoff(bool show);
    void SetTakeoffMode(int mode);
    void FillTakeoffGrid();
    void ReadTakeoffGrid();
    void ComputeTakeoffTotal();
    void TransferTakeoffTotal();
    void RecomputeTakeoff();
    // The grid's events.
    void OnGridColUpdated(int column);
    void OnGridBeforeRowColChange();
    void OnGridRowColChange(int row, int column);
    void OnGridBeforeUpdate();
    // The background of the active row's Dimension cell (COLORREF or a system colour).
    uint32_t GetRowHeaderColour() const { return m_lock ? kSysColorButtonFace : CTakeoffGrid::kRowHeaderUnlocked; }
    // Refills the units drop-down for the active row's dimension.
    void OnUnitDropDownOpen();
    // Device messages, run on the user-interface thread.
    long OnTakeoffData(CTakeoffDevice* device);
    long OnTakeoffStatus(CTakeoffDevice* device);
    void OnLockTakeoff();
    void OnDigitize();
    void UpdateTakeoffStatus();
    void ReleaseTakeoffDevice();
    // Toolbar states.
    bool IsCounterEnabled() const;
    bool IsDigitizeEnabled() const;

    // Called on the device's port thread (with its lock held): queues the message for the
    // user-interface thread.
    bool PostTakeoffMessage(unsigned message, CTakeoffDevice* device) override;
    // Runs the queued device messages (the window's queue calls this on its own thread).
    size_t DispatchTakeoffMessages();
    // Queued device messages of one kind (0: all).
    size_t QueuedTakeoffMessages(unsigned message = 0) const;

protected:
    // ---- what the window part or the program answers ----
    // The open costbooks' labor record of a craft, with or without area adjustment.
    virtual bool OfferToCostBooks(const std::string& craft, bool applyAreaAdjustment, double& rate,
                                  std::string& description);
    // The crew codes of the active costbook's labor table, in table order.
    virtual std::vector<std::string> GetActiveCostBookCrafts() const { return {}; }
    // The window moves the focus (OK) or tells which control has it (0 when none).
    virtual void MoveFocusTo(int /*id*/) {}
    virtual int GetFocusedControl() const { return IDOK_BUTTON; }
    // The window has new field texts, states or grid contents to show.
    virtual void FieldsChanged() {}
    // The panel opened or closed: the window resizes itself.
    virtual void TakeoffPanelShown(bool /*shown*/) {}
    // Makes the device of the id (null when it cannot be made).
    virtual CTakeoffDevice* CreateTakeoffDevice(int id);
    // The window posts a queued device message to its thread; false when it cannot.
    virtual bool WakeUserInterface() { return true; }

    // For scripted dialogs: OK with an edited record, as the user would leave it.
    void Accept(const ParaParseStruct& edited, const std::string& shownTitle, const std::string& shownDescription);

    void SetShown(int id, bool shown) { m_hidden[id] = !shown; }
    void SetEnabled(int id, bool enabled) { m_disabled[id] = !enabled; }

private:
    bool AllowsWageAdjustment() const { return settings.allowWageAdjustment; }
    bool GetEstimateCraftWage(const std::string& craft, double& wage) const;
    void CraftCheck();
    void ReadComputeTransfer();
    std::string GridNumber(double value) const;

    int m_typeCode;
    CAdjustmentSet m_adjustments;
    ParaParseStruct m_input, m_working, m_current, m_result;
    bool m_enable[4] = {true, true, true, true}; // material, labor, equipment, total
    double m_savedUnitLabor = 0, m_savedUnitHours = 0, m_savedLaborRate = 0;
    std::string m_savedCraft;
    std::string m_startDescription, m_startTitle;
    double m_costBookWage = 0;
    std::string m_craftDescription;
    uint32_t m_changeBits = 0;
    bool m_active = false;
    bool m_adjustmentsOff = false;
    std::vector<std::string> m_craftList;
    std::map<int, bool> m_hidden, m_disabled;
    CUnitCombo m_unitCombo;

    // takeoff
    CTakeoffRows m_takeoffRows;
    CTakeoffGrid m_grid;
    CUnitDropDown m_unitDropDown;
    bool m_takeoffOpen = false;
    bool m_takeoffBuilt = false;
    int m_takeoffMode = 0;
    int m_lock = 0;
    int m_pendingMessage = 0;
    int m_ready = 1;
    std::string m_statusText;
    std::unique_ptr<CTakeoffDevice> m_device;
    mutable std::mutex m_queueLock;
    std::deque<std::pair<unsigned, CTakeoffDevice*>> m_queue;
};

using CostInfoFactory = std::function<std::unique_ptr<CCostInfo>(int typeCode)>;
// Installs the factory, for the cost lines too; returns the previous one. Without one the dialog
// cannot be shown.
CostInfoFactory SetCostInfoFactory(CostInfoFactory factory);
std::unique_ptr<CCostInfo> CreateCostInfo(int typeCode);

// The whole content of an edit after a paste of clipboard text: the text cut to the edit's limit.
std::string TextAfterTruncatingPaste(const std::string& clipboardText, size_t limit);
