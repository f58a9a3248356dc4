// make_update_site: the update server's files of the sample project "areafactors_AreaMods".
//   make_update_site TEMPLATE CONTAINER SITE_FOLDER
// Copies the container into the site folder, adds its LZW variant made by PackLib's compressor
// (".lzw"), and writes the project's content file from the template with @CRC@, @SIZE@ and
// @LZW_CRC@ filled in. The content file is named after the project in lower case, the way the
// estimating program asks for it.
#include "platform/file/file.h"
#include "platform/packlib/PackLibLoader.h"
#include "update/downloader/Crc32.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_update_site TEMPLATE CONTAINER SITE_FOLDER\n");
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
