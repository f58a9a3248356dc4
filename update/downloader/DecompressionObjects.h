// Expansion of downloaded files that come compressed. Only LZW does real work: PackLib's
// LZSS_ExpandFile, the library found at run time (GetRegistryPath, then the engine module's
// folder, its "shared/", the current folder, the bare name). ZLIB and RTPatch have no expander,
// so they fail: compressed bytes are never taken for the plain file.
//
// An expansion writes into a target file the caller made (a new file in the run's own folder,
// never beside the download), so the download stays as it came whatever ends the expansion: a
// failure, a kill, a bound. The target takes at most the bound's bytes: the expansion stops
// there, as it does when the caller's keepGoing answers false. The state is process-wide and used
// by one run's worker at a time.
#pragma once

#include "update/downloader/ProgressData.h"

#include <cstdint>
#include <functional>
#include <string>

struct SCompressPerformance;

class CDecompressionObjects {
public:
    CDecompressionObjects();
    ~CDecompressionObjects();
    CDecompressionObjects(const CDecompressionObjects&) = delete;
    CDecompressionObjects& operator=(const CDecompressionObjects&) = delete;

    // How an expansion ended; bytes and crc are those of what the target received.
    struct Outcome {
        enum Kind { Done, NoExpander, Missing, Damaged, TooLarge, Stopped, NotWritten } kind = Done;
        int32_t code = 0;  // the expander's code (Damaged), errno (Missing, NotWritten)
        uint64_t bytes = 0;
        uint32_t crc = 0;
    };
    // Expands source into target (replaced), at most limit bytes; keepGoing, when given, is asked
    // before every write. 1 LZW does the work; 2, 3 and any other type have no expander; 0 (None)
    // has nothing to expand and leaves target alone. True when Done.
    bool Decompress(int compressionType, const std::string& source, const std::string& target, uint64_t limit,
                    const std::function<bool()>& keepGoing, ProgressCallback callback, Outcome* outcome = nullptr);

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

private:
    Outcome ExpandLZW(const std::string& source, const std::string& target, uint64_t limit,
                      const std::function<bool()>& keepGoing, ProgressCallback callback);
};

// The process's decompressor, made on first use.
CDecompressionObjects& Decompressor();
