/*
 * Collects the property pages that COM objects publish and hands each created page, with the
 * objects it edits, to a callback. The class lists are first merged into one ordered list, by
 * union or by intersection, and only then are pages created, so a query error that throws leaves
 * nothing added. A separate helper works out how far a sheet must grow for its hosted pages.
 */
#include "costdesk/app/OlePropertyPageSheet.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

using namespace platform::com;

namespace {

// Orders class ids by their raw bytes. This only serves lookup in the map; the tab order comes
// from the result list.
struct ClassIdLess {
    bool operator()(const CLSID& a, const CLSID& b) const { return std::memcmp(&a, &b, sizeof(CLSID)) < 0; }
};

// The object's page classes; false when it publishes none (a null object or E_NOINTERFACE).
bool PageClassesOf(IUnknown* object, std::vector<CLSID>& classes)
{
    // The caller reuses one vector, so the previous object's classes must not linger.
    classes.clear();
    if (!object) return false;
    ComPtr<ISpecifyPropertyPages> specify;
    HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, specify.OutPtr());
    if (hr == E_NOINTERFACE) return false;
    if (FAILED(hr)) _com_issue_error(hr);
    CAUUID pages;
    if (SUCCEEDED(specify->GetPages(&pages)) && pages.pElems) classes.assign(pages.pElems, pages.pElems + pages.cElems);
    CoTaskMemFree(pages.pElems);
    // An object that has the interface counts even when its list is empty; without grouping, that
    // empties the intersection.
    return true;
}

bool Contains(const std::vector<CLSID>& classes, const CLSID& clsid)
{
    return std::find(classes.begin(), classes.end(), clsid) != classes.end();
}

} // namespace

HRESULT CreatePropertyPage(const CLSID& clsid, ComPtr<IPropertyPage>& page)
{
    page.Reset();
    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(clsid, IID_IUnknown, object.OutPtr());
    if (FAILED(hr)) return hr;
    hr = OleRun(object.Get());
    if (FAILED(hr)) return hr;
    return object.As(page);
}

HRESULT GatherObjectPages(const ComObjectList& objects, bool groupByPageClass, const AddHostedPage& add)
{
    try {
        std::vector<CLSID> result, listed;
        // Page class -> the objects that list it, in their given order.
        std::multimap<CLSID, IUnknown*, ClassIdLess> listers;
        bool first = true;
        for (const auto& object : objects) {
            if (!PageClassesOf(object.Get(), listed)) continue;
            if (groupByPageClass) {
                for (const CLSID& clsid : listed) {
                    if (!Contains(result, clsid)) result.push_back(clsid);
                    // Entered even when the class is already known; equal keys keep insertion
                    // order. If A lists P and Q, and B lists Q and R, grouping gives P with A, Q
                    // with A and B, R with B. Without grouping only Q remains, with both.
                    listers.emplace(clsid, object.Get());
                }
            } else if (first) {
                result = listed;
            } else {
                std::erase_if(result, [&](const CLSID& clsid) { return !Contains(listed, clsid); });
            }
            first = false;
        }

        // A null entry is no object to hand a page.
        std::vector<IUnknown*> all;
        // Objects that publish no pages are included, so without grouping they are handed to the
        // pages too.
        for (const auto& object : objects)
            if (object) all.push_back(object.Get());
        for (const CLSID& clsid : result) {
            // Released at the end of each round, so a callback that keeps the page needs its own
            // reference.
            ComPtr<IPropertyPage> page;
            HRESULT hr = CreatePropertyPage(clsid, page);
            if (FAILED(hr)) return hr;
            if (groupByPageClass) {
                std::vector<IUnknown*> mine;
                auto [begin, end] = listers.equal_range(clsid);
                for (auto it = begin; it != end; ++it) mine.push_back(it->second);
                add(page.Get(), mine);
            } else {
                add(page.Get(), all);
            }
        }
        return result.empty() ? S_FALSE : S_OK;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
}

SheetGrowth GrowthForPages(int activeWidth, int activeHeight, const std::vector<PageSize>& pageSizes)
{
    // Starting from the active size keeps the growth from going negative. With 300 x 200 and pages
    // of 340 x 150 and 280 x 260, the result is 40 and 60, each taken from a different page.
    int width = activeWidth, height = activeHeight;
    for (const PageSize& size : pageSizes) {
        width = std::max(width, static_cast<int>(size.cx));
        height = std::max(height, static_cast<int>(size.cy));
    }
    return {width - activeWidth, height - activeHeight};
}
