// A print server of the test's own: cupsd on a socket in a temporary folder, with queues that
// write their jobs to files there (the file: device) or that refuse jobs. CUPS_SERVER names it
// for the test process and the programs it starts. Needs cupsd and lpadmin (cups-daemon and
// cups-client); Available() is false, with the reason, where they are missing or it cannot start.
#pragma once

#include "platform/process/process.h"
#include "cmake/TestWait.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class PrivateCups {
public:
    PrivateCups()
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "private-cups-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            m_reason = "no temporary folder";
            return;
        }
        m_folder = pattern;
        for (const char* sub : {"spool", "cache", "state", "log", "out"}) fs::create_directories(m_folder + "/" + sub);
        // The file device runs as the server's unprivileged user.
        fs::permissions(m_folder + "/out", fs::perms::all);
        fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const std::string socket = m_folder + "/cups.sock";
        std::ofstream(m_folder + "/cupsd.conf") << "Listen " << socket
                                                << "\nLogLevel warn\nWebInterface No\nBrowsing Off\nDefaultAuthType None\n"
                                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                   "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream(m_folder + "/cups-files.conf")
            << "FileDevice Yes\nServerRoot " << m_folder << "\nRequestRoot " << m_folder << "/spool\nCacheDir " << m_folder
            << "/cache\nStateDir " << m_folder << "/state\nTempDir " << m_folder << "/spool\nErrorLog " << m_folder
            << "/log/error_log\nAccessLog " << m_folder << "/log/access_log\nPageLog " << m_folder
            << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
        if (!m_server.Start({Tool("cupsd"), "-f", "-c", m_folder + "/cupsd.conf", "-s", m_folder + "/cups-files.conf"})) {
            m_reason = "cupsd (cups-daemon) cannot be started";
            return;
        }
        ::setenv("CUPS_SERVER", socket.c_str(), 1);
        // `lpstat -r` answers 0 whether or not the scheduler runs: wait until its socket takes a
        // connection (or the scheduler ends).
        testwait::Until([&] { return Accepts(socket) || !m_server.Running(); });
        if (!Accepts(socket)) {
            m_reason = "cupsd did not start (see " + m_folder + "/log/error_log)";
            return;
        }
        m_available = true;
    }
    ~PrivateCups()
    {
        if (m_server.Running()) m_server.Terminate();
        ::unsetenv("CUPS_SERVER");
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool Available() const { return m_available; }
    const std::string& Reason() const { return m_reason; }
    std::string Socket() const { return m_folder + "/cups.sock"; }

    // A queue that writes each job, unchanged, to a file in the out folder; true once it exists.
    bool AddFileQueue(const std::string& name, const std::string& file)
    {
        return Admin({"lpadmin", "-p", name, "-E", "-v", "file://" + OutPath(file)});
    }
    // A PostScript printer's queue (a generic PostScript printer's description, given as a file so
    // that no driver compiler is needed): each job goes through the print system's filters and is
    // written as PostScript to a file in the out folder.
    bool AddPostScriptFileQueue(const std::string& name, const std::string& file)
    {
        const std::string ppd = m_folder + "/generic-postscript.ppd";
        std::ofstream(ppd) << kGenericPostScriptPpd;
        return Admin({"lpadmin", "-p", name, "-E", "-v", "file://" + OutPath(file), "-P", ppd});
    }
    // A queue that refuses jobs.
    bool AddRefusingQueue(const std::string& name)
    {
        return AddFileQueue(name, name + ".out") && Admin({"cupsreject", name});
    }
    // Makes a queue refuse the jobs sent to it from now on (of the server CUPS_SERVER names).
    static bool Reject(const std::string& name) { return Admin({"cupsreject", name}); }
    bool SetDefault(const std::string& name) { return MakeDefault(name); }
    // Makes a queue the default printer (of the server CUPS_SERVER names).
    static bool MakeDefault(const std::string& name) { return Admin({"lpadmin", "-d", name}); }
    // The queue of every job the server (CUPS_SERVER) was sent, finished or not, in the order the
    // jobs came; nullopt when the server cannot be asked.
    static std::optional<std::vector<std::string>> JobQueues()
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "private-cups-jobs-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return std::nullopt;
        ::close(fd);
        platform::process::Process lister;
        const bool listed = lister.Start({"/bin/sh", "-c", "\"$0\" -W all -o > \"$1\"", Tool("lpstat"), pattern}) &&
                            lister.Wait(testwait::kBound.count()) && lister.ExitCode() == 0;
        std::ifstream in(pattern);
        // Each line: "<queue>-<job id> <user> <size> <date>".
        std::vector<std::pair<int, std::string>> jobs;
        for (std::string line; listed && std::getline(in, line);) {
            const std::string id = line.substr(0, line.find(' '));
            const size_t dash = id.rfind('-');
            if (dash == std::string::npos || dash + 1 >= id.size()) continue;
            jobs.emplace_back(std::atoi(id.c_str() + dash + 1), id.substr(0, dash));
        }
        in.close();
        std::error_code ec;
        fs::remove(pattern, ec);
        if (!listed) return std::nullopt;
        std::sort(jobs.begin(), jobs.end());
        std::vector<std::string> queues;
        for (auto& job : jobs) queues.push_back(std::move(job.second));
        return queues;
    }
    std::string OutPath(const std::string& file) const { return m_folder + "/out/" + file; }

private:
    static constexpr const char* kGenericPostScriptPpd =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n*PCFileName: \"GENERIC.PPD\"\n*Manufacturer: \"Generic\"\n"
        "*Product: \"(Generic PostScript Printer)\"\n*ModelName: \"Generic PostScript Printer\"\n"
        "*ShortNickName: \"Generic PostScript Printer\"\n*NickName: \"Generic PostScript Printer\"\n"
        "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
        "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
        "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: Letter\n"
        "*PageSize Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
        "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageSize\n"
        "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: Letter\n"
        "*PageRegion Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
        "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageRegion\n"
        "*DefaultImageableArea: Letter\n*ImageableArea Letter/US Letter: \"18 36 594 756\"\n"
        "*ImageableArea A4/A4: \"18 36 577 806\"\n*DefaultPaperDimension: Letter\n"
        "*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n"
        "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";

    // The administration programs live in sbin, which a test's PATH may lack.
    static std::string Tool(const std::string& name)
    {
        const std::string found = platform::process::FindProgram(name);
        return found.empty() ? "/usr/sbin/" + name : found;
    }
    // True when a connection to the server's socket is taken.
    static bool Accepts(const std::string& socket)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socket.size() >= sizeof(address.sun_path)) return false;
        socket.copy(address.sun_path, socket.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return connected;
    }
    // Runs an administration command against the server; true when it succeeded.
    static bool Admin(std::vector<std::string> argv)
    {
        argv[0] = Tool(argv[0]);
        platform::process::Process command;
        if (!command.Start(argv)) return false;
        if (!command.Wait(testwait::kBound.count())) {
            command.Terminate();
            return false;
        }
        return command.ExitCode() == 0;
    }

    std::string m_folder;
    platform::process::Process m_server;
    bool m_available = false;
    std::string m_reason;
};
