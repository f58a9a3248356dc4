// The estimator's day, driven as a user drives the program (ProgramDriver.h): the real CostDesk
// started on the sample costbook and estimate. Every step waits for what the user would see
// (window titles, pages, estimate lines, totals) or what the saved file holds.
//
// First run: find a keyword in the Index window, add the costbook item with F8, change its
// quantity in Enter Cost Information (F3, Enter), insert a text line (Ctrl+L) and type, copy two
// lines, paste them, undo the paste, delete selected text and a cost line with the Delete key,
// open and close the File menu from the keyboard, set markup (Ctrl+K) and tax rates (Ctrl+T)
// and check their amounts against exact arithmetic of the lines, save (Ctrl+S), exit.
// Second run on the saved file: every change is there with the same totals; Save As writes a
// second file; Print Preview opens.
#include "costdesk/app/tests/ProgramDriver.h"

#include <cmath>
#include <fstream>
#include <map>
#include <regex>

namespace {

// ---- what the first run leaves for the second ----

struct Facts {
    // The first run fills this map by name, and keeps some entries for its own later steps too:
    // "cost line" is used again when the pasted lines are counted and when a line to delete is
    // chosen. The second run reads it with at(), so a key the first run did not write throws there
    // instead of comparing against an empty string.
    std::map<std::string, std::string> values;
    void Write(const std::string& path) const
    {
        // A record is key, 0x1f, value, 0x1e. Control characters are used as separators because
        // the values hold tabs and line breaks, as the totals text does, so a format of one record
        // per line would cut them apart. A key or value must not itself hold 0x1e.
        std::ofstream out(path);
        for (const auto& [k, v] : values) out << k << "\x1f" << v << "\x1e";
    }
    static Facts Read(const std::string& path)
    {
        Facts facts;
        std::ifstream in(path);
        std::string record;
        // Write ends each record with 0x1e, so the last one leaves no empty record behind it. The
        // cut is at the first 0x1f, and a record without one is dropped. A file that can't be
        // opened gives an empty map and no error here; the first at() of the second run then
        // throws.
        while (std::getline(in, record, '\x1e')) {
            const size_t cut = record.find('\x1f');
            if (cut != std::string::npos) facts.values[record.substr(0, cut)] = record.substr(cut + 1);
        }
        return facts;
    }
};

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }
std::string FactsPath() { return RunFolder() + "/journey-facts.txt"; }

// Caret down in the focused costbook view until it stands on a cost line.
bool CaretOnCostBookCostLine()
{
    // This looks and presses nothing: the step that polls it sends the Down keys in between. A
    // null frame, view or paragraph counts as "not yet", so it can be asked at any time while the
    // windows come up.
    CCostBookMDIChild* frame = CostBookFrame();
    const CParagraph* paragraph = frame && frame->GetView() ? frame->GetView()->View().GetCurrentParagraph() : nullptr;
    return paragraph && ParagraphTypeIsCost(paragraph->GetType()) && ParagraphTypeIsEditable(paragraph->GetType());
}

// The caret of the estimate stands on a cost line other than the one the journey added.
bool CaretOnOtherCostLine(const std::string& added)
{
    // The line is told apart by its shown text, not by its identity, so another line with exactly
    // the same text is passed over as well. The second run looks for the journey's own cost line
    // in the saved file, which is why that line must not be the one deleted.
    const CParagraph* paragraph = EstimateView() ? EstimateView()->GetCurrentParagraph() : nullptr;
    return paragraph && ParagraphTypeIsCost(paragraph->GetType()) && !ParagraphTypeIsGenerated(paragraph->GetType()) &&
           Shown(paragraph) != added;
}

// ---- exact money arithmetic, independent of the program's ----

using Cents = int64_t;

// x / d rounded half away from zero, exactly.
int64_t DivRound(__int128 x, __int128 d)
{
    // The sign is taken off first and put back last, because integer division cuts toward zero and
    // the half must be added to a magnitude. For 25 / 10 the quotient is (50 + 10) / 20 = 3, and
    // for -25 / 10 it is -3; 24 / 10 gives 58 / 20 = 2. The divisor must not be zero and the
    // result must fit 64 bits.
    const bool negative = (x < 0) != (d < 0);
    const __int128 ax = x < 0 ? -x : x, ad = d < 0 ? -d : d;
    const __int128 q = (2 * ax + ad) / (2 * ad);
    return static_cast<int64_t>(negative ? -q : q);
}

