// A private registry folder for one test: TOLVANE_REGISTRY points at it while the object lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRegistry {
public:
    TempRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-reg-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        if (const char* old = std::getenv("TOLVANE_REGISTRY")) m_old = old, m_hadOld = true;
        ::setenv("TOLVANE_REGISTRY", m_folder.c_str(), 1);
    }
    ~TempRegistry()
    {
        if (m_hadOld)
            ::setenv("TOLVANE_REGISTRY", m_old.c_str(), 1);
        else
            ::unsetenv("TOLVANE_REGISTRY");
        std::error_code ec;
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Folder() const { return m_folder; }
    // The database file of a root.
    std::string Hive(const char* root) const { return m_folder + "/" + root + ".db"; }

private:
    std::string m_folder;
    std::string m_old;
    bool m_hadOld = false;
};
