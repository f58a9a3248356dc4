// The "Location Info" page of a costbook's properties sheet: the data file of the book's
// area-factor plug-in for a zone, with its edition, publish date, rights notice and description.
#pragma once

#include "costdesk/model/AreaFactorHost.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <functional>

class wxStaticText;

enum : int {
    IDD_LOCATION_INFO = 378,
    IDC_REGION_FILE = 1087,
    IDC_EDITION_DATE = 300,
    IDC_PUBLISH_DATE = 301,
    IDC_COPYRIGHT = 302,
    IDC_DESCRIPTION = 303,
};

class CLocationInfoPage : public CPvkPropertyPage {
public:
    // The application's host of a class, made when missing; null when there is none.
    using HostSource = std::function<CMatrixHost*(const CLSID&)>;

    explicit CLocationInfoPage(HostSource hosts);

    // The plug-in class and zone the page shows (set before the sheet is made).
    void SetMatrix(const CLSID& clsid, int32_t zone)
    {
        m_clsid = clsid;
        m_zone = zone;
    }
    bool OnInitDialog() override;
    void ShowZone(const CLSID& clsid, int32_t zone);
    void ReloadFromSettings() override {}
    const LocationInfoTexts& GetTexts() const { return m_texts; }

protected:
    void BuildLayout() override;

private:
    HostSource m_hosts;
    CLSID m_clsid{};
    int32_t m_zone = 0;
    LocationInfoTexts m_texts;
};
