/*
 * Turns a plain text job description into a finished estimate by working the costbook and estimate
 * documents the way a user would: copy a line from the book, paste it, answer the dialogs.
 * ReadJobDescription checks the text and sorts it into steps, markups, taxes, percents and job
 * information; BuildJobEstimate then opens the book, indexes its lines and carries out the steps
 * in order. The dialogs are replaced by classes that answer themselves from variables local to
 * BuildJobEstimate, which must be set before the call that shows a dialog. A refusal ends the work
 * with a message in error.
 */
#include "tools/esttool/JobEstimate.h"

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/ui/CostDialogs.h"
#include "costdesk/ui/CostInfo.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/TextHelpers.h"
#include "platform/file/read.h"

#include <filesystem>
#include <map>
#include <sstream>

#include <stdlib.h>

#include <unistd.h>

namespace {

constexpr int kTextType = 0;
constexpr int kSubtotalType = 22;
constexpr int kLastEstimateLineType = 28;

std::string Trim(const std::string& text) { return TrimBlanksTabs(text); }

// Cuts at each bar and trims the pieces, keeping empty ones: "a | b" gives "a" and "b", and "a||b"
// gives "a", "" and "b". The result has at least one field, even for empty text, so callers may
// look at the first without a check.
std::vector<std::string> SplitBars(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        fields.push_back(Trim(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// ---- the application the documents ask: one open costbook, the default one ----

class JobServices : public CDocumentServices {
public:
    // userBooks: where the costbook makes its user costbook on opening (an empty one).
    JobServices(CCostBookDoc& book, std::string userBooks) : m_book(book), m_userBooks(std::move(userBooks)) {}
    std::string GetUserCostBookFolder() const override { return m_userBooks + "/"; }
    CDocument* OpenCostBookOrDefault(const std::string& path) override
    {
        // An empty path means the default book, which is the one open here. The comparison works
        // only once BuildJobEstimate has called SetPathName; any other path gets null.
        return path.empty() || path == m_book.GetPathName() ? &m_book : nullptr;
    }
    bool OfferToCostBooks(const std::string& craft, bool apply, LaborRecord& out) const override
    {
        return m_book.LookupCraft(craft, apply, out);
    }
    bool GetActiveCostBook(CLSID& matrixId, const LaborTable*& labor) const override
    {
        m_book.GetMatrixId(matrixId);
        // The caller gets a pointer into the book's own table, not a copy, so it is good only
        // while the book is.
        labor = &m_book.GetLaborTable();
        return true;
    }
    // Pasting lines needs none of the book's pictures, so a picture reader that is not
    // registered (as in the build) is no fault here.
    void ReportExtractMissing() override {}

private:
    CCostBookDoc& m_book;
    std::string m_userBooks;
};

// A folder of the builder's own, removed with everything in it.
struct TemporaryFolder {
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "esttool-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place. When it fails, path stays empty,
        // which BuildJobEstimate tests and which keeps the destructor from removing anything.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TemporaryFolder()
    {
        // The overload with an error code is used so that a failed removal does not throw out of a
        // destructor.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// SetDocumentServices returns the services it replaces; they are kept here and put back at the end
// of the scope. The scope must end before the services object it was given.
struct ServicesScope {
    explicit ServicesScope(CDocumentServices* services) : previous(SetDocumentServices(services)) {}
    ~ServicesScope() { SetDocumentServices(previous); }
    CDocumentServices* previous;
};

// ---- the dialogs, filled in as the estimator fills them in ----

// What the next cost information dialog is to receive.
struct Typing {
    std::string quantity;
    std::vector<std::pair<int, std::string>> fields; // control, text
    std::string description;
    bool haveDescription = false;
    int shown = 0; // dialogs shown for the current item
};

// The cost information dialog of a pasted line: the quantity is typed and its field left, then
// every other typed field; "Paste Title" is cleared (the job's headings stand in for the page
// titles) and OK pressed.
class TypedCostInfo : public CCostInfo {
public:
    TypedCostInfo(int type, CCostBookDoc& book, Typing& typing) : CCostInfo(type), m_book(book), m_typing(typing) {}

    // OnInitDialog has to run before any field is filled. The quantity goes in first and the other
    // fields follow in the order the job lists them, so each is entered on top of whatever the
    // handlers made of the earlier ones. The description is set last and directly, without the
    // focus and update handlers.
    int DoModal() override
    {
        ++m_typing.shown;
        OnInitDialog();
        Type(IDC_QUANTITY, m_typing.quantity);
        for (const auto& [control, text] : m_typing.fields) Type(control, text);
        SetFieldText(IDC_PASTE_TITLE, "0");
        if (m_typing.haveDescription) SetFieldText(IDC_DESCRIPTION, m_typing.description);
        return OnOK();
    }

protected:
    bool OfferToCostBooks(const std::string& craft, bool apply, double& rate, std::string& description) override
    {
        LaborRecord record;
        // On an unknown craft the rate and description are left as the caller had them.
        if (!m_book.LookupCraft(craft, apply, record)) return false;
        rate = record.rate;
        description = record.description;
        return true;
    }
    std::vector<std::string> GetActiveCostBookCrafts() const override
    {
        std::vector<std::string> crafts;
        const LaborTable& labor = m_book.GetLaborTable();
        for (uint32_t i = 0; i < labor.GetCount(); ++i) crafts.push_back(labor.GetEntry(i).GetCrew());
        return crafts;
    }
    int GetFocusedControl() const override { return m_focus; }
    void MoveFocusTo(int id) override { m_focus = id; }

private:
    // Plays the events of a user typing into one field: focus gained, text changed, focus lost.
    // m_focus is set before the handlers run because GetFocusedControl reports it to them.
    // Afterwards it rests on the OK button, overriding a MoveFocusTo made while the field was
    // being left.
    void Type(int control, const std::string& text)
    {
        m_focus = control;
        OnFieldSetFocus(control);
        SetFieldText(control, text);
        OnFieldUpdate(control);
        OnFieldKillFocus(control);
        m_focus = IDOK_BUTTON;
    }

    CCostBookDoc& m_book;
    Typing& m_typing;
    int m_focus = IDOK_BUTTON;
};

// "Choose One Cost:": the button under the named column is pressed.
class ColumnChoice : public CChooseCostDlg {
public:
    ColumnChoice(int resource, const std::string& column, std::string& error)
        : CChooseCostDlg(resource), m_column(column), m_error(error)
    {
    }

protected:
    // Presses the first shown button whose trimmed heading equals the column exactly, case
    // included, and returns 1. Otherwise it returns 2 and lists the choices in the message: with
    // "Mat" and "Labor" shown and no column named, the text ends "name one of its columns (Mat,
    // Labor)".
    int RunModal() override
    {
        for (int i = 0; i < 6; ++i) {
            if (IsButtonShown(i) && Trim(headings[i]) == m_column) {
                Press(i);
                return 1;
            }
        }
        std::string shown;
        for (int i = 0; i < 6; ++i)
            if (IsButtonShown(i)) shown += (shown.empty() ? "" : ", ") + Trim(headings[i]);
        m_error = m_column.empty() ? "the line has several prices; name one of its columns (" + shown + ")"
                                   : "no column \"" + m_column + "\" (the line's columns: " + shown + ")";
        return 2;
    }

private:
    std::string m_column;
    std::string& m_error;
};

class NamedSubtotal : public CSubtotalDlg {
public:
    NamedSubtotal(const std::string& name, std::string& error) : m_name(name), m_error(error) {}
    // As in the other dialogs here, 1 accepts and 2 refuses. ExchangeText is handed the error
    // string that BuildJobEstimate adds to its own message.
    int DoModal() override { return ExchangeText(m_name, m_error) ? 1 : 2; }

private:
    std::string m_name;
    std::string& m_error;
};

class TypedMarkups : public CMarkupDialog {
public:
    TypedMarkups(const std::map<std::string, std::string>& typed, std::string& error) : m_typed(typed), m_error(error)
    {
    }
    // Starts from the texts the dialog shows and replaces just those the job gives, so a markup
    // the job leaves out keeps its present value.
    int DoModal() override
    {
        OnInitDialog();
        Controls controls = ShowControls();
        auto take = [&](const char* name, std::string& field) {
            if (auto it = m_typed.find(name); it != m_typed.end()) field = it->second;
        };
        take("overhead", controls.overhead);
        take("profit", controls.profit);
        take("contingency", controls.contingency);
        // A leading dollar sign selects kind 0 and is cut off, anything else kind 1: "$500"
        // becomes kind 0 with "500", while "5" becomes kind 1 with "5". Without a contingency in
        // the job, the kind stays as shown.
        if (m_typed.count("contingency")) {
            controls.kind = 1;
            if (!controls.contingency.empty() && controls.contingency[0] == '$') {
                controls.kind = 0;
                controls.contingency.erase(0, 1);
            }
        }
        FieldFailure failure;
        // Returning before OnOk leaves the dialog unconfirmed when a text is refused.
        if (!ReadControls(controls, failure)) {
            m_error = failure.message;
            return 2;
        }
        OnOk();
        return 1;
    }

private:
    std::map<std::string, std::string> m_typed;
    std::string& m_error;
};

class TypedRates : public CRatesDialog {
public:
    TypedRates(const std::map<int, std::string>& typed, std::string& error) : m_typed(typed), m_error(error) {}
    // The keys come from TaxKinds, whose values 0 to 4 match the five texts. The subscript is not
    // checked, so a new tax kind must stay within that range or the array must grow with it.
    int DoModal() override
    {
        std::array<std::string, 5> texts = ShowControls();
        for (const auto& [index, text] : m_typed) texts[static_cast<size_t>(index)] = text;
        FieldFailure failure;
        if (!ReadControls(texts, failure)) {
            m_error = failure.message;
            return 2;
        }
        return 1;
    }

private:
    std::map<int, std::string> m_typed;
    std::string& m_error;
};

class TypedPercents : public CPercentDialog {
public:
    TypedPercents(const std::map<int, std::string>& typed, std::string& error) : m_typed(typed), m_error(error) {}
    int DoModal() override
    {
        Controls controls = ShowControls();
        for (const auto& [index, text] : m_typed) controls.texts[static_cast<size_t>(index)] = text;
        // The adjusted display is switched on whichever columns the job changes. The text indexes
        // come from PercentColumns and must fit the dialog's texts.
        controls.showAdjusted = true;
        FieldFailure failure;
        if (!ReadControls(controls, failure)) {
            m_error = failure.message;
            return 2;
        }
        return 1;
    }

private:
    std::map<int, std::string> m_typed;
    std::string& m_error;
};

// The column percent dialog's order.
const std::map<std::string, int>& PercentColumns()
{
    // The names serve twice: ReadJobDescription rejects a column that is not a key here, and
    // BuildJobEstimate relies on that when it looks the column up with at().
    static const std::map<std::string, int> columns = {
        {"equipment", 0}, {"labor", 1}, {"hours", 2}, {"material", 3}, {"total", 4}};
    return columns;
}

// Installs the factories for the builder's lifetime and puts the previous ones back.
struct DialogScope {
    DialogScope(CostInfoFactory costInfo, ChooseCostFactory chooseCost, SubtotalDlgFactory subtotal,
                MarkupDialogFactory markup, RatesDialogFactory rates)
        : m_costInfo(SetCostInfoFactory(std::move(costInfo))),
          m_chooseCost(SetChooseCostFactory(std::move(chooseCost))),
          m_subtotal(SetSubtotalDlgFactory(std::move(subtotal))), m_markup(SetMarkupDialogFactory(std::move(markup))),
          m_rates(SetRatesDialogFactory(std::move(rates)))
    {
    }
    ~DialogScope()
    {
        SetCostInfoFactory(std::move(m_costInfo));
        SetChooseCostFactory(std::move(m_chooseCost));
        SetSubtotalDlgFactory(std::move(m_subtotal));
        SetMarkupDialogFactory(std::move(m_markup));
        SetRatesDialogFactory(std::move(m_rates));
        // The typed dialogs clear "Paste Title", so the setting read when the scope began is put
        // back along with the factories.
        SetPasteCostlineTitles(m_pasteTitles);
    }
    // A copy would put the same factories back a second time.
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

private:
    CostInfoFactory m_costInfo;
    ChooseCostFactory m_chooseCost;
    SubtotalDlgFactory m_subtotal;
    MarkupDialogFactory m_markup;
    RatesDialogFactory m_rates;
    int m_pasteTitles = GetPasteCostlineTitles();
};

// "description" is left out on purpose: it is typed differently from these fields, so both the
// reader and the builder treat it as a case of its own.
const std::map<std::string, int>& TypedFields()
{
    static const std::map<std::string, int> fields = {
        {"material", CCostInfo::IDC_MATERIAL}, {"labor", CCostInfo::IDC_LABOR},
        {"equipment", CCostInfo::IDC_EQUIPMENT}, {"total", CCostInfo::IDC_TOTAL},
        {"hours", CCostInfo::IDC_HOURS}, {"wage", CCostInfo::IDC_WAGE}};
    return fields;
}

const std::map<std::string, int>& TaxKinds()
{
    // The numbers are positions in the tax rates dialog's texts, so their order must follow that
    // dialog.
    static const std::map<std::string, int> kinds = {
        {"materials", 0}, {"labor", 1}, {"equipment", 2}, {"subcontract", 3}, {"contract", 4}};
    return kinds;
}

// ---- the costbook ----

// Where each cost line of the book stands, by its description: the page, and whether the
// description is unique in the book.
struct BookLine {
    uint32_t page = 0;
    int count = 0;
};

// Job texts are trimmed in the same way, so blanks at the ends do not matter in a match; case and
// inner spacing do.
std::string DescriptionOf(const CParagraph& paragraph) { return Trim(paragraph.GetText()); }

// Reads the book one page at a time into a list of its own and frees each page before loading the
// next. Paragraphs other than cost lines are passed over, so a heading with the same words does
// not make a description ambiguous.
std::map<std::string, BookLine> IndexBook(CCostBookDoc& book)
{
    std::map<std::string, BookLine> lines;
    for (uint32_t page = book.GetFirstUsedPage(); page <= book.GetLastPage(); ++page) {
        CParagraphList list;
        book.LoadPage(page, list, false);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const CParagraph* paragraph = list.GetNext(pos);
            if (!ParagraphTypeIsCost(paragraph->GetType())) continue;
            BookLine& line = lines[DescriptionOf(*paragraph)];
            // The page of the first occurrence is kept while the count goes on: a description on
            // pages 4 and 9 ends with page 4 and count 2, and BuildJobEstimate refuses it.
            if (line.count++ == 0) line.page = page;
        }
        book.FreePageParagraphs(list);
    }
    return lines;
}

// The cost line of the description among the loaded pages, or null.
POSITION FindLoadedLine(CCostBookDoc& book, const std::string& description)
{
    for (POSITION pos = book.GetHeadPosition(); pos;) {
        // GetNext moves pos on to the following paragraph, so the position of the one being looked
        // at is saved first.
        const POSITION here = pos;
        const CParagraph* paragraph = book.GetNext(pos);
        if (ParagraphTypeIsCost(paragraph->GetType()) && DescriptionOf(*paragraph) == description) return here;
    }
    return nullptr;
}

} // namespace

// Stops at the first bad line with its number and the reason, as in "3: an item needs a
// description and a quantity". Results are added to job as they are read, so after a failure job
// still holds the lines before the bad one. Numbers are not parsed here; the dialogs judge them
// during the build.
bool ReadJobDescription(const std::string& text, JobDescription& job, std::string& error)
{
    static const char* const kInfo[] = {"job", "customer", "street", "city", "state", "zip", "estimator"};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& reason) {
        error = std::to_string(number) + ": " + reason;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // getline splits at the line feed only, so text with CR LF endings would otherwise keep a
        // carriage return at the end of each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        const size_t space = trimmed.find_first_of(" \t");
        const std::string keyword = trimmed.substr(0, space);
        // The test is needed because substr throws when it is given npos as its start.
        const std::string rest = space == std::string::npos ? std::string() : Trim(trimmed.substr(space));
        if (rest.empty()) return fail("\"" + keyword + "\" needs a value");
        bool info = false;
        for (const char* name : kInfo) info = info || keyword == name;
        if (info) {
            job.info.emplace_back(keyword, rest);
        } else if (keyword == "heading" || keyword == "note") {
            // Headings and notes become the same kind of step and look alike in the estimate.
            job.steps.push_back({JobStep::Text, number, rest, {}, {}, {}});
        } else if (keyword == "subtotal") {
            job.steps.push_back({JobStep::Subtotal, number, rest, {}, {}, {}});
        } else if (keyword == "item") {
            // For example, "Stud wall | 120 | Mat | labor=2.50" gives the description "Stud wall",
            // the quantity "120", the column "Mat" and one typed field. A piece without an equals
            // sign is the price column, and a second one after a named column is refused, even an
            // empty one left by a trailing bar.
            const std::vector<std::string> fields = SplitBars(rest);
            if (fields.size() < 2 || fields[0].empty() || fields[1].empty())
                return fail("an item needs a description and a quantity");
            JobStep step{JobStep::Item, number, fields[0], fields[1], {}, {}};
            for (size_t i = 2; i < fields.size(); ++i) {
                // Only the first equals sign divides, so a value may contain others.
                const size_t equals = fields[i].find('=');
                if (equals == std::string::npos) {
                    if (!step.column.empty()) return fail("an item takes one price column");
                    step.column = fields[i];
                    continue;
                }
                const std::string field = Trim(fields[i].substr(0, equals));
                if (field != "description" && !TypedFields().count(field))
                    return fail("no field \"" + field + "\" in the cost information dialog");
                step.typed.emplace_back(field, Trim(fields[i].substr(equals + 1)));
            }
            job.steps.push_back(std::move(step));
        } else if (keyword == "overhead" || keyword == "profit" || keyword == "contingency") {
            job.markups.emplace_back(keyword, rest);
        } else if (keyword == "tax") {
            const size_t blank = rest.find_first_of(" \t");
            const std::string kind = rest.substr(0, blank);
            // rest is already trimmed, so a blank inside it means that a percent text follows the
            // kind.
            if (!TaxKinds().count(kind) || blank == std::string::npos)
                return fail("a tax needs a kind (materials, labor, equipment, subcontract, contract) and a percent");
            job.taxes.emplace_back(kind, Trim(rest.substr(blank)));
        } else if (keyword == "percent") {
            const size_t blank = rest.find_first_of(" \t");
            const std::string column = rest.substr(0, blank);
            if (!PercentColumns().count(column) || blank == std::string::npos)
                return fail("a column percent needs a column (equipment, labor, hours, material, total) and a percent");
            job.columnPercents.emplace_back(column, Trim(rest.substr(blank)));
        } else {
            return fail("unknown instruction \"" + keyword + "\"");
        }
    }
    return true;
}

// The order of the local objects matters, since they are undone in reverse: the factories are put
// back while the variables they refer to still exist, the book is closed while its services are
// still installed, and the temporary folder goes last. Each early return depends on this for its
// cleanup.
std::unique_ptr<CEstimateDoc> BuildJobEstimate(const JobDescription& job, const std::string& bookPath,
                                               std::string& error)
{
    // The book's user costbook is a new, empty one that goes with the build: the estimate takes
    // the book's own prices, and nothing is left in the user's folders.
    TemporaryFolder userBooks;
    if (userBooks.path.empty()) {
        error = "no temporary folder could be made";
        return nullptr;
    }
    CCostBookDoc book;
    JobServices services(book, userBooks.path);
    ServicesScope servicesScope(&services);
    if (!book.OnOpenDocument(bookPath)) {
        // What stands in the book's place, when that is why.
        platform::file::ReadRefusal refusal;
        // The file is opened once more only to learn the cause, and the descriptor is closed at
        // once. If this open reports no error, the message goes out without a cause.
        const int fd = platform::file::OpenForReading(platform::NativePath(bookPath), &refusal);
        if (fd >= 0) ::close(fd);
        error = bookPath + ": the costbook could not be opened" +
                (refusal.error ? ": " + platform::file::RefusalCause(refusal) : std::string());
        return nullptr;
    }
    // JobServices compares requested paths with this name, so it must be set before anything asks
    // for the book by path.
    book.SetPathName(bookPath);
    struct CloseBook {
        CCostBookDoc& book;
        ~CloseBook() { book.OnCloseDocument(); }
    } closeBook{book};
    const std::map<std::string, BookLine> lines = IndexBook(book);
    // What the next dialogs are to be given.
    Typing typing;
    std::string column, subtotalName, dialogError;
    // A markup given twice keeps its first value, because building a map from a range does not
    // replace existing keys. The tax loop below assigns instead, so there the last value stands.
    std::map<std::string, std::string> markups(job.markups.begin(), job.markups.end());
    std::map<int, std::string> rates;
    for (const auto& [kind, percent] : job.taxes) rates[TaxKinds().at(kind)] = percent;
    // The factories capture by reference and run each time a dialog is wanted, so each dialog sees
    // the values set for the current step. Changing column or subtotalName after the dialog is
    // made has no effect on it, since those are copied in.
    DialogScope dialogs(
        [&](int type) { return std::make_unique<TypedCostInfo>(type, book, typing); },
        [&](int resource) { return std::make_unique<ColumnChoice>(resource, column, dialogError); },
        [&] { return std::make_unique<NamedSubtotal>(subtotalName, dialogError); },
        [&] { return std::make_unique<TypedMarkups>(markups, dialogError); },
        [&] { return std::make_unique<TypedRates>(rates, dialogError); });

    auto doc = std::make_unique<CEstimateDoc>();
    if (!doc->OnNewDocument()) {
        error = "a new estimate could not be made";
        return nullptr;
    }
    // The estimate names no costbook of its own: it takes the default one wherever it is opened.
    doc->m_costBookLink.m_path.clear();

    // The same format picks the block out of the copied data and tells the estimate how to parse
    // it.
    const UINT format = ModelServices().GetEstimateClipboardFormat(2);
    // Everything goes at the end of the estimate lines, before the totals section.
    auto lastLine = [&doc] {
        // GetPrev steps back from the first paragraph of the totals section to the one before it.
        // This is worked out afresh for each step because every insertion changes which line is
        // last.
        POSITION end = doc->GetFirstPositionOfType(kLastEstimateLineType);
        doc->GetPrev(end);
        return end;
    };
    auto where = [](const JobStep& step) { return "line " + std::to_string(step.line) + ": "; };

    for (const JobStep& step : job.steps) {
        if (step.kind == JobStep::Text) {
            CParagraph* text = CreateParagraphObject(kTextType);
            text->SetOwner(doc.get());
            text->SetText(step.text);
            doc->InsertParagraphAfter(lastLine(), text);
            continue;
        }
        if (step.kind == JobStep::Subtotal) {
            subtotalName = step.text;
            // The marker is held by a unique_ptr until it is accepted, so a refused name frees it.
            // release() then hands it to the document.
            std::unique_ptr<CParagraph> marker(CreateParagraphObject(kSubtotalType));
            marker->SetOwner(doc.get());
            if (!marker->EditProperties()) {
                error = where(step) + "subtotal \"" + step.text + "\": " + dialogError;
                return nullptr;
            }
            doc->InsertParagraphAfter(lastLine(), marker.release());
            doc->Recalculate(0);
            continue;
        }

        auto found = lines.find(step.text);
        if (found == lines.end()) {
            error = where(step) + "no cost line \"" + step.text + "\" in " + bookPath;
            return nullptr;
        }
        // With several lines of one description there is no telling which price is meant, so the
        // job is stopped instead of taking the first.
        if (found->second.count > 1) {
            error = where(step) + "\"" + step.text + "\" names " + std::to_string(found->second.count) + " cost lines";
            return nullptr;
        }
        // The page is brought in as the costbook window shows it, and the line selected whole.
        book.RebuildPages(found->second.page, CCostBookDoc::kJump, CCostBookDoc::kForceReload);
        // The search covers all loaded pages, not just the one asked for; since the description
        // occurs once in the book, the first hit is the right line.
        const POSITION at = FindLoadedLine(book, step.text);
        if (!at) {
            error = where(step) + "\"" + step.text + "\" is not on its page once the page is loaded";
            return nullptr;
        }
        CSelectionRange selection;
        selection.Begin(CTextPosition(&book, at, 0, 0, 0, 0));
        selection.Finish(CTextPosition(&book, at, 0, 1, 0, 0));
        COleDataSource source;
        const std::vector<uint8_t>* block = nullptr;
        // Find runs only if the copy succeeded. block points to data held by source, so source has
        // to stay alive until ParseClipboardData is done.
        if (FAILED(book.CopyToDataSource(&source, selection, 0)) || !(block = source.Find(format))) {
            error = where(step) + "\"" + step.text + "\" could not be copied";
            return nullptr;
        }

        // A fresh object keeps the previous item's fields and description out of this dialog and
        // sets the count of shown dialogs back to zero.
        typing = Typing{};
        typing.quantity = step.quantity;
        for (const auto& [field, text] : step.typed) {
            if (field == "description") {
                typing.description = text;
                typing.haveDescription = true;
            } else {
                typing.fields.emplace_back(TypedFields().at(field), text);
            }
        }
        column = step.column;
        // Cleared so that the message below carries only a reason given during this paste.
        dialogError.clear();
        // Noted before the paste, so the new lines follow what was last until now.
        const POSITION after = lastLine();
        if (!doc->ParseClipboardData(format, block)) {
            error = where(step) + "\"" + step.text + "\" was not pasted" + (dialogError.empty() ? "" : ": " + dialogError);
            return nullptr;
        }
        // Exactly one dialog must have appeared: with none, the quantity was never entered, and
        // with more, it was entered more than once.
        if (typing.shown != 1) {
            error = where(step) + "\"" + step.text + "\" showed no cost information dialog";
            return nullptr;
        }
        {
            // The inner block ends the suspension before Recalculate runs.
            CParagraphDoc::SuspendUpdatesScope suspend(*doc);
            doc->InsertPastedAfter(after);
        }
        doc->Recalculate(0);
    }

    // With no markups in the job, the dialog is not opened at all and the new document's own
    // values stand; the tax rates below work the same way.
    if (!markups.empty() && !doc->EditMarkup()) {
        error = "the markups were refused: " + dialogError;
        return nullptr;
    }
    if (!rates.empty() && !doc->EditTaxRates()) {
        error = "the tax rates were refused: " + dialogError;
        return nullptr;
    }
    if (!job.columnPercents.empty()) {
        std::map<int, std::string> percents;
        for (const auto& [column, percent] : job.columnPercents) percents[PercentColumns().at(column)] = percent;
        // DialogScope does not cover this factory, so it is swapped by hand around the one call.
        // It is put back before the result is tested, so that a refusal cannot leave behind a
        // factory referring to percents, which ends with this block.
        PercentDialogFactory previous =
            SetPercentDialogFactory([&] { return std::make_unique<TypedPercents>(percents, dialogError); });
        uint32_t viewFlags = 0;
        const BOOL accepted = doc->EditColumnPercents(viewFlags);
        SetPercentDialogFactory(std::move(previous));
        if (!accepted) {
            error = "the column percents were refused: " + dialogError;
            return nullptr;
        }
        doc->Recalculate(0);
    }

    CAuthorProjectInfo& info = doc->m_authorInfo;
    for (const auto& [keyword, value] : job.info) {
        const std::u16string text(value.begin(), value.end());
        // Each keyword fills one field, and a repeated keyword overwrites the earlier value.
        if (keyword == "job") info.m_job[CAuthorProjectInfo::JobName] = text;
        if (keyword == "street") info.m_job[CAuthorProjectInfo::JobStreet1] = text;
        if (keyword == "city") info.m_job[CAuthorProjectInfo::JobCity] = text;
        if (keyword == "state") info.m_job[CAuthorProjectInfo::JobState] = text;
        if (keyword == "zip") info.m_job[CAuthorProjectInfo::JobZip] = text;
        if (keyword == "customer") info.m_customer[CAuthorProjectInfo::CustomerContact] = text;
        if (keyword == "estimator") info.m_estimate[CAuthorProjectInfo::EstimatorName] = text;
    }
    // Tested after all the fields are filled, because the limit concerns the information as a
    // whole; the message names the longest field as the one to shorten.
    if (!info.FitsReader()) {
        error = "the job's " + platform::Utf16ToCp1252(info.LongestFieldName()) +
                " makes its author information too long to keep in an estimate";
        return nullptr;
    }

    // The book closes when this returns; the estimate keeps only its (empty) costbook path.
    doc->DetachCostBook(&book);
    // The steps of the build are not left for a user to undo, and the modified flag is cleared
    // last so that the final recalculation cannot leave the estimate marked as changed.
    doc->ClearUndoHistory();
    doc->Recalculate(0);
    doc->SetModifiedFlag(FALSE);
    return doc;
}
