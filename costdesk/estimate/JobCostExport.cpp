// The job-cost text of an estimate and its hand-off to the job-cost program.
//
// The text is read by the job-cost side line by line and field by field: every field ends in
// "|" and every line in CR LF, so a "|", CR or LF inside a text field would shift the reader's
// fields; such characters are written as blanks. Writing the text reads the estimate only.
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateLineTypes.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/CostAmounts.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/ParagraphTypes.h"
#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace ui = platform::ui;

namespace {

using namespace estimate_lines;

const char kHeaderColumns[] = "LaborRate|Per Unit|CraftCode|UnitHours|Unit|UnitMaterial|UnitLabor|UnitEquipment|"
                              "UnitTotal|Qty|CraftCode|TotalHours|Unit|TotalMaterial|TotalLabor|TotalEquipment|Total|";

// A text field's bytes as the reader splits it: "|", CR and LF become blanks, any other byte stays.
constexpr auto kFieldBytes = [] {
    std::array<char, 256> bytes{};
    for (int c = 0; c < 256; ++c) bytes[c] = c == '|' || c == '\r' || c == '\n' ? ' ' : static_cast<char>(c);
    return bytes;
}();

// A value's text in the job-cost text: four decimals, no separators, trailing zeros kept, whatever
// its size. The screen's clamp texts (">999,999,999.99") are for the screen: the reader takes the
// estimate's figures from this text, so they are written in full. Writes at most
// kMoneyTextCapacity bytes; a value too long for them (10^58 and more) is written as "overflow",
// which the reader refuses rather than take.
size_t FigureText(double value, char* out)
{
    if (!(value > 999999999.99 || value < -99999999.99)) return JobCostMoneyText(value, out);
    if (const size_t n = MoneyTextTo(value, 4, false, true, true, out)) return n;
    const std::string text = CCurrency(value).Format(4, false, true, true);
    if (text.size() > kMoneyTextCapacity) {
        std::memcpy(out, "overflow", 8);
        return 8;
    }
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

// FigureText of tenThousandths / 10^4, from the whole number itself.
size_t UnitsText(int64_t tenThousandths, char* out)
{
    if (tenThousandths <= 9999999999900 && tenThousandths >= -999999999900)
        return JobCostUnitsText(tenThousandths, out);
    size_t n = 0;
    uint64_t magnitude = tenThousandths < 0 ? 0 - static_cast<uint64_t>(tenThousandths)
                                            : static_cast<uint64_t>(tenThousandths);
    if (tenThousandths < 0) out[n++] = '-';
    n = static_cast<size_t>(std::to_chars(out + n, out + kMoneyTextCapacity, magnitude / 10000).ptr - out);
    const auto fraction = static_cast<unsigned>(magnitude % 10000);
    out[n++] = '.';
    for (unsigned scale = 1000; scale > 0; scale /= 10) out[n++] = static_cast<char>('0' + fraction / scale % 10);
    return n;
}

// Bytes a field's writing may set past its end (room for them is made with the field's).
constexpr size_t kFieldOverrun = 16;

// text as a field's bytes at to; returns the end. Sixteen bytes at a time: a string's storage
// holds at least sixteen bytes from its start (the short-string buffer, or a heap block for more
// than fifteen), so a short text is read and written as one block, whose bytes past the text's
// end are left beyond the returned end (at most kFieldOverrun of them).
char* FieldBytesTo(char* to, const std::string& text)
{
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_DEBUG)
    using Block = char __attribute__((vector_size(16)));
    const auto translate = [](const char* from, char* out) {
        Block v;
        std::memcpy(&v, from, sizeof v);
        const Block split = (v == '|') | (v == '\r') | (v == '\n');
        v = (v & ~split) | ((Block{} + ' ') & split);
        std::memcpy(out, &v, sizeof v);
    };
    const char* from = text.data();
    const size_t n = text.size();
    if (n <= 16) {
        translate(from, to);
        return to + n;
    }
    for (size_t at = 0; at + 16 < n; at += 16) translate(from + at, to + at);
    translate(from + n - 16, to + n - 16);
    return to + n;
#else
    for (const char c : text) *to++ = kFieldBytes[static_cast<unsigned char>(c)];
    return to;
#endif
}

// Writes a text into a string: the bytes are put together in a small buffer, which stays in the
// cache, and appended to the string (reserved for the expected size) a buffer at a time, so that
// the string's memory is written once. Room made beyond the buffer is made in the string itself.
class TextWriter {
public:
    TextWriter(std::string& text, size_t expected) : m_text(text), m_stage(new char[kStage])
    {
        m_text.clear();
        m_text.reserve(expected);
    }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Room for n more bytes at the end, taken by Advance.
    char* Room(size_t n)
    {
        if (m_used + n <= kStage) return m_stage.get() + m_used;
        Flush();
        if (n <= kStage) return m_stage.get();
        m_directRoom = n;
        m_text.resize(m_text.size() + n);
        return m_text.data() + m_text.size() - n;
    }
    // Takes n bytes written at Room() as written.
    void Advance(size_t n)
    {
        if (m_directRoom == 0) {
            m_used += n;
            return;
        }
        m_text.resize(m_text.size() - (m_directRoom - n));
        m_directRoom = 0;
    }
    void Put(const char* bytes, size_t n)
    {
        std::memcpy(Room(n), bytes, n);
        Advance(n);
    }
    void Put(std::string_view bytes) { Put(bytes.data(), bytes.size()); }
    // Put for bytes of any length: a long run goes to the string in one copy.
    void PutRun(const char* bytes, size_t n)
    {
        if (n < kStage / 2) return Put(bytes, n);
        Flush();
        m_text.append(bytes, n);
    }
    void Put(char c)
    {
        *Room(1) = c;
        Advance(1);
    }
    // FigureText, then "|".
    void PutNumber(double value)
    {
        char* to = Room(kMoneyTextCapacity + 1);
        const size_t n = FigureText(value, to);
        to[n] = '|';
        Advance(n + 1);
    }
    // A text field as the reader splits it: "|", CR and LF become blanks.
    void PutTextField(const std::string& text)
    {
        FieldBytesTo(Room(text.size() + kFieldOverrun), text);
        Advance(text.size());
    }
    // Copies the bytes this text holds at [from, to) to the end of out, another writer.
    void CopyTo(TextWriter& out, size_t from, size_t to) const
    {
        const size_t kept = m_text.size();
        if (from < kept) {
            const size_t end = std::min(to, kept);
            out.PutRun(m_text.data() + from, end - from);
            from = end;
        }
        if (from < to) out.PutRun(m_stage.get() + (from - kept), to - from);
    }

