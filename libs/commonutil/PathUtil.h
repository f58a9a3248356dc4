// Path, folder, file-copy, temporary-file and small text helpers.
// Paths are split with either separator ('\' or '/') and an optional leading drive ("C:").
#pragma once

#include "platform/file/file.h"

#include <string>

// Splits path into drive ("C:"), folder (with its final separator), name and extension
// (with its dot).
void ExplodePath(const std::string& path, std::string& drive, std::string& dir, std::string& name,
                 std::string& ext);
// Joins the four parts; a folder without a final separator gets one, an extension without a
// dot gets one.
std::string ImplodePath(const std::string& drive, const std::string& dir, const std::string& name,
                        const std::string& ext);

// Gives path the extension ext (with its dot); when it already has ext (any case), switches to
// altExt if that is given and differs, else returns 0 and leaves the path alone. 1 when rebuilt.
int ForceExt(std::string& path, const char* ext, const char* altExt = nullptr);
// Extension shorter than 4 characters (with its dot): appends a; otherwise replaces the
// extension's fourth character by a[0], or by b[0] when it already is a[0].
void ConvertExt(std::string& path, const char* a, const char* b);
// Keeps path's drive and folder, takes name and extension from fileName.
void SetFileName(std::string& path, const char* fileName);
// Rebuilds path from the parts chosen by flags: 8/4/2/1 keep path's drive/folder/name/extension,
// 0x80/0x40/0x20/0x10 take other's; path's own part wins when both are set. Returns 1.
int BuildPathName(std::string& path, const char* other, unsigned short flags);
// path with a final separator ('\' when the path uses backslashes, else '/').
std::string ForceFinalSlash(const std::string& path);

bool CheckDirectoryExists(const std::string& path);
std::string GetNextLevelDirectory(const std::string& path);
// Creates the folder and its missing parents; true when the folder exists at the end.
bool CreateDirectoryStructure(const std::string& path);

// Copies from the start of source to target's position, in pieces of 1000 bytes.
void CopyFile(CFile& source, CFile& target, bool flush);
void CopyFile(CFile& source, CMemFile& target);
void CopyFile(CFile& source, const char* targetPath);
void CopyFile(const char* sourcePath, const char* targetPath);
// As CopyFile(path, path) but 1 on success and 0 on any file failure.
int CopyBinaryFile(const char* sourcePath, const char* targetPath);

// A new, empty, uniquely named file ("kwd" prefix) in the temporary folder; empty on failure.
std::string GetTempFile();
std::string GetTempFile(std::string& folder);
std::string GetTempFile(std::string* folder);

int CompareNoCase(const char* a, const char* b);
int CompareNoCase(const unsigned short* a, const unsigned short* b);
void StringTransform(std::string& text, char from, char to);
// Double quotes become blanks, then the text is wrapped in double quotes.
std::string& QuoteString(std::string& text);
std::string QuoteString(const char* text);
// Wraps the text in double quotes, doubling inner double quotes.
std::string DoubleQuoteString(const char* text);
void ConvertTabDelim2RTFTabs(std::string& text);
void ConvertTabDelim2CommaDelim(std::string& text);
// The fields ConvertTabDelim2CommaDelim finds, each quoted by DoubleQuoteString: the form a
// spreadsheet reads back with every character, double quotes included.
void ConvertTabDelim2CsvFields(std::string& text);
void ConvertTabDelim2FixedText(std::string& text, int width);
void ConvertTabDelim2FixedText(std::string& text, int count, const int* widths);
// Decimal, or hexadecimal after "0x"/"0X"; stops at the first other character; wraps at 32 bits.
int32_t Hexatol(const char* text);
// The word around offset; start is its first index and end one past its last.
std::string ExtractWordFromStringAtPoint(const char* text, int offset, int& start, int& end,
                                         const char* wordChars = nullptr);
