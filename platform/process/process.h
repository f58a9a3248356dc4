// Starting programs, waiting for them, and handing documents and addresses to the desktop.
// Programs are started with posix_spawn from an argument vector; nothing here runs a shell.
#pragma once

#include "platform/base/base.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::process {

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Splits a command line into arguments by the Windows rules (those of CommandLineToArgvW and
// the C runtime): blanks and tabs separate arguments; double quotes group; 2n backslashes before
// a quote give n backslashes and the quote is special, 2n + 1 give n and a literal quote;
// other backslashes are literal; "" inside a quoted part gives one quote. The first argument
// (the program) ends at the next quote when it starts with one, otherwise at the first blank,
// and backslashes in it are always literal.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// One argument quoted so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(std::string_view argument);
// One word as a POSIX shell reads it back unchanged: as it stands when it holds only characters
// the shell takes literally, else in single quotes. For commands a message tells the user to type.
inline std::string ShellWord(std::string_view word)
{
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                "_-+./,:@%=") == std::string_view::npos)
        return std::string(word);
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The program file a command names: a Windows or POSIX path (drive dropped, backslashes turned,
// case-insensitive match, ".exe" may be absent from the file), or a bare name looked up beside
// the running program and then in PATH. Empty when there is no such executable file.
std::string FindProgram(const std::string& name);
// The folder of the running program, with no final slash.
std::string ProgramFolder();

// A started program. A Process that is destroyed or detached before its program ended leaves it
// running and reaps it in the background.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (see FindProgram) with argv in workingFolder (empty: the caller's), without
    // the caller's open files. False when the program or folder is missing or cannot be run.
    bool Start(const std::vector<std::string>& argv, const std::string& workingFolder = {});
    bool StartCommandLine(std::string_view commandLine, const std::string& workingFolder = {});

    // Waits up to timeoutMs milliseconds (INFINITE: until it ends); true when it has ended.
    bool Wait(DWORD timeoutMs);
    bool Running();
    // The exit status once ended: the exit code, or 128 + signal number.
    int ExitCode() const { return m_exitCode; }
    pid_t Id() const { return m_pid; }
    // Ends the program at once (SIGKILL) and reaps it.
    void Terminate();
    void Detach();

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_ended = false;
    int m_exitCode = -1;
};

// The calling thread's message pump, installed by a program with a user interface (it handles
// every waiting event and returns). PumpMessages calls it, or does nothing when none is set.
using MessagePump = void (*)();
MessagePump SetMessagePump(MessagePump pump);
void PumpMessages();

// Opens a document, folder or address with the desktop's handler (xdg-open, found in PATH) as
// one argument. True when the opener started; it returns at once and never waits for the opener,
// which is reaped in the background when it ends.
bool OpenWithDesktop(const std::string& target);

} // namespace platform::process
