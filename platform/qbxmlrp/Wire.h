// What the request-processor component and the service say to each other over the Unix-domain
// socket: frames, each sent as one or more chunks of a 32-bit little-endian word and bytes. The
// word's low 31 bits are the chunk's length; its top bit (kMoreChunks) says that the frame goes on
// in the next chunk. A frame of one chunk is a plain length and payload. A call is a method byte
// and text fields; a reply is an HRESULT and text fields (the out value, then the failure's
// description). Writers send chunks of at most kMaxChunk bytes, taken straight from the fields, so
// that a large request never needs a second whole copy to go out.
#pragma once

#include "platform/qbxmlrp/Limits.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::qbxmlrp::wire {

enum Method : uint8_t {
    kProcessRequest = 1,
    kOpenConnection,
    kCloseConnection,
    kBeginSession,
    kEndSession,
    kGetCurrentCompanyFileName,
    kMajorVersion,
    kMinorVersion,
    // The service's connection counts (tests): opened, closed, dropped while open, open sessions.
    kStatistics,
};

// Frames larger than this are refused by either side: a request of the service's largest size
// with its fields, or an answer that echoes one (with the ids of its lines).
inline constexpr size_t kMaxFrame = kMaxRequestBytes + kMaxRequestBytes / 4;
// The most bytes a writer puts in one chunk, and the flag of a chunk that the frame goes on after.
inline constexpr uint32_t kMaxChunk = 1024u * 1024;
inline constexpr uint32_t kMoreChunks = 0x80000000u;

std::string PackFields(const std::vector<std::string>& fields);
// False when the payload is not a whole field list.
bool UnpackFields(const std::string& payload, size_t from, std::vector<std::string>& fields);
// The same, taking the payload's room for its last field (no copy of it); payload is left empty
// when the list unpacks, and as it was when not.
bool UnpackFieldsTaking(std::string& payload, size_t from, std::vector<std::string>& fields);

// A call's payload, and a reply's.
std::string PackCall(Method method, const std::vector<std::string>& fields);
std::string PackReply(int32_t hr, const std::string& value, const std::string& description);
bool UnpackReply(const std::string& payload, int32_t& hr, std::string& value, std::string& description);
// The same, the value taking the payload's room (payload is left empty when the reply unpacks).
bool UnpackReplyTaking(std::string& payload, int32_t& hr, std::string& value, std::string& description);

// How long a side waits for the other, in milliseconds (0: for ever). startMs: from the end of a
// call to the first byte of its answer; idleMs: between any two bytes after that, and for room to
// write the next ones. wholeMs: from the start of reading to the answer's last byte, however its
// bytes are spread, with wholeMsPerMiB more for each MiB the answer's chunks announce. writeWholeMs:
// from the start of writing a frame to its last byte, with wholeMsPerMiB more for each MiB of the
// frame (WriteWholeMs), however slowly the peer takes it. cancelFd, when not -1: a descriptor whose
// readiness ends any wait at once (as a passed bound does).
struct AnswerBounds {
    int64_t startMs = 0;
    int64_t idleMs = 0;
    int64_t wholeMs = 0;
    int64_t wholeMsPerMiB = 0;
    int64_t writeWholeMs = 0;
    int cancelFd = -1;
};

// With bounds, a wait that passes its bound ends the frame (false) and sets *timedOut.
bool WriteFrame(int fd, const std::string& payload, const AnswerBounds* bounds = nullptr, bool* timedOut = nullptr);
// A call's frame (PackCall's payload) and a reply's (PackReply's), written in chunks straight from
// the fields, which are views: a call never copies the text it carries. False, with nothing sent,
// for a frame larger than kMaxFrame.
bool WriteCall(int fd, Method method, const std::vector<std::string_view>& fields,
               const AnswerBounds* bounds = nullptr, bool* timedOut = nullptr);
bool WriteReply(int fd, int32_t hr, const std::string& value, const std::string& description,
                const AnswerBounds* bounds = nullptr, bool* timedOut = nullptr);
// The bytes of a call's frame: its method byte and packed fields.
size_t CallSize(const std::vector<std::string_view>& fields);
// The bound on writing a frame of frameBytes whole (0: none).
int64_t WriteWholeMs(const AnswerBounds& bounds, size_t frameBytes);
// Reads one frame of at most maxBytes, whatever its chunks. False for a broken or too large frame,
// a chunk of nothing that says more follow, or a connection that ends inside the frame.
bool ReadFrame(int fd, std::string& payload, size_t maxBytes = kMaxFrame, const AnswerBounds* bounds = nullptr,
               bool* timedOut = nullptr);

// --- Reading a frame in pieces ---

