// The largest send's peak memory on both sides: the estimate of the most notes a request can
// carry (65,513 notes of 4,095 characters that go out as seven bytes each, and one cost line) sent
// by the estimate reader through the request-processor component to `qbxmlrpd serve`, a process
// of its own, as QLT and `iiftool send` send it. Reported: the EstimateAdd's size on the wire as
// the service journalled it, each side's peak resident memory (VmHWM) and its multiple of the
// request, and the wall time of the send.
//
//   bench_largest_send [--notes N]     N notes instead of the largest estimate's 65,513
//
// TOLVANE_BENCH_SMALL sends 1,024 notes. Fails (exit 1) when the send fails, and when a side peaks
// past its multiple of the request (kMostClientMultiple, kMostMultiple) plus the memory it starts
// with.
#include "jobcost/estreader/QLTConverter.h"
#include "platform/qbxmlrp/testsupport/RunningService.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

namespace {

// What a side may hold at its peak beyond what it held before the send, in requests. The client
// grows by 1.9 times the request (the estimate's objects and the answer, read whole).
constexpr double kMostMultiple = 3.0;
constexpr double kMostClientMultiple = 2.3;

// VmHWM of a process ("self" or a pid), in bytes; -1 when unknown.
long long PeakBytes(const std::string& process)
{
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

long long ResidentBytes(const std::string& process)
{
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// The bytes of the journalled EstimateAdd request (its row and its pieces), read by SQLite itself.
long long JournalledRequestBytes(const std::string& company)
{
    sqlite3* db = nullptr;
    long long bytes = -1;
    if (sqlite3_open_v2(company.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The service may still hold its write (a checkpoint after the answer): wait for it.
        sqlite3_busy_timeout(db, 120000);
        const char* sql = "SELECT length(CAST(request AS BLOB)) + coalesce((SELECT sum(length(CAST(text AS BLOB))) "
                          "FROM journal_parts WHERE journal = journal.id AND field = 0), 0) FROM journal "
                          "WHERE instr(request, '<EstimateAddRq') > 0";
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "reading %s: %s\n", company.c_str(), sqlite3_errmsg(db));
        else if (const int step = sqlite3_step(s); step == SQLITE_ROW)
            bytes = sqlite3_column_int64(s, 0);
        else
            std::fprintf(stderr, "reading %s: %s\n", company.c_str(),
                         step == SQLITE_DONE ? "no EstimateAdd request in the journal" : sqlite3_errmsg(db));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return bytes;
}

double MiB(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char** argv)
{
    int notes = std::getenv("TOLVANE_BENCH_SMALL") ? 1024 : 65513;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: bench_largest_send [--notes N]\n"
                        "  --notes N   send an estimate of N notes (default 65513, the largest request)\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc) notes = std::atoi(argv[++i]);
    }
    if (notes < 1 || notes > 65513) {
        std::fprintf(stderr, "bench_largest_send: --notes takes 1 to 65513\n");
        return 2;
    }
    constexpr size_t kNoteLength = 4095;

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-largest-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    ::setenv("TOLVANE_REGISTRY", (folder + "/registry").c_str(), 1);
    std::filesystem::create_directories(folder + "/registry");
    const std::string regcomp = std::string(TOLVANE_REGCOMP) + " /s " + TOLVANE_QBXMLRP_LIBRARY;
    if (std::system(regcomp.c_str()) != 0) {
        std::fprintf(stderr, "bench_largest_send: could not register the request processor\n");
        return 1;
    }
    int failed = 0;
    {
        qbxmlrptest::RunningService service(TOLVANE_QBXMLRPD);
        ::setenv("TOLVANE_QBXMLRP_SOCKET", service.socket.c_str(), 1);
        service.MakeCompany(service.company);
        if (!service.Start()) {
            std::fprintf(stderr, "bench_largest_send: the service did not start\n");
            return 1;
        }
        auto converter = estreader::NewQLTConverter();
        {
            std::string note;
            for (size_t i = 0; i < kNoteLength; ++i) note += i % 2 ? '\x99' : '\x80';
            std::string text = "KEYLINE|NOT ADJUSTED|\r\nADJUSTMENTS|HRS|1|MAT|1|LAB|1|EQP|1|TOT|1|\r\n"
                               "MARKUPS|OVERHEAD|0|PROFIT|0|\r\nTAXES|CONTRACT|0|MAT|0|LAB|0|EQP|0|SUB|0|\r\n";
            text.reserve(text.size() + static_cast<size_t>(notes) * (kNoteLength + 8) + 256);
            for (int i = 0; i < notes; ++i) text += "TXT|" + note + "|\r\n";
            text += "ECST|0|EA|CA|0|EA|3|0|0|3|2|CA|0|EA|0|0|0|0|Bolt|\r\nELST|\r\n";
            converter->QltPath(folder);
            converter->LoadJobCostText(text);
        }
        estreader::QLTConverter& c = *converter.Get();
        c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
        c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
        c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
        c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
        c.TaxAccountContract("");
        c.FirstName("Ann"), c.LastName("Cole"), c.JobName("Largest"), c.EstimateNumber(1001), c.IsEstimate(true);
        c.QbXmlExists(true);
        c.CoFilePath(service.company);

        const std::string pid = std::to_string(service.Pid());
        const long long clientBefore = ResidentBytes("self"), serviceBefore = ResidentBytes(pid);
        const auto start = std::chrono::steady_clock::now();
        bool sent = false;
        std::string failure;
        try {
            sent = converter->SendQbXml();
        } catch (const _com_error& e) {
            failure = e.Description();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long clientPeak = PeakBytes("self"), servicePeak = PeakBytes(pid);
        service.Stop();
        const long long request = JournalledRequestBytes(service.company);
        std::printf("notes                 %d of %zu characters\n", notes, kNoteLength);
        std::printf("EstimateAdd request   %lld bytes (%.1f MiB)\n", request, MiB(request));
        std::printf("send                  %s in %.1f s\n", sent ? "sent" : ("NOT sent: " + failure).c_str(), seconds);
        std::printf("client peak (VmHWM)   %.1f MiB, %.1f MiB before the send: %.2f x the request\n", MiB(clientPeak),
                    MiB(clientBefore), request > 0 ? static_cast<double>(clientPeak) / request : 0.0);
        std::printf("service peak (VmHWM)  %.1f MiB, %.1f MiB before the send: %.2f x the request\n", MiB(servicePeak),
                    MiB(serviceBefore), request > 0 ? static_cast<double>(servicePeak) / request : 0.0);
        if (!sent || request <= 0) failed = 1;
        for (const auto& [side, peak, before, most] :
             {std::tuple{"client", clientPeak, clientBefore, kMostClientMultiple},
              std::tuple{"service", servicePeak, serviceBefore, kMostMultiple}})
            if (request > 0 && static_cast<double>(peak - before) > most * static_cast<double>(request) &&
                !std::getenv("TOLVANE_BENCH_SMALL")) {
                std::printf("FAILED: the %s's peak grew by more than %.1f x the request\n", side, most);
                failed = 1;
            }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return failed;
}
