// The About box and Component Versions on screen, with a recording mail tool.
#include "costdesk/app/AboutBoxWx.h"
#include "costdesk/app/ComponentVersionsWx.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Records each mail it is given and reports the value of result. The first attachment is read
// during the call, so a test can compare what the file held at that moment even if it later
// changes or disappears.
class RecordingMail : public about::MailService {
public:
    bool IsMailAvailable() const override { return true; }
    int SendMailWithAttachments(const std::string& recipient, const std::string& subject, const std::string& body,
                                const std::vector<std::string>& paths, const std::vector<std::string>& names) override
    {
        std::string attached;
        // Only the first path is read. A path that cannot be opened leaves the recorded text empty
        // and does not fail the call.
        if (!paths.empty()) {
            std::ifstream in(paths[0], std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            attached = text.str();
        }
        // sent and contents grow together, so contents[i] is always the attachment text of
        // sent[i].
        sent.push_back({recipient, subject, body, paths, names});
        contents.push_back(attached);
        return result;
    }
    // Handed back to the caller after the mail is recorded, so a send that reports failure still
    // appears in sent.
    int result = 0;
    std::vector<about::Mail> sent;
    std::vector<std::string> contents;
};

// Installs a mail service for one scope. The destructor sets the service to null and does not
// restore an earlier one, so these do not nest. Declare the service before this object so that it
// outlives the registration.
struct ScopedMail {
    explicit ScopedMail(about::MailService* m) { about::SetMailService(m); }
    ~ScopedMail() { about::SetMailService(nullptr); }
};

struct TempFolder {
    TempFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, not a
        // temporary's c_str().
        std::string pattern = (fs::temp_directory_path() / "aboutwx-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// The result of FindWindow is used unchecked, so the id must belong to a control the dialog has
// already created.
wxString LabelOf(wxWindow* dlg, int id) { return dlg->FindWindow(id)->GetLabel(); }

} // namespace

TEST(AboutBoxWindow, LinesCaptionAndSupportButton)
{
    TempFolder folder;
    AboutInputs in;
    in.appName = "CostDesk";
    in.versionMS = 1u << 16 | 2;
    in.versionLS = 3u << 16 | 40;
    in.physicalMemory = 8ull << 30;
    // 6 GiB is 6291456 KB, and the extra 1024 bytes make it 6291457, which shows that the division
    // by 1024 is exact.
    in.disk = about::DiskSpace{(6ull << 30) + 1024, "/srv"};
    in.programFolder = folder.path.string();
    {
        // No mail tool: the support button is hidden and disabled.
        CEstimatorAboutDlg dlg(in);
        ASSERT_TRUE(dlg.CreateDialog());
        EXPECT_EQ(dlg.GetTitle(), "About CostDesk");
        EXPECT_EQ(LabelOf(&dlg, CEstimatorAboutDlg::kTitle), "");
        EXPECT_EQ(LabelOf(&dlg, CEstimatorAboutDlg::kSubtitle), "CostDesk");
        EXPECT_EQ(LabelOf(&dlg, CEstimatorAboutDlg::kVersion), "Version 01.02.03.40");
        EXPECT_EQ(LabelOf(&dlg, CEstimatorAboutDlg::kMemory), "Physical Memory: 8388608 KB");
        EXPECT_EQ(LabelOf(&dlg, CEstimatorAboutDlg::kDisk), "Free Disk Space: 6291457 KB Free on /srv");
        EXPECT_EQ(LabelOf(&dlg, CEstimatorAboutDlg::kHomePage), about::kDefaultHomePage);
        EXPECT_FALSE(dlg.FindWindow(CEstimatorAboutDlg::kSupport)->IsShown());
        EXPECT_FALSE(dlg.FindWindow(CEstimatorAboutDlg::kSupport)->IsEnabled());
        dlg.Destroy();
    }

    RecordingMail mail;
    // Installed only after the first dialog's block, so that dialog is created without a mail
    // service and this one with it.
    ScopedMail scope(&mail);
    CEstimatorAboutDlg dlg(in);
    int credits = 0, versions = 0;
    // The runners only count, so a double click opens no further dialog during the test.
    dlg.SetCreditsRunner([&](wxWindow*) { ++credits; });
    dlg.SetComponentVersionsRunner([&](wxWindow*) { ++versions; });
    ASSERT_TRUE(dlg.CreateDialog());
    EXPECT_TRUE(dlg.FindWindow(CEstimatorAboutDlg::kSupport)->IsEnabled());

    // No logs in the program folder: five notes, nothing attached.
    dlg.OnSendSupportLogs();
    ASSERT_EQ(mail.sent.size(), 1u);
    EXPECT_EQ(mail.sent[0].recipient, about::kDefaultSupportAddress);
    EXPECT_TRUE(mail.sent[0].body.ends_with("\nUnable to locate support_updater.bak\n"));
    // Seven empty strings: the attachment slots are still passed when no log is found, so the
    // check covers their number as well as their emptiness.
    EXPECT_EQ(mail.sent[0].paths, std::vector<std::string>(7));

    // The flag picks the target: true runs Component Versions, false runs the credits. One true
    // and two false calls give 1 and 2.
    dlg.OnIconDoubleClicked(true);
    dlg.OnIconDoubleClicked(false);
    dlg.OnIconDoubleClicked(false);
    EXPECT_EQ(versions, 1);
    EXPECT_EQ(credits, 2);
    dlg.Destroy();
}

TEST(ComponentVersionsWindow, ListResizeAndEmail)
{
    TempRegistry registry;
    TempFolder folder;
    std::ofstream(folder.path / "libCommonUtil.so") << "a";
    std::ofstream(folder.path / "CostDesk") << "bb";
    platform::ui::ScriptedPrompt prompt;
    // Message boxes go to the scripted prompt, which records their text for the checks below.
    platform::ui::ScopedPromptService prompts(prompt);
    RecordingMail mail;
    ScopedMail scope(&mail);

    CComponentVersionsDlg dlg(nullptr, folder.path.string());
    ASSERT_TRUE(dlg.CreateDialog());
    // The list is sorted by name; the report keeps the probe order.
    wxListCtrl* list = dlg.GetList();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0), "CostDesk");
    EXPECT_EQ(list->GetItemText(1), "libCommonUtil.so");
    EXPECT_EQ(list->GetColumnCount(), 7);
    EXPECT_LT(dlg.GetReport().find("<TD>CostDesk</TD>"), dlg.GetReport().find("<TD>libCommonUtil.so</TD>"));

