// libFuzzer entry over what a peer sends the request-processor service: the input is the byte
// stream of the peer's side of a socket, frames of chunks of a 32-bit word (length, and the flag
// of a chunk the frame goes on after) and bytes. A frame of chunks is sent as it stands. The service's
// side runs the service's peer loop (read a frame, unpack the call, call, write the reply) on its
// own thread; this side sends one frame at a time and reads each reply, so a peer's calls meet
// the session state they build. A call's field "@T" stands for the ticket the last BeginSession
// returned and "@F" for the company file, so sessions and requests are reached; a frame whose
// length runs past the input is sent as it is and the stream ends there.
//
// Every payload is also unpacked directly: what unpacks packs back to the same bytes.
#include "FuzzSupport.h"

#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/RequestHandler.h"
#include "platform/qbxmlrp/Service.h"
#include "platform/qbxmlrp/Wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace platform::qbxmlrp;

namespace {

const char* const kAppId = "4991-85-";

struct Company {
    std::string path = fuzz::TempPath("wire-company.qbw");
    Company()
    {
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
        CompanyFile::Create(path);
        auto file = CompanyFile::Open(path);
        file->Grant(kAppId, "Quillet");
        HandleRequest(*file, ParseRequest("<QBXML><QBXMLMsgsRq><CustomerAddRq><CustomerAdd><Name>Ann Cole</Name>"
                                          "</CustomerAdd></CustomerAddRq></QBXMLMsgsRq></QBXML>"));
    }
};

void CheckUnpacking(const std::string& payload)
{
    std::vector<std::string> fields;
    for (size_t from : {size_t{0}, size_t{1}}) {
        if (wire::UnpackFields(payload, from, fields)) FUZZ_CHECK(wire::PackFields(fields) == payload.substr(from));
        std::string taken = payload;
        std::vector<std::string> takenFields;
        const bool unpacked = wire::UnpackFieldsTaking(taken, from, takenFields);
        FUZZ_CHECK(unpacked == wire::UnpackFields(payload, from, fields));
        if (unpacked) FUZZ_CHECK(takenFields == fields);
        if (!unpacked) FUZZ_CHECK(taken == payload);
    }
    int32_t hr = 0;
    std::string value, description;
    if (wire::UnpackReply(payload, hr, value, description))
        FUZZ_CHECK(wire::PackReply(hr, value, description) == payload);
}

uint32_t Length(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool SendAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh company file now and then, so what earlier inputs added does not pile up.
    static std::unique_ptr<Company> fresh;
    static int uses = 0;
    if (!fresh || ++uses > 2000) {
        fresh.reset();
        fresh = std::make_unique<Company>();
        uses = 0;
    }
    const Company& company = *fresh;
    static Package package;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    std::thread service(ServePeer, std::ref(package), ends[1]);
    const int fd = ends[0];

    std::string ticket;
    size_t at = 0;
    // The chunks of a frame that goes on: their bytes as sent, and the payload they make.
    std::string pending, assembled;
    for (;;) {
        const uint32_t word = size - at >= 4 ? Length(data + at) : 0;
        const uint32_t length = word & ~wire::kMoreChunks;
        if (size - at < 4 || length > size - at - 4) { // the stream ends inside a frame
            SendAll(fd, pending + std::string(reinterpret_cast<const char*>(data + at), size - at));
            break;
        }
        std::string payload(reinterpret_cast<const char*>(data + at + 4), length);
        const std::string raw(reinterpret_cast<const char*>(data + at), 4 + length);
        at += 4 + length;
        if ((word & wire::kMoreChunks) || !pending.empty()) {
            // A frame of several chunks goes as it stands; the reply is read once it ends.
            pending += raw;
            assembled += payload;
            if (word & wire::kMoreChunks) {
                if (length == 0 || pending.size() > (size_t{1} << 20)) { // refused by the service
                    SendAll(fd, pending);
                    break;
                }
                continue;
            }
            CheckUnpacking(assembled);
            std::vector<std::string> fields;
            const bool call = !assembled.empty() && wire::UnpackFields(assembled, 1, fields);
            if (!SendAll(fd, pending) || !call) break;
            pending.clear();
            assembled.clear();
            std::string reply;
            if (!wire::ReadFrame(fd, reply)) break;
            int32_t hr = 0;
            std::string value, description;
            FUZZ_CHECK(wire::UnpackReply(reply, hr, value, description));
            continue;
        }
        CheckUnpacking(payload);
        // A call: its stand-in fields take the live values.
        std::vector<std::string> fields;
        const bool call = !payload.empty() && wire::UnpackFields(payload, 1, fields);
        if (call) {
            for (std::string& field : fields) {
                if (field == "@T") field = ticket;
                if (field == "@F") field = company.path;
            }
            payload = wire::PackCall(static_cast<wire::Method>(payload[0]), fields);
        }
        if (!wire::WriteFrame(fd, payload)) break;
        if (!call) break; // the service drops the peer
        std::string reply;
        if (!wire::ReadFrame(fd, reply)) break;
        int32_t hr = 0;
        std::string value, description;
        FUZZ_CHECK(wire::UnpackReply(reply, hr, value, description));
        if (payload[0] == wire::kBeginSession && hr == 0) ticket = value;
    }
    ::shutdown(fd, SHUT_WR);
    std::string rest;
    while (wire::ReadFrame(fd, rest)) {
    }
    service.join();
    ::close(fd);
    return 0;
}