// A stored decimal of at most four places, in ten-thousandths.
int64_t TenThousandths(double value) { return std::llround(value * 10000.0); }

// Money as the estimate shows it: thousands separators and two decimals.
std::string MoneyText(Cents c)
{
    const bool negative = c < 0;
    const uint64_t a = static_cast<uint64_t>(negative ? -c : c);
    std::string whole = std::to_string(a / 100);
    // Commas go in from the right, so that an insertion does not shift the places still to come.
    // 123456789 cents has the whole part 1234567: a comma at 4 gives 1234,567, then one at 1 gives
    // 1,234,567, and the result is 1,234,567.89.
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
    char cents[4];
    // Cents are padded to two digits, so -5 cents becomes -0.05. The minus is added at the end
    // from the saved flag, since the whole part of such an amount is 0 and could not carry it.
    std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(a % 100));
    return (negative ? "-" : "") + whole + "." + cents;
}

// The last money amount a text line shows; empty when it shows none.
std::string LastAmount(const std::string& text)
{
    // The leading group keeps a match from starting inside a number, and the lookahead refuses a
    // third decimal. Rates look like money too: "10.00% Overhead: 1,234.50" matches twice, which
    // is why the last match is the one returned. The amount is the second group, without the
    // character before it.
    static const std::regex money(R"((^|[^0-9.])(-?[0-9][0-9,]*\.[0-9]{2})(?![0-9]))");
    std::string last;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), money); it != std::sregex_iterator(); ++it)
        last = (*it)[2].str();
    return last;
}

// The shown line of the totals whose text holds the label.
std::string TotalsLine(const std::string& label)
{
    // The first line that holds the label wins, so a label must not also occur in an earlier line
    // of the totals. When no line has it the result is empty, LastAmount of that is empty too, and
    // the comparison with a MoneyText fails as it should.
    std::istringstream lines(TotalsText());
    for (std::string line; std::getline(lines, line);)
        if (line.find(label) != std::string::npos) return line;
    return {};
}

// What the estimate's lines add up to, from their quantities and unit costs.
struct LineSums {
    // The kinds of cost are kept apart because the tax the journey sets is charged on material
    // alone, while overhead and profit start from the sum of all four.
    Cents material = 0, labor = 0, equipment = 0, totalOnly = 0;
    Cents Subtotal() const { return material + labor + equipment + totalOnly; }
};

LineSums SumOfLines()
{
    LineSums sums;
    for (const CParagraph* line : UserLines()) {
        // Generated lines are left out, as are text lines: only the cost lines that are the
        // estimate's own entries may count toward the sums.
        if (!ParagraphTypeIsCost(line->GetType()) || ParagraphTypeIsGenerated(line->GetType())) continue;
        const ParaParseStruct& costs = line->GetCosts();
        // The 128-bit type makes the products below 128-bit as well. A quantity of 100,000 at a
        // unit cost of 1,000,000 is 10^9 times 10^10 in ten-thousandths, which is more than 64
        // bits hold.
        const __int128 qty = TenThousandths(costs.Qty.GetValue());
        // A quantity in ten-thousandths times a unit cost in ten-thousandths, to the cent.
        auto extended = [&](const CCurrency& unit) { return DivRound(qty * TenThousandths(unit.GetValue()), 1000000); };
        // Each column is rounded to the cent on its own line before it is added, so the sums are
        // sums of rounded amounts. Quantity 37 at 1.25 is 370000 * 12500 = 4,625,000,000; divided
        // by 1,000,000 that is 4625 cents, or 46.25.
        const Cents m = extended(costs.UnitMaterial), l = extended(costs.UnitLabor), e = extended(costs.UnitEquipment);
        // The total-only cost counts just when the three other extended amounts are all zero after
        // rounding. A line that has both kinds contributes its material, labor and equipment and
        // not its total-only cost.
        if (m == 0 && l == 0 && e == 0) {
            sums.totalOnly += extended(costs.UnitTotalOnly);
        } else {
            sums.material += m;
            sums.labor += l;
            sums.equipment += e;
        }
    }
    return sums;
}

