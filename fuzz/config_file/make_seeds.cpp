// Writes configuration inputs whose streams PackLib encoded: plain, compressed, enciphered,
// and both, with the catalog flags the configuration packer writes for them.
#include "ConfigInput.h"
#include "libs/cfgtables/ConfigFile.h"
#include "platform/packlib/PackLibLoader.h"

namespace {

// Compresses first and enciphers the result, since enciphered bytes hardly compress. With neither
// flag the text's bytes come back as they are.
std::vector<uint8_t> Encode(const std::string& text, bool compress, bool encipher)
{
    const auto* pack = platform::packlib::GetPackLib();
    CMemFile plain(reinterpret_cast<const uint8_t*>(text.data()), static_cast<UINT>(text.size())), out;
    if (compress) {
        CMemFile coded;
        pack->LZSS_CompressFile(plain, coded, nullptr, 0);
        // Compression leaves the position after the bytes it wrote; the cipher has to start at the
        // first of them.
        coded.SeekToBegin();
        if (!encipher) return coded.Detach();
        pack->UBKEncryptFile(coded, out);
        return out.Detach();
    }
    if (encipher) {
        pack->UBKEncryptFile(plain, out);
        return out.Detach();
    }
    return {text.begin(), text.end()};
}

// The decimal flags of one catalog line. They must be given the same two choices as the Encode
// call for that stream, or the catalog describes other bytes than the stream holds.
std::string Flags(bool compress, bool encipher)
{
    uint32_t flags = 0;
    if (compress) flags |= CConfigFileMgr::kCompressed | CConfigFileMgr::kMethodLzss;
    if (encipher) flags |= CConfigFileMgr::kEnciphered | CConfigFileMgr::kMethodFileCipher;
    // Printed as a signed number, so a flag in the top bit would make the text negative; no flags
    // give "0".
    return std::to_string(static_cast<int32_t>(flags));
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    // The key has to be in place before the first Encode call that enciphers.
    fuzz::UseFuzzCipherKey();
    if (const auto* pack = platform::packlib::GetPackLib()) pack->InitPackLib();
    const std::string units = "EA|Each|1\r\nLF|Linear feet|1\r\nCY|Cubic yards|27\r\n";
    const std::string zones = "92101|San Diego|1.08\r\n60601|Chicago|1.21\r\n";
    for (int kind = 0; kind < 4; ++kind) {
        // Bit 0 of kind compresses "A" and bit 1 enciphers both streams. "B" takes the opposite
        // compression, so every seed mixes the two: kind 2 has "A" only enciphered and "B"
        // compressed and enciphered.
        const bool compress = kind & 1, encipher = kind & 2;
        fuzz::ConfigInput input;
        input.catalog = "A|" + Flags(compress, encipher) + "\r\nB|" + Flags(!compress, encipher) + "\r\n";
        input.a = Encode(units, compress, encipher);
        input.b = Encode(zones, !compress, encipher);
        seeds.Add("config_" + std::to_string(kind), input.Join());
    }
    // As large as the largest real configuration: the area factors' table of some 42,000 ZIP
    // codes, compressed and enciphered as the packer stores it, beside the units.
    {
        std::string table;
        for (int zip = 501; zip < 501 + 42000; ++zip) {
            char row[96];
            // ZIP 501 gives "00501|Town 501|SH|0.01" and 502 gives "00502|Town 502|SI|1.02": odd
            // codes get a factor below one, even codes one or more.
            std::snprintf(row, sizeof row, "%05d|Town %d|S%c|%d.%02d\r\n", zip % 100000, zip, 'A' + zip % 26, 1 - zip % 2,
                          zip % 100);
            table += row;
        }
        fuzz::ConfigInput input;
        input.catalog = "A|" + Flags(true, true) + "\r\nB|" + Flags(false, false) + "\r\n";
        input.a = Encode(table, true, true);
        input.b = Encode(units, false, false);
        seeds.Add("config_zip_42000", input.Join());
    }
    return seeds.Done();
}
