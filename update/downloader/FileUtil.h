// Path composition, folders, file tests and version texts of the update engine. Paths are
// Windows-form texts (drive, '\' or '/'), composed as pure string functions; they are mapped to
// host paths (platform::NativePath, names matched without regard to case) only where a file is
// touched. No operation limits a path's length.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <string>

// Rebuilds path from its parts and other's: drive 0x08 (path) or 0x80 (other), folder 0x04 or
// 0x40, name 0x02 or 0x20, extension 0x01 or 0x10; path's part wins when both flags are set, a
// part with neither flag is left out. 0x3C keeps path's drive and folder with other's name and
// extension. Returns true.
bool MergePath(std::string& path, const std::string& other, unsigned flags);
// Drive and folder of path without the final separator; empty when it has neither.
std::string FolderOf(const std::string& path);
// The text before the last separator; path itself when it has none.
std::string ParentFolder(const std::string& path);
// True for a drive alone ("C:"); otherwise whether a file or folder exists at the path.
bool DirectoryExists(const std::string& path);
// Creates the folder and its missing parents. False for an empty path, otherwise true; a folder
// that could not be made is traced (callers test what they need afterwards).
bool CreateDirectoryPath(const std::string& path);
// Whether a file or folder matches the path; '*' and '?' in its last part match any name
// without regard to case.
bool FileExistsByFind(const std::string& path);
// The fixed file version of the file's version record; false, outputs unchanged, without one.
bool GetFileVersion(const std::string& path, uint32_t& high, uint32_t& low);
// "a.b.c.d": high = a << 16 | b, low = c << 16 | d. The fourth part runs to the end of the text
// ("1.2.3.4.5" reads d as 4); fewer than four parts fail; each part is read as a leading decimal
// number, and one that reads as 0 must be digits only (an empty part is 0).
bool ParseVersionText(const std::string& text, uint32_t& high, uint32_t& low);

// The version of an update module, read from its version record: (0, 0) when it has none.
class ModuleVersion {
public:
    // The module that holds this code (the update library it is linked into).
    ModuleVersion();
    explicit ModuleVersion(const std::string& modulePath);

    uint16_t Major() const { return static_cast<uint16_t>(m_high >> 16); }
    uint16_t Minor() const { return static_cast<uint16_t>(m_high); }
    uint16_t Build() const { return static_cast<uint16_t>(m_low >> 16); }
    uint16_t Revision() const { return static_cast<uint16_t>(m_low); }
    // "Version %02d.%02d.%02d.%02d" padded, else "Version %d.%d.%d.%d".
    std::string FormatModuleVersion(bool padded) const;

private:
    uint32_t m_high = 0;
    uint32_t m_low = 0;
};
