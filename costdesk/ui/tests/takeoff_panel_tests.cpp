// The takeoff panel of the cost-information dialog: modes, grid reading, the transfer into the
// quantity and the device owner side.
#include "costdesk/ui/CostInfo.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The first line is the number of rows that follow. The 12 in the IN row is what turns 44 LF into
// the 528 IN expected below, and "furlong" is left out so that it can serve as the unknown unit.
const char* kUnits = "6\r\n"
                     "B,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n"
                     ",IN,Inches,1,1,12,IN,SI,*,*\r\n"
                     "B,SF,Square Feet,2,1,1,LF,SF,CF,*\r\n"
                     "B,CF,Cubic Feet,3,1,1,LF,SF,CF,*\r\n"
                     "B,EA,Each,0,1,1,*,*,*,*\r\n"
                     ",SI,Square Inches,2,1,144,IN,SI,*,*\r\n";

void LoadProgramUnits()
{
    // Every PanelDialog calls this, so the rows are loaded only while the table is empty and later
    // dialogs reuse them.
    if (GetUnitTable().GetSize() == 0) LoadUnitConversions(GetUnitTable(), std::string(kUnits));
}

// A device with no port: its owner side is what is tested.
class FakeDevice : public CTakeoffDevice {
public:
    FakeDevice(int id, int capabilities, HRESULT openResult)
        : CTakeoffDevice(100, 100), m_id(id), m_capabilities(capabilities), m_openResult(openResult)
    {
    }
    // The thread has to end here, while the overrides of this class still exist; by the time the
    // base destructor runs, virtual calls no longer reach them.
    ~FakeDevice() override { StopThread(); }
    int GetDeviceId() const override { return m_id; }
    HRESULT Open(const char*) override { return m_openResult; }
    HRESULT Close() override { return 0; }
    int GetCapabilities() const override { return m_capabilities; }
    HRESULT StartDigitizer() override { return m_digitizerResult; }
    // Public so that a test can choose the outcome of StartDigitizer after the dialog has created
    // the device.
    HRESULT m_digitizerResult = 0;

protected:
    HRESULT ConfigurePort() override { return 0; }
    HRESULT ParseInput() override { return 0; }

private:
    int m_id, m_capabilities;
    HRESULT m_openResult;
};

// A dialog whose device comes from the constructor arguments instead of real hardware. The units
// are loaded before the line is set, and the starting quantity of 7 is a marker: where a transfer
// is refused, tests expect to find 7 again.
class PanelDialog : public CCostInfo {
public:
    explicit PanelDialog(int type, const char* unit = "LF", int deviceId = 0, int capabilities = 1, HRESULT open = 0)
        : CCostInfo(type), m_deviceId(deviceId), m_capabilities(capabilities), m_open(open)
    {
        LoadProgramUnits();
        settings.costInfoDialogMode = 1;
        ParaParseStruct r;
        r.Unit = unit;
        r.Qty = 7;
        r.UnitMaterial = 2;
        r.RecalcTotals(true);
        SetCostData(r);
    }
    int DoModal() override { return 2; }
    bool deviceMade = false;
    bool failCreation = false;

    // The user types into a cell and leaves it.
    void TypeCell(int row, int column, const std::string& text)
    {
        // Follows the order of a user's edit: the cell becomes current, receives its text, and is
        // then reported as updated, which is when the dialog reads it.
        OnGridRowColChange(row, column);
        GetTakeoffGrid().SetCell(row, column, text);
        OnGridColUpdated(column);
    }
    void Dimensions(const char* l, const char* w, const char* h = nullptr)
    {
        // All cells at once (as a paste would), so that no partial set of units computes a
        // total of another dimension first.
        const char* amounts[3] = {l, w, h};
        // Without h the third row is left alone. The one update call after the loop makes the
        // dialog read the units as well as the amounts.
        for (int row = 0; row < (h ? 3 : 2); ++row) {
            GetTakeoffGrid().SetCell(row, CTakeoffGrid::ColAmount, amounts[row]);
            GetTakeoffGrid().SetCell(row, CTakeoffGrid::ColUnits, "LF");
        }
        OnGridColUpdated(CTakeoffGrid::ColAmount);
    }
    const TakeoffRow& Total() { return GetTakeoffRows().Total(); }

protected:
    CTakeoffDevice* CreateTakeoffDevice(int) override
    {
        // The requested id is ignored. Null plays a device that cannot be created, as opposed to
        // one that is created but whose Open fails.
        if (failCreation) return nullptr;
        deviceMade = true;
        return new FakeDevice(m_deviceId, m_capabilities, m_open);
    }

private:
    int m_deviceId, m_capabilities;
    HRESULT m_open;
};

} // namespace

