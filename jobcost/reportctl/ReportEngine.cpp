/*
 * Lays out a banded report as pages of positioned boxes and formats the text they show. Execute
 * drives a run: it opens a page, asks the handlers for one detail row after another, places each
 * row, and closes pages and groups as they fill or change. The band records are shared state:
 * handlers edit them in place and the next placement reads them. m_y is the running position down
 * the page, kept against m_bodyStart and m_bodyEnd, which StartPage sets, so a page must be
 * started before a detail row is placed.
 */
#include "jobcost/reportctl/ReportEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace reportctl {

// The first field of that name wins. A name that is not in the band throws, and the returned
// reference holds until the fields vector is resized.
ReportField& ReportBand::Field(std::string_view fieldName) {
    for (auto& field : fields)
        if (field.name == fieldName)
            return field;
    throw std::out_of_range("report band " + name + " has no field " + std::string(fieldName));
}

// Casting const away is harmless here because the other overload only searches.
const ReportField& ReportBand::Field(std::string_view fieldName) const {
    return const_cast<ReportBand*>(this)->Field(fieldName);
}

int32_t FixedReportMetrics::TextWidth(std::string_view text, const ReportFont& font) {
    // Multiplying before dividing loses less than one twip over the whole text: 3 characters at 9
    // point give 2241 / 10 = 224.
    return static_cast<int32_t>(text.size()) * 83 * font.points / 10;
}

int32_t FixedReportMetrics::LineHeight(const ReportFont& font) { return 240 * font.points / 10; }

std::vector<std::string> WrapText(ReportMetrics& metrics, std::string_view text, const ReportFont& font,
                                  int32_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        // Next word with the spaces before it.
        size_t wordEnd = i;
        while (wordEnd < text.size() && text[wordEnd] == ' ')
            ++wordEnd;
        while (wordEnd < text.size() && text[wordEnd] != ' ')
            ++wordEnd;
        // The candidate keeps the spaces before the word, so runs of spaces inside a line survive.
        std::string candidate = line + std::string(text.substr(i, wordEnd - i));
        if (metrics.TextWidth(candidate, font) <= width || line.empty()) {
            if (metrics.TextWidth(candidate, font) <= width) {
                line = std::move(candidate);
                i = wordEnd;
                continue;
            }
            // A word wider than the cell: as many characters as fit, at least one.
            size_t take = 1;
            // On entry line is empty, and i may stand on spaces, which then count among the
            // characters taken.
            while (i + take < wordEnd && metrics.TextWidth(line + std::string(text.substr(i, take + 1)), font) <= width)
                ++take;
            lines.push_back(line + std::string(text.substr(i, take)));
            line.clear();
            i += take;
            continue;
        }
        // The word is not consumed here: i skips the spaces before it and the next pass tries it
        // on an empty line. Continuation lines thus start without a space, and trailing spaces
        // that do not fit add no line.
        lines.push_back(line);
        line.clear();
        while (i < text.size() && text[i] == ' ')
            ++i;
    }
    // Empty text still yields one empty line, so callers can count on at least one.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FitInside(ReportMetrics& metrics, std::string_view text, const ReportFont& font,
                                   int32_t width, int32_t height) {
    const int32_t room = std::max<int32_t>(1, width - kBoxTextInsets);
    std::vector<std::string> lines = WrapText(metrics, text, font, room);
    // Whole lines only, and at least one even in a box lower than a line: a height of 500 at 240 a
    // line holds 2.
    const size_t held = static_cast<size_t>(std::max<int32_t>(1, height / std::max<int32_t>(1, metrics.LineHeight(font))));
    if (lines.size() <= held)
        return lines;
    lines.resize(held);
    std::string& last = lines.back();
    // Characters go until the dots fit as well; in a very narrow box the dots alone remain.
    while (!last.empty() && metrics.TextWidth(last + "...", font) > room)
        last.pop_back();
    while (!last.empty() && last.back() == ' ')
        last.pop_back();
    last += "...";
    return lines;
}

