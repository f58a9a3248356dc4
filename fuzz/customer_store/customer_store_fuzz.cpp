// libFuzzer entry over QLT's customer store file: the input is "CustInfo.txt" in a private
// folder, in either form (the reader is chosen by its first line). It is loaded, every entry is
// recalled into the converter, the store is written back (always in the XML form) and loaded
// again: the entries are the same in number, and a second write gives the same bytes as the first.
#include "FuzzSupport.h"

#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qlt/CustomerStore.h"

#include <filesystem>
#include <string>

namespace {

// The run's private folder, removed when the process ends.
struct Folder {
    std::string path = fuzz::TempPath("customer-store");
    Folder() { std::filesystem::create_directories(path); }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Folder folder;
    static platform::com::ComPtr<estreader::QLTConverter> owned = estreader::NewQLTConverter();
    estreader::IQLTConverter& converter = *owned.Get();
    const std::string file = folder.path + "/" + qlt::kCustomerStoreFile;
    FUZZ_CHECK(fuzz::WriteFile(file, data, size));

    qlt::CustomerStore store(folder.path);
    store.LoadCustomerStore(converter);
    const int32_t count = store.Collection().Count();
    for (int32_t i = 1; i <= count; ++i) {
        const std::string name = store.Collection().Item(i)->NonQbFileName();
        store.RecallCustomerInfo(converter, name.empty() ? "x.est" : name);
    }
    FUZZ_CHECK(store.WriteCustomerStore());
    const std::vector<uint8_t> written = fuzz::ReadFile(file);

    qlt::CustomerStore again(folder.path);
    again.LoadCustomerStore(converter);
    FUZZ_CHECK(again.Collection().Count() == count);
    FUZZ_CHECK(again.WriteCustomerStore());
    FUZZ_CHECK(fuzz::ReadFile(file) == written);
    return 0;
}
