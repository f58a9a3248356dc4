// Rules of the estimate's dialogs, driven without a display.
#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/ui/CostDialogs.h"

#include "EstimateTestSupport.h"

#include <climits>
#include <map>

namespace {

// Profile values kept in memory.
struct IntProfileServices : CTestDocumentServices {
    std::map<std::string, int> ints;
    // Section and entry make one key joined by a slash, which the subtotal test also uses to look
    // into ints directly.
    int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const override
    {
        auto it = ints.find(section + "/" + entry);
        return it == ints.end() ? defaultValue : it->second;
    }
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override
    {
        ints[section + "/" + entry] = value;
        return true;
    }
};

// The texts stand in the order of the dialog's five percent fields; display is the state of the
// check box.
CColumnPercentFields::Controls PercentTexts(std::array<std::string, 5> texts, bool display = false)
{
    CColumnPercentFields::Controls c;
    c.texts = std::move(texts);
    c.showAdjusted = display;
    return c;
}

// Never runs a window: the tests call the rules directly, and DoModal merely has to exist.
struct ScriptedPercent : CPercentDialog {
    int DoModal() override { return 2; }
};

} // namespace

TEST(DialogNumberFields, ReadAsTheFrameworkExchangesDoubles)
{
    // Both ends belong to the range, as -100 and 32000 are accepted and a hundredth beyond either
    // is refused.
    const DoubleRange percent{-100.0, 32000.0};
    struct Case {
        const char* text;
        bool ok;
        double value;
        const char* message;
    } cases[] = {
        {"", true, 0, ""},
        {"  \t", true, 0, ""},
        {" 12.5 ", true, 12.5, ""},
        {"+3", true, 3, ""},
        {"1e3", true, 1000, ""},
        {"-100", true, -100, ""},
        {"32000", true, 32000, ""},
        {"-100.01", false, 0, "Please enter a number between -100 and 32000."},
        {"32000.01", false, 0, "Please enter a number between -100 and 32000."},
        {"abc", false, 0, "Please enter a number."},
        {"12abc", false, 0, "Please enter a number."},
        {"1,5", false, 0, "Please enter a number."},
        {"+-3", false, 0, "Please enter a number."},
        {"inf", false, 0, "Please enter a number."},
        {"nan", false, 0, "Please enter a number."},
    };
    for (const Case& c : cases) {
        // A marker value no case expects, so a refused text that still wrote to the variable would
        // be seen.
        double value = 77;
        std::string message;
        EXPECT_EQ(ReadDoubleField(c.text, &percent, value, message), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.ok ? c.value : 77) << c.text; // unchanged when refused
        if (!c.ok) {
            EXPECT_EQ(message, c.message) << c.text;
        }
    }
    double value = 0;
    std::string message;
    // Without a range any number is taken, even one past the limits above.
    EXPECT_TRUE(ReadDoubleField("1e9", nullptr, value, message));
    EXPECT_EQ(FormatDoubleField(12.35), "12.35");
    EXPECT_EQ(FormatDoubleField(-100), "-100");
    EXPECT_EQ(FormatDoubleField(0), "0");
    EXPECT_EQ(FormatDoubleField(999.99), "999.99");
}

