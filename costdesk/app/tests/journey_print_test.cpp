// Printing as a user meets it, in the real CostDesk under a window manager (ProgramDriver.h), with
// a print server of the test's own (PrivateCups.h): a print to a queue that refuses the job shows
// why and leaves the menus working (File > Exit from the menu bar ends the program), both for the
// default queue and for a queue chosen in the print dialog when there is no default; each preview
// closes with its own Close button, the costbook's opening on the current page's sheet. Clicks and
// keys are real X events through the program's own handling.
#include "cmake/TestSkip.h"
#include "costdesk/app/tests/ProgramDriver.h"
#include "costdesk/costbook/CostBookPrintWx.h"
#include "costdesk/estimate/EstimatePrintDialogWx.h"
#include "platform/printers/tests/PrintDialogDriver.h"
#include "platform/printers/tests/PrivateCups.h"

#include <wx/menu.h>
#include <wx/prntbase.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include <sys/stat.h>


namespace {

std::string EstimatePath() { return RunFolder() + "/Estimates/Garage.est"; }

// A click of the mouse at the middle of the window (a button), as a user's.
void ClickAt(const wxPoint& point)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(point);
    mouse.MouseClick();
}
void ClickOn(wxWindow* window) { ClickAt(window->GetScreenRect().GetPosition() + window->GetSize() / 2); }

// Opens the File menu with a click on its title, the first on the menu bar.
void ClickFileMenu()
{
    wxMenuBar* bar = MainFrame()->GetMenuBar();
    const wxRect shown = bar->GetScreenRect();
    ClickAt(wxPoint(shown.x + 18, shown.y + shown.height / 2));
}

wxMessageDialogBase* ShownMessage()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* message = dynamic_cast<wxMessageDialogBase*>(window); message && message->IsShown())
            return message;
    return nullptr;
}

wxPreviewFrame* ShownPreview() { return dynamic_cast<wxPreviewFrame*>(ShownWindow("Print Preview")); }

wxPrintPreviewBase* ShownPreviewPages()
{
    wxPreviewFrame* frame = ShownPreview();
    auto* bar = frame ? FindChild<wxPreviewControlBar>(frame) : nullptr;
    return bar ? bar->GetPrintPreview() : nullptr;
}

wxWindow* PreviewButton(int id)
{
    wxPreviewFrame* preview = ShownPreview();
    return preview ? preview->FindWindow(id) : nullptr;
}

// True once the window is on screen and has stayed where it is for several polls in a row: a
// window manager may still move a new frame after it is shown, and a click aimed before that
// lands on whatever is there instead.
bool Settled(wxWindow* window)
{
    static wxWindow* watched = nullptr;
    static wxRect last;
    static int same = 0;
    if (!window || !window->IsShownOnScreen()) {
        watched = nullptr;
        return false;
    }
    const wxRect now = window->GetScreenRect();
    if (window != watched || now != last) {
        watched = window;
        last = now;
        same = 0;
        return false;
    }
    return ++same >= 5;
}

// Whether the main frame's menus opened (its File menu's title was clicked) and the frame was
// closed. The program ends on Exit: its run returns, and closing tells that Exit did it.
struct MenuWatch {
    bool opened = false, closing = false;
    void Watch()
    {
        MainFrame()->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
            opened = true;
            event.Skip();
        });
        MainFrame()->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            closing = true;
            event.Skip();
        });
    }
};

std::vector<Step> FileExitFromTheMenu(MenuWatch& watch)
{
    return {
        {"a click on File opens its menu",
         [&] {
             watch.Watch();
             ClickFileMenu();
         },
         [&] { return watch.opened; }},
        // The open menu has the keyboard: Up goes round to its last item, Exit, and Enter chooses it.
        // The keys go straight in (the driver's key queue would raise the main window first, which
        // closes a menu).
        {"Exit is chosen in the open menu and the program closes",
         [&] {
             wxUIActionSimulator keys;
             keys.Char(WXK_UP);
             keys.Char(WXK_RETURN);
         },
         nullptr},
    };
}

} // namespace

