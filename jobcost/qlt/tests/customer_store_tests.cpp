// The customer store: its file bytes, both file forms, keys by file name, the entity's limits, and
// a store file that must not be lost.
#include "jobcost/qlt/CustomerStore.h"
#include "jobcost/qlt/tests/QltTestSupport.h"

#include <functional>

#include <sys/stat.h>

namespace qlt::testing {
namespace {

// The kit's document type carries a system identifier, so that XML parsers accept the file.
const std::string kHead = "<?xml version=\"1.0\"?>\r\n"
                          "<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD QBXML QBD 1.0//EN\" \"qbxml.dtd\" >\r\n"
                          "<QBXML>\r\n"
                          "\t<QBXMLMsgsRs>\r\n"
                          "\t\t<CustomerQueryRs requestID=\"2\" statusCode=\"0\" statusSeverity=\"INFO\" "
                          "statusMessage=\"Status OK\">\r\n";
// Closes the three elements that kHead leaves open. Joined as kHead + kTail, five lines and three,
// they make a complete store without entries; tests put CustomerRet blocks between the two.
const std::string kTail = "\t\t</CustomerQueryRs>\r\n"
                          "\t</QBXMLMsgsRs>\r\n"
                          "</QBXML>\r\n";

// The fixture holds the folder and the converter, while each test builds its own CustomerStore.
// That lets a test load the same folder a second time with a new object and see only what reached
// the disk.
class CustomerStoreTest : public ::testing::Test {
protected:
    // Owner access is given back first, because remove_all cannot empty a folder that its owner
    // may not write to. The error code overloads keep a folder that was never made from throwing
    // here.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(folder, ec);
    }
    // Puts exact bytes in the store's place. The folder comes first since ofstream does not create
    // one, binary mode keeps each CR LF as given, and the stream closes at the end of the
    // statement, so a load right after it sees the whole file. Older content is truncated.
    void Write(const std::string& bytes)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/CustInfo.txt", std::ios::binary) << bytes;
    }
    // The fixture does not create the user subfolder. A test that saves without making it first
    // depends on WriteCustomerStore to do so.
    std::string folder = TempFolder("qlt-store") + "/user";
    // Must stay declared before conv, which refers to the object held here: members are
    // initialised in the order of their declaration.
    ComPtr<estreader::QLTConverter> owned = estreader::NewQLTConverter();
    estreader::IQLTConverter& conv = *owned.Get();
};

