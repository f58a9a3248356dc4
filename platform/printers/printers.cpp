/*
 * Asks libcups about queues and hands it finished files, turning its status codes into sentences
 * for the user. No state is kept here between calls, but libcups remembers its last error, so a
 * failure has to be read before another request replaces it.
 */
#include "platform/printers/printers.h"

#include <cups/cups.h>

#include <cstring>

namespace platform::printers {

namespace {

// Falls back to a fixed sentence so that a reason is never empty.
std::string LastError()
{
    const char* text = cupsLastErrorString();
    return text && *text ? text : "The print system does not answer.";
}

} // namespace

std::string DefaultPrinter(std::string& reason)
{
    reason.clear();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) {
        // These two statuses mean that the server answered and has no default; the others mean
        // that the request itself failed.
        reason = cupsLastError() == IPP_STATUS_OK || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND
                     ? "No default printer is set up."
                     : LastError();
        return {};
    }
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    if (name.empty()) reason = "No default printer is set up.";
    return name;
}

std::vector<std::string> Printers()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        if (dests[i].name && !dests[i].instance) names.emplace_back(dests[i].name);
    cupsFreeDests(count, dests);
    return names;
}

Destination JobDestination(const std::string& named)
{
    Destination destination;
    std::string reason;
    destination.printer = named.empty() ? DefaultPrinter(reason) : named;
    // The list is requested only when no printer was found; otherwise anyPrinter keeps its default
    // of true. A given name is not checked here, which is left to IsPrinterReady.
    if (destination.printer.empty()) destination.anyPrinter = !Printers().empty();
    return destination;
}

bool IsPrinterReady(const std::string& name, std::string& reason)
{
    reason.clear();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) {
        reason = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND || cupsLastError() == IPP_STATUS_OK
                     ? "The printer \"" + name + "\" is not set up on this computer."
                     : LastError();
        return false;
    }
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    // A missing attribute counts as ready; only an explicit "false" refuses.
    const bool ready = !accepting || std::strcmp(accepting, "false") != 0;
    if (!ready) {
        reason = "The printer \"" + name + "\" is not accepting jobs.";
        const char* why = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
        // Appends, for example, " (media-empty)". The text belongs to dest, so it is copied before
        // dest is freed.
        if (why && *why && std::strcmp(why, "none") != 0) reason += std::string(" (") + why + ")";
    }
    cupsFreeDests(1, dest);
    return ready;
}

int SubmitFile(const std::string& printer, const std::string& path, const std::string& title, std::string& reason,
               const std::vector<std::pair<std::string, std::string>>& options)
{
    reason.clear();
    int count = 0;
    cups_option_t* list = nullptr;
    // cupsAddOption may move the array and returns its new length, so both are carried into the
    // next call. A repeated name replaces the earlier value.
    for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    const int job = cupsPrintFile(printer.c_str(), path.c_str(), title.c_str(), count, list);
    cupsFreeOptions(count, list);
    if (job == 0) reason = LastError();
    return job;
}

} // namespace platform::printers
