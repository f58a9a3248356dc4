// The takeoff panel of the cost-information dialog: modes, the grid, the transfer of the Total
// into the quantity, and the owner side of a takeoff device.
#include "costdesk/ui/CostInfo.h"

#include "costdesk/ui/TakeoffDevice.h"
#include "costdesk/model/TextHelpers.h"
#include "platform/ui/ui.h"

#include <charconv>

namespace {

// Set while the grid handler itself updates the grid.
bool g_gridUpdateGuard = false;

// Holds the flag up for one scope, so it drops again on every way out of the handler, an exception
// included. The flag is a plain bool, not a count: a nested scope would lower it for the outer
// one.
struct GuardScope {
    GuardScope() { g_gridUpdateGuard = true; }
    ~GuardScope() { g_gridUpdateGuard = false; }
};

// The string table wins and the fallback is used when the load fails. It must not be null then,
// since a std::string is built from it.
std::string LoadOr(unsigned id, const char* fallback)
{
    std::string text;
    return platform::ui::Strings().Load(id, text) ? text : std::string(fallback);
}

// Gives nullptr for an id without built-in text, so a caller that passes a variable id has to test
// the result before LoadOr gets it.
const char* BuiltInText(unsigned id)
{
    switch (id) {
    case IDS_TAKEOFF_SETUP_FAILED: return "Unable to Setup Takeoff Device";
    case CCostInfo::IDS_INVALID_COST_UNITS: return "Invalid Cost Units";
    case CCostInfo::IDS_INVALID_TAKEOFF_UNITS: return "invalid Takeoff Units";
    case CCostInfo::IDS_INCOMPATIBLE_UNITS: return "Incompatible Units";
    case TAKEOFF_STATUS_LOCKED: return "Scaler Input Locked";
    case CCostInfo::IDS_NO_DIGITIZER:
        return "Sorry.  No digitizer is currently installed or available.";
    case CCostInfo::IDS_DIGITIZER_FAILED:
        return "An error occured while attempting to display the digitizer window.";
    default: return nullptr;
    }
}

} // namespace

std::string CCostInfo::GridNumber(double value) const
{
    // The grid's "%f": six decimals, always with a point whatever the locale.
    char buffer[64];
    // 2.5 becomes "2.500000". A number too long for the buffer, such as 1e60 with its 61 digits
    // before the point, makes to_chars fail and yields "0.000000".
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.000000");
}

void CCostInfo::StartTakeoff()
{
    // Columns and drop-down are set up first because ShowTakeoff fills the one and selects a cell
    // in the other.
    m_grid.InitColumns();
    m_unitDropDown.SetUp();
    const bool open = settings.costInfoDialogMode != 0;
    SetFieldText(IDC_TAKEOFF_BUTTON, open ? "1" : "0");
    if (settings.takeoffFeatures) {
        ShowTakeoff(open);
    } else {
        ShowTakeoff(false);
        SetShown(IDC_TAKEOFF_BUTTON, false);
        SetShown(IDC_SEPARATOR_BUTTON, false);
    }
}

