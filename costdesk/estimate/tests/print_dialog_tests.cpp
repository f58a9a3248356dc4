// The print dialog's Format list, Settings and OK, and the report formats of add-ins.
#include "AddInTestSupport.h"
#include "costdesk/estimate/EstimatePrint.h"

namespace {

// A print dialog without a window: a test calls OnInitDialog, Choose, OnSettings and OnOK itself,
// in the order a user's actions would. DoModal returns 0 without touching the dialog, so a test
// that lets other code run the dialog must override it, as the print command test does.
class ScriptedPrintDialog : public CEstimatePrintDialog {
public:
    using CEstimatePrintDialog::CEstimatePrintDialog;
    // A fixed name, so that the device handed to an add-in when it prints can be compared exactly.
    std::string GetDeviceName() const override { return "Office Laser"; }
    int DoModal() override { return 0; }

    // Selects the item showing the name.
    void Choose(const std::string& name)
    {
        // The position in the shown list is what Select takes. The first match returns at once, so
        // the failure below is reached only when no item has the name, and the selection then
        // stays as it was.
        for (size_t i = 0; i < GetItems().size(); ++i)
            if (GetItems()[i].text == name) return Select(static_cast<int>(i));
        ADD_FAILURE() << name << " is not listed";
    }
    // In the order shown, which is sorted by name and so differs from the order of GetFormats.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Item& item : GetItems()) names.push_back(item.text);
        return names;
    }
};

} // namespace

class PrintDialogTest : public AddInTest {
protected:
    // Report add-in 0 with two formats, one of which sorts before "Estimate Only".
    FakeAddInState& StartReports()
    {
        // Start hands back the add-in's live state, so tests can go on changing its answers after
        // the dialog or list has read the formats. An add-in's formats are numbered from 1 in the
        // order given here: "Material List" is 1 and "Annual Report" is 2, whatever their places
        // in the sorted list.
        FakeAddInState& reports = Start(0);
        reports.reports = {{u"Material List", u"Materials by vendor"}, {u"Annual Report", u"The year"}};
        return reports;
    }
    // What was asked after the estimate was made (a new estimate may say it has no costbook).
    std::vector<std::string> Prompts() const
    {
        std::vector<std::string> texts;
        for (const auto& p : prompts.Asked())
            if (p.text != LoadEstimateString(CEstimateDoc::IDS_NO_DEFAULT_COSTBOOK)) texts.push_back(p.text);
        return texts;
    }
};

TEST_F(PrintDialogTest, OnlyTheBuiltInFormatPrintsTheEstimateWithItsPageRange)
{
    auto doc = NewEstimate();
    ScriptedPrintDialog dialog(false, CEstimatePrintDialog::PD_NOSELECTION);
    dialog.SetDocument(doc.get());
    // Pages start at 1: OnInitDialog raises both zeros to 1 and leaves the 3 alone, so OnOK prints
    // 1 to 3.
    dialog.fromPage = 0;
    dialog.minPage = 0;
    dialog.toPage = 3;
    std::vector<std::pair<int, int>> printed;
    dialog.SetPrintEstimate([&](int from, int to) { printed.push_back({from, to}); });
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.fromPage, 1);
    EXPECT_EQ(dialog.minPage, 1);
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Estimate Only"}));
    EXPECT_EQ(dialog.GetSelection(), 0);
    EXPECT_FALSE(dialog.IsSettingsEnabled());
    // The null class id marks the format as the program's own, with no add-in behind it.
    const PrintFormat builtIn = dialog.GetFormats().GetAt(0);
    EXPECT_EQ(builtIn.clsid, GUID_NULL);
    EXPECT_EQ(builtIn.index, 0);
    EXPECT_EQ(builtIn.description, "The default estimate printing format.");

    // IDOK comes back for the built-in format only after the print callback has run; a format of
    // an add-in gives 0 instead.
    EXPECT_EQ(dialog.OnOK(), platform::ui::IDOK);
    EXPECT_EQ(printed, (std::vector<std::pair<int, int>>{{1, 3}}));

    // Settings on the built-in format has nothing to show.
    dialog.OnSettings();
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"No Settings Available..."}));

    // Not an estimate: no document, the built-in list.
    CDocument other;
    ScriptedPrintDialog plain(false, 0);
    plain.SetDocument(&other);
    EXPECT_EQ(plain.GetDocument(), nullptr);
}

