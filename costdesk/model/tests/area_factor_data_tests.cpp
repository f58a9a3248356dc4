// Data information, age classes, update offers and update runs of area-factor clients, with an
// injected clock and scripted update results.
#include "AreaFactorHostTestSupport.h"

#include <cmath>

using namespace hosttest;

namespace {

// Without an hour this is midnight, which matters below where a stored date must have lost its
// time of day.
OleDateTime At(int year, int month, int day, int hour = 0) { return OleDateTime(year, month, day, hour, 0, 0); }

} // namespace

// The class depends on the publish date, Days, MinimumAge and the two stored update dates. Data
// past Days is 5, a file not found is 3, and 10-day-old data within Days 30 is 7; a NextDate still
// to come raises each of these by one, to 6, 4 and 8. MinimumAge wins over Days: at 10 days old
// with a minimum of 30 the answer is 0, even with Days 0.
TEST_F(HostTest, AgeClasses)
{
    const OleDateTime now = services.now; // 6/15/2026 12:00
    const OleDateTime tomorrow = At(2026, 6, 16);
    // A default OleDateTime is a valid date in 1899, so a date that is not set has to be marked
    // invalid explicitly.
    OleDateTime invalid;
    invalid.SetStatus(OleDateTime::invalid);
    const struct {
        const char* name;
        double daysOld; // negative: published in the future; NaN: no data file
        const char* minimumAge;
        int days;
        OleDateTime next, last;
        int expected;
    } cases[] = {
        {"2 days, Days 30", 2, nullptr, 30, invalid, invalid, 1},
        {"10 days, Days 30", 10, nullptr, 30, invalid, invalid, 7},
        {"10 days, Days 30, before NextDate", 10, nullptr, 30, tomorrow, invalid, 8},
        {"Days 0", 1, nullptr, 0, invalid, invalid, 5},
        {"Days 0, before NextDate", 1, nullptr, 0, tomorrow, invalid, 6},
        {"younger than MinimumAge", 10, "30", 0, invalid, invalid, 0},
        {"published tomorrow", -1, nullptr, 30, invalid, invalid, 0},
        {"NextDate in 1899 is today", 40, nullptr, 30, At(1899, 12, 31), invalid, 5},
        {"updated 11 h ago", 40, nullptr, 30, invalid, now + -11.0 / 24, 2},
        {"updated 13 h ago", 40, nullptr, 30, invalid, now + -13.0 / 24, 5},
        {"LastDate in the future", 40, nullptr, 30, invalid, now + 2.0 / 24, 5},
        {"LastDate before 1981", 40, nullptr, 30, invalid, At(1980, 6, 15, 6), 5},
        {"fresh data after an update stays 1", 2, nullptr, 30, invalid, now + -1.0 / 24, 1},
        {"no data file", std::nan(""), nullptr, 30, invalid, invalid, 3},
        {"no data file, before NextDate", std::nan(""), nullptr, 30, tomorrow, invalid, 4},
        {"no data file, updated 1 h ago", std::nan(""), nullptr, 30, invalid, now + -1.0 / 24, 2},
    };
    // LastDate matters only for old or absent data, and only when the run was recent: 11 hours ago
    // gives 2, 13 hours ago gives 5. A LastDate in the future or from 1980 is ignored, so a wrong
    // clock cannot hide old data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, because a case without a data file would otherwise find the one written
        // by the case before it.
        std::filesystem::remove(data / "FAKE.CBP");
        if (!std::isnan(c.daysOld)) WriteData(c.daysOld, c.minimumAge);
        services.info.days = c.days;
        services.info.nextUpdate = c.next;
        services.info.lastUpdate = c.last;
        EXPECT_EQ(GetDataAgeClass(services, data / "FAKE.CBP"), c.expected);
    }
}

