// libFuzzer target: the cipher reads with their tag checks. The first byte picks the form the
// rest is read as: a whole enciphered file, a variable-length block, a same-length file. A read
// that fails leaves its target empty; what is enciphered deciphers back to itself.
#include "PackLibFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const auto& pack = fuzz::Pack();
    const uint8_t form = data[0] % 3;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    const std::vector<uint8_t> bytes(body, body + length);

    CMemFile source(body, static_cast<UINT>(length)), target;
    if (form == 0) {
        if (pack.UBKDecryptFile(source, target) < 0) FUZZ_CHECK(target.GetLength() == 0);
    } else if (form == 1) {
        auto io = platform::packlib::MakeIo(source);
        while (PackLibBlock* block = pack.ReadUBKEncryptedVarLengthBlock(&io)) pack.PackLibFreeBlock(block);
    } else {
        FUZZ_CHECK(pack.UBKDecryptFileBuffer(source, target) >= 0);
        FUZZ_CHECK(target.GetLength() == length);
    }

    // Round trips of the body as plain bytes through every form.
    CMemFile plain(body, static_cast<UINT>(length)), sealed, opened;
    FUZZ_CHECK(pack.UBKEncryptFile(plain, sealed) >= 0);
    FUZZ_CHECK(pack.UBKDecryptFile(sealed, opened) >= 0);
    FUZZ_CHECK(fuzz::Contents(opened) == bytes);

    CMemFile archive;
    auto io = platform::packlib::MakeIo(archive);
    FUZZ_CHECK(pack.UBKEncryptAndWriteGlobalBlock(body, static_cast<uint32_t>(length), &io) >= 0);
    archive.SeekToBegin();
    PackLibBlock* block = pack.ReadUBKEncryptedVarLengthBlock(&io);
    FUZZ_CHECK(block && std::vector<uint8_t>(block->data, block->data + block->size) == bytes);
    pack.PackLibFreeBlock(block);

    std::vector<uint8_t> buffer = bytes;
    FUZZ_CHECK(pack.UBKEncryptBuffer(buffer.data(), static_cast<uint32_t>(buffer.size())) >= 0);
    FUZZ_CHECK(pack.UBKDecryptBuffer(buffer.data(), static_cast<uint32_t>(buffer.size())) >= 0);
    FUZZ_CHECK(buffer == bytes);
    return 0;
}
