/*
 * Holds the rules of the cost entry dialog: it prepares a cost record for editing, moves values
 * between field texts and numbers, recomputes dependent values as fields are left, and reports
 * what changed. OnInitDialog builds the working record through InitCostData and copies it to the
 * current record, which the field handlers then edit through UpdateData. Focus handlers come in
 * pairs: entering a field stores its value, and leaving it compares or recomputes. OnOK runs the
 * pending leave handler, then StoreResult compares current with working. The factory at the end
 * also supplies the editor that cost lines open.
 */
#include "costdesk/ui/CostInfo.h"

#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/ui/TakeoffDevice.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace {

// The static lives inside the function so that it is constructed on first use, even when a factory
// is installed during static initialisation of another source file.
CostInfoFactory& CostInfoFactoryRef()
{
    static CostInfoFactory factory;
    return factory;
}

// The edits of the three adjustable categories and Total, in the order of the enable flags.
constexpr int kCategoryEdits[4] = {CCostInfo::IDC_MATERIAL, CCostInfo::IDC_LABOR, CCostInfo::IDC_EQUIPMENT,
                                   CCostInfo::IDC_TOTAL};

// InitCostData disables the edit of a category for which this is true.
bool AbsoluteAndApplied(const CAdjustment& a) { return a.IsAbsolute() && a.IsApplied(); }

} // namespace

CCostInfo::CCostInfo(int typeCode) : m_typeCode(typeCode), m_lock(typeCode == 26 ? 1 : 0) { m_grid.InitColumns(); }

// The device must go first. Members are destroyed in reverse order, so the message queue and its
// mutex would disappear before m_device, while its port thread may still post to them.
CCostInfo::~CCostInfo() { ReleaseTakeoffDevice(); }

// The result starts as a copy of the input, so GetCostData has a record to return even when
// neither OnOK nor Accept has stored one.
void CCostInfo::SetCostData(const ParaParseStruct& record)
{
    m_input = record;
    m_result = record;
}

// Works on a copy and leaves out the craft wage steps of InitCostData, so it can be called without
// opening the dialog.
ParaParseStruct CCostInfo::GetDisplayedCostData() const
{
    ParaParseStruct shown = m_input;
    if (!m_adjustmentsOff) shown.ApplyAdjustments(m_adjustments);
    return shown;
}

// Uses the same m_adjustments that InitCostData applied, including a labor entry it may have made
// inactive, so that what is taken out matches what was put in.
void CCostInfo::GetCostData(ParaParseStruct& out, bool raw) const
{
    out = m_result;
    if (!raw && !m_adjustmentsOff) out.RemoveAdjustments(m_adjustments);
}

// Compares with GetDisplayedCostData rather than m_working, because a scripted dialog may get here
// without OnInitDialog. The caller edits title and description first and passes the texts as they
// were shown.
void CCostInfo::Accept(const ParaParseStruct& edited, const std::string& shownTitle, const std::string& shownDescription)
{
    m_result = edited;
    m_changeBits = 0;
    const ParaParseStruct displayed = GetDisplayedCostData();
    if (title != shownTitle || description != shownDescription || !displayed.IsEquivalent(edited))
        m_changeBits |= ChangedAnything;
    if (!displayed.IsSameUnitCosts(edited)) m_changeBits |= ChangedUnitCosts;
    if (!displayed.IsSameLaborRate(edited)) m_changeBits |= ChangedLaborRate;
}

// The map holds only controls that were set explicitly; one without an entry counts as shown.
bool CCostInfo::IsShown(int id) const
{
    auto it = m_hidden.find(id);
    return it == m_hidden.end() || !it->second;
}

bool CCostInfo::IsEnabled(int id) const
{
    auto it = m_disabled.find(id);
    return it == m_disabled.end() || !it->second;
}

bool CCostInfo::IsTotalEditable() const { return m_current.IsTotalOnly() || m_current.UnitTotalOnly == 0.0; }

// The base class knows no costbooks and leaves both outputs untouched. Unless a subclass overrides
// this, LookupCraftWage cannot return CraftInCostBook.
bool CCostInfo::OfferToCostBooks(const std::string&, bool, double&, std::string&) { return false; }

CTakeoffDevice* CCostInfo::CreateTakeoffDevice(int id) { return CTakeoffDevice::Create(id); }

// ---- initialisation ----