// The default queue refuses jobs: Ctrl+P and OK show why nothing printed, and the menu bar works
// afterwards.
TEST(JourneyPrintChild, AFailedPrintSaysWhyAndTheMenusStillWork)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskPrintJourney";
    MenuWatch watch;
    std::string message;
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> steps{
            {"the estimate is shown", nullptr,
             [&] { return StartedAcknowledgingNotices() && EstimateFrame() && !UserLines().empty(); }},
            {"Ctrl+P opens Print",
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F9);
                 Press('P', wxMOD_CONTROL);
             },
             [&] { return ShownModalDialog("Print") != nullptr; }},
            {"a click on OK prints, and a message says why nothing printed",
             [&] { ClickOn(ShownModalDialog("Print")->FindWindow(1)); },
             [&] {
                 wxMessageDialogBase* shown = ShownMessage();
                 if (!shown) return false;
                 message = shown->GetMessage().utf8_string();
                 return true;
             }},
            {"Enter closes the message", [&] { Press(WXK_RETURN); },
             [&] { return !ShownMessage() && !ShownModalDialog("Print"); }},
        };
        for (Step& step : FileExitFromTheMenu(watch)) steps.push_back(std::move(step));
        return steps;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_TRUE(watch.closing) << "File > Exit did not close the program";
    EXPECT_NE(message.find("The estimate was not printed."), std::string::npos) << message;
    EXPECT_NE(message.find("The printer \"Closed\" is not accepting jobs."), std::string::npos) << message;
}

// No default printer: Ctrl+P and OK show the print dialog, where a queue is chosen; it stops taking
// jobs before the job reaches it. The program's message says why, and the menu bar works
// afterwards.
TEST(JourneyPrintChild, AQueueChosenInThePrintDialogThatFailsSaysWhyAndTheMenusStillWork)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskPrintJourney";
    MenuWatch watch;
    std::string message;
    PrintDialogAnswer answer =
        PrintDialogAnswer::ChooseQueue("Later").Then([] { EXPECT_TRUE(PrivateCups::Reject("Later")); });
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> steps{
            {"the estimate is shown", nullptr,
             [&] { return StartedAcknowledgingNotices() && EstimateFrame() && !UserLines().empty(); }},
            {"Ctrl+P opens Print",
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F9);
                 Press('P', wxMOD_CONTROL);
             },
             [&] { return ShownModalDialog("Print") != nullptr; }},
            {"a click on OK opens the desktop's print dialog; the queue chosen there fails, and a message says why",
             [&] {
                 answer.Arm();
                 ClickOn(ShownModalDialog("Print")->FindWindow(1));
             },
             [&] {
                 wxMessageDialogBase* shown = ShownMessage();
                 if (!shown) return false;
                 message = shown->GetMessage().utf8_string();
                 return true;
             },
             120},
            {"Enter closes the message", [&] { Press(WXK_RETURN); },
             [&] { return !ShownMessage() && !ShownModalDialog("Print"); }},
        };
        for (Step& step : FileExitFromTheMenu(watch)) steps.push_back(std::move(step));
        return steps;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_TRUE(answer.Answered()) << "the print dialog was not answered; it showed " << answer.Seen();
    EXPECT_TRUE(watch.closing) << "File > Exit did not close the program";
    EXPECT_NE(message.find("The estimate was not printed."), std::string::npos) << message;
    EXPECT_NE(message.find("The printer \"Later\" is not accepting jobs."), std::string::npos) << message;
}

namespace {

// The text of a PDF file as pdftotext reads it; empty when it cannot.
std::string PdfText(const std::string& pdf)
{
    const std::string text = pdf + ".txt";
    platform::process::Process reader;
    if (!reader.Start({platform::process::FindProgram("pdftotext"), "-layout", pdf, text}) || !reader.Wait(120000))
        return {};
    std::ifstream in(text);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many pictures pdfimages lists in a PDF file (-1 when it cannot tell).
int PdfPictures(const std::string& pdf)
{
    const std::string list = pdf + ".images";
    platform::process::Process lister;
    if (!lister.Start({"/bin/sh", "-c", "pdfimages -list \"$0\" > \"$1\"", pdf, list}) || !lister.Wait(120000) ||
        lister.ExitCode() != 0)
        return -1;
    std::ifstream in(list);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines - 2; // its header and rule
}

} // namespace

// No default printer: the costbook's Print shows the print dialog, where Print to File is chosen;
// the current book page reaches a PDF file as text, with the book's title, and no picture.
TEST(JourneyPrintChild, ACostbookPagePrintedToAFileChosenInThePrintDialog)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskPrintJourney";
    const std::string pdf = RunFolder() + "/costbook-page.pdf";
    PrintDialogAnswer answer = PrintDialogAnswer::ChooseFile(pdf, "pdf");
    std::string title;
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the estimate and the costbook are shown", nullptr,
             [&] {
                 return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() &&
                        CostBookFrame()->GetPageCount() > 0;
             }},
            {"F5 and Ctrl+P show the print dialog, where Print to File is chosen",
             [&] {
                 title = CostBookFrame()->GetDocument().GetLongTitle();
                 answer.Arm();
                 MainFrame()->Raise();
                 Press(WXK_F5);
                 Press('P', wxMOD_CONTROL);
             },
             [&] { return answer.Answered() && fs::exists(pdf); },
             120},
            {"File Exit closes the program", [&] { MenuCommand(ID_APP_EXIT); }, nullptr},
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_TRUE(answer.Answered()) << "the print dialog was not answered; it showed " << answer.Seen();
    ASSERT_FALSE(title.empty());
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find(title), std::string::npos) << text.substr(0, 600);
    EXPECT_EQ(PdfPictures(pdf), 0);
}

