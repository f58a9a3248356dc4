// The kit's small public classes: the shared error object, the trace writer, and the client views
// of the application folder and of XML escaping.
//
// Interfaces follow one rule for the whole kit: a published interface `_clsX` is `IclsX` here
// (a leading underscore and capital is reserved in C++), with its published id where one exists;
// members keep their published names, a property being a getter and a setter of the same name.
// Failures are thrown as _com_error (jobcost/qbxmlkit/Runtime.h).
#pragma once

#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "platform/com/com.h"

#include <optional>
#include <string>

namespace qbxmlkit {

using platform::com::ComPtr;
using platform::com::IUnknown;

inline constexpr CLSID CLSID_clsMyErr{0xF1E13A1E, 0x53B6, 0x4491, {0x8C, 0x2D, 0x78, 0x5F, 0x26, 0x3B, 0x05, 0x0C}};
inline constexpr IID IID__clsMyErr{0x290C9D73, 0x8319, 0x414F, {0xB2, 0x84, 0xF0, 0x20, 0x67, 0x67, 0x2A, 0x2B}};
inline constexpr CLSID CLSID_clsTrace{0xE68D242A, 0xD0F3, 0x4DB0, {0x85, 0xD2, 0x70, 0x04, 0xB5, 0x7E, 0x68, 0x12}};
inline constexpr IID IID__clsTrace{0x73B6379B, 0xAAD4, 0x4AD9, {0xA5, 0xFF, 0xD9, 0x3A, 0x9D, 0xB8, 0x36, 0x18}};
inline constexpr CLSID CLSID_clsAppPathAccess{
    0x49714EE9, 0x6DB5, 0x4BE1, {0xA8, 0xC3, 0xA1, 0xDA, 0x0F, 0x08, 0x35, 0x94}};
inline constexpr IID IID__clsAppPathAccess{
    0x85D4B1E8, 0x8D72, 0x41EE, {0x88, 0x90, 0xFB, 0xEB, 0x10, 0xDE, 0x9B, 0x5E}};
inline constexpr CLSID CLSID_clsXmlStringEscaping{
    0xF366BF66, 0xA0B3, 0x49A0, {0xA7, 0x4D, 0x3B, 0xC2, 0x95, 0x2C, 0x90, 0xF5}};
inline constexpr IID IID__clsXmlStringEscaping{
    0x6CE315FC, 0x35ED, 0x4A23, {0x84, 0x7B, 0x9B, 0x78, 0x85, 0x56, 0xC5, 0x69}};

// An error record shared by the job-cost program, the estimate reader and the kit.
struct IclsMyErr : IUnknown {
    static constexpr GUID kIID = IID__clsMyErr;
    virtual std::string Description() = 0;
    virtual void Description(const std::string& value) = 0;
    virtual std::string HelpContext() = 0;
    virtual void HelpContext(const std::string& value) = 0;
    virtual std::string HelpFile() = 0;
    virtual void HelpFile(const std::string& value) = 0;
    virtual int32_t LastDllError() = 0;
    virtual void LastDllError(int32_t value) = 0;
    virtual int32_t Number() = 0;
    virtual void Number(int32_t value) = 0;
    virtual std::string Source() = 0;
    virtual void Source(const std::string& value) = 0;

    // Empties the record.
    virtual void Clear() = 0;
    // Records oErr (keeping its source), or else the given fields over the record's own, then
    // throws the record's number, source and description unless its number is 0.
    virtual void Raise(const _com_error* oErr = nullptr, std::optional<int32_t> lNumber = {},
                       std::optional<std::string> sSource = {}, std::optional<std::string> sDescription = {},
                       std::optional<std::string> sHelpFile = {}, std::optional<std::string> sHelpContext = {},
                       std::optional<int32_t> lLastDllError = {}) = 0;
    // Empties the record and stores the given fields.
    virtual void SetErrorInfo(std::optional<int32_t> lErrorNumber = {}, std::optional<std::string> sSource = {},
                              std::optional<std::string> sDescription = {},
                              std::optional<std::string> sHelpFile = {},
                              std::optional<std::string> sHelpContext = {}) = 0;
    // Empties the record and copies ErrObj into it under the given source.
    virtual void SetError(const _com_error& ErrObj, const std::string& Source) = 0;
    // Appends the record (after recording oErr, when given) to "Logs/ErrorLog.txt" under the
    // calling thread's application folder. A log that cannot be written loses the entry only.
    virtual void LogError(const _com_error* oErr = nullptr) = 0;
};

enum eudOutStreamStype : int32_t { eOutToDebug = 0, eOutToFile = 1 };
enum eudTraceFileAction : int32_t { eAppend = 0, eOverWrite = 1 };

// Writes trace lines to a file. One object holds at most one file open at a time (closed when
// bCloseFileWhenDone is true, or when the object is released).
struct IclsTrace : IUnknown {
    static constexpr GUID kIID = IID__clsTrace;
    // eOutToDebug writes nothing and answers true; eOutToFile writes sOutText and CR LF and answers
    // true; any other stream answers false. A second file while one is open raises
    // TOO_MANY_OPEN_TRACE_FILES; a file that cannot be opened raises 75.
    virtual bool Trace(const std::string& sOutText, eudOutStreamStype eOutStreamType, const std::string& sFileName,
                       eudTraceFileAction eFileAction, bool bCloseFileWhenDone) = 0;
};

// The calling thread's application folder, under which the kit writes its logs.
struct IclsAppPathAccess : IUnknown {
    static constexpr GUID kIID = IID__clsAppPathAccess;
    virtual std::string Apppath() = 0;
    virtual void Apppath(const std::string& value) = 0;
};

// The kit's XML escaping for clients (Windows-1252 codes).
struct IclsXmlStringEscaping : IUnknown {
    static constexpr GUID kIID = IID__clsXmlStringEscaping;
    virtual std::string XMLEscape(const std::string& sValueA, std::optional<int32_t> lMaxLenA = {}) = 0;
    virtual std::string XMLUnEscape(const std::string& sValueA) = 0;
};

// A new error record, outside any registry (the kit's per-thread globals make theirs this way).
ComPtr<IclsMyErr> NewMyErr();

namespace detail {
// Class factories of the server table.
HRESULT clsMyErrFactory(const IID& iid, void** out);
HRESULT clsTraceFactory(const IID& iid, void** out);
HRESULT clsAppPathAccessFactory(const IID& iid, void** out);
HRESULT clsXmlStringEscapingFactory(const IID& iid, void** out);
} // namespace detail

} // namespace qbxmlkit