TEST_F(CustomerStoreTest, EmptyStoreIsTheEightLineFrame)
{
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    ASSERT_TRUE(store.WriteCustomerStore());
    EXPECT_EQ(ReadBytes(store.FilePath()), kHead + kTail);
    struct stat st{};
    // The mask drops the file type bits from st_mode and leaves the permissions; 0600 is read and
    // write for the owner and nothing for group or others.
    ASSERT_EQ(::stat(store.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "customer names and addresses are the user's alone";
}

TEST_F(CustomerStoreTest, OneEntryIsWrittenEscapedAndReadBack)
{
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    auto entry = qbxmlkit::NewQltCustomer();
    entry->NonQbFileName("House.est");
    entry->FirstName("John");
    entry->LastName("Smith");
    entry->CompanyName("Smith & Sons");
    entry->BillAddress()->Addr1("1 Main St");
    entry->BillAddress()->City("Springfield");
    entry->NonQbJobName("Kitchen");
    // The key is the bare file name followed by KEY. RecallCustomerInfo has to arrive at the same
    // key from a full path: /jobs/House.est gives House.est, then House.estKEY.
    store.Collection().Add("House.estKEY", entry.Get());
    ASSERT_TRUE(store.WriteCustomerStore());
    // Fields never set, such as MiddleName and Addr2, are still written, as empty elements, and
    // the ampersand in the company name is escaped. The comparison is byte for byte, so element
    // order, tabs and line ends all count.
    const std::string expected = kHead +
                                 "\t\t\t<CustomerRet>\r\n"
                                 "\t\t\t\t<NonQbFileName>House.est</NonQbFileName>\r\n"
                                 "\t\t\t\t<FirstName>John</FirstName>\r\n"
                                 "\t\t\t\t<MiddleName />\r\n"
                                 "\t\t\t\t<LastName>Smith</LastName>\r\n"
                                 "\t\t\t\t<CompanyName>Smith &amp; Sons</CompanyName>\r\n"
                                 "\t\t\t\t<BillAddress>\r\n"
                                 "\t\t\t\t\t<Addr1>1 Main St</Addr1>\r\n"
                                 "\t\t\t\t\t<Addr2 />\r\n"
                                 "\t\t\t\t\t<Addr3 />\r\n"
                                 "\t\t\t\t\t<City>Springfield</City>\r\n"
                                 "\t\t\t\t\t<State />\r\n"
                                 "\t\t\t\t\t<PostalCode />\r\n"
                                 "\t\t\t\t\t<Country />\r\n"
                                 "\t\t\t\t</BillAddress>\r\n"
                                 "\t\t\t\t<NonQbJobName>Kitchen</NonQbJobName>\r\n"
                                 "\t\t\t</CustomerRet>\r\n" +
                                 kTail;
    EXPECT_EQ(ReadBytes(store.FilePath()), expected);

    // A second store object, so the values recalled below can only have come from the file.
    CustomerStore again(folder);
    again.LoadCustomerStore(conv);
    again.RecallCustomerInfo(conv, "/jobs/House.est");
    EXPECT_EQ(conv.Company(), "Smith & Sons");
    EXPECT_EQ(conv.JobName(), "Kitchen");
    EXPECT_EQ(conv.StreetAddress(), "1 Main St");
}

TEST_F(CustomerStoreTest, LineFormIsReadAndRewrittenAsXml)
{
    // Fields are split at single backslashes, in the order file, first, middle, last, company, two
    // address lines, city, state, postal code, job. The doubled separator after 1 Main St is an
    // empty Addr2. Of four lines two become entries: the second has no separator, and HOUSE.EST
    // repeats the first name in another case. Barn.est counts although it stops after the first
    // name.
    Write("House.est\\John\\Q\\Smith\\Acme\\1 Main St\\\\Springfield\\IL\\62701\\Kitchen\r\n"
          "no separator on this line\r\n"
          "HOUSE.EST\\Jane\\\\Doe\r\n"
          "Barn.est\\Al\r\n");
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    ASSERT_EQ(store.Collection().Count(), 2) << "the first line of a name wins";
    // The lower case key finds the entry written as House.est, so lookup ignores case.
    auto house = store.Collection().Item(std::string("house.estKEY"));
    EXPECT_EQ(house->FirstName(), "John");
    EXPECT_EQ(house->MiddleName(), "Q");
    EXPECT_EQ(house->CompanyName(), "Acme");
    EXPECT_EQ(house->BillAddress()->Addr2(), "");
    EXPECT_EQ(house->BillAddress()->PostalCode(), "62701");
    EXPECT_EQ(house->NonQbJobName(), "Kitchen");
    EXPECT_EQ(house->NonQbCityStateZip(), "Springfield, IL  62701");
    ASSERT_TRUE(store.WriteCustomerStore());
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(ReadBytes(store.FilePath()).rfind("<?xml", 0), 0u);
}

TEST_F(CustomerStoreTest, FileNamesShareEntriesWhateverTheFolderAndCase)
{
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    conv.FirstName("Ann");
    conv.LastName("Cole");
    conv.MiddleInitial("ABCDEF");
    store.StoreCustomerInfo(conv, "C:\\A\\House.est");
    auto first = store.Collection().Item(std::string("House.estKEY"));
    EXPECT_EQ(first->FirstName(), "Ann");
    // The value is refused whole, not cut to ABCDE.
    EXPECT_EQ(first->MiddleName(), "") << "six characters are over the entity's limit of five";
    EXPECT_EQ(first->LastName(), "Cole") << "the other fields are still stored";

    // Another drive, folder and case still lead to the same key. Here the later call wins, unlike
    // in a load, and the entry takes on the newest spelling of the file name.
    conv.FirstName("Bea");
    store.StoreCustomerInfo(conv, "D:\\B\\HOUSE.EST");
    ASSERT_EQ(store.Collection().Count(), 1);
    EXPECT_EQ(store.Collection().Item(1)->FirstName(), "Bea");
    EXPECT_EQ(store.Collection().Item(1)->NonQbFileName(), "HOUSE.EST");

    // An estimate without an entry keeps the fields the converter has.
    conv.FirstName("Kept");
    store.RecallCustomerInfo(conv, "/jobs/Garage.est");
    EXPECT_EQ(conv.FirstName(), "Kept");
}

TEST_F(CustomerStoreTest, FirstOfTwoXmlEntriesWithOneNameIsKept)
{
    // Builds an entry with two elements only, so the load must also accept entries that lack the
    // rest.
    auto entry = [](const char* name, const char* first) {
        return std::string("\t\t\t<CustomerRet>\r\n\t\t\t\t<NonQbFileName>") + name +
               "</NonQbFileName>\r\n\t\t\t\t<FirstName>" + first + "</FirstName>\r\n\t\t\t</CustomerRet>\r\n";
    };
    Write(kHead + entry("House.est", "First") + entry("house.est", "Second") + kTail);
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    ASSERT_EQ(store.Collection().Count(), 1);
    EXPECT_EQ(store.Collection().Item(1)->FirstName(), "First");

    Write("");
    CustomerStore empty(folder);
    empty.LoadCustomerStore(conv);
    EXPECT_EQ(empty.Collection().Count(), 0) << "an empty file is the XML form without entries";
}

TEST_F(CustomerStoreTest, AnUnreadableStoreIsNeverReplaced)
{
    // A folder in the file's place cannot be read, whoever runs the test.
    std::filesystem::create_directories(folder + "/CustInfo.txt");
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    EXPECT_TRUE(store.KeepingUnreadableFile());
    EXPECT_EQ(store.Collection().Count(), 0);
    conv.FirstName("Ann");
    store.StoreCustomerInfo(conv, "/jobs/House.est");
    // StoreCustomerInfo changes only the collection in memory. The save is refused because of what
    // the load found, even with a new entry waiting.
    EXPECT_FALSE(store.WriteCustomerStore());
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/CustInfo.txt"));
}

// A pipe, a device, a sparse file past the store's bound in the file's place: the load ends at
// once without reading it (before, a pipe held QLT before its first window and /dev/zero grew it
// to gigabytes), and the file is never replaced.
TEST_F(CustomerStoreTest, ASpecialOrHugeStoreIsNeitherWaitedOnNorReadNorReplaced)
{
    const std::string path = folder + "/CustInfo.txt";
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"device", [&] { std::filesystem::create_symlink("/dev/zero", path); }},
        {"sparse file past the bound",
         [&] {
             // Extending an empty file by resizing gives the size without writing the data, one
             // byte past the bound.
             Write("");
             std::filesystem::resize_file(path, kMaxCustomerStoreBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(folder);
        // An ASSERT inside the lambda returns from the lambda alone; this wrapper makes its
        // failure stop the test.
        ASSERT_NO_FATAL_FAILURE(c.make());
        // symlink_status looks at the link itself, so the device case would notice a link replaced
        // by a regular file.
        const auto before = std::filesystem::symlink_status(path).type();
        CustomerStore store(folder);
        store.LoadCustomerStore(conv);
        EXPECT_TRUE(store.KeepingUnreadableFile());
        EXPECT_EQ(store.Collection().Count(), 0);
        EXPECT_FALSE(store.WriteCustomerStore());
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
        // Clears the name for the next case, since mkfifo and create_symlink fail on an existing
        // one. For the link, only the link goes.
        std::filesystem::remove(path);
    }
}

// Written through a symbolic link, the store replaces the file the link names; the link stays.
TEST_F(CustomerStoreTest, AStoreReachedThroughALinkIsWrittenWhereTheLinkPoints)
{
    const std::string real = TempFolder("qlt-store-real");
    std::filesystem::create_directories(real);
    std::ofstream(real + "/CustInfo.txt", std::ios::binary) << kHead + kTail;
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(real + "/CustInfo.txt", folder + "/CustInfo.txt");
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    conv.FirstName("Ann");
    store.StoreCustomerInfo(conv, "/jobs/House.est");
    EXPECT_TRUE(store.WriteCustomerStore());
    // A save that renamed its new file over the given path would turn the link into a regular file
    // and leave the real one old.
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/CustInfo.txt"));
    std::ifstream in(real + "/CustInfo.txt", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<FirstName>Ann</FirstName>"), std::string::npos) << text;
    // This folder lies outside the fixture's, so TearDown does not remove it.
    std::filesystem::remove_all(real);
}

TEST_F(CustomerStoreTest, AFailedWriteKeepsThePreviousFile)
{
    Write(kHead + kTail);
    CustomerStore store(folder);
    store.LoadCustomerStore(conv);
    conv.FirstName("Ann");
    store.StoreCustomerInfo(conv, "/jobs/House.est");
    // The temporary file cannot be made beside the store (a folder holds its name): the store
    // keeps its old bytes.
    std::filesystem::create_directories(store.FilePath() + ".tmp-" + std::to_string(::getpid()));
    EXPECT_FALSE(store.WriteCustomerStore());
    // The new entry exists in memory only; the old bytes show that the store file is not touched
    // before the temporary one is ready.
    EXPECT_EQ(ReadBytes(store.FilePath()), kHead + kTail);
}

} // namespace
} // namespace qlt::testing