// Under the window manager the dialog's frame is added around its client area; once the window
// manager has shown Enter Cost Information, its Total row and its buttons are inside it.
Step CostInformationWholeStep()
{
    return {"Enter Cost Information shows its Total row and its Take Off button whole", nullptr,
            [seen = 0ul]() mutable {
                wxDialog* dialog = ShownModalDialog("Enter Cost Information");
                if (!dialog || !dialog->IsShownOnScreen()) return false;
                // The first poll that finds the dialog on screen notes the idle count, and the
                // check waits until it has risen by three: first seen at 40, checked from 43 on.
                // This gives the layout time to follow the window manager's frame. Each call of
                // the function makes a step with a counter of its own, so the step can be used for
                // both openings of the dialog.
                if (!seen) seen = g_idles;
                if (g_idles < seen + 3) return false;
                // This rectangle starts at 0,0, the same origin a child's GetRect is measured
                // from, so the two can be compared directly. A control that sticks out is reported
                // as a failure and the step still completes, because waiting longer would not move
                // it.
                const wxRect client(dialog->GetClientSize());
                for (int id : std::initializer_list<int>{CCostInfo::IDC_TOTAL, CCostInfo::IDC_TAKEOFF_BUTTON, 1, 2}) {
                    wxWindow* control = dialog->FindWindow(id);
                    EXPECT_TRUE(control && control->IsShown() && client.Contains(control->GetRect()))
                        << "control " << id << " reaches " << (control ? control->GetRect().GetBottom() : -1)
                        << ", outside the client height " << client.GetHeight();
                }
                return true;
            }};
}

// A line of 100,000 characters, as another program would put it on the clipboard.
const std::string& LongPastedLine()
{
    // The words are numbered so that a lost, repeated or swapped stretch changes the text and is
    // noticed. The loop runs past the length and resize cuts it to exactly 100,000, usually inside
    // a word. The text depends on nothing outside this function, so the second run builds the same
    // line and it need not go into the facts.
    static const std::string line = [] {
        std::string text;
        for (int word = 0; text.size() < 100000; ++word) text += "pasted" + std::to_string(word) + ' ';
        text.resize(100000);
        return text;
    }();
    return line;
}

} // namespace

