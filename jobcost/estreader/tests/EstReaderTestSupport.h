// Helpers of the estimate reader's tests: a temporary folder, components registered with regcomp
// into a temporary registry, and the error a call raised.
#pragma once

#include "cmake/TestEnv.h"
#include "jobcost/estreader/QLTConverter.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace estreadertest {

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "estreader-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program with the process's environment (so it sees TOLVANE_REGISTRY); its exit status.
inline int RunProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int Register(const std::string& library) { return RunProgram({TestEnv("REGCOMP"), "/s", library}); }

// The number, source and description of the error call raised; number 0 when it raised none.
struct Raised {
    int32_t number = 0;
    std::string source, description;
};
inline Raised RaisedBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (const _com_error& e) {
        return {qbxmlkit::ErrNumber(e), e.Source(), e.Description()};
    }
    return {};
}

// A job-cost text of CR LF lines, fields ended by "|" as the converter writes them.
inline std::string JobCostText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

inline const std::string kKeyLine =
    "KEYLINE|NOT ADJUSTED|LaborRate|Per Unit|CraftCode|UnitHours|Unit|UnitMaterial|UnitLabor|UnitEquipment|"
    "UnitTotal|Qty|CraftCode|TotalHours|Unit|TotalMaterial|TotalLabor|TotalEquipment|Total|";
inline const std::string kAdjustments = "ADJUSTMENTS|HRS|1.0000|MAT|1.2500|LAB|1.0000|EQP|0.5000|TOT|1.0000|";

// A cost record: tag, seventeen values and the text.
inline std::string CostRecord(const std::string& tag, const std::string& unitTotal, const std::string& qty,
                              const std::string& text)
{
    return tag + "|40.0000|EA|CA|0.2500|EA|10.0000|5.0000|0.0000|" + unitTotal + "|" + qty +
           "|CA|1.0000|EA|10.0000|5.0000|0.0000|0.0000|" + text + "|";
}

// A converter reading through the fake converter, registered in its own registry.
class FakeConverterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Register(TestEnv("FAKE_CONVERTER")), 0); }

    // Writes text as the "estimate" name and reads it.
    void Read(const std::string& name, const std::string& text)
    {
        WriteFile(m_folder / name, text);
        m_converter->EstFilename(m_folder / name);
    }

    TempRegistry m_registry;
    TempFolder m_folder;
    platform::com::ComPtr<estreader::QLTConverter> m_converter = estreader::NewQLTConverter();
};

} // namespace estreadertest
