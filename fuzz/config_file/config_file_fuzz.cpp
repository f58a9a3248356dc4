// libFuzzer target: configuration files whose catalog and data streams are the input (see
// ConfigInput.h), read stream by stream. A read that fails leaves the target as it was or
// empty, never part of the data; reading never changes the file.
#include "ConfigInput.h"
#include "libs/cfgtables/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool keyed = [] {
        fuzz::UseFuzzCipherKey();
        return true;
    }();
    (void)keyed;
    fuzz::ConfigInput input;
    if (!input.Split(data, size)) return 0;
    const std::string path = fuzz::TempPath("config.cfg");
    if (!input.Write(path)) return 0;
    const std::vector<uint8_t> before = fuzz::ReadFile(path);

    CConfigFileMgr config(path.c_str());
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
    for (const char* name : {"A", "B", "a", "TEMP", "missing"}) {
        CMemFile target;
        target.Write(previous.data(), static_cast<UINT>(previous.size()));
        if (config.ReadDataStream(name, target) == S_OK) continue;
        std::vector<uint8_t> left(target.GetData(), target.GetData() + target.GetLength());
        FUZZ_CHECK(left.empty() || left == previous);
    }
    FUZZ_CHECK(fuzz::ReadFile(path) == before);
    std::remove(path.c_str());
    return 0;
}