namespace {

// "#,##0" and "#,##0.00" style formats: grouping when the format has a comma, as many decimals as
// zeros follow the point; halves round away from zero.
std::string FormatNumber(double value, const std::string& format) {
    size_t point = format.find('.');
    // Everything after the point counts as decimals: "#,##0.00" has its point at index 5 of 8
    // characters, which gives 2.
    int decimals = point == std::string::npos ? 0 : static_cast<int>(format.size() - point - 1);
    bool group = format.find(',') != std::string::npos;
    double scale = std::pow(10.0, decimals);
    // The small addition lifts halves that binary storage puts just below the half: 1.005 * 100
    // comes out slightly under 100.5 and would otherwise round to 1.00 instead of 1.01.
    double rounded = std::round(std::fabs(value) * scale + 1e-7) / scale;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
    std::string digits = buffer;
    std::string whole = digits.substr(0, digits.find('.'));
    std::string fraction = decimals ? digits.substr(digits.find('.')) : "";
    std::string grouped;
    for (size_t k = 0; k < whole.size(); ++k) {
        // A comma goes in where a multiple of three digits is left: 1234567 gets one with 6 left
        // and one with 3 left, giving 1,234,567.
        if (group && k > 0 && (whole.size() - k) % 3 == 0)
            grouped += ',';
        grouped += whole[k];
    }
    // The sign is decided after rounding, so -0.004 at two decimals shows as 0.00 without a minus.
    bool negative = value < 0 && rounded != 0;
    return (negative ? "-" : "") + grouped + fraction;
}

} // namespace

std::string FieldText(const ReportField& field) {
    if (!field.value)
        return field.text;
    if (field.format.empty()) {
        char buffer[64];
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
        std::snprintf(buffer, sizeof buffer, "%.15g", *field.value);
        return buffer;
    }
    return FormatNumber(*field.value, field.format);
}

// The pointers lead into this page's boxes and are valid only while that vector is unchanged and
// alive.
std::vector<const PageBox*> ReportPage::Find(std::string_view field) const {
    std::vector<const PageBox*> found;
    for (const auto& box : boxes)
        if (box.field == field)
            found.push_back(&box);
    return found;
}

// The metrics are held by reference and must outlive the run; the design is the run's own copy,
// which handlers may change.
ReportRun::ReportRun(ReportDesign design, PageSetup setup, ReportMetrics& metrics)
    : m_design(std::move(design)), m_setup(setup), m_metrics(metrics) {}

void ReportRun::GrowFields(ReportBand& band) {
    for (auto& field : band.fields) {
        if (!field.canGrow || !field.visible)
            continue;
        auto lines = WrapText(m_metrics, FieldText(field), field.font, field.width);
        int32_t needed = static_cast<int32_t>(lines.size()) * m_metrics.LineHeight(field.font);
        // Heights are only raised here, so Execute has to restore the designed ones before the
        // next row, or a short row would inherit the height of a tall one.
        field.height = std::max(field.height, needed);
    }
}

int32_t ReportRun::BandHeight(ReportBand& band, bool grow) {
    if (grow)
        GrowFields(band);
    int32_t height = band.height;
    for (const auto& field : band.fields)
        if (field.visible)
            height = std::max(height, field.top + field.height);
    return height;
}

// Turns band coordinates into paper coordinates; the lines are left empty for the caller to fill.
PageBox ReportRun::MakeBox(const ReportField& field, int32_t top) const {
    PageBox box;
    box.field = field.name;
    box.left = m_setup.leftMargin + field.left;
    box.top = top + field.top;
    box.width = field.width;
    box.height = field.height;
    box.font = field.font;
    box.align = field.align;
    box.fill = field.fill;
    box.borders = field.borders;
    return box;
}

// Neither checks for room nor moves m_y; the caller does both, using the returned height.
int32_t ReportRun::PlaceBand(ReportBand& band, int32_t top, bool grow) {
    int32_t height = BandHeight(band, grow);
    auto& page = m_pages.back();
    for (const auto& field : band.fields) {
        if (!field.visible)
            continue;
        PageBox box = MakeBox(field, top);
        std::string text = FieldText(field);
        // Growing fields wrap at the full width, as in GrowFields, so the line count matches the
        // height reserved there.
        if (field.canGrow)
            box.lines = WrapText(m_metrics, text, field.font, field.width);
        else if (field.keepInside && !text.empty())
            box.lines = FitInside(m_metrics, text, field.font, field.width, field.height);
        else if (!text.empty())
            box.lines.push_back(text);
        page.boxes.push_back(std::move(box));
    }
    return height;
}