TEST_F(HostTest, UnreadableDataInformationCountsAsUnknownAge)
{
    services.info.days = 30;
    const std::string path = data / "FAKE.CBP";
    // The four containers hold a date that cannot be parsed, a header without PublishDate, a
    // header with no row below it, and no MatrixConfig stream at all. The first element names its
    // type because the compiler cannot deduce the list's type from nested braces alone.
    for (const std::map<std::string, std::string>& streams :
         {std::map<std::string, std::string>{{"MatrixConfig", MatrixConfig("someday")}},
          {{"MatrixConfig", "Description,CopyrightInfo,EditionDate\r\nx,y,z\r\n"}},
          {{"MatrixConfig", "Description,CopyrightInfo,PublishDate,EditionDate\r\n"}},
          {{"MAT", kKeywordTable}}}) {
        // This has to stop the test on failure: with no file written the class would be 3 as well,
        // and the check below would pass without reading anything.
        ASSERT_TRUE(areafactors::testsupport::WritePlainContainer(path, streams));
        EXPECT_EQ(GetDataAgeClass(services, path), 3);
    }
}

TEST_F(HostTest, MatrixConfigFields)
{
    WriteDataWithDate("1/15/2026", "45");
    CDelimitedArray table;
    ASSERT_EQ(LoadDataInfoTable(data / "FAKE.CBP", table), S_OK);
    MatrixDataInfo info;
    // Starts at a value the table does not contain, so the 45 checked below must come from the
    // read.
    long minimumAge = -1;
    ASSERT_EQ(ReadDataInfoFields(table, info, minimumAge), S_OK);
    EXPECT_EQ(info.description, "Fake factors");
    EXPECT_EQ(info.copyrightInfo, "(c) Fake data");
    EXPECT_EQ(info.publishDate, "1/15/2026");
    EXPECT_EQ(info.editionDate, "Fake edition");
    EXPECT_EQ(minimumAge, 45);
    OleDateTime published;
    ASSERT_EQ(ReadPublishDate(table, published, minimumAge), S_OK);
    EXPECT_EQ(published, At(2026, 1, 15));

    // Names without regard to case; MinimumAge optional.
    ASSERT_EQ(table.LoadFromStringA("DESCRIPTION,copyrightinfo,PublishDate,editiondate\r\na,b,2/1/2026,c\r\n", 1,
                                    ',', 1, false),
              S_OK);
    // minimumAge still holds 45 from the first table, so the 0 shows that an absent column resets
    // it instead of leaving the old number.
    ASSERT_EQ(ReadDataInfoFields(table, info, minimumAge), S_OK);
    EXPECT_EQ(info.description, "a");
    EXPECT_EQ(minimumAge, 0);
    // A missing required column.
    ASSERT_EQ(table.LoadFromStringA("Description,CopyrightInfo,PublishDate\r\na,b,2/1/2026\r\n", 1, ',', 1, false), S_OK);
    EXPECT_EQ(ReadDataInfoFields(table, info, minimumAge), E_FAIL);
    EXPECT_EQ(LoadDataInfoTable(data / "MISSING.CBP", table) == S_OK, false);
}

TEST_F(HostTest, LocationInfoTexts)
{
    WriteDataWithDate("1/15/2026");
    // Declined in advance, so that the load without a data file further down does not start an
    // update run.
    remind.answer.declined = true;
    CAreaFactorHost host(CLSID_FakePlainPlugin, services);
    LocationInfoTexts texts = ReadLocationInfo(&host, 60601);
    EXPECT_EQ(texts.fileName, "FAKE.CBP");
    EXPECT_EQ(texts.description, "Fake factors");
    EXPECT_EQ(texts.copyright, "(c) Fake data");
    EXPECT_EQ(texts.publishDate, "1/15/2026");
    EXPECT_EQ(texts.editionDate, "Fake edition");

    // Data missing: the plug-in's file name, marked.
    std::filesystem::remove(data / "FAKE.CBP");
    // A new host is needed, since the first one already has a client with loaded data and would
    // not look for the file again.
    CAreaFactorHost other(CLSID_FakePlainPlugin, services);
    texts = ReadLocationInfo(&other, 60601);
    EXPECT_EQ(texts.fileName, "FAKE.CBP (Not Found)");
    EXPECT_EQ(texts.description, "");
    // No file name known.
    CAreaFactorHost failing(CLSID_FakeFailingPlugin, services);
    EXPECT_EQ(ReadLocationInfo(&failing, 60601).fileName, "Data File Not Found");
    EXPECT_EQ(ReadLocationInfo(nullptr, 60601).fileName, "Data File Not Found");
}

