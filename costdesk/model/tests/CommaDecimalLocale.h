// Runs a test body under a locale whose decimal point is a comma, as a user's desktop may; numbers
// read from files must not notice. The locale comes from the locales-all package (scripts/install-deps).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

class CommaDecimalLocale {
public:
    CommaDecimalLocale() : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!m_active) ADD_FAILURE() << "the de_DE.UTF-8 locale is missing: install locales-all";
    }
    ~CommaDecimalLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    bool Active() const { return m_active && std::localeconv()->decimal_point[0] == ','; }

private:
    std::string m_previous;
    bool m_active = false;
};
