// A fake component library for the property-sheet tests: three page classes (A and C small, B
// larger than the program's option pages), each a wx panel of a fixed size painted in one colour,
// and what a test asks of a page it made.
#pragma once

#include "platform/com/com.h"

#include <vector>

namespace fakepages {

inline constexpr CLSID CLSID_PageA{0x6A1C0F10, 0x2B3D, 0x4E5F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x01}};
inline constexpr CLSID CLSID_PageB{0x6A1C0F10, 0x2B3D, 0x4E5F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x02}};
inline constexpr CLSID CLSID_PageC{0x6A1C0F10, 0x2B3D, 0x4E5F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x03}};
// Never registered.
inline constexpr CLSID CLSID_Missing{0x6A1C0F10, 0x2B3D, 0x4E5F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x09}};

inline constexpr platform::com::PageSize kSmallPage{120, 80};
inline constexpr platform::com::PageSize kLargePage{640, 420};
// The colour pages paint their whole window with (R, G, B).
inline constexpr unsigned char kPaint[3] = {0xD0, 0x20, 0xA0};

inline constexpr IID IID_IFakePage{0x6A1C0F10, 0x2B3D, 0x4E5F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF0}};

// What each fake page records and what a test makes it do.
struct IFakePage : platform::com::IUnknown {
    static constexpr GUID kIID = IID_IFakePage;
    virtual platform::com::IPropertyPageSite* Site() = 0;
    // The objects of the last SetObjects.
    virtual std::vector<platform::com::IUnknown*> Objects() = 0;
    virtual bool IsActive() = 0;
    virtual int ApplyCount() = 0;
    // Sets the page's dirty state and tells the site with the given flags.
    virtual void ReportStatus(bool dirty, DWORD flags) = 0;
    // The page's window while active (a wxPanel), else null.
    virtual wxWindow* Window() = 0;
};

} // namespace fakepages