void ReportRun::PlaceDetail(ReportHandlers& handlers) {
    ReportBand& band = m_design.detail;
    // No growing here: Execute has already grown the fields, and DetailBeforePrint may have
    // adjusted the heights since.
    int32_t height = BandHeight(band, false);
    bool moved = false;
    // A row that cannot fit below others moves to a page of its own table, unless it is taller
    // than a page's table: it then starts here and runs on.
    if (m_y + height > m_bodyEnd && m_y > m_bodyStart && height <= m_bodyEnd - m_bodyStart) {
        EndPage();
        StartPage(handlers);
        moved = true;
    }
    // Tested again after a move, since handlers can give the new page a taller header and so a
    // smaller body.
    if (m_y + height > m_bodyEnd) {
        PlaceDetailInParts(handlers);
        return;
    }
    m_y += PlaceBand(band, m_y, false);
    if (moved)
        handlers.DetailContinued(*this, height);
}

void ReportRun::PlaceDetailInParts(ReportHandlers& handlers) {
    const ReportBand& band = m_design.detail;
    // lines, placed and take are indexed like band.fields, so handlers called through StartPage
    // must not add or remove fields. Hidden and fixed fields keep an empty list and count as
    // finished.
    std::vector<std::vector<std::string>> lines(band.fields.size());
    std::vector<size_t> placed(band.fields.size(), 0);
    for (size_t k = 0; k < band.fields.size(); ++k)
        if (band.fields[k].visible && band.fields[k].canGrow)
            lines[k] = WrapText(m_metrics, FieldText(band.fields[k]), band.fields[k].font, band.fields[k].width);
    auto linesLeft = [&] {
        for (size_t k = 0; k < lines.size(); ++k)
            if (placed[k] < lines[k].size())
                return true;
        return false;
    };
    for (bool first = true;; first = false) {
        // This part: as many whole lines of each growing field as the body has room for, at least
        // one, so that every part makes progress.
        int32_t room = m_bodyEnd - m_y;
        int32_t partHeight = 0;
        std::vector<size_t> take(band.fields.size(), 0);
        for (size_t k = 0; k < band.fields.size(); ++k) {
            const auto& field = band.fields[k];
            if (placed[k] >= lines[k].size())
                continue;
            int32_t lineHeight = std::max(1, m_metrics.LineHeight(field.font));
            // With 1000 twips of room, a field top of 40 and lines of 240, 960 / 240 = 4 lines go
            // into this part.
            size_t fits = static_cast<size_t>(std::max(1, (room - field.top) / lineHeight));
            take[k] = std::min(fits, lines[k].size() - placed[k]);
            partHeight = std::max(partHeight, field.top + static_cast<int32_t>(take[k]) * lineHeight);
        }
        bool last = true;
        for (size_t k = 0; k < lines.size(); ++k)
            if (placed[k] + take[k] < lines[k].size())
                last = false;
        // The part that ends the row is as tall as its lines (at least the band's designed height,
        // where that fits); a part that goes on fills the body, so the table's rules reach the footer.
        if (last)
            partHeight = std::max(partHeight, std::min(band.height, room));
        else
            partHeight = std::max(partHeight, room);
        // Fetched anew for each part, because StartPage appends to m_pages and can move its
        // elements.
        auto& page = m_pages.back();
        for (size_t k = 0; k < band.fields.size(); ++k) {
            const auto& field = band.fields[k];
            if (!field.visible)
                continue;
            PageBox box = MakeBox(field, m_y);
            // Every cell reaches down to the bottom of the part, so borders line up whatever
            // number of lines each cell holds.
            box.height = std::max(0, partHeight - field.top);
            if (field.canGrow) {
                box.lines.assign(lines[k].begin() + static_cast<std::ptrdiff_t>(placed[k]),
                                 lines[k].begin() + static_cast<std::ptrdiff_t>(placed[k] + take[k]));
                placed[k] += take[k];
            } else if (first) {
                // Cells that do not wrap show their text with the row's first part only.
                std::string text = FieldText(field);
                if (!text.empty())
                    box.lines.push_back(text);
            }
            page.boxes.push_back(std::move(box));
        }
        if (!linesLeft()) {
            m_y += partHeight;
            // The handlers get the height of the final part alone, which is what the row occupies
            // on the current page.
            handlers.DetailContinued(*this, partHeight);
            return;
        }
        EndPage();
        StartPage(handlers);
    }
}

