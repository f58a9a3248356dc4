/*
 * Builds the argument list for the mail program, runs it and turns the outcome into a MAIL_ code.
 * Both send calls go through MailArguments and then RunMailProgram, which blocks the caller until
 * the program exits.
 */
#include "platform/ui/mail.h"

#include "platform/base/base.h"
#include "platform/process/process.h"

#include <algorithm>

namespace platform::ui {

namespace {
constexpr const char* kMailProgram = "xdg-email";
}

bool IsMailAvailable()
{
    return !platform::process::FindProgram(kMailProgram).empty();
}

std::vector<std::string> MailArguments(const std::string& to, const std::string& subject, const std::string& body,
                                       const std::vector<std::string>& paths)
{
    std::vector<std::string> args{"--utf8", "--subject", Cp1252ToUtf8(subject), "--body", Cp1252ToUtf8(body)};
    std::size_t attached = 0;
    for (const std::string& path : paths) {
        // Empty paths are skipped before the limit is tested, so they use up none of the seven
        // places.
        if (path.empty())
            continue;
        if (attached == kMaxMailAttachments)
            break;
        args.push_back("--attach");
        args.push_back(path);
        ++attached;
    }
    if (!to.empty())
        args.push_back(Cp1252ToUtf8(to));
    return args;
}

namespace {

int RunMailProgram(std::vector<std::string> args)
{
    const std::string program = platform::process::FindProgram(kMailProgram);
    if (program.empty())
        return MAIL_NO_PROGRAM;
    // Start takes a single vector: the program's full path at its head, then the arguments.
    args.insert(args.begin(), program);
    platform::process::Process process;
    if (!process.Start(args))
        return MAIL_FAILED;
    process.Wait(platform::process::INFINITE);
    return process.ExitCode() == 0 ? MAIL_DONE : MAIL_FAILED;
}

} // namespace

int SendMailWithAttachment(const std::string& to, const std::string& subject, const std::string& body,
                           const std::string& path, const std::string&)
{
    return RunMailProgram(MailArguments(to, subject, body, {path}));
}

int SendMailWithAttachments(const std::string& to, const std::string& subject, const std::string& body,
                            const std::vector<std::string>& paths, const std::vector<std::string>&,
                            std::size_t count)
{
    // The min keeps the range inside the vector: a count of 9 with 3 paths takes 3. Empty paths
    // still count here, since MailArguments drops them later.
    const std::vector<std::string> given(paths.begin(), paths.begin() + std::min(count, paths.size()));
    return RunMailProgram(MailArguments(to, subject, body, given));
}

} // namespace platform::ui