    // Whether the bytes this text holds at [from, to) are bytes[0, n).
    bool Holds(size_t from, size_t to, const char* bytes, size_t n) const
    {
        if (to - from != n) return false;
        const size_t kept = m_text.size();
        if (from < kept) {
            const size_t end = std::min(to, kept);
            if (std::memcmp(m_text.data() + from, bytes, end - from) != 0) return false;
            bytes += end - from;
            from = end;
        }
        return from >= to || std::memcmp(m_stage.get() + (from - kept), bytes, to - from) == 0;
    }

    size_t Size() const { return m_text.size() + m_used; }
    void Finish() { Flush(); }

private:
    void Flush()
    {
        m_text.append(m_stage.get(), m_used);
        m_used = 0;
    }

    static constexpr size_t kStage = 32 * 1024;
    std::string& m_text;
    std::unique_ptr<char[]> m_stage;
    size_t m_used = 0;       // bytes in the buffer
    size_t m_directRoom = 0; // room made in the string itself, until Advance
};

// Bytes of one text to be copied to the end of another: adjacent ranges are joined, so that a run
// of lines the same in both texts is copied at once, when a byte of the other's own is due.
class PendingCopy {
public:
    PendingCopy(const TextWriter& from, TextWriter& to) : m_from(from), m_to(to) {}
    void Add(size_t from, size_t to)
    {
        if (from != m_end) {
            Flush();
            m_begin = from;
        }
        m_end = to;
    }
    // The bytes pending: [Begin(), End()) of the text copied from.
    const TextWriter& From() const { return m_from; }
    size_t Begin() const { return m_begin; }
    size_t End() const { return m_end; }
    // Copies what is pending; the other text's own bytes may follow.
    TextWriter& Flush()
    {
        if (m_begin < m_end) m_from.CopyTo(m_to, m_begin, m_end);
        m_begin = m_end;
        return m_to;
    }

private:
    const TextWriter& m_from;
    TextWriter& m_to;
    size_t m_begin = 0, m_end = 0;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr std::string_view kPerUnit = "Per Unit|";

// The 17 fields of a record in their order: a value, a text member or a fixed text (kPerUnit). A
// value's amount is its index in CostAmounts (-1 for the labor rate, which has none).
struct RecordField {
    CCurrency ParaParseStruct::*number;
    std::string ParaParseStruct::*text;
    const char* literal;
    int amount;
};
constexpr RecordField kRecordFields[] = {
    {&ParaParseStruct::LaborRate, nullptr, nullptr, -1},
    {nullptr, nullptr, kPerUnit.data(), -1},
    {nullptr, &ParaParseStruct::CraftCode, nullptr, -1},
    {&ParaParseStruct::UnitHours, nullptr, nullptr, CostAmounts::UnitHours},
    {nullptr, &ParaParseStruct::Unit, nullptr, -1},
    {&ParaParseStruct::UnitMaterial, nullptr, nullptr, CostAmounts::UnitMaterial},
    {&ParaParseStruct::UnitLabor, nullptr, nullptr, CostAmounts::UnitLabor},
    {&ParaParseStruct::UnitEquipment, nullptr, nullptr, CostAmounts::UnitEquipment},
    {&ParaParseStruct::UnitTotalOnly, nullptr, nullptr, CostAmounts::UnitTotalOnly},
    {&ParaParseStruct::Qty, nullptr, nullptr, CostAmounts::Qty},
    {nullptr, &ParaParseStruct::CraftCode, nullptr, -1},
    {&ParaParseStruct::TotalHours, nullptr, nullptr, CostAmounts::TotalHours},
    {nullptr, &ParaParseStruct::Unit, nullptr, -1},
    {&ParaParseStruct::TotalMaterial, nullptr, nullptr, CostAmounts::TotalMaterial},
    {&ParaParseStruct::TotalLabor, nullptr, nullptr, CostAmounts::TotalLabor},
    {&ParaParseStruct::TotalEquipment, nullptr, nullptr, CostAmounts::TotalEquipment},
    {&ParaParseStruct::TotalTotalOnly, nullptr, nullptr, CostAmounts::TotalTotalOnly},
};
constexpr size_t kFieldCount = sizeof kRecordFields / sizeof kRecordFields[0];

// Where each field of a record's text starts, and where the last one ends.
using FieldOffsets = size_t[kFieldCount + 1];

// A text field as the reader splits it ("|", CR and LF become blanks), then "|".
char* TextFieldTo(char* to, const std::string& text)
{
    to = FieldBytesTo(to, text);
    *to++ = '|';
    return to;
}

// A value's field: FigureText, then "|".
char* NumberFieldTo(char* to, double value)
{
    const size_t n = FigureText(value, to);
    to[n] = '|';
    return to + n + 1;
}

// NumberFieldTo for the value nearest to tenThousandths / 10^4, from the whole number.
char* UnitsFieldTo(char* to, int64_t tenThousandths)
{
    const size_t n = UnitsText(tenThousandths, to);
    to[n] = '|';
    return to + n + 1;
}

// Writes the record's fields, noting where each starts. The room for the whole record is made
// once: every field's most, a value's writing taking kMoneyTextCapacity bytes. units: r's amounts
// in ten-thousandths, when known, which are written from them.
void PutRecord(TextWriter& out, const ParaParseStruct& r, const ParaParseStruct& texts, FieldOffsets& offsets,
               const CostTenThousandths& units)
{
    const size_t room =
        12 * (kMoneyTextCapacity + 1) + 2 * (texts.CraftCode.size() + texts.Unit.size() + 2) + 16 + kFieldOverrun;
    const size_t base = out.Size();
    char* const begin = out.Room(room);
    char* to = begin;
    // Unrolled, each field's kind and member are known where it is written.
#pragma GCC unroll 17
    for (size_t i = 0; i < kFieldCount; ++i) {
        const RecordField& field = kRecordFields[i];
        offsets[i] = base + static_cast<size_t>(to - begin);
        if (field.number) {
            to = units.known && field.amount >= 0 ? UnitsFieldTo(to, units.v[field.amount])
                                                  : NumberFieldTo(to, (r.*field.number).GetValue());
        } else if (field.text) {
            to = TextFieldTo(to, texts.*field.text);
        } else {
            std::memcpy(to, kPerUnit.data(), kPerUnit.size());
            to += kPerUnit.size();
        }
    }
    offsets[kFieldCount] = base + static_cast<size_t>(to - begin);
    out.Advance(static_cast<size_t>(to - begin));
}

// The adjusted text's line of a record from the plain text's line of ref (at [lineStart, lineEnd)
// in plain, its fields at refOffsets): the same bytes, but for the fields whose value or text
// differs from ref's, which are written anew. A field's text depends on its value alone. The texts
// of r and ref are those of rTexts and refTexts.
void PutLineFrom(PendingCopy& fromPlain, const ParaParseStruct& r, const ParaParseStruct& rTexts,
                 const ParaParseStruct& ref, const ParaParseStruct& refTexts, const FieldOffsets& refOffsets,
                 size_t lineStart, size_t lineEnd)
{
    const bool sameTexts = &rTexts == &refTexts;
    const bool sameCraft = sameTexts || rTexts.CraftCode == refTexts.CraftCode;
    const bool sameUnit = sameTexts || rTexts.Unit == refTexts.Unit;
    size_t copied = lineStart; // plain's bytes up to here are in out, or pending
#pragma GCC unroll 17
    for (size_t i = 0; i < kFieldCount; ++i) {
        const RecordField& field = kRecordFields[i];
        if (field.literal) continue;
        if (field.number ? SameBits((r.*field.number).GetValue(), (ref.*field.number).GetValue())
                         : field.text == &ParaParseStruct::CraftCode ? sameCraft : sameUnit)
            continue;
        if (field.number) {
            // A value whose text is the plain line's stays in the run copied from it.
            char text[kMoneyTextCapacity + 1];
            const size_t n = static_cast<size_t>(NumberFieldTo(text, (r.*field.number).GetValue()) - text);
            if (fromPlain.From().Holds(refOffsets[i], refOffsets[i + 1], text, n)) continue;
            fromPlain.Add(copied, refOffsets[i]);
            fromPlain.Flush().Put(text, n);
            copied = refOffsets[i + 1];
            continue;
        }
        fromPlain.Add(copied, refOffsets[i]);
        TextWriter& out = fromPlain.Flush();
        char* const begin = out.Room((rTexts.*field.text).size() + 1 + kFieldOverrun);
        char* const end = TextFieldTo(begin, rTexts.*field.text);
        out.Advance(static_cast<size_t>(end - begin));
        copied = refOffsets[i + 1];
    }
    fromPlain.Add(copied, lineEnd);
}

// Whether a cost line whose plain record was rebuilt with these units has the same line in the
// adjusted text when every column factor is exactly 1.0. The factors then change no value, but the
// unit total and total of a line with unit costs are summed again in doubles: those sums of three
// amounts below 2^30 in whole cents are within 4e-7 of the cents' sum, so their text is the sum's,
// unless it lies at the lower clamp (-99,999,999.99), which is left to the full path.
bool SameAdjustedLine(const CostTenThousandths& units)
{
    constexpr int64_t kClampMargin = 999999999800; // ten-thousandths, a cent inside the clamp
    const auto inside = [](int64_t v) { return v > -kClampMargin && v < kClampMargin; };
    return units.known && inside(units.v[CostAmounts::UnitTotalOnly]) && inside(units.v[CostAmounts::TotalTotalOnly]);
}

// The values of src as they are (assignment would round them again); the texts are left.
void CopyValues(ParaParseStruct& dst, const ParaParseStruct& src)
{
    // Unrolled, each member is known where it is copied.
#pragma GCC unroll 17
    for (size_t i = 0; i < kFieldCount; ++i) {
        const RecordField& field = kRecordFields[i];
        if (field.number) (dst.*field.number).SetValue((src.*field.number).GetValue());
    }
}

// Asks for the cache lines of a paragraph ahead of the one being written: the walk would otherwise
// wait for each paragraph's memory in turn.
constexpr int kPrefetchAhead = 6;
constexpr int kBlockPrefetchAhead = 4;
constexpr int kTextPrefetchAhead = 2;
void PrefetchParagraph(const CParagraph* p)
{
    const char* bytes = reinterpret_cast<const char*>(p);
    for (size_t offset = 0; offset < sizeof(CParagraph); offset += 64) __builtin_prefetch(bytes + offset);
}

bool IsWebAddress(const std::string& text)
{
    return StartsWithProtocol(text, "http://") || StartsWithProtocol(text, "https://");
}

} // namespace

// The cost lines of the last save's plain text, met again in the order of the paragraphs. A line
// follows from its class, type, record and (when it has none) attributes alone, and with every
// column factor 1.0 its adjusted line is the plain one (SameAdjustedLine), so a line whose record
// reads as it did is that text's bytes. A paragraph's entry is found at the walk's place or a few
// entries on (lines deleted since); a paragraph without one (a line added since) gets one there.
class CEstimateDoc::JobCostLineWalk {
public:
    using Line = JobCostLines::Line;
    // capacity: the most lines the walk may meet.
    JobCostLineWalk(JobCostLines&& last, size_t capacity)
        : m_text(std::move(last.text)), m_lines(std::move(last.lines)), m_capacity(capacity)
    {
        if (!m_text) m_lines.clear();
    }

