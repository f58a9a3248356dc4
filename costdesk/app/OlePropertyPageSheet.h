// Gathering the property pages that components publish for their objects, for the property
// sheets that show them beside the program's own pages (OlePropertyPageSheetWx.h). Plain code,
// so the gathering rules are tested without a display.
#pragma once

#include "platform/com/com.h"

#include <functional>
#include <vector>

using ComObjectList = std::vector<platform::com::ComPtr<platform::com::IUnknown>>;

// Creates a page of a registered class: in-process only (the classes come from plug-ins the
// program already holds), put in its running state, asked for IPropertyPage. The first failure.
HRESULT CreatePropertyPage(const CLSID& clsid, platform::com::ComPtr<platform::com::IPropertyPage>& page);

// Told of each created page with the objects it edits, in tab order.
using AddHostedPage = std::function<void(platform::com::IPropertyPage* page,
                                         const std::vector<platform::com::IUnknown*>& objects)>;

// Asks every object for its page classes (ISpecifyPropertyPages; objects without it are skipped)
// and hands each page to add. groupByPageClass: every class any object lists, in first-listed
// order, each page with the objects that list it in their given order; otherwise only the
// classes every answering object lists, in the first one's order, each with all the objects.
// S_OK when pages were added, S_FALSE when there were none, or the failure of creating a page
// (the pages before it were added). A query failure other than E_NOINTERFACE throws _com_error.
HRESULT GatherObjectPages(const ComObjectList& objects, bool groupByPageClass, const AddHostedPage& add);

// How much a sheet grows so the largest hosted page fits its page area: never negative.
struct SheetGrowth {
    int dx = 0;
    int dy = 0;
};
SheetGrowth GrowthForPages(int activeWidth, int activeHeight, const std::vector<platform::com::PageSize>& pageSizes);
