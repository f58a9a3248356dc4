/*
 * Turns one configured 32-byte key into three working keys and uses them to encipher bytes in two
 * forms. DeriveKeys runs the master key from ReadKeySetting through HMAC-SHA256 with a different
 * fixed text for each use, and callers pass the resulting set into each cipher call. The plain
 * form is a bare ChaCha20 pass that keeps the size and carries no check value. The block form puts
 * a length and a tag in front, and OpenBlock recomputes that tag after deciphering.
 */
#include "platform/packlib/cipher.h"

#include "platform/file/read.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace packlib {
namespace {

// Takes text by value so it can be trimmed in place. A bad digit stops the loop midway, so key may
// be partly overwritten when this returns false.
bool ParseHexKey(std::string text, Key& key)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    text.erase(0, start);
    if (text.size() != key.size() * 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < key.size(); ++i) {
        int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // For the digits "a7", hi is 10 and lo is 7, giving 10 * 16 + 7 = 167.
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// An empty variable counts as unset. Without XDG_CONFIG_HOME and HOME the path is relative to the
// working directory.
std::string KeyFilePath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/tolvane/packlib.key";
}

Key Hmac(const Key& key, const uint8_t* data, size_t size)
{
    Key out{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, size, out.data(), &len);
    return out;
}

Key Label(const Key& master, const char* label)
{
    // The text is hashed without its terminating zero. Changing a label changes the derived key,
    // so data enciphered earlier no longer opens.
    return Hmac(master, reinterpret_cast<const uint8_t*>(label), std::strlen(label));
}

bool ChaCha(const Key& key, const uint8_t iv[16], uint8_t* data, size_t size)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.data(), iv) != 1) return false;
    while (size > 0) {
        // OpenSSL takes int lengths, hence pieces of at most 1 GiB. The context carries the key
        // stream on from one piece to the next.
        int n = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        int outLen = 0;
        if (EVP_EncryptUpdate(ctx.get(), data, &outLen, data, n) != 1 || outLen != n) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// ---- The key setting ----------------------------------------------------------------------
// This is the one place that reads the cipher key: the environment value TOLVANE_PACKLIB_KEY,
// else the key file $XDG_CONFIG_HOME/tolvane/packlib.key; 64 hexadecimal digits either way.
// It can move onto the registry layer once that is available. There is no built-in key.
bool ReadKeySetting(Key& key, std::string& error)
{
    const char* env = std::getenv("TOLVANE_PACKLIB_KEY");
    // A malformed environment value is an error in itself; the key file is not tried as a
    // fallback.
    if (env && *env) {
        if (ParseHexKey(env, key)) return true;
        error = "TOLVANE_PACKLIB_KEY does not hold 64 hexadecimal digits";
        return false;
    }
    std::string path = KeyFilePath();
    // The key file holds 64 digits and perhaps a line end; more is not a key file.
    std::string text;
    const int err = platform::file::ReadWholeFile(path, 256, "a key file", text);
    if (err == ENOENT) {
        error = "no cipher key: set TOLVANE_PACKLIB_KEY or write 64 hexadecimal digits to " + path;
        return false;
    }
    if (ParseHexKey(text, key)) return true;
    error = path + " does not hold 64 hexadecimal digits";
    return false;
}
// ---------------------------------------------------------------------------------------------

CipherKeys DeriveKeys(const Key& master)
{
    // The order must follow the fields of CipherKeys: buffer, block, tag.
    return {Label(master, "packlib buffer cipher"), Label(master, "packlib block cipher"),
            Label(master, "packlib block tag")};
}

bool ApplyBufferCipher(const CipherKeys& keys, uint8_t* data, size_t size)
{
    const uint8_t iv[16] = {};
    return size == 0 || ChaCha(keys.buffer, iv, data, size);
}

bool SealBlock(const CipherKeys& keys, const uint8_t* data, uint32_t size, std::vector<uint8_t>& out)
{
    Key mac = Hmac(keys.tag, data, size);
    out.resize(kBlockHeaderSize + size);
    // Little-endian: a size of 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(size >> (8 * i));
    std::memcpy(out.data() + 4, mac.data(), 16);
    if (size) std::memcpy(out.data() + kBlockHeaderSize, data, size);
    uint8_t iv[16] = {};
    // The nonce is the first 12 tag bytes, placed behind a zero block counter. The tag must
    // therefore be computed before enciphering, and OpenBlock can rebuild the same iv from the
    // header.
    std::memcpy(iv + 4, mac.data(), 12);
    return size == 0 || ChaCha(keys.block, iv, out.data() + kBlockHeaderSize, size);
}

// Deciphers before it can check, since the tag covers the plain bytes. After false, body holds
// unverified bytes that the caller must discard. The length field is left to the callers to
// compare.
bool OpenBlock(const CipherKeys& keys, const uint8_t header[kBlockHeaderSize], std::vector<uint8_t>& body)
{
    uint8_t iv[16] = {};
    std::memcpy(iv + 4, header + 4, 12);
    if (!body.empty() && !ChaCha(keys.block, iv, body.data(), body.size())) return false;
    Key mac = Hmac(keys.tag, body.data(), body.size());
    return CRYPTO_memcmp(mac.data(), header + 4, 16) == 0;
}

} // namespace packlib
