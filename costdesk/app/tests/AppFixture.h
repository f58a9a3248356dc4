// A temporary registry, scripted prompts and a folder for one application test.
#pragma once

#include "costdesk/app/EstimatorApp.h"
#include "platform/registry/regtext.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class AppTest : public ::testing::Test {
protected:
    AppTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "costdesk-app-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        // Desktop entries go to the test's folder, never the user's.
        ::setenv("XDG_DATA_HOME", (m_folder + "/data").c_str(), 1);
    }
    ~AppTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        ::unsetenv("XDG_DATA_HOME");
    }
    // Imports REGEDIT4 lines (without the header) into the temporary registry.
    void Import(const std::string& lines)
    {
        ASSERT_EQ(platform::registry::ImportRegText("REGEDIT4\n\n" + lines), 0);
    }
    std::string UserValue(const std::string& section, const std::string& entry)
    {
        return GetRegistryString(platform::registry::HKEY_CURRENT_USER,
                                 "Software\\Tolvane\\CostDesk\\" + section, entry);
    }
    std::string MachineValue(const std::string& section, const std::string& entry)
    {
        return GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE,
                                 "Software\\Tolvane\\CostDesk\\" + section, entry);
    }
    // An application whose profile is the default one, settings not yet read.
    void Connect(CEstimatorApp& app)
    {
        app.SetRegistryKey("Tolvane");
        app.SetProfileName("CostDesk");
    }
    std::vector<std::string> AskedTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& p : m_prompt.Asked()) texts.push_back(p.text);
        return texts;
    }

    TempRegistry m_registry;
    std::string m_folder;
    platform::ui::ScriptedPrompt m_prompt;
    platform::ui::ScopedPromptService m_promptScope{m_prompt};
};