    // Whether a line of this type and paragraph may be kept: an estimate cost line of that very class
    // (whose record alone gives its figures) without attributes, of a type written from its record.
    static bool Keeps(const CParagraph& p, int type)
    {
        return !(type >= T_SMKR && type <= T_PROF) && type != T_ETTL && !(type >= T_SUBT && type <= T_EGT) &&
               type != T_CTIN && p.GetCostRecord() && !p.GetAttributes() && typeid(p) == typeid(CParagraphPT_ESTCOST);
    }

    static void Values(const ParaParseStruct& r, uint64_t out[12])
    {
        double values[ParaParseStruct::kRoundedValues];
        r.GetRoundedValues(values);
        std::memcpy(out, values, sizeof values);
    }

    // The walk moves on to p; the bytes of its line in the last text when they are its line now, else
    // empty.
    std::string_view Find(const CParagraph& p, int type, const ParaParseStruct& r)
    {
        m_found = Locate(&p);
        if (m_found == kNone) return {};
        const Line& line = m_lines[m_found];
        if (line.length == 0 || line.type != type) return {};
        uint64_t values[12];
        Values(r, values);
        if (std::memcmp(values, line.values, sizeof values) != 0) return {};
        const std::string_view bytes(m_text->data() + line.begin, line.length);
        if (bytes.substr(line.craftAt, line.craftLength) != r.CraftCode ||
            bytes.substr(line.unitAt, line.unitLength) != r.Unit)
            return {};
        return bytes;
    }
    // The line Find gave is at begin in the new text.
    void Kept(size_t begin)
    {
        if (m_moved) {
            m_next.push_back(m_lines[m_found]);
            m_next.back().begin = static_cast<uint32_t>(begin);
        } else {
            m_lines[m_found].begin = static_cast<uint32_t>(begin);
        }
        m_at = m_found + 1;
    }
    // The line of the paragraph Find was given, as rendered now (length 0: not kept).
    void Put(const Line& line)
    {
        if (m_found == kNone) {
            Move();
            m_next.push_back(line);
            return;
        }
        if (m_moved)
            m_next.push_back(line);
        else
            m_lines[m_found] = line;
        m_at = m_found + 1;
    }
    // The lines for the next save, whose bytes are in text.
    JobCostLines Finish(std::shared_ptr<const std::string> text)
    {
        if (m_moved)
            m_lines = std::move(m_next);
        else
            m_lines.resize(m_at);
        if (m_lines.empty()) return {};
        return {std::move(text), std::move(m_lines)};
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr size_t kLookAhead = 16;

    size_t Locate(const CParagraph* p)
    {
        for (size_t at = m_at; at < m_lines.size() && at < m_at + kLookAhead; ++at) {
            if (m_lines[at].paragraph != p) continue;
            // The entries skipped are of lines gone since.
            if (at != m_at) Move();
            return at;
        }
        return kNone;
    }
    // From here on the lines are gathered in a list of their own.
    void Move()
    {
        if (m_moved) return;
        m_next.reserve(std::max(m_capacity, m_lines.size()));
        m_next.assign(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(m_at));
        m_moved = true;
    }

    std::shared_ptr<const std::string> m_text;
    std::vector<Line> m_lines; // up to m_at (unless moved) the lines of the new text
    std::vector<Line> m_next;
    size_t m_capacity = 0;
    size_t m_at = 0, m_found = kNone;
    bool m_moved = false;
};

std::shared_ptr<const std::string> CEstimateDoc::WriteJobCostExportsForSave(std::string& adjustedHead,
                                                                           size_t& adjustedTail) const
{
    // Nothing is kept unless the render ends.
    JobCostLineWalk walk(std::exchange(m_jobCostLines, {}), static_cast<size_t>(m_paragraphs.GetCount()));
    std::string plain;
    RenderJobCostExports(&plain, &adjustedHead, &adjustedTail, &walk);
    auto text = std::make_shared<const std::string>(std::move(plain));
    m_jobCostLines = walk.Finish(text);
    return text;
}

void CEstimateDoc::WriteJobCostExport(std::string& out, BOOL adjusted) const
{
    RenderJobCostExports(adjusted ? nullptr : &out, adjusted ? &out : nullptr);
}

void CEstimateDoc::WriteJobCostExports(std::string& plain, std::string& adjusted) const
{
    RenderJobCostExports(&plain, &adjusted);
}

void CEstimateDoc::WriteJobCostExportsSharing(std::string& plain, std::string& adjustedHead, size_t& adjustedTail) const
{
    RenderJobCostExports(&plain, &adjustedHead, &adjustedTail);
}

// Both texts in one walk: what they share is rendered once, and a record that comes out the same
// in both (every factor 1.0, or a line the factors leave alone) is formatted once.
void CEstimateDoc::RenderJobCostExports(std::string* plain, std::string* adjusted, size_t* adjustedTail,
                                        JobCostLineWalk* walk) const
{
    if (adjustedTail) *adjustedTail = std::string::npos;
    double equipment, labor, hours, material, totalOnly;
    m_columnAdjustments.GetRoundedPercents(equipment, labor, hours, material, totalOnly);
    // A cost line's text is about 200 bytes; room for that up front spares the copies of growing.
    const size_t expected = 1024 + static_cast<size_t>(m_paragraphs.GetCount()) * 200;
    std::optional<TextWriter> writers[2];
    if (plain) writers[0].emplace(*plain, expected);
    if (adjusted) writers[1].emplace(*adjusted, expected);
    TextWriter* const texts[2] = {plain ? &*writers[0] : nullptr, adjusted ? &*writers[1] : nullptr};

    // The adjusted text's bytes that are the plain text's, copied a run at a time.
    std::optional<PendingCopy> fromPlain;
    if (texts[0] && texts[1]) fromPlain.emplace(*texts[0], *texts[1]);
    constexpr std::string_view kKeyLine = "KEYLINE|";
    for (int k = 0; k < 2; ++k) {
        TextWriter* out = texts[k];
        if (!out) continue;
        out->Put(kKeyLine);
        out->Put(std::string_view(k == 1 ? "ADJUSTED|" : "NOT ADJUSTED|"));
        if (k == 1 && fromPlain) {
            // The rest of the lines up to the paragraphs is the plain text's.
            fromPlain->Add(kKeyLine.size() + std::string_view("NOT ADJUSTED|").size(), texts[0]->Size());
            continue;
        }
        out->Put(std::string_view(kHeaderColumns));
        out->Put(std::string_view("\r\n"));
        // The lines up to the paragraphs are the same in both texts.
        out->Put(std::string_view("ADJUSTMENTS|HRS|"));
        const auto factor = [out](double percent) { out->PutNumber(RoundDecimal(percent * 0.01 + 1.0, 4)); };
        factor(hours);
        out->Put(std::string_view("MAT|"));
        factor(material);
        out->Put(std::string_view("LAB|"));
        factor(labor);
        out->Put(std::string_view("EQP|"));
        factor(equipment);
        out->Put(std::string_view("TOT|"));
        factor(totalOnly);
        out->Put(std::string_view("\r\nMARKUPS|OVERHEAD|"));
        out->PutNumber(m_markups.m_overhead);
        out->Put(std::string_view("PROFIT|"));
        out->PutNumber(m_markups.m_profit);
        const double* rates = m_taxRates.m_rates;
        out->Put(std::string_view("\r\nTAXES|CONTRACT|"));
        out->PutNumber(rates[CTaxRates::Contract]);
        out->Put(std::string_view("MAT|"));
        out->PutNumber(rates[CTaxRates::Materials]);
        out->Put(std::string_view("LAB|"));
        out->PutNumber(rates[CTaxRates::Labor]);
        out->Put(std::string_view("EQP|"));
        out->PutNumber(rates[CTaxRates::Equipment]);
        out->Put(std::string_view("SUB|"));
        out->PutNumber(rates[CTaxRates::Subcontract]);
        out->Put(std::string_view("\r\n"));
    }

    static const ParaParseStruct kEmpty;
    bool factorsOne = true;
    for (const double factor : m_columnAdjustments.m_factors) factorsOne = factorsOne && factor == 1.0;
    // Lines are kept for both texts with every factor 1.0; else none is.
    if (walk && !(factorsOne && fromPlain)) {
        *walk = JobCostLineWalk(JobCostLines{}, 0);
        walk = nullptr;
    }
    ParaParseStruct records[2];
    // The plain record's amounts in ten-thousandths, when its rebuild knows them.
    CostTenThousandths units;
    FieldOffsets offsets;
    // The memory of the paragraphs a few ahead is asked for, each piece once the one that points to
    // it is at hand: each one's object, and for a line that writes its text, the text's block two
    // after and its characters two after that.
    POSITION ahead = m_paragraphs.GetHeadPosition(), blockAhead = ahead, textAhead = ahead;
    for (int i = 0; i < kPrefetchAhead && ahead; ++i) PrefetchParagraph(m_paragraphs.GetNext(ahead));
    const auto writesText = [](const CParagraph* p) { return !ParagraphTypeHasCosts(p->GetType()); };
    for (int i = 0; i < kBlockPrefetchAhead && blockAhead; ++i)
        if (const CParagraph* next = m_paragraphs.GetNext(blockAhead); writesText(next))
            next->GetTextStore().PrefetchBlock();
    for (int i = 0; i < kTextPrefetchAhead && textAhead; ++i) m_paragraphs.GetNext(textAhead);
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        const CParagraph* p = m_paragraphs.GetNext(pos);
        if (ahead) PrefetchParagraph(m_paragraphs.GetNext(ahead));
        if (blockAhead)
            if (const CParagraph* next = m_paragraphs.GetNext(blockAhead); writesText(next))
                next->GetTextStore().PrefetchBlock();
        if (textAhead)
            if (const CParagraph* next = m_paragraphs.GetNext(textAhead); writesText(next))
                next->GetTextStore().PrefetchCharacters();
        const int type = p->GetType();
        const std::string_view tag = ParagraphTypeTag(type);
        if (!ParagraphTypeHasCosts(type)) {
            // The same line in both texts: written once, copied into the other.
            TextWriter* first = texts[0] ? texts[0] : texts[1];
            const size_t start = first->Size();
            first->Put(tag);
            first->Put('|');
            first->PutTextField(p->GetText());
            first->Put(std::string_view("\r\n"));
            if (fromPlain) fromPlain->Add(start, first->Size());
            continue;
        }
        const ParaParseStruct& stored = p->GetCostRecord() ? *p->GetCostRecord() : kEmpty;
        const bool keeps = walk && JobCostLineWalk::Keeps(*p, type);
        if (keeps) {
            if (const std::string_view line = walk->Find(*p, type, stored); !line.empty()) {
                const size_t lineStart = texts[0]->Size();
                texts[0]->Put(line);
                fromPlain->Add(lineStart, texts[0]->Size());
                walk->Kept(lineStart);
                continue;
            }
        }
        // The record whose texts are each record's (a line's own record, when the copy leaves its
        // texts out: a line's copy has its record's texts).
        const ParaParseStruct* textsOf[2] = {&records[0], &records[1]};
        units.known = false;
        // The adjusted line is the plain one, byte for byte (see SameAdjustedLine).
        bool sameAdjusted = false;
        for (int k = 0; k < 2; ++k) {
            if (!texts[k]) continue;
            const int isAdjusted = k;
            ParaParseStruct& record = records[k];
            switch (type) {
            case T_SMKR:
                record = stored;
                if (isAdjusted) ApplyColumnAdjustmentsToLine(record);
                break;
            case T_OVHD: ComputeOverhead(isAdjusted, record); break;
            case T_PROF: ComputeProfit(isAdjusted, record); break;
            case T_ETTL: ComputeEstimateTotal(isAdjusted, record); break;
            case T_CTIN: ComputeContingency(isAdjusted, record); break;
            case T_SUBT:
                record = stored;
                if (isAdjusted) ApplyColumnAdjustments(record, 0);
                record.TotalTotalOnly =
                    ((record.TotalEquipment + record.TotalMaterial) + record.TotalLabor) + record.TotalTotalOnly;
                break;
            default:
                if (type >= T_TAXM && type <= T_EGT) {
                    record = stored;
                    record.TotalTotalOnly = ComputeTax(isAdjusted, type);
                } else {
                    // The line's effective costs as assigned (rounded); the adjusted text starts
                    // from the same figures, so it copies the plain record when there is one.
                    if (isAdjusted && plain && factorsOne && SameAdjustedLine(units)) {
                        sameAdjusted = true;
                        break;
                    }
                    if (isAdjusted && plain) {
                        CopyValues(record, records[0]);
                        textsOf[1] = textsOf[0];
                    } else if (RebuiltLineCosts(*p, record, false, isAdjusted ? nullptr : &units)) {
                        textsOf[k] = &stored;
                    } else {
                        p->CopyCosts(record);
                    }
                    if (isAdjusted) ApplyColumnAdjustments(record, 1);
                }
                break;
            }
        }
        // The first text's line in full; the adjusted one, beside a plain one, copies the plain
        // line but for the fields the factors change (with every factor 1.0, a recomputed total at most).
        TextWriter& first = texts[0] ? *texts[0] : *texts[1];
        const int firstIndex = texts[0] ? 0 : 1;
        const size_t lineStart = first.Size();
        first.Put(tag);
        first.Put('|');
        PutRecord(first, records[firstIndex], *textsOf[firstIndex], offsets, units);
        if (type == T_SMKR) first.PutTextField(p->GetText());
        first.Put(std::string_view("\r\n"));
        if (fromPlain && sameAdjusted)
            fromPlain->Add(lineStart, first.Size());
        else if (fromPlain)
            PutLineFrom(*fromPlain, records[1], *textsOf[1], records[0], *textsOf[0], offsets, lineStart,
                        first.Size());
        if (keeps) {
            // Kept when its figures came from the record alone, its adjusted line is this one and its
            // craft and unit stand in it as they are.
            JobCostLines::Line line;
            line.paragraph = p;
            line.type = type;
            const size_t end = first.Size();
            const auto plainField = [](const std::string& text) {
                return text.find_first_of("|\r\n") == std::string::npos;
            };
            if (textsOf[0] == &stored && sameAdjusted && end <= UINT32_MAX && end - lineStart <= UINT16_MAX &&
                plainField(stored.CraftCode) && plainField(stored.Unit)) {
                JobCostLineWalk::Values(stored, line.values);
                line.begin = static_cast<uint32_t>(lineStart);
                line.length = static_cast<uint32_t>(end - lineStart);
                line.craftAt = static_cast<uint16_t>(offsets[2] - lineStart);
                line.craftLength = static_cast<uint16_t>(stored.CraftCode.size());
                line.unitAt = static_cast<uint16_t>(offsets[4] - lineStart);
                line.unitLength = static_cast<uint16_t>(stored.Unit.size());
            }
            walk->Put(line);
        }
    }
    // An adjusted text that is one run of the plain one after its own start is left as that start,
    // when the caller takes the run from the plain text itself.
    if (fromPlain && adjustedTail && texts[1]->Size() == kKeyLine.size() + std::string_view("ADJUSTED|").size() &&
        fromPlain->End() == texts[0]->Size())
        *adjustedTail = fromPlain->Begin();
    else if (fromPlain)
        fromPlain->Flush();
    for (TextWriter* out : texts)
        if (out) out->Finish();
}

namespace {

// A version record's number as people write it.
std::string VersionText(DWORD ms, DWORD ls)
{
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

// Why a component file cannot serve: missing, without a version record, or older than wanted.
// Empty when it serves.
std::string VersionProblem(const std::string& what, const std::string& path, DWORD wantedMS, DWORD wantedLS)
{
    if (path.empty()) return what + " is not installed";
    DWORD ms = 0, ls = 0;
    if (!GetVersionInfoOfFile(path, ms, ls)) return what + " " + path + " is missing or has no version record";
    if (ms > wantedMS || (ms == wantedMS && ls >= wantedLS)) return {};
    return what + " " + path + " is version " + VersionText(ms, ls) + ", older than the " +
           VersionText(wantedMS, wantedLS) + " it must be at least";
}

// The libraries the job-cost program needs registered, in the order to register them.
const char* const kJobCostLibraries[] = {"libFormatShift.so", "libEstReader.so", "libReportCtl.so", "libQbXmlRP.so"};

} // namespace

HRESULT LaunchJobCostBridge(const std::string& estimatePath, JobCostLaunchFailure* failure)
{
    JobCostLaunchFailure ignored;
    JobCostLaunchFailure& why = failure ? *failure : ignored;
    why = {};
    // The registered libraries themselves and the job-cost program beside the estimate reader,
    // checked by their version records; none of them is loaded.
    std::string converter;
    if (FAILED(ProgIdtoInprocServerPath("FormatShift.OleEstimateConverter", converter)) || converter.empty()) {
        why = {true, "the estimate converter", "FormatShift.OleEstimateConverter", {}};
        return E_FAIL;
    }
    why.problem = VersionProblem("the estimate converter", converter, 0x00020000, 0x00000013);
    if (!why.problem.empty()) return E_FAIL;
    std::string reader;
    HRESULT hr = ProgIdtoInprocServerPath("EstReader.QLTconverter", reader);
    if (FAILED(hr) || reader.empty()) {
        why = {true, "the estimate reader", "EstReader.QLTconverter", {}};
        return FAILED(hr) ? hr : E_FAIL;
    }
    why.problem = VersionProblem("the estimate reader", reader, 0x00010000, 0x00000003);
    if (!why.problem.empty()) return E_FAIL;
    std::string program = reader;
    BuildPathName(program, "QLT.EXE", 0x3C);
    const std::string found = platform::process::FindProgram(program);
    why.problem = VersionProblem("the job-cost program", found.empty() ? program : found, 0x00010000, 0x00000003);
    if (!why.problem.empty()) return E_FAIL;
    platform::process::Process process;
    if (!process.Start({found, estimatePath})) {
        why.problem = "the job-cost program " + found + " could not be started";
        return E_FAIL;
    }
    // The job-cost program runs on its own; nobody waits for it.
    process.Detach();
    return S_OK;
}

std::string JobCostLaunchFailureText(const JobCostLaunchFailure& failure)
{
    if (failure.notRegistered) {
        // Typed in a terminal, each line registers in this program's settings folder, whatever
        // the terminal's environment names.
        const std::string folder = platform::process::ProgramFolder();
        const std::string settings = platform::registry::RegistryFolder();
        std::string commands;
        for (const char* library : kJobCostLibraries)
            commands += "\n  TOLVANE_REGISTRY=" + platform::process::ShellWord(settings) + " " +
                        platform::process::ShellWord(folder + "/regcomp") + " " +
                        platform::process::ShellWord(folder + "/" + library);
        return ui::FormatString(LoadEstimateString(CEstimateDoc::IDS_QLT_NOT_REGISTERED),
                                {failure.component, failure.progId, settings, commands});
    }
    if (!failure.problem.empty())
        return ui::FormatString(LoadEstimateString(CEstimateDoc::IDS_QLT_UNUSABLE), {failure.problem});
    return LoadEstimateString(CEstimateDoc::IDS_QLT_NOT_STARTED);
}

void CEstimateDoc::OnSendToJobCost()
{
    if (FAILED(SaveEstimate())) return;
    JobCostLaunchFailure failure;
    if (SUCCEEDED(LaunchJobCostBridge(GetPathName(), &failure))) return;
    CDocumentServices& services = DocumentServices();
    // Components installed but not registered: a download would not help; the registration does.
    if (failure.notRegistered) {
        ui::MessageBox(JobCostLaunchFailureText(failure), services.GetAppTitle(), ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    const std::string page = services.GetMachineProfileString("WWW-Links", "QltDownloadPage", std::string());
    if (IsWebAddress(page)) {
        std::string question;
        FormatString(question, LoadEstimateString(IDS_QLT_TOO_OLD).c_str(), page.c_str());
        if (ui::MessageBox(question, services.GetAppTitle(), ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES &&
            services.ConfirmWebConnect())
            SurfThisLink(page);
        return;
    }
    ui::MessageBox(JobCostLaunchFailureText(failure), services.GetAppTitle(), ui::MB_OK | ui::MB_ICONSTOP);
}
