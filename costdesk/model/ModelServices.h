// What the paragraph model asks of the application: colours, the font cache, settings, the
// status area and the clipboard format ids. The application installs its own implementation;
// CModelServices itself is a complete stand-alone one (used by tools and tests).
#pragma once

#include "costdesk/model/Graphics.h"
#include "platform/base/base.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class CModelServices {
public:
    CModelServices();
    virtual ~CModelServices();

    // Application colour 0-13; any other index gives colour 0.
    virtual COLORREF GetColor(int index) const;
    void SetColor(int index, COLORREF colour);
    // The application-wide font for a logical-font record, made on first use and owned here.
    virtual const CFont* GetCachedFont(const LogFont& lf);
    // The "ColorUBKLines" setting (section "Settings").
    virtual int GetColorUBKLines() const { return m_colorUbkLines; }
    void SetColorUBKLines(int value) { m_colorUbkLines = value; }
    // Shows the string with that id in the status area.
    virtual void SetStatusText(UINT id) { m_lastStatusText = id; }
    virtual void ErrorBeep() { ++m_beeps; }
    // Clipboard format ids: version 2 "Version2 Scrivlet for Windows", other versions
    // "Scrivlet for Windows"; and "Rich Text Format".
    virtual UINT GetEstimateClipboardFormat(int version) const;
    virtual UINT GetRichTextClipboardFormat() const;
    // A new measuring context for the display, in the application's mapping (1440 logical units
    // per inch). The built-in services measure with fixed metrics (CFixedMetricDC); programs
    // with a display return a CWxDisplayContext.
    virtual std::unique_ptr<CDC> CreateDisplayContext();
    // The folders the file prompts start in (the EST, CBK and UBK settings, with a final
    // separator); the built-in services give none, so a prompt starts where the toolkit chooses.
    virtual std::string GetEstimateFolder() const { return {}; }
    virtual std::string GetCostBookFolder() const { return {}; }
    virtual std::string GetUserCostBookFolder() const { return {}; }

    UINT GetLastStatusText() const { return m_lastStatusText; }
    int GetBeepCount() const { return m_beeps; }

private:
    // A logical font's fields: the face name, and the numbers and flags packed in two words,
    // compared without a text made of them (every style of every new document looks its font up).
    struct FontKey {
        std::string_view face;
        uint64_t size = 0;  // height, weight
        uint64_t flags = 0; // italic, underline, strike-out, character set, precisions, quality, pitch
        static FontKey Of(const LogFont& lf);
    };
    struct StoredFontKey {
        std::string face;
        uint64_t size = 0;
        uint64_t flags = 0;
    };
    struct FontKeyLess {
        using is_transparent = void;
        template <class A, class B> bool operator()(const A& a, const B& b) const
        {
            if (a.size != b.size) return a.size < b.size;
            if (a.flags != b.flags) return a.flags < b.flags;
            return std::string_view(a.face) < std::string_view(b.face);
        }
    };

    std::array<COLORREF, 14> m_colours;
    std::map<StoredFontKey, std::unique_ptr<CFont>, FontKeyLess> m_fonts;
    int m_colorUbkLines = 0;
    UINT m_lastStatusText = 0;
    int m_beeps = 0;
};

// The services in force (a process-wide CModelServices until one is installed).
CModelServices& ModelServices();
// Installs services (not owned); null restores the built-in ones. Returns the previous.
CModelServices* SetModelServices(CModelServices* services);

// Process-wide ids of named clipboard formats, 0xC000 upward, one per name.
UINT RegisterClipboardFormat(const std::string& name);
constexpr UINT CF_TEXT = 1;

// Logical units per inch and the display's pixels per inch (InitDeviceMetrics).
void InitDeviceMetrics(int pixelsPerInchX, int pixelsPerInchY);
int GetDevicePixelsPerInchX();
int GetDevicePixelsPerInchY();
constexpr int LOGICAL_UNITS_PER_INCH = 1440;
// Converts a size in logical units to whole display pixels in place. The remainder receives,
// per coordinate, the logical units that did not fill a whole pixel (v mod twips per pixel,
// with twips per pixel at least 1, so that dense displays never divide by zero), so that a
// caller can keep its origin exact.
void TwipsToPixels(CSize& size, CSize& remainder);
// MulDiv: a * b / c rounded half away from zero in 64 bits; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
