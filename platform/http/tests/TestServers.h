// Helpers of the transfer tests: the Python test server and proxy of this folder started on
// 127.0.0.1 (the port read from their first line of output) and stopped with the object, and
// small programs run with their output captured. No shell is involved.
#pragma once

#include "cmake/TestEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class ChildWithOutput {
public:
    // quiet: standard error goes to /dev/null.
    explicit ChildWithOutput(const std::vector<std::string>& argv, bool quiet = false)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~ChildWithOutput()
    {
        Stop();
        if (m_out >= 0) ::close(m_out);
    }
    ChildWithOutput(const ChildWithOutput&) = delete;
    ChildWithOutput& operator=(const ChildWithOutput&) = delete;

    // The next line of output (without its line feed); empty after timeoutMs or at the end.
    std::string ReadLine(int timeoutMs = 120000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (size_t lf = m_buffer.find('\n'); lf != std::string::npos) {
                std::string line = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || m_out < 0) return {};
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) {
                std::string rest = m_buffer;
                m_buffer.clear();
                return rest;
            }
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // All output up to the end; the exit code (or -1).
    int ReadAll(std::string& output, int timeoutMs = 120000)
    {
        output.clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        output = m_buffer;
        m_buffer.clear();
        while (m_out >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) break;
            output.append(chunk, static_cast<size_t>(n));
        }
        return Wait();
    }
    bool Started() const { return m_pid > 0; }
    void Stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        Wait();
    }

private:
    int Wait()
    {
        if (m_pid <= 0) return -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Runs a program to its end; its standard output, and the exit code in exitCode.
inline std::string RunForOutput(const std::vector<std::string>& argv, int* exitCode = nullptr)
{
    ChildWithOutput child(argv, true);
    std::string output;
    int code = child.ReadAll(output);
    if (exitCode) *exitCode = code;
    return output;
}

// A test server or proxy of this folder; Port() is 0 when it did not start.
class TestServer {
public:
    explicit TestServer(std::vector<std::string> args)
    {
        std::vector<std::string> argv{PYTHON3};
        argv.insert(argv.end(), args.begin(), args.end());
        m_child = std::make_unique<ChildWithOutput>(argv);
        // The port line comes once the server listens; on a loaded machine the interpreter's start
        // alone can take seconds. The bound only ends a wait for a server that never speaks.
        const std::string line = m_child->ReadLine(kStartMilliseconds);
        m_port = line.empty() ? 0 : std::stoi(line);
        if (m_port == 0) std::fprintf(stderr, "the test server %s did not start\n", args.front().c_str());
    }
    static TestServer Http() { return TestServer({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py")}); }
    static std::unique_ptr<TestServer> Https(const std::string& cert, const std::string& key)
    {
        return std::make_unique<TestServer>(
            std::vector<std::string>{TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--cert", cert, "--key", key});
    }
    static std::unique_ptr<TestServer> Proxy(const std::string& user, const std::string& password,
                                             const std::string& log)
    {
        return std::make_unique<TestServer>(std::vector<std::string>{
            TestEnv("TEST_SERVERS_DIR", "/http_test_proxy.py"), "--user", user, "--password", password, "--log", log});
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    static constexpr int kStartMilliseconds = 120000;
    std::unique_ptr<ChildWithOutput> m_child;
    int m_port = 0;
};

// A self-signed certificate and key for names (an OpenSSL subjectAltName list such as
// "IP:127.0.0.1,DNS:localhost"), written into folder as <stem>.pem and <stem>.key.
inline bool MakeCertificate(const std::string& folder, const std::string& stem, const std::string& names)
{
    int code = -1;
    RunForOutput({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-days", "2", "-subj", "/CN=tolvane-test", "-addext", "subjectAltName=" + names, "-keyout",
                  folder + "/" + stem + ".key", "-out", folder + "/" + stem + ".pem"},
                 &code);
    return code == 0;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
