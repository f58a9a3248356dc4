// Hosts, zone clients and active maps over fake plug-ins registered in a private registry.
#include "AreaFactorHostTestSupport.h"

using namespace hosttest;

namespace {

CMatrixIdList List(const char* text)
{
    CMatrixIdList list;
    EXPECT_EQ(list.Parse(text), S_OK);
    return list;
}

} // namespace

TEST_F(HostTest, LoadAnswersByState)
{
    WriteData(2);
    CAreaFactorClient client(CLSID_FakeFullPlugin, 92101, services);
    EXPECT_EQ(client.Load(false), S_OK);
    EXPECT_TRUE(client.AreTablesLoaded());
    EXPECT_EQ(client.GetZoneFileName(), "FAKE.CBP");
    const int made = Fakes().plugin.created;
    // Loaded and not forced: nothing is made again.
    EXPECT_EQ(client.Load(false), S_FALSE);
    EXPECT_EQ(Fakes().plugin.created, made);
    // Forced: a new object and a new load.
    EXPECT_EQ(client.Load(true), S_OK);
    EXPECT_EQ(Fakes().plugin.created, made + 1);

    // A failed load is not tried again until forced.
    Fakes().plugin.fileNameResult = E_ACCESSDENIED;
    EXPECT_EQ(client.Load(true), E_ACCESSDENIED);
    EXPECT_TRUE(client.HasLoadFailed());
    EXPECT_EQ(client.Load(false), E_FAIL);
    Fakes().plugin.fileNameResult = S_OK;
    EXPECT_EQ(client.Load(false), E_FAIL);
    EXPECT_EQ(client.Load(true), S_OK);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(HostTest, ALoadInProgressAnswersAtOnce)
{
    WriteData(40); // out of date: the load asks, and the question pumps messages
    CAreaFactorClient client(CLSID_FakeFullPlugin, 92101, services);
    HRESULT reentered = S_OK;
    CAdjustment during;
    remind.answer.declined = true;
    remind.during = [&] {
        reentered = client.Load(true);
        during = client.LookupMaterial(List("1-1-100"));
    };
    EXPECT_EQ(client.Load(false), S_OK);
    EXPECT_EQ(reentered, E_FAIL);
    EXPECT_EQ(during.GetKind(), CAdjustment::AbsoluteActive);
    EXPECT_EQ(during.GetValue(), 0.0);
}

TEST_F(HostTest, NullClassCreatesNothing)
{
    CAreaFactorClient client(GUID_NULL, 92101, services);
    EXPECT_EQ(client.AttachMatrix(true), E_UNEXPECTED);
    EXPECT_EQ(client.Load(false), E_UNEXPECTED);
    EXPECT_EQ(Fakes().plugin.created, 0);
    EXPECT_THROW(CreateMatrixObject(GUID_NULL, 1), _com_error);
    CAreaFactorHost host(GUID_NULL, services);
    EXPECT_FALSE(host.IsMatrixAvailable());
    EXPECT_FALSE(host.CreateDefaultMatrixObject());
    EXPECT_EQ(host.GetDefaultZone(), 0);
}

TEST_F(HostTest, AttachFailureIsReportedOncePerRun)
{
    CAreaFactorClient first(CLSID_FakeFailingPlugin, 1, services), second(CLSID_FakeFailingPlugin, 2, services);
    EXPECT_EQ(first.Load(false), E_OUTOFMEMORY);
    EXPECT_EQ(second.Load(false), E_OUTOFMEMORY);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text,
              "Unable to load the appropriate geographic price index.  Localized prices will not be available.");
    EXPECT_EQ(first.LookupMaterial(List("1-1-100")).GetKind(), CAdjustment::None);
}

TEST_F(HostTest, LookupsByClientState)
{
    WriteData(2);
    // Not loaded.
    CAreaFactorClient idle(CLSID_FakeFullPlugin, 92101, services);
    EXPECT_FALSE(idle.LookupMaterial(List("1-1-100")).IsSet());
    // Loaded with zone 0.
    CAreaFactorClient noZone(CLSID_FakeFullPlugin, 0, services);
    ASSERT_EQ(noZone.Load(false), S_OK);
    EXPECT_FALSE(noZone.LookupMaterial(List("1-1-100")).IsSet());

    // With IMatrixLookup the plug-in answers every category.
    CAreaFactorClient full(CLSID_FakeFullPlugin, 92101, services);
    Fakes().plugin.loadsFromFile = 0;
    ASSERT_EQ(full.Load(false), S_OK);
    EXPECT_EQ(Fakes().plugin.loadsFromFile, 1);
    CAdjustment material = full.LookupMaterial(List("1-1-100"));
    EXPECT_EQ(material.GetKind(), CAdjustment::PercentActive);
    EXPECT_DOUBLE_EQ(material.GetValue(), 12.5);
    EXPECT_DOUBLE_EQ(full.LookupLabor(List("1-1-100")).GetValue(), -4.25);
    EXPECT_DOUBLE_EQ(full.LookupEquipment(List("1-1-100")).GetValue(), 2.0);

    // Without it: material from the keyword stream, labor and equipment empty.
    CAreaFactorClient plain(CLSID_FakePlainPlugin, 92101, services);
    ASSERT_EQ(plain.Load(false), S_OK);
    material = plain.LookupMaterial(List("2,50%1-1-100,50%1-1-200"));
    EXPECT_EQ(material.GetKind(), CAdjustment::AbsoluteActive);
    EXPECT_DOUBLE_EQ(material.GetValue(), 3.25);
    EXPECT_FALSE(plain.LookupLabor(List("1-1-100")).IsSet());
    EXPECT_FALSE(plain.LookupEquipment(List("1-1-100")).IsSet());
}

