// Expansion of downloaded files that come compressed. Only LZW does real work: PackLib's
// LZSS_ExpandFile, the library found at run time (GetRegistryPath, then the engine module's
// folder, its "shared/", the current folder, the bare name). ZLIB and RTPatch have no expander,
// so they fail: compressed bytes are never taken for the plain file.
//
// An expansion writes a temporary file beside the file and renames it over the file only when
// the library reports success, so a damaged download stays as it was. The state is process-wide
// and used by one run's worker at a time.
#pragma once

#include "update/downloader/ProgressData.h"

#include <string>

struct SCompressPerformance;

class CDecompressionObjects {
public:
    CDecompressionObjects();
    ~CDecompressionObjects();
    CDecompressionObjects(const CDecompressionObjects&) = delete;
    CDecompressionObjects& operator=(const CDecompressionObjects&) = delete;

    // 0 None (untouched), 1 LZW; 2, 3 and any other type fail.
    bool Decompress(int compressionType, const std::string& path, ProgressCallback callback);
    bool DecompressNone(const std::string& path, ProgressCallback callback);
    bool DecompressLZW(const std::string& path, ProgressCallback callback);
    bool DecompressZLib(const std::string& path, ProgressCallback callback);
    bool DecompressRTPatch(const std::string& path, ProgressCallback callback);

    // Loads the first candidate that loads; true in every case (callers test IsLoaded and the
    // expansion's result).
    bool Load();
    bool Unload();
    bool IsLoaded() const;
    // The path of the library loaded; empty when none is.
    std::string LoadedPath() const;

    static std::string GetLibraryName();
    // EnsureSuffix(HKLM "SOFTWARE\Tolvane\CostDesk" "path", "/") + the library name; empty when
    // the value is missing or not a string.
    static std::string GetRegistryPath();
    static std::string GetDefaultPath1();
    static std::string GetDefaultPath2();
    static std::string GetDefaultPath3();
    // The library from the candidates in order; null when none loads.
    void* FindLibrary();

    // The progress of the running expansion, handed on to the current callback.
    static void LzssProgressCallback(SCompressPerformance& record);
};

// The process's decompressor, made on first use.
CDecompressionObjects& Decompressor();
