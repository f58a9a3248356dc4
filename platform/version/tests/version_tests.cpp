/*
 * Exercises the version record code from both ends: records found in binaries on disk, and records
 * encoded in memory, then damaged, cut short or forged. The in-memory cases start from Sample,
 * whose encoding is either handed straight to DecodeVersionRecord or written out with TempFile so
 * that ReadVersionRecord has to search for it. Paths of built binaries come from the environment,
 * so those cases need the build's variables set. The last test compares the output directory with
 * the build's two lists.
 */
#include "platform/version/version.h"

#include "cmake/TestEnv.h"
#include "platform/version/VersionRecordData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

using namespace platform::version;
namespace data = platform::version::data;

namespace {

// mkstemp replaces the X characters inside path itself, so afterwards path names the file just
// created. The descriptor is closed and the file is written again by name; the caller removes it.
std::string TempFile(const std::vector<uint8_t>& bytes)
{
    std::string path = (std::filesystem::temp_directory_path() / "tolvane-version-XXXXXX").string();
    int fd = ::mkstemp(path.data());
    ::close(fd);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The high half of fileVersionLS is 0x9C40, 40000, which no signed 16-bit number can hold.
// "Comments" appears under two tables so that a lookup ignoring the table would return the wrong
// text, and the last string is empty to cover a length of zero.
VersionRecord Sample()
{
    VersionRecord r;
    r.fileVersionMS = 0x00010002;
    r.fileVersionLS = 0x9C400004;
    r.productVersionMS = 0x00030000;
    r.productVersionLS = 1;
    r.strings = {{"040904E4", "Comments", "first"}, {"040904B0", "Comments", "second"}, {"040904E4", "X", ""}};
    return r;
}

} // namespace

TEST(Version, ReadsTheRecordStampedByTheBuild)
{
    VersionRecord r;
    ASSERT_TRUE(ReadVersionRecord(TestEnv("VERSIONED_LIBRARY"), r));
    EXPECT_EQ(FormatVersion(r.fileVersionMS, r.fileVersionLS), "1.2.40000.4");
    EXPECT_EQ(FormatVersion(r.productVersionMS, r.productVersionLS), "3.0.0.1");
    std::string text;
    ASSERT_TRUE(r.QueryString("\\StringFileInfo\\040904E4\\Comments", text));
    EXPECT_EQ(text, "Built \"here\"\\today");
    // The table and the name are both in a different case from the other queries, and must still
    // match.
    ASSERT_TRUE(r.QueryString("\\StringFileInfo\\040904e4\\companyname", text));
    EXPECT_EQ(text, "Tolvane");
    ASSERT_TRUE(r.QueryString("\\StringFileInfo\\040904E4\\FileVersion", text));
    EXPECT_EQ(text, "1.2.40000.4");
    // A known name under a table the record lacks must fail, and so must a path outside
    // StringFileInfo.
    EXPECT_FALSE(r.QueryString("\\StringFileInfo\\040904B0\\Comments", text));
    EXPECT_FALSE(r.QueryString("\\VarFileInfo\\Translation", text));

    // This test program carries no record, although the reader is linked into it.
    EXPECT_FALSE(ReadVersionRecord("/proc/self/exe", r));
    EXPECT_FALSE(ReadVersionRecord("/nonexistent/file", r));
    EXPECT_FALSE(ReadVersionRecord("/tmp", r));
}

TEST(Version, FindsARecordAnywhereInAFileAndSkipsDamagedOnes)
{
    auto good = EncodeVersionRecord(Sample());
    auto damaged = good;
    // The flipped bit lies at byte 59 of 118, among the strings, so the marker, size and format
    // still look right and only the hash can reject this copy.
    damaged[damaged.size() / 2] ^= 0x01;
    // Padding puts the good record across the reader's 1 MiB chunk boundary.
    std::vector<uint8_t> file((1u << 20) - 30, 0xAA);
    file.insert(file.end(), damaged.begin(), damaged.end());
    file.insert(file.end(), good.begin(), good.end());
    std::string path = TempFile(file);
    VersionRecord r;
    ASSERT_TRUE(ReadVersionRecord(path, r));
    std::string text;
    // Only the second entry of Sample holds this text, so the answer shows that the table was
    // compared as well as the name.
    ASSERT_TRUE(r.QueryString("\\StringFileInfo\\040904B0\\Comments", text));
    EXPECT_EQ(text, "second");
    EXPECT_EQ(r.fileVersionLS, 0x9C400004u);
    std::remove(path.c_str());
}

// Bytes this process has read through read() and pread() so far.
uint64_t BytesRead()
{
    // Each line of this file is a key with its colon, then a number, so the two extractions step
    // through it pair by pair. Where it can't be opened the result is 0, and the lower bound in
    // the test below then fails.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

TEST(Version, FalseMarkersCostOnePassOverTheFile)
{
    // Back-to-back headers, each claiming a 64 KiB record of format 1 that fails its check.
    std::vector<uint8_t> file;
    // Each header takes 24 bytes, so the loop ends with 21846 of them, 524304 bytes.
    // ReadVersionRecord then allows 4 * 524304 + 2 MiB = 4194368 bytes of checking, which pays for
    // 64 claims of 65536 and stops the scan at the next.
    while (file.size() < (512u << 10)) {
        for (uint8_t b : data::kMaskedMarker) file.push_back(static_cast<uint8_t>(b ^ data::kMarkerMask));
        platform::AppendLE32(file, 64u << 10);
        platform::AppendLE32(file, 1);
    }
    std::string path = TempFile(file);
    uint64_t before = BytesRead();
    VersionRecord r;
    EXPECT_FALSE(ReadVersionRecord(path, r));
    uint64_t read = BytesRead() - before;
    EXPECT_GE(read, file.size());
    // The slack covers small reads such as that of /proc/self/io, yet is no larger than one
    // claimed record, so reading even a single candidate from the file again would break the
    // bound.
    EXPECT_LT(read, file.size() + (64u << 10));
    std::remove(path.c_str());
}

TEST(Version, DecodeRefusesEveryTruncationAndBadSizes)
{
    auto bytes = EncodeVersionRecord(Sample());
    VersionRecord r;
    ASSERT_TRUE(DecodeVersionRecord(bytes.data(), bytes.size(), r));
    EXPECT_EQ(r.strings.size(), 3u);
    // Prefixes under 48 bytes fail the minimum size, and longer ones fail because the size field
    // claims more than is there.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(DecodeVersionRecord(cut.data(), cut.size(), r)) << n;
    }
    // A string count larger than the strings present, with the hash made to match.
    auto forged = Sample();
    forged.strings.clear();
    auto empty = EncodeVersionRecord(forged);
    // Byte 40 is the low byte of the string count. With no strings the record is 48 bytes and its
    // hash starts at 44, so the first length read finds nothing left.
    empty[40] = 5;
    platform::WriteLE32(empty.data() + empty.size() - 4, platform::version::data::Fnv1a(empty.data(), empty.size() - 4));
    EXPECT_FALSE(DecodeVersionRecord(empty.data(), empty.size(), r));
}

TEST(Version, FormatPrintsEachPartUnsigned)
{
    // Halves treated as signed would print -1 and -32768 here.
    EXPECT_EQ(FormatVersion(0xFFFF8000u, 0x00000000u), "65535.32768.0.0");
    EXPECT_EQ(FormatVersion(0, 0), "0.0.0.0");
}

namespace {

// Empty lines are dropped, and a file that can't be opened gives an empty set.
std::set<std::string> LinesOf(const char* path)
{
    std::set<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

bool IsProgramOrLibrary(const std::filesystem::path& path)
{
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape. A file shorter than four bytes fails the read and counts as neither.
    return in.read(magic, 4) && std::string_view(magic, 4) == "\x7F" "ELF";
}

} // namespace

// Every program and library the build makes is either a deliverable, which carries its version
// record, or a test, benchmark or fuzz helper that the build lists as not delivered.
TEST(Version, EveryBuiltDeliverableCarriesItsRecord)
{
    const std::set<std::string> delivered = LinesOf(TestEnv("DELIVERABLES_LIST"));
    const std::set<std::string> notDelivered = LinesOf(TestEnv("NOT_DELIVERED_LIST"));
    std::set<std::string> names;
    // The lists hold paths, while the names required below are bare file names.
    for (const auto& path : delivered) names.insert(std::filesystem::path(path).filename().string());
    for (const char* name : {"libCommonUtil.so", "libCfgTables.so", "libBlockStore.so", "libFileCheck.so",
                             "libPackLib.so", "libBookIndex.so", "cfgpack", "regcomp"})
        EXPECT_EQ(names.count(name), 1u) << name << " is not listed as a deliverable";

    for (const auto& path : delivered) {
        VersionRecord r;
        ASSERT_TRUE(ReadVersionRecord(path, r)) << path;
        EXPECT_NE(r.fileVersionMS | r.fileVersionLS, 0u) << path;
        std::string text;
        ASSERT_TRUE(r.QueryString("\\StringFileInfo\\040904E4\\FileVersion", text)) << path;
        // The version is stored twice, as numbers and as text, and the two must agree.
        EXPECT_EQ(text, FormatVersion(r.fileVersionMS, r.fileVersionLS)) << path;
    }

    const char* bin = std::getenv("TOLVANE_BIN");
    ASSERT_NE(bin, nullptr);
    int walked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bin)) {
        if (!entry.is_regular_file() || !IsProgramOrLibrary(entry.path())) continue;
        const std::string path = entry.path().string();
        // Paths are compared as plain text, so the lists must spell them just as the directory
        // walk does.
        if (notDelivered.count(path)) continue;
        ++walked;
        EXPECT_EQ(delivered.count(path), 1u) << path << " is built but neither delivered nor listed as a test helper";
        VersionRecord r;
        EXPECT_TRUE(ReadVersionRecord(path, r)) << path << " carries no version record";
    }
    // Without a minimum, an empty or wrong directory would pass with nothing checked.
    EXPECT_GE(walked, 8);
}
