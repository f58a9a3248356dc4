/*
 * Keeps customer and job fields per estimate in a collection keyed by the estimate's file name
 * plus "KEY", and moves them between the converter, memory and disk. LoadCustomerStore fills the
 * collection through one of two readers, StoreCustomerInfo and RecallCustomerInfo exchange single
 * entries with the converter, and WriteCustomerStore saves the whole collection. Storing changes
 * memory alone, so a write must follow for the entry to last. A load that finds an unreadable file
 * sets a flag that blocks later writes.
 */
#include "jobcost/qlt/CustomerStore.h"

#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qlt/Startup.h"
#include "platform/file/read.h"
#include "platform/file/save.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qlt {

using namespace qbxmlkit;

namespace {

// Every step of the store ignores a failure and goes on with the next one.
template <class Step>
void Quietly(Step step)
{
    // Callers wrap each field separately, so one that throws is skipped while the fields after it
    // are still copied.
    try {
        step();
    } catch (...) {
    }
}

// Unreadable is kept apart from Missing because it forbids a later write; an empty file counts as
// Read.
enum class FileRead { Missing, Unreadable, Read };

FileRead ReadWholeFile(const std::string& path, std::string& content, std::string* failure = nullptr)
{
    // Never waits on a pipe, never reads past the store's bound; such a file is kept as it is.
    const int err = platform::file::ReadWholeFile(path, kMaxCustomerStoreBytes, "a customer store", content, failure);
    // A link to nothing stands there: it is not a store that is missing.
    struct stat link {};
    // Opening a dangling link also gives ENOENT, but lstat looks at the link itself and succeeds,
    // so that case ends as Unreadable.
    if (err == ENOENT && ::lstat(path.c_str(), &link) != 0) return FileRead::Missing;
    return err ? FileRead::Unreadable : FileRead::Read;
}

std::string FieldOf(const std::vector<std::string>& fields, size_t n)
{
    // A line may hold fewer fields than the reader asks for; the absent ones read as "".
    return n < fields.size() ? fields[n] : std::string();
}

} // namespace

std::string CityStateZipLine(const std::string& city, const std::string& state, const std::string& postalCode)
{
    // "Salem", "OR" and "97301" give "Salem, OR  97301". The separators stay even when the parts
    // are empty.
    return city + ", " + state + "  " + postalCode;
}

// The collection exists from the start, so Collection() can be dereferenced before any load.
CustomerStore::CustomerStore(std::string folder) : m_folder(std::move(folder)), m_store(NewQltCustomerCol()) {}

std::string CustomerStore::FilePath() const { return (std::filesystem::path(m_folder) / kCustomerStoreFile).string(); }

void CustomerStore::LoadCustomerStore(estreader::IQLTConverter& converter)
{
    std::string content;
    m_readFailure.clear();
    switch (ReadWholeFile(FilePath(), content, &m_readFailure)) {
    case FileRead::Missing:
        m_store = NewQltCustomerCol();
        // A file that is not there is the normal first run, so the text the failed open may have
        // left is dropped.
        m_readFailure.clear();
        return;
    case FileRead::Unreadable:
        m_store = NewQltCustomerCol();
        // Nothing in this class clears the flag again, so a later successful load does not lift
        // the block on writing.
        m_keepUnreadableFile = true;
        return;
    case FileRead::Read:
        break;
    }
    // A backslash in the first line marks the older line form. An empty file has none and goes to
    // the XML reader, which leaves the collection empty. The content serves just for this choice,
    // as each reader opens the file again.
    std::string firstLine = content.substr(0, content.find_first_of("\r\n"));
    if (firstLine.find('\\') != std::string::npos) ReadCustomerStoreLines(converter);
    else ReadCustomerStoreXml();
}

void CustomerStore::ReadCustomerStoreXml()
{
    m_store = NewQltCustomerCol();
    std::string content;
    if (ReadWholeFile(FilePath(), content) != FileRead::Read) return;
    if (!content.empty()) Quietly([&] { m_store->ParseCustInfoUnEscaped(content, 0); });
}

void CustomerStore::ReadCustomerStoreLines(estreader::IQLTConverter& converter)
{
    m_store = NewQltCustomerCol();
    std::string content;
    if (ReadWholeFile(FilePath(), content) != FileRead::Read) return;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at the line feed, so a file with CR LF endings leaves a CR that would
        // otherwise end up in the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\\') == std::string::npos) continue;
        std::vector<std::string> fields;
        // Fields 1 to 11 are used below and field 0 is not read. If the split throws before
        // filling the list, the fields come out blank.
        Quietly([&] { converter.ParseFields(line, fields, "\\"); });
        ComPtr<IQltCustomer> entry = NewQltCustomer();
        // The address is never set back on the entry, so this relies on BillAddress handing out
        // the entry's own object.
        ComPtr<IQltAddress> address = entry->BillAddress();
        Quietly([&] { entry->NonQbFileName(FieldOf(fields, 1)); });
        Quietly([&] { entry->FirstName(FieldOf(fields, 2)); });
        Quietly([&] { entry->MiddleName(FieldOf(fields, 3)); });
        Quietly([&] { entry->LastName(FieldOf(fields, 4)); });
        Quietly([&] { entry->CompanyName(FieldOf(fields, 5)); });
        Quietly([&] { address->Addr1(FieldOf(fields, 6)); });
        Quietly([&] { address->Addr2(FieldOf(fields, 7)); });
        Quietly([&] { address->City(FieldOf(fields, 8)); });
        Quietly([&] { address->State(FieldOf(fields, 9)); });
        Quietly([&] { address->PostalCode(FieldOf(fields, 10)); });
        Quietly([&] { entry->NonQbJobName(FieldOf(fields, 11)); });
        // The city line is put together from the three address parts, whereas StoreCustomerInfo
        // takes the converter's own line.
        Quietly([&] { entry->NonQbCityStateZip(CityStateZipLine(address->City(), address->State(), address->PostalCode())); });
        // The first line of a name wins: a later one with the same key is refused by the collection.
        Quietly([&] { m_store->Add(entry->NonQbFileTitle() + "KEY", entry.Get()); });
    }
}