TEST(TakeoffPanel, ModesComputeTheirTotalsWithUnits)
{
    // With 12, 10 and 8 the totals are: perimeter 2 x (12 + 10) = 44, floor area 12 x 10 = 120,
    // wall area 44 x 8 = 352 and volume 12 x 10 x 8 = 960. The unit follows the dimension of the
    // result: LF, SF or CF.
    struct Case {
        int mode;
        bool height;
        double total;
        const char* unit;
    } cases[] = {
        {TAKEOFF_LENGTH, false, 12, "LF"},   {TAKEOFF_PERIMETER, false, 44, "LF"}, {TAKEOFF_FLOOR_AREA, false, 120, "SF"},
        {TAKEOFF_WALL_AREA, true, 352, "SF"}, {TAKEOFF_VOLUME, true, 960, "CF"},
    };
    for (const auto& c : cases) {
        PanelDialog dlg(26);
        dlg.OnInitDialog();
        ASSERT_TRUE(dlg.IsTakeoffOpen());
        dlg.SetTakeoffMode(c.mode);
        if (c.mode == TAKEOFF_LENGTH)
            dlg.Dimensions("12", "0");
        else
            dlg.Dimensions("12", "10", c.height ? "8" : nullptr);
        EXPECT_DOUBLE_EQ(dlg.Total().value.GetValue(), c.total) << c.mode;
        EXPECT_EQ(dlg.Total().GetDisplayedUnit(), c.unit) << c.mode;
        // The total is the last grid row in each mode, though the number of rows above it varies,
        // so its index comes from the row count.
        const int last = static_cast<int>(dlg.GetTakeoffGrid().GetRowCount()) - 1;
        EXPECT_EQ(dlg.GetTakeoffGrid().GetCell(last, CTakeoffGrid::ColUnits), c.unit) << c.mode;
    }
}

TEST(TakeoffPanel, TransferIntoTheQuantityOrAStatus)
{
    // The prompt is declared before the scope that installs it, so it is destroyed after the scope
    // has ended.
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    // The perimeter of 44 LF goes into an LF line as 44 and into an IN line as 44 x 12 = 528. The
    // other rows are refusals: a total without units, a volume for an area line, and a line unit
    // missing from the table. Each has its own status and leaves the quantity at 7.
    struct Case {
        const char* lineUnit;
        int mode;
        bool units;
        int status;
        const char* statusText;
        double qty;
    } cases[] = {
        {"LF", TAKEOFF_PERIMETER, true, 0, nullptr, 44},
        {"IN", TAKEOFF_PERIMETER, true, 0, nullptr, 528},
        {"LF", TAKEOFF_PERIMETER, false, 207, "invalid Takeoff Units", 7},
        {"SF", TAKEOFF_VOLUME, true, 208, "Incompatible Units", 7},
        {"furlong", TAKEOFF_PERIMETER, true, 206, "Invalid Cost Units", 7},
    };
    for (const auto& c : cases) {
        PanelDialog dlg(14, c.lineUnit);
        dlg.OnInitDialog();
        dlg.SetTakeoffMode(c.mode);
        if (c.units) {
            // In perimeter mode row 2 is the total, so the 8 written there must give way to the
            // computed 44.
            dlg.Dimensions("12", "10", "8");
        } else {
            dlg.TypeCell(0, CTakeoffGrid::ColAmount, "12");
            dlg.TypeCell(1, CTakeoffGrid::ColAmount, "10");
        }
        EXPECT_EQ(dlg.GetPendingMessage(), c.status) << c.lineUnit << c.mode;
        if (c.statusText) {
            EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_TAKEOFF_STATUS), c.statusText);
        }
        EXPECT_DOUBLE_EQ(dlg.GetCurrent().Qty.GetValue(), c.qty) << c.lineUnit << c.mode;
        if (c.status == 0) {
            EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_QUANTITY), c.qty == 44 ? "44" : "528");
        }
    }
}

