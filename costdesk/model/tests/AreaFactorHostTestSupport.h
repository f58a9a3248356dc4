// Shared by the area-factor host tests: the fake servers registered in a private registry, a
// data folder, scripted application services, a scripted remind prompt and message boxes.
#pragma once

#include "FakeHostServers.h"

#include "cmake/TestEnv.h"
#include "costdesk/model/AreaFactorHost.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"
#include "plugins/areafactors/testsupport/AreaFactorContainers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

namespace hosttest {

namespace ui = platform::ui;
using platform::OleDateTime;

// The library stays loaded for the program's life (RTLD_NODELETE): closing the last handle of a
// plug-in that links the desktop stack unloads that stack, and the leak check at the end then
// reports what its libraries allocated while they started.
inline HRESULT RegisterLibrary(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
    HRESULT hr = entry ? entry() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

// The state inside the loaded fake-server library (the same library the runtime loads).
inline FakeHostServersState& Fakes()
{
    static FakeHostServersState* state = [] {
        void* handle = ::dlopen(TestEnv("FAKE_HOST_SERVERS"), RTLD_NOW | RTLD_LOCAL);
        auto get = handle ? reinterpret_cast<FakeHostServersState* (*)()>(::dlsym(handle, "FakeHostServers")) : nullptr;
        return get ? get() : nullptr;
    }();
    return *state;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "matrixhost-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

class ScriptedServices : public CMatrixHostServices {
public:
    bool MatrixFeatures() const override { return features; }
    PriceUpdateInfo GetPriceUpdateInfo() const override { return info; }
    void SetPriceUpdateInfo(const PriceUpdateInfo& value) override
    {
        info = value;
        ++settingsWrites;
    }
    std::string GetMatrixDataFolder() const override { return folder; }
    bool FindMatrixCostBook(const CLSID&, uint16_t& code) const override
    {
        if (bookCode < 0) return false;
        code = static_cast<uint16_t>(bookCode);
        return true;
    }
    OleDateTime Now() const override { return now; }
    HRESULT UpdateFileFromServer(const std::string& project, const std::string& fileName) override
    {
        updates.push_back({project, fileName});
        if (onUpdate) onUpdate();
        m_lastUpdateFailure = updateFailure;
        return updateResult;
    }

    bool features = true;
    std::string updateFailure;  // the service's description of a failed run
    PriceUpdateInfo info;
    std::string folder;
    int bookCode = -1;
    OleDateTime now{2026, 6, 15, 12, 0, 0};
    HRESULT updateResult = S_OK;
    std::function<void()> onUpdate;
    std::vector<std::pair<std::string, std::string>> updates;
    int settingsWrites = 0;
};

class ScriptedRemind : public CRemindIntervalPrompt {
public:
    struct Script {
        std::vector<std::string> asked;
        Answer answer;
        std::function<void()> during; // runs while the question shows
    };
    explicit ScriptedRemind(Script& script) : m_script(script) {}
    Answer Ask(const std::string& text) override
    {
        m_script.asked.push_back(text);
        if (m_script.during) m_script.during();
        return m_script.answer;
    }

private:
    Script& m_script;
};

// "MatrixConfig" with a header row; the keyword stream "MAT" of the plain plug-in.
inline std::string MatrixConfig(const std::string& publishDate, const char* minimumAge = nullptr)
{
    std::string text = "Description,CopyrightInfo,PublishDate,EditionDate";
    if (minimumAge) text += ",MinimumAge";
    text += "\r\nFake factors,(c) Fake data," + publishDate + ",Fake edition";
    if (minimumAge) text += std::string(",") + minimumAge;
    return text + "\r\n";
}

inline const std::string kKeywordTable = "hdr\r\n1-1-100,A,2.50\r\n1-1-200,B,4.00\r\n";

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterLibrary(TestEnv("FAKE_HOST_SERVERS")), S_OK);
        Fakes() = FakeHostServersState();
        CAreaFactorClient::SetAttachFailureReported(false);
        services.folder = data.path.string() + "/";
        services.info.days = 30;
        m_previousFactory = SetRemindPromptFactory([this] { return std::make_unique<ScriptedRemind>(remind); });
    }
    void TearDown() override { SetRemindPromptFactory(std::move(m_previousFactory)); }

    // The data file the fakes name, published days before now.
    void WriteData(double daysOld, const char* minimumAge = nullptr)
    {
        WriteDataWithDate((services.now + -daysOld).Format("%m/%d/%Y %H:%M:%S"), minimumAge);
    }
    void WriteDataWithDate(const std::string& publishDate, const char* minimumAge = nullptr)
    {
        ASSERT_TRUE(areafactors::testsupport::WritePlainContainer(
            data / "FAKE.CBP", {{"MatrixConfig", MatrixConfig(publishDate, minimumAge)}, {"MAT", kKeywordTable}}));
    }

    TempRegistry registry;
    TempFolder data;
    ScriptedServices services;
    ScriptedRemind::Script remind;
    ui::ScriptedPrompt prompt;
    ui::ScopedPromptService scopedPrompt{prompt};

private:
    RemindPromptFactory m_previousFactory;
};

} // namespace hosttest