// One frame read as it comes, its payload given out in pieces and never held whole: the same
// chunks, limit and bounds as ReadFrame (the whole bound from the first read, with its allowance
// for each MiB the chunks announce). Once a read fails (a broken or too large frame, a connection
// that ends inside it, a bound passed: *timedOut set as ReadFrame sets it) every read after fails.
class FrameReader {
public:
    explicit FrameReader(int fd, size_t maxBytes = kMaxFrame, const AnswerBounds* bounds = nullptr,
                         bool* timedOut = nullptr);
    // Up to size bytes of the payload into data: how many came, 0 at the frame's end or on failure.
    size_t Read(char* data, size_t size);
    // Exactly size bytes, false when the frame ends first or the read fails.
    bool ReadExactly(char* data, size_t size);
    // A little-endian word of the payload.
    bool ReadWord(uint32_t& word);
    // size bytes appended to text, its room growing with what arrives.
    bool ReadText(std::string& text, size_t size);
    // size bytes read and let go; false as ReadExactly.
    bool Skip(size_t size);
    // The rest of the payload appended to text; false when the frame does not come whole.
    bool ReadRest(std::string& text);
    // Whether the payload has no byte left: the frame came whole and was read to its end.
    bool Finish();
    // Whether the frame has come whole (its last chunk read to the end), and whether a read failed.
    bool Ended() const { return m_ended; }
    bool Failed() const { return m_failed; }
    // The payload's bytes given out so far.
    size_t Taken() const { return m_taken; }

private:
    bool NextChunk();

    int m_fd;
    size_t m_maxBytes;
    const AnswerBounds* m_bounds;
    bool* m_timedOut;
    int64_t m_firstMs;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    size_t m_left = 0;   // of the chunk being read
    size_t m_taken = 0;
    bool m_more = true;  // whether a chunk's word is still to come
    bool m_ended = false;
    bool m_failed = false;
};

// TOLVANE_QBXMLRP_SOCKET, else $XDG_RUNTIME_DIR/tolvane/qbxmlrp.sock (/tmp/tolvane-<uid> without
// a runtime folder).
std::string DefaultSocketPath();

// A connected stream socket to path, or -1 with the reason in error (when given). The socket's
// folder must be this user's and closed to others (no access for group or others), and the
// process listening must run as this user; anything else is refused before a byte is sent.
int Connect(const std::string& path, std::string* error = nullptr);
// Whether Connect's failure was a refusal of the folder or the listener, not a missing service.
bool RefusedPeer(const std::string& error);

// --- Writing a frame as its large field is made ---------------------------------------------------

// A frame with one field, of fieldBytes announced before it, put as it is made and written in chunks
// as WriteCall writes them: the field is never held whole. Begin writes what comes before it (false,
// with nothing sent, for a frame larger than kMaxFrame); Put is false once a write failed or a wait
// passed its bound (noted in *timedOut), and for bytes past fieldBytes; Finish writes what follows
// the field and ends the frame, false unless exactly fieldBytes were put. A frame left unfinished is
// broken: the connection must be closed, and the peer never carries it out.
class StreamedFrame {
public:
    ~StreamedFrame();
    StreamedFrame(const StreamedFrame&) = delete;
    StreamedFrame& operator=(const StreamedFrame&) = delete;
    bool Begin();
    bool Put(const char* data, size_t size);
    bool Finish();
    // The frame's bytes, as CallSize counts them for a call.
    size_t FrameBytes() const { return m_frameBytes; }
    // Whether a write to the connection failed (not a refusal of the caller's bytes).
    bool WriteFailed() const { return m_writeFailed; }

protected:
    // head: the frame's bytes up to the field's length word; tail: those after the field.
    StreamedFrame(int fd, std::string head, size_t fieldBytes, std::string tail, const AnswerBounds* bounds,
                  bool* timedOut);

private:
    struct Writer;
    int m_fd;
    std::string m_head, m_tail;
    size_t m_fieldBytes, m_put = 0, m_frameBytes;
    const AnswerBounds* m_bounds;
    bool* m_timedOut;
    std::unique_ptr<Writer> m_writer;
    bool m_writeFailed = false, m_refused = false;
};

// A call's frame whose last field, of lastBytes, is put as it is made; Begin takes the method and
// the fields before it.
class StreamedCall : public StreamedFrame {
public:
    StreamedCall(int fd, Method method, const std::vector<std::string_view>& heads, size_t lastBytes,
                 const AnswerBounds* bounds = nullptr, bool* timedOut = nullptr);
};

// A reply's frame (WriteReply's) whose value, of valueBytes, is put as it is made.
class StreamedReply : public StreamedFrame {
public:
    StreamedReply(int fd, int32_t hr, size_t valueBytes, const std::string& description,
                  const AnswerBounds* bounds = nullptr, bool* timedOut = nullptr);
};

} // namespace platform::qbxmlrp::wire
