// Code that arrives by update runs only when signed. Every library a content row's [REGSVR] loads
// and every program its [RUN] starts carries a detached Ed25519 signature of its exact bytes, the
// 64-byte file NAME.sig beside it (delivered by the site as a row of its own), made with the
// site owner's private key. The machine holds the matching public key in the machine setting
// HKEY_LOCAL_MACHINE\Software\Tolvane\KWD, value UpdateSigningKey (64 hex digits), which only the
// installer writes: no update may (libs/commonutil/ProgramPaths.h).
//
// The file is read once through one descriptor; what is checked is what runs: a library is
// loaded from a sealed in-memory copy of the checked bytes, a program started from a private copy
// of them (SignedCopy), so the file in the project folder can change afterwards without effect.
#pragma once

#include <string>

namespace code_signature {

inline constexpr const char* kKeySetting = "UpdateSigningKey";
inline constexpr const char* kSignatureSuffix = ".sig";
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kKeyBytes = 32;

// The public key the machine holds (raw 32 bytes); empty when the setting is missing or is not
// 64 hex digits.
std::string MachineKey();

// The bytes of hostPath, read once, when hostPath + ".sig" is a good signature of exactly them by
// publicKey (raw); otherwise false, and failure says why in words for the user.
bool ReadSignedFile(const std::string& hostPath, const std::string& publicKey, std::string& bytes,
                    std::string& failure);

// A copy of checked bytes the caller loads or starts. Removed with the object.
class SignedCopy {
public:
    SignedCopy() = default;
    ~SignedCopy();
    SignedCopy(const SignedCopy&) = delete;
    SignedCopy& operator=(const SignedCopy&) = delete;

    // A sealed memory file holding bytes (never writable again); its path is /proc/self/fd/N.
    bool MakeSealed(const std::string& bytes);
    // An executable file named name in a new folder only this user can enter, under TMPDIR.
    bool MakePrivate(const std::string& bytes, const std::string& name);
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_folder;
    std::string m_path;
};

// For the site tool and tests: a new key pair (raw 32 bytes each), a signature (64 bytes; empty
// on failure), its check.
bool MakeKeyPair(std::string& privateKey, std::string& publicKey);
std::string Sign(const std::string& privateKey, const std::string& bytes);
bool Verify(const std::string& publicKey, const std::string& bytes, const std::string& signature);

std::string ToHex(const std::string& bytes);
// Empty when text is not an even number of hex digits (blanks around it are ignored).
std::string FromHex(const std::string& text);

} // namespace code_signature