    wxWindow* ok = dlg.FindWindow(1);
    wxWindow* email = dlg.FindWindow(CComponentVersionsDlg::kEmailSupport);
    const wxSize client = dlg.GetClientSize();
    // GetBottom is the last row inside the rectangle, so a gap counts one more than the empty
    // rows. With a client height of 400 and a list 350 high, bottom is 349 and the gap 51. At
    // height 600 the list must be 600 - 51 + 1 = 550 high.
    const int listGap = client.y - list->GetRect().GetBottom();
    const int okGap = client.y - ok->GetRect().GetBottom();
    const int w = ok->GetSize().x, w2 = email->GetSize().x;
    // A wide and a narrow size exercise both sides of the maximum for the email button. With both
    // buttons 90 wide, 900 gives max(540, 270 + 90 + 90) = 540, while 300 gives max(140, 70 + 90 +
    // 30) = 190, which keeps the buttons apart.
    for (wxSize size : {wxSize(900, 600), wxSize(300, 420)}) {
        dlg.SetClientSize(size);
        dlg.OnSize(size.x, size.y);
        EXPECT_EQ(list->GetRect(), wxRect(0, 0, size.x, size.y - listGap + 1));
        EXPECT_EQ(size.y - list->GetRect().GetBottom(), listGap);
        EXPECT_EQ(ok->GetPosition().x, (size.x - w) / 3);
        EXPECT_EQ(size.y - ok->GetRect().GetBottom(), okGap);
        EXPECT_EQ(email->GetPosition().x, std::max(2 * (size.x - w2) / 3, ok->GetRect().GetRight() + 1 + size.x / 10));
        EXPECT_EQ(email->GetSize().x, w2);
    }

    // Email Support: the report goes out as a temporary file under its attachment name.
    dlg.OnEmailSupport();
    ASSERT_EQ(mail.sent.size(), 1u);
    EXPECT_EQ(mail.sent[0].subject, "PVK Technical Support Data");
    EXPECT_EQ(mail.sent[0].body, "Please find my component version list attached.");
    ASSERT_EQ(mail.sent[0].names, std::vector<std::string>{"ComponentVersions.htm"});
    EXPECT_EQ(mail.contents[0], dlg.GetReport());
    EXPECT_TRUE(prompt.Asked().empty());
    // A failed send is reported.
    mail.result = 2;
    dlg.OnEmailSupport();
    // The successful send asked nothing, so the single prompt comes from the failure.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(prompt.Asked()[0].text.starts_with("Unable To send message to technical support."));
    // Both sends are in the list, the failed one included. fs::remove just returns false for a
    // file that is already gone.
    for (const auto& m : mail.sent) fs::remove(m.paths[0]);
    dlg.Destroy();
}
