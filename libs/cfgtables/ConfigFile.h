// Configuration compound files (a catalog stream "TEMP" and data streams stored plain,
// compressed, enciphered or both) and the text-line reader and writer over a stream.
#pragma once

#include "libs/cfgtables/DelimitedArray.h"
#include "platform/storage/storage.h"

#include <string>

// A stream file that reads and writes text lines.
class CStreamStringFile : public COleStreamFile {
public:
    CStreamStringFile() = default;

    // The next line (ended by CR LF, CR or LF, or the end of the data); empty at the end.
    virtual std::string ReadString();
    // TRUE when the line read holds at least one character: an empty line reads like the end.
    virtual BOOL ReadString(std::string& line);
    // Writes text with each LF not preceded by CR written as CR LF; adds no line end.
    // FALSE (and nothing written) for empty text.
    virtual BOOL WriteString(const std::string& text);
};

class CConfigFileMgr {
public:
    // Catalog flag word.
    static constexpr uint32_t kCompressed = 0x80000000u;
    static constexpr uint32_t kEnciphered = 0x40000000u;
    static constexpr uint32_t kCompressionMask = 0x000FF000u;
    static constexpr uint32_t kCipherMask = 0x00000FFFu;
    static constexpr uint32_t kMethodLzss = 0x1000u;
    static constexpr uint32_t kMethodFileCipher = 0x800u;

    explicit CConfigFileMgr(const char* path);
    virtual ~CConfigFileMgr();

    // Fills target with the decoded bytes of the named data stream and rewinds it.
    // Errors: the storage error of opening the file, "TEMP" or the data stream; E_FAIL for a
    // name the catalog does not list, for data that does not decode (damaged, truncated,
    // another key, no PackLib) and for any exception; E_UNEXPECTED for flags whose method
    // fields do not match their bits (target untouched). Reading never changes the file.
    HRESULT ReadDataStream(const char* streamName, CFile& target);

private:
    bool m_catalogLoaded = false;
    CDelimitedArray m_catalog;
    std::string m_path;
};
