/*
 * Runs the list of bracketed commands that comes with an update: starting programs, deleting
 * files, registering libraries and writing settings. Execute splits the list, finds each item's
 * keyword in kCommands and calls the matching method with the rest of the item. The methods report
 * trouble by throwing; Execute notes the first failure for GetFailure and either passes the
 * exception on or, for the TRY- forms, carries on. File paths go through Confined, which ties them
 * to the project folder, and registry keys through IsProgramSettingsKey. Programs are started only
 * from a signed copy.
 */
#include "update/downloader/CommandString.h"

#include "platform/file/file.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "update/downloader/CodeSignature.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/SelfRegistration.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include "libs/commonutil/ProgramPaths.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

using Operation = void (CommandString::*)(const std::string&);

// One keyword and its method. length must equal the number of characters in keyword, brackets
// included, since Execute uses it both to compare and to cut off the argument: "[DEL]" is 5.
// ignoreErrors is the only difference between a command and its TRY- form.
struct CommandRow {
    const char* keyword;
    size_t length;
    Operation operation;
    bool ignoreErrors;
};

// Searched in this order; the first row whose keyword begins the item runs it.
const CommandRow kCommands[] = {
    {"[RUN]", 5, &CommandString::Run, false},
    {"[DEL]", 5, &CommandString::Del, false},
    {"[DELIFEXISTS]", 13, &CommandString::DelIfExists, false},
    {"[REGSVR]", 8, &CommandString::RegSvr, false},
    {"[REGISTRY]", 10, &CommandString::Registry, false},
    {"[TRY-RUN]", 9, &CommandString::Run, true},
    {"[TRY-DEL]", 9, &CommandString::Del, true},
    {"[TRY-DELIFEXISTS]", 17, &CommandString::DelIfExists, true},
    {"[TRY-REGSVR]", 12, &CommandString::RegSvr, true},
    {"[TRY-REGISTRY]", 14, &CommandString::Registry, true},
};

constexpr const char* kOutsideFolder = "Path outside the update folder.";
constexpr const char* kOutsideSettings = "Registry key outside the program's settings.";
constexpr const char* kStartPathSetting = "Registry value names the folder a program starts from; only the installer sets it.";
constexpr const char* kNameNotKept =
    "Registry name holds a character the settings cannot keep as written (a NUL, a control character or an empty "
    "part); nothing was written.";
constexpr const char* kControlCharacter = "Command holds a control character; it was not run.";
constexpr const char* kSigningKeySetting =
    "Registry value holds the key that code sent by an update must be signed with; only the installer sets it.";

bool HoldsControlCharacter(std::string_view text)
{
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from looking negative and so below
    // 0x20. Tabs and line ends do count as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// Whether a content file may write under subKey: the maker's programs' own settings
// (Software\Tolvane\<program>...), never the update service's (KWD: its sites, trusted
// certificates, proxy and run state) nor the installer's queue of files (Setup). Compared by
// parts, without regard to case, as the registry finds keys (empty parts do not count).
bool IsProgramSettingsKey(const std::string& subKey)
{
    std::vector<std::string> parts;
    std::string part;
    // The added backslash closes the last part, so no separate step is needed after the loop.
    // Empty parts are dropped before counting, so doubled backslashes cannot shift KWD or Setup
    // away from the third place.
    for (char c : subKey + "\\") {
        if (c != '\\') {
            part += c;
            continue;
        }
        if (!part.empty()) parts.push_back(part);
        part.clear();
    }
    // At least three parts are needed: the maker's own key, without a program below it, is
    // refused.
    if (parts.size() < 3) return false;
    if (!platform::EqualNoCase(parts[0], "Software") || !platform::EqualNoCase(parts[1], "Tolvane")) return false;
    return !platform::EqualNoCase(parts[2], "KWD") && !platform::EqualNoCase(parts[2], "Setup");
}

constexpr const char* kProcessFailed = "process failed";

bool NamesAFolder(const std::string& path)
{
    // True for a path with a separator or a drive, such as "bin\setup.exe" or "C:setup.exe"; false
    // for a bare "setup.exe", which callers then look for in the base folder.
    return path.find_first_of("\\/") != std::string::npos || (path.size() >= 2 && path[1] == ':');
}

// atol: leading blanks and a sign, digits up to the first other character, 0 without any; kept
// within 32 bits.
LONG ReadDecimal(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at 2^31 on each turn keeps the next multiplication far inside 64 bits,
        // however many digits follow.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    // The sign is applied before the upper bound because the negative range reaches one further:
    // "-2147483648" stays as it is, while "2147483648" becomes 2147483647.
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<LONG>(value);
}

} // namespace

