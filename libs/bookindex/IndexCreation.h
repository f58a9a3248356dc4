// C exports through which programs create keyword index files. Each works on a writer
// handle from CreateIndexer; an unknown handle gives E_HANDLE. Calls for all handles must
// come from one thread at a time.
#pragma once

#include "platform/base/base.h"

#include <string>

extern "C" {
DWORD CreateIndexer();
HRESULT DestroyIndexer(DWORD handle);
HRESULT CreateNewIndexFileA(DWORD handle, const std::string& path, bool overwrite);
HRESULT SetIndexHeader(DWORD handle, const unsigned char* bytes, DWORD length);
HRESULT NewBookmark(DWORD handle, const std::string& keyword, DWORD page, DWORD& bookmarkId);
HRESULT AddBookmark(DWORD handle, const std::string& keyword, DWORD page);
HRESULT AddBookmarkID(DWORD handle, const std::string& keyword, DWORD bookmarkId, DWORD page);
HRESULT AddSku(DWORD handle, const std::string& keyword, DWORD skuNumber, DWORD page);
HRESULT SetUserData(DWORD handle, const std::string& keyword, bool sku, DWORD value);
HRESULT GetUserData(DWORD handle, const std::string& keyword, bool sku, DWORD& value);
HRESULT DoesKeywordExist(DWORD handle, const std::string& keyword, int mode);
HRESULT AbortIndexCreation(DWORD handle);
HRESULT FinalizeIndex(DWORD handle);
HRESULT ClearKeywords(DWORD handle);
}

// A finished index file keeps its word postings file (a cache that FinalizeIndex writes beside
// it) under its own name: a caller that renames the index moves it along after the rename
// (dropping the target's old one when there is none to move), and one that throws the index
// away removes it.
bool MoveIndexCompanions(const std::string& from, const std::string& to);
void RemoveIndexCompanions(const std::string& path);
