/*
 * Serves company files to local programs over a Unix socket. Serve accepts connections from its
 * own user and starts a thread in ServePeer for each, which reads one call's frame, has a Peer
 * answer it and writes the reply before reading the next. A peer opens its connection, begins a
 * session to get a ticket, and names that ticket in its requests. The sessions, the open file and
 * the counts sit in one Package shared by these threads; its lock is held while a request is
 * carried out, so requests of different peers run one after another.
 */
#include "platform/qbxmlrp/Service.h"
#include "platform/qbxmlrp/Room.h"

#include "platform/qbxmlrp/RequestHandler.h"
#include "platform/qbxmlrp/Spool.h"
#include "platform/qbxmlrp/Wire.h"
#include "platform/process/process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::qbxmlrp {

namespace {

Reply Refused(const char* text) { return {kRefusedCall, {}, text}; }
Reply Refused(const std::string& text) { return {kRefusedCall, {}, text}; }

std::string Word(const std::string& word) { return platform::process::ShellWord(word); }

// Gives an empty string when the path cannot be resolved, for instance because the file does not
// exist. Callers then fall back to the name as it was given.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string NewTicket()
{
    unsigned char bytes[16] = {};
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) std::memset(bytes, 0, sizeof bytes);
        ::close(fd);
    }
    // The text is 2 braces, 32 hex digits and 4 hyphens, 38 characters, so with its terminator it
    // takes 39 of the 40.
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace

// m_fixedFile is the file the service was started on, and stays empty when there was none.
// m_openFile starts from it and returns to it whenever the last session ends.
Package::Package(std::string openFile, std::string program) : m_program(std::move(program))
{
    if (!openFile.empty()) {
        m_fixedFile = RealPath(openFile);
        if (m_fixedFile.empty()) m_fixedFile = openFile;
        m_openFile = m_fixedFile;
    }
}

Package::Statistics Package::Counts()
{
    std::lock_guard guard(m_lock);
    Statistics counts = m_counts;
    // The number of sessions is taken from the map and set in the copy alone; m_counts itself is
    // not kept up to date for it.
    counts.sessions = static_cast<int>(m_sessions.size());
    return counts;
}

// Holds the package's lock for the whole call, so the private methods called from here rely on it
// and do not take it themselves. Fields the peer left out read as empty strings.
Reply Peer::Call(uint8_t method, std::vector<std::string>& fields)
{
    static const std::string kNone;
    auto field = [&](size_t i) -> const std::string& { return i < fields.size() ? fields[i] : kNone; };
    std::lock_guard guard(m_package.m_lock);
    switch (method) {
    case wire::kOpenConnection:
        // Opening again without closing counts once, but still replaces the application's id and
        // name.
        if (!m_connected) ++m_package.m_counts.opened;
        m_connected = true;
        m_appId = field(0);
        m_appName = field(1);
        return {};
    case wire::kCloseConnection:
        if (m_connected) ++m_package.m_counts.closed;
        m_connected = false;
        return {};
    case wire::kBeginSession:
        return BeginSession(field(0));
    case wire::kEndSession:
        return EndSession(field(0));
    case wire::kProcessRequest: {
        // ProcessRequest empties the request it is given, so it needs a string it may change; the
        // shared constant kNone will not do.
        std::string none;
        return ProcessRequest(field(0), fields.size() > 1 ? fields[1] : none);
    }
    case wire::kGetCurrentCompanyFileName: {
        auto it = m_package.m_sessions.find(field(0));
        // The ticket must be one this peer was given as well as one the package knows, so another
        // connection's ticket is refused.
        if (!m_tickets.contains(field(0)) || it == m_package.m_sessions.end()) return Refused(kNoSessionText);
        return {0, it->second.file, {}};
    }
    case wire::kMajorVersion: return {0, std::to_string(kMajorVersion), {}};
    case wire::kMinorVersion: return {0, std::to_string(kMinorVersion), {}};
    case wire::kStatistics: {
        const Package::Statistics& c = m_package.m_counts;
        // Four numbers parted by spaces: opened, closed, dropped, and sessions now running. Three
        // opened, one closed, none dropped and two sessions give "3 1 0 2".
        return {0,
                std::to_string(c.opened) + " " + std::to_string(c.closed) + " " + std::to_string(c.dropped) + " " +
                    std::to_string(m_package.m_sessions.size()),
                {}};
    }
    default: return Refused("Unknown call.");
    }
}