namespace {

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned ModeOf(const std::string& path)
{
    std::error_code ec;
    return static_cast<unsigned>(fs::status(path, ec).permissions() & fs::perms::mask);
}

} // namespace

// No default printer: Print to File onto a symbolic link, as chosen in the print dialog, writes the
// file the link names and keeps the link. First the estimate's Print onto a link to a file not made
// yet: a new file, its mode under the umask. Then the costbook's onto the same link, the file now
// there, and the file keeps its mode. Each time the dialog asks whether to replace the file (the
// link is there) and Replace is clicked.
// Before, the program put its file in the link's place and the file the link named kept its bytes.
TEST(JourneyPrintChild, PrintToFileThroughALinkWritesTheFileItNames)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskPrintJourney";
    ::umask(027);
    const std::string work = RunFolder() + "/print-work", real = RunFolder() + "/print-real";
    fs::create_directories(work);
    fs::create_directories(real);
    const std::string link = work + "/job.pdf", target = real + "/job.pdf";
    const fs::path named = "../print-real/job.pdf";
    fs::create_symlink(named, link);
    PrintDialogAnswer estimateAnswer = PrintDialogAnswer::ChooseFile(link, "pdf");
    PrintDialogAnswer bookAnswer = PrintDialogAnswer::ChooseFile(link, "pdf");
    // The print job has ended: the file the link names is there, or the link is gone.
    auto written = [&] { return !fs::is_symlink(link) || FileBytes(target).rfind("%PDF-", 0) == 0; };
    unsigned newMode = 0;
    std::string title;
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the estimate and the costbook are shown", nullptr,
             [&] {
                 return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() &&
                        CostBookFrame()->GetPageCount() > 0;
             }},
            {"Ctrl+P opens the estimate's Print",
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F9);
                 Press('P', wxMOD_CONTROL);
             },
             [&] { return ShownModalDialog("Print") != nullptr; }},
            {"a click on OK shows the print dialog, where Print to File onto the link is chosen; the job ends",
             [&] {
                 estimateAnswer.Arm();
                 ClickOn(ShownModalDialog("Print")->FindWindow(1));
             },
             [&] { return estimateAnswer.Answered() && !ShownModalDialog("Print") && written(); }, 120},
            {"the file the link names is made old, of another mode",
             [&] {
                 newMode = ModeOf(target);
                 if (fs::is_symlink(link)) {
                     std::ofstream(target, std::ios::binary | std::ios::trunc) << "old bytes";
                     fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
                 }
             },
             nullptr},
            {"F5 and Ctrl+P show the costbook's print dialog, Print to File onto the link, Replace; the job ends",
             [&] {
                 title = CostBookFrame()->GetDocument().GetLongTitle();
                 bookAnswer.Arm();
                 MainFrame()->Raise();
                 Press(WXK_F5);
                 Press('P', wxMOD_CONTROL);
             },
             [&] { return bookAnswer.Answered() && written(); }, 120},
            {"File Exit closes the program", [&] { MenuCommand(ID_APP_EXIT); }, nullptr},
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_TRUE(estimateAnswer.Answered()) << "the print dialog was not answered; it showed " << estimateAnswer.Seen();
    EXPECT_TRUE(bookAnswer.Answered()) << "the print dialog was not answered; it showed " << bookAnswer.Seen();
    // The dialog asks both times: a link, even to nothing, is a name that is taken.
    EXPECT_NE(estimateAnswer.ReplaceQuestion().find("already exists"), std::string::npos)
        << "the dialog did not ask whether to replace the file";
    EXPECT_NE(bookAnswer.ReplaceQuestion().find("already exists"), std::string::npos)
        << "the dialog did not ask whether to replace the file";

    ASSERT_TRUE(fs::is_symlink(link)) << "the link was replaced by a file of its own";
    EXPECT_EQ(fs::read_symlink(link), named);
    EXPECT_EQ(newMode, 0640u) << "a new file's mode under the umask 027";
    EXPECT_EQ(ModeOf(target), 0604u) << "the replaced file's mode";
    ASSERT_EQ(FileBytes(target).rfind("%PDF-", 0), 0u) << FileBytes(target).substr(0, 40);
    ASSERT_FALSE(title.empty());
    const std::string text = PdfText(target);
    EXPECT_NE(text.find(title), std::string::npos) << text.substr(0, 600);
    // Nothing of the jobs is left beside the link or the file.
    for (const std::string& folder : {work, real})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_TRUE(entry.path() == fs::path(link) || entry.path() == fs::path(target) ||
                        entry.path().extension() == ".txt")
                << entry.path();
}

