// Registering a component library the way the self-registration convention allows: only a file
// whose version record announces "OLESelfRegister" is loaded, and its registration entry is
// called. The record is read from the file without loading it (platform/version).
#pragma once

#include <string>

// Whether the file's version record has an "OLESelfRegister" string (any value, even empty) in
// the string table its translation names (the record's first table).
bool HasOleSelfRegister(const std::string& path);
// True when the file announces self-registration, loads, exports DllRegisterServer
// (DllUnregisterServer) and that entry answers S_OK. A file that does not announce it is never
// loaded.
bool RegisterServerDll(const std::string& path);
bool UnregisterServerDll(const std::string& path);

// The text between its first and last characters when both are character (a lone character
// gives ""); otherwise the text unchanged.
std::string StripEnclosing(const std::string& text, char character);
// StripEnclosing with the double quote.
std::string UnquotePath(const std::string& text);