// Returns 0 even when the device could not be opened; m_takeoffOpen tells whether the panel really
// came up.
int CCostInfo::ShowTakeoff(bool show)
{
    if (show) {
        m_unitDropDown.Fill(-1);
        if (m_unitCombo.GetDimension() != 1) {
            // The text is saved and put back around the refill, so the user's unit stays in the
            // box.
            const std::string text = m_unitCombo.GetText();
            m_unitCombo.Fill(1);
            m_unitCombo.SetText(text);
        }
        // Released before the next device is created. The reset below would otherwise build the
        // new one while the old one still held its port.
        ReleaseTakeoffDevice();
        m_device.reset(CreateTakeoffDevice(settings.defaultTakeoffDevice));
        bool ready = m_device != nullptr;
        if (ready) {
            // The owner is set before Open, so anything the device reports while opening already
            // has a receiver.
            m_device->SetOwnerWindow(this);
            ready = m_device->Open(settings.takeoffPort.c_str()) >= 0;
        }
        // A failed set-up turns the call into a hide: the code below then disables the controls
        // and sets the button to "0".
        if (!ready) {
            ReleaseTakeoffDevice();
            platform::ui::MessageBox(LoadOr(IDS_TAKEOFF_SETUP_FAILED, BuiltInText(IDS_TAKEOFF_SETUP_FAILED)));
            show = false;
        }
    }
    // Must be set before SetTakeoffMode, because ReadComputeTransfer and UpdateTakeoffStatus
    // return at once while it is false.
    m_takeoffOpen = show;
    TakeoffPanelShown(show);
    for (int id : {IDC_TAKEOFF_GRID, IDC_UNIT_DROPDOWN, IDC_TAKEOFF_HEADING, IDC_TOOLBAR}) SetEnabled(id, show);
    if (show) {
        const TakeoffDeviceEntry* entry = GetTakeoffDeviceEntry(m_device->GetDeviceId());
        SetFieldText(IDC_DEVICE_NAME, entry ? entry->shortName : "");
        SetTakeoffMode(m_takeoffMode);
    } else {
        ReleaseTakeoffDevice();
    }
    SetFieldText(IDC_TAKEOFF_BUTTON, show ? "1" : "0");
    if (show) OnGridRowColChange(0, CTakeoffGrid::ColAmount);
    FieldsChanged();
    return 0;
}

// The grid has to be refilled before ReadComputeTransfer, which reads the cells back into the
// rows; otherwise the old mode's cells would land in the new mode's rows.
void CCostInfo::SetTakeoffMode(int mode)
{
    m_takeoffMode = mode;
    m_takeoffRows.BuildMode(mode);
    FillTakeoffGrid();
    ReadComputeTransfer();
}

void CCostInfo::ReadComputeTransfer()
{
    // A mode can be set while the panel is closed; rows and grid are then built, but the line's
    // quantity is left alone.
    if (!m_takeoffOpen) return;
    // A quantity calculation that fails ends the computation; the rows keep what was read.
    try {
        // Each step uses the result of the one before. A throw while reading or computing skips
        // the transfer, so the quantity keeps its old value.
        ReadTakeoffGrid();
        ComputeTakeoffTotal();
        TransferTakeoffTotal();
    } catch (const CUnitCalcException&) {
    }
    FieldsChanged();
}

void CCostInfo::FillTakeoffGrid()
{
    m_grid.RemoveAll();
    m_grid.SetFieldSeparator('\t');
    m_grid.SetFieldDelimiter('"');
    int index = 0;
    for (TakeoffRow& row : m_takeoffRows.Rows()) {
        // Starts from the row's own value, so a row whose conversion throws still gets a number.
        CUnitQuantity shown = row.value;
        try {
            shown = row.GetDisplayedValue();
        } catch (const CUnitCalcException&) {
        }
        // One tab-separated line per row, its fields in column order; the last one is the row's
        // dimension.
        m_grid.AddItem(row.caption + '\t' + GridNumber(shown.GetValue()) + '\t' + row.GetDisplayedUnit() + '\t' +
                       row.variable + '\t' + std::to_string(row.dimension));
        // Grid row i stands for list row i, which ReadTakeoffGrid and ComputeTakeoffTotal rely on.
        row.bookmark = index++;
    }
    // A mode with fewer rows can leave the active cell past the end: with 3 rows, an active row 4
    // moves to row 2.
    const int last = static_cast<int>(m_grid.GetRowCount()) - 1;
    if (m_grid.GetActiveRow() > last) m_grid.SetActiveCell(last, m_grid.GetActiveColumn());
    OnGridBeforeUpdate();
    FieldsChanged();
}