// The first run: the day's work, then Save and Exit.
TEST(JourneyChild, WorkAndSave)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskJourney";
    Facts facts;
    // The step lambdas hold these by reference, so they are declared out here where they last
    // until RunProgram returns. Some are taken anew as the journey goes on: each time, the count
    // is read just before the keys that change it.
    size_t linesBefore = 0, linesAfterAdd = 0, linesBeforePaste = 0, linesBeforeDelete = 0;
    std::string addedText, totalBefore, totalBeforePaste, deletedLine;
    uint32_t indexPage = 0;
    bool enterSent = false;
    auto file = fs::path(EstimatePath());
    // The time is read before the program starts, and the save step waits for a different one. The
    // file must already be there, since last_write_time throws otherwise.
    const auto savedBefore = fs::last_write_time(file);

    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the estimate and the costbook are shown",
             nullptr,
             [&] {
                 return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() && CostBookFrame()->GetPageCount() > 0 &&
                        MainFrame()->GetTitle().Contains("Garage.est");
             }},
            {"F5 shows the costbook window",
             [&] {
                 MainFrame()->Raise();
                 // The line count and the total are read before anything is added; later steps use
                 // them to find where the new lines begin and to see that the total changed.
                 linesBefore = UserLines().size();
                 totalBefore = TotalPane();
                 Press(WXK_F5);
             },
             [&] { return MainFrame()->GetMenuKind() == FrameMenuKind::costbook; }},
            {"Ctrl+F opens the Index window", [&] { Press('F', wxMOD_CONTROL); },
             [&] { return ShownWindow(" Index") != nullptr && wxWindow::FindFocus() &&
                          dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); }},
            {"typing drywall and Enter turns the costbook to its page",
             [&] {
                 indexPage = CostBookFrame()->GetCurrentPage();
                 Type("drywall");
             },
             [&] {
                 auto* edit = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
                 // Enter is sent only once the whole word stands in the field, or the search would
                 // run on part of it. This condition is polled again and again, so enterSent keeps
                 // Enter from being pressed at each poll.
                 if (edit && edit->GetValue() == "drywall" && !enterSent) {
                     enterSent = true;
                     Press(WXK_RETURN);
                 }
                 // The page must have changed and lie beyond index 1. The step therefore needs the
                 // costbook to start on some other page than the one the keyword leads to.
                 return CostBookFrame()->GetCurrentPage() != indexPage && CostBookFrame()->GetCurrentPage() > 1;
             }},
            {"the caret goes down to a cost line",
             [&] {
                 facts.values["drywall page"] = std::to_string(CostBookFrame()->GetCurrentPage());
                 // The Index window had the focus, so the main window is raised and F5 goes back
                 // to the costbook before Down keys are sent.
                 MainFrame()->Raise();
                 Press(WXK_F5);
             },
             [&] {
                 // Each poll looks first and then sends at most one Down, and only when earlier
                 // keys have been handled. Keys sent faster than that would pile up and carry the
                 // caret past the cost line.
                 if (CaretOnCostBookCostLine()) return true;
                 if (!KeysBusy()) Press(WXK_DOWN);
                 return false;
             }},
            {"F8 asks for the quantity of the current item",
             [&] {
                 // The costbook line is read before F8 is pressed, while the caret still stands on
                 // it; its text is what the added lines are compared with.
                 addedText = Shown(CostBookFrame()->GetView()->View().GetCurrentParagraph());
                 Press(WXK_F8);
             },
             [&] { return ShownModalDialog("Enter Cost Information") != nullptr; }},
            CostInformationWholeStep(),
            TypeQuantityStep("120"),
            {"the item is added at the end of the estimate", nullptr,
             [&] {
                 const auto lines = UserLines();
                 if (lines.size() <= linesBefore) return false;
                 linesAfterAdd = lines.size();
                 return true;
             }},
            {"the item's description and its cost line of quantity 120 are added, and the total grew",
             [&] {
                 const auto lines = UserLines();
                 // The description is the text before the first tab, or the whole line when there
                 // is no tab. The item arrives as two paragraphs, a text line of type 0 with the
                 // description and a cost line, so both are looked for among the lines from
                 // linesBefore on.
                 const std::string description = addedText.substr(0, addedText.find('\t'));
                 bool text = false, cost = false;
                 std::string shown;
                 for (size_t i = linesBefore; i < lines.size(); ++i) {
                     shown += Shown(lines[i]) + "\n";
                     text = text || (lines[i]->GetType() == 0 && Shown(lines[i]) == description);
                     cost = cost || (ParagraphTypeIsCost(lines[i]->GetType()) && lines[i]->GetCosts().Qty.GetValue() == 120.0 &&
                                     Shown(lines[i]).find("120.00") != std::string::npos);
                 }
                 EXPECT_TRUE(text && cost) << "costbook line: " << addedText << "\nadded:\n" << shown;
                 EXPECT_NE(TotalPane(), totalBefore);
             },
             nullptr},
            {"F9 shows the estimate with the caret on the added line", [&] { Press(WXK_F9); },
             [&] {
                 return MainFrame()->GetMenuKind() == FrameMenuKind::estimate && EstimateView()->GetCurrentParagraph() &&
                        ParagraphTypeIsCost(EstimateView()->GetCurrentParagraph()->GetType());
             }},
            {"F3 opens Enter Cost Information", [&] { Press(WXK_F3); },
             [&] { return ShownModalDialog("Enter Cost Information") != nullptr; }},
            CostInformationWholeStep(),
            TypeQuantityStep("37", Accept::enter),
            {"the line shows quantity 37",
             [&] {
                 const CParagraph* line = EstimateView()->GetCurrentParagraph();
                 ASSERT_NE(line, nullptr);
                 EXPECT_EQ(line->GetCosts().Qty.GetValue(), 37.0);
                 facts.values["cost line"] = Shown(line);
             },
             nullptr},
            {"Ctrl+L inserts a text line and text is typed",
             [&] {
                 linesBeforePaste = UserLines().size();
                 Press('L', wxMOD_CONTROL);
             },
             [&] {
                 // Exactly one more line and a caret on a text line are both awaited, so that the
                 // note typed in the next step goes into the new line and not into the cost line.
                 if (UserLines().size() != linesBeforePaste + 1) return false;
                 const CParagraph* current = EstimateView()->GetCurrentParagraph();
                 return current && current->GetType() == 0;
             }},
            {"the typed note is on the new line", [&] { Type("Journey note"); },
             [&] { return Shown(EstimateView()->GetCurrentParagraph()).find("Journey note") != std::string::npos; }},
            {"the note and the cost line below it are selected and copied",
             [&] {
                 facts.values["note"] = Shown(EstimateView()->GetCurrentParagraph());
                 // Home puts the caret at the start of the note, and two Shift+Down then take in
                 // the note and the cost line whole. The clipboard is checked for a piece of each:
                 // the note's words and the quantity 37.00.
                 Press(WXK_HOME);
                 Press(WXK_DOWN, wxMOD_SHIFT);
                 Press(WXK_DOWN, wxMOD_SHIFT);
                 Press('C', wxMOD_CONTROL);
             },
             // What a paste into any program would show: the two lines' text.
             [&] {
                 const std::string text = ClipboardText();
                 return text.find("Journey note") != std::string::npos && text.find("37.00") != std::string::npos;
             }},
            // The copy leaves the caret below the cost line, on the estimate's end: one line up is
            // the cost line, where the two lines go in.
            {"Ctrl+V on the cost line asks where the lines go",
             [&] {
                 linesBeforePaste = UserLines().size();
                 totalBeforePaste = TotalPane();
                 Press(WXK_UP);
                 Press('V', wxMOD_CONTROL);
             },
             [&] { return ShownModalDialog("Paste Option") != nullptr; }},
            {"After pastes the two lines after it", [&] { EXPECT_TRUE(ClickButton(ShownModalDialog("Paste Option"), "After")); },
             [&] {
                 // The wait ends as soon as there are more lines than before, and the exact count
                 // is then checked once, so a paste of too many lines fails at once. Two of each
                 // text are expected: the original and its pasted copy.
                 if (UserLines().size() <= linesBeforePaste) return false;
                 size_t notes = 0, costs = 0;
                 for (CParagraph* line : UserLines()) {
                     notes += Shown(line) == facts.values["note"];
                     costs += Shown(line) == facts.values["cost line"];
                 }
                 EXPECT_EQ(UserLines().size(), linesBeforePaste + 2);
                 EXPECT_EQ(notes, 2u);
                 EXPECT_EQ(costs, 2u);
                 EXPECT_NE(TotalPane(), totalBeforePaste) << "the pasted cost line counts";
                 return true;
             }},
            {"Ctrl+Z takes the paste back", [&] { Press('Z', wxMOD_CONTROL); },
             [&] { return UserLines().size() == linesBeforePaste && TotalPane() == totalBeforePaste; }},
            // A long line from another program goes into a note at the caret, and what is typed
            // next follows it.
            {"a long line pasted with Ctrl+V into a new note is kept whole, and typing goes on after it",
             [&] {
                 linesBeforeDelete = UserLines().size();
                 {
                     // The inner block closes the clipboard before Ctrl+V is sent, since the paste
                     // has to open it itself. The clipboard takes ownership of the data object, so
                     // it is not deleted here. If the lock fails, ASSERT_TRUE leaves this lambda
                     // and no keys are sent.
                     wxClipboardLocker lock(wxTheClipboard);
                     ASSERT_TRUE(!!lock);
                     wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(LongPastedLine())));
                 }
                 Press('L', wxMOD_CONTROL);
                 Type("Before ");
                 Press('V', wxMOD_CONTROL);
                 Type(" after");
             },
             [&] {
                 if (KeysBusy() || UserLines().size() != linesBeforeDelete + 1) return false;
                 const CParagraph* current = EstimateView()->GetCurrentParagraph();
                 // The wait goes on until the note is at least as long as the pasted line; then
                 // the whole text is compared once. EXPECT_TRUE with a short message is used so
                 // that a failure prints the length and the first 40 characters, not 100,000 of
                 // them twice.
                 if (!current || current->GetText().size() < LongPastedLine().size()) return false;
                 EXPECT_TRUE(current->GetText() == "Before " + LongPastedLine() + " after")
                     << "the note holds " << current->GetText().size() << " characters, starting "
                     << current->GetText().substr(0, 40);
                 return true;
             }},
            {"Down goes to the cost line below the note", [&] { Press(WXK_DOWN); },
             [&] {
                 const CParagraph* current = EstimateView()->GetCurrentParagraph();
                 return !KeysBusy() && current && ParagraphTypeIsCost(current->GetType());
             }},
            {"Ctrl+L inserts another text line and text is typed",
             [&] {
                 linesBeforeDelete = UserLines().size();
                 Press('L', wxMOD_CONTROL);
                 Type("Scratch line");
             },
             [&] {
                 return UserLines().size() == linesBeforeDelete + 1 &&
                        Shown(EstimateView()->GetCurrentParagraph()) == "Scratch line";
             }},
            {"Delete takes away the selected text",
             [&] {
                 Press(WXK_HOME);
                 // Eight steps to the right from the start select "Scratch " with its space, so
                 // that "line" is what remains.
                 for (int i = 0; i < 8; ++i) Press(WXK_RIGHT, wxMOD_SHIFT);
                 Press(WXK_DELETE);
             },
             [&] {
                 if (KeysBusy()) return false;
                 EXPECT_EQ(Shown(EstimateView()->GetCurrentParagraph()), "line");
                 return true;
             }},
            {"Alt+F opens the File menu and types nothing",
             [&] {
                 // The flag is cleared first, so that only a menu opened by this Alt+F can satisfy
                 // the wait.
                 g_menuOpen = false;
                 Press('F', wxMOD_ALT);
             },
             [&] { return g_menuOpen && g_openMenu == MainFrame()->GetMenuBar()->GetMenu(0); }},
            {"Escape closes the menu, and the line is as it was", [&] { Press(WXK_ESCAPE); },
             [&] {
                 // Once the menu is closed and the keys are handled, the unchanged text and line
                 // count show that neither Alt+F nor Escape reached the estimate as typing.
                 if (g_menuOpen || KeysBusy()) return false;
                 EXPECT_EQ(Shown(EstimateView()->GetCurrentParagraph()), "line");
                 EXPECT_EQ(UserLines().size(), linesBeforeDelete + 1);
                 return true;
             }},
            {"Alt+V opens the View menu", [&] { Press('V', wxMOD_ALT); },
             [&] {
                 return g_menuOpen && g_openMenu == MainFrame()->GetMenuBar()->GetMenu(
                                                        MainFrame()->GetMenuBar()->FindMenu("View"));
             }},
            {"Total Bar is checked while the total bar shows", nullptr,
             [&, seen = 0ul]() mutable {
                 // Three idle counts pass after the menu opens before the item is read, since menu
                 // items get their check marks updated in the course of event handling. The bar
                 // itself is checked too, so the mark is compared with what is really shown.
                 if (!seen) seen = g_idles;
                 if (g_idles < seen + 3) return false;
                 wxMenuItem* item = MainFrame()->GetMenuBar()->FindItem(ToWxId(ID_TOTAL_BAR));
                 EXPECT_TRUE(EstimateFrame()->IsTotalBarShown());
                 EXPECT_TRUE(item && item->IsChecked());
                 return true;
             }},
            {"Escape closes the View menu", [&] { Press(WXK_ESCAPE); }, [&] { return !g_menuOpen && !KeysBusy(); }},
            {"the caret goes up to a cost line of the estimate",
             [&] { Press(WXK_HOME, wxMOD_CONTROL); },
             [&] {
                 // The order matters: wait for the keys, look, then move one line down. Ctrl+Home
                 // has put the caret at the top, so the first cost line that fits is taken.
                 if (KeysBusy()) return false;
                 if (CaretOnOtherCostLine(facts.values["cost line"])) return true;
                 Press(WXK_DOWN);
                 return false;
             }},
            {"Delete on the cost line asks whether to delete it",
             [&] {
                 // The count is taken again here because the scratch line has been added since it
                 // was last read.
                 linesBeforeDelete = UserLines().size();
                 deletedLine = Shown(EstimateView()->GetCurrentParagraph());
                 Press(WXK_DELETE);
             },
             [&] { return ShownMessage("The current line will be deleted.  Continue?") != nullptr; }},
            {"Yes deletes the cost line", [&] { Press(WXK_RETURN); },
             [&] {
                 if (ShownMessage("The current line will be deleted") || UserLines().size() != linesBeforeDelete - 1)
                     return false;
                 // The deleted line is recognised by its text, so this needs a line whose text
                 // occurs once in the estimate; a twin left behind would fail the check.
                 for (CParagraph* line : UserLines()) EXPECT_NE(Shown(line), deletedLine);
                 return true;
             }},
            {"Ctrl+K opens the markup", [&] { Press('K', wxMOD_CONTROL); },
             [&] { return ShownModalDialog("Set Markup Amounts") != nullptr; }},
            FillDialogStep("10 % overhead and 5 % profit are typed and accepted", "Set Markup Amounts",
                           {{IDC_OVERHEAD, "10"}, {IDC_PROFIT, "5"}}),
            {"the totals show 10 % overhead and 5 % profit", nullptr,
             [&] {
                 // The leading tab is part of what is searched for: it ties the rate to the start
                 // of its column, so that 15.00% Profit is not taken for 5.00% Profit.
                 const std::string totals = TotalsText();
                 return totals.find("\t10.00% Overhead:") != std::string::npos &&
                        totals.find("\t5.00% Profit:") != std::string::npos;
             }},
            {"Ctrl+T opens the tax rates", [&] { Press('T', wxMOD_CONTROL); },
             [&] { return ShownModalDialog("Tax Rates") != nullptr; }},
            FillDialogStep("6 % tax on materials is typed and accepted", "Tax Rates", {{CRatesDialog::ControlIds[0], "6"}}),
            {"the totals show 6 % tax on materials", nullptr,
             [&] { return TotalsText().find("\t6.00% Tax on Materials:") != std::string::npos; }},
            {"overhead, profit, tax and grand total on screen are exact arithmetic of the lines",
             [&] {
                 const LineSums sums = SumOfLines();
                 // Profit is taken on the subtotal plus overhead, and tax on material without
                 // either. With a subtotal of 100.00, of which 40.00 is material, overhead is
                 // 10.00, profit is 5 % of 110.00 = 5.50, tax is 2.40 and the grand total is
                 // 117.90. Each amount is rounded to the cent before it is added, so the grand
                 // total is the sum of the amounts shown.
                 const Cents subtotal = sums.Subtotal();
                 const Cents overhead = DivRound(static_cast<__int128>(subtotal) * 10, 100);
                 const Cents profit = DivRound(static_cast<__int128>(subtotal + overhead) * 5, 100);
                 const Cents tax = DivRound(static_cast<__int128>(sums.material) * 6, 100);
                 const Cents grand = subtotal + overhead + profit + tax;
                 // Without material the tax would be zero and its check would prove nothing.
                 ASSERT_GT(sums.material, 0);
                 EXPECT_EQ(LastAmount(TotalsLine("Overhead:")), MoneyText(overhead)) << TotalsText();
                 EXPECT_EQ(LastAmount(TotalsLine("Profit:")), MoneyText(profit)) << TotalsText();
                 EXPECT_EQ(LastAmount(TotalsLine("Tax on Materials:")), MoneyText(tax)) << TotalsText();
                 EXPECT_EQ(LastAmount(TotalsLine("Grand Total")), MoneyText(grand)) << TotalsText();
             },
             nullptr},
            {"Ctrl+S saves the estimate",
             [&] {
                 // The totals and line count are read before the save, as the user last saw them,
                 // and the second run must find the same. That the estimate counts as modified is
                 // checked first, because otherwise the wait for "not modified" would say nothing
                 // about the save.
                 facts.values["totals"] = TotalsText();
                 facts.values["total pane"] = TotalPane();
                 facts.values["lines"] = std::to_string(UserLines().size());
                 EXPECT_TRUE(Estimate()->IsModified());
                 Press('S', wxMOD_CONTROL);
             },
             [&] { return !Estimate()->IsModified() && fs::last_write_time(file) != savedBefore; }},
            {"Find in Estimate opens", [&] { MenuCommand(ID_FIND_IN_ESTIMATE); },
             [&] { return ShownWindow("Find in Estimate") != nullptr; }},
            {"File Close closes the estimate, and Find in Estimate with it", [&] { MenuCommand(ID_FILE_CLOSE); },
             [&] { return !EstimateFrame() && !ShownWindow("Find in Estimate"); }},
            {"File Exit closes the program", [&] { MenuCommand(ID_APP_EXIT); }, nullptr},
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    // The facts are written after the program has ended, whatever its result, because the steps
    // keep filling them while it runs.
    facts.Write(FactsPath());
}