CommandString::CommandString(std::string baseFolder, std::string projectFolder)
    : m_baseFolder(std::move(baseFolder)), m_projectFolder(std::move(projectFolder))
{
}

std::string CommandString::BaseFolderWithSlash() const
{
    return EnsureSuffix(m_baseFolder, "\\");
}

// Gives the host path of a named file, or throws when the name leads outside the project folder.
// Callers use the returned path, not the name they passed in, so that what was checked is what
// they act on.
std::string CommandString::Confined(const std::string& named) const
{
    std::string host;
    if (!ConfineToProjectFolder(m_projectFolder, named, &host)) throw CommandMessage(kOutsideFolder);
    return host;
}

// Runs the items in order. The result is true when no command failed and false when only TRY-
// commands did; a failure of any other command leaves by exception, and the items after it are not
// run.
bool CommandString::Execute(const std::string& commandList)
{
    auto& trace = ServiceTrace();
    const std::vector<std::string> items = SplitList(commandList);
    trace.TRACE("CommandString::Execute %d items in command list", static_cast<int>(items.size()));
    bool allWell = true;
    for (const std::string& item : items) {
        trace.TRACE("CommandString::Execute, command is %s", item.c_str());
        // The upper-case copy serves only to find the keyword, so "[run]" works too. The argument
        // is cut from the item itself and keeps its case.
        const std::string upper = ToUpper(item);
        for (const CommandRow& row : kCommands) {
            // The closing bracket is part of the comparison, so "[DEL]" does not match
            // "[DELIFEXISTS]". An item that matches no row is passed over and leaves the result
            // unchanged.
            if (upper.compare(0, row.length, row.keyword) != 0) continue;
            const std::string argument = Trim(std::string_view(item).substr(row.length));
            try {
                // A NUL would cut what a program, a path or a setting gets from what was checked.
                if (HoldsControlCharacter(argument)) throw CommandMessage(kControlCharacter);
                (this->*row.operation)(argument);
                trace.TRACE("Command [%s] Complete.", row.keyword);
            } catch (const CommandMessage& e) {
                // Noted before the decision to throw or go on, so GetFailure can name the command
                // in both cases.
                allWell = false;
                NoteFailure(row.keyword, argument, e.what());
                if (!row.ignoreErrors) {
                    trace.TRACE("Throwing Exception [%s] from Command [%s].", e.what(), row.keyword);
                    throw;
                }
                trace.TRACE("Ignoring Exception [%s] from Command [%s].", e.what(), row.keyword);
            } catch (const std::exception& e) {
                allWell = false;
                NoteFailure(row.keyword, argument, e.what());
                if (!row.ignoreErrors) {
                    trace.TRACE("Throwing unknown Exception from Command [%s].", row.keyword);
                    throw;
                }
                trace.TRACE("Ignoring unknown Exception from Command [%s].", row.keyword);
            } catch (...) {
                allWell = false;
                // Something that is not a std::exception carries no text; the empty message makes
                // NoteFailure put in its own words.
                NoteFailure(row.keyword, argument, "");
                if (!row.ignoreErrors) {
                    trace.TRACE("Throwing unknown Exception from Command [%s].", row.keyword);
                    throw;
                }
                trace.TRACE("Ignoring unknown Exception from Command [%s].", row.keyword);
            }
            // An item runs at most one command, even if a later row would match as well.
            break;
        }
    }
    trace.TRACE("CommandString::Execute returning %d", allWell ? 1 : 0);
    return allWell;
}