// The right to offer an update belongs to the client. Once the offer for absent data is declined,
// even a forced load of that client fails without asking, while a second client for the same class
// and zone asks again.
TEST_F(HostTest, LoadOffersAnUpdateForMissingDataOnlyOnce)
{
    CAreaFactorClient client(CLSID_FakePlainPlugin, 60601, services);
    remind.answer.declined = true;
    EXPECT_TRUE(FAILED(client.Load(false)));
    ASSERT_EQ(remind.asked.size(), 1u);
    EXPECT_EQ(remind.asked[0], "The cost location file cannot be found.  Would you like to check for updates now?");
    EXPECT_FALSE(client.MayOfferUpdate());
    EXPECT_TRUE(services.updates.empty());
    EXPECT_TRUE(FAILED(client.Load(true)));
    EXPECT_EQ(remind.asked.size(), 1u);

    // Accepted: the update run fetches the file, then the data loads.
    CAreaFactorClient second(CLSID_FakePlainPlugin, 60601, services);
    remind.answer.declined = false;
    // Stands in for the download: the file appears during the update run, and the same Load call
    // then goes on to read it and answers S_OK.
    services.onUpdate = [&] { WriteData(1); };
    EXPECT_EQ(second.Load(false), S_OK);
    ASSERT_EQ(services.updates.size(), 1u);
    EXPECT_EQ(services.updates[0], std::make_pair(std::string("Fake_AreaMods"), std::string("FAKE.CBP")));
    EXPECT_TRUE(second.AreTablesLoaded());
}

// Old data differs from absent data in two ways: the load succeeds even when the offer is
// declined, and declining does not use up the client's right to ask. Only a NextDate still to come
// keeps it quiet.
TEST_F(HostTest, LoadOffersAnUpdateForOldDataWithThePluginsPrompt)
{
    WriteData(40);
    services.info.lastUpdate = OleDateTime(); // 1899: no recent run
    CAreaFactorClient client(CLSID_FakePlainPlugin, 60601, services);
    // The second member is the reminder interval in days. With the clock at 6/15 12:00, 7 days
    // lead to 6/22 at midnight, not at noon.
    remind.answer = {true, 7};
    EXPECT_EQ(client.Load(false), S_OK); // declined: the old data loads
    ASSERT_EQ(remind.asked.size(), 1u);
    EXPECT_EQ(remind.asked[0], "The fake data is old.  Update?");
    // Remind in 7 days: NextDate a week from now at midnight.
    EXPECT_EQ(services.info.nextUpdate, At(2026, 6, 22));
    EXPECT_TRUE(services.updates.empty());
    // Until then the even class asks nothing, whatever the client may offer.
    EXPECT_EQ(client.Load(true), S_OK);
    EXPECT_EQ(remind.asked.size(), 1u);

    // Without the plug-in's prompt the program's own text; asked again on every load.
    services.info.nextUpdate = OleDateTime();
    Fakes().plugin.promptResult = E_NOTIMPL;
    remind.answer = {true, 0};
    EXPECT_EQ(client.Load(true), S_OK);
    ASSERT_EQ(remind.asked.size(), 2u);
    EXPECT_EQ(remind.asked[1], "The cost adjustment data is out of date.  Would you like to check for price updates now?");
    EXPECT_EQ(services.info.nextUpdate, OleDateTime()); // no interval, no change
}

TEST_F(HostTest, FeaturesSwitchedOffLoadNothing)
{
    WriteData(2);
    services.features = false;
    CAreaFactorClient client(CLSID_FakePlainPlugin, 60601, services);
    EXPECT_EQ(client.Load(false), E_FAIL);
    EXPECT_FALSE(client.AreTablesLoaded());
    // An empty file name is an error of its own, even though the plug-in's call succeeds. The load
    // below is forced so that it is tried afresh after the failed one.
    Fakes().plugin.fileName.clear();
    services.features = true;
    EXPECT_EQ(client.Load(true), E_UNEXPECTED);
}