// The second run on the saved file.
TEST(JourneyChild, ReopenSaveAsAndPreview)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskJourney";
    const Facts facts = Facts::Read(FactsPath());
    const std::string copy = RunFolder() + "/Estimates/Journey copy.est";
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the saved estimate opens", nullptr,
             [&] { return StartedAcknowledgingNotices() && EstimateFrame() && !UserLines().empty(); }},
            {"every change is there with the same totals",
             [&] {
                 EXPECT_EQ(std::to_string(UserLines().size()), facts.values.at("lines"));
                 EXPECT_EQ(TotalsText(), facts.values.at("totals"));
                 EXPECT_EQ(TotalPane(), facts.values.at("total pane"));
                 bool note = false, cost = false;
                 for (CParagraph* line : UserLines()) {
                     note = note || Shown(line) == facts.values.at("note");
                     cost = cost || Shown(line) == facts.values.at("cost line");
                 }
                 EXPECT_TRUE(note) << facts.values.at("note");
                 size_t longNotes = 0;
                 // Exactly one long note is expected, with the typed words on both sides of it, so
                 // a note cut short, split or doubled by saving and loading is caught.
                 for (CParagraph* line : UserLines()) longNotes += line->GetText() == "Before " + LongPastedLine() + " after";
                 EXPECT_EQ(longNotes, 1u) << "the pasted note is saved whole";
                 EXPECT_TRUE(cost) << facts.values.at("cost line");
             },
             nullptr},
            {"File Save As shows the file dialog", [&] { MenuCommand(ID_FILE_SAVE_AS); },
             [&] { return ShownModalDialog("Save As") != nullptr; }},
            // The dialog opens in the estimate's folder. Its file control is the toolkit's own
            // chooser, whose name field is no window of the program: the name goes in through the
            // control, as typing it there would leave it; then OK is clicked.
            {"a new name is given and OK clicked", nullptr,
             [&, clicked = false]() mutable {
                 // The work is done in the condition, as it may take several polls. While the
                 // dialog is up the step waits for the file control, sets the name and reads it
                 // back; if the control does not yet report it, the next poll tries again. After
                 // the click the step ends when the dialog is gone. The step before it has waited
                 // for the dialog, so its absence here means it was closed.
                 wxDialog* dialog = ShownModalDialog("Save As");
                 if (!dialog) return true;
                 wxFileCtrl* files = FindChild<wxFileCtrl>(dialog);
                 if (!files || clicked) return false;
                 EXPECT_EQ(fs::path(files->GetDirectory().utf8_string()), fs::path(RunFolder()) / "Estimates");
                 files->SetFilename("Journey copy.est");
                 if (files->GetFilename() != "Journey copy.est") return false;
                 // The flag is set before the click, so that a later poll with the dialog still up
                 // does not click OK a second time.
                 clicked = true;
                 Click(dialog, wxID_OK);
                 return false;
             }},
            {"the copy is written and the window shows its name", nullptr,
             [&] {
                 // The file and the title are awaited together, since either may come first; the
                 // checks that follow then run once. The estimate must now belong to the copy's
                 // path and count as unmodified.
                 if (!fs::exists(copy) || !MainFrame()->GetTitle().Contains("Journey copy")) return false;
                 EXPECT_GT(fs::file_size(copy), 0u);
                 EXPECT_EQ(fs::path(Estimate()->GetPathName()), fs::path(copy));
                 EXPECT_FALSE(Estimate()->IsModified());
                 return true;
             }},
            {"Ctrl+F2 opens Print Preview",
             [&] {
                 // F9 brings the estimate to the front first, so that Ctrl+F2 is meant for it and
                 // not for the costbook.
                 Press(WXK_F9);
                 Press(WXK_F2, wxMOD_CONTROL);
             },
             [&] {
                 auto* preview = dynamic_cast<wxPreviewFrame*>(ShownWindow("Preview"));
                 return preview && preview->IsShown();
             }},
            {"the preview closes", [&] { ShownWindow("Preview")->Close(); }, [&] { return !ShownWindow("Preview"); }},
            // Its box carries the program's name (RunProgram checks every box's title).
            {"F1 in the estimate says no help book is installed",
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F9);
                 Press(WXK_F1);
             },
             [&] { return ShownMessage("No help book is installed") != nullptr; }},
            {"the help box closes", [&] { ShownMessage("No help book is installed")->EndModal(wxID_OK); },
             [&] { return !ShownMessage("No help book is installed"); }},
            {"File Exit closes the program", [&] { MenuCommand(ID_APP_EXIT); }, nullptr},
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
}

// The journey: the two runs in turn on one run folder, under a window manager.
TEST(CostDeskJourney, TheEstimatorsDay)
{
    // The order of the names matters: the second test reads the estimate and the facts file that
    // the first one leaves in the run folder.
    RunChildren({"JourneyChild.WorkAndSave", "JourneyChild.ReopenSaveAsAndPreview"}, true);
}
