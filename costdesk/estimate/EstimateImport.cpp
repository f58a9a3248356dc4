// The older text estimates: the line-numbered fixed-column text and the tab-separated "CES"
// table. Both build an ordinary estimate (column heading, the lines, the totals section and the
// "PVKEST" header) so that the next save writes a current estimate file.
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/file/read.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <list>

namespace ui = platform::ui;

namespace {

constexpr unsigned IDS_SUBTOTAL_PREFIX = 141;
constexpr unsigned IDS_NO_PRICES = 280;
constexpr const char* kSubtotalPrefix = "**Subtotal:";
constexpr const char* kNoPricesQuestion =
    "Either there is no active costbook, or the active costbook does not support price updates.  If you proceed "
    "with this import, there will be no prices.  Continue?";
constexpr const char* kCouldNotLoadCosts = "Could not load costs.";

std::string StringOr(unsigned id, const char* builtIn)
{
    std::string text = LoadEstimateString(id);
    return text.empty() ? std::string(builtIn) : text;
}

[[noreturn]] void BadSchema() { throw CArchiveException(CArchiveException::badSchema); }

std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Columns first..last of text: letters, digits, ".", blanks and "-", taken as they stand.
bool ReadTextField(std::string_view text, size_t first, size_t last, std::string& out)
{
    if (last >= text.size() || first > last) return false;
    const std::string_view field = text.substr(first, last - first + 1);
    for (char c : field)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != ' ' && c != '-') return false;
    out.assign(field);
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// One line of the file without its line feed (and the carriage return a text-mode read drops).
// A line longer than the limit is never split: the read stops with its first characters in line.
enum class LineRead { Line, End, TooLong };
LineRead ReadImportLine(CFile& file, std::string& line)
{
    line.clear();
    bool any = false;
    char buffer[512];
    for (;;) {
        const ULONGLONG position = file.GetPosition();
        const UINT got = file.Read(buffer, sizeof buffer);
        if (got == 0) break;
        any = true;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\n', got));
        const size_t take = end ? static_cast<size_t>(end - buffer) : got;
        line.append(buffer, take);
        if (line.size() > ImportLine::kMaxLineLength + 1) return LineRead::TooLong;
        if (end) {
            file.Seek(static_cast<LONGLONG>(position + take + 1), CFile::begin);
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > ImportLine::kMaxLineLength) return LineRead::TooLong;
    return any ? LineRead::Line : LineRead::End;
}

// The number (from 1) of the file's first line longer than an import line may be, 0 when none.
// Counted as ReadImportLine counts: the line feed and a carriage return before it left out.
size_t FirstOverlongLine(CFile& file)
{
    file.SeekToBegin();
    size_t number = 1;
    size_t length = 0;
    bool carriageReturn = false;
    char buffer[65536];
    for (UINT got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
        for (UINT i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                if (length - (carriageReturn ? 1 : 0) > ImportLine::kMaxLineLength) return number;
                ++number;
                length = 0;
                carriageReturn = false;
                continue;
            }
            ++length;
            carriageReturn = buffer[i] == '\r';
        }
        // Past the limit by two, no carriage return can bring it back.
        if (length > ImportLine::kMaxLineLength + 1) return number;
    }
    return length - (carriageReturn ? 1 : 0) > ImportLine::kMaxLineLength ? number : 0;
}

// Both imports refuse a file with a line longer than an estimate line can be, naming the line;
// a user exception, so that no second report follows.
[[noreturn]] void RefuseOverlongLine(const CEstimateDoc& doc, CFile& file, size_t number)
{
    const std::string& path = doc.m_loadingPath.empty() ? file.GetFilePath() : doc.m_loadingPath;
    const std::string text =
        ui::FormatString(LoadEstimateString(CEstimateDoc::IDS_IMPORT_LINE_TOO_LONG),
                         {std::to_string(number), path, std::to_string(ImportLine::kMaxLineLength)});
    ui::MessageBox(text, DocumentServices().GetAppTitle(), ui::MB_OK | ui::MB_ICONSTOP);
    throw CUserException();
}

CParagraph* NewParagraph(CEstimateDoc& doc, int type, const std::string& text)
{
    std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(type));
    paragraph->SetOwner(&doc);
    CParagraphDoc::SuspendUpdatesScope suspend(doc);
    paragraph->SetText(text);
    return paragraph.release();
}

