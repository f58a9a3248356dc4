// Tests' request-processor service: a company file in a temporary folder and `qbxmlrpd serve`
// started as a child on a socket there, stopped by its process id. The program's path is
// given by the test's build (QBXMLRPD).
#pragma once

#include "platform/qbxmlrp/Wire.h"
#include "cmake/TestWait.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qbxmlrptest {

class RunningService {
public:
    explicit RunningService(std::string program) : m_program(std::move(program))
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qbxmlrp-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        socket = m_folder + "/run/qbxmlrp.sock";
        company = m_folder + "/Company.qbw";
    }
    ~RunningService()
    {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    std::string Folder() const { return m_folder; }
    // The running service's process id (-1 when stopped).
    int Pid() const { return m_pid; }

    // Runs qbxmlrpd with args; its exit status.
    int Tool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), m_program);
        return Spawn(args, false);
    }
    // A company file granted to the job-cost side's application id.
    void MakeCompany(const std::string& path, const std::string& appId = "4991-85-")
    {
        Tool({"create", path});
        if (!appId.empty()) Tool({"grant", path, appId, "Quillet"});
    }
    // Starts the service and waits until it answers on its socket.
    bool Start(const std::string& openFile = {})
    {
        std::vector<std::string> args{m_program, "serve", "--socket", socket};
        if (!openFile.empty()) args.insert(args.end(), {"--open", openFile});
        m_pid = Spawn(args, true);
        return m_pid > 0 && testwait::Until([&] {
                   const int fd = platform::qbxmlrp::wire::Connect(socket);
                   if (fd < 0) return false;
                   ::close(fd);
                   return true;
               });
    }
    void Stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // The lines of `qbxmlrpd dump FILE`.
    std::vector<std::string> Dump(const std::string& path) const
    {
        std::string command = "'" + m_program + "' dump '" + path + "'";
        std::vector<std::string> lines;
        if (std::FILE* in = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, in)) {
                std::string line = buffer;
                if (!line.empty() && line.back() == '\n') line.pop_back();
                lines.push_back(line);
            }
            ::pclose(in);
        }
        return lines;
    }
    // The service's counts: "opened closed dropped sessions".
    std::string Statistics() const
    {
        using namespace platform::qbxmlrp::wire;
        int fd = Connect(socket);
        std::string reply, value, description;
        int32_t hr = 0;
        if (fd < 0) return {};
        if (WriteFrame(fd, PackCall(kStatistics, {})) && ReadFrame(fd, reply)) UnpackReply(reply, hr, value, description);
        ::close(fd);
        return value;
    }

    std::string socket, company;

private:
    int Spawn(std::vector<std::string> args, bool background) const
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        if (background) return pid;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_program, m_folder;
    pid_t m_pid = -1;
};

} // namespace qbxmlrptest
