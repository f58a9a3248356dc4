/*
 * Checks detached Ed25519 signatures with OpenSSL and makes copies of checked bytes that can be
 * loaded or started. ReadSignedFile reads a file into memory, reads the signature beside it and
 * verifies the two against a public key, normally the one from MachineKey. Its caller hands the
 * same bytes to a SignedCopy and uses that object's path, so the file on disk is not read a second
 * time. The copy lasts as long as its object, which must therefore outlive its use. Key making,
 * signing and hex conversion work on the same raw key and signature sizes.
 */
#include "update/downloader/CodeSignature.h"

#include "libs/commonutil/RegistryUtil.h"
#include "platform/registry/registry.h"
#include "update/downloader/ServiceContext.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace code_signature {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the whole file behind fd, at most limit bytes; false on a read error or a longer file.
bool ReadAll(int fd, uint64_t limit, std::string& bytes, int& error)
{
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal may interrupt the read before any byte arrives; that is no failure, so the
            // read is repeated.
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) return true;
        // Tested before the append, so bytes never grows past limit. A file of exactly limit bytes
        // passes, one byte more ends with EFBIG.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            error = EFBIG;
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& bytes)
{
    // write may take fewer bytes than offered, so the loop goes on from the first byte not yet
    // written.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens a regular file for reading, not through a link at its last part.
int OpenRegular(const std::string& path, int& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    // The test is made on the open descriptor, not on the path, so it speaks of the very file that
    // will be read even if the name is given to another one meanwhile. Folders, devices and pipes
    // are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The unsigned type matters: a negative char would give an index outside digits. 0xAF gives
    // digits 10 and 15, so "af".
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string FromHex(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    // Text that is empty or all blanks has no first character to keep; in that case end is npos
    // too, so one test covers both.
    if (begin == std::string::npos) return {};
    const std::string digits = text.substr(begin, end - begin + 1);
    if (digits.size() % 2 != 0) return {};
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Two digits make a byte, the high one first: "4f" is 4 * 16 + 15 = 79. One wrong
        // character, a blank between digits included, empties the whole result.
        const int high = value(digits[i]), low = value(digits[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string MachineKey()
{
    const std::string key = FromHex(
        GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", kKeySetting));
    // A key of another length is treated like a missing one, so callers have a single case to
    // handle: empty.
    return key.size() == kKeyBytes ? key : std::string();
}

// Fills both strings with raw keys. They may be used only when the result is true, as they are
// already resized before the keys are fetched.
bool MakeKeyPair(std::string& privateKey, std::string& publicKey)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) return false;
    // From here the key is freed on each way out; the generator handed its ownership over through
    // made.
    KeyPtr key(made, &EVP_PKEY_free);
    // The sizes go in as the room available and come back as the bytes written, which is why they
    // are compared again at the end.
    size_t privateSize = kKeyBytes, publicSize = kKeyBytes;
    privateKey.assign(kKeyBytes, '\0');
    publicKey.assign(kKeyBytes, '\0');
    return EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(privateKey.data()),
                                        &privateSize) == 1 &&
           EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &publicSize) ==
               1 &&
           privateSize == kKeyBytes && publicSize == kKeyBytes;
}

std::string Sign(const std::string& privateKey, const std::string& bytes)
{
    if (privateKey.size() != kKeyBytes) return {};
    KeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(privateKey.data()), kKeyBytes),
               &EVP_PKEY_free);
    ContextPtr context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here and the
    // whole message in one call.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
    std::string signature(kSignatureBytes, '\0');
    size_t size = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        size != kSignatureBytes)
        return {};
    return signature;
}

bool Verify(const std::string& publicKey, const std::string& bytes, const std::string& signature)
{
    if (publicKey.size() != kKeyBytes || signature.size() != kSignatureBytes) return false;
    KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(publicKey.data()), kKeyBytes),
               &EVP_PKEY_free);
    ContextPtr context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match. OpenSSL answers 0 for a wrong signature and may give a negative value
    // for other errors, so a plain test for non-zero would accept those.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

