/*
 * Finds which of a fixed set of program files and registered components are present and describes
 * each as a row of seven strings. ComponentProbes lists what to look for, ProbePath turns a probe
 * into a file path, and FindComponents drops the probes without a regular file and fills the rows
 * that ComponentReport prints as HTML. ResizeComponentLayout is separate arithmetic for the
 * dialog. None of it keeps state between calls, and nothing here needs a window.
 */
#include "costdesk/app/ComponentVersions.h"

#include "libs/commonutil/RegistryUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace about {

// This order is shared: FindComponents fills its values in the same order, and the dialog's format
// and width arrays are indexed alike. Change them all together.
const char* const kComponentColumns[7] = {"FileName", "Version", "Size", "Date", "Comment", "Module", "Path"};

std::vector<ComponentEntry> ComponentProbes(const std::string& programFolder)
{
    std::vector<ComponentEntry> probes;
    for (const char* progId :
         {"NoAreaFactors.NoAreaModsMatrix2007", "AreaFactors.CAreaModsMatrix2007", "AreaFactors.TolvaneMatrixPropPage2007",
          "Downloader.Download", "Extract.Exe16Info", "QbXmlKit.QltPaymentMethod", "EstReader.QLTConverter",
          "ReportCtl.ctlReport", "FormatShift.OleEstimateConverter"})
        probes.push_back({ComponentEntry::comClass, progId, {}});
    // Our deliverables under their built names; outside libraries keep their names.
    for (const char* file :
         {"shared/kwdupdate", "CostDesk", "PVKCFG.DAT", "../Quillet/qlt", "rezov32.dll", "libBlockStore.so",
          "xerces-c_1_4.dll", "libBookIndex.so", "libCfgTables.so", "libFileCheck.so", "libCommonUtil.so",
          "libPackLib.so", "libDownloader.so", "libUpdater.so", "boost_regex_vc6_mdi.dll"})
        probes.push_back({ComponentEntry::file, (std::filesystem::path(programFolder) / file).string(), {}});
    probes.push_back({ComponentEntry::dataBesideServer, "areafactors.cfg", "AreaFactors.CAreaModsMatrix2007"});
    probes.push_back({ComponentEntry::dataBesideServer, "znnam.cfg", "NoAreaFactors.NoAreaModsMatrix2007"});
    return probes;
}

std::string ProbePath(const ComponentEntry& entry)
{
    switch (entry.kind) {
    case ComponentEntry::file:
        return entry.text;
    case ComponentEntry::comClass:
        return ProgIdtoInprocServerPath(entry.text);
    default: {
        // A data file is sought in the folder of its server: with the server at /opt/af/af.so,
        // areafactors.cfg becomes /opt/af/areafactors.cfg.
        std::string server = ProgIdtoInprocServerPath(entry.serverProgId);
        // Without this test an unregistered class would leave a bare file name, which would then
        // be looked up in the current directory.
        if (server.empty()) return {};
        return (std::filesystem::path(server).parent_path() / entry.text).string();
    }
    }
}

std::string FileVersionText(const std::string& path)
{
    std::string text;
    return GetVersionInfoStringOfFile(path, text) ? text : "N/A";
}

std::string FileCommentText(const std::string& path)
{
    std::string text;
    return GetVersionCommentOfFile(path, text) ? text : "N/A";
}

std::string FileDateText(const std::string& path)
{
    struct stat st {};
    struct tm local {};
    if (::stat(path.c_str(), &st) != 0 || !::localtime_r(&st.st_mtime, &local)) return "N/A";
    char text[32];
    // The text takes 19 characters, as in 12/31/2024 23:59:59, so it fits the buffer; strftime
    // returns 0 if it does not, and that gives N/A.
    return std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local) ? text : "N/A";
}

std::vector<ComponentRow> FindComponents(const std::vector<ComponentEntry>& probes)
{
    std::vector<ComponentRow> rows;
    for (const ComponentEntry& probe : probes) {
        std::string path = ProbePath(probe);
        std::error_code ec;
        // Passing ec makes an unreadable path count as absent instead of throwing, so one bad
        // probe does not end the scan.
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
        auto size = std::filesystem::file_size(path, ec);
        // Normalising removes the .. that some probes contain: /opt/suite/bin/../Quillet/qlt is
        // shown as /opt/suite/Quillet/qlt.
        std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
        rows.push_back({{std::filesystem::path(path).filename().string(), FileVersionText(path),
                         std::to_string(static_cast<int32_t>(ec ? 0 : size)), FileDateText(path), FileCommentText(path),
                         probe.kind == ComponentEntry::file ? std::string() : probe.text, full}});
    }
    return rows;
}

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input means the ampersands of the entities themselves are not escaped
    // again: <& becomes &lt;&amp;.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ComponentReport(const std::vector<ComponentRow>& rows)
{
    std::string report = "<HTML><BODY><TABLE bgcolor=\"#d0d0d0\" border=\"2\" Title = \"Pravik Component Versions\" "
                         "Cellpadding=\"2\" cellspacing=\"2\">\n<TR bgcolor=\"#707070\" >";
    for (const char* title : kComponentColumns) report += std::string("<TD>") + title + "</TD>";
    report += "</TR>\n";
    for (const ComponentRow& row : rows) {
        report += "<TR>";
        for (const std::string& value : row.values) report += "<TD>" + HtmlEscape(value) + "</TD>";
        report += "</TR>\n";
    }
    report += "</TABLE></BODY></HTML>";
    return report;
}

ComponentLayout ResizeComponentLayout(const Rect& initialClient, const ComponentLayout& initial, int cx, int cy)
{
    // Keeps a control's height and its distance from the client's lower edge. With an initial
    // client bottom of 300 and a button from 270 to 290, a new cy of 400 puts it from 370 to 390.
    auto keepBottomGap = [&](const Rect& r, int left, int width) {
        int bottom = cy - (initialClient.bottom - r.bottom);
        return Rect{left, bottom - r.Height(), left + width, bottom};
    };
    ComponentLayout out;
    int listBottom = cy - (initialClient.bottom - initial.list.bottom);
    out.list = {0, 0, cx, listBottom};
    out.ok = keepBottomGap(initial.ok, (cx - initial.ok.Width()) / 3, initial.ok.Width());
    // The minimum gap of cx / 10 stops the buttons overlapping in a narrow window. With both 100
    // wide, cx 600 gives OK at 166 and email at 333; at cx 300 two thirds would be 133, inside
    // OK's 66 to 166, so email goes to 196.
    int emailLeft = std::max(2 * (cx - initial.email.Width()) / 3, out.ok.right + cx / 10);
    out.email = keepBottomGap(initial.email, emailLeft, initial.email.Width());
    return out;
}

} // namespace about
