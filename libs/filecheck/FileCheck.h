// Whether a file can be opened for reading at this moment.
#pragma once

extern "C" {

// True when the file at path opens for reading while letting others only read it:
// false for a missing or unreadable file, a folder, or a file somebody holds exclusively.
bool VerifyReadableFileA(const char* path);

} // extern "C"