// Nothing in the package changes until every check has passed, so a refused call leaves the open
// file and the sessions as they were.
Reply Peer::BeginSession(const std::string& requested)
{
    if (!m_connected) return Refused(kNoConnectionText);
    Package& p = m_package;
    std::string file;
    if (requested.empty()) {
        if (p.m_openFile.empty()) return Refused(kNoFileText);
        file = p.m_openFile;
    } else {
        // Resolved paths are compared, so a relative name or a symbolic link to the file already
        // open is accepted as that file.
        file = RealPath(requested);
        // Each refusal ends with the way out: the files named, and the command that mends it.
        if (!p.m_openFile.empty() && file != p.m_openFile)
            return Refused(std::string(kOtherFileText) + " The service has " + p.m_openFile + " open; " + requested +
                           " was asked for. Send to " + p.m_openFile + ", or stop the service and start it on " +
                           requested + " with: " + Word(p.m_program) + " serve --open " + Word(requested));
    }
    std::unique_ptr<CompanyFile> store;
    try {
        // A name that did not resolve is still tried as given, so that the StoreError's own reason
        // reaches the caller in the text below.
        store = CompanyFile::Open(file.empty() ? requested : file);
        if (!store->Granted(m_appId))
            return Refused(std::string(kNotGrantedText) + " " + (m_appName.empty() ? m_appId : m_appName) +
                           " may not use " + file + " yet. Let it with: " + Word(p.m_program) + " grant " + Word(file) +
                           " " + Word(m_appId) + " " + Word(m_appName));
    } catch (const DiskFullError&) {
        return Refused(kDiskFullText);
    } catch (const StoreError& e) {
        const std::string name = file.empty() ? requested : file;
        return Refused(std::string(kBadFileText) + " (" + e.what() + ") Name an existing company file, or make " +
                       name + " one with: " + Word(p.m_program) + " create " + Word(name) + " && " +
                       Word(p.m_program) + " grant " + Word(name) + " " + Word(m_appId) + " " + Word(m_appName));
    }
    std::string ticket = NewTicket();
    // From here a session on any other file is refused until the last session ends. The map owns
    // the store; m_tickets records which sessions belong to this peer.
    p.m_openFile = file;
    p.m_sessions[ticket] = {file, std::move(store)};
    m_tickets.insert(ticket);
    return {0, ticket, {}};
}

Reply Peer::EndSession(const std::string& ticket)
{
    // The ticket is taken from this peer's own set first, so a peer cannot end a session of
    // another.
    if (!m_tickets.erase(ticket)) return Refused(kNoSessionText);
    Package& p = m_package;
    p.m_sessions.erase(ticket);
    // With no session left the service is free to open another file, unless it was started on one.
    if (p.m_sessions.empty()) p.m_openFile = p.m_fixedFile;
    return {};
}

// The caller must hold the package's lock, and may use the pointer only while holding it or until
// the session is erased, since the session owns the store.
CompanyFile* Peer::Store(const std::string& ticket)
{
    auto it = m_package.m_sessions.find(ticket);
    if (!m_tickets.contains(ticket) || it == m_package.m_sessions.end()) return nullptr;
    return it->second.store.get();
}

// Calls journal inside the transaction and files the answer under the row it returns, so request,
// changes and answer are kept or undone together. A StoreError becomes a refused reply. With spool
// set the answer goes to a Spool; otherwise it is built in memory.
Reply Peer::Carry(CompanyFile& store, XmlDocument document, size_t size, const std::function<int64_t()>& journal,
                  bool spool)
{
    if (spool) {
        // Shared with the reply, so the answer outlives this call and can be sent after the
        // package's lock is released.
        auto answer = std::make_shared<Spool>(store.Path());
        try {
            store.Transaction([&] {
                const int64_t row = journal();
                const int32_t status = HandleRequest(store, std::move(document), *answer);
                store.JournalAnswer(row, answer->Pieces(), status);
            });
        } catch (const StoreError& e) {
            return {kRefusedCall, {}, std::string("The request could not be carried out: ") + e.what()};
        }
        Reply reply;
        reply.spooled = std::move(answer);
        return reply;
    }
    // The whole document and its journal row are one transaction: one flush a request. The
    // request is journalled before the answer is made (the document holds what it needs); the
    // answer goes to the reply as it is (no copy).
    // The answer's room, untouched until written: an answer that echoes a large request grows
    // into it without being copied to a larger room.
    std::string answer;
    // A request of 8 MiB reserves 10 MiB, though never more than wire::kMaxFrame; one below 1 MiB
    // reserves nothing.
    if (size >= kGrowRoomStep) answer.reserve(std::min(wire::kMaxFrame, size + size / 4));
    try {
        store.Transaction([&] {
            const int64_t row = journal();
            const int32_t status = HandleRequest(store, std::move(document), answer);
            store.JournalAnswer(row, answer, status);
        });
    } catch (const StoreError& e) {
        return {kRefusedCall, {}, std::string("The request could not be carried out: ") + e.what()};
    }
    return {0, std::move(answer), {}};
}

