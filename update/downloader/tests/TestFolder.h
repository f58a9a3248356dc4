// A temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TestFolder {
public:
    TestFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-update-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
    }
    ~TestFolder()
    {
        // The error_code form reports failure without a filesystem exception, which must not leave
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Path() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    // The folder written the Windows way: backslashes.
    std::string WindowsPath(const std::string& name = {}) const
    {
        std::string path = name.empty() ? m_folder : Path(name);
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream closes at the end of the statement, so the test can read the file
        // straight after. Existing content is replaced.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

private:
    std::string m_folder;
};