TEST_F(HostTest, ActiveMapFollowsTheClientsSettings)
{
    WriteData(2);
    auto full = std::make_shared<CAreaFactorClient>(CLSID_FakeFullPlugin, 92101, services);
    auto plain = std::make_shared<CAreaFactorClient>(CLSID_FakePlainPlugin, 92101, services);
    ASSERT_EQ(full->Load(false), S_OK);
    ASSERT_EQ(plain->Load(false), S_OK);

    CActiveMatrixMap map;
    EXPECT_FALSE(map.Add(CLSID_FakeFullPlugin, nullptr));
    Fakes().plugin.enabled[0] = Fakes().plugin.enabled[1] = Fakes().plugin.enabled[2] = Fakes().plugin.enabled[3] = 0;
    EXPECT_FALSE(full->HasEnabledFactors());
    EXPECT_FALSE(map.Add(CLSID_FakeFullPlugin, full));
    // Subcontract alone is an enabled kind.
    Fakes().plugin.enabled[3] = 1;
    EXPECT_TRUE(map.Add(CLSID_FakeFullPlugin, full));
    EXPECT_FALSE(map.Add(CLSID_FakeFullPlugin, plain)); // the first entry stays
    EXPECT_EQ(map.Find(CLSID_FakeFullPlugin), full);
    EXPECT_TRUE(map.Add(CLSID_FakePlainPlugin, plain));

    // Labor switched off: returned inactive; material on: active.
    Fakes().plugin.enabled[0] = 1;
    const CMatrixIdList ids = List("1-1-100");
    EXPECT_EQ(map.GetMaterialAdjustment(CLSID_FakeFullPlugin, ids).GetKind(), CAdjustment::PercentActive);
    CAdjustment labor = map.GetLaborAdjustment(CLSID_FakeFullPlugin, ids);
    EXPECT_EQ(labor.GetKind(), CAdjustment::PercentInactive);
    EXPECT_DOUBLE_EQ(labor.GetValue(), -4.25);
    // Without IMatrixSettings every kind counts as enabled; an empty answer stays empty.
    EXPECT_EQ(map.GetMaterialAdjustment(CLSID_FakePlainPlugin, List("2,50%1-1-100,50%1-1-200")).GetKind(),
              CAdjustment::AbsoluteActive);
    EXPECT_FALSE(map.GetLaborAdjustment(CLSID_FakePlainPlugin, ids).IsSet());
    EXPECT_FALSE(map.GetMaterialAdjustment(CLSID_FakeFailingPlugin, ids).IsSet());

    // A client that is gone answers nothing.
    plain.reset();
    EXPECT_EQ(map.Find(CLSID_FakePlainPlugin), nullptr);
    EXPECT_FALSE(map.GetMaterialAdjustment(CLSID_FakePlainPlugin, ids).IsSet());
}

