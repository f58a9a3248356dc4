/*
 * Supplies the default colours, a font cache and clipboard format ids, and converts logical units
 * to display pixels. Callers go through ModelServices(), which returns the object last given to
 * SetModelServices, or a static built-in one when that was null. Fonts and format ids are made on
 * first request and then kept. The pixel densities are process-wide and stay at 96 per inch until
 * InitDeviceMetrics changes them.
 */
#include "costdesk/model/ModelServices.h"

#include <algorithm>
#include <map>

namespace {

CModelServices* g_services = nullptr;
int g_pixelsX = 96;
int g_pixelsY = 96;

} // namespace

CModelServices::CModelServices()
    : m_colours{RGB(255, 255, 255), RGB(0, 0, 0),     RGB(0, 0, 128),     RGB(0, 64, 0),   RGB(128, 128, 128),
                RGB(128, 0, 128),   RGB(128, 0, 0),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(255, 0, 0),
                RGB(0, 128, 0),     RGB(0, 0, 255),   RGB(0, 0, 255),     RGB(255, 255, 0)}
{
}

CModelServices::~CModelServices() = default;

COLORREF CModelServices::GetColor(int index) const
{
    return index >= 0 && index < static_cast<int>(m_colours.size()) ? m_colours[static_cast<size_t>(index)]
                                                                     : m_colours[0];
}

void CModelServices::SetColor(int index, COLORREF colour)
{
    if (index >= 0 && index < static_cast<int>(m_colours.size())) m_colours[static_cast<size_t>(index)] = colour;
}

CModelServices::FontKey CModelServices::FontKey::Of(const LogFont& lf)
{
    // The face is only a view of the text in lf, so the key must not outlive lf; GetCachedFont
    // copies it into a StoredFontKey before storing.
    FontKey key;
    key.face = lf.faceName;
    // The 32-bit casts keep a negative number inside its own half: height -13 and weight 400 pack
    // as FFFFFFF3 and 00000190.
    key.size = uint64_t{static_cast<uint32_t>(lf.height)} << 32 | static_cast<uint32_t>(lf.weight);
    key.flags = uint64_t{lf.italic} | uint64_t{lf.underline} << 8 | uint64_t{lf.strikeOut} << 16 |
                uint64_t{lf.charSet} << 24 | uint64_t{lf.outPrecision} << 32 | uint64_t{lf.clipPrecision} << 40 |
                uint64_t{lf.quality} << 48 | uint64_t{lf.pitchAndFamily} << 56;
    return key;
}

const CFont* CModelServices::GetCachedFont(const LogFont& lf)
{
    const FontKey key = FontKey::Of(lf);
    auto found = m_fonts.lower_bound(key);
    // The position found is the first key not below this one, so it is a match unless this key
    // sorts before it; otherwise it serves as the insertion hint.
    if (found == m_fonts.end() || FontKeyLess()(key, found->first))
        found = m_fonts.emplace_hint(found, StoredFontKey{std::string(key.face), key.size, key.flags},
                                     std::make_unique<CFont>(lf));
    return found->second.get();
}

// A registered name keeps its id, so each is looked up once (every paragraph a Copy renders asks).
UINT CModelServices::GetEstimateClipboardFormat(int version) const
{
    if (version == 2) {
        static const UINT version2 = RegisterClipboardFormat("Version2 Scrivlet for Windows");
        return version2;
    }
    static const UINT version1 = RegisterClipboardFormat("Scrivlet for Windows");
    return version1;
}

UINT CModelServices::GetRichTextClipboardFormat() const
{
    static const UINT richText = RegisterClipboardFormat("Rich Text Format");
    return richText;
}

std::unique_ptr<CDC> CModelServices::CreateDisplayContext() { return std::make_unique<CFixedMetricDC>(); }

CModelServices& ModelServices()
{
    static CModelServices builtIn;
    return g_services ? *g_services : builtIn;
}

CModelServices* SetModelServices(CModelServices* services)
{
    CModelServices* previous = g_services;
    g_services = services;
    return previous;
}

UINT RegisterClipboardFormat(const std::string& name)
{
    static std::map<std::string, UINT> ids;
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    // Entries are never removed, so the map size is the next free number: 0xC000 for the first
    // name, 0xC001 for the second.
    UINT id = 0xC000 + static_cast<UINT>(ids.size());
    ids.emplace(name, id);
    return id;
}

void InitDeviceMetrics(int pixelsPerInchX, int pixelsPerInchY)
{
    // A zero or negative density leaves that axis as it was, so the divisors in TwipsToPixels stay
    // above zero.
    if (pixelsPerInchX > 0) g_pixelsX = pixelsPerInchX;
    if (pixelsPerInchY > 0) g_pixelsY = pixelsPerInchY;
}

int GetDevicePixelsPerInchX() { return g_pixelsX; }
int GetDevicePixelsPerInchY() { return g_pixelsY; }

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounding works on magnitudes and the sign returns afterwards: -5 * 1 / 2 gives (5 + 1) / 2 =
    // 3, hence -3.
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<int64_t>(c) : c);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void TwipsToPixels(CSize& size, CSize& remainder)
{
    const int ppiX = GetDevicePixelsPerInchX();
    const int ppiY = GetDevicePixelsPerInchY();
    // At 96 pixels per inch a pixel takes 15 units; at 4000 MulDiv gives 0, which the lower limit
    // turns into 1.
    const int32_t qx = std::max<int32_t>(1, MulDiv(1, LOGICAL_UNITS_PER_INCH, ppiX));
    const int32_t qy = std::max<int32_t>(1, MulDiv(1, LOGICAL_UNITS_PER_INCH, ppiY));
    // Has to run before the next line, which overwrites the logical size.
    remainder = CSize{size.cx % qx, size.cy % qy};
    size = CSize{MulDiv(size.cx, ppiX, LOGICAL_UNITS_PER_INCH), MulDiv(size.cy, ppiY, LOGICAL_UNITS_PER_INCH)};
}