void CCostInfo::OnInitDialog()
{
    m_changeBits = 0;
    m_active = true;
    const CUnitOfMeasure* unit = FindUnitOfMeasure(m_input.Unit);
    // An unknown unit passes -1 in place of a dimension.
    m_unitCombo.Fill(unit ? unit->GetDimension() : -1);
    m_unitCombo.SelectUnit(m_input.Unit);
    StartTakeoff();
    m_craftList = GetActiveCostBookCrafts();
    std::sort(m_craftList.begin(), m_craftList.end());
    // Must precede UpdateData(false), which writes m_current into the fields, and ShowCraftInfo,
    // which needs the costbook wage looked up here.
    InitCostData();
    UpdateData(false);
    ShowCraftInfo();
    ArrangeFields();
    // Has to follow ArrangeFields, which sets the Total edit from m_enable[3] alone and would
    // otherwise undo the IsTotalEditable rule.
    SetEnabled(IDC_TOTAL, m_enable[3] && IsTotalEditable());
    FieldsChanged();
}

void CCostInfo::InitCostData()
{
    m_startDescription = description;
    m_startTitle = title;
    m_working = m_input;
    double wage = 0;
    switch (LookupCraftWage(m_working.CraftCode, wage)) {
    case CraftInEstimate:
        m_working.SetLaborRate(wage);
        // The estimate's wage is used as it stands. The labor entry has to be switched off before
        // the enable flags and ApplyAdjustments below read the set.
        m_adjustments.Labor.SetActive(false);
        break;
    case CraftInCostBook:
        if (m_adjustments.Labor.IsApplied()) {
            m_working.SetLaborRate(wage);
        } else {
            // The costbook wage stays only when it reproduces the line's unit labor cost.
            ParaParseStruct derived(m_working);
            derived.DeriveLaborRate(true);
            m_working.SetLaborRate(wage);
            // With 0.5 hours and a unit labor of 25.00, a costbook wage of 40.00 gives only 20.00,
            // so the copy with the derived wage of 50.00 replaces the working record.
            if (!EqualDecimal(derived.UnitLabor, m_working.UnitLabor, 2)) m_working = derived;
        }
        break;
    default:
        m_working.DeriveLaborRate(true);
        break;
    }
    m_enable[0] = !AbsoluteAndApplied(m_adjustments.Material);
    m_enable[1] = !AbsoluteAndApplied(m_adjustments.Labor);
    m_enable[2] = !AbsoluteAndApplied(m_adjustments.Equipment);
    m_enable[3] = true;
    if (!m_adjustmentsOff) m_working.ApplyAdjustments(m_adjustments);
    // From here on only m_current is edited; m_working stays as the baseline for StoreResult.
    m_current = m_working;
    m_current.RecalcUnitLabor(false, false);
}

// False when the owner is not an estimate document or the estimate has no wage for the craft.
bool CCostInfo::GetEstimateCraftWage(const std::string& craft, double& wage) const
{
    const CEstimateDocument* doc = AsEstimateDocument(static_cast<const CParagraphOwner*>(estimate));
    return doc && doc->GetCraftLaborRate(craft, wage);
}

// The costbooks are asked even when the estimate has the craft, because ShowCraftInfo needs their
// wage and description beside the estimate's wage.
int CCostInfo::LookupCraftWage(const std::string& craft, double& wage)
{
    const bool present = IsCostTextPresent(craft);
    double estimateWage = 0;
    const bool inEstimate = IsEstimateLine() && estimate && present && GetEstimateCraftWage(craft, estimateWage);
    double unadjusted = 0, adjusted = 0;
    std::string craftDescription, ignored;
    const bool inCostBook = present && OfferToCostBooks(craft, false, unadjusted, craftDescription);
    // If the adjusted rate cannot be had, the unadjusted one stands in. With 40.00 unadjusted and
    // 44.00 adjusted, the caller gets 40.00 and m_costBookWage 44.00; without the adjusted rate
    // both are 40.00.
    if (inCostBook && !OfferToCostBooks(craft, true, adjusted, ignored)) adjusted = unadjusted;
    m_costBookWage = inCostBook ? adjusted : 0.0;
    m_craftDescription = inCostBook ? craftDescription : std::string();
    if (inEstimate) {
        wage = estimateWage;
        return CraftInEstimate;
    }
    wage = inCostBook ? unadjusted : 0.0;
    return inCostBook ? CraftInCostBook : CraftNotFound;
}

// ---- exchange ----

