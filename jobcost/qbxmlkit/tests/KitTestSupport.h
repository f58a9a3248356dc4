// Helpers shared by the kit's tests.
#pragma once

#include "jobcost/qbxmlkit/Runtime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <locale>
#include <string>

// What a call threw: its error number (as callers see it), source and description.
struct Thrown {
    bool thrown = false;
    int32_t number = 0;
    std::string source, description;
};

inline Thrown Catch(const std::function<void()>& call)
{
    Thrown t;
    try {
        call();
    } catch (const _com_error& e) {
        t.thrown = true;
        t.number = qbxmlkit::ErrNumber(e);
        t.source = e.Source();
        t.description = e.Description();
    }
    return t;
}

// A folder of its own, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qbxmlkit-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs with the C and C++ locales set to one whose decimal point is ",".
class CommaLocale {
public:
    CommaLocale()
    {
        m_oldC = std::setlocale(LC_ALL, nullptr);
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (m_ok) std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, m_oldC.c_str());
        std::locale::global(std::locale::classic());
    }
    bool Active() const { return m_ok && std::localeconv()->decimal_point[0] == ','; }

private:
    std::string m_oldC;
    bool m_ok = false;
};

// Fixes the module's clock while it lives.
class FixedClock {
public:
    explicit FixedClock(qbxmlkit::DateTime when) { qbxmlkit::SetClock([when] { return when; }); }
    ~FixedClock() { qbxmlkit::SetClock({}); }
};
