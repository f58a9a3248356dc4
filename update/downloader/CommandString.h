// The command list of a content row, run once its file is in place: ";"-separated bracketed
// commands that start a program, delete a file, register a component library or write a
// registry value, relative to the row's base folder (its resolved home folder).
//
// A library [REGSVR] loads and a program [RUN] starts must be signed with the machine's update key
// (CodeSignature.h); the checked bytes are what is loaded or started.
//
// Every path a command names (the file of [DEL] and [DELIFEXISTS], the [REGSVR] library, the
// [RUN] program) must lie in the project's folder (ConfineToProjectFolder); a bare program name
// is looked up in the base folder only, never in PATH, and started without a shell. [REGISTRY]
// writes only the maker's programs' own settings (HKLM or HKCU Software\Tolvane\<program>...),
// never the update service's (Software\Tolvane\KWD: sites, trusted certificates, proxy) nor the
// installer's queue (Software\Tolvane\Setup): the server cannot move the trust of later runs.
// Nor does it write any value that names a program or a folder of programs the suite starts
// (libs/commonutil/ProgramPaths.h), under any key. Names are checked as the store keeps them: a
// command holding a NUL or another control character is refused whole, as is a key or value
// name the store would cut or change.
//
// Failures are thrown: a CommandMessage carrying the text traced, or a CFileException for a file
// that cannot be deleted. Execute lets a TRY- form fail and go on (its result is then false);
// any other failure leaves Execute.
#pragma once

#include "platform/base/base.h"

#include <functional>
#include <stdexcept>
#include <string>

// A command's failure as a message text.
class CommandMessage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandString {
public:
    // baseFolder: the row's resolved home folder (Windows form); projectFolder: the project's
    // folder from ProjectFolderOf.
    CommandString(std::string baseFolder, std::string projectFolder);
    virtual ~CommandString() = default;

    // Runs the list; true when no command failed.
    bool Execute(const std::string& commandList);

    virtual void Run(const std::string& argument);
    virtual void Del(const std::string& argument);
    virtual void RegSvr(const std::string& argument);
    virtual void DelIfExists(const std::string& argument);
    virtual void Registry(const std::string& argument);

    // The first failed command of the lists run, with its cause, in words for the user; empty
    // when none failed. Its parts: the command as written, and the cause.
    std::string GetFailure() const;
    const std::string& FailedCommand() const { return m_failedCommand; }
    const std::string& FailureMessage() const { return m_failureMessage; }

    // Polled while [RUN] waits; true stops the wait with "process failed" (the program goes on).
    void SetStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    static constexpr DWORD kRunTimeoutMs = 600000;

private:
    // The host path of a path a command names; throws "Path outside the update folder.".
    std::string Confined(const std::string& named) const;
    std::string BaseFolderWithSlash() const;
    // Deletes the file the argument names; errno of a failure, 0 when deleted.
    int DeleteNamedFile(const std::string& argument, std::string& path);
    void NoteFailure(const char* keyword, const std::string& argument, const std::string& message);

    std::string m_baseFolder;
    std::string m_projectFolder;
    std::function<bool()> m_stopRequested;
    std::string m_failedCommand;
    std::string m_failureMessage;
};