TEST(TakeoffPanel, ValuesSurviveModeChangesByVariable)
{
    PanelDialog dlg(14, "LF");
    dlg.OnInitDialog();
    dlg.SetTakeoffMode(TAKEOFF_PERIMETER);
    dlg.Dimensions("12", "10");
    // Counter mode has the total as its single row. It takes over the last total with its unit, so
    // the line's quantity stays at 44.
    dlg.SetTakeoffMode(TAKEOFF_COUNTER);
    ASSERT_EQ(dlg.GetTakeoffRows().Rows().size(), 1u);
    EXPECT_EQ(dlg.Total().caption, "Counter");
    EXPECT_DOUBLE_EQ(dlg.Total().value.GetValue(), 44);
    EXPECT_EQ(dlg.Total().GetDisplayedUnit(), "LF");
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().Qty.GetValue(), 44);

    dlg.SetTakeoffMode(TAKEOFF_FLOOR_AREA);
    dlg.Dimensions("12", "10");
    // Length and width carry over from floor area to volume because both modes use the same
    // variables. Height is new: it has no unit yet, and the volume stays 0 until it is filled in.
    dlg.SetTakeoffMode(TAKEOFF_VOLUME);
    const auto& rows = dlg.GetTakeoffRows().Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_DOUBLE_EQ(rows[0].value.GetValue(), 12);
    EXPECT_EQ(rows[1].GetDisplayedUnit(), "LF");
    EXPECT_EQ(rows[2].variable, "H");
    EXPECT_EQ(rows[2].value.GetUnit(), nullptr);
    EXPECT_DOUBLE_EQ(dlg.Total().value.GetValue(), 0);
}

TEST(TakeoffPanel, TotalUnitOverrideConvertsAndIsDrawnApart)
{
    PanelDialog dlg(14, "LF");
    dlg.OnInitDialog();
    dlg.SetTakeoffMode(TAKEOFF_PERIMETER);
    dlg.Dimensions("12", "10");
    // A unit typed into the total row converts the shown amount, 44 x 12 = 528, rather than
    // relabelling 44. The override keeps the spelling typed, here lower case.
    dlg.TypeCell(2, CTakeoffGrid::ColUnits, "in");
    EXPECT_EQ(dlg.Total().unitOverride, "in");
    EXPECT_DOUBLE_EQ(dlg.Total().GetDisplayedValue().GetValue(), 528);
    EXPECT_EQ(dlg.GetTakeoffGrid().GetCell(2, CTakeoffGrid::ColAmount), "528.000000");
    // The active cell has a style of its own, so the cursor leaves the total row before that row's
    // style is checked.
    dlg.OnGridRowColChange(0, CTakeoffGrid::ColAmount);
    EXPECT_EQ(dlg.GetTakeoffGrid().GetCellStyle(2, CTakeoffGrid::ColUnits), CTakeoffGrid::StyleUnitCellOverride);
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().Qty.GetValue(), 44); // converted back into the line's unit

    // Typing the unit the total already has removes the override instead of storing "LF" as one.
    dlg.TypeCell(2, CTakeoffGrid::ColUnits, "LF");
    EXPECT_EQ(dlg.Total().unitOverride, "");
    dlg.OnGridRowColChange(0, CTakeoffGrid::ColAmount);
    EXPECT_EQ(dlg.GetTakeoffGrid().GetCellStyle(2, CTakeoffGrid::ColUnits), CTakeoffGrid::StylePlain);
}

TEST(TakeoffPanel, AmountsReadFeetAndInchesAndKeepTheOldValueWhenRefused)
{
    PanelDialog dlg(14, "LF");
    dlg.OnInitDialog();
    dlg.SetTakeoffMode(TAKEOFF_LENGTH);
    dlg.TypeCell(0, CTakeoffGrid::ColUnits, "LF");
    // Five feet and six inches in an LF row is 5 + 6/12 = 5.5. The next entry, 5'x, cannot be
    // read, so both the row and the quantity must still hold 5.5, not 5 or 0.
    dlg.TypeCell(0, CTakeoffGrid::ColAmount, "5'6\"");
    EXPECT_DOUBLE_EQ(dlg.GetTakeoffRows().Rows()[0].value.GetValue(), 5.5);
    dlg.TypeCell(0, CTakeoffGrid::ColAmount, "5'x");
    EXPECT_DOUBLE_EQ(dlg.GetTakeoffRows().Rows()[0].value.GetValue(), 5.5);
    EXPECT_DOUBLE_EQ(dlg.GetCurrent().Qty.GetValue(), 5.5);
}

