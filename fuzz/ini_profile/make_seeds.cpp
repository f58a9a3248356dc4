// Writes INI profiles made by the profile writer, each after a buffer-size byte.
#include "FuzzSupport.h"
#include "platform/registry/registry.h"

using namespace platform::registry;

// Both profiles are built in the same temporary file, one after the other. The profile writer adds
// to a file that exists, so the file is removed before the first and again between the two;
// otherwise old sections would end up in the seeds.
int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    const std::string path = fuzz::TempPath("seed.ini");
    std::remove(path.c_str());
    const char* file = path.c_str();
    WritePrivateProfileString("Settings", "Folder", "C:\\Books\\Current", file);
    WritePrivateProfileString("Settings", "Zone", "92101", file);
    WritePrivateProfileString("Settings", "Quoted", "\" padded \"", file);
    WritePrivateProfileString("Recent Files", "File1", "estimate one.est", file);
    WritePrivateProfileString("Recent Files", "File2", "caf\xE9.est", file);
    WritePrivateProfileString("Empty", "Key", "", file);
    std::vector<uint8_t> text = fuzz::ReadFile(path);
    std::remove(file);
    // The target reads with a buffer of 1 + this byte: 0 gives one byte, 7 gives eight and 255
    // gives 256. The profile text behind it is the same in all five seeds.
    for (uint8_t size : {0, 7, 16, 63, 255}) {
        std::vector<uint8_t> seed{size};
        seed.insert(seed.end(), text.begin(), text.end());
        seeds.Add("profile_" + std::to_string(size), seed);
    }
    // A profile as large as the profile calls read (64 KiB): many sections of recent files.
    for (int section = 0; fuzz::ReadFile(path).size() < 65536 - 200; ++section)
        for (int key = 0; key < 20; ++key)
            WritePrivateProfileString(("Section " + std::to_string(section)).c_str(), ("File" + std::to_string(key)).c_str(),
                                      ("C:\\Estimates\\estimate " + std::to_string(section * 20 + key) + ".est").c_str(), file);
    // The loop above checks the size only between sections, so the last section has all its 20
    // keys.
    std::vector<uint8_t> large{255};
    const std::vector<uint8_t> big = fuzz::ReadFile(path);
    large.insert(large.end(), big.begin(), big.end());
    std::remove(file);
    seeds.Add("profile_large", large);
    return seeds.Done();
}
