// Fetching one large update file from a local server: CFile_::Download (the transfer, the CRC
// taken as the bytes arrive, the size check), CAsyncInetFile::GetFile alone into a disk file,
// and the curl program posting the same (empty) body to the same URL. Each is repeated in the
// same run; the fastest time of each and the ratios to curl are printed at the end. Checks (wall
// time, the fastest of five): the transfer alone within 1.5x of curl's, the whole download with its
// CRC and size check within 2x.
#include "../common/Checks.h"
#include "cmake/TestEnv.h"
#include "platform/http/tests/TestServers.h"
#include "update/downloader/Crc32.h"
#include "update/downloader/FileRow.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// 200 MiB, or 209,715,200 bytes. It is an exact multiple of the 1 MiB block the fixture writes, so
// the served file has exactly this size; the size checks and the byte rates below rely on that.
constexpr size_t kFileSize = 200u << 20;

struct Fixture {
    std::string folder;
    std::string crcText;
    std::unique_ptr<TestServer> server;
    std::string url;

    // The order matters: the folder exists before the file is written, and the file is finished,
    // with its CRC known, before the server that offers it starts.
    Fixture()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(folder + "/served");
        std::vector<char> block(1 << 20);
        uint32_t crc = 0;
        std::ofstream out(folder + "/served/big.bin", std::ios::binary);
        for (size_t done = 0; done < kFileSize; done += block.size()) {
            // Bits 13 to 20 of the product become the byte, so offset 1 gives 2654435761 >> 13 =
            // 324027, whose low byte is 187. Neighbouring blocks differ only in the top bit of
            // each byte, and the pattern repeats every 2 MiB.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i) * 2654435761u >> 13);
            // The CRC of the blocks so far is passed back in, so after the last block it covers
            // the whole file without holding 200 MiB in memory.
            crc = UpdateCrc32(block.size(), crc, block.data());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", crc);
        crcText = text;
        server = std::make_unique<TestServer>(std::vector<std::string>{
            TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder + "/served", "--lifetime", "600"});
        url = server->Url("/file/big.bin");
    }
    ~Fixture()
    {
        // The server goes first, so that it no longer serves from the folder being deleted. The
        // error_code overload keeps a failed removal from throwing out of a destructor.
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string Target() const { return folder + "/fetched.bin"; }
};

// Built on first use and shared by the three benchmarks, which call it before they start their
// clocks, so making the file and starting the server are not timed.
Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// UseManualTime takes an iteration's time from this call, so each loop pass must make it once. The
// label is not used.
void Note(benchmark::State& state, const char*, double seconds) { state.SetIterationTime(seconds); }

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FileRowDownload(benchmark::State& state)
{
    auto& f = TheFixture();
    for (auto _ : state) {
        // All three benchmarks write to this same path, so the copy left by the previous run is
        // removed before the clock starts.
        std::filesystem::remove(f.Target());
        CFile_ checked(0, nullptr, f.url, false, false, f.folder, "big.bin", f.Target(), "big.bin", f.crcText,
                       std::to_string(kFileSize), f.crcText, "", "", "", false, true, false, false, 0, f.folder);
        const auto start = std::chrono::steady_clock::now();
        const int code = checked.Download();
        Note(state, "CFile_::Download", Seconds(start));
        // Download returns 1 for success; any other code marks the run as an error.
        if (code != 1) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_TransferOnly(benchmark::State& state)
{
    auto& f = TheFixture();
    for (auto _ : state) {
        std::filesystem::remove(f.Target());
        CAsyncInetFile transfer("KWDUpdate");
        CFile file(f.Target(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
        const auto start = std::chrono::steady_clock::now();
        transfer.GetFile(f.url, file);
        // Closing is part of the timed span, and it also comes before the size is read below.
        file.Close();
        Note(state, "CAsyncInetFile::GetFile", Seconds(start));
        if (std::filesystem::file_size(f.Target()) != kFileSize) state.SkipWithError("the transfer wrote another size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_CurlProgram(benchmark::State& state)
{
    auto& f = TheFixture();
    for (auto _ : state) {
        std::filesystem::remove(f.Target());
        // Starts as a failure, so a run that never sets the exit code is not taken for a good one.
        int code = -1;
        const auto start = std::chrono::steady_clock::now();
        // The time includes starting and ending the curl process. With --data-binary curl sends a
        // POST.
        RunForOutput({"curl", "-s", "-o", f.Target(), "--data-binary", "", f.url}, &code);
        Note(state, "curl", Seconds(start));
        // Without its fail option curl exits with 0 even on an HTTP error reply, so the size is
        // checked too. The size is only asked for once the code is 0, as file_size throws when
        // there is no file.
        if (code != 0 || std::filesystem::file_size(f.Target()) != kFileSize) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// One iteration per repetition makes each repetition a single whole download with a time of its
// own, from which the fastest can be picked.
BENCHMARK(BM_CurlProgram)->Iterations(1)->Repetitions(bench::Reps(5))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferOnly)->Iterations(1)->Repetitions(bench::Reps(5))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRowDownload)->Iterations(1)->Repetitions(bench::Reps(5))->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        const double curl = reporter.Real("BM_CurlProgram");
        struct Side {
            const char *name, *key;
            double bound;
        };
        // Each bound is a ratio to curl's time: with curl at 0.200 s, a transfer of 0.260 s gives
        // 1.30, within 1.5, while a download of 0.420 s gives 2.10, over 2.0.
        for (const Side& side : {Side{"CAsyncInetFile::GetFile", "BM_TransferOnly", 1.5},
                                 Side{"CFile_::Download", "BM_FileRowDownload", 2.0}}) {
            const double seconds = reporter.Real(side.key);
            std::printf("%-24s best %.3f s", side.name, seconds);
            if (curl > 0 && seconds > 0) std::printf(", / curl (%.3f s): %.2f", curl, seconds / curl);
            std::printf("\n");
            // A ratio needs both times, so without either one there is no check and no division by
            // zero. The filter passed along names the curl benchmark as well, because the side's
            // own benchmark alone could not give the ratio.
            if (curl > 0 && seconds > 0)
                checks.AtMost(std::string(side.name) + " / curl, wall", seconds / curl, side.bound,
                              bench::FilterOf(side.key) + "|^BM_CurlProgram");
        }
    });
    benchmark::Shutdown();
    return code;
}
