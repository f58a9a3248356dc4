// The cipher calls of PackLib as the document files use them, every result checked: a missing
// library, a missing key or a damaged block raises CCipherException, so bytes are never taken
// as plain nor written unciphered where the file says they are enciphered. The buffer calls
// keep the length and each works on its own bytes alone; a block written here reads back
// equal through ReadEncryptedBlock.
#pragma once

#include "platform/archive/archive.h"
#include "platform/file/file.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class CCipherException : public std::exception {
public:
    explicit CCipherException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

namespace DocumentCipher {

void EncryptBuffer(void* buffer, uint32_t length);
void DecryptBuffer(void* buffer, uint32_t length);
// The whole content of source (from its start) into the empty target, same length.
void EncryptFileBuffer(CFile& source, CFile& target);
void DecryptFileBuffer(CFile& source, CFile& target);
// One enciphered block at the archive's position; the archive is left after it.
std::vector<uint8_t> ReadEncryptedBlock(CArchive& ar);
void WriteEncryptedBlock(const void* data, uint32_t length, CArchive& ar);

} // namespace DocumentCipher