void CommandString::NoteFailure(const char* keyword, const std::string& argument, const std::string& message)
{
    // Only the first failure is kept, as later ones may merely follow from it. The stored command
    // holds at least its keyword, so an empty string reliably means that nothing has failed.
    if (!m_failedCommand.empty()) return;
    m_failedCommand = std::string(keyword) + " " + argument;
    m_failureMessage = message.empty() ? std::string("it failed.") : message;
}

std::string CommandString::GetFailure() const
{
    return m_failedCommand.empty() ? std::string() : "The command " + m_failedCommand + " failed: " + m_failureMessage;
}

// Starts a program and waits for its end. The steps build on each other: find the file, confine
// it, check its signature, copy the checked bytes, start the copy. A failure at any step throws
// before the program is started.
void CommandString::Run(const std::string& argument)
{
    std::vector<std::string> argv = platform::process::SplitCommandLine(argument);
    if (argv.empty() || argv[0].empty()) throw CommandMessage(kProcessFailed);
    // A bare name is taken from the base folder, not searched for along the system's path.
    const std::string named = NamesAFolder(argv[0]) ? argv[0] : BaseFolderWithSlash() + argv[0];
    // The program as the file system has it (case, a missing ".exe"), still inside the folder.
    const std::string program = platform::process::FindProgram(Confined(named));
    if (program.empty()) throw CommandMessage(kProcessFailed);
    // Confined a second time because FindProgram may return another name than the one checked
    // before.
    const std::string host = Confined(program);
    // Settled before the start, so a base folder outside the project folder stops the command
    // while nothing runs yet.
    const std::string workingFolder = Confined(BaseFolderWithSlash());
    // Only signed bytes run, from a private copy of what was checked.
    std::string bytes, failure;
    if (!code_signature::ReadSignedFile(host, code_signature::MachineKey(), bytes, failure))
        throw CommandMessage(failure);
    // Declared before process and so destroyed after it: the copy's file and folder stay in place
    // while the process object lives.
    code_signature::SignedCopy copy;
    // The copy keeps the last part of the program's name. Without a slash find_last_of gives npos,
    // npos + 1 is 0, and the whole string is used.
    if (!copy.MakePrivate(bytes, host.substr(host.find_last_of('/') + 1))) throw CommandMessage(kProcessFailed);
    bytes.clear();
    // Only the program's own path changes; the remaining arguments go on as the command gave them.
    argv[0] = copy.Path();

    platform::process::Process process;
    if (!process.Start(argv, workingFolder)) throw CommandMessage(kProcessFailed);
    // No message pump here: the run works on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    // Waiting in steps of 100 ms lets a stop request or the deadline be noticed soon, while a
    // program that ends earlier ends the wait. The steady clock keeps the time allowed independent
    // of changes to the system time.
    while (!process.Wait(100)) {
        if (std::chrono::steady_clock::now() >= deadline || (m_stopRequested && m_stopRequested()))
            throw CommandMessage(kProcessFailed);
    }
}

// Returns 0 or the errno of the deletion and leaves the choice of what counts as a failure to Del
// and DelIfExists. path receives the name as the command gave it, for the exception. A path
// outside the project folder throws from here, for both callers.
int CommandString::DeleteNamedFile(const std::string& argument, std::string& path)
{
    path = NamesAFolder(argument) ? UnquotePath(argument) : BaseFolderWithSlash() + UnquotePath(argument);
    const std::string host = Confined(path);
    return ::unlink(host.c_str()) == 0 ? 0 : errno;
}

void CommandString::Del(const std::string& argument)
{
    std::string path;
    if (int error = DeleteNamedFile(argument, path)) throw CFileException(CFileException::CauseFromErrno(error), error, path);
}

void CommandString::DelIfExists(const std::string& argument)
{
    std::string path;
    const int error = DeleteNamedFile(argument, path);
    // Only a missing file is forgiven; a denied access, for example, still throws.
    if (error && error != ENOENT) throw CFileException(CFileException::CauseFromErrno(error), error, path);
}

