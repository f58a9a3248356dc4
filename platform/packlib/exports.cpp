// The exported calls of PackLib. None of them lets an exception out: every failure is a
// negative result (or a null block) with its text in PackLibLastError.
#include "platform/packlib/PackLib.h"

#include "platform/file/file.h"
#include "platform/packlib/cipher.h"
#include "platform/packlib/lzss.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace {

// One text per thread, so a failure on one thread does not replace the message another is about to
// read.
thread_local std::string t_lastError;

std::mutex g_keyMutex;
// Stays empty when reading the setting fails, so the next call tries again.
std::optional<packlib::CipherKeys> g_keys;

// Stores the text and hands the code back, so a caller can report and leave in a single return
// statement.
int32_t Fail(int32_t code, std::string text)
{
    t_lastError = std::move(text);
    return code;
}

// The keys from the setting; read once, again after InitPackLib.
bool GetKeys(packlib::CipherKeys& keys)
{
    // Held across reading and deriving, so threads arriving together at first use cause one read
    // of the setting.
    std::lock_guard lock(g_keyMutex);
    if (!g_keys) {
        packlib::Key master{};
        std::string error;
        if (!packlib::ReadKeySetting(master, error)) {
            // The message is set here, which is why callers return PACKLIB_E_NOKEY directly: going
            // through Fail would overwrite it.
            t_lastError = "PackLib: " + error;
            return false;
        }
        g_keys = packlib::DeriveKeys(master);
    }
    // Hands out a copy made under the lock, so InitPackLib can reset g_keys while another thread
    // is still enciphering with its own set.
    keys = *g_keys;
    return true;
}

// Reads source from its position to its end.
std::vector<uint8_t> ReadRest(CFile& source)
{
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    for (;;) {
        UINT n = source.Read(piece, sizeof piece);
        if (n == 0) break;
        bytes.insert(bytes.end(), piece, piece + n);
    }
    return bytes;
}

// Splits the data because CFile counts in UINT; each piece is at most 1 GiB. There is no result to
// check: an exception from Write passes through to the Guard around the caller.
void WriteAll(CFile& target, const uint8_t* data, size_t size)
{
    while (size > 0) {
        UINT n = size > 0x40000000u ? 0x40000000u : static_cast<UINT>(size);
        target.Write(data, n);
        data += n;
        size -= n;
    }
}

// Negative results mean failure, so a large size must not wrap: 3000000000 is reported as
// 2147483647.
int32_t Clamp(uint64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// Runs body, turning exceptions into failures.
template <class Body>
int32_t Guard(const char* what, Body body)
{
    try {
        // Clears the text of an earlier call first, so after a success PackLibLastError does not
        // show an old failure.
        t_lastError.clear();
        return body();
    } catch (const CFileException& e) {
        return Fail(PACKLIB_E_IO, std::string("PackLib: ") + what + ": " + e.what());
    } catch (const std::bad_alloc&) {
        return Fail(PACKLIB_E_MEMORY, std::string("PackLib: ") + what + ": out of memory");
    } catch (...) {
        // Also catches what a caller's progress procedure or PackLibIo function throws while body
        // runs.
        return Fail(PACKLIB_E_IO, std::string("PackLib: ") + what + ": failed");
    }
}

// Progress reporting of one run.
class Progress {
public:
    // Makes the opening call at once, with firstCall set and nothing processed yet. That call has
    // callNumber 0, so the first Tick carries 1.
    Progress(LzssProgressProc proc, uint16_t operation, uint64_t total) : m_proc(proc)
    {
        std::memset(&m_record, 0, sizeof m_record);
        m_record.structSize = sizeof m_record;
        m_record.operation = operation;
        // The record holds 32 bits, so a larger total is reported as the maximum.
        m_record.total = static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total);
        if (m_proc) {
            m_record.firstCall = 1;
            m_proc(m_record);
            m_record.firstCall = 0;
        }
    }
    void Tick(uint64_t consumed, uint64_t produced)
    {
        if (!m_proc) return;
        m_record.processed = static_cast<uint32_t>(consumed);
        m_record.produced = static_cast<uint32_t>(produced);
        ++m_record.callNumber;
        m_proc(m_record);
    }
    // Callers reach this only on success; a run that fails sends no record with lastCall set.
    void End()
    {
        if (!m_proc) return;
        m_record.lastCall = 1;
        m_record.processed = m_record.total;
        ++m_record.callNumber;
        m_proc(m_record);
    }
    // Lets LZSS_ExpandFile leave its tick function empty, so that LzssExpand skips the progress
    // work altogether.
    bool Active() const { return m_proc != nullptr; }

private:
    LzssProgressProc m_proc;
    SCompressPerformance m_record;
};