// The estimate's preview and the costbook's close with their Close buttons; the costbook's opens on
// the current page's sheet with its page buttons following it.
TEST(JourneyPrintChild, PreviewsCloseWithTheirButtons)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskPrintJourney";
    MenuWatch watch;
    auto closeButtonCloses = [](const std::string& which) -> Step {
        return {"the " + which + " preview's Close button closes it",
                [] {
                    wxWindow* close = PreviewButton(wxID_PREVIEW_CLOSE);
                    EXPECT_TRUE(close && close->IsEnabled());
                    if (close) ClickOn(close);
                },
                [] { return ShownPreview() == nullptr; }};
    };
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> steps{
            {"the estimate and the costbook are shown", nullptr,
             [&] {
                 return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() &&
                        CostBookFrame()->GetPageCount() > 0;
             }},
            {"Ctrl+F2 opens the estimate's preview",
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F9);
                 Press(WXK_F2, wxMOD_CONTROL);
             },
             [&] { return ShownPreview() && Settled(PreviewButton(wxID_PREVIEW_CLOSE)); }},
            closeButtonCloses("estimate"),
            // A page well inside the book, beyond the pages the window loads at the start.
            {"F5 and Shift+F5 ask for a costbook page",
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F5);
                 Press(WXK_F5, wxMOD_SHIFT);
             },
             [&] { return ShownModalDialog("Enter Costbook Page") != nullptr; }},
            {"page 30 is typed and accepted", nullptr,
             [&, typed = false]() mutable {
                 wxDialog* dialog = ShownModalDialog("Enter Costbook Page");
                 if (!dialog) return typed && CostBookFrame()->GetCurrentPage() == 30;
                 if (!typed) {
                     auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(static_cast<int>(CEnterPageDlg::kPageEdit)));
                     EXPECT_NE(field, nullptr);
                     if (!field) return false;
                     field->SetFocus();
                     field->SelectAll();
                     Type("30");
                     Press(WXK_RETURN);
                     typed = true;
                 }
                 return false;
             }},
            {"Ctrl+F2 opens the costbook's preview", [&] { Press(WXK_F2, wxMOD_CONTROL); },
             [&] { return ShownPreviewPages() && Settled(PreviewButton(wxID_PREVIEW_CLOSE)); }},
            {"it covers every page of the book, opens on the current page's sheet, and its counters agree", nullptr,
             [&] {
                 wxPrintPreviewBase* preview = ShownPreviewPages();
                 // The sheet is drawn once the window has painted: the range is known then.
                 if (!preview->GetPrintout() || preview->GetMaxPage() < 1) return false;
                 const int page = preview->GetCurrentPage(), last = preview->GetMaxPage();
                 CCostBookDoc& book = CostBookFrame()->GetDocument();
                 auto* printout = dynamic_cast<CCostBookPrintout*>(preview->GetPrintout());
                 EXPECT_NE(printout, nullptr);
                 if (!printout) return true;
                 // The whole book: from its first page to its last, every book page on a sheet.
                 uint32_t firstPage = 0, lastPage = 0;
                 int32_t part = 0;
                 EXPECT_TRUE(printout->Print().FindSheet(1, firstPage, part));
                 EXPECT_TRUE(printout->Print().FindSheet(last, lastPage, part));
                 EXPECT_EQ(firstPage, std::max<uint32_t>(1, book.GetFirstUsedPage()));
                 EXPECT_EQ(lastPage, book.GetLastPage()) << "the preview ends at book page " << lastPage;
                 EXPECT_GE(last, static_cast<int>(book.GetLastPage() - firstPage + 1));
                 EXPECT_FALSE(printout->Print().FindSheet(last + 1, lastPage, part));
                 // The current book page's first sheet, as the page box and the status bar say.
                 EXPECT_EQ(page, printout->SheetOfPage(CostBookFrame()->GetCurrentPage()));
                 uint32_t shownPage = 0;
                 EXPECT_TRUE(printout->Print().FindSheet(page, shownPage, part));
                 EXPECT_EQ(shownPage, 30u);
                 EXPECT_EQ(part, 0);
                 wxTextCtrl* box = FindChild<wxTextCtrl>(FindChild<wxPreviewControlBar>(ShownPreview()));
                 EXPECT_NE(box, nullptr);
                 if (box) {
                     EXPECT_EQ(box->GetValue().utf8_string(), std::to_string(page)) << "the page box";
                 }
                 wxStatusBar* status = ShownPreview()->GetStatusBar();
                 EXPECT_NE(status, nullptr);
                 if (status) {
                     EXPECT_EQ(status->GetStatusText().utf8_string(),
                               "Page " + std::to_string(page) + " of " + std::to_string(last));
                 }
                 EXPECT_EQ(PreviewButton(wxID_PREVIEW_NEXT)->IsEnabled(), page < last);
                 EXPECT_EQ(PreviewButton(wxID_PREVIEW_PREVIOUS)->IsEnabled(), page > 1);
                 std::fprintf(stderr, "journey: the preview of the %u-page book: %d sheets, on sheet %d\n",
                              book.GetLastPage(), last, page);
                 return true;
             }},
            closeButtonCloses("costbook"),
        };
        for (Step& step : FileExitFromTheMenu(watch)) steps.push_back(std::move(step));
        return steps;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_TRUE(watch.closing) << "File > Exit did not close the program";
}