// Goes through key, file, signature file and check in that order and stops at the first that
// fails. Every failure leaves bytes empty and a sentence in failure, so a caller cannot go on with
// unchecked contents by mistake.
bool ReadSignedFile(const std::string& hostPath, const std::string& publicKey, std::string& bytes,
                    std::string& failure)
{
    const std::string name = BaseName(hostPath);
    bytes.clear();
    if (publicKey.size() != kKeyBytes) {
        failure = "This computer holds no key to check code sent by an update (machine setting " +
                  std::string(kKeySetting) + "), so " + name + " was not run. Ask your support desk.";
        return false;
    }
    int error = 0;
    const int fd = OpenRegular(hostPath, error);
    if (fd < 0) {
        failure = name + " could not be read, so it was not run (" + std::strerror(error) + ").";
        return false;
    }
    // The limit comes from the service's settings and bounds the memory one file can take.
    const bool read = ReadAll(fd, ReadUpdateLimits().maximumFileSize, bytes, error);
    ::close(fd);
    if (!read) {
        bytes.clear();
        failure = name + " could not be read, so it was not run (" + std::strerror(error) + ").";
        return false;
    }
    std::string signature;
    const int signatureFd = OpenRegular(hostPath + kSignatureSuffix, error);
    if (signatureFd < 0) {
        bytes.clear();
        failure = name + " has no signature (" + name + kSignatureSuffix + "), so it was not run. Code sent by an "
                  "update runs only when signed; tell your support desk.";
        return false;
    }
    // One byte more than a signature is allowed so that a file that is too long shows: 65 bytes
    // are read and fail the size test, while a longer file already fails in ReadAll. Both end in
    // the same message.
    const bool signatureRead = ReadAll(signatureFd, kSignatureBytes + 1, signature, error);
    ::close(signatureFd);
    if (!signatureRead || signature.size() != kSignatureBytes) {
        bytes.clear();
        failure = "The signature of " + name + " is damaged (" + std::to_string(kSignatureBytes) +
                  " bytes expected), so it was not run. Tell your support desk.";
        return false;
    }
    if (!Verify(publicKey, bytes, signature)) {
        bytes.clear();
        failure = "The signature of " + name + " does not match its contents with this computer's key, so it was "
                  "not run. Tell your support desk.";
        return false;
    }
    return true;
}

// The file goes before its folder, since rmdir removes only an empty one. A sealed copy has no
// folder, so its /proc path is not unlinked; closing the descriptor is enough.
SignedCopy::~SignedCopy()
{
    if (m_fd >= 0) ::close(m_fd);
    if (!m_folder.empty()) {
        if (!m_path.empty()) ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
}

bool SignedCopy::MakeSealed(const std::string& bytes)
{
    // Without MFD_ALLOW_SEALING the kernel would refuse the seals added below.
    m_fd = ::memfd_create("signed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (m_fd < 0) return false;
    // The bytes must be written before the seals are set, as F_SEAL_WRITE stops further writing.
    // F_SEAL_SEAL then fixes the set of seals itself. On failure the descriptor stays in m_fd for
    // the destructor to close.
    if (!WriteAll(m_fd, bytes) ||
        ::fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return false;
    // The path has a meaning only inside this process and while m_fd is open; descriptor 7 gives
    // "/proc/self/fd/7".
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
    return true;
}

bool SignedCopy::MakePrivate(const std::string& bytes, const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real
    // folder name afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-signed-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;  // mode 0700
    // Noted before the file is made, so the destructor removes the folder even when a later step
    // fails.
    m_folder = pattern;
    // The name is used as one path part. An empty name or a dot name would mean the folder itself
    // or its parent, so "program" stands in.
    const std::string path = m_folder + "/" + (name.empty() || name == "." || name == ".." ? "program" : name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return false;
    // Set only once the file exists, and before the writing, so a half-written file is removed as
    // well.
    m_path = path;
    const bool written = WriteAll(fd, bytes);
    // The close comes first in the expression so that it happens even after a failed write. It
    // must also precede the start of the program: Linux refuses to execute a file still open for
    // writing (ETXTBSY).
    return ::close(fd) == 0 && written;
}

} // namespace code_signature