bool CCostInfo::UpdateData(bool save)
{
    CDataExchange dx(*this, save);
    if (save) {
        description = GetFieldText(IDC_DESCRIPTION);
        title = GetFieldText(IDC_TITLE);
        extra = GetFieldText(IDC_PASTE_TITLE) == "1" ? 1 : 0;
        const std::string craft = GetFieldText(IDC_CRAFT);
        // A craft code that is too long fails the exchange, and m_current keeps its previous code.
        if (craft.size() > CraftLimit) {
            platform::ui::MessageBox("Please enter no more than " + std::to_string(CraftLimit) + " characters.");
            dx.Fail(IDC_CRAFT);
        } else {
            m_current.CraftCode = craft;
        }
    } else {
        SetFieldText(IDC_DESCRIPTION, description);
        SetFieldText(IDC_TITLE, title);
        SetFieldText(IDC_PASTE_TITLE, extra ? "1" : "0");
        SetFieldText(IDC_CRAFT, m_current.CraftCode);
    }
    DDX_Currency(dx, IDC_QUANTITY, m_current.Qty, 4, false, false);
    DDX_Currency(dx, IDC_WAGE, m_current.LaborRate, 2, true, true);
    DDX_Currency(dx, IDC_HOURS, m_current.UnitHours, 3, true, true);
    DDX_Currency(dx, IDC_MATERIAL, m_current.UnitMaterial, 2, true, true);
    DDX_Currency(dx, IDC_LABOR, m_current.UnitLabor, 2, true, true);
    DDX_Currency(dx, IDC_EQUIPMENT, m_current.UnitEquipment, 2, true, true);
    // Set before Total itself is exchanged, so the state follows the unit total held so far. A
    // failed exchange leaves it alone.
    if (!dx.Failed()) SetEnabled(IDC_TOTAL, m_enable[3] && IsTotalEditable());
    DDX_Currency(dx, IDC_TOTAL, m_current.UnitTotalOnly, 2, true, true);
    DDX_NumberDisplay(dx, IDC_TOTAL_HOURS, m_current.TotalHours, 2, true, true);
    DDX_NumberDisplay(dx, IDC_TOTAL_MATERIAL, m_current.TotalMaterial, 2, true, true);
    DDX_NumberDisplay(dx, IDC_TOTAL_LABOR, m_current.TotalLabor, 2, true, true);
    DDX_NumberDisplay(dx, IDC_TOTAL_EQUIPMENT, m_current.TotalEquipment, 2, true, true);
    DDX_NumberDisplay(dx, IDC_TOTAL_TOTAL, m_current.TotalTotalOnly, 2, true, true);
    if (dx.Failed()) return false;
    if (save) {
        // The typed unit passes through the combo, which supplies the name the record stores. This
        // is reached only when no field was refused.
        m_unitCombo.SetText(GetFieldText(IDC_UNITS));
        m_unitCombo.GetUnitName(m_current.Unit);
    } else {
        m_unitCombo.SelectUnit(m_current.Unit);
        SetFieldText(IDC_UNITS, m_current.Unit);
        FieldsChanged();
    }
    return true;
}

// ---- field notifications ----

void CCostInfo::OnFieldUpdate(int id)
{
    // Typing only stores the values; dependent values wait until the field is left, so half-typed
    // numbers do not rewrite other fields.
    switch (id) {
    case IDC_QUANTITY: case IDC_WAGE: case IDC_HOURS: case IDC_MATERIAL: case IDC_LABOR: case IDC_EQUIPMENT:
        UpdateData(true);
        break;
    default:
        break;
    }
}

void CCostInfo::OnFieldSetFocus(int id)
{
    if (id != IDC_WAGE && id != IDC_HOURS && id != IDC_LABOR && id != IDC_TOTAL) return;
    // OnFieldUpdate changes m_current while the user types, so the value on entry is kept below
    // for OnFieldKillFocus to tell an edit from merely passing through.
    UpdateData(true);
    if (id == IDC_WAGE) m_savedLaborRate = m_current.LaborRate;
    if (id == IDC_HOURS) m_savedUnitHours = m_current.UnitHours;
    if (id == IDC_LABOR) m_savedUnitLabor = m_current.UnitLabor;
}

