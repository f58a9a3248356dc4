/*
 * Opens the converter dialog, changes its fraction edit and reads the decimal edit straight after
 * each change, with no button press in between.
 */
#include "costdesk/ui/FractionConverterDlgWx.h"
#include "costdesk/ui/FractionConverter.h"
#include "platform/ui/ui.h"

#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/weakref.h>

// Typing into the fraction edit shows the decimal value at once; bad text shows the message.
TEST(FractionConverterWindow, DecimalFollowsTheFraction)
{
    AddFractionConverterStrings(platform::ui::Strings());
    // The weak reference goes null by itself once the window is destroyed, so it never points to a
    // dead dialog.
    wxWeakRef<CFractionConverterDialog> dialog = new CFractionConverterDialog(nullptr);
    ASSERT_TRUE(dialog->CreateDialog());
    EXPECT_EQ(dialog->GetTitle(), "Foot-Inch Fraction Converter");
    auto* fraction = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kFractionEdit));
    auto* decimal = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kDecimalEdit));
    ASSERT_NE(fraction, nullptr);
    ASSERT_NE(decimal, nullptr);
    EXPECT_FALSE(decimal->IsEditable());
    dialog->Show();
    ASSERT_TRUE(wxtest::Flush());

    fraction->SetFocus();
    // WriteText inserts at the cursor, so these calls build up one entry piece by piece. The first
    // piece must convert although its inch mark is still missing.
    fraction->WriteText("5' 6");
    EXPECT_EQ(decimal->GetValue(), "5.500000");
    fraction->WriteText(" 1/2\"");
    EXPECT_EQ(decimal->GetValue(), "5.541700");
    fraction->WriteText("x");
    EXPECT_EQ(decimal->GetValue(), "Invalid Ft/Inch Fraction.");
    // SetValue replaces the whole text and sends a change event too, so the decimal must recover
    // from the message.
    fraction->SetValue("1234.5");
    EXPECT_EQ(decimal->GetValue(), "1,234.500000");
    EXPECT_TRUE(wxtest::Destroy(dialog));
}