TEST_F(PrintDialogTest, AddInFormatsAreListedButEstimateOnlyStaysTheDefault)
{
    auto doc = NewEstimate();
    StartReports();
    // This add-in runs but offers no reports, so the count below stays at three: the built-in
    // format and two from add-in 0.
    Start(1).answersReport = false;
    ScriptedPrintDialog dialog(false, 0);
    dialog.SetDocument(doc.get());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Annual Report", "Estimate Only", "Material List"}));
    EXPECT_EQ(dialog.GetItems()[dialog.GetSelection()].text, "Estimate Only");
    EXPECT_FALSE(dialog.IsSettingsEnabled());
    ASSERT_EQ(dialog.GetFormats().GetCount(), 3u);
    // Formats keep the order they were added in: built-in 0, "Material List" 1, "Annual Report" 2.
    // The same report is item 0 of the shown list, so an item's position must not be used as a
    // format position.
    const PrintFormat annual = dialog.GetFormats().GetAt(2);
    EXPECT_EQ(annual.clsid, FakeAddInClsid(0));
    EXPECT_EQ(annual.index, 2);
    EXPECT_EQ(annual.description, "The year");

    dialog.Choose("Annual Report");
    EXPECT_TRUE(dialog.IsSettingsEnabled());
    dialog.Choose("Estimate Only");
    EXPECT_FALSE(dialog.IsSettingsEnabled());
}

TEST_F(PrintDialogTest, SettingsAndPrintingGoThroughTheAddIn)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    AddMatrixLine(*doc, GUID_NULL);
    doc->m_addInData[FakeAddInClsid(0)] = u"<Reports/>";
    // Adding lines and data is only preparation; with the flag cleared, a later IsModified tells
    // what OnSettings did.
    doc->SetModifiedFlag(FALSE);
    FakeAddInState& reports = StartReports();
    ScriptedPrintDialog dialog(false, 0);
    dialog.SetDocument(doc.get());
    bool printedEstimate = false;
    dialog.SetPrintEstimate([&](int, int) { printedEstimate = true; });
    dialog.OnInitDialog();
    dialog.Choose("Material List");

    // Unchanged settings leave the estimate as it was.
    const std::u16string author = doc->GetAuthorInfoText();
    dialog.OnSettings();
    EXPECT_EQ(reports.settingsCalls, 1);
    EXPECT_EQ(reports.sentFormat, 1);
    EXPECT_EQ(reports.beginCalls, 1);
    EXPECT_EQ(reports.lines.size(), 2u) << "every cost line, with or without a matrix id";
    EXPECT_EQ(reports.sentAuthor, author);
    EXPECT_EQ(reports.sentData, u"<Reports/>");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], u"<Reports/>");

    // Now the add-in says its settings changed. The author text goes back as it was sent, so the
    // data is the only difference, and it must replace what is stored under the add-in's class id.
    reports.changed = 1;
    reports.returnedData = u"<Reports paper=\"A4\"/>";
    reports.returnedAuthor = author;
    dialog.OnSettings();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], u"<Reports paper=\"A4\"/>");

    dialog.Choose("Annual Report");
    EXPECT_EQ(dialog.OnOK(), 0) << "the add-in printed; the caller prints nothing";
    EXPECT_EQ(reports.printCalls, 1);
    EXPECT_EQ(reports.sentFormat, 2);
    EXPECT_EQ(reports.sentDevice, u"Office Laser");
    EXPECT_FALSE(printedEstimate);
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(PrintDialogTest, AddInFailuresAreReported)
{
    auto doc = NewEstimate();
    FakeAddInState& reports = StartReports();
    ScriptedPrintDialog dialog(false, 0);
    dialog.SetDocument(doc.get());
    dialog.OnInitDialog();
    dialog.Choose("Annual Report");

    // One failing result serves both calls. OnOK still returns 0, as after a successful print, so
    // only the prompt tells the user that the report did not print.
    reports.submitResult = E_FAIL;
    dialog.OnSettings();
    EXPECT_EQ(dialog.OnOK(), 0);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"An error occurred while attempting to show report settings.",
                                                   "An error occurred while attempting to print the report."}));
    EXPECT_FALSE(doc->IsModified());

    // An add-in no longer running: Settings has nothing to show, OK says the report did not print.
    prompts.Clear();
    // The dialog keeps "Annual Report" selected although the add-in behind it is gone, so the
    // lookup happens when a button is pressed, not when the list is filled.
    cache.Clear();
    dialog.OnSettings();
    EXPECT_TRUE(Prompts().empty());
    EXPECT_EQ(dialog.OnOK(), 0);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"An error occurred while attempting to print the report."}));
}