void CommandString::RegSvr(const std::string& argument)
{
    // Unlike Run and the deletions, a bare name is not joined to the base folder here.
    const std::string host = Confined(UnquotePath(argument));
    std::string failure;
    if (!RegisterServerDll(host, &failure))
        throw CommandMessage(std::string("Registration Failed!") + (failure.empty() ? "" : " " + failure));
}

// Writes one value from an argument such as "(DWORD)HKCU/Software/Maker/Viewer/Size=10". It is
// taken apart into the type DWORD, the root HKCU, the key Software\Maker\Viewer, the value name
// Size and the value 10. All checks of key and name come before the key is opened, so a refused
// name creates nothing.
void CommandString::Registry(const std::string& argument)
{
    using namespace platform::registry;
    const std::string text = ReplaceAllText(argument, "/", "\\");
    std::string type;
    if (GetField(text, type, "(", 1, ")") == 0) throw CommandMessage("Invalid Registration Parameter - no type");
    std::string rest;
    if (GetField(text, rest, ")", 1) == 0) throw CommandMessage("Invalid Registration Parameter - no type");
    std::string path, value;
    if (GetField(rest, path, "=", 0) == 0 || GetField(rest, value, "=", 1) == 0)
        throw CommandMessage("Invalid Registration Parameter - no value");
    // The last backslash parts the value name from its key. One at the very start would leave no
    // key at all, so it is refused too.
    const size_t lastSlash = path.rfind('\\');
    if (lastSlash == std::string::npos || lastSlash < 1) throw CommandMessage("Invalid Registration Parameter - no value");
    const std::string valueName = path.substr(lastSlash + 1);
    const std::string keyPath = path.substr(0, lastSlash);
    // Without a backslash find gives npos; the smaller of the two is then the full length, and the
    // whole path is the root.
    const size_t rootEnd = std::min(keyPath.find('\\'), keyPath.size());
    const std::string root = keyPath.substr(0, rootEnd);
    if (root.empty()) throw CommandMessage("Invalid Registration Parameter - no root key");
    HKEY rootKey = nullptr;
    if (platform::EqualNoCase(root, "HKLM"))
        rootKey = HKEY_LOCAL_MACHINE;
    else if (platform::EqualNoCase(root, "HKCU"))
        rootKey = HKEY_CURRENT_USER;
    else
        throw CommandMessage("Invalid Registration Parameter - Bad Root Key.");
    // A root with nothing below it gives an empty key, which the next check refuses.
    const std::string subKey = rootEnd + 1 < keyPath.size() ? keyPath.substr(rootEnd + 1) : std::string();
    if (!IsProgramSettingsKey(subKey)) throw CommandMessage(kOutsideSettings);
    // Checked as the store will keep them: a name it would cut or change is refused whole.
    if (!KeyPathStoredAsGiven(subKey) || !ValueNameStoredAsGiven(valueName)) throw CommandMessage(kNameNotKept);
    if (program_paths::NamesProgramPath(valueName)) throw CommandMessage(kStartPathSetting);
    if (program_paths::NamesSigningKey(valueName)) throw CommandMessage(kSigningKeySetting);

    HKEY key = nullptr;
    if (RegCreateKeyEx(rootKey, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        throw CommandMessage("Unable to create requested registry key.");
    LSTATUS status;
    if (platform::EqualNoCase(type, "DWORD")) {
        BYTE data[4];
        // The value is stored with its lowest byte first, as REG_DWORD is defined. Negative
        // numbers keep their bit pattern: "-1" becomes FF FF FF FF.
        platform::WriteLE32(data, static_cast<uint32_t>(ReadDecimal(value)));
        status = RegSetValueEx(key, valueName.c_str(), 0, REG_DWORD, data, 4);
    } else if (platform::EqualNoCase(type, "STRING")) {
        // The size counts the closing NUL, as REG_SZ expects: "abc" is stored with 4 bytes.
        status = RegSetValueEx(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
    } else {
        // The type is looked at only once the key is open, so this way out has to close it as
        // well.
        RegCloseKey(key);
        throw CommandMessage("Invalid Registration Parameter - Bad Data Type.");
    }
    // Closed before status is examined, so the handle is released whether or not the write
    // succeeded.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw CommandMessage("Unable to create requested registry entry.");
}