Reply Peer::ProcessRequest(const std::string& ticket, std::string& request)
{
    CompanyFile* store = Store(ticket);
    if (!store) return Refused(kNoSessionText);
    try {
        XmlDocument document = ParseRequest(request);
        const size_t size = request.size();
        // The request is let go once journalled.
        return Carry(*store, std::move(document), size, [&] {
            const int64_t row = store->JournalRequest(ticket, request);
            // Swapping with a temporary frees the memory at once, where clear() would usually keep
            // the room.
            std::string().swap(request);
            return row;
        });
    } catch (const RequestRefused&) {
        store->Journal(ticket, request, kParseErrorText, 20000);
        return Refused(kParseErrorText);
    } catch (const StoreError& e) {
        return {kRefusedCall, {}, std::string("The request could not be carried out: ") + e.what()};
    }
}

namespace {

// The peer's frame did not come whole: the call is given up.
struct FrameBroken {};

} // namespace

// Returns false when the frame broke off, and the caller then drops the connection. Returns true
// with reply set in all other cases, refusals included. The lock is not held while the text
// arrives, so a slow sender does not hold up other peers.
bool Peer::ProcessRequest(wire::FrameReader& frame, Reply& reply)
{
    // The fields: the ticket, the request's text (streamed), and any more (read and let go).
    uint32_t count = 0, size = 0;
    std::string ticket;
    if (!frame.ReadWord(count)) return false;
    if (count >= 1 && (!frame.ReadWord(size) || !frame.ReadText(ticket, size))) return false;
    // Reads past the fields from the given index on, then finishes the frame. With four fields,
    // rest(2) skips the third and fourth. Refusals go through it too, so that the next call is
    // read from its start.
    const auto rest = [&](uint32_t from) {
        uint32_t bytes = 0;
        for (uint32_t i = from; i < count; ++i)
            if (!frame.ReadWord(bytes) || !frame.Skip(bytes)) return false;
        return frame.Finish();
    };
    // Without a request text there is nothing to stream, so Call answers as for an empty request.
    // It takes the lock itself, which is why the lock is not held here.
    if (count < 2) {
        if (!rest(count)) return false;
        std::vector<std::string> fields{ticket};
        reply = Call(wire::kProcessRequest, fields);
        return true;
    }
    if (!frame.ReadWord(size)) return false;
    size_t left = size;
    std::string company;
    {
        std::lock_guard guard(m_package.m_lock);
        // Only the path is kept past this block, because the store pointer must not be used once
        // the lock is released.
        if (CompanyFile* store = Store(ticket)) company = store->Path();
    }
    if (company.empty()) {
        if (!frame.Skip(left) || !rest(2)) return false;
        reply = Refused(kNoSessionText);
        return true;
    }
    // The text goes to the parser as it comes, and to the spool for the journal.
    Spool spool(company);
    const auto more = [&](char* data, size_t most) -> size_t {
        if (left == 0) return 0;
        // Never asks for more than is left of this field, so the parser cannot read into the next
        // one. A read of 0 before the field's end means the frame broke off.
        const size_t n = frame.Read(data, std::min(most, left));
        if (n == 0) throw FrameBroken();
        left -= n;
        spool.Write(data, n);
        return n;
    };
    std::optional<XmlDocument> document;
    try {
        // Only a refusal is caught here, leaving document empty. FrameBroken passes through
        // ParseRequest to the outer handler.
        try {
            document = ParseRequest(more);
        } catch (const RequestRefused&) {
        }
        // What the parser left (all of a refused document's rest) is kept all the same.
        char buffer[65536];
        while (more(buffer, sizeof buffer) > 0) {
        }
    } catch (const FrameBroken&) {
        return false;
    }
    if (!rest(2)) return false;

    std::lock_guard guard(m_package.m_lock);
    // Looked up afresh, since the lock was released while the text was read.
    CompanyFile* store = Store(ticket);
    if (!store) {
        reply = Refused(kNoSessionText);
        return true;
    }
    // Write's outcome is not looked at piece by piece, so a failed spool shows up here, before
    // anything is journalled or carried out.
    if (spool.Error() != 0) {
        reply = {kRefusedCall, {}, std::string("The request could not be carried out: cannot keep the request beside ") +
                                       company + ": " + std::strerror(spool.Error())};
        return true;
    }
    try {
        if (!document) {
            store->Journal(ticket, spool.Pieces(), kParseErrorText, 20000);
            reply = Refused(kParseErrorText);
            return true;
        }
        reply = Carry(
            *store, std::move(*document), size, [&] { return store->JournalRequest(ticket, spool.Pieces()); }, true);
    } catch (const StoreError& e) {
        reply = {kRefusedCall, {}, std::string("The request could not be carried out: ") + e.what()};
    }
    return true;
}