TEST(PercentDialogRules, LeavingAFieldRoundsAndTheNoteFollowsLabor)
{
    ScriptedPercent dialog;
    FieldFailure failure;
    // Fields 1 and 2 start equal, both 12.3456. Rounding the first gives 12.35 against 12.3456 and
    // the labor note appears; rounding the second makes them equal again and it goes.
    ASSERT_TRUE(dialog.ReadControls(PercentTexts({"", "12.3456", "12.3456", "", ""}), failure));
    EXPECT_DOUBLE_EQ(dialog.percents[0], 0); // an empty field is 0
    dialog.RoundPercent(1);
    EXPECT_EQ(dialog.ShowControls().texts[1], "12.35");
    EXPECT_EQ(dialog.ShowControls().texts[2], "12.3456"); // only the field left is rounded
    EXPECT_TRUE(dialog.IsLaborNoteShown());
    dialog.RoundPercent(2);
    EXPECT_FALSE(dialog.IsLaborNoteShown());

    // A refused field leaves every field as it was and names the field.
    EXPECT_FALSE(dialog.ReadControls(PercentTexts({"5", "1", "1", "32000.01", "0"}), failure));
    EXPECT_EQ(failure.control, 3);
    EXPECT_EQ(failure.message, "Please enter a number between -100 and 32000.");
    EXPECT_DOUBLE_EQ(dialog.percents[0], 0);
    EXPECT_FALSE(dialog.ReadControls(PercentTexts({"-100.01", "", "", "", ""}), failure));
    EXPECT_EQ(failure.control, 0);

    // Halves round away from zero: -0.555 becomes -0.56. The value 1.005 is held in binary
    // slightly below its decimal form, so a plain multiply and round could give 1.00 where 1.01 is
    // expected. 4.4449 goes to 4.44, since it is rounded once and not digit by digit.
    ASSERT_TRUE(dialog.ReadControls(PercentTexts({"1.005", "2.004", "-0.555", "3", "4.4449"}), failure));
    dialog.RoundAll();
    const double rounded[5] = {1.01, 2.0, -0.56, 3, 4.44};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(dialog.percents[i], rounded[i]) << i;
}

TEST(PercentDialogRules, DisplayBoxFollowsThePercentsAndOneClickIsUndone)
{
    ScriptedPercent dialog;
    // One means the next click on the box counts. ApplyDisplayRule sets it to 0 when it changes
    // the box itself, and OnDisplayClicked then answers TRUE, meaning undone, and lets the
    // following click through.
    EXPECT_EQ(dialog.clickAccepted, 1);
    FieldFailure failure;

    // A percent becomes non-zero: the box is checked for the user, and the very next click on it
    // is undone; a second click is the user's.
    ASSERT_TRUE(dialog.ReadControls(PercentTexts({"0", "5", "0", "0", "0"}, false), failure));
    dialog.ApplyDisplayRule();
    EXPECT_TRUE(dialog.showAdjusted);
    EXPECT_EQ(dialog.clickAccepted, 0);
    EXPECT_TRUE(dialog.OnDisplayClicked());
    EXPECT_FALSE(dialog.OnDisplayClicked());

    // The box already agrees: nothing is undone.
    ASSERT_TRUE(dialog.ReadControls(PercentTexts({"0", "7", "0", "0", "0"}, true), failure));
    dialog.ApplyDisplayRule();
    EXPECT_EQ(dialog.clickAccepted, 1);
    EXPECT_FALSE(dialog.OnDisplayClicked());

    // Every percent back to 0 clears the box.
    ASSERT_TRUE(dialog.ReadControls(PercentTexts({"", "0", "0", "0", "0"}, true), failure));
    dialog.ApplyDisplayRule();
    EXPECT_FALSE(dialog.showAdjusted);
    EXPECT_TRUE(dialog.OnDisplayClicked());

    // The property page's rule has no undo: the box simply follows.
    CColumnPercentFields page;
    page.percents[4] = 1;
    page.FollowPercents();
    EXPECT_TRUE(page.showAdjusted);
    page.percents[4] = 0;
    page.FollowPercents();
    EXPECT_FALSE(page.showAdjusted);

    CColumnAdjustments record;
    // The record holds a factor with two decimals: 12.345 percent is 1.12345 and is stored as
    // 1.12. Loading gives 12 percent back, so the fraction is lost. The comparison has a tolerance
    // because 1.12 has no exact binary form.
    page.percents[1] = 12.345;
    page.StoreRecord(record);
    EXPECT_DOUBLE_EQ(record.m_factors[CColumnAdjustments::Labor], 1.12);
    CColumnPercentFields loaded;
    loaded.LoadRecord(record);
    EXPECT_NEAR(loaded.percents[1], 12, 1e-9);
}

