/*
 * Copies a named stream out of a storage file into a caller's CFile, undoing encipherment and
 * compression on the way, and adds line-wise text access to stream files. ReadDataStream looks the
 * name up in a catalog held in the same storage, and the flags in that row decide which steps run.
 * The catalog is loaded once and shared by later calls, while the storage is opened anew each
 * time.
 */
#include "libs/cfgtables/ConfigFile.h"

#include "libs/cfgtables/LineIO.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/packlib/PackLibLoader.h"

#include <climits>

// ---- CStreamStringFile ----

std::string CStreamStringFile::ReadString()
{
    std::string line;
    ReadString(line);
    return line;
}

BOOL CStreamStringFile::ReadString(std::string& line) { return cfgtables::ReadTextLine(*this, line) ? TRUE : FALSE; }

BOOL CStreamStringFile::WriteString(const std::string& text)
{
    // Empty text is reported as FALSE and nothing is written.
    if (text.empty()) return FALSE;
    cfgtables::WriteText(*this, text);
    return TRUE;
}

// ---- CConfigFileMgr ----

namespace {

// The flags column: a signed 32-bit decimal (bit 31 set written negative); the unsigned
// spelling is taken too. Leading blanks, then an optional sign and digits, as atol reads it.
bool ParseFlags(const std::string& text, uint32_t& flags)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checking after each digit keeps value far from overflow: "4294967295" passes and
        // "4294967296" is refused.
        if (value > 0xFFFFFFFFll) return false;
    }
    if (negative) value = -value;
    // With a sign the lowest value is -2147483648, which becomes 0x80000000, the same flags as
    // "2147483648".
    if (value < INT32_MIN) return false;
    flags = static_cast<uint32_t>(value);
    return true;
}

} // namespace

CConfigFileMgr::CConfigFileMgr(const char* path) : m_path(path ? path : "") {}

CConfigFileMgr::~CConfigFileMgr() = default;

HRESULT CConfigFileMgr::ReadDataStream(const char* streamName, CFile& target)
{
    // Until this is set, a failure leaves the target's old contents alone; afterwards it empties
    // the target.
    bool targetTouched = false;
    try {
        platform::storage::Ref<IStorage> storage;
        HRESULT hr = StgOpenStorage(m_path, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_TRANSACTED, storage.Put());
        if (FAILED(hr)) return hr;

        if (!m_catalogLoaded) {
            platform::storage::Ref<IStream> catalog;
            hr = storage->OpenStream("TEMP", STGM_READ | STGM_SHARE_EXCLUSIVE, catalog.Put());
            if (FAILED(hr)) return hr;
            hr = m_catalog.LoadFromStream(catalog.Get(), 0, '|', 1, false);
            if (FAILED(hr)) return hr;
            // Set after a complete load, so a failed one is tried again on the next call.
            m_catalogLoaded = true;
        }

        const char* name = streamName ? streamName : "";
        // Column 0 holds the stream names and column 1 their flags.
        unsigned row = m_catalog.FindValue(0u, name, false);
        if (row == CDelimitedArray::UNKNOWN_KEY_VALUE) return E_FAIL;
        uint32_t flags = 0;
        if (!ParseFlags(static_cast<const CDelimitedArray&>(m_catalog).RowCol(row, 1u), flags)) return E_UNEXPECTED;

        COleStreamFile stream;
        CFileException error;
        if (!stream.OpenStream(storage.Get(), name, CFile::modeRead | CFile::shareExclusive, &error))
            return static_cast<HRESULT>(error.m_lOsError);

        bool compressed = (flags & kCompressed) != 0, enciphered = (flags & kEnciphered) != 0;
        // A method is checked just when its flag is set, and before the target is cleared, so an
        // unknown one costs the caller no data.
        if ((enciphered && (flags & kCipherMask) != kMethodFileCipher) ||
            (compressed && (flags & kCompressionMask) != kMethodLzss))
            return E_UNEXPECTED;

        const platform::packlib::PackLibExports* pack = nullptr;
        if (compressed || enciphered) {
            pack = platform::packlib::GetPackLib();
            if (!pack || !pack->LZSS_ExpandFile || !pack->UBKDecryptFile) return E_FAIL;
        }

        targetTouched = true;
        target.SetLength(0);
        target.SeekToBegin();
        bool ok = true;
        if (!compressed && !enciphered) {
            CopyFile(stream, target, false);
        } else if (compressed && !enciphered) {
            ok = pack->LZSS_ExpandFile(stream, target, nullptr, 0) >= 0;
        } else if (enciphered && !compressed) {
            ok = pack->UBKDecryptFile(stream, target) >= 0;
        } else {
            // Deciphering comes first because its output is the compressed data. It leaves plain
            // positioned at the end of what it wrote, so without the seek the expansion would find
            // nothing to read.
            CMemFile plain(1024);
            ok = pack->UBKDecryptFile(stream, plain) >= 0;
            if (ok) {
                plain.SeekToBegin();
                ok = pack->LZSS_ExpandFile(plain, target, nullptr, 0) >= 0;
            }
        }
        if (!ok) {
            // Never leave part of a damaged stream behind as if it were the data.
            target.SetLength(0);
            target.SeekToBegin();
            return E_FAIL;
        }
        stream.Close();
        storage.Reset();
        target.SeekToBegin();
        return S_OK;
    } catch (...) {
        if (targetTouched) {
            // Emptying the target can throw as well; the inner try keeps that from leaving the
            // function in place of E_FAIL.
            try {
                target.SetLength(0);
                target.SeekToBegin();
            } catch (...) {
            }
        }
        return E_FAIL;
    }
}
