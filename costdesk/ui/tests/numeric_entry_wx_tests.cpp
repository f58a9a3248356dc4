/*
 * Tests that GetWindowNumber reads an edit or a label, trims blanks and tabs, and parses the rest.
 */
#include "costdesk/ui/NumericEntryWx.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

TEST(WindowNumber, ReadsTheTrimmedTextOfAWindow)
{
    double value = 7;
    EXPECT_EQ(GetWindowNumber(nullptr, value), E_INVALIDARG);
    // The 7 is gone: even a refused call resets the output.
    EXPECT_EQ(value, 0);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "numbers");
    auto* edit = new wxTextCtrl(frame, 1000, "\t 5' 6\"  ");
    auto* label = new wxStaticText(frame, 1001, " 1,250.75 ");
    ASSERT_EQ(GetWindowNumber(edit, value), S_OK);
    EXPECT_DOUBLE_EQ(value, 5.5);
    ASSERT_EQ(GetWindowNumber(label, value), S_OK);
    EXPECT_DOUBLE_EQ(value, 1250.75);
    // A second fraction after a mixed number is refused.
    edit->ChangeValue("3 1/2 1/2");
    EXPECT_EQ(GetWindowNumber(edit, value), E_INVALIDARG);
    frame->Destroy();
}