namespace {

// The queues of the print server's jobs so far; asked at most twice a second, since each asking
// starts a program.
std::vector<std::string> JobQueues()
{
    static std::vector<std::string> last;
    static std::chrono::steady_clock::time_point asked;
    const auto now = std::chrono::steady_clock::now();
    if (now - asked >= std::chrono::milliseconds(500)) {
        asked = now;
        if (auto queues = PrivateCups::JobQueues()) last = *queues;
    }
    return last;
}

// The printer line of the estimate's Print dialog.
std::string PrinterLine(wxDialog* print)
{
    wxWindow* line = print ? print->FindWindow(CEstimatePrintWindow::IDC_PRINTER_NAME) : nullptr;
    std::string text = line ? line->GetLabel().utf8_string() : "(no printer line)";
    std::replace(text.begin(), text.end(), '\n', ' '); // wrapped to the dialog's width
    return text;
}

} // namespace

// Two queues, "Front" the default. Each job goes to the printer its dialog showed: the estimate's
// to the default its dialog names, the costbook's to the queue chosen in its dialog, and the
// estimate's next job to the default again (a queue chosen for one job is not kept); once the
// default becomes "Back", the estimate's dialog names it and its job goes there. Every job's queue
// is read back from the print server.
TEST(JourneyPrintChild, EachJobGoesToThePrinterItsDialogShowed)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskPrintJourney";
    PrintDialogAnswer answer = PrintDialogAnswer::ChooseQueue("Back");
    std::vector<std::string> lines;
    std::vector<std::string> expectedJobs;
    auto estimateJob = [&](const std::string& printer) -> std::vector<Step> {
        return {
            {"Ctrl+P opens the estimate's Print, which names " + printer,
             [&] {
                 MainFrame()->Raise();
                 Press(WXK_F9);
                 Press('P', wxMOD_CONTROL);
             },
             [&] {
                 if (!ShownModalDialog("Print")) return false;
                 lines.push_back(PrinterLine(ShownModalDialog("Print")));
                 return true;
             }},
            {"a click on OK sends the job, and the print server has it on " + printer,
             [&, printer] {
                 expectedJobs.push_back(printer);
                 ClickOn(ShownModalDialog("Print")->FindWindow(1));
             },
             [&] { return !ShownModalDialog("Print") && JobQueues().size() >= expectedJobs.size(); }, 120},
        };
    };
    auto steps = [&]() -> std::vector<Step> {
        std::vector<Step> steps{
            {"the estimate and the costbook are shown", nullptr,
             [&] {
                 return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() &&
                        CostBookFrame()->GetPageCount() > 0;
             }},
        };
        auto add = [&](std::vector<Step> more) {
            for (Step& step : more) steps.push_back(std::move(step));
        };
        add(estimateJob("Front"));
        add({{"F5 and Ctrl+P show the costbook's print dialog, where Back is chosen; the server has the job on Back",
              [&] {
                  expectedJobs.push_back("Back");
                  answer.Arm();
                  MainFrame()->Raise();
                  Press(WXK_F5);
                  Press('P', wxMOD_CONTROL);
              },
              [&] { return answer.Answered() && JobQueues().size() >= expectedJobs.size(); }, 120}});
        add(estimateJob("Front"));
        add({{"Back becomes the default printer", [] { EXPECT_TRUE(PrivateCups::MakeDefault("Back")); }, nullptr}});
        add(estimateJob("Back"));
        add({{"File Exit closes the program", [&] { MenuCommand(ID_APP_EXIT); }, nullptr}});
        return steps;
    };
    EXPECT_EQ(RunProgram({EstimatePath()}, steps), 0);
    EXPECT_TRUE(answer.Answered()) << "the print dialog was not answered; it showed " << answer.Seen();
    EXPECT_EQ(lines, (std::vector<std::string>{"Printer: Front", "Printer: Front", "Printer: Back"}));
    const auto queues = PrivateCups::JobQueues();
    ASSERT_TRUE(queues.has_value()) << "the print server cannot be asked";
    EXPECT_EQ(*queues, (std::vector<std::string>{"Front", "Back", "Front", "Back"}));
}