// Ends whatever the peer left open. A connection that was closed properly is not counted as
// dropped, and a second call finds nothing more to do.
void Peer::Drop()
{
    std::lock_guard guard(m_package.m_lock);
    for (const std::string& ticket : m_tickets) m_package.m_sessions.erase(ticket);
    m_tickets.clear();
    if (m_package.m_sessions.empty()) m_package.m_openFile = m_package.m_fixedFile;
    if (m_connected) ++m_package.m_counts.dropped;
    m_connected = false;
}

namespace {

// The user id comes from the kernel, not from anything the peer sends. If it cannot be had, the
// answer is no.
bool SameUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

} // namespace

namespace {

// A reply whose value is in a spool, written in pieces read from it. A peer that stops reading
// keeps only this connection's thread waiting; one that goes away ends the write.
bool SendSpooled(int fd, Reply& reply)
{
    Spool& text = *reply.spooled;
    // The reply's size is announced before its bytes, so the spool must be complete by now.
    wire::StreamedReply out(fd, reply.hr, text.Size(), reply.description);
    if (!out.Begin()) return false;
    std::vector<char> piece(CompanyFile::kPieceBytes);
    try {
        for (size_t at = 0, n; (n = text.ReadAt(piece.data(), piece.size(), at)) > 0; at += n)
            if (!out.Put(piece.data(), n)) return false;
    } catch (const StoreError&) {
        return false;
    }
    reply.spooled.reset();
    return out.Finish();
}

} // namespace

void ServePeer(Package& package, int fd)
{
    {
        Peer peer(package);
        std::string frame;
        std::vector<std::string> fields;
        // A call is carried out once its frame has come whole: a peer that stops inside one is
        // dropped with nothing done. A request's text is read and kept in pieces as it comes.
        for (;;) {
            // A new reader for each call, with 65536 bytes allowed beyond the largest request for
            // the rest of the frame.
            wire::FrameReader in(fd, kMaxRequestBytes + 65536);
            char method = 0;
            if (!in.ReadExactly(&method, 1)) break;
            Reply reply;
            if (static_cast<uint8_t>(method) == wire::kProcessRequest) {
                if (!peer.ProcessRequest(in, reply)) break;
            } else {
                frame.clear();
                if (!in.ReadRest(frame) || !wire::UnpackFieldsTaking(frame, 0, fields)) break;
                reply = peer.Call(static_cast<uint8_t>(method), fields);
                fields.clear();
            }
            if (!(reply.spooled ? SendSpooled(fd, reply) : wire::WriteReply(fd, reply.hr, reply.value, reply.description)))
                break;
        }
    }
    ::close(fd);
}

namespace {

// The socket's folder: made 0700 when missing; an existing one must be ours and closed to others.
bool PrepareFolder(const std::string& folder, std::string& error)
{
    struct stat st{};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR
    // test below.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (::mkdir(folder.c_str(), 0700) != 0 || ::lstat(folder.c_str(), &st) != 0) {
            error = "cannot make " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    // Any permission for group or others refuses the folder: 0750 & 077 leaves 050, while 0700
    // leaves 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        error = folder + " must be a folder of this user that no one else may enter (mode 0700)";
        return false;
    }
    return true;
}

} // namespace

// Returns only on failure, with 1 and the reason in error; otherwise it accepts connections for as
// long as the process lives.
int Serve(const ServiceOptions& options, std::string& error)
{
    const std::string& path = options.socketPath;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "socket path is empty or too long";
        return 1;
    }
    size_t slash = path.rfind('/');
    // "/a/b/sock" gives "/a/b", "/sock" gives "/", and a bare "sock" gives the current folder.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!PrepareFolder(folder, error)) return 1;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return 1;
        }
        ::unlink(path.c_str()); // a socket left behind by an earlier service
    }
    if (!options.openFile.empty()) {
        // Opened and let go at once, so that an unusable file stops the service at its start
        // instead of at the first session.
        try {
            CompanyFile::Open(options.openFile);
        } catch (const StoreError& e) {
            error = e.what();
            return 1;
        }
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket file, and this mask limits it to 0600 from its first moment. The
    // mask belongs to the whole process, so it is put back straight after, before any peer's
    // thread starts.
    mode_t previous = ::umask(0177);
    bool bound = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 16) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        if (listener >= 0) ::close(listener);
        return 1;
    }
    // Static because the detached threads hold a reference to it and may still run after Serve
    // returns.
    static Package package(options.openFile, options.program);
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted wait, or a peer gone before it was accepted, says nothing about the
            // listener, so the loop goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            error = std::string("accept: ") + std::strerror(errno);
            return 1;
        }
        if (!SameUser(fd)) {
            ::close(fd);
            continue;
        }
        // std::thread copies its arguments, so std::ref is needed to share the one package. From
        // here the thread owns fd and closes it.
        std::thread(ServePeer, std::ref(package), fd).detach();
    }
}

} // namespace platform::qbxmlrp
