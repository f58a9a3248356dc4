// Internal failure of the keyword index library: an exception that carries an HRESULT.
// Exported functions catch it and return the code.
#pragma once

#include "platform/base/base.h"

#include <exception>

class CIndexException : public std::exception {
public:
    explicit CIndexException(HRESULT hr) : m_hr(hr) {}
    HRESULT Code() const { return m_hr; }
    const char* what() const noexcept override { return "keyword index error"; }

private:
    HRESULT m_hr;
};

[[noreturn]] inline void ThrowIndexError(HRESULT hr) { throw CIndexException(hr); }
