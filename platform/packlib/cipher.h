// Keys and ciphers behind the PackLib exports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packlib {

using Key = std::array<uint8_t, 32>;

// Reads the key setting. False with a message that says where the key is looked for.
bool ReadKeySetting(Key& key, std::string& error);

// Keys derived from the setting, one per use.
struct CipherKeys {
    Key buffer; // same-length forms
    Key block;  // tagged forms
    Key tag;    // authentication of the tagged forms
};
CipherKeys DeriveKeys(const Key& master);

// ChaCha20 over data in place: the same call enciphers and deciphers. Each call starts its key
// stream afresh, so it depends on nothing else.
bool ApplyBufferCipher(const CipherKeys& keys, uint8_t* data, size_t size);

constexpr size_t kBlockHeaderSize = 4 + 16; // plain length, tag

// Length, tag (HMAC of the plain bytes, also the cipher's nonce) and the enciphered bytes.
bool SealBlock(const CipherKeys& keys, const uint8_t* data, uint32_t size, std::vector<uint8_t>& out);
// Deciphers body (the bytes after the header) and checks the tag; false when it does not match.
bool OpenBlock(const CipherKeys& keys, const uint8_t header[kBlockHeaderSize], std::vector<uint8_t>& body);

} // namespace packlib
