// Seeds of fuzz_customer_store: the hand-written stores of the corpus folder, and a store of 4,000
// customers written by the store itself (its XML form).
#include "FuzzSupport.h"

#include "cmake/TestEnv.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qlt/CustomerStore.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    // Each file keeps its own name, so the hand-written stores can be told apart in the seed
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(TestEnv("CORPUS")))
        seeds.Add(entry.path().filename().string(), fuzz::ReadFile(entry.path().string()));

    const std::string folder = fuzz::TempPath("customer-store");
    std::filesystem::create_directories(folder);
    {
        // One converter serves all 4,000 customers, so every field is set in every round; one left
        // out would carry over from the customer before.
        auto converter = estreader::NewQLTConverter();
        qlt::CustomerStore store(folder);
        const char* first[] = {"Ann", "Lee", "Maria", "Tom", "Zoe", "Raj", "Ines", "Olaf"};
        const char* last[] = {"Cole", "Park", "Nguyen", "Okafor", "Smith", "Berg", "Ruiz", "Kim"};
        for (int i = 0; i < 4000; ++i) {
            converter->FirstName(first[i % 8]);
            // 8 first names against a cycle of 7 last names repeat as a pair only after 56
            // customers, and the number keeps the names apart after that: i = 9 is "Lee" with
            // "Nguyen 9".
            converter->LastName(std::string(last[i % 7]) + " " + std::to_string(i));
            // The ampersand has to be escaped in XML. The empty string clears the company of the
            // round before.
            converter->Company(i % 3 == 0 ? "Builders & Sons" : "");
            converter->StreetAddress(std::to_string(100 + i) + " Main Street");
            converter->SecondAddressLine(i % 10 == 0 ? "Suite 4" : "");
            converter->City("Salem");
            converter->State("OR");
            converter->Zip("97301");
            converter->JobName("Job " + std::to_string(i));
            // Each customer is stored under an estimate path of its own.
            store.StoreCustomerInfo(*converter.Get(), "/home/user/Estimates/Estimate" + std::to_string(i) + ".est");
        }
        if (!store.WriteCustomerStore()) return 1;
    }
    // The file is read only after it was written without error, and before its folder is removed.
    seeds.Add("store_4000.txt", fuzz::ReadFile(folder + "/" + qlt::kCustomerStoreFile));
    std::filesystem::remove_all(folder);
    return seeds.Done();
}
