// The job-cost text of an estimate and its hand-off to the job-cost program.
//
// The text is read by the job-cost side line by line and field by field: every field ends in
// "|" and every line in CR LF, so a "|", CR or LF inside a text field would shift the reader's
// fields; such characters are written as blanks. Writing the text reads the estimate only.
#include "costdesk/estimate/EstimateDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;

namespace {

enum : int { T_SMKR = 22, T_OVHD = 23, T_PROF = 24, T_ETTL = 27, T_SUBT = 33, T_TAXM = 34, T_EGT = 39, T_CTIN = 42 };

const char kHeaderColumns[] = "LaborRate|Per Unit|CraftCode|UnitHours|Unit|UnitMaterial|UnitLabor|UnitEquipment|"
                              "UnitTotal|Qty|CraftCode|TotalHours|Unit|TotalMaterial|TotalLabor|TotalEquipment|Total|";

// Four decimals, no separators, trailing zeros kept, clamped at the money limits. One value
// object keeps its text buffer from call to call (a text has tens of thousands of numbers).
const std::string& Number(double value)
{
    static thread_local CCurrency money;
    money = value;
    return money.Format(4, false, false, true);
}

// A copy, for expressions that format several numbers at once.
std::string NumberText(double value) { return Number(value); }

std::string TextField(const std::string& text)
{
    std::string field = text;
    for (char& c : field)
        if (c == '|' || c == '\r' || c == '\n') c = ' ';
    return field;
}

void AppendRecord(std::string& out, const ParaParseStruct& r)
{
    const std::string craft = TextField(r.CraftCode);
    const std::string unit = TextField(r.Unit);
    auto number = [&out](double value) {
        out += Number(value);
        out += '|';
    };
    auto text = [&out](const std::string& value) {
        out += value;
        out += '|';
    };
    number(r.LaborRate);
    text("Per Unit");
    text(craft);
    number(r.UnitHours);
    text(unit);
    number(r.UnitMaterial);
    number(r.UnitLabor);
    number(r.UnitEquipment);
    number(r.UnitTotalOnly);
    number(r.Qty);
    text(craft);
    number(r.TotalHours);
    text(unit);
    number(r.TotalMaterial);
    number(r.TotalLabor);
    number(r.TotalEquipment);
    number(r.TotalTotalOnly);
}

// The fixed file version of a file, compared as two 32-bit halves.
bool VersionAtLeast(const std::string& path, DWORD wantedMS, DWORD wantedLS)
{
    DWORD ms = 0, ls = 0;
    if (path.empty() || !GetVersionInfoOfFile(path, ms, ls)) return false;
    return ms > wantedMS || (ms == wantedMS && ls >= wantedLS);
}

bool IsWebAddress(const std::string& text)
{
    return StartsWithProtocol(text, "http://") || StartsWithProtocol(text, "https://");
}

} // namespace

