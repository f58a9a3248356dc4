// Sending mail with files attached, through the desktop's mail program. The message is handed to
// xdg-email (found in PATH) as an argument vector, never through a shell; xdg-email opens the
// user's composer with the recipient, subject, body and attachments filled in, and the user sends.
// Texts are Windows-1252 and reach xdg-email as UTF-8. Attachments keep their file names: the
// composer shows no separate display name.
#pragma once

#include <string>
#include <vector>

namespace platform::ui {

// Results of the send calls.
enum : int {
    MAIL_DONE = 0,       // handed to the composer
    MAIL_NO_PROGRAM = 1, // xdg-email is not installed
    MAIL_FAILED = 3,     // xdg-email could not start or reported a failure
};

// At most this many files go with one message; further paths are left out.
constexpr std::size_t kMaxMailAttachments = 7;

// True when xdg-email is found in PATH.
bool IsMailAvailable();

// The xdg-email arguments (after the program name) for a message: one "--attach" per non-empty
// path, in order, at most kMaxMailAttachments; the recipient last, as the plain address.
std::vector<std::string> MailArguments(const std::string& to, const std::string& subject, const std::string& body,
                                       const std::vector<std::string>& paths);

// Hands the message to xdg-email and waits for it to return. The names are accepted for the
// callers' sake and not shown.
int SendMailWithAttachment(const std::string& to, const std::string& subject, const std::string& body,
                           const std::string& path, const std::string& name);
int SendMailWithAttachments(const std::string& to, const std::string& subject, const std::string& body,
                            const std::vector<std::string>& paths, const std::vector<std::string>& names,
                            std::size_t count);

} // namespace platform::ui