void CCostInfo::ReadTakeoffGrid()
{
    std::vector<TakeoffRow>& rows = m_takeoffRows.Rows();
    // The Total row is read like the others; ComputeTakeoffTotal then replaces its value.
    for (size_t i = 0; i < rows.size() && i < m_grid.GetRowCount(); ++i) {
        const int r = static_cast<int>(i);
        double number = 0;
        // The old number is the default, so a cell that does not parse keeps it: a row at 12 whose
        // cell says "abc" stays 12. The unit is taken from the cell in either case.
        double value = rows[i].value.GetValue();
        if (ParseNumberText(TrimBlanksTabs(m_grid.GetCell(r, CTakeoffGrid::ColAmount)), number) == S_OK) value = number;
        rows[i].value = CUnitQuantity(value, FindUnitOfMeasure(TrimBlanksTabs(m_grid.GetCell(r, CTakeoffGrid::ColUnits))));
    }
}

void CCostInfo::ComputeTakeoffTotal()
{
    const CUnitQuantity total = m_takeoffRows.Compute(m_takeoffMode);
    // Stored before the cells are written, because the Total's cell is filled from the row.
    m_takeoffRows.Total().value = total;
    const std::vector<TakeoffRow>& rows = m_takeoffRows.Rows();
    // All rows are rewritten, not just the Total, so typed text takes the grid's form ("2.5" turns
    // into "2.500000") and an unreadable entry goes back to its old number.
    for (size_t i = 0; i < rows.size(); ++i) {
        m_grid.SetCell(static_cast<int>(i), CTakeoffGrid::ColAmount, GridNumber(rows[i].GetDisplayedValue().GetValue()));
        m_grid.SetCell(static_cast<int>(i), CTakeoffGrid::ColUnits, rows[i].GetDisplayedUnit());
    }
}

// Puts the Total into the cost line if both units are known and share a dimension. Otherwise the
// quantity stays as it is and a pending message names the reason, which UpdateTakeoffStatus shows.
void CCostInfo::TransferTakeoffTotal()
{
    if (!m_takeoffOpen) return;
    const CUnitOfMeasure* lineUnit = FindUnitOfMeasure(m_current.Unit);
    if (!lineUnit) {
        m_pendingMessage = IDS_INVALID_COST_UNITS;
    } else {
        const TakeoffRow& total = m_takeoffRows.Total();
        // Takes value and unit as displayed, so a unit the user chose for the Total counts here.
        const CUnitQuantity shown = total.GetDisplayedValue();
        const CUnitOfMeasure* totalUnit = FindUnitOfMeasure(total.GetDisplayedUnit());
        if (!totalUnit) {
            m_pendingMessage = IDS_INVALID_TAKEOFF_UNITS;
        } else if (totalUnit->GetDimension() == lineUnit->GetDimension()) {
            // For example, 27 shown in cubic feet gives a quantity of 1 on a line in cubic yards.
            m_current.Qty = totalUnit->ConvertValue(shown.GetValue(), lineUnit);
            m_current.RecalcTotals(false);
            UpdateData(false);
            m_pendingMessage = 0;
        } else {
            m_pendingMessage = IDS_INCOMPATIBLE_UNITS;
        }
    }
    UpdateTakeoffStatus();
}

void CCostInfo::RecomputeTakeoff() { ReadComputeTransfer(); }

void CCostInfo::OnGridColUpdated(int column)
{
    // The recalculation below writes cells itself; the guard keeps such writes from starting it
    // again.
    if (g_gridUpdateGuard) return;
    const int last = static_cast<int>(m_takeoffRows.Rows().size()) - 1;
    // Just the unit cell of the last row, the Total, can carry an override; units of other rows
    // are picked up by ReadTakeoffGrid.
    if (column == CTakeoffGrid::ColUnits && m_grid.GetActiveRow() == last) {
        TakeoffRow& total = m_takeoffRows.Total();
        const std::string text = TrimBlanksTabs(m_grid.GetCell(last, CTakeoffGrid::ColUnits));
        const std::string own = total.value.GetUnit() ? total.value.GetUnit()->GetName() : std::string();
        // Typing the Total's own unit removes the override, whatever the case: with own unit "SF",
        // "sf" clears it and "SY" is kept.
        total.unitOverride = platform::EqualNoCase(text, own) ? std::string() : text;
    }
    GuardScope guard;
    ReadComputeTransfer();
    OnGridBeforeUpdate();
}