void CCostInfo::OnFieldKillFocus(int id)
{
    // After OnOK or OnCancel, a late focus change must not alter the record.
    if (!m_active) return;
    // A refused text has shown its message; the handler goes on with the stored values, and
    // the reload puts the last valid value back.
    UpdateData(true);
    switch (id) {
    case IDC_QUANTITY:
        m_current.RecalcTotals(false);
        break;
    case IDC_WAGE:
        // An unchanged wage must not recompute unit labor, which could replace the stored amount
        // with a differently rounded one.
        if (m_current.LaborRate.GetValue() != m_savedLaborRate) {
            ShowCraftInfo();
            m_current.RecalcUnitLabor(false, true);
        }
        break;
    case IDC_HOURS:
        m_current.RecalcUnitLabor(true, true);
        break;
    case IDC_MATERIAL:
    case IDC_EQUIPMENT:
        m_current.RecalcTotals(true);
        break;
    case IDC_LABOR:
        if (m_current.UnitLabor.GetValue() != m_savedUnitLabor) {
            // For a unit labor of 30.00, an estimate line with a wage of 40.00 gets 0.75 hours,
            // while another line with 0.5 hours gets a wage of 60.00.
            if (IsEstimateLine()) {
                m_current.DeriveUnitHours(false); // the hours follow, the wage stays
            } else {
                m_current.DeriveLaborRate(false); // the wage follows, the hours stay
                ShowCraftInfo();
            }
            m_current.RecalcTotals(true);
        }
        break;
    default:
        break;
    }
    UpdateData(false);
}

void CCostInfo::OnCraftSetFocus()
{
    UpdateData(true);
    m_savedCraft = m_current.CraftCode;
}

void CCostInfo::OnCraftKillFocus() { CraftCheck(); }

void CCostInfo::OnCraftSelChange(const std::string& listText)
{
    // The choice must reach the field text first, because CraftCheck begins by reading the fields
    // and would bring the old code back.
    m_current.CraftCode = listText;
    UpdateData(false);
    CraftCheck();
}

void CCostInfo::CraftCheck()
{
    if (!m_active) return;
    UpdateData(true);
    // The code saved on entering the combo decides, so leaving it unchanged keeps a wage the user
    // typed.
    if (m_current.CraftCode != m_savedCraft) {
        double wage = 0;
        const int kind = LookupCraftWage(m_current.CraftCode, wage);
        if (kind == CraftInEstimate || kind == CraftInCostBook) {
            // In an estimate line the wage stays editable; elsewhere a wage found in the costbooks
            // is locked.
            SetEnabled(IDC_WAGE, IsEstimateLine());
            m_current.SetLaborRate(wage);
        } else {
            SetEnabled(IDC_WAGE, true);
            // For an unknown craft the wage is worked back from the unit labor cost.
            m_current.DeriveLaborRate(false);
        }
        ShowCraftInfo();
    }
    UpdateData(false);
}

void CCostInfo::ShowCraftInfo()
{
    // The costbook wage is of interest only where it differs from the wage in use: 45.004 beside
    // 45.00 stays hidden, 47.50 does not.
    if (m_costBookWage == 0.0 || CompareDecimal(m_costBookWage, m_current.LaborRate, 2) == 0) {
        SetShown(IDC_COSTBOOK_WAGE_LABEL, false);
        SetShown(IDC_COSTBOOK_WAGE, false);
    } else {
        CCurrency wage(m_costBookWage);
        SetFieldText(IDC_COSTBOOK_WAGE, wage.Format(2, true, false, true));
        if (IsEstimateLine() && AllowsWageAdjustment()) {
            SetShown(IDC_COSTBOOK_WAGE_LABEL, true);
            SetShown(IDC_COSTBOOK_WAGE, true);
        }
    }
    SetFieldText(IDC_CRAFT_DESCRIPTION, m_craftDescription);
    FieldsChanged();
}