TEST_F(HostTest, RefreshMovesClientsAndDropsDuplicates)
{
    WriteData(2);
    Fakes().plugin.defaultZone = 100;
    CAreaFactorHost host(CLSID_FakeFullPlugin, services);
    EXPECT_EQ(host.GetDefaultZone(), 100);
    std::shared_ptr<CMatrixClient> client;
    ASSERT_EQ(host.GetClient(client), S_OK);
    // Nothing changed.
    EXPECT_FALSE(host.RefreshClients());
    EXPECT_EQ(host.GetZones(), (std::vector<int32_t>{100}));
    ASSERT_EQ(host.GetOrCreateClient(200, true), S_OK);
    ASSERT_EQ(host.GetOrCreateClient(300, true), S_OK);
    EXPECT_EQ(host.GetOrCreateClient(300, false), S_FALSE);
    // An estimate's map names the client of zone 300.
    CActiveMatrixMap map;
    ASSERT_TRUE(map.Add(CLSID_FakeFullPlugin, host.FindClient(300)));
    std::weak_ptr<CMatrixClient> first = client;
    client.reset();

    EXPECT_EQ(host.GetZones(), (std::vector<int32_t>{100, 200, 300}));

    // The user picks zone 200: 100 moves there and finds 200 taken, 300 as well.
    Fakes().plugin.defaultZone = 200;
    EXPECT_TRUE(host.RefreshClients());
    EXPECT_EQ(host.GetZones(), (std::vector<int32_t>{200}));
    EXPECT_EQ(host.GetDefaultZone(), 200);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(map.Find(CLSID_FakeFullPlugin), nullptr);
    EXPECT_FALSE(map.GetMaterialAdjustment(CLSID_FakeFullPlugin, List("1-1-100")).IsSet());

    // Zone 400: the only client moves and is loaded again.
    Fakes().plugin.defaultZone = 400;
    EXPECT_TRUE(host.RefreshClients());
    EXPECT_EQ(host.GetZones(), (std::vector<int32_t>{400}));
    const int made = Fakes().plugin.created;
    host.ReloadClients();
    EXPECT_EQ(Fakes().plugin.created, made + 1);
    EXPECT_TRUE(host.FindClient(400)->AreTablesLoaded());

    host.DeleteClients();
    EXPECT_TRUE(host.GetZones().empty());
}

TEST_F(HostTest, HostClientAndPropertyObjects)
{
    WriteData(2);
    Fakes().plugin.defaultZone = 60601;
    CAreaFactorHost host(CLSID_FakeFullPlugin, services);
    std::shared_ptr<CMatrixClient> client;
    ASSERT_EQ(host.GetClient(client), S_OK);
    EXPECT_EQ(client->GetZone(), 60601);
    std::shared_ptr<CMatrixClient> again;
    ASSERT_EQ(host.GetClient(again), S_OK);
    EXPECT_EQ(again, client);
    EXPECT_TRUE(host.IsMatrixAvailable());

    // The property object carries an open costbook's code as its store filter.
    services.bookCode = 0x1234;
    std::vector<platform::com::ComPtr<platform::com::IUnknown>> objects;
    EXPECT_EQ(host.AddPropertyObject(objects), 0);
    EXPECT_EQ(objects.size(), 1u);
    EXPECT_EQ(Fakes().plugin.storeFilter, 0x1234);
    Fakes().plugin.storeFilterResult = E_NOTIMPL; // tolerated
    EXPECT_EQ(host.AddPropertyObject(objects), 0);
    Fakes().plugin.storeFilterResult = E_ACCESSDENIED;
    EXPECT_EQ(host.AddPropertyObject(objects), 1);
    EXPECT_EQ(objects.size(), 2u);

    // A failing load of the default zone's client.
    CAreaFactorHost failing(CLSID_FakeFailingPlugin, services);
    EXPECT_EQ(failing.GetClient(client), E_FAIL);
    EXPECT_FALSE(failing.IsMatrixAvailable());
    EXPECT_EQ(failing.AddPropertyObject(objects), 1);
}

TEST_F(HostTest, MapsOutliveTheHostOfAClosedCostbook)
{
    WriteData(2);
    Fakes().plugin.defaultZone = 60601;
    CMatrixHostMap hosts([this](const CLSID& clsid) { return std::make_unique<CAreaFactorHost>(clsid, services); });
    std::shared_ptr<CMatrixClient> client;
    ASSERT_EQ(hosts.GetMatrix(CLSID_FakeFullPlugin, client), S_OK);
    CActiveMatrixMap estimateMap;
    ASSERT_TRUE(estimateMap.Add(CLSID_FakeFullPlugin, client));
    client.reset();
    EXPECT_TRUE(estimateMap.GetMaterialAdjustment(CLSID_FakeFullPlugin, List("1-1-100")).IsSet());

    // The last costbook that used the plug-in closes: its host and clients go.
    hosts.RemoveHost(hosts.FindHost(CLSID_FakeFullPlugin));
    EXPECT_EQ(hosts.GetCount(), 0u);
    EXPECT_FALSE(estimateMap.GetMaterialAdjustment(CLSID_FakeFullPlugin, List("1-1-100")).IsSet());
    EXPECT_FALSE(estimateMap.HasEnabledFactors());

    // The costbook opens again: its new client takes the place of the one that went.
    ASSERT_EQ(hosts.GetMatrix(CLSID_FakeFullPlugin, client), S_OK);
    EXPECT_TRUE(estimateMap.Add(CLSID_FakeFullPlugin, client));
    EXPECT_TRUE(estimateMap.GetMaterialAdjustment(CLSID_FakeFullPlugin, List("1-1-100")).IsSet());
}
