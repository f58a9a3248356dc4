#include "costdesk/ui/DialogBasesWx.h"
#include "costdesk/ui/DibButtonWx.h"
#include "platform/storage/storage.h"

#include "BmpWriter.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using platform::ui::ContextHelpCommand;
using platform::ui::HelpIdPair;

namespace {

// A dialog laid out with the ids the help rule knows: a control 1000, OK, Cancel, a static text,
// and a panel 1500 holding control 1001.
class TestDialog : public CContextHelpDialog {
public:
    TestDialog() : CContextHelpDialog(4242, nullptr) {}

protected:
    void BuildLayout() override
    {
        new wxTextCtrl(this, 1000, "", wxPoint(10, 10), wxSize(80, 24));
        new wxButton(this, kIdOk, "OK", wxPoint(10, 40));
        new wxButton(this, kIdCancel, "Cancel", wxPoint(100, 40));
        new wxStaticText(this, wxID_ANY, "Label", wxPoint(10, 80));
        auto* panel = new wxPanel(this, 1500, wxPoint(10, 100), wxSize(100, 40));
        new wxCheckBox(panel, 1001, "Inner", wxPoint(0, 0));
        SetClientSize(220, 160);
    }
};

class TestPage : public CPvkPropertyPage {
public:
    TestPage() : CPvkPropertyPage(130, 0) {}
    void ReloadFromSettings() override { ++reloads; }
    int reloads = 0;

protected:
    void BuildLayout() override
    {
        auto* disabled = new wxCheckBox(this, 1000, "Disabled", wxPoint(10, 10), wxSize(120, 24));
        disabled->Disable();
        new wxTextCtrl(this, 1002, "", wxPoint(10, 50), wxSize(80, 24));
        new wxStaticText(this, wxID_ANY, "Label", wxPoint(10, 90));
        SetMinSize(wxSize(260, 160));
    }
};

wxContextMenuEvent RightClick(wxWindow* on, const wxPoint& screen)
{
    wxContextMenuEvent event(wxEVT_CONTEXT_MENU, on->GetId(), screen);
    event.SetEventObject(on);
    return event;
}

} // namespace

TEST(ContextHelpDialog, HelpIdsFollowTheRule)
{
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService scoped(help);
    auto* dialog = new TestDialog;
    wxtest::WindowsGuard closeDialog{dialog}; // goes before the help service it asks
    ASSERT_TRUE(dialog->CreateDialog());

    std::vector<HelpIdPair> expected = {{1000, 328680}, {1500, 0x50000 + 1500}, {0, 0}, {0, 0}};
    EXPECT_EQ(dialog->GetHelpMap(), expected);

    EXPECT_TRUE(dialog->HelpForWindow(dialog->FindWindow(1000), ContextHelpCommand::WindowHelp));
    for (int id : {kIdOk, kIdCancel, 1001})
        EXPECT_FALSE(dialog->HelpForWindow(dialog->FindWindow(id), ContextHelpCommand::WindowHelp)) << id;
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].helpId, 328680u);

    // A right click on a control gives its help; on the dialog's own surface none.
    wxWindow* control = dialog->FindWindow(1000);
    wxContextMenuEvent onControl = RightClick(control, control->GetScreenPosition());
    control->GetEventHandler()->ProcessEvent(onControl);
    wxContextMenuEvent onSurface = RightClick(dialog, dialog->ClientToScreen(wxPoint(200, 150)));
    dialog->GetEventHandler()->ProcessEvent(onSurface);
    ASSERT_EQ(help.requests.size(), 2u);
    EXPECT_EQ(help.requests[1].command, ContextHelpCommand::ContextMenu);
    EXPECT_EQ(help.requests[1].controlId, 1000u);

    // F1 asks for the focused control.
    dialog->Show();
    control->SetFocus();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return wxWindow::FindFocus() == control; }));
    wxKeyEvent f1(wxEVT_CHAR_HOOK);
    f1.m_keyCode = WXK_F1;
    f1.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(f1);
    ASSERT_EQ(help.requests.size(), 3u);
    EXPECT_EQ(help.requests[2].command, ContextHelpCommand::WindowHelp);
    EXPECT_EQ(help.requests[2].helpId, 328680u);

    // A second initialisation rebuilds the same map.
    EXPECT_TRUE(dialog->OnInitDialog());
    EXPECT_EQ(dialog->GetHelpMap(), expected);
    EXPECT_TRUE(wxtest::Destroy(dialog));
}

