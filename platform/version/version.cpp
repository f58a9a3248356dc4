/*
 * Writes version records to bytes, reads them back, and searches files for them. ReadVersionRecord
 * slides a window over the file looking for the marker and hands each plausible candidate to
 * DecodeVersionRecord, which alone decides whether it is valid. EncodeVersionRecord produces the
 * layout that DecodeVersionRecord expects, at fixed offsets matching BuildRecord in
 * VersionRecordData.h, so a change of layout has to be made in all three. QueryString and
 * FormatVersion work on the decoded result.
 */
#include "platform/version/version.h"

#include "platform/file/read.h"
#include "platform/version/VersionRecordData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::version {

namespace {

// Kept volatile so the unmasked marker never appears in this library's own bytes.
volatile uint8_t g_mask = data::kMarkerMask;

std::array<uint8_t, 16> Marker()
{
    std::array<uint8_t, 16> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(data::kMaskedMarker[i] ^ g_mask);
    return m;
}

// Caps the size a record found in a file may claim, and sets how far the scan window overlaps from
// one chunk to the next.
constexpr size_t kMaxRecord = 1u << 20;

// pread may return fewer bytes than asked, hence the loop. An error and an early end of file, as
// when the file shrinks meanwhile, both give false.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

} // namespace

// The rest after the prefix is split at its first backslash: "040904E4\Comments" gives that table
// and name. The first matching string wins, and value is left alone when none matches.
bool VersionRecord::QueryString(std::string_view subBlock, std::string& value) const
{
    constexpr std::string_view prefix = "\\StringFileInfo\\";
    if (subBlock.size() <= prefix.size() || !EqualNoCase(subBlock.substr(0, prefix.size()), prefix)) return false;
    std::string_view rest = subBlock.substr(prefix.size());
    size_t slash = rest.find('\\');
    if (slash == std::string_view::npos) return false;
    std::string_view table = rest.substr(0, slash), name = rest.substr(slash + 1);
    for (const auto& s : strings) {
        if (EqualNoCase(s.table, table) && EqualNoCase(s.name, name)) {
            value = s.value;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> EncodeVersionRecord(const VersionRecord& record)
{
    std::vector<uint8_t> out;
    auto marker = Marker();
    out.assign(marker.begin(), marker.end());
    // Holds the place of the total size, which is known only once the strings are written.
    AppendLE32(out, 0);
    AppendLE32(out, 1);
    AppendLE32(out, record.fileVersionMS);
    AppendLE32(out, record.fileVersionLS);
    AppendLE32(out, record.productVersionMS);
    AppendLE32(out, record.productVersionLS);
    AppendLE32(out, static_cast<uint32_t>(record.strings.size()));
    auto text = [&](const std::string& s) {
        // Length and bytes are cut at the same 65535, so the stored length always agrees with what
        // follows it.
        AppendLE16(out, static_cast<uint16_t>(std::min<size_t>(s.size(), 0xFFFF)));
        out.insert(out.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(std::min<size_t>(s.size(), 0xFFFF)));
    };
    for (const auto& s : record.strings) {
        text(s.table);
        text(s.name);
        text(s.value);
    }
    // The 4 counts the hash, which is not appended yet: a record without strings has 44 bytes here
    // and states 48. The size must be set before hashing because the hash covers it.
    WriteLE32(out.data() + 16, static_cast<uint32_t>(out.size() + 4));
    AppendLE32(out, data::Fnv1a(out.data(), out.size()));
    return out;
}

// Bytes after the claimed total are ignored, and record is assigned only when every check has
// passed.
bool DecodeVersionRecord(const uint8_t* bytes, size_t size, VersionRecord& record)
{
    auto marker = Marker();
    if (size < data::kHeaderSize + 4 || std::memcmp(bytes, marker.data(), marker.size()) != 0) return false;
    uint32_t total = ReadLE32(bytes + 16);
    // The lower bound keeps the fixed header reads inside the record and total - 4 from wrapping
    // below zero.
    if (total < data::kHeaderSize + 4 || total > size || ReadLE32(bytes + 20) != 1) return false;
    if (ReadLE32(bytes + total - 4) != data::Fnv1a(bytes, total - 4)) return false;
    VersionRecord r;
    r.fileVersionMS = ReadLE32(bytes + 24);
    r.fileVersionLS = ReadLE32(bytes + 28);
    r.productVersionMS = ReadLE32(bytes + 32);
    r.productVersionLS = ReadLE32(bytes + 36);
    uint32_t count = ReadLE32(bytes + 40);
    size_t at = data::kHeaderSize;
    size_t end = total - 4;
    auto text = [&](std::string& out) {
        // at never passes end, so this unsigned difference can't wrap.
        if (end - at < 2) return false;
        size_t n = ReadLE16(bytes + at);
        at += 2;
        if (end - at < n) return false;
        out.assign(reinterpret_cast<const char*>(bytes + at), n);
        at += n;
        return true;
    };
    // The count isn't trusted for allocation. Each string uses at least 6 bytes, so an inflated
    // count soon runs out of data and fails.
    for (uint32_t i = 0; i < count; ++i) {
        VersionString s;
        if (!text(s.table) || !text(s.name) || !text(s.value)) return false;
        r.strings.push_back(std::move(s));
    }
    // Bytes left between the last string and the hash make the record malformed.
    if (at != end) return false;
    record = std::move(r);
    return true;
}

bool ReadVersionRecord(const std::string& path, VersionRecord& record)
{
    int fd = platform::file::OpenForReading(path);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    const auto marker = Marker();
    // The file is read once, front to back, through a window holding one chunk and the largest
    // record that can start in it. Checking a marker costs the length its size field claims, so
    // markers are checked only while that work stays within a few times the file's length: a
    // file stuffed with false markers costs linear time. A deliverable carries one record.
    constexpr size_t kChunk = 4u << 20;
    std::vector<uint8_t> window(static_cast<size_t>(std::min<uint64_t>(kChunk + kMaxRecord, fileSize)));
    uint64_t budget = 4 * fileSize + 2 * kMaxRecord;
    uint64_t base = 0; // file offset of window[0]
    size_t have = 0;
    bool found = false, exhausted = false;
    while (!found && !exhausted) {
        // For a 10 MiB file the window is 5 MiB: the first pass reads 5 MiB, the second 4 MiB
        // behind the 1 MiB carried over, the third the last 1 MiB. An empty file wants nothing and
        // ends at atEnd.
        size_t want = static_cast<size_t>(std::min<uint64_t>(window.size() - have, fileSize - (base + have)));
        if (want && !ReadAt(fd, base + have, window.data() + have, want)) break;
        have += want;
        const bool atEnd = base + have >= fileSize;
        // Before the end the window reaches kMaxRecord past every start scanned here.
        const size_t scanEnd = atEnd ? have : std::min(kChunk, have);
        for (size_t i = 0; i < scanEnd && !found && !exhausted; ++i) {
            const void* hit = std::memchr(window.data() + i, marker[0], scanEnd - i);
            if (!hit) break;
            // Jumps to the hit; the loop's own step then moves on one byte, so a rejected
            // candidate never hides a marker starting inside it.
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - window.data());
            if (have - i < data::kHeaderSize + 4 || std::memcmp(window.data() + i, marker.data(), marker.size()) != 0)
                continue;
            uint32_t total = ReadLE32(window.data() + i + 16);
            // A size reaching past the data can't be a whole record. One that is too small goes on
            // to DecodeVersionRecord, which refuses it.
            if (total > kMaxRecord || total > have - i || ReadLE32(window.data() + i + 20) != 1) continue;
            if (total > budget) {
                exhausted = true;
                break;
            }
            budget -= total;
            found = DecodeVersionRecord(window.data() + i, total, record);
        }
        if (atEnd) break;
        // Carries over the unscanned tail, so a record crossing the chunk's end is seen whole and
        // no start is checked twice.
        std::memmove(window.data(), window.data() + kChunk, have - kChunk);
        base += kChunk;
        have -= kChunk;
    }
    ::close(fd);
    return found;
}

std::string FormatVersion(uint32_t ms, uint32_t ls)
{
    // Four parts of at most 65535 need 24 bytes with dots and terminator.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return buf;
}

} // namespace platform::version