TEST_F(HostTest, OfferBeforeAnOrder)
{
    // Never loaded, so there is no price age to judge. A load that was tried and failed is enough,
    // as the case without data shows.
    CAreaFactorClient detached(CLSID_FakePlainPlugin, 60601, services);
    EXPECT_EQ(detached.OfferPriceUpdate(), E_FAIL);

    const struct {
        double daysOld; // NaN: no data
        int answer;
        const char* question; // null: none
        HRESULT expected;
    } cases[] = {
        {2, ui::IDYES, nullptr, S_FALSE},
        {std::nan(""), ui::IDNO, "Displayed prices are estimates.  Do you want to check for current prices before ordering?",
         MATRIX_S_ORDER_WITHOUT_UPDATE},
        {40, ui::IDNO, "Prices are out of date.  Do you want to check for current prices before ordering?",
         MATRIX_S_ORDER_WITHOUT_UPDATE},
        {10, ui::IDNO, "Prices are out of date.  Do you want to check for current prices before ordering?",
         MATRIX_S_ORDER_WITHOUT_UPDATE},
        {10, ui::IDYES, "Prices are out of date.  Do you want to check for current prices before ordering?", S_OK},
    };
    // Ordering is stricter than loading by Days: data 10 days old is within the 30 allowed but
    // still raises the question. Answering no gives a success code of its own, so the caller can
    // tell it from S_FALSE, where there was nothing to ask.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysOld);
        std::filesystem::remove(data / "FAKE.CBP");
        if (!std::isnan(c.daysOld)) WriteData(c.daysOld);
        // An accepted update changes the stored dates, which would alter the age class of the next
        // case.
        services.info = PriceUpdateInfo();
        services.info.days = 30;
        services.updates.clear();
        // Keeps Load from running an update itself, which would spoil the count of runs at the end
        // of the loop. The declined offer does not stop the question before an order.
        remind.answer.declined = true;
        CAreaFactorClient client(CLSID_FakePlainPlugin, 60601, services);
        client.Load(false);
        // Drops boxes shown while loading, so the first one recorded afterwards belongs to
        // OfferPriceUpdate.
        prompt.Clear();
        prompt.Answer(c.answer);
        EXPECT_EQ(client.OfferPriceUpdate(), c.expected);
        if (!c.question) {
            EXPECT_TRUE(prompt.Asked().empty());
            continue;
        }
        ASSERT_FALSE(prompt.Asked().empty());
        EXPECT_EQ(prompt.Asked()[0].text, c.question);
        EXPECT_EQ(prompt.Asked()[0].type & ui::MB_TYPEMASK, ui::MB_YESNO);
        EXPECT_EQ(services.updates.size(), c.answer == ui::IDYES ? 1u : 0u);
    }
}

