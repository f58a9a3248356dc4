// Shared by the area-factor tests: a private registry, a folder that stands for the library's
// own folder (its "areafactors.cfg" and "log"), an area table container, and the thread's error
// information.
#pragma once

#include "platform/registry/tests/TempRegistry.h"
#include "plugins/areafactors/AreaFactorsModule.h"
#include "plugins/areafactors/AreaModsMatrix.h"
#include "plugins/areafactors/testsupport/AreaFactorContainers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace aftest {

using namespace platform::com;
using namespace areafactors;
using areafactors::testsupport::WritePlainContainer;

inline const std::string kZipList =
    "Zip,City,State\r\n00501,Holtsville,NY\r\n02134,Allston,MA\r\n12345,Sometown,ST\r\n60601,Chicago,IL\r\n"
    "99501,Anchorage,AK\r\n";
inline const std::string kStateList = "StateCode|StateName\r\n// comment line\r\nAK|Alaska\r\nIL|Illinois\r\nNY|New York\r\n";
inline const std::string kCountryList = "CountryCode|CountryName\r\nCA|Canada\r\nMX|Mexico\r\nUS|United States\r\n";
// 99501 is in the ZIP list but not here.
inline const std::string kAreaMods = "ZIP\tMaterial\tLabor\tEquipment\r\n00501\t 1.5 \t-2.0\t0.0\r\n"
                                     "02134\t3.0\t4.5\t1.0\r\n12345\t1.5\t2.5\t3.5\r\n60601\t-1.0\t6.0\t2.0\r\n";

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "areafactors-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ErrorRecord {
    bool present = false;
    std::string source, description;
};

inline ErrorRecord TakeError()
{
    ErrorRecord record;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK) return record;
    record.present = true;
    info->GetSource(&record.source);
    info->GetDescription(&record.description);
    return record;
}

// A fresh process as far as the plug-in can tell: its folder holds "areafactors.cfg" with the
// given lists (a missing entry leaves the stream out), and "AREAFACTORS.CBP" holds kAreaMods.
class AreaFactorsTest : public ::testing::Test {
protected:
    void SetUp() override { Start({{"ZipList", kZipList}, {"StateList", kStateList}, {"CountryList", kCountryList}}); }
    void TearDown() override
    {
        Data().Reset();
        SetErrorInfo(0, nullptr);
    }

    void Start(const std::map<std::string, std::string>& lists)
    {
        Data().Reset();
        ASSERT_TRUE(WritePlainContainer(folder / "areafactors.cfg", lists));
        ASSERT_TRUE(WritePlainContainer(AreaFile(), {{"AreaMods", kAreaMods}}));
        StartModule(folder / "libAreaFactors.so");
    }

    std::string AreaFile() const { return folder / "AREAFACTORS.CBP"; }
    std::string SupportLog() const { return ReadText(folder / "log/areafactors_support.log"); }

    template <class I = IMatrix>
    ComPtr<I> Create(HRESULT expected = S_OK)
    {
        ComPtr<I> out;
        EXPECT_EQ(FactoryOf<CAreaModsMatrix2007>(IClassFactory::kIID, factory.OutPtr()), S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, I::kIID, out.OutPtr()), expected);
        return out;
    }

    TempRegistry registry;
    TempFolder folder;
    ComPtr<IClassFactory> factory;
};

} // namespace aftest