// The runs, on a run folder of their own, under a window manager, with a print server whose default
// queue refuses jobs.
TEST(CostDeskPrintJourney, PrintingAndPreviews)
{
    if (!std::getenv("DISPLAY")) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    platform::process::Process windowManager;
    ASSERT_TRUE(windowManager.Start({"openbox", "--sm-disable"})) << "openbox (scripts/install-deps) is not installed";
    PrivateCups cups;
    if (!cups.Available()) {
        windowManager.Terminate();
        SKIP_FOR_WANT_OF("no print server of the test's own: " << cups.Reason());
    }
    ASSERT_TRUE(cups.AddRefusingQueue("Closed"));

    ASSERT_TRUE(cups.SetDefault("Closed"));
    RunChildren({"JourneyPrintChild.AFailedPrintSaysWhyAndTheMenusStillWork", "JourneyPrintChild.PreviewsCloseWithTheirButtons"});
    windowManager.Terminate();
}

// Two queues that take jobs: every job to the printer its dialog showed, through a change of the
// default.
TEST(CostDeskPrintJourney, EveryJobGoesWhereItsDialogShowed)
{
    if (!std::getenv("DISPLAY")) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    platform::process::Process windowManager;
    ASSERT_TRUE(windowManager.Start({"openbox", "--sm-disable"})) << "openbox (scripts/install-deps) is not installed";
    PrivateCups cups;
    if (!cups.Available()) {
        windowManager.Terminate();
        SKIP_FOR_WANT_OF("a print server of the test's own: " << cups.Reason());
    }
    ASSERT_TRUE(cups.AddFileQueue("Front", "front.out"));
    ASSERT_TRUE(cups.AddFileQueue("Back", "back.out"));
    ASSERT_TRUE(cups.SetDefault("Front"));
    RunChildren({"JourneyPrintChild.EachJobGoesToThePrinterItsDialogShowed"});
    windowManager.Terminate();
}

// The same without a default printer: the print dialog chooses the queue, or a file for the
// costbook, or a file through a link for both.
TEST(CostDeskPrintJourney, ChoosingAQueueInThePrintDialog)
{
    if (!std::getenv("DISPLAY")) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    platform::process::Process windowManager;
    ASSERT_TRUE(windowManager.Start({"openbox", "--sm-disable"})) << "openbox (scripts/install-deps) is not installed";
    PrivateCups cups;
    if (!cups.Available()) {
        windowManager.Terminate();
        SKIP_FOR_WANT_OF("no print server of the test's own: " << cups.Reason());
    }
    ASSERT_TRUE(cups.AddFileQueue("Later", "later.out"));
    RunChildren({"JourneyPrintChild.AQueueChosenInThePrintDialogThatFailsSaysWhyAndTheMenusStillWork",
                 "JourneyPrintChild.ACostbookPagePrintedToAFileChosenInThePrintDialog",
                 "JourneyPrintChild.PrintToFileThroughALinkWritesTheFileItNames"});
    windowManager.Terminate();
}
