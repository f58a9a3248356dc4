/*
 * Carries calls and replies over a local stream socket as frames. A frame is a run of chunks, each
 * led by a four-byte word that holds its size and a flag for more to follow; joined, the chunks
 * hold a method byte or result code and then a counted list of length-led fields. Everything
 * written passes through ChunkWriter, whether from a whole text or from a StreamedFrame fed piece
 * by piece. Reading goes either into one string or through FrameReader in pieces. When bounds are
 * given, Ready does the waiting for both directions, and a failure in mid-frame leaves the stream
 * out of step, so the connection cannot carry another frame.
 */
#include "platform/qbxmlrp/Wire.h"
#include "platform/qbxmlrp/Room.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::qbxmlrp::wire {

namespace {

// Lowest byte first, whatever the machine's own order: 258 goes out as 02 01 00 00.
void PutLength(std::string& out, uint32_t n)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

uint32_t GetLength(const char* p)
{
    uint32_t n = 0;
    // Without the step through unsigned char, a byte of 0x80 or more would be sign-extended and
    // fill the higher bytes with ones.
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return n;
}

// Waits until fd is ready for events, at most ms milliseconds (no bound when ms <= 0) and not past
// deadline (when set); false when the time passed with nothing, or the bounds' cancelFd became
// ready, noted in *timedOut.
bool Ready(int fd, short events, int64_t ms, const AnswerBounds* bounds, bool* timedOut,
           std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
{
    const int cancelFd = bounds ? bounds->cancelFd : -1;
    // With nothing to bound or cancel, the blocking call that follows does the waiting itself.
    if (ms <= 0 && !deadline && cancelFd < 0) return true;
    const auto now = std::chrono::steady_clock::now();
    // The largest time point stands for no end; it must not reach the subtraction below, hence the
    // bounded flag.
    auto until = ms > 0 ? now + std::chrono::milliseconds(ms) : std::chrono::steady_clock::time_point::max();
    if (deadline && *deadline < until) until = *deadline;
    const bool bounded = until != std::chrono::steady_clock::time_point::max();
    for (;;) {
        // Rounded up, so that a wait that ends has reached its time.
        const auto left = bounded ? std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                                        .count()
                                  : int64_t{-1};
        // Checked before the poll, so a deadline already past fails even when fd has data waiting.
        if (bounded && left <= 0) {
            if (timedOut) *timedOut = true;
            return false;
        }
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int n = ::poll(p, cancelFd >= 0 ? 2 : 1, bounded ? static_cast<int>(std::min<int64_t>(left, INT32_MAX)) : -1);
        // An interrupted or empty poll decides nothing; the next round works out the time left and
        // ends the wait if it is over.
        if ((n < 0 && errno == EINTR) || n == 0) continue;
        // Looked at before fd, so a cancel wins when both are ready. The caller sees it as a
        // timeout.
        if (cancelFd >= 0 && p[1].revents != 0) {
            if (timedOut) *timedOut = true;
            return false;
        }
        // Readiness, or an error or hang-up the call that follows reports.
        return true;
    }
}

// Writes all of data; with bounds, no wait for room may reach bounds->idleMs, nor pass deadline
// when it is set.
bool WriteAll(int fd, const char* data, size_t size, const AnswerBounds* bounds, bool* timedOut,
              std::optional<std::chrono::steady_clock::time_point> deadline)
{
    while (size > 0) {
        if (bounds && !Ready(fd, POLLOUT, bounds->idleMs, bounds, timedOut, deadline)) return false;
        // With an idle bound the send must not block, or it could wait for room beyond the bound;
        // it takes what fits and the loop returns to Ready. MSG_NOSIGNAL turns a vanished peer
        // into an error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | (bounds && bounds->idleMs > 0 ? MSG_DONTWAIT : 0));
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads size bytes; with bounds, the first within firstMs (when not 0, else idleMs) and each
// further one within bounds->idleMs of the one before, all before deadline when it is set.
bool ReadAll(int fd, char* data, size_t size, const AnswerBounds* bounds, int64_t firstMs, bool* timedOut,
             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
{
    while (size > 0) {
        if (bounds && !Ready(fd, POLLIN, firstMs > 0 ? firstMs : bounds->idleMs, bounds, timedOut, deadline))
            return false;
        // The longer or shorter first wait holds for one read only; from here on idleMs applies.
        firstMs = 0;
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the peer closed before all the bytes came, which is as much a failure as
        // an error.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// A count, then each field led by its length. The single field "ab" packs into 4 + 4 + 2 = 10
// bytes.
std::string PackFields(const std::vector<std::string>& fields)
{
    std::string out;
    PutLength(out, static_cast<uint32_t>(fields.size()));
    for (const std::string& field : fields) {
        PutLength(out, static_cast<uint32_t>(field.size()));
        out += field;
    }
    return out;
}

namespace {

// Where each field of a list packed at from starts and ends; false when payload is not a whole
// field list.
bool FieldBounds(const std::string& payload, size_t from, std::vector<std::pair<size_t, size_t>>& bounds)
{
    bounds.clear();
    if (payload.size() < from + 4) return false;
    uint32_t count = GetLength(payload.data() + from);
    size_t at = from + 4;
    // Each field takes at least its four length bytes, so 12 remaining bytes can hold 3 fields at
    // most. A larger count is refused before the loop starts.
    if (count > (payload.size() - at) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (payload.size() - at < 4) return false;
        uint32_t size = GetLength(payload.data() + at);
        at += 4;
        // Compared with what is left rather than by adding to at, so a huge length cannot wrap
        // round.
        if (size > payload.size() - at) return false;
        // The pair is an offset into payload and a length, not an end offset.
        bounds.emplace_back(at, size);
        at += size;
    }
    // Bytes left over after the last field make the whole list invalid.
    return at == payload.size();
}

} // namespace

bool UnpackFields(const std::string& payload, size_t from, std::vector<std::string>& fields)
{
    fields.clear();
    std::vector<std::pair<size_t, size_t>> bounds;
    if (!FieldBounds(payload, from, bounds)) return false;
    for (const auto& [at, size] : bounds) fields.emplace_back(payload, at, size);
    return true;
}

// Copies every field but the last, which takes over the payload's own memory, so a large text
// should be packed last. On success payload is left empty; on failure it is untouched.
bool UnpackFieldsTaking(std::string& payload, size_t from, std::vector<std::string>& fields)
{
    fields.clear();
    std::vector<std::pair<size_t, size_t>> bounds;
    if (!FieldBounds(payload, from, bounds)) return false;
    // An empty list is valid but has no last field to move.
    if (bounds.empty()) {
        payload.clear();
        return true;
    }
    for (size_t i = 0; i + 1 < bounds.size(); ++i) fields.emplace_back(payload, bounds[i].first, bounds[i].second);
    // The last field is the payload's tail: moved to the front of the payload's own room.
    payload.erase(0, bounds.back().first);
    payload.resize(bounds.back().second);
    fields.push_back(std::move(payload));
    payload.clear();
    return true;
}

// The list starts after the method byte, so a reader unpacks it from offset 1.
std::string PackCall(Method method, const std::vector<std::string>& fields)
{
    return std::string(1, static_cast<char>(method)) + PackFields(fields);
}

std::string PackReply(int32_t hr, const std::string& value, const std::string& description)
{
    std::string out;
    PutLength(out, static_cast<uint32_t>(hr));
    return out + PackFields({value, description});
}

// The list starts at offset 4, behind the result code, and must have exactly two fields. The
// outputs change only on success.
bool UnpackReply(const std::string& payload, int32_t& hr, std::string& value, std::string& description)
{
    std::vector<std::string> fields;
    if (payload.size() < 4 || !UnpackFields(payload, 4, fields) || fields.size() != 2) return false;
    hr = static_cast<int32_t>(GetLength(payload.data()));
    value = fields[0];
    description = fields[1];
    return true;
}

bool UnpackReplyTaking(std::string& payload, int32_t& hr, std::string& value, std::string& description)
{
    std::vector<std::pair<size_t, size_t>> bounds;
    if (payload.size() < 4 || !FieldBounds(payload, 4, bounds) || bounds.size() != 2) return false;
    hr = static_cast<int32_t>(GetLength(payload.data()));
    // Copied out first, since the erase below shifts the text that these offsets point into.
    description.assign(payload, bounds[1].first, bounds[1].second);
    payload.erase(0, bounds[0].first);
    payload.resize(bounds[0].second);
    // Here the first field takes over the payload's memory, as the value is the one that may be
    // large.
    value = std::move(payload);
    payload.clear();
    return true;
}

namespace {

// Writes one frame as chunks of at most kMaxChunk bytes: what is put is gathered in a buffer of
// one chunk, sent when full and more follows, and the rest as the last chunk at Finish.
class ChunkWriter {
public:
    // size: the frame's bytes, for the room of its first chunk and the bound on writing it whole.
    ChunkWriter(int fd, size_t size, const AnswerBounds* bounds, bool* timedOut)
        : m_fd(fd), m_bounds(bounds), m_timedOut(timedOut)
    {
        m_chunk.reserve(4 + std::min<size_t>(size, kMaxChunk));
        // The first four bytes stay reserved for the chunk's word, which is known only at Send;
        // word and content then go out together.
        m_chunk.resize(4);
        // A peer that takes a byte now and then never renews the bound on the whole frame.
        if (bounds && bounds->writeWholeMs > 0)
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteWholeMs(*bounds, size));
    }
    bool Put(const char* data, size_t size)
    {
        while (size > 0) {
            // A full chunk waits until another byte comes, because only then is it known not to be
            // the last. A frame of exactly kMaxChunk bytes thus goes out as one chunk, and no
            // empty chunk is ever flagged as having more behind it.
            if (m_chunk.size() == 4 + kMaxChunk && !Send(kMoreChunks)) return false;
            const size_t step = std::min(size, 4 + kMaxChunk - m_chunk.size());
            m_chunk.append(data, step);
            data += step;
            size -= step;
        }
        return true;
    }
    bool Put(const std::string& text) { return Put(text.data(), text.size()); }
    bool PutLength(uint32_t n)
    {
        char bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return Put(bytes, 4);
    }
    // Sends even when nothing is gathered, since the reader needs a chunk without the flag to see
    // the end.
    bool Finish() { return Send(0); }

private:
    bool Send(uint32_t flag)
    {
        // The flag shares the word with the size, so kMaxChunk has to stay below the flag's bit.
        const uint32_t word = static_cast<uint32_t>(m_chunk.size() - 4) | flag;
        for (int i = 0; i < 4; ++i) m_chunk[static_cast<size_t>(i)] = static_cast<char>((word >> (8 * i)) & 0xFF);
        const bool sent = WriteAll(m_fd, m_chunk.data(), m_chunk.size(), m_bounds, m_timedOut, m_deadline);
        // Shrinks the length but keeps the memory, so the next chunk reuses it.
        m_chunk.resize(4);
        return sent;
    }

    int m_fd;
    // Borrowed, like m_timedOut: both must stay alive until the frame is finished.
    const AnswerBounds* m_bounds;
    bool* m_timedOut;
    // One end for the whole frame, set at construction; empty when there is no such bound.
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::string m_chunk;
};

// Must count just as the packing does: four bytes for the count and four before each field.
template <class Field>
size_t FieldsSize(const std::vector<Field>& fields)
{
    size_t size = 4;
    for (const Field& field : fields) size += 4 + field.size();
    return size;
}

bool PutFields(ChunkWriter& out, const std::vector<std::string_view>& fields)
{
    if (!out.PutLength(static_cast<uint32_t>(fields.size()))) return false;
    for (std::string_view field : fields)
        if (!out.PutLength(static_cast<uint32_t>(field.size())) || !out.Put(field.data(), field.size())) return false;
    return true;
}

} // namespace

size_t CallSize(const std::vector<std::string_view>& fields) { return 1 + FieldsSize(fields); }

int64_t WriteWholeMs(const AnswerBounds& bounds, size_t frameBytes)
{
    if (bounds.writeWholeMs <= 0) return 0;
    return bounds.writeWholeMs + bounds.wholeMsPerMiB * static_cast<int64_t>(frameBytes >> 20);
}

bool WriteFrame(int fd, const std::string& payload, const AnswerBounds* bounds, bool* timedOut)
{
    // Refused before the first byte goes out, so the connection is still usable.
    if (payload.size() > kMaxFrame) return false;
    ChunkWriter out(fd, payload.size(), bounds, timedOut);
    return out.Put(payload) && out.Finish();
}

bool WriteCall(int fd, Method method, const std::vector<std::string_view>& fields, const AnswerBounds* bounds,
               bool* timedOut)
{
    const size_t size = CallSize(fields);
    if (size > kMaxFrame) return false;
    ChunkWriter out(fd, size, bounds, timedOut);
    const char byte = static_cast<char>(method);
    return out.Put(&byte, 1) && PutFields(out, fields) && out.Finish();
}

bool WriteReply(int fd, int32_t hr, const std::string& value, const std::string& description,
                const AnswerBounds* bounds, bool* timedOut)
{
    const std::vector<std::string> heads{{}, description};
    const size_t size = 4 + FieldsSize(heads) + value.size();
    if (size > kMaxFrame) return false;
    ChunkWriter out(fd, size, bounds, timedOut);
    return out.PutLength(static_cast<uint32_t>(hr)) && out.PutLength(2) &&
           out.PutLength(static_cast<uint32_t>(value.size())) && out.Put(value) &&
           out.PutLength(static_cast<uint32_t>(description.size())) && out.Put(description) && out.Finish();
}

bool ReadFrame(int fd, std::string& payload, size_t maxBytes, const AnswerBounds* bounds, bool* timedOut)
{
    payload.clear();
    // The room grows with what arrives: a length alone never takes memory.
    constexpr size_t kStep = size_t{1} << 20;
    int64_t firstMs = bounds ? bounds->startMs : 0;
    // The whole answer's bound: a peer that keeps sending a byte now and then never renews it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (bounds && bounds->wholeMs > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds->wholeMs);
    for (;;) {
        char head[4];
        if (!ReadAll(fd, head, 4, bounds, firstMs, timedOut, deadline)) return false;
        firstMs = 0;
        const uint32_t word = GetLength(head);
        const bool more = (word & kMoreChunks) != 0;
        const size_t size = word & ~kMoreChunks;
        // What is held never exceeds maxBytes, so the subtraction cannot wrap; this check keeps it
        // so for the next chunk.
        if (size > maxBytes - payload.size()) return false;
        // Each announced chunk lengthens the deadline by its whole MiBs; a chunk below one MiB
        // adds nothing.
        if (deadline) *deadline += std::chrono::milliseconds(bounds->wholeMsPerMiB * static_cast<int64_t>(size >> 20));
        // A chunk of nothing ends the frame or is no chunk at all.
        if (more && size == 0) return false;
        const size_t end = payload.size() + size;
        while (payload.size() < end) {
            const size_t at = payload.size(), step = std::min<size_t>(kStep, end - at);
            // The room grows without the frame being held twice.
            if (payload.capacity() < at + step) GrowRoom(payload, std::min(maxBytes, std::max(2 * at, at + step)));
            // The string is made longer before the read, so a failure leaves unfilled bytes at its
            // end; payload means nothing after false.
            payload.resize(at + step);
            if (!ReadAll(fd, payload.data() + at, step, bounds, 0, timedOut, deadline)) return false;
        }
        if (!more) return true;
    }
}

// --- Reading a frame in pieces ---

FrameReader::FrameReader(int fd, size_t maxBytes, const AnswerBounds* bounds, bool* timedOut)
    : m_fd(fd), m_maxBytes(maxBytes), m_bounds(bounds), m_timedOut(timedOut), m_firstMs(bounds ? bounds->startMs : 0)
{
    if (bounds && bounds->wholeMs > 0)
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds->wholeMs);
}

// Called only when the current chunk is used up, so m_taken then covers every byte announced so
// far and the limit applies to the frame as a whole.
bool FrameReader::NextChunk()
{
    char head[4];
    if (!ReadAll(m_fd, head, 4, m_bounds, m_firstMs, m_timedOut, m_deadline)) return false;
    m_firstMs = 0;
    const uint32_t word = GetLength(head);
    m_more = (word & kMoreChunks) != 0;
    const size_t size = word & ~kMoreChunks;
    if (size > m_maxBytes - m_taken) return false;
    if (m_deadline) *m_deadline += std::chrono::milliseconds(m_bounds->wholeMsPerMiB * static_cast<int64_t>(size >> 20));
    // A chunk of nothing ends the frame or is no chunk at all.
    if (m_more && size == 0) return false;
    m_left = size;
    return true;
}

// Returns 0 at the frame's end, on failure and for a size of 0; m_ended and m_failed tell the
// first two apart. A failure is final.
size_t FrameReader::Read(char* data, size_t size)
{
    if (m_failed || size == 0) return 0;
    // Passes on to the next chunk. An empty last chunk comes round once more and ends the frame.
    while (m_left == 0) {
        if (!m_more) {
            m_ended = true;
            return 0;
        }
        if (!NextChunk()) {
            m_failed = true;
            return 0;
        }
    }
    // Never asks beyond this chunk, or the next chunk's word would be taken for content.
    size = std::min(size, m_left);
    // What has come, at least a byte: a piece never waits for more than the connection holds.
    if (m_bounds && !Ready(m_fd, POLLIN, m_bounds->idleMs, m_bounds, m_timedOut, m_deadline)) {
        m_failed = true;
        return 0;
    }
    ssize_t n;
    do n = ::recv(m_fd, data, size, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_failed = true;
        return 0;
    }
    m_left -= static_cast<size_t>(n);
    m_taken += static_cast<size_t>(n);
    // Noted with the last byte itself, so ReadRest can stop without another read.
    if (m_left == 0 && !m_more) m_ended = true;
    return static_cast<size_t>(n);
}

// A frame that ends early fails here too, and the bytes already read are gone from the stream.
bool FrameReader::ReadExactly(char* data, size_t size)
{
    while (size > 0) {
        const size_t n = Read(data, size);
        if (n == 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

bool FrameReader::ReadWord(uint32_t& word)
{
    char bytes[4];
    if (!ReadExactly(bytes, 4)) return false;
    word = GetLength(bytes);
    return true;
}

// Appends to what text holds, in steps of a MiB: 2.5 MiB comes as 1, 1 and 0.5.
bool FrameReader::ReadText(std::string& text, size_t size)
{
    // The room grows with what arrives: a length alone never takes memory.
    constexpr size_t kStep = size_t{1} << 20;
    const size_t end = text.size() + size;
    while (text.size() < end) {
        const size_t at = text.size(), step = std::min(kStep, end - at);
        if (text.capacity() < at + step) GrowRoom(text, std::max(2 * at, at + step));
        text.resize(at + step);
        if (!ReadExactly(text.data() + at, step)) {
            // Drops the step that did not come whole; earlier steps stay in text.
            text.resize(at);
            return false;
        }
    }
    return true;
}

bool FrameReader::ReadRest(std::string& text)
{
    constexpr size_t kStep = size_t{1} << 20;
    while (!m_ended) {
        // Room for the rest of the chunk (a MiB at most), or a little when the next is still to come.
        const size_t at = text.size(), want = std::min(kStep, m_left > 0 ? m_left : size_t{4096});
        if (text.capacity() - at < want) GrowRoom(text, std::max(2 * at, at + want));
        text.resize(at + want);
        const size_t n = Read(text.data() + at, want);
        text.resize(at + n);
        // Nothing read is fine when an empty last chunk ended the frame, and a failure otherwise.
        if (n == 0 && !m_ended) return false;
    }
    return true;
}

// Confirms that the content was read to its end. The last chunk may still be on its way and be
// empty, so its word is fetched here; unread content gives false.
bool FrameReader::Finish()
{
    if (m_failed) return false;
    while (m_left == 0 && m_more) {
        if (!NextChunk()) {
            m_failed = true;
            return false;
        }
    }
    m_ended = m_left == 0;
    return m_ended;
}

// Reads and discards, as a socket cannot be moved forward otherwise.
bool FrameReader::Skip(size_t size)
{
    char buffer[65536];
    while (size > 0) {
        const size_t n = Read(buffer, std::min(size, sizeof buffer));
        if (n == 0) return false;
        size -= n;
    }
    return true;
}

// A variable that is set but empty counts as unset. The last choice carries the user id, so that
// users do not share a path.
std::string DefaultSocketPath()
{
    if (const char* path = std::getenv("TOLVANE_QBXMLRP_SOCKET"); path && *path) return path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/tolvane/qbxmlrp.sock";
    return "/tmp/tolvane-" + std::to_string(::getuid()) + "/qbxmlrp.sock";
}

namespace {

// Both written by Refuse and looked for by RefusedPeer, which is how a caller tells a refusal from
// an ordinary failure to connect.
constexpr const char* kRefusedPrefix = "Refused to connect to the request processor at ";

int Refuse(std::string* error, const std::string& text)
{
    if (error) *error = kRefusedPrefix + text;
    return -1;
}

} // namespace

bool RefusedPeer(const std::string& error) { return error.starts_with(kRefusedPrefix); }

// Returns a connected descriptor that the caller must close, or -1 with the reason in error if one
// is given. The folder is checked before connecting and the peer's user after it, so no call is
// sent until both have passed.
int Connect(const std::string& path, std::string* error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that just fills sun_path is refused as well, as the closing zero needs a byte.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        if (error) *error = "The request processor's socket path is empty or too long: " + path;
        return -1;
    }
    // The folder decides who may put a socket there: it must be ours, no link, closed to others.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st{};
    // Looks at the entry itself without following a link, so a link fails the folder test below.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (error) *error = "The request processor's folder " + folder + " is missing: " + std::strerror(errno);
        return -1;
    }
    // Any right for group or others refuses the folder: mode 0750 leaves 050 under the mask.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return Refuse(error, path + ": its folder " + folder +
                                 " must be a folder of this user that no one else may enter (mode 0700).");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("Cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The message is built before the close, which could change errno.
        if (error) *error = "Cannot connect to " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, so they do not depend on anything the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return Refuse(error, path + ": the process listening there runs as another user.");
    }
    return fd;
}

// --- Writing a frame as its large field is made ---------------------------------------------------

struct StreamedFrame::Writer {
    ChunkWriter out;
};

// The sizes are taken from m_head and m_tail because the parameters have been moved from by then.
// Both members must therefore be declared before m_frameBytes.
StreamedFrame::StreamedFrame(int fd, std::string head, size_t fieldBytes, std::string tail,
                             const AnswerBounds* bounds, bool* timedOut)
    : m_fd(fd), m_head(std::move(head)), m_tail(std::move(tail)), m_fieldBytes(fieldBytes),
      m_frameBytes(m_head.size() + fieldBytes + m_tail.size()), m_bounds(bounds), m_timedOut(timedOut)
{
}

// Defined here, where Writer is a complete type that its owning pointer can delete.
StreamedFrame::~StreamedFrame() = default;

// Works once per frame, and has to succeed before Put. The head is only gathered, and goes out
// when a chunk fills or at Finish.
bool StreamedFrame::Begin()
{
    if (m_frameBytes > kMaxFrame || m_writer) return false;
    m_writer = std::make_unique<Writer>(Writer{ChunkWriter(m_fd, m_frameBytes, m_bounds, m_timedOut)});
    m_writeFailed = !m_writer->out.Put(m_head);
    return !m_writeFailed;
}

bool StreamedFrame::Put(const char* data, size_t size)
{
    if (!m_writer || m_writeFailed || m_refused) return false;
    // The field's length already stands in the head, so surplus bytes cannot be sent. None of this
    // piece goes out, and the frame stays refused.
    if (size > m_fieldBytes - m_put) {
        m_refused = true;
        return false;
    }
    m_put += size;
    if (!m_writer->out.Put(data, size)) m_writeFailed = true;
    return !m_writeFailed;
}

bool StreamedFrame::Finish()
{
    // A field that came short fails here and the last chunk is never sent, so the reader cannot
    // take the frame for a whole one.
    if (!m_writer || m_writeFailed || m_refused || m_put != m_fieldBytes) return false;
    if (!m_writer->out.Put(m_tail) || !m_writer->out.Finish()) m_writeFailed = true;
    return !m_writeFailed;
}

namespace {

std::string CallHead(Method method, const std::vector<std::string_view>& heads, size_t lastBytes)
{
    std::string head(1, static_cast<char>(method));
    // Counts the last field too, whose length closes the head and whose bytes follow through Put.
    // One head field "t1" gives 1 + 4 + 4 + 2 + 4 = 15 bytes.
    PutLength(head, static_cast<uint32_t>(heads.size() + 1));
    for (std::string_view field : heads) {
        PutLength(head, static_cast<uint32_t>(field.size()));
        head += field;
    }
    PutLength(head, static_cast<uint32_t>(lastBytes));
    return head;
}

// Always 12 bytes: the result code, the count of two fields and the value's length.
std::string ReplyHead(int32_t hr, size_t valueBytes)
{
    std::string head;
    PutLength(head, static_cast<uint32_t>(hr));
    PutLength(head, 2);
    PutLength(head, static_cast<uint32_t>(valueBytes));
    return head;
}

std::string ReplyTail(const std::string& description)
{
    std::string tail;
    PutLength(tail, static_cast<uint32_t>(description.size()));
    return tail + description;
}

} // namespace

// The streamed field is the last one, so the tail is empty.
StreamedCall::StreamedCall(int fd, Method method, const std::vector<std::string_view>& heads, size_t lastBytes,
                           const AnswerBounds* bounds, bool* timedOut)
    : StreamedFrame(fd, CallHead(method, heads, lastBytes), lastBytes, {}, bounds, timedOut)
{
}

// The description follows the value on the wire but is packed here, so it must be settled before
// the value is streamed.
StreamedReply::StreamedReply(int fd, int32_t hr, size_t valueBytes, const std::string& description,
                             const AnswerBounds* bounds, bool* timedOut)
    : StreamedFrame(fd, ReplyHead(hr, valueBytes), valueBytes, ReplyTail(description), bounds, timedOut)
{
}

} // namespace platform::qbxmlrp::wire
