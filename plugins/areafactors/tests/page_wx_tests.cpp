// The property page's window under a display: activated through IPropertyPage in a frame, it
// limits the ZIP edit to five characters and updates its labels when the edit loses the focus.
#include "AreaFactorTestSupport.h"

#include "cmake/WxTestWait.h"

#include "plugins/areafactors/MatrixPropPageWx.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

using namespace aftest;

namespace {

class WxRuntime : public ::testing::Environment {
public:
    void SetUp() override
    {
        int argc = 0;
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " at " << file.utf8_string() << ":" << line << " "
                          << msg.utf8_string();
        });
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

} // namespace

TEST_F(AreaFactorsTest, ActivatedPageLimitsTheEditAndUpdatesOnLeavingIt)
{
    UseWxMatrixPageWindow();
    ComPtr<IMatrixSettings> object = Create<IMatrixSettings>();
    ComPtr<IMatrixLookup> lookup;
    object.As(lookup);
    ASSERT_EQ(lookup->LoadFromFile(AreaFile()), S_OK);
    object->put_ZoneID(12345);
    object->put_MaterialEnabled(1);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "sheet", wxDefaultPosition, wxSize(420, 260));
    auto* other = new wxButton(frame, wxID_ANY, "other", wxPoint(340, 200));
    testwait::DestroyedAtExit goes(frame);
    ASSERT_TRUE(testwait::ShowAndWaitPainted(frame));
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CreateComObject<TolvaneMatrixPropPage2007>(IID_IPropertyPage, page.OutPtr()), S_OK);
    IUnknown* objects[] = {object.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    const PageRect rect{0, 0, kMatrixPageSize.cx, kMatrixPageSize.cy};
    ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    ASSERT_EQ(page->Show(1), S_OK);
    ASSERT_TRUE(testwait::Flush());

    auto* edit = dynamic_cast<wxTextCtrl*>(frame->FindWindow(IDC_ZIP_EDIT));
    auto* place = dynamic_cast<wxStaticText*>(frame->FindWindow(IDC_ZIP_PLACE));
    auto* material = dynamic_cast<wxCheckBox*>(frame->FindWindow(IDC_MATERIAL));
    ASSERT_TRUE(edit && place && material);
    EXPECT_EQ(edit->GetValue(), "12345");
    EXPECT_EQ(place->GetLabel(), "Sometown, ST");
    EXPECT_EQ(material->GetLabel(), "Material ( 1.5% )");
    EXPECT_TRUE(material->GetValue());
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // Typing: at most five characters are taken. Home, typed after them, marks the end: once the
    // caret is back at the start, every key typed before it has been handled, the refused ones too.
    edit->SetFocus();
    const bool focused = testwait::PumpUntil([&] { return wxWindow::FindFocus() == edit; });
    edit->SelectAll();
    wxUIActionSimulator typist;
    const bool typed = focused && typist.Text("6060199") && typist.Char(WXK_HOME);
    if (typed) {
        EXPECT_TRUE(testwait::PumpUntil(
            [&] { return edit->GetValue() != "12345" && edit->GetInsertionPoint() == 0; }))
            << "the typed keys did not all arrive: " << edit->GetValue().utf8_string();
    } else {
        // No input simulation or keyboard focus on this display: the same edit as typing gives.
        edit->SetValue("60601");
        edit->AppendText("99");
    }
    EXPECT_EQ(edit->GetValue(), "60601");
    EXPECT_EQ(place->GetLabel(), "");
    EXPECT_EQ(page->IsPageDirty(), S_OK);

    // Leaving the edit confirms the ZIP code and shows its factors.
    other->SetFocus();
    if (typed) {
        EXPECT_TRUE(testwait::PumpUntil([&] { return !place->GetLabel().empty(); })) << "the edit lost no focus";
    } else {
        wxFocusEvent left(wxEVT_KILL_FOCUS, edit->GetId());
        left.SetEventObject(edit);
        edit->GetEventHandler()->ProcessEvent(left);
    }
    EXPECT_EQ(place->GetLabel(), "Chicago, IL");
    EXPECT_EQ(material->GetLabel(), "Material ( -1.0% )");

    EXPECT_EQ(page->Apply(), S_OK);
    int32_t zone = 0;
    object->get_ZoneID(&zone);
    EXPECT_EQ(zone, 60601);
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(frame->FindWindow(IDC_ZIP_EDIT), nullptr);
}