void CCostInfo::OnGridBeforeRowColChange()
{
    // Finds the cell being left through the grid's active cell, so it has to run before
    // SetActiveCell moves on.
    const int row = m_grid.GetActiveRow();
    m_grid.SetCellStyle(row, m_grid.GetActiveColumn(), CTakeoffGrid::StylePlain);
    m_grid.SetCellStyle(row, CTakeoffGrid::ColDimension, CTakeoffGrid::StylePlain);
    // The plain style may just have wiped the override mark from the Total's unit cell; this puts
    // it back.
    OnGridBeforeUpdate();
}

void CCostInfo::OnGridRowColChange(int row, int column)
{
    OnGridBeforeRowColChange();
    m_grid.SetActiveCell(row, column);
    m_grid.SetCellStyle(row, CTakeoffGrid::ColDimension, CTakeoffGrid::StyleActiveRowHeader);
    m_grid.SetCellStyle(row, column, CTakeoffGrid::StyleActive);
    FieldsChanged();
}

// Styles the Total's unit cell. An override shows even on the active cell; without one, the active
// cell is left alone so that it keeps its highlight.
void CCostInfo::OnGridBeforeUpdate()
{
    const int last = static_cast<int>(m_takeoffRows.Rows().size()) - 1;
    const bool overridden = !m_takeoffRows.Total().unitOverride.empty();
    const bool activeCell = m_grid.GetActiveRow() == last && m_grid.GetActiveColumn() == CTakeoffGrid::ColUnits;
    if (overridden)
        m_grid.SetCellStyle(last, CTakeoffGrid::ColUnits, CTakeoffGrid::StyleUnitCellOverride);
    else if (!activeCell)
        m_grid.SetCellStyle(last, CTakeoffGrid::ColUnits, CTakeoffGrid::StylePlain);
}

void CCostInfo::OnUnitDropDownOpen()
{
    const int row = m_grid.GetActiveRow();
    int dimension = 1;
    const std::string order = m_grid.GetCell(row, CTakeoffGrid::ColOrder);
    auto r = std::from_chars(order.data(), order.data() + order.size(), dimension);
    // An empty or non-numeric cell falls back to dimension 1.
    if (r.ec != std::errc()) dimension = 1;
    m_unitDropDown.Fill(dimension);
}

// ---- the device ----

long CCostInfo::OnTakeoffData(CTakeoffDevice* device)
{
    // A message of a device already released is dropped without touching it.
    if (!m_device || device != m_device.get()) return 0;
    // While locked, the data moves nothing, but the pending mark is still cleared below.
    if (!m_lock) {
        if (device->GetDeviceId() == 2) {
            int rows = static_cast<int>(m_grid.GetRowCount());
            int next = m_grid.GetActiveRow() + 1;
            // Wraps from the last row to the first: with 4 rows, active row 3 gives 4 and so row
            // 0.
            if (next >= rows) next = 0;
            OnGridRowColChange(next, CTakeoffGrid::ColAmount);
        } else {
            // Readings of the other devices reach the dialog as notices only.
            TakeoffReading reading;
            device->GetLastReading(&reading);
        }
    }
    device->ClearReadingPending();
    return 0;
}

long CCostInfo::OnTakeoffStatus(CTakeoffDevice* device)
{
    // Compares pointers without using the argument, so a message from a replaced device does no
    // harm.
    if (device == m_device.get()) UpdateTakeoffStatus();
    return 0;
}

