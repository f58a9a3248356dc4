// frmStatus on the screen: its caption, and the gauge filling the client area however the form is
// resized; the transfer's progress drives it through the progress interface.
#include "cmake/WxTestWait.h"
#include "costdesk/ui/tests/WxTestSupport.h"
#include "jobcost/estreader/frmStatusWx.h"

#include <gtest/gtest.h>

namespace {

using estreader::frmStatus;

TEST(StatusForm, CaptionAndAGaugeThatFillsTheClientArea)
{
    auto* form = new frmStatus();
    testwait::DestroyedAtExit goes(form);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(form));
    EXPECT_EQ(form->GetTitle(), "Report Transfer Progress");
    EXPECT_EQ(form->GetClientSize(), wxSize(4680 / 15, 420 / 15));
    for (wxSize size : {wxSize(500, 80), wxSize(160, 40), wxSize(900, 300)}) {
        form->SetClientSize(size);
        // The display server's answer to the resize has come, and what it posted has run.
        EXPECT_TRUE(testwait::PumpUntil([&] { return form->GetClientSize() == size; }))
            << form->GetClientSize().GetWidth() << "x" << form->GetClientSize().GetHeight();
        EXPECT_TRUE(testwait::Flush());
        const wxSize inner = form->GetClientSize();
        EXPECT_EQ(form->pbrStatus()->GetPosition(), wxPoint(0, 0));
        EXPECT_EQ(form->pbrStatus()->GetSize(), inner) << inner.GetWidth() << "x" << inner.GetHeight();
    }
}

TEST(StatusForm, TheProgressInterfaceDrivesTheForm)
{
    std::unique_ptr<estreader::TransferProgress> progress = estreader::MakeStatusForm();
    ASSERT_TRUE(progress);
    progress->Show();
    progress->SetRange(0, 7);
    progress->SetValue(1);
    progress->SetCaption("Report Transfer Progress 14.29%");
    EXPECT_TRUE(testwait::Flush());
    frmStatus* form = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* f = dynamic_cast<frmStatus*>(window)) form = f;
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(form->GetTitle(), "Report Transfer Progress 14.29%");
    EXPECT_EQ(form->pbrStatus()->GetRange(), 7);
    EXPECT_EQ(form->pbrStatus()->GetValue(), 1);
    progress->Close();
    EXPECT_TRUE(testwait::PumpUntil([] {
        return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                            [](wxWindow* window) { return dynamic_cast<frmStatus*>(window) != nullptr; });
    })) << "the form is deleted";
}

} // namespace
