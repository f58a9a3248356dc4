// libFuzzer entry over QLT's customer store file: the input is "CustInfo.txt" in a private
// folder, in either form (the reader is chosen by its first line). It is loaded, every entry is
// recalled into the converter, the store is written back (always in the XML form) and loaded
// again: the entries are the same in number, and a second write gives the same bytes as the first.
// A byte that stands for no Windows-1252 character is left out of a write (with a trace line); a
// blank it shielded from the setters' trimming goes on the next read, so such a text settles one
// cycle later and the check moves there.
#include "FuzzSupport.h"

#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "jobcost/qlt/CustomerStore.h"

#include <filesystem>
#include <string>

namespace {

// The run's private folder, removed when the process ends.
struct Folder {
    std::string path = fuzz::TempPath("customer-store");
    std::string app = path + "/app"; // the kit's trace lines
    Folder()
    {
        std::filesystem::create_directories(path);
        qbxmlkit::GlobalAppPath(app);
    }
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
    std::error_code ignored;
    std::filesystem::remove_all(folder.app, ignored);
    FUZZ_CHECK(store.WriteCustomerStore());
    const bool dropped = std::filesystem::exists(folder.app);
    std::vector<uint8_t> written = fuzz::ReadFile(file);

    auto cycle = [&] {
        qlt::CustomerStore again(folder.path);
        again.LoadCustomerStore(converter);
        FUZZ_CHECK(again.Collection().Count() == count);
        FUZZ_CHECK(again.WriteCustomerStore());
        return fuzz::ReadFile(file);
    };
    if (dropped) written = cycle();
    FUZZ_CHECK(cycle() == written);
    return 0;
}
