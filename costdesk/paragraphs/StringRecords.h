// Counted UTF-16 string records in binary files: a 32-bit count (characters + 1), the UTF-16LE
// characters and one zero character. An empty text is stored as count 1 (6 bytes).
#pragma once

#include "platform/file/file.h"

#include <string>

// Writes the record at the file's position; file exceptions pass through.
void WriteBstrToFile(CFile& file, const std::u16string& text);
// Reads a record at the file's position into text. A count of 0 reads as empty and takes the
// 4 bytes of the count. A file that ends inside the count or the text, or a count whose text
// would run past the end of the file, raises the end-of-file CFileException (cause 14) before
// anything is allocated; text is then unchanged.
void ReadBstrFromFile(CFile& file, std::u16string& text);
