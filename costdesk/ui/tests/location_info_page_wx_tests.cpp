// The "Location Info" page in a properties sheet under Xvfb.
#include "costdesk/ui/LocationInfoPageWx.h"

#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>

namespace {

// The only class for which the test's lookup returns a host.
constexpr CLSID kPlugin{0x5E1A0009, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xAF, 0x29}};

// A host whose zone 60601 has data information and whose other zones have only a file name.
class InfoHost : public CMatrixHost {
public:
    HRESULT GetClient(std::shared_ptr<CMatrixClient>&) override { return E_NOTIMPL; }
    HRESULT GetDataInfo(int32_t zone, MatrixDataInfo& info) override
    {
        // Recorded so that the test can see which zones the page asked for, and how often.
        asked.push_back(zone);
        // Filled in before the failure return, because the page shows the file name even for a
        // zone without data.
        info.fileName = "AREAFACTORS.CBP";
        if (zone != 60601) return E_FAIL;
        info.description = "Sample area modification factors";
        info.copyrightInfo = "Sample data";
        info.publishDate = "1/15/2026";
        info.editionDate = "January 2026";
        return S_OK;
    }
    void DeleteClients() override {}
    int AddPropertyObject(std::vector<platform::com::ComPtr<platform::com::IUnknown>>&) override { return 1; }
    bool RefreshClients() override { return false; }
    void ReloadClients() override {}
    int32_t GetDefaultZone() override { return 60601; }
    bool IsMatrixAvailable() override { return true; }
    std::vector<int32_t> asked;
};

// A control that is missing or is no static text gives "(missing)", so the comparison fails with a
// readable message instead of a null pointer.
wxString Label(wxWindow* page, int id)
{
    auto* text = dynamic_cast<wxStaticText*>(page->FindWindow(id));
    return text ? text->GetLabel() : wxString("(missing)");
}

} // namespace

TEST(LocationInfoPage, ShowsTheZonesDataInformation)
{
    InfoHost host;
    std::vector<CLSID> requested;
    auto* sheet = new CContextSensitiveHelpPropertySheet(std::string("Costbook Properties"), nullptr);
    wxtest::WindowsGuard closeSheet{sheet}; // goes before the host its page asks
    // The page reaches its host through this lookup by class; a null return means that the class
    // has none.
    auto* page = new CLocationInfoPage([&](const CLSID& clsid) -> CMatrixHost* {
        requested.push_back(clsid);
        return clsid == kPlugin ? &host : nullptr;
    });
    // Set before the window exists; the page asks the host for this zone later, when it is shown.
    page->SetMatrix(kPlugin, 60601);
    sheet->AddPage(page);
    ASSERT_TRUE(sheet->CreateSheet());
    sheet->Show();
    ASSERT_TRUE(wxtest::Flush()); // the shown page has read its zone and laid out its labels

    EXPECT_EQ(page->GetCaption(), "Location Info");
    // Exactly one request: creating, showing and laying out the page must not ask the host again.
    EXPECT_EQ(host.asked, (std::vector<int32_t>{60601}));
    EXPECT_EQ(Label(page, IDC_REGION_FILE), "AREAFACTORS.CBP");
    EXPECT_EQ(Label(page, IDC_EDITION_DATE), "January 2026");
    EXPECT_EQ(Label(page, IDC_PUBLISH_DATE), "1/15/2026");
    EXPECT_EQ(Label(page, IDC_COPYRIGHT), "Sample data");
    EXPECT_EQ(Label(page, IDC_DESCRIPTION), "Sample area modification factors");
    // The right text is not enough: these labels must also be visible and have been given a width
    // by the layout.
    for (int id : {IDC_REGION_FILE, IDC_DESCRIPTION}) {
        wxWindow* control = page->FindWindow(id);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->IsShownOnScreen()) << id;
        EXPECT_GT(control->GetSize().GetWidth(), 0) << id;
    }

    // A zone without data information, and a class without a host.
    page->ShowZone(kPlugin, 12345);
    // The host fails for zone 12345 but has already given the file name, so the name stays with a
    // note after it, and the texts of the earlier zone must be cleared. ShowZone updates the
    // labels at once, without a Flush.
    EXPECT_EQ(Label(page, IDC_REGION_FILE), "AREAFACTORS.CBP (Not Found)");
    EXPECT_EQ(Label(page, IDC_DESCRIPTION), "");
    page->ShowZone(GUID_NULL, 60601);
    // The lookup returns null for GUID_NULL, so there is no file name to show and a general
    // message takes its place.
    EXPECT_EQ(Label(page, IDC_REGION_FILE), "Data File Not Found");
    EXPECT_EQ(Label(page, IDC_EDITION_DATE), "");
    EXPECT_TRUE(wxtest::Destroy(sheet));
}