// A file with more lines than an estimate can hold is refused with the estimate's own message
// (a user exception, so no second report follows).
void Append(CEstimateDoc& doc, CParagraph* paragraph)
{
    std::unique_ptr<CParagraph> owned(paragraph);
    if (!doc.CheckRoomFor(1)) throw CUserException();
    if (!doc.AppendParagraph(paragraph)) BadSchema();
    owned.release();
}

void AppendColumnHeading(CEstimateDoc& doc)
{
    Append(doc, NewParagraph(doc, 2, LoadEstimateString(CEstimateDoc::IDS_COLUMN_HEADING)));
}

// Called with the document's updates suspended: a line that tells its document of a change
// would recalculate the whole estimate once per line.
CParagraph* NewCostLine(CEstimateDoc& doc, const ParaParseStruct& record)
{
    std::unique_ptr<CParagraph> line(CParagraphPT_ESTCOST::CreateWithOwner(&doc));
    line->SetQuantity(1.0);
    line->SetCosts(&record, 1);
    return line.release();
}

// The common end: the archive header a save writes as a current estimate. The opener
// recalculates once, after the whole file is in.
void FinishImport(CEstimateDoc& doc)
{
    doc.m_archiveHeader.m_bytes.fill(0);
    std::memcpy(doc.m_archiveHeader.m_bytes.data(), "PVKEST", 6);
}

} // namespace

// ---- line-numbered text ----

ImportLine::ImportLine(std::string line) : m_line(std::move(line))
{
    if (!m_line.empty() && m_line.back() == '\n') m_line.pop_back();
}

bool ImportLine::Classify()
{
    m_kind = Invalid;
    if (m_line.size() < 8) return false;
    for (size_t i = 0; i < 7; ++i)
        if (!IsAsciiDigit(m_line[i])) return false;
    switch (m_line[7]) {
    case 'C': m_kind = CostLine; break;
    case 'T': m_kind = TextLine; break;
    case 'S': m_kind = Subtotal; break;
    case 'G': m_kind = Adjustments; break;
    default: return false;
    }
    return true;
}

std::string_view ImportLine::GetPayload() const
{
    return m_kind == Invalid ? std::string_view() : std::string_view(m_line).substr(8);
}

bool ImportLine::ReadNumberField(std::string_view text, size_t first, size_t last, double& out)
{
    out = 0;
    if (last >= text.size() || first > last) return false;
    std::string_view field = text.substr(first, last - first + 1);
    for (char c : field)
        if (!IsAsciiDigit(c) && c != '.' && c != ' ' && c != '-') return false;
    // As atof: leading blanks skipped, then the longest number; nothing readable is 0.
    const size_t start = field.find_first_not_of(' ');
    if (start == std::string_view::npos) return true;
    field.remove_prefix(start);
    double value = 0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    if (result.ec == std::errc()) out = value;
    return true;
}

bool ImportLine::ReadCostLine(ParaParseStruct& out) const
{
    if (m_kind != CostLine) return false;
    const std::string_view p = GetPayload();
    double qty, material, hours, labor, equipment, totalOnly;
    std::string unit, craft;
    if (!ReadNumberField(p, 0, 5, qty) || !ReadTextField(p, 6, 14, unit) || !ReadNumberField(p, 15, 26, material) ||
        !ReadTextField(p, 29, 30, craft) || !ReadNumberField(p, 32, 35, hours) ||
        !ReadNumberField(p, 36, 47, labor) || !ReadNumberField(p, 48, 59, equipment) ||
        !ReadNumberField(p, 60, 71, totalOnly))
        return false;
    out.Clear();
    out.Qty = qty;
    out.Unit = unit;
    out.UnitMaterial = material;
    out.CraftCode = craft;
    out.UnitHours = hours;
    out.UnitLabor = labor;
    out.UnitEquipment = equipment;
    out.UnitTotalOnly = totalOnly;
    double rate = 0;
    if (p.size() > 72 && p[72] == '*' && ReadNumberField(p, 73, 78, rate)) {
        out.LaborRate = rate;
        return true;
    }
    out.LaborRate = hours != 0 ? labor / hours : 0.0;
    return true;
}

