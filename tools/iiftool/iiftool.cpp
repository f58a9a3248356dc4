// iiftool: writes the IIF import text of an estimate file, through the registered estimate reader
// created by ProgID, with the default account names and options.
//   iiftool iif EST OUT.iif [--date YYYY-MM-DD] [--invoice]
// The text goes to a temporary file beside OUT, which then replaces OUT, so a failed run never
// leaves half a file. Exit status: 0 done, 1 the reading or writing failed, 2 bad arguments, 3 the
// reader could not be created.
#include "jobcost/estreader/EstReader.h"
#include "jobcost/qbxmlkit/Runtime.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace platform::com;

namespace {

bool ParseDate(const char* text, qbxmlkit::DateTime& date)
{
    int year = 0, month = 0, day = 0;
    char end = 0;
    if (std::strlen(text) != 10 || std::sscanf(text, "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    date = qbxmlkit::DateTime{year, month, day, 12, 0, 0};
    return true;
}

void DefaultAccountNames(estreader::IQLTConverter& c)
{
    c.QBMaterialIncome(""), c.QBLaborIncome(""), c.QBEquipmentIncome(""), c.QBSubcontractIncome("");
    c.QBMaterialExpense(""), c.QBLaborExpense(""), c.QBEquipmentExpense(""), c.QBSubcontractExpense("");
    c.QBOverhead(""), c.QBContingency(""), c.QBProfit("");
    c.TaxAccountMaterial(""), c.TaxAccountLabor(""), c.TaxAccountEquipment(""), c.TaxAccountSubcontract("");
    c.TaxAccountContract("");
}

bool WriteReplacing(const std::string& path, const std::string& bytes)
{
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fflush(out) == 0 && ok;
    ok = ::fsync(::fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    bool invoice = false, dated = false;
    qbxmlkit::DateTime date;
    if (argc < 4 || std::strcmp(argv[1], "iif") != 0) {
        std::fprintf(stderr, "usage: iiftool iif EST OUT.iif [--date YYYY-MM-DD] [--invoice]\n");
        return 2;
    }
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--invoice") == 0) {
            invoice = true;
        } else if (std::strcmp(argv[i], "--date") == 0 && i + 1 < argc && ParseDate(argv[i + 1], date)) {
            dated = true;
            ++i;
        } else {
            std::fprintf(stderr, "usage: iiftool iif EST OUT.iif [--date YYYY-MM-DD] [--invoice]\n");
            return 2;
        }
    }
    if (dated) qbxmlkit::SetClock([date] { return date; });
    CoInitialize();
    int status = 0;
    {
        ComPtr<estreader::IQLTConverter> reader;
        HRESULT hr = CoCreateInstance(estreader::kQLTConverterProgId, reader);
        if (FAILED(hr) || !reader) {
            std::fprintf(stderr, "iiftool: cannot create %s (%08X)\n", estreader::kQLTConverterProgId,
                         static_cast<unsigned>(hr));
            status = 3;
        } else {
            try {
                DefaultAccountNames(*reader.Get());
                reader->IsEstimate(!invoice);
                reader->EstFilename(argv[2]);
                if (!WriteReplacing(argv[3], reader->IifFileContents() + "\r\n")) {
                    std::fprintf(stderr, "iiftool: cannot write %s\n", argv[3]);
                    status = 1;
                }
            } catch (const _com_error& failure) {
                std::fprintf(stderr, "iiftool: %s (%s)\n", failure.Description().c_str(), failure.Source().c_str());
                status = 1;
            }
        }
    }
    CoUninitialize();
    return status;
}