TEST(MarkupDialogRules, FieldsRangesAndWhatOkStores)
{
    struct Scripted : CMarkupDialog {
        int DoModal() override { return 2; }
    } dialog;
    // The contingency is an amount here, not a percent, and it has no description, so the dialog
    // puts in its default text.
    dialog.markups.m_overhead = 10;
    dialog.markups.m_profit = 5;
    dialog.markups.m_contingency = 250;
    dialog.markups.m_contingencyIsPercent = 0;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.description, "Contingency");
    EXPECT_EQ(dialog.kind, 0);
    CMarkupDialog::Controls shown = dialog.ShowControls();
    EXPECT_EQ(shown.overhead, "10");
    EXPECT_EQ(shown.contingency, "250");
    EXPECT_EQ(CMarkupDialog::PercentTypingLimit, 6);

    // A failed value of 0 means that both texts are accepted; otherwise it is the control the
    // failure must name. An empty profit is taken as valid.
    struct Range {
        const char* overhead;
        const char* profit;
        int failed;
    } ranges[] = {{"0", "999.99", 0}, {"999.99", "", 0}, {"1000", "1", IDC_OVERHEAD}, {"1", "-0.01", IDC_PROFIT}};
    for (const Range& r : ranges) {
        FieldFailure failure;
        // Starts again from the shown texts each time, so that one row's values don't carry over
        // to the next.
        CMarkupDialog::Controls c = shown;
        c.overhead = r.overhead;
        c.profit = r.profit;
        EXPECT_EQ(dialog.ReadControls(c, failure), r.failed == 0) << r.overhead << " " << r.profit;
        if (r.failed) {
            EXPECT_EQ(failure.control, r.failed);
            EXPECT_EQ(failure.message, "Please enter a number between 0 and 999.99.");
        }
    }

    // Reading alone leaves the record as it was (Cancel); OK copies the fields.
    FieldFailure failure;
    ASSERT_TRUE(dialog.ReadControls({"12.5", "7", "1500000", "Risk", 1}, failure)); // contingency has no range
    EXPECT_DOUBLE_EQ(dialog.markups.m_overhead, 10);
    EXPECT_EQ(dialog.markups.m_contingencyIsPercent, 0);
    dialog.OnOk();
    EXPECT_DOUBLE_EQ(dialog.markups.m_overhead, 12.5);
    EXPECT_DOUBLE_EQ(dialog.markups.m_profit, 7);
    EXPECT_DOUBLE_EQ(dialog.markups.m_contingency, 1500000);
    EXPECT_EQ(dialog.markups.m_contingencyDescription, "Risk");
    EXPECT_EQ(dialog.markups.m_contingencyIsPercent, 1);
    // Opening the dialog again must show the stored description and not fall back to the default.
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.description, "Risk");
    EXPECT_EQ(dialog.kind, 1);

    // The property page's wider range.
    CEstimateMarkups record;
    EXPECT_TRUE(ReadMarkupPage("10000", "", record, failure));
    EXPECT_DOUBLE_EQ(record.m_overhead, 10000);
    // The overhead of 1 is valid, but the profit is not, so the record keeps its 10000: nothing is
    // stored until both texts pass.
    EXPECT_FALSE(ReadMarkupPage("1", "10000.5", record, failure));
    EXPECT_EQ(failure.control, IDC_PROFIT);
    EXPECT_DOUBLE_EQ(record.m_overhead, 10000);
}

