/*
 * Builds the job-cost report's layout in twips, then fills it as the engine calls back. Run makes
 * a fresh design, widens its number columns to suit the rows, and hands itself to a ReportRun as
 * the handler. The page header handler sets the room left on the page, DetailFormat loads a row
 * and advances m_row, and DetailBeforePrint subtracts the row's real height and asks FitRowOnPage
 * whether the next one still fits. If it does not, m_breakPending makes the next detail a blank
 * filler that stretches the table's lines down the page. Design and handlers meet only through
 * field names, so a renamed field must change in both.
 */
#include "jobcost/reportctl/QBReport.h"

#include <algorithm>
#include <cmath>

namespace reportctl {

namespace {

constexpr ReportFont kBold{10, true};

ReportField Text(std::string name, int32_t left, int32_t top, int32_t width, int32_t height,
                 Align align = Align::Left, unsigned borders = 0) {
    ReportField field;
    field.name = std::move(name);
    field.left = left, field.top = top, field.width = width, field.height = height;
    field.align = align;
    field.borders = borders;
    return field;
}

ReportField Caption(std::string name, int32_t left, int32_t top, int32_t width, int32_t height,
                    std::string text, Align align = Align::Center) {
    ReportField field = Text(std::move(name), left, top, width, height, align, BorderAll);
    field.font = kBold;
    field.fill = kCaptionGrey;
    field.text = std::move(text);
    return field;
}

// The order matters in both lists: position k sets the line's top in JobCostDesign and takes
// element k + 1 of the owner's array in PageHeaderFormat.
const char* const kCustomerFields[] = {"txtCustomerName", "txtCustomerCompany", "txtCustomerAddress",
                                        "txtCustomerAddress2", "txtCustomerCityStateZip"};
const char* const kCompanyFields[] = {"txtMyCompany", "txtMyAddress", "txtMyAddress2",
                                       "txtMyCityStateZip", "txtMyPhone", "txtMyLicense"};
const char* const kTotalFields[] = {"FieldTotal", "txtTotal", "FieldTotalRight"};

// A header cell's text: the largest size down to 7 point at which it fits the cell's width, and at
// 7 point on as many lines as the cell holds, cut where it holds no more (the cell never grows).
void FitHeaderCell(ReportField& field, ReportMetrics& metrics) {
    field.font.points = 10;
    field.canGrow = false;
    field.keepInside = true;
    // Sizes are tried at 10, 9 and 8 point; at 7 the loop ends without measuring, and wrapping
    // inside the cell takes over. The text must be set before the call, since it is what gets
    // measured.
    while (field.font.points > 7 && metrics.TextWidth(field.text, field.font) + kBoxTextInsets > field.width)
        --field.font.points;
}

} // namespace

ReportDesign JobCostDesign() {
    ReportDesign d;
    auto& h = d.pageHeader;
    h.name = "PageHeader";
    h.height = 4230;
    for (int k = 0; k < 6; ++k) {
        // The first line stands apart at 360; the others follow from 720 in steps of 270, so the
        // sixth ends at 1800 + 270 = 2070, above the customer block at 2250.
        h.fields.push_back(Text(kCompanyFields[k], 180, k == 0 ? 360 : 720 + 270 * (k - 1), 5220, 270));
        if (k == 0)
            h.fields.back().font = kBold;
    }
    h.fields.push_back(Text("txtTitle", 6750, 180, 3630, 360, Align::Right));
    h.fields.back().font = {16, true};
    h.fields.push_back(Caption("lblDate", 6750, 720, 1800, 375, "Date"));
    h.fields.push_back(Caption("txtEstNumLabel", 8550, 720, 1800, 375, ""));
    h.fields.push_back(Text("txtDate", 6750, 1080, 1800, 375, Align::Center, BorderLeft | BorderBottom));
    h.fields.push_back(Text("txtEstimateNumber", 8550, 1080, 1800, 375, Align::Center,
                            BorderLeft | BorderRight | BorderBottom));
    h.fields.push_back(Caption("lblCustomer", 6750, 1440, 1800, 375, "Customer"));
    h.fields.push_back(Caption("lblJob", 8550, 1440, 1800, 375, "Job"));
    h.fields.push_back(Text("txtCustomer", 6750, 1800, 1800, 375, Align::Center, BorderLeft | BorderBottom));
    h.fields.push_back(Text("txtJob", 8550, 1800, 1800, 375, Align::Center, BorderLeft | BorderRight | BorderBottom));
    h.fields.push_back(Caption("txtCustomerInformation", 90, 2250, 4230, 360, "", Align::Left));
    // An empty strip 90 high that carries the side borders from the caption's bottom at 2610 to
    // the first customer line at 2700.
    h.fields.push_back(Text("FieldCustomer1", 90, 2610, 4230, 90, Align::Left, BorderLeft | BorderRight));
    for (int k = 0; k < 5; ++k) {
        // Only the last line closes the box from below. It ends at 3780 + 270 = 4050, the figure
        // PageHeaderFormat takes as the header's bottom on page one.
        h.fields.push_back(Text(kCustomerFields[k], 90, 2700 + 270 * k, 4230, 270, Align::Left,
                                BorderLeft | BorderRight | (k == 4 ? unsigned{BorderBottom} : 0u)));
        h.fields.back().keepInside = true;
    }

    // The columns adjoin: 90 + 6570 = 6660, + 990 = 7650, + 1350 = 9000, + 1350 = 10350.
    // SizeNumberColumns starts from the same number widths and the same right edge, so a change
    // here has to be made there too.
    const int32_t lefts[] = {90, 6660, 7650, 9000}, widths[] = {6570, 990, 1350, 1350};
    const char* const captions[] = {"Description", "Qty", "Rate", "Amount"};
    const char* const captionFields[] = {"FieldDescription", "FieldQuantity", "FieldPrice", "FieldAmount"};
    auto& g = d.groupHeader;
    g.name = "hdrDetail";
    g.height = 645;
    for (int k = 0; k < 4; ++k)
        g.fields.push_back(Caption(captionFields[k], lefts[k], 180, widths[k], 360, captions[k]));
    // Empty cells from 540 to the section's bottom at 645, which continue the column lines from
    // the captions to the first row.
    for (int k = 0; k < 4; ++k)
        g.fields.push_back(Text("ruleHeader" + std::to_string(k), lefts[k], 540, widths[k], 105, Align::Left,
                                BorderLeft | (k == 3 ? unsigned{BorderRight} : 0u)));

    auto& r = d.detail;
    r.name = "Detail";
    r.height = 270;
    // The table's outer lines belong to two narrow fields of their own, here and at 10260, so the
    // texts beside them keep 90 twips clear of the border.
    r.fields.push_back(Text("FieldDetailLeft", 90, 0, 90, 270, Align::Left, BorderLeft));
    r.fields.push_back(Text("txtDescription", 180, 0, 6210, 270));
    // The description alone is set to grow here; DetailBeforePrint passes its final height on to
    // the other cells of the row.
    r.fields.back().canGrow = true;
    r.fields.push_back(Text("txtQuantity", 6660, 0, 900, 270, Align::Right, BorderLeft));
    r.fields.push_back(Text("txtPrice", 7650, 0, 1260, 270, Align::Right, BorderLeft));
    r.fields.push_back(Text("txtAmount", 9000, 0, 1260, 270, Align::Right, BorderLeft));
    r.fields.push_back(Text("FieldDetailRight", 10260, 0, 90, 270, Align::Left, BorderRight));

    auto& f = d.groupFooter;
    f.name = "ftrDetail";
    f.height = 480;
    // These cells draw the line that closes the table. They stay visible on each page, while the
    // total's fields below them are hidden until the rows are used up.
    for (int k = 0; k < 4; ++k)
        f.fields.push_back(Text("ruleFooter" + std::to_string(k), lefts[k], 0, widths[k], 45, Align::Left,
                                BorderLeft | BorderBottom | (k == 3 ? unsigned{BorderRight} : 0u)));
    f.fields.push_back(Text("FieldTotal", 7650, 60, 1350, 345, Align::Center, BorderLeft | BorderBottom));
    f.fields.back().text = "Total";
    f.fields.push_back(Text("txtTotal", 9000, 60, 1260, 345, Align::Right, BorderLeft | BorderBottom));
    f.fields.back().format = "#,##0.00";
    f.fields.push_back(Text("FieldTotalRight", 10260, 60, 90, 345, Align::Left, BorderRight | BorderBottom));
    for (auto* name : kTotalFields)
        f.Field(name).fill = kCaptionGrey;

    auto& p = d.pageFooter;
    p.name = "PageFooter";
    p.height = 450;
    p.fields.push_back(Text("FieldPage", 8895, 180, 1080, 270, Align::Right));
    p.fields.back().text = "Page";
    p.fields.push_back(Text("FieldPageNumber", 10065, 180, 270, 270));
    // The handlers here do not fill this field; its name is given to the engine through the
    // design.
    d.pageNumberField = "FieldPageNumber";
    return d;
}

namespace {

// Up to places decimals, trailing zeros dropped down to least of them (no point for none); empty
// for what shows as zero.
std::string TrimmedNumber(double value, int places, int least) {
    ReportField cell;
    cell.value = value;
    cell.format = "#,##0." + std::string(static_cast<size_t>(places), '0');
    std::string text = FieldText(cell);
    const size_t point = text.find('.');
    size_t keep = text.size();
    // With places 5 and least 0, 12.5 comes as 12.50000 and is cut to 12.5, while 12.00000 is cut
    // back to the point, which the next step drops as well. With least 2, two decimals stay:
    // 12.50.
    while (keep > point + 1 + static_cast<size_t>(least) && text[keep - 1] == '0')
        --keep;
    if (keep == point + 1)
        --keep;
    text.resize(keep);
    // The test runs on the finished text, so a value that merely rounds to zero is blank too, with
    // or without a minus sign.
    return text == "0" || text == "-0" || text == "0.00" || text == "-0.00" ? "" : text;
}

} // namespace

std::string QuantityText(double quantity) {
    // As the line carries it: a quantity goes out with five decimals at most.
    return TrimmedNumber(quantity, 5, 0);
}

std::string RateText(double rate) {
    // The price the amount is figured from: cents, and the places beyond them that it has (a price
    // carries fifteen digits at most, so a double holds every one of them).
    int places = 15;
    // Each digit before the point costs one decimal, which keeps the total at fifteen digits and
    // binary rounding noise out of the print. 1234.5 takes four divisions, leaving 11 places, and
    // prints as 1,234.50. At least 4 places remain however large the rate, and the cap below
    // allows 12 at most.
    for (double whole = std::fabs(rate); whole >= 1 && places > 4; whole /= 10) --places;
    return TrimmedNumber(rate, std::min(places, 12), 2);
}

// Zero, and anything that rounds to it such as 0.004, gives an empty cell. The report's total does
// not go through here, so a total of zero still prints as 0.00.
std::string MoneyText(double amount) {
    ReportField cell;
    cell.value = amount;
    cell.format = "#,##0.00";
    std::string text = FieldText(cell);
    return text == "0.00" || text == "-0.00" ? "" : text;
}

void SizeNumberColumns(ReportDesign& design, ReportMetrics& metrics, const ReportRows& rows, double total) {
    // Each number column is as wide as its designed width or its widest text with a gap on both
    // sides, whichever is more; the columns keep the table's right edge and the description
    // column gives up the room. A printer's glyphs may come out a little wider than measured.
    constexpr int32_t kGap = 30 + 90 + 120;  // the painter's inset, and air on both sides
    constexpr int32_t kRightEdge = 10350, kRightField = 90;
    const ReportFont font;
    int32_t quantity = 990, rate = 1350, amount = 1350;
    auto widen = [&](int32_t& column, const std::string& text) {
        const int32_t measured = metrics.TextWidth(text, font);
        // A text measured at 1000 needs 1000 + 50 + 240 + 90 = 1380, so a 1350 column grows to
        // 1380. The 5 percent is the allowance for the printer's glyphs, and taking the maximum
        // means a column never falls below its designed width.
        column = std::max(column, measured + measured / 20 + kGap + kRightField);
    };
    for (const ReportRow& row : rows) {
        widen(quantity, QuantityText(row.quantity));
        widen(rate, RateText(row.rate));
        widen(amount, MoneyText(row.amount));
    }
    ReportField totalCell;
    totalCell.value = total;
    totalCell.format = "#,##0.00";
    // Formatted the way txtTotal prints it, not with MoneyText, so that the measured text is the
    // printed one. The total shares the amount column and is often its widest text.
    widen(amount, FieldText(totalCell));
    // Worked out from the right edge leftwards. Unwidened columns give 9000, 7650 and 6660,
    // exactly the designed positions.
    const int32_t amountLeft = kRightEdge - amount, rateLeft = amountLeft - rate, quantityLeft = rateLeft - quantity;
    const int32_t lefts[] = {90, quantityLeft, rateLeft, amountLeft};
    const int32_t widths[] = {quantityLeft - 90, quantity, rate, amount};
    const char* const captions[] = {"FieldDescription", "FieldQuantity", "FieldPrice", "FieldAmount"};
    for (int k = 0; k < 4; ++k) {
        // Caption, header rule and footer rule of a column move together; otherwise the vertical
        // lines would break between the sections.
        for (ReportField* field : {&design.groupHeader.Field(captions[k]),
                                   &design.groupHeader.Field("ruleHeader" + std::to_string(k)),
                                   &design.groupFooter.Field("ruleFooter" + std::to_string(k))}) {
            field->left = lefts[k];
            field->width = widths[k];
        }
    }
    auto& detail = design.detail;
    // The text starts at 180 and stops 270 short of the quantity column: 6660 - 450 = 6210, as
    // designed.
    detail.Field("txtDescription").width = quantityLeft - 450;
    const char* const cells[] = {"txtQuantity", "txtPrice", "txtAmount"};
    for (int k = 1; k < 4; ++k) {
        detail.Field(cells[k - 1]).left = lefts[k];
        // The cell's left border is the column line, and the 90 twips left off at the right keep
        // the digits away from the next one. In the amount column that strip is FieldDetailRight,
        // which stays put because the right edge does.
        detail.Field(cells[k - 1]).width = widths[k] - kRightField;
    }
    auto& footer = design.groupFooter;
    footer.Field("FieldTotal").left = rateLeft;
    footer.Field("FieldTotal").width = rate;
    footer.Field("txtTotal").left = amountLeft;
    footer.Field("txtTotal").width = amount - kRightField;
}

int64_t EstimateRowHeight(const ReportRows& rows, size_t row) {
    // The division counts a text of exactly 75 as two lines. A description of 200 gives 200 / 75 +
    // 1 = 3 lines, hence 720, or 990 if the next row begins with a space, so that a row is not
    // placed without room for the line that continues it.
    int64_t lines = static_cast<int64_t>(rows[row].description.size()) / 75 + 1;
    int64_t height = lines == 1 ? 270 : lines * 240;
    if (row + 1 < rows.size() && !rows[row + 1].description.empty() && rows[row + 1].description[0] == ' ')
        height += 270;
    return height;
}

void QBReport::ReportData(ReportRows rows) {
    // The run's handlers read m_rows by index, so the run is told to stop before the rows are
    // exchanged.
    Stop();
    m_rows = std::move(rows);
}

void QBReport::Stop() {
    if (m_run)
        m_run->Stop();
}

std::vector<ReportPage> QBReport::Run(const PageSetup& setup, ReportMetrics& metrics, const std::string& date) {
    // Built anew for each run, because the handlers change texts, heights and visibility in the
    // design they are given.
    ReportDesign design = JobCostDesign();
    SizeNumberColumns(design, metrics, m_rows, m_owner ? m_owner->GetReportTotal() : 0);
    ReportRun run(std::move(design), setup, metrics);
    // Points at a local object, so it must be cleared on both ways out, return and exception; Stop
    // relies on null meaning that no run is active.
    m_run = &run;
    m_date = date;
    m_row = 0;
    m_breakPending = false;
    try {
        auto pages = run.Execute(*this);
        m_run = nullptr;
        return pages;
    } catch (...) {
        m_run = nullptr;
        throw;
    }
}

// Not a plain query: each call that finds the rows used up notifies the owner. Three handlers'
// paths lead here, so the owner can be told several times in one run.
bool QBReport::IsPastLastRow() {
    if (m_row < m_rows.size())
        return false;
    if (m_owner)
        m_owner->ReportCompleted();
    return true;
}

void QBReport::PageHeaderFormat(ReportRun& run) {
    auto& h = run.PageHeader();
    // A break decided on the page before has been carried out once a new header is formatted; left
    // set, it would put a filler row at the top of this page.
    m_breakPending = false;
    // The owner is asked only on page one. Later pages reuse the texts set here and change just
    // the visibility of the customer block.
    if (run.PageNumber() == 1) {
        run.SetGroupValue(1);
        m_row = 0;
        auto company = m_owner->GetCompanyLines();
        for (int k = 0; k < 6; ++k)
            h.Field(kCompanyFields[k]).text = company[k + 1];
        auto customer = m_owner->GetCustomerLines();
        for (int k = 0; k < 5; ++k)
            h.Field(kCustomerFields[k]).text = customer[k + 1] + " ";
        h.Field("txtTitle").text = m_owner->PrinterDocumentTitle();
        h.Field("txtCustomerInformation").text =
            h.Field("txtTitle").text == "Invoice" ? "Bill To " : "Customer Information ";
        h.Field("txtDate").text = m_date;
        h.Field("txtCustomer").text = customer[1];
        h.Field("txtJob").text = m_owner->GetReportJobName();
        FitHeaderCell(h.Field("txtCustomer"), run.Metrics());
        FitHeaderCell(h.Field("txtJob"), run.Metrics());
        h.Field("txtEstNumLabel").text = m_owner->IsEstimate() ? "Estimate #" : "Invoice #";
        h.Field("txtEstimateNumber").text = m_owner->GetReportEstimateNumber();
        run.GroupFooter().Field("txtTotal").value = m_owner->GetReportTotal();
    }
    bool first = run.PageNumber() == 1;
    h.Field("txtCustomerInformation").visible = first;
    h.Field("FieldCustomer1").visible = first;
    for (auto* name : kCustomerFields)
        h.Field(name).visible = first;
    // The room is counted from the lowest visible header field: 4050 on page one, 2175 on later
    // pages where the customer block is hidden.
    const auto& last = h.Field(first ? "txtCustomerCityStateZip" : "txtCustomer");
    int64_t headerBottom = last.top + last.height;
    const auto& setup = run.Setup();
    // For paper 15840 high with margins of 720, body is 15840 - 1440 - 645 - 450 = 13305. That
    // leaves 9255 for rows on page one and 11130 on a later page.
    const int64_t body = int64_t{setup.paperHeight} - setup.topMargin - setup.bottomMargin -
                         run.GroupHeader().height - run.PageFooter().height;
    m_remaining = body - headerBottom;
    const auto& later = h.Field("txtCustomer");
    m_laterPageRoom = body - (later.top + later.height);
}

void QBReport::GroupHeaderBeforePrint(ReportRun& run) {
    // Gives the description caption the price caption's height, so that both end on the same line.
    run.GroupHeader().Field("FieldDescription").height = run.GroupHeader().Field("FieldPrice").height;
}

void QBReport::DetailFormat(ReportRun& run) {
    auto& d = run.Detail();
    auto& description = d.Field("txtDescription");
    auto& quantity = d.Field("txtQuantity");
    auto& price = d.Field("txtPrice");
    auto& amount = d.Field("txtAmount");
    if (m_breakPending) {
        // A blank row carries the table's lines down to just above the footer.
        description.text = " ";
        // The filler is only ever stretched. With 655 left it becomes 475 high, and when the room
        // is smaller than the present height that height stays.
        if (description.height < m_remaining - 180)
            description.height = static_cast<int32_t>(m_remaining - 180);
        for (auto* cell : {&quantity, &price, &amount}) {
            cell->text.clear();
            cell->value.reset();
            cell->format.clear();
        }
        run.LayoutAgain();
        return;
    }
    if (IsPastLastRow() || m_rows.empty())
        return;
    const auto& row = m_rows[m_row];
    description.text = row.description;
    // The cells get finished text, so a value or format must not remain beside it. The filler
    // branch above clears the same members.
    quantity.value.reset();
    quantity.format.clear();
    quantity.text = QuantityText(row.quantity);
    price.value.reset();
    price.format.clear();
    price.text = RateText(row.rate);
    amount.value.reset();
    amount.format.clear();
    amount.text = MoneyText(row.amount);
    run.LayoutAgain();
    // From here on m_row names the next row to print, not the one being laid out.
    // DetailBeforePrint and FitRowOnPage depend on that.
    ++m_row;
}

void QBReport::DetailBeforePrint(ReportRun& run) {
    auto& d = run.Detail();
    // While rows remain, the filler also changes the group value to the next page's number, on
    // page one from 1 to 2, so the following row belongs to a new group. After the last row the
    // value stays, and the total closes the current group.
    if (m_breakPending && m_row < m_rows.size())
        run.SetGroupValue(int64_t{run.PageNumber()} + 1);
    int32_t height = d.Field("txtDescription").height;
    // The side fields and number cells carry the vertical lines, so they must be as high as the
    // grown description or the lines would show gaps.
    for (auto* name : {"txtQuantity", "txtPrice", "txtAmount", "FieldDetailLeft", "FieldDetailRight"})
        d.Field(name).height = height;
    // Kept for DetailContinued, since m_breakPending is cleared before the filler is finished.
    m_fillerPrinting = m_breakPending;
    if (m_breakPending) {
        m_breakPending = false;
    } else {
        // The printed row is charged at its real height; only the next row is judged by an
        // estimate.
        m_remaining -= height;
        FitRowOnPage();
    }
}

void QBReport::FitRowOnPage() {
    if (IsPastLastRow()) {
        m_breakPending = true;
        // Sets room aside for the total. With 5000 left, 4550 remain and the filler becomes 4370
        // high, which leaves 630 for the group footer of 480.
        m_remaining -= 450;
        return;
    }
    int64_t height = EstimateRowHeight(m_rows, m_row);
    // If the next row is the last, the total has to fit below it: its cells end at 60 + 345 = 405.
    // Otherwise the closing rule's 45 is enough.
    int64_t reserve = m_row + 1 == m_rows.size() ? 405 : 45;
    // A row taller than a whole page runs on over pages wherever it starts: breaking before it
    // would only leave this page's table empty.
    if (height + reserve + 415 > m_laterPageRoom)
        return;
    // With 900 left, a one-line row gives 900 - 270 - 45 = 585 and stays. With 700 left it gives
    // 385, so the page is closed: m_remaining drops to 655 and the next detail is the filler.
    if (m_remaining - height - reserve < 415) {
        m_breakPending = true;
        m_remaining -= reserve;
    }
}

void QBReport::DetailContinued(ReportRun& run, int32_t height) {
    (void)run;
    // The row ended on a page of its own: the new page's header has set the room afresh, so the
    // room left and the break for the next row follow from what the row took of that page.
    m_remaining -= height;
    if (m_fillerPrinting)
        return;  // the page it closes ends after it anyway
    // FitRowOnPage can set the flag but does not clear it, so it starts from false before the next
    // row is judged against the new page's room.
    m_breakPending = false;
    FitRowOnPage();
}

// Pages that end with rows still to come show only the closing rule; the label, the total and its
// right edge appear once m_row has passed the last row.
void QBReport::GroupFooterFormat(ReportRun& run) {
    bool past = IsPastLastRow();
    for (auto* name : kTotalFields)
        run.GroupFooter().Field(name).visible = past;
}

} // namespace reportctl
