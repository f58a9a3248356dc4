// The state of the fake servers of the area-factor host tests (fake_host_servers): three
// plug-in classes, a Download class and a fallback automation server. The library and the
// tests share it through FakeHostServers(); tests set answers and read what was asked.
#pragma once

#include "platform/com/com.h"

#include <string>
#include <vector>

// A plug-in with every optional interface, one with IMatrix only, one whose creation fails.
inline constexpr CLSID CLSID_FakeFullPlugin{0x5E1A0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x21}};
inline constexpr CLSID CLSID_FakePlainPlugin{0x5E1A0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x22}};
inline constexpr CLSID CLSID_FakeFailingPlugin{0x5E1A0003, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x23}};

struct FakePluginState {
    int32_t defaultZone = 0;               // what LoadFromRegistry("Default") sets
    int32_t enabled[4] = {1, 1, 1, 1};     // material, labor, equipment, subcontract
    std::string fileName = "FAKE.CBP";
    HRESULT fileNameResult = S_OK;
    std::string projectName = "Fake_AreaMods";
    HRESULT projectResult = S_OK;
    std::string queryPrompt = "The fake data is old.  Update?";
    HRESULT promptResult = S_OK;
    HRESULT createResult = E_OUTOFMEMORY;  // the failing class
    std::string material = "12.5", labor = "-4.25", equipment = "2.0";
    int32_t storeFilter = -1;
    HRESULT storeFilterResult = S_OK;
    int created = 0;                       // objects made, every plug-in class
    int loadsFromFile = 0;
};

struct FakeDownloadState {
    HRESULT result = S_OK;
    int32_t returnCode = 0;
    int calls = 0;
    std::vector<std::string> arguments;    // the five texts of the last call
};

struct FakeFallbackState {
    int32_t startStatus = 0;
    std::vector<bool> busy;                // answers of dispatch id 6 in order, then false
    platform::com::DISPID failing = -1;    // a dispatch id whose call fails
    std::vector<platform::com::DISPID> calls;
    std::vector<double> busyTimes;         // seconds (steady clock) of each busy call
    std::vector<std::string> arguments;    // dispatch id 9's texts
};

struct FakeHostServersState {
    FakePluginState plugin;
    FakeDownloadState download;
    FakeFallbackState fallback;
};

extern "C" FakeHostServersState* FakeHostServers();