bool ImportLine::ReadSubtotal(std::string& caption) const
{
    if (m_kind != Subtotal) return false;
    const std::string prefix = StringOr(IDS_SUBTOTAL_PREFIX, kSubtotalPrefix);
    const std::string_view p = GetPayload();
    if (!StartsWithNoCase(p, prefix)) return false;
    caption = Trim(p.substr(prefix.size()));
    return true;
}

bool ImportLine::ReadAdjustments(Percents& out) const
{
    if (m_kind != Adjustments) return false;
    const std::string_view p = GetPayload();
    Percents read;
    if (!ReadNumberField(p, 0, 5, read.overhead) || !ReadNumberField(p, 6, 11, read.profit) ||
        !ReadNumberField(p, 14, 20, read.hours) || !ReadNumberField(p, 21, 27, read.material) ||
        !ReadNumberField(p, 28, 34, read.labor) || !ReadNumberField(p, 35, 41, read.equipment) ||
        !ReadNumberField(p, 42, 48, read.totalOnly))
        return false;
    out = read;
    return true;
}

void ImportTextEstimate(CEstimateDoc& doc, CFile& file)
{
    CParagraphDoc::SuspendUpdatesScope suspend(doc);
    file.SeekToBegin();
    AppendColumnHeading(doc);
    int count = 0;
    std::string text;
    size_t number = 0;
    for (LineRead read; (read = ReadImportLine(file, text)) != LineRead::End;) {
        // A file that grew past the bound while read stops there.
        if (++number > ImportLine::kMaxLines)
            throw platform::file::DescribedFileException(CFileException::genericException, EFBIG, file.GetFilePath(),
                                 std::string("too large for an ") + ImportLine::kFormatName + " (more than " +
                                     std::to_string(ImportLine::kMaxLines) + " lines, at most " +
                                     std::to_string(ImportLine::kMaxLines) + ")");
        ImportLine line(std::move(text));
        if (!line.Classify()) BadSchema();
        if (read == LineRead::TooLong) RefuseOverlongLine(doc, file, number);
        switch (line.GetKind()) {
        case ImportLine::CostLine: {
            ParaParseStruct record;
            if (!line.ReadCostLine(record)) BadSchema();
            Append(doc, NewCostLine(doc, record));
            break;
        }
        case ImportLine::TextLine: Append(doc, NewParagraph(doc, 0, std::string(line.GetPayload()))); break;
        case ImportLine::Subtotal: {
            std::string caption;
            if (!line.ReadSubtotal(caption)) BadSchema();
            Append(doc, NewParagraph(doc, 22, caption));
            break;
        }
        default: {
            ImportLine::Percents percents;
            if (!line.ReadAdjustments(percents)) BadSchema();
            doc.m_columnAdjustments.SetPercents(percents.equipment, percents.labor, percents.hours,
                                                percents.material, percents.totalOnly);
            doc.m_markups.m_profit = percents.profit;
            doc.m_markups.m_overhead = percents.overhead;
            continue;
        }
        }
        ++count;
    }
    if (count == 0) BadSchema();
    doc.AppendTotalsSection();
    FinishImport(doc);
}

// ---- the tab-separated table ----