TEST_F(EstimateTest, TaxRateRulesAndTheDefaultRatesCaption)
{
    struct Scripted : CRatesDialog {
        std::string* seenCaption = nullptr;
        int answer = 1;
        // Plays the user: notes the caption, changes the first and last rate and leaves the three
        // between as shown. The caption goes out through a pointer because the dialog belongs to
        // the code under test and may be gone before the test looks.
        int DoModal() override
        {
            *seenCaption = caption;
            FieldFailure failure;
            std::array<std::string, 5> texts = ShowControls();
            texts[0] = "6.5";
            texts[4] = "";
            if (!ReadControls(texts, failure)) return 2;
            return answer;
        }
    };
    Scripted rules;
    FieldFailure failure;
    std::array<std::string, 5> texts = {"1", "2", "100.5", "4", "5"};
    // The third rate is past 100, and the valid "1" before it is not stored either.
    EXPECT_FALSE(rules.ReadControls(texts, failure));
    EXPECT_EQ(failure.control, IDC_TAX_EQUIPMENT);
    EXPECT_EQ(failure.message, "Please enter a number between 0 and 100.");
    EXPECT_DOUBLE_EQ(rules.rates[0], 0);
    texts[2] = "100";
    EXPECT_TRUE(rules.ReadControls(texts, failure));
    EXPECT_DOUBLE_EQ(rules.rates[CTaxRates::Equipment], 100);
    EXPECT_TRUE(rules.ChecksOnLeavingField());
    // After Cancel the fields are no longer checked on leaving, so a bad text can't hold the user
    // in the dialog.
    rules.OnCancel();
    EXPECT_FALSE(rules.ChecksOnLeavingField());

    std::string seenCaption;
    int answer = 1;
    // Captures by reference, so setting answer to 2 further down changes what the next dialog
    // returns.
    auto previous = SetRatesDialogFactory([&] {
        auto d = std::make_unique<Scripted>();
        d->seenCaption = &seenCaption;
        d->answer = answer;
        return d;
    });
    platform::ui::Strings().Add(IDS_DEFAULT_TAX_RATES_CAPTION, "Enter Default Tax Rates for All New Estimates");
    double defaults[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(EditDefaultTaxRates(defaults));
    EXPECT_EQ(seenCaption, "Enter Default Tax Rates for All New Estimates");
    // The cleared last field becomes 0, the first takes the typed 6.5, and the untouched fourth
    // keeps its 4.
    EXPECT_DOUBLE_EQ(defaults[0], 6.5);
    EXPECT_DOUBLE_EQ(defaults[3], 4);
    EXPECT_DOUBLE_EQ(defaults[4], 0);
    answer = 2;
    double kept[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(EditDefaultTaxRates(kept));
    EXPECT_DOUBLE_EQ(kept[0], 1);
    // Puts back the earlier factory, here none, which the last check relies on: without a window
    // the edit answers FALSE.
    SetRatesDialogFactory(previous);
    EXPECT_FALSE(EditDefaultTaxRates(kept)); // no window installed
}

namespace {

// Presses a scripted column, or cancels with -1; counts the times the window ran.
struct ScriptedChooseCost : CChooseCostDlg {
    // Column to press, or a negative number to cancel.
    int press = -1;
    int runs = 0;
    ScriptedChooseCost() : CChooseCostDlg(IDD_CHOOSE_COST_6) {}
    // Counts its calls, so a test can tell a price chosen by the user from one the dialog took
    // without asking.
    int RunModal() override
    {
        ++runs;
        if (press < 0) return 2;
        Press(press);
        return 1;
    }
};

} // namespace

TEST(ChooseCostRules, OnePriceIsChosenAloneAndPricesAreTheStoredOnes)
{
    ScriptedChooseCost single;
    // With a single price there is nothing to choose: DoModal answers 1 and runs stays 0. The
    // price is rounded from 42.125 to 42.13, and the section is trimmed before the column heading
    // is joined to it.
    single.values[3] = 42.125;
    single.headings[3] = "Gallon";
    single.section = "  Paint\t";
    EXPECT_EQ(single.DoModal(), 1);
    EXPECT_EQ(single.runs, 0);
    EXPECT_EQ(single.chosen, 3);
    EXPECT_DOUBLE_EQ(single.price, 42.13);
    EXPECT_EQ(single.heading, "Paint Gallon");

    // Large prices must come through whole: 1,500,000,000 in cents would not fit a 32-bit integer.
    // The label is empty when the section begins with "descripti" or the heading is "COLUMN 2", in
    // either case; "COLUMNS" is an ordinary heading.
    struct Case {
        double value;
        const char* section;
        const char* heading;
        double price;
        const char* label;
    } cases[] = {
        {1234.567, "Latex", "Quart", 1234.57, "Latex Quart"},
        {1500000000.0, "Latex", "Truck", 1500000000.0, "Latex Truck"},
        {999999999.99, "Latex", "Tank", 999999999.99, "Latex Tank"},
        {-12.345, "Latex", "Credit", -12.35, "Latex Credit"},
        {10, "Description", "Quart", 10, ""},
        {10, "descriptive", "Quart", 10, ""},
        {10, "Latex", "COLUMN 2", 10, ""},
        {10, "Latex", "column 2", 10, ""},
        {10, "Latex", "COLUMNS", 10, "Latex COLUMNS"},
    };
    for (const Case& c : cases) {
        ScriptedChooseCost dialog;
        // A second price, so that the window runs and the press is what decides.
        dialog.values[0] = 1;
        dialog.values[4] = c.value;
        dialog.headings[0] = "Pint";
        dialog.headings[4] = c.heading;
        dialog.section = c.section;
        dialog.press = 4;
        EXPECT_EQ(dialog.DoModal(), 1) << c.value;
        EXPECT_EQ(dialog.runs, 1);
        EXPECT_EQ(dialog.chosen, 4);
        EXPECT_DOUBLE_EQ(dialog.price, c.price) << c.value;
        EXPECT_EQ(dialog.heading, c.label) << c.section << "/" << c.heading;
    }

    ScriptedChooseCost cancelled;
    cancelled.values[0] = 5;
    cancelled.values[1] = 6;
    cancelled.headings[0] = "A";
    // A leftover price, to show that cancelling sets it to 0 and does not hand back an old choice.
    cancelled.price = 99;
    EXPECT_EQ(cancelled.DoModal(), 2);
    EXPECT_DOUBLE_EQ(cancelled.price, 0);
    EXPECT_TRUE(cancelled.IsButtonShown(0));
    EXPECT_FALSE(cancelled.IsButtonShown(1)); // no heading, no button
    EXPECT_EQ(cancelled.GetCaption(0), "5.00");
}

TEST(CostLineKindRules, RadiosGiveTheKinds)
{
    struct Scripted : CChoiceDialog {
        int radio = 0;
        int RunModal() override
        {
            if (radio) OnRadio(radio);
            return 1;
        }
    } dialog;
    // Pairs of radio control and line kind. The ids run in sequence but the kinds do not, so each
    // pair is listed; 1143, just past the last, gives 0.
    const std::pair<int, int> radios[] = {{1138, 14}, {1139, 19}, {1140, 6}, {1141, 9}, {1142, 15}};
    for (auto [radio, kind] : radios) {
        EXPECT_EQ(CChoiceDialog::KindOfRadio(radio), kind);
        dialog.radio = radio;
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.kind, kind);
    }
    EXPECT_EQ(CChoiceDialog::KindOfRadio(1143), 0);
    dialog.radio = 0;
    // Set to a kind other than the default, with no radio pressed afterwards: DoModal itself must
    // put it back to 14.
    dialog.kind = 6;
    dialog.DoModal();
    EXPECT_EQ(dialog.kind, 14); // the default
}

TEST_F(EstimateTest, SubtotalListsAndTheRememberedList)
{
    struct Scripted : CSubtotalDlg {
        int DoModal() override { return 1; }
    } dialog;
    struct List {
        int list;
        size_t count;
        const char* first;
        const char* last;
    } lists[] = {{0, 33, "01 General Requirements", "48 Electrical Power"},
                 {1, 36, "01 Plans & Permits", "34.1 Development Loan Fees"},
                 {2, 16, "01 General Requirements", "16 Electrical"}};
    // The size and both ends of a list are checked here, and two entries from the middle after the
    // loop, which would show a shifted name.
    for (const List& l : lists) {
        const std::vector<std::string>& names = CSubtotalDlg::GetNamesList(l.list);
        ASSERT_EQ(names.size(), l.count);
        EXPECT_EQ(names.front(), l.first);
        EXPECT_EQ(names.back(), l.last);
    }
    EXPECT_EQ(CSubtotalDlg::GetNamesList(1)[2], "02.1 Demolition");
    EXPECT_EQ(CSubtotalDlg::GetNamesList(0)[17], "25 Integrated Automation");

    // Loading refills only when another list is chosen; an unknown list is the CSI list.
    EXPECT_EQ(dialog.GetLoadedList(), -1);
    // LoadNamesList answers TRUE when it has refilled the list. The unknown 7 is turned into 0 in
    // chosenList as well, so the second call finds nothing to do.
    dialog.chosenList = 7;
    EXPECT_TRUE(dialog.LoadNamesList());
    EXPECT_EQ(dialog.chosenList, 0);
    EXPECT_EQ(dialog.GetLoadedList(), 0);
    EXPECT_FALSE(dialog.LoadNamesList());
    dialog.chosenList = 2;
    EXPECT_TRUE(dialog.LoadNamesList());
    EXPECT_EQ(dialog.GetLoadedList(), 2);

    std::string message;
    dialog.text = "kept";
    // Sixty characters is the longest text taken; one more is refused whole, not cut, and the old
    // text stays.
    EXPECT_FALSE(dialog.ExchangeText(std::string(61, 'x'), message));
    EXPECT_EQ(message, "Please enter no more than 60 characters.");
    EXPECT_EQ(dialog.text, "kept");
    EXPECT_TRUE(dialog.ExchangeText(std::string(60, 'x'), message));
    EXPECT_EQ(dialog.text.size(), 60u);

    IntProfileServices profile;
    CDocumentServices* previous = SetDocumentServices(&profile);
    // Nothing is stored yet, so 0, the first list, is the default.
    EXPECT_EQ(ReadSubtotalCategories(), 0);
    WriteSubtotalCategories(2);
    EXPECT_EQ(profile.ints["Estimate Options/SubTotalCategories"], 2);
    EXPECT_EQ(ReadSubtotalCategories(), 2);
    // The profile is a local object, so the earlier services go back before it is destroyed.
    SetDocumentServices(previous);
}

TEST(TextLineRules, TabsAndBackslashesComeBackAsTheyWere)
{
    // Backslashes are doubled once more by C++: the first pair is a tab shown as a backslash and a
    // t. A real backslash is shown as two, or "C:\temp" would read back with a tab in it.
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"A\tB", "A\\tB"},
        {"C:\\temp", "C:\\\\temp"},
        {"\t\\\t", "\\t\\\\\\t"},
        {"ends with \\", "ends with \\\\"},
        {"plain", "plain"},
    };
    struct Scripted : CTextLineDialog {
        std::string seen;
        std::string typed;
        int answer = 1;
        // Keeps what the field showed and replaces it only if the test typed something, so an
        // untouched dialog returns its own escaped text.
        int RunModal() override
        {
            seen = shown;
            if (!typed.empty()) shown = typed;
            return answer;
        }
    };
    for (const Case& c : cases) {
        Scripted dialog;
        dialog.text = c.text;
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.seen, c.shown);
        EXPECT_EQ(dialog.text, c.text); // nothing edited, nothing changed
    }
    // What a user types: "\t" is a tab, "\\" a backslash, any other backslash stays.
    const std::pair<const char*, const char*> typed[] = {
        {"a\\tb", "a\tb"}, {"a\\\\tb", "a\\tb"}, {"a\\nb", "a\\nb"}, {"a\\", "a\\"}, {"\\\\\\t", "\\\t"}};
    // The text is read from left to right and each pair is used up. In a\\tb the two backslashes
    // make one, and the t after them is a plain letter, not the start of a tab.
    for (auto [input, text] : typed) EXPECT_EQ(UnescapeTextLine(input), text) << input;

    Scripted cancelled;
    cancelled.text = "old";
    cancelled.typed = "new";
    cancelled.answer = 2;
    EXPECT_EQ(cancelled.DoModal(), 2);
    // The typed text reached the field but is not carried into text when the answer is not OK.
    EXPECT_EQ(cancelled.text, "old");
}

