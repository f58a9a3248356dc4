// The fake add-in library of FakeAddIns.h. Built with FAKE_PLAIN_COMPONENT it holds only the
// plain class, so a test can tell whether that library was ever loaded.
#include "FakeAddIns.h"

#include <array>
#include <iterator>
#include <utility>

using platform::com::ClassEntry;
using platform::com::ComObject;

namespace {

// One object answers the order, report and runnable interfaces along with the test's control
// interface. A test sets the answers through State and reads there what the calls received; only
// the result of Run is fixed at construction.
class FakeAddIn : public ComObject<IEstimateAddIn, IOrderAddIn, IReportAddIn, platform::com::IRunnableObject,
                                   IFakeAddInControl> {
public:
    explicit FakeAddIn(HRESULT runResult = S_OK) : m_runResult(runResult) {}

    // Hides the order or report interface while its flag is off, clearing the output pointer as
    // COM requires on failure. Everything else goes to the base class.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if ((iid == IOrderAddIn::kIID && !m_state.answersOrder) || (iid == IReportAddIn::kIID && !m_state.answersReport)) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, out);
    }

    // IRunnableObject
    HRESULT Run(void*) override { return m_runResult; }
    // Follows the configured result alone, so it can be true before Run has been called.
    BOOL IsRunning() override { return SUCCEEDED(m_runResult); }

    // IOrderAddIn
    HRESULT SubmitOrder(std::u16string* author, std::u16string* reserved, std::u16string* data,
                        int32_t* changed) override
    {
        ++m_state.submitCalls;
        return Exchange(author, reserved, data, changed);
    }
    // A scripted failure returns before the line is recorded. Otherwise the line is recorded even
    // when it is declined: with takesMatrix set to "A", a line for "B" is stored but taken is 0.
    // An empty takesMatrix accepts every line.
    HRESULT AddEstimateLine(std::u16string* matrixId, std::u16string* sku, std::u16string* typeTag,
                            std::u16string* xml, int32_t* taken) override
    {
        if (FAILED(m_state.lineResult)) return m_state.lineResult;
        m_state.lines.push_back({*matrixId, *sku, *typeTag, *xml});
        *taken = m_state.takesMatrix.empty() || m_state.takesMatrix == *matrixId ? 1 : 0;
        return S_OK;
    }
    HRESULT BeginEstimateLines(int32_t* value) override
    {
        ++m_state.beginCalls;
        *value = 0;
        return S_OK;
    }
    HRESULT GetOrderEnabled(int32_t* enabled) override
    {
        *enabled = m_state.enabled;
        return S_OK;
    }
    HRESULT GetOrderInfo(std::u16string* menuName, std::u16string* second, int32_t* available) override
    {
        if (FAILED(m_state.infoResult)) return m_state.infoResult;
        *menuName = m_state.menuName;
        *second = u"second";
        *available = m_state.available;
        return S_OK;
    }

    // IReportAddIn
    HRESULT GetReportCount(int32_t* count) override
    {
        *count = static_cast<int32_t>(m_state.reports.size());
        return S_OK;
    }
    HRESULT GetReport(int32_t index, std::u16string* name, std::u16string* description, int32_t* reserved) override
    {
        if (FAILED(m_state.reportResult)) return m_state.reportResult;
        // Report numbers start at 1. With two reports, 1 and 2 are valid and read entries 0 and 1,
        // while 0 and 3 are refused.
        if (index < 1 || index > static_cast<int32_t>(m_state.reports.size())) return E_INVALIDARG;
        *name = m_state.reports[index - 1].first;
        *description = m_state.reports[index - 1].second;
        *reserved = 0;
        return S_OK;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT EditReportSettings(int32_t index, std::u16string* author, std::u16string* reserved,
                               std::u16string* data, int32_t* changed) override
    {
        // Counted before the exchange, so a call that fails is counted too. The index is recorded
        // without a range check.
        ++m_state.settingsCalls;
        m_state.sentFormat = index;
        return Exchange(author, reserved, data, changed);
    }
    HRESULT PrintReport(int32_t index, std::u16string* device, std::u16string* author, std::u16string* reserved,
                        std::u16string* data, int32_t* changed) override
    {
        ++m_state.printCalls;
        m_state.sentFormat = index;
        m_state.sentDevice = *device;
        return Exchange(author, reserved, data, changed);
    }

    FakeAddInState& State() override { return m_state; }

private:
    // Shared by ordering, report settings and printing, so submitResult decides the outcome of all
    // three. The strings carry data both ways: what was sent must be saved before the answers
    // overwrite it, and on failure the caller's strings stay as they were.
    HRESULT Exchange(std::u16string* author, std::u16string* reserved, std::u16string* data, int32_t* changed)
    {
        m_state.sentAuthor = *author;
        m_state.sentReserved = *reserved;
        m_state.sentData = *data;
        if (FAILED(m_state.submitResult)) return m_state.submitResult;
        *author = m_state.returnedAuthor;
        *reserved = u"ignored";
        *data = m_state.returnedData;
        *changed = m_state.changed;
        return S_OK;
    }

    HRESULT m_runResult;
    FakeAddInState m_state;
};

// Run returns E_FAIL and IsRunning stays false, while the other interfaces still answer.
class FakeRunFails : public FakeAddIn {
public:
    FakeRunFails() : FakeAddIn(E_FAIL) {}
};

#ifdef FAKE_PLAIN_COMPONENT
// This entry names no category, unlike those of the add-in build.
const ClassEntry kClasses[] = {
    {kFakePlainComponent, nullptr, nullptr, "Plain component", "Apartment", &platform::com::FactoryOf<FakeAddIn>},
};
#else
// Gives each number a type of its own, and so each class entry its own factory instantiation.
template <int N>
class FakeAddInN : public FakeAddIn {};

// Makes one entry for each index and puts the class that fails to start last, hence the + 1 in the
// size. With three indexes there are four entries.
template <size_t... N>
constexpr std::array<ClassEntry, sizeof...(N) + 1> MakeClasses(std::index_sequence<N...>)
{
    // Class ids count up from the base in Data1 alone: index 0 is the base itself, index 2 is the
    // base plus 2.
    auto id = [](size_t n) {
        CLSID c = kFakeAddInBase;
        c.Data1 += static_cast<uint32_t>(n);
        return c;
    };
    return {{{id(N), nullptr, nullptr, "Fake add-in", "Apartment", &platform::com::FactoryOf<FakeAddInN<N>>,
              &CATID_EstimateAddIns, 1}...,
             {kFakeAddInRunFails, nullptr, nullptr, "Fake add-in that fails to start", "Apartment",
              &platform::com::FactoryOf<FakeRunFails>, &CATID_EstimateAddIns, 1}}};
}
const std::array<ClassEntry, kFakeAddInCount + 1> kClassArray = MakeClasses(std::make_index_sequence<kFakeAddInCount>());
// The export macro takes a built-in array.
const auto& kClasses = reinterpret_cast<const ClassEntry(&)[kFakeAddInCount + 1]>(kClassArray);
#endif

} // namespace

// Both builds name their table kClasses, so this one line serves either.
TOLVANE_COM_SERVER(kClasses)