void CEstimateDoc::WriteJobCostExport(std::string& out, BOOL adjusted) const
{
    out.clear();
    out += "KEYLINE|";
    out += adjusted ? "ADJUSTED|" : "NOT ADJUSTED|";
    out += kHeaderColumns;
    out += "\r\n";

    double equipment, labor, hours, material, totalOnly;
    m_columnAdjustments.GetRoundedPercents(equipment, labor, hours, material, totalOnly);
    auto factor = [](double percent) { return NumberText(RoundDecimal(percent * 0.01 + 1.0, 4)); };
    out += "ADJUSTMENTS|HRS|" + factor(hours) + "|MAT|" + factor(material) + "|LAB|" + factor(labor) + "|EQP|" +
           factor(equipment) + "|TOT|" + factor(totalOnly) + "|\r\n";
    out += "MARKUPS|OVERHEAD|" + NumberText(m_markups.m_overhead) + "|PROFIT|" + NumberText(m_markups.m_profit) +
           "|\r\n";
    const double* rates = m_taxRates.m_rates;
    out += "TAXES|CONTRACT|" + NumberText(rates[CTaxRates::Contract]) + "|MAT|" +
           NumberText(rates[CTaxRates::Materials]) + "|LAB|" + NumberText(rates[CTaxRates::Labor]) + "|EQP|" +
           NumberText(rates[CTaxRates::Equipment]) + "|SUB|" + NumberText(rates[CTaxRates::Subcontract]) + "|\r\n";

    static const ParaParseStruct kEmpty;
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        const CParagraph* p = m_paragraphs.GetNext(pos);
        const int type = p->GetType();
        out += ParagraphTypeTag(type);
        out += '|';
        if (!ParagraphTypeHasCosts(type)) {
            out += TextField(p->GetText());
            out += "\r\n";
            continue;
        }
        const ParaParseStruct& stored = p->GetCostRecord() ? *p->GetCostRecord() : kEmpty;
        ParaParseStruct record;
        switch (type) {
        case T_SMKR:
            record = stored;
            if (adjusted) ApplyColumnAdjustmentsToLine(record);
            break;
        case T_OVHD: ComputeOverhead(adjusted, record); break;
        case T_PROF: ComputeProfit(adjusted, record); break;
        case T_ETTL: ComputeEstimateTotal(adjusted, record); break;
        case T_CTIN: ComputeContingency(adjusted, record); break;
        case T_SUBT:
            record = stored;
            if (adjusted) ApplyColumnAdjustments(record, 0);
            record.TotalTotalOnly =
                ((record.TotalEquipment + record.TotalMaterial) + record.TotalLabor) + record.TotalTotalOnly;
            break;
        default:
            if (type >= T_TAXM && type <= T_EGT) {
                record = stored;
                record.TotalTotalOnly = ComputeTax(adjusted, type);
            } else {
                record = p->GetCosts();
                if (adjusted) ApplyColumnAdjustments(record, 1);
            }
            break;
        }
        AppendRecord(out, record);
        if (type == T_SMKR) out += TextField(p->GetText());
        out += "\r\n";
    }
}

HRESULT LaunchJobCostBridge(const std::string& estimatePath)
{
    // The registered libraries themselves and the job-cost program beside the estimate reader,
    // checked by their version records; none of them is loaded.
    std::string converter;
    if (FAILED(ProgIdtoInprocServerPath("FormatShift.OleEstimateConverter", converter))) return E_FAIL;
    if (!VersionAtLeast(converter, 0x00020000, 0x00000013)) return E_FAIL;
    std::string reader;
    HRESULT hr = ProgIdtoInprocServerPath("EstReader.QLTconverter", reader);
    if (FAILED(hr)) return hr;
    if (!VersionAtLeast(reader, 0x00010000, 0x00000003)) return E_FAIL;
    std::string program = reader;
    BuildPathName(program, "QLT.EXE", 0x3C);
    program = platform::process::FindProgram(program);
    if (!VersionAtLeast(program, 0x00010000, 0x00000003)) return E_FAIL;
    platform::process::Process process;
    if (!process.Start({program, estimatePath})) return E_FAIL;
    // The job-cost program runs on its own; nobody waits for it.
    process.Detach();
    return S_OK;
}

void CEstimateDoc::OnSendToJobCost()
{
    if (FAILED(SaveEstimate())) return;
    if (SUCCEEDED(LaunchJobCostBridge(GetPathName()))) return;
    CDocumentServices& services = DocumentServices();
    const std::string page = services.GetMachineProfileString("WWW-Links", "QltDownloadPage", std::string());
    if (IsWebAddress(page)) {
        std::string question;
        FormatString(question, LoadEstimateString(IDS_QLT_TOO_OLD).c_str(), page.c_str());
        if (ui::MessageBox(question, services.GetAppTitle(), ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES &&
            services.ConfirmWebConnect())
            SurfThisLink(page);
        return;
    }
    ui::MessageBox(LoadEstimateString(IDS_QLT_NOT_STARTED), services.GetAppTitle(), ui::MB_OK | ui::MB_ICONSTOP);
}