uint64_t Remaining(CFile& file)
{
    ULONGLONG length = file.GetLength(), position = file.GetPosition();
    // A position beyond the end yields 0 instead of a huge unsigned difference.
    return length > position ? length - position : 0;
}

// Serves both directions, because applying the same key stream twice restores the bytes. The
// source is rewound and read whole, while the target is written from its current position. Nothing
// is written if the key or the cipher fails.
int32_t FileBufferCipher(CFile& source, CFile& target, const char* what)
{
    return Guard(what, [&]() -> int32_t {
        packlib::CipherKeys keys;
        if (!GetKeys(keys)) return PACKLIB_E_NOKEY;
        source.SeekToBegin();
        std::vector<uint8_t> bytes = ReadRest(source);
        if (!packlib::ApplyBufferCipher(keys, bytes.data(), bytes.size()))
            return Fail(PACKLIB_E_CIPHER, std::string("PackLib: ") + what + ": cipher failed");
        WriteAll(target, bytes.data(), bytes.size());
        return Clamp(bytes.size());
    });
}

int32_t BufferCipher(void* buffer, uint32_t length, const char* what)
{
    // A null buffer is accepted with length 0. This check runs outside Guard, so Fail itself
    // replaces any earlier text.
    if (!buffer && length) return Fail(PACKLIB_E_ARGUMENT, std::string("PackLib: ") + what + ": no buffer");
    return Guard(what, [&]() -> int32_t {
        packlib::CipherKeys keys;
        if (!GetKeys(keys)) return PACKLIB_E_NOKEY;
        if (!packlib::ApplyBufferCipher(keys, static_cast<uint8_t*>(buffer), length))
            return Fail(PACKLIB_E_CIPHER, std::string("PackLib: ") + what + ": cipher failed");
        return Clamp(length);
    });
}

// Reads exactly count bytes through io; false at a short read.
bool IoRead(const PackLibIo* io, uint8_t* buffer, uint32_t count)
{
    while (count > 0) {
        uint32_t n = io->read(io->context, buffer, count);
        // A count above the request would make the subtraction below wrap and move buffer past its
        // end, so it is treated like a short read.
        if (n == 0 || n > count) return false;
        buffer += n;
        count -= n;
    }
    return true;
}

} // namespace

