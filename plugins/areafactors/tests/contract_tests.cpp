// The binary contract of both classes: interfaces answered, error-information support, constant
// answers, null pointers and members not implemented.
#include "AreaFactorTestSupport.h"

using namespace aftest;

namespace {

// Checks what a host sees of the two area-factor classes through their COM interfaces: which
// interfaces they answer, which codes and constant texts they return, and how they treat null
// pointers and aggregation. The fixture prepares the data folder and creates the full class
// through its factory, while the null class is created directly. Most tests put the expected
// answers of both classes side by side in a table and run one loop over it, so a difference
// between the classes shows up as two values in a row.
struct Answer {
    const char* name;
    IID iid;
    bool areaFactors, noAreaFactors;
};

// IMatrix2 is refused by both classes, even though the full one answers IMatrix3. IPropertyPage is
// refused too, since the page is a class of its own that is only named through
// ISpecifyPropertyPages.
const Answer kInterfaces[] = {
    {"IUnknown", IID_IUnknown, true, true},
    {"ISupportErrorInfo", IID_ISupportErrorInfo, true, true},
    {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages, true, false},
    {"IMatrix", IMatrix::kIID, true, true},
    {"IMatrix2", IMatrix2::kIID, false, false},
    {"IMatrix3", IMatrix3::kIID, true, false},
    {"IMatrixLookup", IMatrixLookup::kIID, true, true},
    {"IMatrixSettings", IMatrixSettings::kIID, true, true},
    {"IPropertyPage", IID_IPropertyPage, false, false},
};

// EXPECT and not ASSERT, because a fatal assertion needs a function returning void; after a
// failure the caller gets an empty pointer.
ComPtr<IUnknown> CreateNull()
{
    ComPtr<IUnknown> object;
    EXPECT_EQ(CreateComObject<NoAreaModsMatrix2007>(IID_IUnknown, object.OutPtr()), S_OK);
    return object;
}

} // namespace

TEST_F(AreaFactorsTest, QueryInterfaceOfBothClasses)
{
    ComPtr<IUnknown> areaFactors = Create<IUnknown>(), none = CreateNull();
    for (const Answer& a : kInterfaces) {
        // Pairs each object with its own column of the table, so both go through identical checks.
        for (auto [object, expected] : {std::pair{areaFactors.Get(), a.areaFactors}, std::pair{none.Get(), a.noAreaFactors}}) {
            // Starts as a non-null dummy, so a refused query passes only if it really sets the
            // pointer to null.
            void* out = reinterpret_cast<void*>(1);
            HRESULT hr = object->QueryInterface(a.iid, &out);
            EXPECT_EQ(hr, expected ? S_OK : E_NOINTERFACE) << a.name;
            EXPECT_EQ(out != nullptr, expected) << a.name;
            // A successful query hands over a reference, which must be given back here or the
            // object would outlive the test.
            if (out) static_cast<IUnknown*>(out)->Release();
        }
    }
    // IUnknown is the first interface of each class.
    void* unknown = nullptr;
    areaFactors->QueryInterface(IID_IUnknown, &unknown);
    void* first = nullptr;
    areaFactors->QueryInterface(IID_ISupportErrorInfo, &first);
    // Equal addresses show that the IUnknown identity is the ISupportErrorInfo part of the object,
    // which holds only while that interface comes first among the bases.
    EXPECT_EQ(unknown, first);
    // Both raw queries above added a reference, so two releases are due even though the pointers
    // are the same.
    static_cast<IUnknown*>(unknown)->Release();
    static_cast<IUnknown*>(first)->Release();

    // IMatrix2's members are reached through IMatrix3.
    ComPtr<IMatrix3> three;
    // Fatal on failure, because the pointer is dereferenced right below.
    ASSERT_EQ(areaFactors.As(three), S_OK);
    int32_t filter = 5;
    EXPECT_EQ(three->get_StoreFilter(&filter), E_NOTIMPL);
    EXPECT_EQ(three->put_StoreFilter(1), E_NOTIMPL);
    std::string title;
    EXPECT_EQ(three->get_ZoneSelectorDialogTitle(&title), S_OK);
    EXPECT_EQ(title, "Area Modifications");
    EXPECT_EQ(three->get_ZoneSelectorDialogTitle(nullptr), E_POINTER);
}

