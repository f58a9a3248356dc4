// PackLib: LZSS compression and the ciphers, a shared library that callers load by name at run
// time (see PackLibLoader.h). The exports have C names so that dlsym finds them as written.
//
// LZSS: the classic form with a 4096-byte window, 18-byte longest match and a flag byte before
// every eight items, preceded by a 12-byte header ("LZSS", plain length, CRC-32 of the plain
// bytes) so that damaged or truncated input is refused instead of expanding to garbage.
//
// Ciphers: ChaCha20 keyed from a setting (TOLVANE_PACKLIB_KEY, or the key file; no key is built
// in). The buffer calls keep the length and are each independent of every other call; the file
// and variable-length block forms carry a length and an authentication tag, and reading refuses
// a block whose tag does not match. Without a key every cipher call fails.
#pragma once

#include "platform/base/base.h"

#include <cstddef>
#include <cstdint>

class CFile;

// Progress record handed to the LZSS progress callback. Byte offsets are fixed: 6 start flag,
// 8 amount processed, 20 end flag, 24 total amount. Amounts are bytes of the source.
struct SCompressPerformance {
    uint32_t structSize;  // 0: sizeof(SCompressPerformance)
    uint16_t operation;   // 4: 1 expanding, 2 compressing
    uint8_t firstCall;    // 6: non-zero on the first call of a run
    uint8_t reserved1;    // 7
    uint32_t processed;   // 8: source bytes consumed so far
    uint32_t produced;    // 12: target bytes written so far
    uint32_t callNumber;  // 16: 0 on the first call
    uint32_t lastCall;    // 20: non-zero on the last call of a run
    uint32_t total;       // 24: source bytes of the run
};
static_assert(offsetof(SCompressPerformance, firstCall) == 6);
static_assert(offsetof(SCompressPerformance, processed) == 8);
static_assert(offsetof(SCompressPerformance, lastCall) == 20);
static_assert(offsetof(SCompressPerformance, total) == 24);

using LzssProgressProc = void (*)(SCompressPerformance&);

// Byte access to an archive for the variable-length block calls.
struct PackLibIo {
    void* context;
    // Reads up to count bytes; returns how many were read (fewer at the end of the data).
    uint32_t (*read)(void* context, void* buffer, uint32_t count);
    // Writes count bytes; returns non-zero on success.
    int (*write)(void* context, const void* buffer, uint32_t count);
};

// A block allocated by the library; free it with PackLibFreeBlock.
struct PackLibBlock {
    uint32_t size;
    uint8_t* data;
};

// The magic field of a version-2 user costbook header enciphered with the buffer cipher: the
// section is enciphered as a whole and these 8 plain bytes (seven non-zero and a zero) replace
// its magic field, so that a reader can tell it from a plain "UBK2" header.
constexpr char kEncipheredUserBookV2Marker[8] = {'U', 'B', 'K', '2', '#', 'C', 'X', '\0'};

// Results: zero or above is success, negative is failure.
constexpr int32_t PACKLIB_E_ARGUMENT = -1;
constexpr int32_t PACKLIB_E_FORMAT = -2;   // not this library's form, or damaged
constexpr int32_t PACKLIB_E_CHECK = -3;    // check value or tag does not match (damage or another key)
constexpr int32_t PACKLIB_E_IO = -4;       // a file or archive call failed
constexpr int32_t PACKLIB_E_NOKEY = -5;    // no usable cipher key in the settings
constexpr int32_t PACKLIB_E_MEMORY = -6;
constexpr int32_t PACKLIB_E_CIPHER = -7;

extern "C" {

// Reads the cipher key setting again. TRUE when a usable key is present; LZSS works either way.
BOOL InitPackLib();
// Text of the last failure on this thread ("" when none).
const char* PackLibLastError();

// Expands source from its position to its end, writing at target's position. Returns the
// number of bytes written, or a negative result for input that does not expand. option: 0.
int32_t LZSS_ExpandFile(CFile& source, CFile& target, LzssProgressProc progress, uint32_t option);
// Compresses source from its position to its end; returns the number of bytes written.
int32_t LZSS_CompressFile(CFile& source, CFile& target, LzssProgressProc progress, uint32_t option);

// Whole-file forms with length and tag (source from its start, written at target's position).
int32_t UBKEncryptFile(CFile& source, CFile& target);
int32_t UBKDecryptFile(CFile& source, CFile& target);

// Same-length forms: in place, or the whole content of source (from its start) into target.
int32_t UBKEncryptBuffer(void* buffer, uint32_t length);
int32_t UBKDecryptBuffer(void* buffer, uint32_t length);
int32_t UBKEncryptFileBuffer(CFile& source, CFile& target);
int32_t UBKDecryptFileBuffer(CFile& source, CFile& target);

// Reads one enciphered block at the archive's position and returns its plain bytes; null on
// failure (damaged block, wrong key, end of data).
PackLibBlock* ReadUBKEncryptedVarLengthBlock(const PackLibIo* io);
// Writes the first length bytes of block enciphered, in the form the call above reads.
int32_t UBKEncryptAndWriteGlobalBlock(const void* block, uint32_t length, const PackLibIo* io);
void PackLibFreeBlock(PackLibBlock* block);

} // extern "C"