TEST(ContextHelpSheet, SheetAndPageControlsCarryTheirHelpIds)
{
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService scoped(help);
    auto* sheet = new CContextSensitiveHelpPropertySheet(std::string("Options"), nullptr);
    wxtest::WindowsGuard closeSheet{sheet}; // goes before the help service it asks
    auto* page = new TestPage;
    sheet->AddPage(page);
    ASSERT_TRUE(sheet->CreateSheet());
    sheet->Show();
    ASSERT_TRUE(wxtest::Flush());

    EXPECT_EQ(GetWindowContextHelpId(sheet->FindWindow(kIdSheetApply)), 0x73021u);
    EXPECT_EQ(GetWindowContextHelpId(sheet->FindWindow(kIdSheetTabControl)), 0x73020u);
    EXPECT_EQ(GetWindowContextHelpId(sheet->FindWindow(kIdOk)), 0u);
    EXPECT_EQ(GetWindowContextHelpId(page->FindWindow(1000)), 0x50000u + 1000);
    EXPECT_EQ(GetWindowContextHelpId(page->FindWindow(1002)), 0x50000u + 1002);


    // A right click over the disabled control reaches the page, which finds the control.
    wxWindow* disabled = page->FindWindow(1000);
    ASSERT_FALSE(disabled->IsEnabled());
    wxContextMenuEvent overDisabled = RightClick(page, disabled->ClientToScreen(wxPoint(5, 5)));
    page->GetEventHandler()->ProcessEvent(overDisabled);
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].helpId, 0x50000u + 1000);
    EXPECT_EQ(help.requests[0].command, ContextHelpCommand::ContextMenu);
    // Over the page's empty surface: none. On the sheet's Apply button: the sheet's id.
    wxContextMenuEvent overNothing = RightClick(page, page->ClientToScreen(wxPoint(200, 140)));
    page->GetEventHandler()->ProcessEvent(overNothing);
    wxWindow* apply = sheet->FindWindow(kIdSheetApply);
    wxContextMenuEvent onApply = RightClick(apply, apply->GetScreenPosition());
    apply->GetEventHandler()->ProcessEvent(onApply);
    ASSERT_EQ(help.requests.size(), 2u);
    EXPECT_EQ(help.requests[1].helpId, 0x73021u);

    // Apply is enabled by a changed page and applies it.
    EXPECT_FALSE(apply->IsEnabled());
    page->SetModified();
    EXPECT_TRUE(apply->IsEnabled());
    page->ReloadFromSettings();
    EXPECT_EQ(page->reloads, 1);
    EXPECT_TRUE(wxtest::Destroy(sheet));
}

namespace {

// A dialog with the layout's button 1014 that a picture button replaces.
class ButtonDialog : public CContextHelpDialog {
public:
    explicit ButtonDialog(const char* caption) : CContextHelpDialog(200, nullptr), m_caption(caption) {}

protected:
    void BuildLayout() override { new wxButton(this, 1014, m_caption, wxPoint(20, 30)); }

private:
    const char* m_caption;
};

IStream* StreamOf(const std::vector<uint8_t>& bytes)
{
    return platform::storage::CreateMemoryStream(bytes.data(), bytes.size());
}

} // namespace

TEST(DibButton, PictureByStateAndOnlyUpRequired)
{
    // Table: selected, focused, disabled, pictures loaded (up, down, focus, disabled) -> shown.
    struct Case {
        bool selected, focused, disabled;
        bool loaded[4];
        DibButtonPicture shown;
    } cases[] = {
        {true, true, true, {true, true, true, true}, kPictureDown},
        {false, true, true, {true, true, true, true}, kPictureFocus},
        {false, false, true, {true, true, true, true}, kPictureDisabled},
        {false, false, false, {true, true, true, true}, kPictureUp},
        {true, true, true, {true, false, false, false}, kPictureUp},
        {true, false, true, {true, false, false, true}, kPictureDisabled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectDibButtonPicture(c.selected, c.focused, c.disabled, c.loaded), c.shown);

    // Bitmaps named by the caption: only "U" exists.
    static const std::vector<uint8_t> up = bmptest::PackedDib(bmptest::Solid24(37, 21, 255, 0, 0));
    RegisterBitmapResource("IDB_TESTBUTTONU", up.data(), up.size());
    auto* dialog = new ButtonDialog("IDB_TESTBUTTON");
    ASSERT_TRUE(dialog->CreateDialog());
    auto* button = new CDibButton;
    ASSERT_TRUE(button->SubclassButton(1014, dialog, nullptr));
    EXPECT_EQ(dialog->FindWindow(1014), button);
    EXPECT_EQ(button->GetSize(), wxSize(37, 21));
    EXPECT_EQ(button->GetPosition(), wxPoint(20, 30));
    button->Disable();
    EXPECT_EQ(&button->CurrentPicture(), &button->GetPictures().Picture(kPictureUp));
    dialog->Destroy();

    // Streams: a disabled picture is shown when disabled; a bad stream fails the call.
    std::vector<uint8_t> upFile = bmptest::BmpFile(bmptest::Solid24(10, 8, 0, 0, 255));
    std::vector<uint8_t> greyFile = bmptest::BmpFile(bmptest::Solid24(10, 8, 128, 128, 128));
    IStream* upStream = StreamOf(upFile);
    IStream* greyStream = StreamOf(greyFile);
    IStream* badStream = StreamOf({1, 2, 3});
    dialog = new ButtonDialog("unused");
    ASSERT_TRUE(dialog->CreateDialog());
    auto* refused = new CDibButton;
    EXPECT_FALSE(refused->SubclassButton(1014, dialog, upStream, badStream));
    delete refused;
    EXPECT_FALSE(dynamic_cast<CDibButton*>(dialog->FindWindow(1014))); // the layout's button stays
    upStream->Release();
    upStream = StreamOf(upFile); // the failed call read the first one to its end
    button = new CDibButton;
    ASSERT_TRUE(button->SubclassButton(1014, dialog, upStream, nullptr, nullptr, greyStream));
    EXPECT_EQ(button->GetSize(), wxSize(10, 8));
    EXPECT_EQ(&button->CurrentPicture(), &button->GetPictures().Picture(kPictureUp));
    button->Disable();
    EXPECT_EQ(&button->CurrentPicture(), &button->GetPictures().Picture(kPictureDisabled));
    // No picture under the caption: nothing replaced.
    auto* none = new CDibButton;
    EXPECT_FALSE(none->SubclassButton(4444, dialog, nullptr));
    delete none;
    EXPECT_TRUE(wxtest::Destroy(dialog));
    upStream->Release();
    greyStream->Release();
    badStream->Release();
}