TEST_F(AreaFactorsTest, InterfaceSupportsErrorInfo)
{
    ComPtr<ISupportErrorInfo> areaFactors = Create<ISupportErrorInfo>(), none;
    ASSERT_EQ(CreateNull().As(none), S_OK);
    // Error-information support is a separate list from the interfaces answered: the full class
    // says S_OK for IMatrix2, which QueryInterface refuses, and S_FALSE for IMatrixLookup, which
    // it answers.
    const std::tuple<const char*, IID, HRESULT, HRESULT> cases[] = {
        {"IMatrix", IMatrix::kIID, S_OK, S_OK},
        {"IMatrix2", IMatrix2::kIID, S_OK, S_FALSE},
        {"IMatrix3", IMatrix3::kIID, S_OK, S_FALSE},
        {"IMatrixLookup", IMatrixLookup::kIID, S_FALSE, S_FALSE},
        {"IMatrixSettings", IMatrixSettings::kIID, S_FALSE, S_FALSE},
        {"IUnknown", IID_IUnknown, S_FALSE, S_FALSE},
    };
    for (const auto& [name, iid, af, null] : cases) {
        EXPECT_EQ(areaFactors->InterfaceSupportsErrorInfo(iid), af) << name;
        EXPECT_EQ(none->InterfaceSupportsErrorInfo(iid), null) << name;
    }
}