void CCostInfo::OnLockTakeoff()
{
    const int before = m_pendingMessage;
    m_lock = m_lock ? 0 : 1;
    // Unlocking removes the lock's own message and no other: a pending unit error stays, and with
    // nothing changed the status is not refreshed.
    if (m_lock)
        m_pendingMessage = TAKEOFF_STATUS_LOCKED;
    else if (m_pendingMessage == TAKEOFF_STATUS_LOCKED)
        m_pendingMessage = 0;
    if (m_pendingMessage != before) UpdateTakeoffStatus();
    FieldsChanged();
}

void CCostInfo::OnDigitize()
{
    // Passing this test also proves that m_device is set, which StartDigitizer below needs.
    if (!IsDigitizeEnabled()) {
        platform::ui::MessageBox(LoadOr(IDS_NO_DIGITIZER, BuiltInText(IDS_NO_DIGITIZER)));
        return;
    }
    if (m_device->StartDigitizer() < 0)
        platform::ui::MessageBox(LoadOr(IDS_DIGITIZER_FAILED, BuiltInText(IDS_DIGITIZER_FAILED)));
}

void CCostInfo::UpdateTakeoffStatus()
{
    if (!m_takeoffOpen) return;
    // Asked anew on each call, because a pending message lowers m_ready below.
    if (m_device) m_ready = m_device->IsReady() ? 1 : 0;
    // A pending message replaces the status of a device that is ready; one that is not ready shows
    // its own text instead.
    if (m_ready && (m_pendingMessage || !m_device)) {
        m_ready = 0;
        const char* builtIn = BuiltInText(static_cast<unsigned>(m_pendingMessage));
        m_statusText = LoadOr(static_cast<unsigned>(m_pendingMessage), builtIn ? builtIn : "ERROR: Can't determine status");
    } else if (m_device) {
        m_device->GetStatusText(m_statusText);
    }
    SetFieldText(IDC_TAKEOFF_STATUS, m_statusText);
    FieldsChanged();
}

void CCostInfo::ReleaseTakeoffDevice()
{
    if (!m_device) return;
    // Once detached, the port thread posts nothing more; what it queued before is dropped.
    m_device->SetOwnerWindow(nullptr);
    {
        // Queue entries hold bare device pointers, so they go before the device is destroyed.
        std::lock_guard lock(m_queueLock);
        m_queue.clear();
    }
    m_device.reset();
}

// Without a device the counter counts as enabled, whereas digitizing needs a device that reports
// the capability.
bool CCostInfo::IsCounterEnabled() const { return !m_device || (m_device->GetCapabilities() & 0x08) != 0; }

bool CCostInfo::IsDigitizeEnabled() const { return m_device && (m_device->GetCapabilities() & 0x20) != 0; }

bool CCostInfo::PostTakeoffMessage(unsigned message, CTakeoffDevice* device)
{
    {
        // The lock ends before the wake-up call, so the user interface thread does not wake just
        // to wait for it.
        std::lock_guard lock(m_queueLock);
        m_queue.emplace_back(message, device);
    }
    if (WakeUserInterface()) return true;
    std::lock_guard lock(m_queueLock);
    m_queue.pop_back();
    return false;
}

size_t CCostInfo::DispatchTakeoffMessages()
{
    size_t count = 0;
    for (;;) {
        std::pair<unsigned, CTakeoffDevice*> next;
        {
            // Held just long enough to take one message, so the port thread can go on posting
            // while a handler runs. Messages that arrive meanwhile are handled in the same call.
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty()) break;
            next = m_queue.front();
            m_queue.pop_front();
        }
        // Counts each message taken, including those of a kind no handler takes.
        ++count;
        if (next.first == WM_TAKEOFF_DATA)
            OnTakeoffData(next.second);
        else if (next.first == WM_TAKEOFF_STATUS)
            OnTakeoffStatus(next.second);
    }
    return count;
}

// Message 0 counts entries of every kind.
size_t CCostInfo::QueuedTakeoffMessages(unsigned message) const
{
    std::lock_guard lock(m_queueLock);
    size_t count = 0;
    for (const auto& queued : m_queue)
        if (message == 0 || queued.first == message) ++count;
    return count;
}