void ReportRun::StartPage(ReportHandlers& handlers) {
    ++m_pageNumber;
    m_pages.push_back(ReportPage{m_pageNumber, {}});
    // Runs before the header is measured, so fields the handler hides or resizes count in where
    // the body starts.
    handlers.PageHeaderFormat(*this);
    // The page header ends below its last visible field, not at its designed height.
    int32_t headerBottom = 0;
    for (const auto& field : m_design.pageHeader.fields)
        if (field.visible)
            headerBottom = std::max(headerBottom, field.top + field.height);
    int32_t saved = m_design.pageHeader.height;
    m_design.pageHeader.height = 0;
    PlaceBand(m_design.pageHeader, m_setup.topMargin, false);
    m_design.pageHeader.height = saved;
    m_y = m_setup.topMargin + headerBottom;
    // With paper 15840 high, a bottom margin of 720 and a footer of 400, the body ends at 14720.
    m_bodyEnd = m_setup.paperHeight - m_setup.bottomMargin - m_design.pageFooter.height;
    handlers.GroupHeaderBeforePrint(*this);
    m_y += PlaceBand(m_design.groupHeader, m_y, false);
    // Taken below the group header, so m_y > m_bodyStart tells PlaceDetail that the page already
    // holds rows.
    m_bodyStart = m_y;
}

void ReportRun::EndPage() {
    // The number is written as text, so a value set on that field would hide it; a name missing
    // from the footer throws.
    if (!m_design.pageNumberField.empty())
        m_design.pageFooter.Field(m_design.pageNumberField).text = std::to_string(m_pageNumber);
    // The footer goes at the body's end, not at m_y, and so keeps its place on a half-empty page.
    PlaceBand(m_design.pageFooter, m_bodyEnd, false);
}

std::vector<ReportPage> ReportRun::Execute(ReportHandlers& handlers) {
    // The group value is not reset and carries over from before the call.
    m_pages.clear();
    m_pageNumber = 0;
    m_stopped = false;
    const ReportBand detailDesign = m_design.detail;
    // Opened before any row is asked for, so a report without rows still has a page with headers
    // and footers.
    StartPage(handlers);
    while (!m_stopped) {
        // Each pass starts from the designed sizes; the handlers and growth change them again.
        for (size_t k = 0; k < detailDesign.fields.size(); ++k) {
            m_design.detail.fields[k].top = detailDesign.fields[k].top;
            m_design.detail.fields[k].height = detailDesign.fields[k].height;
        }
        // Cleared on each pass, so DetailFormat must ask again for every row.
        m_layoutAgain = false;
        handlers.DetailFormat(*this);
        // A stop during DetailFormat drops that row; one during DetailBeforePrint still lets the
        // row print.
        if (!m_layoutAgain || m_stopped)
            break;
        GrowFields(m_design.detail);
        // Read after DetailFormat, so a group change made there goes unnoticed; one made in
        // DetailBeforePrint closes the group below the row just placed.
        int64_t group = m_groupValue;
        handlers.DetailBeforePrint(*this);
        PlaceDetail(handlers);
        if (m_groupValue != group) {
            handlers.GroupFooterFormat(*this);
            PlaceBand(m_design.groupFooter, m_y, false);
            EndPage();
            StartPage(handlers);
        }
    }
    // The last group is closed here however the loop ended, stopped runs included.
    handlers.GroupFooterFormat(*this);
    m_y += PlaceBand(m_design.groupFooter, m_y, false);
    EndPage();
    return std::move(m_pages);
}

} // namespace reportctl