TEST(ReminderRules, IntervalsDaysAndCaptions)
{
    // The days and text expected for each row, in list order; the row number is what the dialog
    // stores.
    const std::pair<int, const char*> rows[kReminderIntervalCount] = {
        {3650, "Never"},  {0, "Next Time"},   {1, "Tomorrow"},    {2, "in 2 Days"},   {3, "in 3 Days"},
        {4, "in 4 Days"}, {5, "in 5 Days"},   {6, "in 6 Days"},   {7, "in 1 Week"},   {14, "in 2 Weeks"},
        {21, "in 3 Weeks"}, {28, "in 4 Weeks"}, {30, "in 1 Month"}, {60, "in 2 Months"}};
    struct Scripted : CRemindIntervalDialog {
        int row = 0;
        int button = 1;
        int RunModal() override
        {
            chosenRow = row;
            return button;
        }
    } dialog;
    // The dialog opens on row 1, "Next Time", not on "Never" in row 0.
    EXPECT_EQ(dialog.chosenRow, 1);
    for (int i = 0; i < kReminderIntervalCount; ++i) {
        EXPECT_EQ(GetReminderInterval(i).days, rows[i].first);
        EXPECT_STREQ(GetReminderInterval(i).text, rows[i].second);
        dialog.row = i;
        // Alternates the buttons over the rows: odd rows answer Yes, even rows No, and the days
        // must be right for both.
        dialog.button = i % 2 ? 1 : 2;
        EXPECT_EQ(dialog.DoModal(), i % 2 ? 1 : 2);
        EXPECT_EQ(dialog.GetDays(), rows[i].first) << i; // No reports the row too
    }
    // No row chosen gives -1 days, distinct from the 0 of "Next Time". The index one past the last
    // row is treated the same way.
    dialog.row = -1;
    dialog.DoModal();
    EXPECT_EQ(dialog.GetDays(), -1);
    dialog.chosenRow = kReminderIntervalCount;
    EXPECT_EQ(dialog.GetDays(), -1);

    EXPECT_EQ(dialog.GetYesCaption(), "&Yes");
    EXPECT_EQ(dialog.GetNoCaption(), "&No");
    EXPECT_EQ(dialog.GetLabelCaption(), "&Remind me:");
    EXPECT_EQ(dialog.GetWindowCaption(), "Update data files");
    // A caption that is set replaces the default for that one alone; the No button, left empty,
    // keeps its own.
    dialog.yesCaption = "&Download";
    dialog.windowCaption = "Area factors";
    EXPECT_EQ(dialog.GetYesCaption(), "&Download");
    EXPECT_EQ(dialog.GetNoCaption(), "&No");
    EXPECT_EQ(dialog.GetWindowCaption(), "Area factors");
}

TEST(PageChoiceRules, ButtonTextsReadAsLeadingDigits)
{
    // Leading blanks and one sign are accepted, reading stops at the first character that is not a
    // digit, and no digits give 0. So "1.5" is 1, and numbers beyond int are held at its limits
    // instead of wrapping round.
    const std::pair<const char*, int> texts[] = {{"12", 12},  {" 7a", 7},    {"abc", 0},          {"", 0},
                                                 {"-3", -3},  {"+4", 4},     {"1.5", 1},          {"99999999999", INT_MAX},
                                                 {"-99999999999", INT_MIN}, {"\t42 pages", 42}};
    for (auto [text, value] : texts) EXPECT_EQ(LeadingInteger(text), value) << text;

    struct Scripted : CPageChoiceDialog {
        int RunModal() override
        {
            // Presses by the button's text, not its position: the page is the number read from
            // that text, here 214.
            Press(pages[2]);
            return 1;
        }
    } dialog;
    dialog.subject = "Drywall";
    dialog.pages[2] = "214";
    EXPECT_EQ(dialog.GetPrompt(), "Select desired page for Drywall.");
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.page, 214);
}
