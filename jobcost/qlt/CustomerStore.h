// The customer store: per estimate file name, the customer and job fields the user gave the
// converter, kept for the whole run in one QltCustomerCol and on disk in "CustInfo.txt".
//
// The file lives in the per-user data folder (the kit's application folder), readable by its
// owner only. It is written in the XML form of a customer query answer; the older form of one
// backslash-separated line per entry is still read. A write goes to a temporary file that then
// replaces the old one, so a failed write keeps the previous store; a file that exists but could
// not be read at start-up is never replaced in that run, so an unreadable store is not lost.
// A store that was not written says why (WriteFailure); the main window tells the user.
#pragma once

#include "jobcost/estreader/EstReader.h"
#include "jobcost/qbxmlkit/EntityKit.h"

#include <string>

namespace qlt {

inline constexpr char kCustomerStoreFile[] = "CustInfo.txt";
// The most bytes of the store read; a larger file is kept as it stands and never written over.
inline constexpr size_t kMaxCustomerStoreBytes = size_t{32} << 20;

class CustomerStore {
public:
    // folder: where "CustInfo.txt" lives.
    explicit CustomerStore(std::string folder);

    std::string FilePath() const;
    // Fills the store from the file, choosing the reader by its first line. A file that is there
    // but cannot be read leaves the store empty, ReadFailure saying why.
    void LoadCustomerStore(estreader::IQLTConverter& converter);
    // "<path> could not be opened: it is a pipe, not a file.", or the file past its bound; "" when
    // the file was read or is not there.
    const std::string& ReadFailure() const { return m_readFailure; }
    void ReadCustomerStoreXml();
    void ReadCustomerStoreLines(estreader::IQLTConverter& converter);
    // The converter's customer and job fields under the open estimate's file name.
    void StoreCustomerInfo(estreader::IQLTConverter& converter);
    // The entry of the open estimate's file name, if any, into the converter.
    void RecallCustomerInfo(estreader::IQLTConverter& converter);
    // The same for the estimate at estFilename ("" does nothing).
    void StoreCustomerInfo(estreader::IQLTConverter& converter, const std::string& estFilename);
    void RecallCustomerInfo(estreader::IQLTConverter& converter, const std::string& estFilename);
    // Rewrites the file from the whole store; false when it was not written, WriteFailure saying why.
    bool WriteCustomerStore();
    const std::string& WriteFailure() const { return m_writeFailure; }

    qbxmlkit::IQltCustomerCol& Collection() { return *m_store.Get(); }
    // The file existed at start-up but could not be read; it is then left alone.
    bool KeepingUnreadableFile() const { return m_keepUnreadableFile; }

private:
    static std::string FileNameOf(const std::string& estFilename);

    std::string m_folder;
    platform::com::ComPtr<qbxmlkit::IQltCustomerCol> m_store;
    bool m_keepUnreadableFile = false;
    std::string m_readFailure;
    std::string m_writeFailure;
};

// The city line of an entry read from a file: City, ", ", State, two blanks, PostalCode.
std::string CityStateZipLine(const std::string& city, const std::string& state, const std::string& postalCode);

} // namespace qlt
