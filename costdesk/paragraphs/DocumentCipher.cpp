/*
 * Passes buffers, files and archive blocks to the cipher functions of the compression library and
 * turns failures into CCipherException. The calls go through Call, except ReadEncryptedBlock,
 * which gets a block pointer back instead of a status and checks it itself.
 */
#include "costdesk/paragraphs/DocumentCipher.h"

#include "platform/packlib/PackLibLoader.h"

#include <memory>

namespace {

const platform::packlib::PackLibExports& Pack()
{
    std::string error;
    const auto* pack = platform::packlib::GetPackLib(&error);
    if (!pack) throw CCipherException("the compression library is not available: " + error);
    return *pack;
}

[[noreturn]] void Fail(const platform::packlib::PackLibExports& pack, const char* call)
{
    const char* text = pack.PackLibLastError ? pack.PackLibLastError() : nullptr;
    throw CCipherException(std::string(call) + " failed" + (text && *text ? std::string(": ") + text : std::string()));
}

// fn selects an entry of the export table; a null entry means the loaded library lacks that
// function. A negative result is a failure, zero or more a success.
template <class Fn, class... Args>
void Call(const char* name, Fn fn, Args&&... args)
{
    const auto& pack = Pack();
    auto f = pack.*fn;
    if (!f) throw CCipherException(std::string("the compression library lacks ") + name);
    if (f(std::forward<Args>(args)...) < 0) Fail(pack, name);
}

} // namespace

namespace DocumentCipher {

using Exports = platform::packlib::PackLibExports;

void EncryptBuffer(void* buffer, uint32_t length)
{
    Call("UBKEncryptBuffer", &Exports::UBKEncryptBuffer, buffer, length);
}

void DecryptBuffer(void* buffer, uint32_t length)
{
    Call("UBKDecryptBuffer", &Exports::UBKDecryptBuffer, buffer, length);
}

void EncryptFileBuffer(CFile& source, CFile& target)
{
    Call("UBKEncryptFileBuffer", &Exports::UBKEncryptFileBuffer, source, target);
}

void DecryptFileBuffer(CFile& source, CFile& target)
{
    Call("UBKDecryptFileBuffer", &Exports::UBKDecryptFileBuffer, source, target);
}

std::vector<uint8_t> ReadEncryptedBlock(CArchive& ar)
{
    const auto& pack = Pack();
    // The freeing function is checked before reading, since a block could not be released without
    // it.
    if (!pack.ReadUBKEncryptedVarLengthBlock || !pack.PackLibFreeBlock)
        throw CCipherException("the compression library lacks ReadUBKEncryptedVarLengthBlock");
    PackLibIo io = platform::packlib::MakeIo(ar);
    std::unique_ptr<PackLibBlock, void (*)(PackLibBlock*)> block(pack.ReadUBKEncryptedVarLengthBlock(&io),
                                                                 pack.PackLibFreeBlock);
    // A null block is not passed to the deleter, so the library's last error can be reported
    // directly.
    if (!block) Fail(pack, "ReadUBKEncryptedVarLengthBlock");
    // Copies the bytes out before the block goes back to the library on return.
    return std::vector<uint8_t>(block->data, block->data + block->size);
}

void WriteEncryptedBlock(const void* data, uint32_t length, CArchive& ar)
{
    PackLibIo io = platform::packlib::MakeIo(ar);
    Call("UBKEncryptAndWriteGlobalBlock", &Exports::UBKEncryptAndWriteGlobalBlock, data, length, &io);
}

} // namespace DocumentCipher
