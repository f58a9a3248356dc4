// Named blocks of shared memory that cooperating processes exchange by name. Each block
// has a 56-byte header (header size, data size, block name, mutex name) followed by the
// data, and a named mutex that guards the data.
#pragma once

#include "platform/base/base.h"

extern "C" {

// Opens the block, or creates it zeroed with size data bytes when no process has it.
// A block this process already has must hold at least size bytes (else E_INVALIDARG).
HRESULT AllocBlock(const char* name, DWORD size);
// Locks the block's data for the calling thread (waiting up to 500 ms) and returns it;
// null when the block is not open here or the wait fails.
void* LockBlock(const char* name);
HRESULT UnlockBlock(const char* name);
// Closes this process's hold on the block; S_FALSE (and nothing closed) while it is
// locked. The block itself goes when the last process closes it.
HRESULT FreeBlock(const char* name);
// The block's data size, opening a block another process made; 4294967295 when none.
DWORD GetBlockSize(const char* name);
HRESULT ReadWholeBlock(const char* name, void* buffer, DWORD size);
HRESULT WriteWholeBlock(const char* name, const void* buffer, DWORD size);
// Copies length bytes out of (into) the block's data, first creating the block with
// blockSize bytes when nobody has it.
HRESULT ReadBlockStoreBlock(const char* name, DWORD blockSize, void* buffer, DWORD length);
HRESULT WriteBlockStoreBlock(const char* name, DWORD blockSize, const void* buffer, DWORD length);
// TRUE when this process has the block open, or can open one that another process made.
BOOL IsBlockAllocated(const char* name);

} // extern "C"
