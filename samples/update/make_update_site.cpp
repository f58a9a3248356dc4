// make_update_site: the update server's files of the sample project "areafactors_AreaMods", and
// the signatures of code a site sends.
//   make_update_site TEMPLATE CONTAINER SITE_FOLDER
// Copies the container into the site folder, adds its LZW variant made by PackLib's compressor
// (".lzw"), and writes the project's content file from the template with @CRC@, @SIZE@ and
// @LZW_CRC@ filled in. The content file is named after the project in lower case, the way the
// estimating program asks for it.
//   make_update_site keygen PRIVATE_KEY_FILE
// Makes a signing key pair: the private key goes into PRIVATE_KEY_FILE (mode 0600, never on the
// site); the public key is printed, as the machine setting UpdateSigningKey takes it.
//   make_update_site sign PRIVATE_KEY_FILE FILE...
// Writes FILE.sig beside each FILE: the signature of its exact bytes, which a library a row's
// [REGSVR] loads or a program its [RUN] starts must have.
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"
#include "update/downloader/CodeSignature.h"
#include "update/downloader/Crc32.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int MakeKeyPair(const std::string& keyFile)
{
    std::string privateKey, publicKey;
    if (!code_signature::MakeKeyPair(privateKey, publicKey)) {
        std::fprintf(stderr, "make_update_site: no key made\n");
        return 2;
    }
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const std::string text = code_signature::ToHex(privateKey) + "\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0) {
        std::fprintf(stderr, "make_update_site: cannot write %s (it must not exist yet)\n", keyFile.c_str());
        return 3;
    }
    std::printf("%s\n", code_signature::ToHex(publicKey).c_str());
    return 0;
}

int SignFiles(const std::string& keyFile, char** files, int count)
{
    const std::string privateKey = code_signature::FromHex(ReadAll(keyFile));
    if (privateKey.size() != code_signature::kKeyBytes) {
        std::fprintf(stderr, "make_update_site: %s holds no private key\n", keyFile.c_str());
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        const std::string signature = in ? code_signature::Sign(privateKey, ReadAll(files[i])) : std::string();
        std::ofstream out(std::string(files[i]) + code_signature::kSignatureSuffix, std::ios::binary | std::ios::trunc);
        if (signature.empty() || !(out << signature)) {
            std::fprintf(stderr, "make_update_site: cannot sign %s\n", files[i]);
            return 3;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: make_update_site TEMPLATE CONTAINER SITE_FOLDER\n"
                                 "       make_update_site keygen PRIVATE_KEY_FILE\n"
                                 "       make_update_site sign PRIVATE_KEY_FILE FILE...\n";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc == 3 && std::string(argv[1]) == "keygen") return MakeKeyPair(argv[2]);
    if (argc >= 4 && std::string(argv[1]) == "sign") return SignFiles(argv[2], argv + 3, argc - 3);
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string site = argv[3], name = std::filesystem::path(argv[2]).filename().string();
    std::filesystem::create_directories(site);
    const std::string container = ReadAll(argv[2]);
    const std::string plain = site + "/" + name, packed = plain + ".lzw";
    std::ofstream(plain, std::ios::binary) << container;
    const auto* pack = platform::packlib::GetPackLib();
    if (container.empty() || pack == nullptr || pack->LZSS_CompressFile == nullptr) {
        std::fprintf(stderr, "make_update_site: no container or no PackLib compressor\n");
        return 2;
    }
    {
        CFile source(plain, CFile::modeRead);
        CFile target(packed, CFile::modeCreate | CFile::modeWrite);
        if (pack->LZSS_CompressFile(source, target, nullptr, 0) < 0) {
            std::fprintf(stderr, "make_update_site: compression failed\n");
            return 3;
        }
    }
    const std::string lzw = ReadAll(packed);
    std::string content = ReadAll(argv[1]);
    ReplaceAll(content, "@CRC@", Hex(UpdateCrc32(container.size(), 0, container.data())));
    ReplaceAll(content, "@SIZE@", std::to_string(container.size()));
    ReplaceAll(content, "@LZW_CRC@", Hex(UpdateCrc32(lzw.size(), 0, lzw.data())));
    std::ofstream(site + "/areafactors_areamods_content.txt", std::ios::binary) << content;
    return 0;
}
