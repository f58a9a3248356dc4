// The estimate add-ins and the one running instance of each that the program keeps.
//
// An add-in is an outside in-process component that orders an estimate's lines from a vendor or
// prints the estimate in a report format of its own. Every add-in answers IEstimateAddIn; the
// order and report interfaces are asked for when needed. Class ids reach the program from
// estimate files and lines, so the cache creates only classes registered in the component
// registry under CATID_EstimateAddIns: any other id creates nothing and loads no library.
//
// The cache lives in the application object from the first use of an add-in until exit; an
// add-in that fails to start is not kept, so the next request tries again. Texts cross the
// interfaces as UTF-16 (an empty text stands for a null one). A failed call of an add-in method
// is raised as _com_error by the callers (CheckAddInCall); nothing here shows a message.
#pragma once

#include "costdesk/model/GuidLess.h"
#include "costdesk/model/Paragraph.h"
#include "platform/com/com.h"

#include <map>
#include <string>
#include <vector>

// The component category that marks a class as an estimate add-in.
inline constexpr GUID CATID_EstimateAddIns{0x2864E585, 0x025F, 0x4DA2, {0x95, 0x80, 0xF5, 0x4F, 0x37, 0x3D, 0x19, 0xE5}};

// What every add-in answers; the interface the cache keeps.
struct IEstimateAddIn : platform::com::IUnknown {
    static constexpr GUID kIID{0x843A8E27, 0x4B54, 0x4B0A, {0x94, 0xB8, 0x3B, 0x0F, 0x16, 0x8A, 0xE4, 0xF5}};
};

// An add-in that takes orders for estimate lines. Methods in table order after IUnknown's.
struct IOrderAddIn : platform::com::IUnknown {
    static constexpr GUID kIID{0xDC4B85BF, 0xF032, 0x46F9, {0x9F, 0xEA, 0x03, 0xFA, 0xA2, 0x6A, 0x03, 0xA8}};
    // Places the order; a non-zero flag means it went through and the returned texts are kept.
    virtual HRESULT SubmitOrder(std::u16string* authorInfo, std::u16string* reserved, std::u16string* addInData,
                                int32_t* changed) = 0;
    // One estimate line as its order item (matrix id, SKU, type tag, XML); taken non-zero when
    // the add-in handles the line.
    virtual HRESULT AddEstimateLine(std::u16string* matrixId, std::u16string* sku, std::u16string* typeTag,
                                    std::u16string* xml, int32_t* taken) = 0;
    // Called before the lines of an order are handed over; the value is the add-in's own.
    virtual HRESULT BeginEstimateLines(int32_t* value) = 0;
    virtual HRESULT GetOrderEnabled(int32_t* enabled) = 0;
    // available 0: the add-in offers no order target.
    virtual HRESULT GetOrderInfo(std::u16string* menuName, std::u16string* second, int32_t* available) = 0;
};

// An add-in that prints estimates in formats of its own (numbered from 1). Methods in table
// order after IUnknown's.
struct IReportAddIn : platform::com::IUnknown {
    static constexpr GUID kIID{0x80D0C464, 0x336B, 0x4D85, {0x84, 0x07, 0x45, 0x95, 0xEE, 0x0A, 0xEC, 0xE3}};
    virtual HRESULT GetReportCount(int32_t* count) = 0;
    virtual HRESULT GetReport(int32_t index, std::u16string* name, std::u16string* description, int32_t* reserved) = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT EditReportSettings(int32_t index, std::u16string* authorInfo, std::u16string* reserved,
                                       std::u16string* addInData, int32_t* changed) = 0;
    virtual HRESULT AddEstimateLine(std::u16string* matrixId, std::u16string* sku, std::u16string* typeTag,
                                    std::u16string* xml, int32_t* taken) = 0;
    virtual HRESULT BeginEstimateLines(int32_t* value) = 0;
    virtual HRESULT PrintReport(int32_t index, std::u16string* deviceName, std::u16string* authorInfo,
                                std::u16string* reserved, std::u16string* addInData, int32_t* changed) = 0;
};

// Raises a failed add-in call as _com_error carrying the interface id (and the add-in's error
// information when it leaves some).
inline void CheckAddInCall(HRESULT hr, platform::com::IUnknown* object, const IID& iid)
{
    if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

// Hands one estimate line to an order or report add-in as its four texts in field order (matrix
// id, SKU, type tag, XML); the add-in's taken flag. A failed call raises _com_error.
template <class AddIn>
int32_t OfferOrderItem(AddIn* addIn, const AddInOrderItem& item)
{
    std::u16string matrixId = platform::Cp1252ToUtf16(item.matrixId), sku = platform::Cp1252ToUtf16(item.sku),
                   typeTag = platform::Cp1252ToUtf16(item.typeTag), xml = platform::Cp1252ToUtf16(item.xml);
    int32_t taken = 0;
    CheckAddInCall(addIn->AddEstimateLine(&matrixId, &sku, &typeTag, &xml, &taken), addIn, AddIn::kIID);
    return taken;
}

class ComObjectCache {
public:
    using AddInPtr = platform::com::ComPtr<IEstimateAddIn>;

    ComObjectCache() = default;
    ~ComObjectCache() { Clear(); }
    ComObjectCache(const ComObjectCache&) = delete;
    ComObjectCache& operator=(const ComObjectCache&) = delete;

    // The cached add-in, created first when create is set; null for GUID_NULL (nothing is
    // created) and when creation fails.
    AddInPtr GetOrCreate(const CLSID& clsid, bool create);
    AddInPtr Find(const CLSID& clsid) const;
    // S_FALSE when cached already; S_OK once created, running and cached; otherwise the failing
    // step's HRESULT (REGDB_E_CLASSNOTREG for a class not registered as an estimate add-in,
    // E_FAIL when an exception passes) and nothing is cached.
    HRESULT Create(const CLSID& clsid);

    // The cached add-in's order or report interface; null when nothing is cached or it does not
    // answer. A query failing otherwise than E_NOINTERFACE raises _com_error.
    platform::com::ComPtr<IOrderAddIn> FindOrderObject(const CLSID& clsid) const;
    platform::com::ComPtr<IReportAddIn> FindPrintObject(const CLSID& clsid) const;
    bool AnyOrderObject() const;
    // The class id of the first cached add-in (in map order) that is the same object as the
    // given one; GUID_NULL when none.
    CLSID ClsidOfOrderObject(platform::com::IUnknown* object) const;
    CLSID ClsidOfPrintObject(platform::com::IUnknown* object) const;

    // Releases every add-in (application exit).
    void Clear();
    size_t GetCount() const { return m_objects.size(); }
    // The cached add-ins in map order.
    std::vector<std::pair<CLSID, AddInPtr>> GetEntries() const;

private:
    CLSID ClsidOf(platform::com::IUnknown* object, const IID& iid) const;

    std::map<CLSID, AddInPtr, GuidLess> m_objects;
};

// The cache in force: the application's once it installs it, else one of the process (tools and
// tests). SetAddInCache returns the previous; null restores the process's own.
ComObjectCache& AddInCache();
ComObjectCache* SetAddInCache(ComObjectCache* cache);
