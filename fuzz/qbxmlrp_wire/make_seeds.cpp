// Seeds of fuzz_qbxmlrp_wire: peers' call sequences written with the service's own packing: a
// whole session with requests from the request target's corpus, refusals (no connection, no
// session, another file, an unknown call), the version and statistics calls, a call in chunks,
// and damaged frames.
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"
#include "platform/qbxmlrp/Wire.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace platform::qbxmlrp::wire;

namespace {

std::string Frame(const std::string& payload)
{
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    return out + payload;
}

std::string Call(Method method, const std::vector<std::string>& fields) { return Frame(PackCall(method, fields)); }

std::string Opening()
{
    return Call(kOpenConnection, {"4991-85-", "Quillet"}) + Call(kBeginSession, {"@F", "2"});
}

std::string Closing()
{
    return Call(kGetCurrentCompanyFileName, {"@T"}) + Call(kEndSession, {"@T"}) + Call(kCloseConnection, {});
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TestEnv("REQUEST_SEEDS"), ec)) {
        const std::vector<uint8_t> bytes = fuzz::ReadFile(entry.path().string());
        const std::string request(bytes.begin(), bytes.end());
        seeds.Add("session_" + entry.path().filename().string(),
                  Opening() + Call(kProcessRequest, {"@T", request}) + Closing());
    }
    seeds.Add("versions", Call(kMajorVersion, {}) + Call(kMinorVersion, {}) + Call(kStatistics, {}));
    seeds.Add("refusals", Call(kBeginSession, {"@F", "2"}) + Call(kProcessRequest, {"@T", "<QBXML/>"}) +
                              Call(kOpenConnection, {"other", "Other"}) + Call(kBeginSession, {"@F", "2"}) +
                              Call(kBeginSession, {"/nonexistent/Company.qbw", "2"}) +
                              Call(kEndSession, {"{not-a-ticket}"}) + Call(static_cast<Method>(99), {"x"}));
    seeds.Add("two_sessions", Opening() + Call(kBeginSession, {"", "2"}) + Call(kEndSession, {"@T"}) + Closing());
    seeds.Add("empty_frame", Call(kOpenConnection, {}) + Frame(""));
    seeds.Add("short_fields", Call(kOpenConnection, {}) + Frame(std::string("\x01\x05\x00\x00\x00", 5)));
    seeds.Add("cut_frame", Opening() + std::string("\xFF\xFF\x00\x00\x04", 5));
    // A call in chunks of a few bytes, and one whose chunks stop before its end.
    const std::string call = PackCall(kMajorVersion, {"chunked"});
    std::string chunked;
    for (size_t at = 0; at < call.size(); at += 5) {
        const std::string piece = call.substr(at, 5);
        const uint32_t word = static_cast<uint32_t>(piece.size()) | (at + 5 < call.size() ? kMoreChunks : 0);
        for (int i = 0; i < 4; ++i) chunked += static_cast<char>((word >> (8 * i)) & 0xFF);
        chunked += piece;
    }
    seeds.Add("chunked_call", chunked + Call(kMinorVersion, {}));
    seeds.Add("cut_chunks", Opening() + chunked.substr(0, chunked.size() - 6));
    seeds.Add("huge_length", std::string("\x00\x00\x00\x7F", 4) + "x");
    return seeds.Done();
}
