// The commands over a scripted dialog host: each shown dialog is loaded and handed to the next
// step of the script (a dialog with no step left is cancelled); the kinds shown and the captions
// asked for are recorded. The request-processor service runs as a child for the tests that talk to it.
#pragma once

#include "cmake/TestEnv.h"
#include "jobcost/qlt/QltCommandsImpl.h"
#include "jobcost/qlt/tests/QltTestSupport.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"

#include <typeinfo>

namespace qlt::testing {

struct ScriptedHost : QltDialogHost {
    using Step = std::function<void(QltDialogRules&)>;
    std::deque<Step> steps;
    std::vector<std::string> shown; // the dialog classes, in order
    std::vector<std::string> captions;

    void ShowModal(QltDialogRules& dialog, frmMain&, const std::string& caption) override
    {
        shown.push_back(Kind(dialog));
        captions.push_back(caption);
        if (auto* d = dynamic_cast<frmCustomer*>(&dialog)) d->Load();
        if (auto* d = dynamic_cast<frmJobName*>(&dialog)) d->Load();
        if (auto* d = dynamic_cast<frmMarkup*>(&dialog)) d->Load();
        if (auto* d = dynamic_cast<frmEstimateNumber*>(&dialog)) d->Load();
        if (auto* d = dynamic_cast<frmDetail*>(&dialog)) d->Load();
        if (auto* d = dynamic_cast<frmCompanyInfo*>(&dialog)) d->Load();
        if (auto* d = dynamic_cast<frmAccountNames*>(&dialog)) d->Load();
        if (steps.empty()) {
            dialog.ClickCancel();
            return;
        }
        Step step = std::move(steps.front());
        steps.pop_front();
        step(dialog);
    }
    static std::string Kind(QltDialogRules& dialog)
    {
        if (dynamic_cast<frmCustomer*>(&dialog)) return "Customer";
        if (dynamic_cast<frmJobName*>(&dialog)) return "JobName";
        if (dynamic_cast<frmMarkup*>(&dialog)) return "Markup";
        if (dynamic_cast<frmEstimateNumber*>(&dialog)) return "EstimateNumber";
        if (dynamic_cast<frmDetail*>(&dialog)) return "Detail";
        if (dynamic_cast<frmCompanyInfo*>(&dialog)) return "CompanyInfo";
        if (dynamic_cast<frmAccountNames*>(&dialog)) return "AccountNames";
        if (dynamic_cast<frmPrintSetup*>(&dialog)) return "PrintSetup";
        return typeid(dialog).name();
    }
    template <class Dialog>
    void Then(std::function<void(Dialog&)> step)
    {
        steps.push_back([step](QltDialogRules& rules) {
            auto* dialog = dynamic_cast<Dialog*>(&rules);
            ASSERT_NE(dialog, nullptr) << "another dialog than the script expects: " << Kind(rules);
            step(*dialog);
        });
    }
};

// The communication-error dialog's questions and scripted answers (Cancel when none is left).
struct ScriptedCommsDialog {
    std::vector<QbCommsQuestion> asked;
    std::deque<QbCommsAnswer> answers;
    // Runs while the dialog is up (what the program state is then).
    std::function<void(frmMain&)> whileShown;
    QbCommsDialog Function()
    {
        return [this](const QbCommsQuestion& question, frmMain& main) {
            asked.push_back(question);
            if (whileShown) whileShown(main);
            QbCommsAnswer answer{false, question.NeverTryQbComms};
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        };
    }
};

// The main window over the real commands, with an estimate made by esttool open.
class CommandsFixture : public MainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        s_estimates = TempFolder("qlt-commands-estimates");
        ASSERT_EQ(RunTool({TestEnv("ESTTOOL"), "generate", "--lines", "8", "--seed", "3", s_estimates + "/House.est"}), 0);
        std::filesystem::copy_file(s_estimates + "/House.est", s_estimates + "/Barn.est");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_estimates); }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_EQ(RunTool({TestEnv("REGCOMP"), "/s", TestEnv("FORMATSHIFT_LIBRARY")}), 0);
    }
    void StartCommands()
    {
        Start({}, &impl);
        main->FirstActivateDone = true;
        // A company block (the settings load gave none), so that previews never ask for one.
        report->company = "Acme Builders";
    }
    void Open(const char* name)
    {
        main->CommandLineFileName = s_estimates + "/" + name;
        main->FileOpen();
        ASSERT_EQ(converter->EstFilename(), s_estimates + "/" + name);
    }
    static std::string s_estimates;
    ScriptedHost host;
    ScriptedCommsDialog comms;
    QltCommandsImpl impl{host, comms.Function()};
};
inline std::string CommandsFixture::s_estimates;

} // namespace qlt::testing