// The result's sign decides about the dates: success codes, including 1 and 0x40303, store them,
// and failures leave them alone. Switching off tellUserUpdateOk silences the two plain success
// messages, but not the 0x40303 notice or a failure. The two cancel codes are failures shown with
// the information icon.
TEST_F(HostTest, UpdateRunResults)
{
    WriteData(2);
    CAreaFactorClient client(CLSID_FakePlainPlugin, 60601, services);
    ASSERT_EQ(client.Load(false), S_OK);
    const OleDateTime earlier = At(2026, 6, 1, 9);
    const struct {
        HRESULT result;
        bool tell;
        const char* message; // null: none shown
        unsigned icon;
        bool settingsUpdated;
    } cases[] = {
        {0, true, "Cost update succeeded.", ui::MB_ICONINFORMATION, true},
        {0, false, nullptr, 0, true},
        {0x40304, true, "Cost update succeeded.", ui::MB_ICONINFORMATION, true},
        {1, true, "You already have the most up to date prices.", ui::MB_ICONINFORMATION, true},
        {1, false, nullptr, 0, true},
        {0x40303, false, "If you own 2009 costbooks", ui::MB_ICONINFORMATION, true},
        {static_cast<HRESULT>(0x8000FFFFu), true, "The information you requested is not currently available.",
         ui::MB_ICONERROR, false},
        {static_cast<HRESULT>(0x80040301u), true, "Price update failed.", ui::MB_ICONERROR, false},
        {static_cast<HRESULT>(0x80040302u), true, "The price update was cancelled at your request.",
         ui::MB_ICONINFORMATION, false},
        {static_cast<HRESULT>(0x80040305u), true, "The price update was cancelled at your request.",
         ui::MB_ICONINFORMATION, false},
        {static_cast<HRESULT>(0x80040300u), true, "Cost download failed.", ui::MB_ICONERROR, false},
        {E_FAIL, false, "Cost download failed.", ui::MB_ICONERROR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.result);
        services.info.tellUserUpdateOk = c.tell ? 1 : 0;
        // Put back for each case, because a successful run moves both dates and the failure cases
        // must find them untouched.
        services.info.lastUpdate = earlier;
        services.info.nextUpdate = earlier;
        services.updateResult = c.result;
        prompt.Clear();
        EXPECT_EQ(client.RunDataUpdate(true), c.result);
        if (c.message) {
            ASSERT_EQ(prompt.Asked().size(), 1u);
            // rfind from position 0 matches only at the start, so a message may go on after the
            // text given in the table.
            EXPECT_EQ(prompt.Asked()[0].text.rfind(c.message, 0), 0u) << prompt.Asked()[0].text;
            EXPECT_EQ(prompt.Asked()[0].type & ui::MB_ICONMASK, c.icon);
        } else {
            EXPECT_TRUE(prompt.Asked().empty());
        }
        EXPECT_EQ(services.info.lastUpdate, c.settingsUpdated ? services.now : earlier);
        // The earlier NextDate is already past, so a success brings it up to today at midnight,
        // while LastDate keeps the full time of the run.
        EXPECT_EQ(services.info.nextUpdate, c.settingsUpdated ? At(2026, 6, 15) : earlier);
        // A silent run shows nothing.
        prompt.Clear();
        client.RunDataUpdate(false);
        EXPECT_TRUE(prompt.Asked().empty());
    }
    // A failed run's box says why, as the update service put it; a success never shows one.
    const std::string failure = "One or more files failed to download correctly.\n\nThe update site's certificate "
                                "is not one this computer trusts, so nothing was fetched. Ask your support desk to "
                                "check the machine setting TrustedCertificates. (Certificate error 12045)";
    services.updateFailure = failure;
    // The last case of the table leaves this at 0, which would suppress the success box that the
    // second pass expects.
    services.info.tellUserUpdateOk = 1;
    for (HRESULT result : {static_cast<HRESULT>(0x80040306u), S_OK}) {
        services.updateResult = result;
        prompt.Clear();
        client.RunDataUpdate(true);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, FAILED(result) ? "Cost download failed.\n\n" + failure
                                                         : std::string("Cost update succeeded."));
    }
    services.updateFailure.clear();

    // A NextDate after now stays.
    services.updateResult = S_OK;
    // Together with the table this shows that a run moves NextDate forward to today but not back:
    // 6/1 becomes 6/15, and 7/1 is kept.
    services.info.nextUpdate = At(2026, 7, 1);
    client.RunDataUpdate(false);
    EXPECT_EQ(services.info.nextUpdate, At(2026, 7, 1));

    // Without an update project: 233, and no more offers from this client.
    Fakes().plugin.projectResult = E_NOTIMPL;
    // The data loads without an update project; only the run needs one, and it answers with the
    // plug-in's own error although updateResult is still S_OK.
    ASSERT_EQ(client.Load(true), S_OK);
    prompt.Clear();
    EXPECT_EQ(client.RunDataUpdate(true), E_NOTIMPL);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Cost download failed.");
    EXPECT_FALSE(client.MayOfferUpdate());
}

TEST_F(HostTest, InfoDateOfALoadedClient)
{
    WriteDataWithDate("1/15/2026");
    CAreaFactorClient client(CLSID_FakePlainPlugin, 60601, services);
    OleDateTime date;
    ASSERT_EQ(client.Load(false), S_OK);
    ASSERT_EQ(client.GetInfoDate(date), S_OK);
    EXPECT_EQ(date, At(2026, 1, 15));
    Fakes().plugin.fileNameResult = E_FAIL;
    // The forced load fails for want of a file name, and the date is then refused even though the
    // data file is still there and was read before.
    client.Load(true);
    EXPECT_EQ(client.GetInfoDate(date), E_FAIL);
}