TEST(TakeoffPanel, IncompatibleQuantitiesEndTheComputationQuietly)
{
    PanelDialog dlg(14, "LF");
    dlg.OnInitDialog();
    dlg.SetTakeoffMode(TAKEOFF_PERIMETER);
    dlg.TypeCell(0, CTakeoffGrid::ColUnits, "LF");
    dlg.TypeCell(1, CTakeoffGrid::ColAmount, "3");
    dlg.TypeCell(1, CTakeoffGrid::ColUnits, "EA"); // a count has no base unit to add to length
    EXPECT_NO_THROW(dlg.TypeCell(2, CTakeoffGrid::ColUnits, "furlong"));
    EXPECT_DOUBLE_EQ(dlg.GetTakeoffRows().Rows()[1].value.GetValue(), 3); // kept what was read
    // The guard was reset: the next edit computes again.
    dlg.TypeCell(1, CTakeoffGrid::ColUnits, "LF");
    // The length was never entered and counts as 0, so the perimeter is 2 x (0 + 3) = 6.
    EXPECT_DOUBLE_EQ(dlg.Total().value.GetValue(), 6);
}

TEST(TakeoffPanel, DeviceThatCannotBeSetUpKeepsThePanelClosed)
{
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    // The first pass gets no device at all, the second gets one whose Open fails. Both must end
    // alike: panel closed, no device kept, one message shown.
    for (bool failCreation : {true, false}) {
        PanelDialog dlg(14, "LF", 1, 1, TAKEOFF_E_OPEN_PORT);
        dlg.failCreation = failCreation;
        // The prompt is shared by both passes, so it is emptied to let each count only its own
        // message.
        prompt.Clear();
        dlg.OnInitDialog();
        EXPECT_FALSE(dlg.IsTakeoffOpen());
        EXPECT_EQ(dlg.GetTakeoffDevice(), nullptr);
        EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_TAKEOFF_BUTTON), "0");
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, "Unable to Setup Takeoff Device");
    }
}

TEST(TakeoffPanel, EstimateLinesStartLockedAndScaleMasterReadingsMoveTheRowOnlyWhenUnlocked)
{
    PanelDialog dlg(26, "LF", 2);
    dlg.OnInitDialog();
    dlg.SetTakeoffMode(TAKEOFF_PERIMETER);
    // Starts in the units column, so that the later jump to the amount column is visible.
    dlg.OnGridRowColChange(0, CTakeoffGrid::ColUnits);
    EXPECT_EQ(dlg.GetLockFlag(), 1);
    CTakeoffDevice* device = dlg.GetTakeoffDevice();
    ASSERT_NE(device, nullptr);

    ASSERT_EQ(device->PostReading(), 0);
    EXPECT_TRUE(device->IsReadingPending());
    // PostReading only queues a message; the dialog handles it in this call. Clearing the pending
    // flag even while locked matters, because a reading still pending makes the device refuse the
    // next one.
    dlg.DispatchTakeoffMessages();
    EXPECT_FALSE(device->IsReadingPending()); // taken even while locked
    EXPECT_EQ(dlg.GetTakeoffGrid().GetActiveRow(), 0);

    dlg.OnLockTakeoff();
    EXPECT_EQ(dlg.GetLockFlag(), 0);
    EXPECT_EQ(dlg.GetRowHeaderColour(), CTakeoffGrid::kRowHeaderUnlocked);
    // Perimeter mode has rows 0 and 1 and the total in row 2. From row 0 each reading moves one
    // row down, onto the total as well, and then wraps to 0.
    for (int expected : {1, 2, 0}) {
        ASSERT_EQ(device->PostReading(), 0);
        dlg.DispatchTakeoffMessages();
        EXPECT_EQ(dlg.GetTakeoffGrid().GetActiveRow(), expected);
        EXPECT_EQ(dlg.GetTakeoffGrid().GetActiveColumn(), CTakeoffGrid::ColAmount);
        EXPECT_EQ(dlg.GetTakeoffGrid().GetCellStyle(expected, CTakeoffGrid::ColAmount), CTakeoffGrid::StyleActive);
    }
    // The same call toggles both ways: the first one unlocked the panel, this one locks it again.
    dlg.OnLockTakeoff();
    EXPECT_EQ(dlg.GetPendingMessage(), TAKEOFF_STATUS_LOCKED);
    EXPECT_EQ(dlg.GetFieldText(CCostInfo::IDC_TAKEOFF_STATUS), "Scaler Input Locked");
}

