// Version records: every deliverable carries one (file and product version as two 32-bit
// halves each, and string tables such as "040904E4" holding "Comments"), stamped in at build time
// by tolvane_version() (Version.cmake). ReadVersionRecord finds it in a file without loading it.
#pragma once

#include "platform/base/base.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::version {

struct VersionString {
    std::string table; // language and code page, as "040904E4"
    std::string name;  // "Comments", "FileVersion", ...
    std::string value;
};

struct VersionRecord {
    uint32_t fileVersionMS = 0;    // major << 16 | minor
    uint32_t fileVersionLS = 0;    // release << 16 | build
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
    std::vector<VersionString> strings;

    // A string by the sub-block path of the version API: "\\StringFileInfo\\040904E4\\Comments".
    // False when the record has no such string.
    bool QueryString(std::string_view subBlock, std::string& value) const;
};

// The record embedded in the file at path (the first valid one); false when the file cannot be
// read or carries none. The file is read, never loaded or run.
bool ReadVersionRecord(const std::string& path, VersionRecord& record);

// The bytes of a record as tolvane_version() embeds them, and their reader (bounds-checked;
// false for anything malformed). For tools and tests.
std::vector<uint8_t> EncodeVersionRecord(const VersionRecord& record);
bool DecodeVersionRecord(const uint8_t* data, size_t size, VersionRecord& record);

// "a.b.c.d" of the two halves, each part unsigned (1, 2, 40000, 4 gives "1.2.40000.4").
std::string FormatVersion(uint32_t ms, uint32_t ls);

} // namespace platform::version