extern "C" {

BOOL InitPackLib()
{
    {
        // The inner scope releases the mutex before GetKeys locks it again; std::mutex is not
        // recursive, so holding it here would deadlock.
        std::lock_guard lock(g_keyMutex);
        g_keys.reset();
    }
    packlib::CipherKeys keys;
    return GetKeys(keys) ? TRUE : FALSE;
}

// The pointer refers to this thread's string. It stays usable only until the next PackLib call on
// the same thread changes the text, so copy it to keep it.
const char* PackLibLastError() { return t_lastError.c_str(); }

// Starts at the source's current position, unlike the UBK file calls, which rewind first.
int32_t LZSS_ExpandFile(CFile& source, CFile& target, LzssProgressProc progressProc, uint32_t)
{
    return Guard("LZSS_ExpandFile", [&]() -> int32_t {
        Progress progress(progressProc, 1, Remaining(source));
        uint8_t piece[65536];
        packlib::LzssReader read = [&](uint8_t* buffer, size_t count) -> size_t {
            // Caps a request at 65536 bytes, which keeps the count within UINT. Returning fewer
            // bytes than asked is fine, since the decoder asks again until it gets 0.
            return source.Read(buffer, static_cast<UINT>(count < sizeof piece ? count : sizeof piece));
        };
        packlib::LzssWriter write = [&](const uint8_t* data, size_t count) { WriteAll(target, data, count); };
        packlib::LzssTick tick;
        if (progress.Active()) tick = [&](uint64_t consumed, uint64_t produced) { progress.Tick(consumed, produced); };
        int64_t result = packlib::LzssExpand(read, write, tick);
        if (result < 0) {
            // A negative result is already a PACKLIB_E_* code and is passed on unchanged; only the
            // text is chosen here.
            return Fail(static_cast<int32_t>(result), result == PACKLIB_E_CHECK
                                                          ? "PackLib: LZSS_ExpandFile: check value does not match"
                                                          : "PackLib: LZSS_ExpandFile: input is not LZSS data or is "
                                                            "damaged");
        }
        progress.End();
        return Clamp(static_cast<uint64_t>(result));
    });
}

int32_t LZSS_CompressFile(CFile& source, CFile& target, LzssProgressProc progressProc, uint32_t)
{
    return Guard("LZSS_CompressFile", [&]() -> int32_t {
        Progress progress(progressProc, 2, Remaining(source));
        // The source is read whole because the coded header, which comes first, holds the length
        // and CRC of all plain bytes. The compressor takes no tick, so progress consists of the
        // opening and closing calls.
        std::vector<uint8_t> plain = ReadRest(source);
        // The header stores the plain length in 32 bits.
        if (plain.size() > UINT32_MAX) return Fail(PACKLIB_E_ARGUMENT, "PackLib: LZSS_CompressFile: source too large");
        std::vector<uint8_t> coded = packlib::LzssCompress(plain.data(), plain.size());
        WriteAll(target, coded.data(), coded.size());
        progress.End();
        return Clamp(coded.size());
    });
}

int32_t UBKEncryptFile(CFile& source, CFile& target)
{
    return Guard("UBKEncryptFile", [&]() -> int32_t {
        packlib::CipherKeys keys;
        if (!GetKeys(keys)) return PACKLIB_E_NOKEY;
        source.SeekToBegin();
        std::vector<uint8_t> plain = ReadRest(source);
        // Leaves room for the 20 header bytes, so the sealed size also fits in 32 bits; the
        // largest source is 4294967275 bytes.
        if (plain.size() > UINT32_MAX - packlib::kBlockHeaderSize)
            return Fail(PACKLIB_E_ARGUMENT, "PackLib: UBKEncryptFile: source too large");
        std::vector<uint8_t> sealed;
        if (!packlib::SealBlock(keys, plain.data(), static_cast<uint32_t>(plain.size()), sealed))
            return Fail(PACKLIB_E_CIPHER, "PackLib: UBKEncryptFile: cipher failed");
        WriteAll(target, sealed.data(), sealed.size());
        return Clamp(sealed.size());
    });
}

int32_t UBKDecryptFile(CFile& source, CFile& target)
{
    return Guard("UBKDecryptFile", [&]() -> int32_t {
        packlib::CipherKeys keys;
        if (!GetKeys(keys)) return PACKLIB_E_NOKEY;
        source.SeekToBegin();
        std::vector<uint8_t> sealed = ReadRest(source);
        // Must come before the length is read and before the subtraction below, which would wrap
        // for a shorter input.
        if (sealed.size() < packlib::kBlockHeaderSize)
            return Fail(PACKLIB_E_FORMAT, "PackLib: UBKDecryptFile: input is too short");
        uint32_t size = platform::ReadLE32(sealed.data());
        // A 320-byte input must state a length of 300; surplus bytes are refused just like missing
        // ones.
        if (sealed.size() - packlib::kBlockHeaderSize != size)
            return Fail(PACKLIB_E_FORMAT, "PackLib: UBKDecryptFile: length does not match the data");
        std::vector<uint8_t> body(sealed.begin() + packlib::kBlockHeaderSize, sealed.end());
        // The tag is checked before anything is written, so a damaged source leaves the target
        // untouched.
        if (!packlib::OpenBlock(keys, sealed.data(), body))
            return Fail(PACKLIB_E_CHECK, "PackLib: UBKDecryptFile: data is damaged or was enciphered with another key");
        WriteAll(target, body.data(), body.size());
        return Clamp(body.size());
    });
}

int32_t UBKEncryptBuffer(void* buffer, uint32_t length) { return BufferCipher(buffer, length, "UBKEncryptBuffer"); }

// The same operation as UBKEncryptBuffer; the name passed on affects only the error text.
int32_t UBKDecryptBuffer(void* buffer, uint32_t length) { return BufferCipher(buffer, length, "UBKDecryptBuffer"); }

int32_t UBKEncryptFileBuffer(CFile& source, CFile& target)
{
    return FileBufferCipher(source, target, "UBKEncryptFileBuffer");
}

int32_t UBKDecryptFileBuffer(CFile& source, CFile& target)
{
    return FileBufferCipher(source, target, "UBKDecryptFileBuffer");
}

// Consumes exactly the header and the stated number of bytes, so consecutive blocks can be read in
// turn. The caller owns the result and releases it with PackLibFreeBlock. Guard's code is dropped:
// failure shows as a null result, with the reason in PackLibLastError.
PackLibBlock* ReadUBKEncryptedVarLengthBlock(const PackLibIo* io)
{
    if (!io || !io->read) {
        Fail(PACKLIB_E_ARGUMENT, "PackLib: ReadUBKEncryptedVarLengthBlock: no archive");
        return nullptr;
    }
    PackLibBlock* result = nullptr;
    Guard("ReadUBKEncryptedVarLengthBlock", [&]() -> int32_t {
        packlib::CipherKeys keys;
        if (!GetKeys(keys)) return PACKLIB_E_NOKEY;
        uint8_t header[packlib::kBlockHeaderSize];
        if (!IoRead(io, header, sizeof header))
            return Fail(PACKLIB_E_FORMAT, "PackLib: ReadUBKEncryptedVarLengthBlock: end of data");
        uint32_t size = platform::ReadLE32(header);
        // Grows with what actually arrives, so a damaged length cannot claim memory in advance.
        std::vector<uint8_t> body;
        while (body.size() < size) {
            // Steps of at most 1 MiB: a 2.5 MiB block arrives as 1, 1 and 0.5 MiB.
            size_t step = std::min<size_t>(size - body.size(), 1u << 20);
            size_t at = body.size();
            body.resize(at + step);
            if (!IoRead(io, body.data() + at, static_cast<uint32_t>(step)))
                return Fail(PACKLIB_E_FORMAT, "PackLib: ReadUBKEncryptedVarLengthBlock: block is truncated");
        }
        if (!packlib::OpenBlock(keys, header, body))
            return Fail(PACKLIB_E_CHECK,
                        "PackLib: ReadUBKEncryptedVarLengthBlock: block is damaged or was enciphered with another key");
        auto* block = new PackLibBlock{size, nullptr};
        // At least one byte is allocated, so data is non-null even for an empty block. The
        // non-throwing form lets the code below delete block before reporting; an exception here
        // would leak it.
        block->data = new (std::nothrow) uint8_t[size ? size : 1];
        if (!block->data) {
            delete block;
            return Fail(PACKLIB_E_MEMORY, "PackLib: ReadUBKEncryptedVarLengthBlock: out of memory");
        }
        if (size) std::memcpy(block->data, body.data(), size);
        // Set only once the block is complete, so an earlier exit leaves the result null.
        result = block;
        return 0;
    });
    return result;
}

int32_t UBKEncryptAndWriteGlobalBlock(const void* block, uint32_t length, const PackLibIo* io)
{
    // The length limit keeps header plus data within the 32-bit count passed to write.
    if (!io || !io->write || (!block && length) || length > UINT32_MAX - packlib::kBlockHeaderSize)
        return Fail(PACKLIB_E_ARGUMENT, "PackLib: UBKEncryptAndWriteGlobalBlock: no block or archive");
    return Guard("UBKEncryptAndWriteGlobalBlock", [&]() -> int32_t {
        packlib::CipherKeys keys;
        if (!GetKeys(keys)) return PACKLIB_E_NOKEY;
        std::vector<uint8_t> sealed;
        if (!packlib::SealBlock(keys, static_cast<const uint8_t*>(block), length, sealed))
            return Fail(PACKLIB_E_CIPHER, "PackLib: UBKEncryptAndWriteGlobalBlock: cipher failed");
        // Header and body go out in one call. The returned size includes the header: 100 plain
        // bytes give 120.
        if (!io->write(io->context, sealed.data(), static_cast<uint32_t>(sealed.size())))
            return Fail(PACKLIB_E_IO, "PackLib: UBKEncryptAndWriteGlobalBlock: write failed");
        return Clamp(sealed.size());
    });
}

// Releases the array and the struct separately, matching the two allocations in
// ReadUBKEncryptedVarLengthBlock. Null is accepted.
void PackLibFreeBlock(PackLibBlock* block)
{
    if (!block) return;
    delete[] block->data;
    delete block;
}

} // extern "C"