namespace {

const char* const kSeparator =
    "===========================================================================";

struct TableColumns {
    unsigned lineType, description, quantity, skuKey, sku, hours, crew, units;
};

// The section being built under a DROPHEADING: its title lines and lines with a SKU (list A),
// its lines without one (list B), and the cost line waiting for its place.
class DelimitedImportSection {
public:
    DelimitedImportSection(CEstimateDoc& doc, std::string matrixIdText, const LaborTable* labor)
        : m_doc(doc), m_matrixIdText(std::move(matrixIdText)), m_labor(labor)
    {
    }

    bool IsOpen() const { return m_open; }
    void Open(const std::string& title)
    {
        m_open = true;
        m_title = title;
        m_lineState = 0;
        m_listA.emplace_back(NewParagraph(m_doc, 0, kSeparator));
        m_listA.emplace_back(NewParagraph(m_doc, 0, title));
        m_listA.emplace_back(NewParagraph(m_doc, 0, kSeparator));
    }
    // A text line of the section, among the lines of the last cost row's kind.
    void AddText(const std::string& text)
    {
        (m_lineState == 2 ? m_listB : m_listA).emplace_back(NewParagraph(m_doc, 0, text));
    }
    void AddCostLine(const CDelimitedArray& table, unsigned row, const TableColumns& columns);
    void ParkCostLine()
    {
        if (!m_pending) return;
        (m_lineState == 2 ? m_listB : m_listA).push_back(std::move(m_pending));
    }
    // Appends the section to the document and closes it; the paragraphs appended.
    int Flush();

private:
    CEstimateDoc& m_doc;
    std::string m_matrixIdText;
    const LaborTable* m_labor;
    bool m_open = false;
    int m_lineState = 0;
    std::string m_title;
    std::list<std::unique_ptr<CParagraph>> m_listA, m_listB;
    std::unique_ptr<CParagraph> m_pending;
};

void DelimitedImportSection::AddCostLine(const CDelimitedArray& table, unsigned row, const TableColumns& c)
{
    ParkCostLine();
    auto cell = [&](unsigned column) { return Trim(table.RowCol(row, column)); };
    std::string text = cell(c.description);
    const std::string sku = cell(c.sku);
    if (!sku.empty()) {
        text += " SKU " + sku;
        m_lineState = 1;
    } else {
        m_lineState = 2;
    }
    AddText(text);

    ParaParseStruct record;
    record.Clear();
    record.Qty = ParseMoney(cell(c.quantity));
    record.TotalHours = ParseMoney(cell(c.hours));
    // A quantity of 0 (or one so small the division overflows) gives no hours per unit rather
    // than an infinite or undefined figure.
    const double unitHours = record.Qty != 0.0 ? record.TotalHours / record.Qty : 0.0;
    record.UnitHours = std::isfinite(unitHours) ? RoundDecimal(unitHours, 3) : 0.0;
    record.CraftCode = cell(c.crew);
    record.Unit = cell(c.units);
    if (m_labor) {
        if (const LaborTableEntry* entry = m_labor->Find(record.CraftCode))
            record.LaborRate = RoundDecimal(entry->rate * 0.0001, 4);
    }

    std::unique_ptr<CParagraph> line(CParagraphPT_ESTCOST::CreateWithOwner(&m_doc));
    line->SetQuantity(1.0);
    // A SKU key that would close or open a group of the attribute text is left out, so the cell
    // cannot add or change attributes; the line is kept without it.
    const std::string skuKey = cell(c.skuKey);
    std::string attributes = "MATRIXID(" + m_matrixIdText + ")";
    if (skuKey.find_first_of("();[]\"") == std::string::npos) attributes += ";SKUKEY(" + skuKey + ")";
    CParagraphAttributes parsed;
    if (parsed.Parse(attributes) == CParagraphAttributes::ParseOk) line->SetAttributes(parsed);
    record.RecalcUnitLabor(false, false);
    line->SetCosts(&record, 1);
    m_pending = std::move(line);
}

int DelimitedImportSection::Flush()
{
    if (!m_open) return 0;
    ParkCostLine();
    int appended = 0;
    for (auto* list : {&m_listA, &m_listB}) {
        while (!list->empty()) {
            Append(m_doc, list->front().release());
            list->pop_front();
            ++appended;
        }
    }
    Append(m_doc, NewParagraph(m_doc, 0, std::string()));
    Append(m_doc, NewParagraph(m_doc, 22, m_title));
    m_open = false;
    m_lineState = 0;
    return appended + 2;
}

} // namespace