// The estimate's file name: the part after the last "\\" or "/".
std::string CustomerStore::FileNameOf(const std::string& path)
{
    std::string name = FileTitleOf(path);
    // Falls back to the whole path when no title is found, so the key is not merely "KEY".
    return name.empty() ? path : name;
}

void CustomerStore::StoreCustomerInfo(estreader::IQLTConverter& converter)
{
    StoreCustomerInfo(converter, converter.EstFilename());
}

void CustomerStore::RecallCustomerInfo(estreader::IQLTConverter& converter)
{
    RecallCustomerInfo(converter, converter.EstFilename());
}

void CustomerStore::StoreCustomerInfo(estreader::IQLTConverter& converter, const std::string& estFilename)
{
    if (estFilename.empty()) return;
    std::string fileName = FileNameOf(estFilename);
    ComPtr<IQltCustomer> entry = NewQltCustomer();
    ComPtr<IQltAddress> address = entry->BillAddress();
    Quietly([&] { entry->NonQbFileName(fileName); });
    Quietly([&] { entry->FirstName(converter.FirstName()); });
    Quietly([&] { entry->MiddleName(converter.MiddleInitial()); });
    Quietly([&] { entry->LastName(converter.LastName()); });
    Quietly([&] { entry->CompanyName(converter.Company()); });
    Quietly([&] { address->Addr1(converter.StreetAddress()); });
    Quietly([&] { address->Addr2(converter.SecondAddressLine()); });
    Quietly([&] { address->City(converter.City()); });
    Quietly([&] { address->State(converter.State()); });
    Quietly([&] { address->PostalCode(converter.Zip()); });
    Quietly([&] { entry->NonQbCityStateZip(converter.CityStateZip()); });
    Quietly([&] { entry->NonQbJobName(converter.JobName()); });
    // RecallCustomerInfo builds its key from FileNameOf, so the entry's title has to equal that
    // name for the entry to be found again.
    std::string key = entry->NonQbFileTitle() + "KEY";
    // The collection refuses a key it already holds, so the old entry goes first and the latest
    // values win. Failing to remove an absent entry does no harm.
    Quietly([&] { m_store->Remove(VARIANT::Bstr(key)); });
    Quietly([&] { m_store->Add(key, entry.Get()); });
}

void CustomerStore::RecallCustomerInfo(estreader::IQLTConverter& converter, const std::string& estFilename)
{
    if (estFilename.empty()) return;
    ComPtr<IQltCustomer> entry;
    try {
        entry = m_store->Item(FileNameOf(estFilename) + "KEY");
    } catch (...) {
        // With no entry under this name the converter keeps the fields it has.
        return;
    }
    if (!entry) return;
    ComPtr<IQltAddress> address = entry->BillAddress();
    // These calls are not wrapped in Quietly, so an exception from one of them reaches the caller.
    converter.FirstName(entry->FirstName());
    converter.MiddleInitial(entry->MiddleName());
    converter.LastName(entry->LastName());
    converter.Company(entry->CompanyName());
    converter.StreetAddress(address->Addr1());
    converter.SecondAddressLine(address->Addr2());
    converter.City(address->City());
    converter.State(address->State());
    converter.Zip(address->PostalCode());
    converter.JobName(entry->NonQbJobName());
    converter.CityStateZip(entry->NonQbCityStateZip());
}

bool CustomerStore::WriteCustomerStore()
{
    m_writeFailure.clear();
    // Through a link, the file it names is replaced and the link stays.
    const std::string path = platform::file::FileALinkNames(FilePath());
    if (m_keepUnreadableFile) {
        m_writeFailure = path + " could not be read when QLT started, so it is left as it is";
        return false;
    }
    std::string text;
    // The whole text is built before a file is opened, so a failure here leaves the disk
    // untouched.
    try {
        text = m_store->BuildCustInfoXML() + "\r\n";
    } catch (...) {
        m_writeFailure = "the customers could not be put into words for " + path;
        return false;
    }
    std::error_code ignored;
    // A failure here is ignored because the open below then fails and reports its reason.
    std::filesystem::create_directories(m_folder, ignored);
    // The temporary file stands beside the target so that rename stays within one file system and
    // replaces it in one step. The process id keeps two running copies from sharing a name.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_writeFailure = path + " could not be written (" + std::strerror(errno) + ")";
        return false;
    }
    int error = 0;
    // write may take part of the text: after 4096 of 10000 bytes the next call starts at byte
    // 4096. An interrupted call is repeated, and a count of zero becomes EIO so the loop cannot
    // spin for ever.
    for (size_t done = 0; !error && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else if (n == 0) error = EIO;
        else done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the store's name on an
    // incomplete file.
    if (!error && ::fsync(fd) != 0) error = errno;
    // The file is closed even after an error, but the first error is the one reported.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (!error) return true;
    std::remove(temporary.c_str());
    m_writeFailure = path + " could not be written (" + std::strerror(error) + ")";
    return false;
}

} // namespace qlt