void CCostInfo::ArrangeFields()
{
    if (IsEstimateLine() && !AllowsWageAdjustment())
        for (int id : {IDC_WAGE_LABEL, IDC_WAGE, IDC_COSTBOOK_WAGE, IDC_COSTBOOK_WAGE_LABEL}) SetShown(id, false);
    for (int id : {IDC_TITLE_LABEL, IDC_TITLE, IDC_PASTE_TITLE}) {
        SetShown(id, !title.empty());
        SetEnabled(id, !title.empty());
    }
    for (int id : {IDC_DESCRIPTION_LABEL, IDC_DESCRIPTION}) {
        SetShown(id, !description.empty());
        SetEnabled(id, !description.empty());
    }
    // Must come after the loops above, since it overrides them: these lines show the description
    // even when it is empty, keep the title read-only and have no quantity or extended totals.
    if (!IsEstimateLine()) {
        SetEnabled(IDC_TITLE, false);
        SetShown(IDC_PASTE_TITLE, false);
        for (int id : {IDC_DESCRIPTION_LABEL, IDC_DESCRIPTION}) {
            SetShown(id, true);
            SetEnabled(id, true);
        }
        for (int id : {IDC_QUANTITY_LABEL, IDC_QUANTITY, IDC_EXTENDED_HEADER, IDC_TOTAL_HOURS, IDC_TOTAL_MATERIAL,
                       IDC_TOTAL_LABOR, IDC_TOTAL_EQUIPMENT, IDC_TOTAL_TOTAL})
            SetShown(id, false);
        double rate = 0;
        std::string ignored;
        const bool known =
            IsCostTextPresent(m_current.CraftCode) && OfferToCostBooks(m_current.CraftCode, false, rate, ignored);
        // The same lock as in CraftCheck, applied here for the craft the line opens with.
        SetEnabled(IDC_WAGE, !known);
        // Of the lines outside estimates, only type 19 keeps the equipment fields.
        if (m_typeCode != 19)
            for (int id : {IDC_EQUIPMENT_LABEL, IDC_EQUIPMENT}) SetShown(id, false);
    }
    for (int i = 0; i < 4; ++i) SetEnabled(kCategoryEdits[i], m_enable[i]);
    FieldsChanged();
}

// ---- ending ----

int CCostInfo::OnOK()
{
    const int focused = GetFocusedControl();
    if (focused != IDOK_BUTTON) {
        // The pending field-leave handler runs before the record is taken.
        MoveFocusTo(IDOK_BUTTON);
        // The craft combo has its own leave handler. When no control has the focus, the id is 0
        // and OnFieldKillFocus only exchanges the fields.
        if (focused == IDC_CRAFT)
            OnCraftKillFocus();
        else
            OnFieldKillFocus(focused);
    }
    // Cleared only after the leave handler above, which does nothing once the dialog is inactive.
    m_active = false;
    UpdateData(true);
    ReleaseTakeoffDevice();
    // Written on OK only, so a cancelled dialog does not change the remembered panel state.
    settings.costInfoDialogMode = m_takeoffOpen ? 1 : 0;
    const int result = StoreResult();
    return IsEstimateLine() ? 1 : result;
}

void CCostInfo::OnCancel()
{
    m_active = false;
    ReleaseTakeoffDevice();
}

// Compares with m_working, not m_input, so adjustments and wages filled in at opening do not count
// as edits. A material cost of 100.00 shown as 110.00 and left so is unchanged, and the answer is
// 2.
int CCostInfo::StoreResult()
{
    m_changeBits = 0;
    m_result = m_current;
    bool changed = description != m_startDescription || title != m_startTitle;
    if (!changed) changed = !m_working.IsEquivalent(m_current);
    if (changed) m_changeBits |= ChangedAnything;
    if (!m_working.IsSameUnitCosts(m_current)) m_changeBits |= ChangedUnitCosts;
    if (!m_working.IsSameLaborRate(m_current)) m_changeBits |= ChangedLaborRate;
    return changed ? 1 : 2;
}

bool CCostInfo::StartCalculator(const std::string& program)
{
    if (TrimBlanksTabs(program).empty()) return false;
    platform::process::Process calculator;
    // The whole setting is one argument, so blanks in it do not split it into a program and
    // options.
    if (!calculator.Start({program})) return false;
    calculator.Detach();
    return true;
}

// ---- factory ----

CostInfoFactory SetCostInfoFactory(CostInfoFactory factory)
{
    // A moved-from function has an unspecified state, so the new factory is assigned straight
    // away.
    CostInfoFactory previous = std::move(CostInfoFactoryRef());
    CostInfoFactoryRef() = std::move(factory);
    // The forwarding function captures nothing and looks the factory up at each call. Installing
    // an empty factory also removes the cost lines' editor.
    if (CostInfoFactoryRef())
        SetCostLineEditorFactory([](int typeCode) -> std::unique_ptr<CCostLineEditor> { return CreateCostInfo(typeCode); });
    else
        SetCostLineEditorFactory(nullptr);
    return previous;
}

// Null when no factory is installed, so callers must check.
std::unique_ptr<CCostInfo> CreateCostInfo(int typeCode)
{
    const CostInfoFactory& f = CostInfoFactoryRef();
    return f ? f(typeCode) : nullptr;
}

// A limit of 0 means no limit. With a limit of 8, "1234567890" becomes "12345678", and shorter
// text is returned whole.
std::string TextAfterTruncatingPaste(const std::string& clipboardText, size_t limit)
{
    return limit == 0 ? clipboardText : clipboardText.substr(0, limit);
}