void ImportDelimitedEstimate(CEstimateDoc& doc, CFile& file)
{
    CParagraphDoc::SuspendUpdatesScope suspend(doc);
    file.SeekToBegin();
    AppendColumnHeading(doc);

    CLSID matrixId{};
    const LaborTable* labor = nullptr;
    const bool haveBook = DocumentServices().GetActiveCostBook(matrixId, labor);
    const std::string matrixIdText = haveBook ? CStringFromCLSID(matrixId) : std::string();
    if (!haveBook) labor = nullptr;

    // The file is known to be a table before anything about its prices is asked.
    CDelimitedArray table;
    table.SetFileLimit(ImportLine::kMaxFileBytes, std::string("an ") + ImportLine::kFormatName);
    if (FAILED(table.LoadFromFileA(file, 1, '\t', 0, false))) BadSchema();
    for (const char* name : {"LINETYPE", "CES DESCRIPTION", "CES QUANTITY", "SkuKey", "Sku"})
        if (!table.HasColumn(name)) BadSchema();
    if (const size_t number = FirstOverlongLine(file)) RefuseOverlongLine(doc, file, number);

    if (!haveBook || matrixId == CLSID{}) {
        if (ui::MessageBox(StringOr(IDS_NO_PRICES, kNoPricesQuestion), DocumentServices().GetAppTitle(),
                           ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDNO)
            throw CUserException();
    }
    const TableColumns columns{table.GetCol("LINETYPE"),     table.GetCol("CES DESCRIPTION"),
                               table.GetCol("CES QUANTITY"), table.GetCol("SkuKey"),
                               table.GetCol("Sku"),          table.GetCol("CES MANHOURS"),
                               table.GetCol("CES CREW CODE"), table.GetCol("CES UNITS")};

    DelimitedImportSection section(doc, matrixIdText, labor);
    bool afterHeading = false;
    int count = 0;
    auto appendCounted = [&](const std::string& text) {
        Append(doc, NewParagraph(doc, 0, text));
        ++count;
    };
    const CDelimitedArray& rows = table;
    for (unsigned row = 0; row < rows.GetSize(); ++row) {
        const std::string& kind = rows.RowCol(row, columns.lineType);
        auto is = [&](const char* name) { return platform::EqualNoCase(kind, name); };
        std::string description = Trim(rows.RowCol(row, columns.description));
        if (is("SPACE") || is("TEXT")) {
            if (is("SPACE")) description.clear();
            if (afterHeading) appendCounted(kSeparator);
            if (section.IsOpen())
                section.AddText(description);
            else
                appendCounted(description);
        } else if (is("HEADING")) {
            if (section.IsOpen()) count += section.Flush();
            if (!afterHeading) appendCounted(kSeparator);
            appendCounted(description);
            afterHeading = true;
            continue;
        } else if (is("DROPHEADING")) {
            if (afterHeading) appendCounted(kSeparator);
            if (section.IsOpen()) count += section.Flush();
            section.Open(description);
        } else if (is("COSTLINE")) {
            if (section.IsOpen()) section.AddCostLine(rows, row, columns);
        } else {
            continue;
        }
        afterHeading = false;
    }
    count += section.Flush();
    if (count == 0) BadSchema();
    doc.AppendTotalsSection();

    CActiveMatrixMap matrices;
    if (!DocumentServices().CollectActiveMatrices(matrices))
        ui::MessageBox(kCouldNotLoadCosts, DocumentServices().GetAppTitle(), ui::MB_OK);
    for (POSITION pos = doc.GetHeadPosition(); pos;)
        doc.GetNext(pos)->UpdateFactors(&matrices);
    doc.Recalculate(0);
    matrices.RemoveAll();
    FinishImport(doc);
}