TEST_F(AreaFactorsTest, ConstantAnswersOfBothClasses)
{
    ComPtr<IMatrix> areaFactors = Create(), none;
    ASSERT_EQ(CreateNull().As(none), S_OK);
    // One row per text getter: the callable hides which member is called, so one loop can test
    // several members on both classes. The last two fields are the text expected from each class.
    struct Text {
        const char* what;
        std::function<HRESULT(IMatrix*, std::string*)> get;
        std::string af, null;
    };
    // Taken from the function that also fills the null class's string table, so the rows below
    // show that both classes give this same text; its form is checked separately after the loop.
    const std::string prompt = UpdatePromptText();
    const Text texts[] = {
        {"MatrixGuid", [](IMatrix* m, std::string* v) { return m->get_MatrixGuid(v); },
         "{C0632791-CCB2-493F-882A-41B37C3A0471}", "{73E92362-C7BD-4842-806A-2129A8119A0B}"},
        {"FileFromZone", [](IMatrix* m, std::string* v) { return m->get_FileFromZone(12345, v); }, "AREAFACTORS.CBP",
         "NOAREAFACTORS.CBP"},
        {"UpdateProjectName", [](IMatrix* m, std::string* v) { return m->get_UpdateProjectName(v); },
         "areafactors_AreaMods", "areafactors_nam"},
        {"UpdateQueryPrompt", [](IMatrix* m, std::string* v) { return m->get_UpdateQueryPrompt(v); }, prompt, prompt},
    };
    for (const Text& t : texts) {
        // Fresh strings on each pass, so a text left by an earlier getter cannot pass for an
        // answer.
        std::string af, null;
        EXPECT_EQ(t.get(areaFactors.Get(), &af), S_OK) << t.what;
        EXPECT_EQ(t.get(none.Get(), &null), S_OK) << t.what;
        EXPECT_EQ(af, t.af) << t.what;
        EXPECT_EQ(null, t.null) << t.what;
        EXPECT_EQ(t.get(areaFactors.Get(), nullptr), E_POINTER) << t.what;
        EXPECT_EQ(t.get(none.Get(), nullptr), E_POINTER) << t.what;
    }
    // The + 2 takes the CR LF into the compared piece, so the line break itself is checked as
    // well.
    EXPECT_EQ(prompt.substr(0, prompt.find("\r\n") + 2), "Update your 2009 software and data?\r\n");
    // The search starts just behind the first break; finding no other '\n' proves there is no
    // third line.
    EXPECT_EQ(prompt.find('\n', prompt.find("\r\n") + 2), std::string::npos); // two lines

    std::string material, labor, equipment;
    EXPECT_EQ(areaFactors->GetStreams(0, &material, &labor, &equipment), S_OK);
    // Joining the three outputs lets one comparison also catch two names given in the wrong order.
    EXPECT_EQ(material + "," + labor + "," + equipment, "IDS_MAT_STREAM_NAME,IDS_LAB_STREAM_NAME,IDS_EQP_STREAM_NAME");
    // One null among the three pointers is enough for E_POINTER in the full class, whereas the
    // null class answers E_NOTIMPL without looking at them.
    EXPECT_EQ(areaFactors->GetStreams(0, &material, nullptr, &equipment), E_POINTER);
    EXPECT_EQ(none->GetStreams(0, nullptr, nullptr, nullptr), E_NOTIMPL);

    // The class id text recreates the same plug-in.
    std::string guid;
    areaFactors->get_MatrixGuid(&guid);
    CLSID clsid{};
    // Fatal, since an unparsed text would make the comparison of ids below meaningless.
    ASSERT_EQ(CLSIDFromString(guid, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CAreaModsMatrix2007);
}

TEST_F(AreaFactorsTest, MembersNotImplementedAndNullPointers)
{
    ComPtr<IMatrix> areaFactors = Create(), none;
    ASSERT_EQ(CreateNull().As(none), S_OK);
    ComPtr<IMatrixLookup> afLookup, nullLookup;
    areaFactors.As(afLookup);
    none.As(nullLookup);
    std::string text;
    // member, AF with a pointer, AF with null, Null with a pointer, Null with null
    struct Cell {
        const char* member;
        std::function<HRESULT(IMatrix*, IMatrixLookup*, std::string*)> call;
        HRESULT af, afNull, null, nullNull;
    };
    // For its unimplemented members the full class answers E_NOTIMPL even to a null pointer, while
    // the null class reports E_POINTER first. FindMaterialData finds nothing in the full class
    // because this test loads no area table, yet its null check still comes before the lookup.
    const Cell cells[] = {
        {"MSIProductCode", [](IMatrix* m, IMatrixLookup*, std::string* v) { return m->get_MSIProductCode(v); },
         E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, E_POINTER},
        {"MSIProductCodeFromZone",
         [](IMatrix* m, IMatrixLookup*, std::string* v) { return m->get_MSIProductCodeFromZone(1, v); }, E_NOTIMPL,
         E_NOTIMPL, E_NOTIMPL, E_POINTER},
        {"ConfigFileName", [](IMatrix* m, IMatrixLookup*, std::string* v) { return m->get_ConfigFileName(v); },
         E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, E_POINTER},
        {"DisplayBookTitle", [](IMatrix* m, IMatrixLookup*, std::string* v) { return m->get_DisplayBookTitle("Book", v); },
         S_FALSE, E_POINTER, E_NOTIMPL, E_POINTER},
        {"FindSubContractData",
         [](IMatrix*, IMatrixLookup* l, std::string* v) { return l->FindSubContractData("", v); }, E_NOTIMPL,
         E_NOTIMPL, E_NOTIMPL, E_POINTER},
        {"FindOtherData", [](IMatrix*, IMatrixLookup* l, std::string* v) { return l->FindOtherData("", v); },
         E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, E_POINTER},
        {"FindMaterialData", [](IMatrix*, IMatrixLookup* l, std::string* v) { return l->FindMaterialData("", v); },
         E_AREA_NOT_FOUND, E_POINTER, S_OK, E_POINTER},
    };
    // Only the codes are compared here; text is shared by all calls and its content is not
    // examined.
    for (const Cell& c : cells) {
        EXPECT_EQ(c.call(areaFactors.Get(), afLookup.Get(), &text), c.af) << c.member;
        EXPECT_EQ(c.call(areaFactors.Get(), afLookup.Get(), nullptr), c.afNull) << c.member;
        EXPECT_EQ(c.call(none.Get(), nullLookup.Get(), &text), c.null) << c.member;
        EXPECT_EQ(c.call(none.Get(), nullLookup.Get(), nullptr), c.nullNull) << c.member;
    }
    // A start value other than 0 proves that get_IsAbsolute wrote the 0 checked below.
    int32_t value = 7;
    EXPECT_EQ(areaFactors->get_ZoneID(nullptr), E_POINTER);
    EXPECT_EQ(afLookup->get_IsAbsolute(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(afLookup->get_IsAbsolute(nullptr), E_POINTER);
    CAUUID pages;
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(areaFactors.As(specify), S_OK);
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    // Must hold before the first element is read.
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_TolvaneMatrixPropPage2007);
    // The array of page ids was allocated by GetPages and belongs to the caller, who frees it with
    // the COM task allocator.
    CoTaskMemFree(pages.pElems);
}

// A plain TEST without the fixture: the null class needs no configuration file, area table or
// module start.
TEST(NoAreaFactors, AppliesNoFactorsAndKeepsNothing)
{
    ComPtr<IMatrix> matrix;
    ASSERT_EQ(CreateComObject<NoAreaModsMatrix2007>(IMatrix::kIID, matrix.OutPtr()), S_OK);
    ComPtr<IMatrixLookup> lookup;
    ComPtr<IMatrixSettings> settings;
    matrix.As(lookup);
    matrix.As(settings);
    int32_t value = 9;
    EXPECT_EQ(matrix->put_ZoneID(12345), S_FALSE);
    EXPECT_EQ(matrix->get_ZoneID(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    // Set back to 9, because the zone check left 0 and would otherwise hide a get_IsAbsolute that
    // writes nothing.
    value = 9;
    EXPECT_EQ(lookup->get_IsAbsolute(&value), E_NOTIMPL);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(lookup->get_IsAbsolute(nullptr), E_POINTER);
    // The three lookups share one signature, so pointers to members can run them through the same
    // checks; the call is still dispatched to the null class.
    for (auto find : {&IMatrixLookup::FindMaterialData, &IMatrixLookup::FindLaborData, &IMatrixLookup::FindEquipmentData}) {
        std::string result;
        EXPECT_EQ((lookup.Get()->*find)("any key", &result), S_OK);
        EXPECT_EQ(result, "0.0");
        EXPECT_EQ((lookup.Get()->*find)("", nullptr), E_POINTER);
    }
    // The calls run while the array is being built, in the order listed; the loop below only
    // compares the stored codes.
    const std::pair<const char*, HRESULT> falses[] = {
        {"LoadFromRegistry", matrix->LoadFromRegistry("Default")}, {"SaveToRegistry", matrix->SaveToRegistry("")},
        {"LoadFromFile", lookup->LoadFromFile("x.cbp")},           {"ResetToDefault", settings->ResetToDefault()},
        {"SaveAsDefault", settings->SaveAsDefault()},              {"Empty", lookup->Empty()},
    };
    // Empty is the one entry expected to give S_OK. The name is turned into a std::string so that
    // the text is compared and not the pointer.
    for (const auto& [member, hr] : falses) EXPECT_EQ(hr, std::string(member) == "Empty" ? S_OK : S_FALSE) << member;
    for (auto get : {&IMatrixSettings::get_MaterialEnabled, &IMatrixSettings::get_LaborEnabled,
                     &IMatrixSettings::get_EquipmentEnabled, &IMatrixSettings::get_SubContractEnabled}) {
        // Reset for each getter, otherwise the 0 from the one before would satisfy the check.
        value = 9;
        EXPECT_EQ((settings.Get()->*get)(&value), S_OK);
        EXPECT_EQ(value, 0);
        EXPECT_EQ((settings.Get()->*get)(nullptr), E_POINTER);
    }
    // The setters refuse even a plain 1, which fits the getters above answering 0.
    for (auto put : {&IMatrixSettings::put_MaterialEnabled, &IMatrixSettings::put_LaborEnabled,
                     &IMatrixSettings::put_EquipmentEnabled, &IMatrixSettings::put_SubContractEnabled})
        EXPECT_EQ((settings.Get()->*put)(1), E_NOTIMPL);
}

TEST_F(AreaFactorsTest, AggregationIsRefusedByBothClasses)
{
    ComPtr<IClassFactory> areaFactors, none;
    ASSERT_EQ(FactoryOf<CAreaModsMatrix2007>(IClassFactory::kIID, areaFactors.OutPtr()), S_OK);
    ASSERT_EQ(FactoryOf<NoAreaModsMatrix2007>(IClassFactory::kIID, none.OutPtr()), S_OK);
    // The outer object has to be a real one, since a null outer pointer asks for ordinary creation
    // and would not be refused.
    ComPtr<IUnknown> outer = CreateNull(), inner;
    EXPECT_EQ(areaFactors->CreateInstance(outer.Get(), IID_IUnknown, inner.OutPtr()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(none->CreateInstance(outer.Get(), IID_IUnknown, inner.OutPtr()), CLASS_E_NOAGGREGATION);
    // Neither refused call may leave an object behind in the out pointer.
    EXPECT_FALSE(inner);
}