TEST_F(PrintDialogTest, ReportFormatsOfAnAddIn)
{
    FakeAddInState& reports = StartReports();
    PrintFormatList list;
    list.AddReportFormats(cache.FindPrintObject(FakeAddInClsid(0)).Get());
    // A new list already holds the built-in format at 0, so the two reports make three and start
    // at 1.
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetAt(1).name, "Material List");
    EXPECT_EQ(list.GetAt(1).index, 1);

    try {
        list.AddReportFormats(nullptr);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_POINTER);
    }

    // Rebuilt from every running report add-in; one that fails adds nothing, not even the
    // formats it named before failing.
    Start(1).reports = {{u"Other", u""}};
    list.Rebuild(cache);
    // Rebuild starts over: 1 built-in, 2 and 1 make 4, where appending to the old three would give
    // 6.
    EXPECT_EQ(list.GetCount(), 4u);
    reports.reportResult = E_FAIL;
    list.Rebuild(cache);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0).name, "Estimate Only");
    EXPECT_EQ(list.GetAt(1).name, "Other");
}

TEST_F(PrintDialogTest, ThePrintCommandRunsTheDialogOverThePagesAndPrintsTheChosenRange)
{
    auto doc = NewEstimate();
    StartReports();
    // Filled in while the dialog runs, because the factory gives the dialog away and the test
    // keeps no pointer to it.
    struct Seen {
        int maxPage = 0, fromPage = 0, toPage = 0;
        uint32_t flags = 0;
        CEstimateDoc* document = nullptr;
        std::vector<std::string> names;
    } seen;
    // The user keeps "Estimate Only" and asks for pages 2 to 3.
    const EstimatePrintDialogFactory previous = SetEstimatePrintDialogFactory([&](bool setupOnly, uint32_t flags) {
        EXPECT_FALSE(setupOnly);
        struct Dialog : ScriptedPrintDialog {
            using ScriptedPrintDialog::ScriptedPrintDialog;
            Seen* seen = nullptr;
            int DoModal() override
            {
                // The list and page range are ready only after OnInitDialog, and the snapshot is
                // taken before the pages change, so it holds the offered 1 to 4 rather than the
                // chosen 2 to 3.
                OnInitDialog();
                *seen = {maxPage, fromPage, toPage, flags, GetDocument(), Names()};
                fromPage = 2;
                toPage = 3;
                return OnOK();
            }
        };
        auto dialog = std::make_unique<Dialog>(setupOnly, flags);
        // The inherited constructors do not take this pointer, so it must be set before DoModal
        // writes through it.
        dialog->seen = &seen;
        return dialog;
    });
    std::vector<std::pair<int, int>> printed;
    EXPECT_EQ(RunEstimatePrintDialog(*doc, 4, [&](int from, int to) { printed.push_back({from, to}); }),
              platform::ui::IDOK);
    EXPECT_EQ(seen.maxPage, 4);
    EXPECT_EQ(seen.fromPage, 1);
    EXPECT_EQ(seen.toPage, 4);
    EXPECT_EQ(seen.flags, kEstimatePrintDialogFlags);
    EXPECT_EQ(seen.document, doc.get());
    EXPECT_EQ(seen.names, (std::vector<std::string>{"Annual Report", "Estimate Only", "Material List"}));
    EXPECT_EQ(printed, (std::vector<std::pair<int, int>>{{2, 3}}));

    // Without a dialog window nothing prints.
    SetEstimatePrintDialogFactory(nullptr);
    // The callback appends to the same vector, so the earlier {2, 3} has to go before the check
    // for empty.
    printed.clear();
    EXPECT_EQ(RunEstimatePrintDialog(*doc, 4, [&](int from, int to) { printed.push_back({from, to}); }), -1);
    EXPECT_TRUE(printed.empty());
    // The factory is shared by the whole program, so the one found at the start is put back for
    // later tests.
    SetEstimatePrintDialogFactory(previous);
}
