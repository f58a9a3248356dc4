// Tests' proxy between the request-processor component and the service: it listens on a socket
// of its own (in a 0700 folder) and passes frames both ways, one client connection at a time.
// A rule, asked for every call frame, can break the connection at chosen points: before the call
// reaches the service, after the service answered but before the answer is passed on, or with
// only the first half of the answer's payload inside a whole frame; or it can stop answering with
// the connection held open: after half of the answer's frame, or before any of it (the service has
// carried the call out), until the client lets go or kHoldSeconds pass; or it can trickle the
// answer's frame a byte every kTrickleMilliseconds (for at most kHoldSeconds).
#pragma once

#include "platform/qbxmlrp/Wire.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qbxmlrptest {

class SocketProxy {
public:
    enum class Action { Pass, CutBeforeForwarding, CutAfterForwarding, HalfAnswer, HoldHalfFrame, HoldNoAnswer, Trickle };
    static constexpr int kHoldSeconds = 90;
    static constexpr int kTrickleMilliseconds = 300;
    // Decides for one call frame (its method byte first, then its fields).
    using Rule = std::function<Action(const std::string& call)>;

    // folder: made 0700 when missing; upstream: the service's socket.
    SocketProxy(const std::string& folder, std::string upstream) : m_upstream(std::move(upstream))
    {
        ::mkdir(folder.c_str(), 0700);
        path = folder + "/proxy.sock";
        ::unlink(path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            return;
        m_thread = std::thread([this] { Run(); });
    }
    ~SocketProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
        ::unlink(path.c_str());
    }
    SocketProxy(const SocketProxy&) = delete;
    SocketProxy& operator=(const SocketProxy&) = delete;

    void SetRule(Rule rule)
    {
        std::lock_guard guard(m_lock);
        m_rule = std::move(rule);
    }
    // Connections broken by a rule so far.
    int Cuts() const { return m_cuts; }

    std::string path;

private:
    void Run()
    {
        for (;;) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) continue;
                return; // shut down
            }
            int service = platform::qbxmlrp::wire::Connect(m_upstream);
            if (service >= 0) Relay(client, service);
            if (service >= 0) ::close(service);
            ::close(client);
        }
    }

    void Relay(int client, int service)
    {
        using namespace platform::qbxmlrp::wire;
        std::string call, answer;
        while (ReadFrame(client, call)) {
            Action action = Action::Pass;
            {
                std::lock_guard guard(m_lock);
                if (m_rule) action = m_rule(call);
            }
            if (action == Action::CutBeforeForwarding) return Cut();
            if (!WriteFrame(service, call) || !ReadFrame(service, answer)) return;
            if (action == Action::CutAfterForwarding) return Cut();
            if (action == Action::HoldHalfFrame || action == Action::HoldNoAnswer) return Hold(client, answer, action);
            if (action == Action::Trickle) return Trickle(client, answer);
            if (action == Action::HalfAnswer) {
                int32_t hr = 0;
                std::string value, description;
                if (UnpackReply(answer, hr, value, description))
                    answer = PackReply(hr, value.substr(0, value.size() / 2), description);
                ++m_cuts;
            }
            if (!WriteFrame(client, answer)) return;
        }
    }
    void Cut() { ++m_cuts; }
    // Sends the frame's head and half its payload (or nothing), then waits for the client to close.
    void Hold(int client, const std::string& answer, Action action)
    {
        ++m_cuts;
        if (action == Action::HoldHalfFrame) {
            std::string bytes;
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((answer.size() >> (8 * i)) & 0xFF);
            bytes.append(answer, 0, answer.size() / 2);
            if (::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return;
        }
        pollfd p{client, POLLIN, 0};
        char byte;
        while (::poll(&p, 1, kHoldSeconds * 1000) > 0 && ::recv(client, &byte, 1, 0) > 0) {
        }
    }

    // The answer's frame (one chunk) a byte at a time, until the client lets go.
    void Trickle(int client, const std::string& answer)
    {
        ++m_cuts;
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((answer.size() >> (8 * i)) & 0xFF);
        bytes += answer;
        pollfd p{client, POLLRDHUP, 0};
        const int most = kHoldSeconds * 1000 / kTrickleMilliseconds;
        for (int i = 0; i < most && static_cast<size_t>(i) < bytes.size(); ++i)
            if (::send(client, bytes.data() + i, 1, MSG_NOSIGNAL) != 1 || ::poll(&p, 1, kTrickleMilliseconds) != 0)
                return;
    }

    std::string m_upstream;
    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_lock;
    Rule m_rule;
    std::atomic<int> m_cuts{0};
};

} // namespace qbxmlrptest
