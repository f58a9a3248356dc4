// Registering a component library the way the self-registration convention allows: only a file
// signed by the machine's update key (CodeSignature.h) whose version record announces
// "OLESelfRegister" is loaded, and its registration entry is called. The record is read without
// loading the file (platform/version); the library is loaded from the checked bytes.
#pragma once

#include <string>

// Whether the file's version record has an "OLESelfRegister" string (any value, even empty) in
// the string table its translation names (the record's first table).
bool HasOleSelfRegister(const std::string& path);
// True when the file is signed, announces self-registration, loads, exports DllRegisterServer
// (DllUnregisterServer) and that entry answers S_OK. A file that is not signed or does not
// announce it is never loaded. failure, when given, says why it was false.
bool RegisterServerDll(const std::string& path, std::string* failure = nullptr);
bool UnregisterServerDll(const std::string& path, std::string* failure = nullptr);

// The text between its first and last characters when both are character (a lone character
// gives ""); otherwise the text unchanged.
std::string StripEnclosing(const std::string& text, char character);
// StripEnclosing with the double quote.
std::string UnquotePath(const std::string& text);
