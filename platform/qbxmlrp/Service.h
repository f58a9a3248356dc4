// The request-processor service: the package's state (the company file open in it, the sessions
// begun on it) and one peer per socket connection, each with its own open connection and the
// sessions it began. A peer that goes away ends its sessions.
#pragma once

#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/RequestHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::qbxmlrp {

// The texts the package answers refusals with.
inline constexpr const char* kNoConnectionText = "The method \"OpenConnection\" has not been called.";
inline constexpr const char* kNoSessionText = "The \"BeginSession\" method has not been called or did not succeed.";
inline constexpr const char* kOtherFileText =
    "There is already a company data file open and it is different from the requested one.";
inline constexpr const char* kNotGrantedText =
    "This application has not accessed this QuickBooks company data file before.  Only the QuickBooks "
    "administrator can grant permission for an application to access a QuickBooks company data file for the "
    "first time.";
inline constexpr const char* kNoFileText = "Could not start QuickBooks: no company data file is open.";
inline constexpr const char* kBadFileText = "The company data file could not be opened: it is missing or is not a "
                                            "company data file.";
inline constexpr const char* kDiskFullText = "The company data file could not be opened: the disk that holds it is "
                                             "full. Make room on it, then try again.";
inline constexpr int16_t kMajorVersion = 13;
inline constexpr int16_t kMinorVersion = 0;
// The failure code of every refused call; the description tells which refusal it was.
inline constexpr int32_t kRefusedCall = static_cast<int32_t>(0x80040408u);

class Spool;

struct Reply {
    Reply() = default;
    Reply(int32_t hr, std::string value, std::string description)
        : hr(hr), value(std::move(value)), description(std::move(description))
    {
    }
    int32_t hr = 0;
    std::string value;
    std::string description;
    // When set, the value is this spool's text instead (an answer too large to hold).
    std::shared_ptr<Spool> spooled;
};

class Package {
public:
    // openFile: a company file already open in the package (empty: none until a session opens one).
    // program: the service program as the ways out in refusals name it.
    explicit Package(std::string openFile = {}, std::string program = "qbxmlrpd");

    struct Statistics {
        int opened = 0, closed = 0, dropped = 0, sessions = 0;
    };
    Statistics Counts();

private:
    friend class Peer;
    struct Session {
        std::string file;
        std::unique_ptr<CompanyFile> store;
    };
    std::mutex m_lock;
    std::string m_program;
    std::string m_fixedFile; // open from the start, stays open
    std::string m_openFile;  // the file sessions run on now
    std::map<std::string, Session> m_sessions;
    Statistics m_counts;
};

namespace wire {
class FrameReader;
}

// One socket connection's calls, in the order they come.
class Peer {
public:
    explicit Peer(Package& package) : m_package(package) {}
    ~Peer() { Drop(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // A request's text (fields[1] of kProcessRequest) is let go once it is journalled, before the
    // answer is made, so that the two are never held at once.
    Reply Call(uint8_t method, std::vector<std::string>& fields);
    Reply Call(uint8_t method, const std::vector<std::string>& fields)
    {
        std::vector<std::string> copy = fields;
        return Call(method, copy);
    }
    // A kProcessRequest call read from its frame (after the method byte) as it comes: the request's
    // text goes to the parser and to a spool file beside the company file, never held whole, and
    // is journalled from the spool once the frame has come whole. False, with nothing done, for a
    // frame that does not come whole or is not a call's.
    bool ProcessRequest(wire::FrameReader& frame, Reply& reply);
    // The peer went away: its sessions end, an open connection counts as dropped.
    void Drop();

private:
    Reply ProcessRequest(const std::string& ticket, std::string& request);
    // The session's company file, or null when the ticket is not one of this peer's sessions.
    CompanyFile* Store(const std::string& ticket);
    // Carries out a read document in one transaction with its journal row (journal adds the
    // request's row and gives its id) and makes the answer; size: the request's bytes. spool: the
    // answer is made in a spool beside the company file and journalled from it, never held whole.
    Reply Carry(CompanyFile& store, XmlDocument document, size_t size, const std::function<int64_t()>& journal,
                bool spool = false);
    Reply BeginSession(const std::string& file);
    Reply EndSession(const std::string& ticket);

    Package& m_package;
    bool m_connected = false;
    std::string m_appId, m_appName;
    std::set<std::string> m_tickets;
};

// Serves one connected peer on fd: each whole frame is a call, answered with a reply frame, until
// the peer hangs up or sends what is not a call. A peer that stops inside a frame is dropped with
// nothing done. Closes fd.
void ServePeer(Package& package, int fd);

struct ServiceOptions {
    std::string socketPath;
    std::string openFile;
    std::string program = "qbxmlrpd"; // as the ways out in refusals name it
};

// Makes the socket's folder (0700, ours) and the socket (0600), then serves peers of our own user
// until the process ends. Returns only on a failure to set up, with a message.
int Serve(const ServiceOptions& options, std::string& error);

} // namespace platform::qbxmlrp