TEST(TakeoffPanel, DigitizeNeedsADeviceThatCanDigitize)
{
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    // Bit 0x20 enables digitizing and bit 0x08 the counter. The first case lacks the digitizer
    // bit, the second succeeds, and in the third the device can digitize but its start fails,
    // which brings a different message.
    struct Case {
        int capabilities;
        HRESULT result;
        const char* message; // null: none
    } cases[] = {
        {0x08, 0, "Sorry.  No digitizer is currently installed or available."},
        {0x20, 0, nullptr},
        {0x20, E_FAIL, "An error occured while attempting to display the digitizer window."},
    };
    for (const auto& c : cases) {
        prompt.Clear();
        PanelDialog dlg(14, "LF", 3, c.capabilities);
        dlg.OnInitDialog();
        ASSERT_NE(dlg.GetTakeoffDevice(), nullptr);
        // The cast holds because PanelDialog creates nothing but FakeDevice. The result is set
        // only now because the device does not exist before OnInitDialog.
        static_cast<FakeDevice*>(dlg.GetTakeoffDevice())->m_digitizerResult = c.result;
        EXPECT_EQ(dlg.IsDigitizeEnabled(), (c.capabilities & 0x20) != 0);
        EXPECT_EQ(dlg.IsCounterEnabled(), (c.capabilities & 0x08) != 0);
        dlg.OnDigitize();
        if (c.message) {
            ASSERT_EQ(prompt.Asked().size(), 1u);
            // rfind with position 0 tests for a prefix, so the message may go on after the
            // expected text.
            EXPECT_EQ(prompt.Asked()[0].text.rfind(c.message, 0), 0u);
        } else {
            EXPECT_TRUE(prompt.Asked().empty());
        }
    }
}

TEST(TakeoffPanel, AFakeDeviceThreadNeverHasTwoReadingsQueued)
{
    PanelDialog dlg(14, "LF", 2);
    dlg.OnInitDialog();
    CTakeoffDevice* device = dlg.GetTakeoffDevice();
    ASSERT_NE(device, nullptr);

    // A reading the dialog has not taken refuses the next one.
    ASSERT_EQ(device->PostReading(), 0);
    // The answer 1 means refused: the first reading is still pending and the queue must not grow.
    EXPECT_EQ(device->PostReading(), 1);
    EXPECT_EQ(dlg.QueuedTakeoffMessages(WM_TAKEOFF_DATA), 1u);
    dlg.DispatchTakeoffMessages();
    EXPECT_FALSE(device->IsReadingPending());

    // A port thread racing the dialog: each round posts a reading, tries a second at once, then
    // waits until the dialog took what it posted, so every round ends and none depends on how
    // the two threads are scheduled.
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::atomic<size_t> mostQueued{0};
    std::atomic<int> posted{0};
    // Called from both threads, after each post and before each dispatch, the moments when a
    // second queued reading would show.
    auto note = [&] {
        const size_t queued = dlg.QueuedTakeoffMessages(WM_TAKEOFF_DATA);
        if (queued > mostQueued) mostQueued = queued;
    };
    std::thread port([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The wait at the end of the previous round left nothing pending, so this post
            // succeeds each time and the count must reach exactly kRounds. The second post below
            // may be refused, or accepted if the dialog took the first in between; its result is
            // therefore ignored.
            if (device->PostReading() == 0) ++posted;
            note();
            device->PostReading();
            note();
            while (device->IsReadingPending()) std::this_thread::yield();
        }
        done = true;
    });
    // This loop has to keep dispatching until the port thread is done: only taking a reading
    // clears the pending flag that the thread spins on.
    while (!done) {
        note();
        dlg.DispatchTakeoffMessages();
        std::this_thread::yield();
    }
    port.join();
    dlg.DispatchTakeoffMessages();
    EXPECT_LE(mostQueued.load(), 1u);
    EXPECT_EQ(posted.load(), kRounds);
    EXPECT_FALSE(device->IsReadingPending());

    // Released: the device detaches first and nothing it queued reaches the dialog.
    ASSERT_EQ(device->PostReading(), 0);
    // Closes the panel with a reading still queued. A queued message refers to its device by
    // pointer, so none may be left once the dialog has let the device go.
    dlg.ShowTakeoff(false);
    EXPECT_EQ(dlg.QueuedTakeoffMessages(), 0u);
    EXPECT_EQ(dlg.GetTakeoffDevice(), nullptr);
}
