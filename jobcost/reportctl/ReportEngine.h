// A small band-report engine: a design held as data (bands of positioned fields), a run that calls
// the report's handlers band by band and lays the result out as pages of positioned boxes. Text is
// measured through ReportMetrics, so layout runs without a display; one painter draws the pages.
// All measures are twips (1/1440 inch), counted from the paper's top left corner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reportctl {

struct ReportFont {
    int32_t points = 10;
    bool bold = false;
    bool operator==(const ReportFont&) const = default;
};

enum class Align { Left, Center, Right };

enum Border : unsigned { BorderLeft = 1, BorderTop = 2, BorderRight = 4, BorderBottom = 8, BorderAll = 15 };

struct Rgb {
    uint8_t r = 255, g = 255, b = 255;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kCaptionGrey{224, 224, 224};

// A field of a band as designed; at run time the same record holds the field's current state.
struct ReportField {
    std::string name;
    int32_t left = 0, top = 0, width = 0, height = 0;
    ReportFont font;
    Align align = Align::Left;
    std::optional<Rgb> fill;
    unsigned borders = 0;
    bool canGrow = false;  // grows downwards to show wrapped text
    // Wraps within its box and cuts what the box cannot hold ("..." ends the last line kept).
    bool keepInside = false;
    bool visible = true;
    std::string text;
    // A value shown through format; when set it wins over text.
    std::optional<double> value;
    std::string format;
};

struct ReportBand {
    std::string name;
    int32_t height = 0;
    std::vector<ReportField> fields;

    ReportField& Field(std::string_view fieldName);
    const ReportField& Field(std::string_view fieldName) const;
};

// What the layout needs of a font: widths of text and the height of a line.
class ReportMetrics {
public:
    virtual ~ReportMetrics() = default;
    virtual int32_t TextWidth(std::string_view text, const ReportFont& font) = 0;
    virtual int32_t LineHeight(const ReportFont& font) = 0;
};

// Metrics that need no fonts: every character 83 twips wide at 10 point (so 74 characters fit a
// description cell and 75 wrap) and a line 240 twips high, both scaled by the point size.
class FixedReportMetrics : public ReportMetrics {
public:
    int32_t TextWidth(std::string_view text, const ReportFont& font) override;
    int32_t LineHeight(const ReportFont& font) override;
};

// Breaks text into lines no wider than width, at spaces where it can, inside a word where it must.
std::vector<std::string> WrapText(ReportMetrics& metrics, std::string_view text, const ReportFont& font,
                                  int32_t width);
// The lines of text that fit a box of width and height, its text insets taken off the width: wrapped,
// and when more lines than the height holds, the last one kept cut to end in "...".
std::vector<std::string> FitInside(ReportMetrics& metrics, std::string_view text, const ReportFont& font,
                                   int32_t width, int32_t height);
// What a box's text leaves of its width: an inset each side and room for the renderer's rounding.
inline constexpr int32_t kBoxTextInsets = 2 * 30 + 30;

// The text a field shows: its value through its format, else its text.
std::string FieldText(const ReportField& field);

// One drawn rectangle of a page, with its text already wrapped into lines.
struct PageBox {
    std::string field;
    int32_t left = 0, top = 0, width = 0, height = 0;
    ReportFont font;
    Align align = Align::Left;
    std::optional<Rgb> fill;
    unsigned borders = 0;
    std::vector<std::string> lines;
};

struct ReportPage {
    int32_t number = 0;
    std::vector<PageBox> boxes;

    // The boxes of one field on this page, in the order they were laid out.
    std::vector<const PageBox*> Find(std::string_view field) const;
};

struct PageSetup {
    // US Letter with half-inch margins.
    int32_t paperWidth = 12240, paperHeight = 15840;
    int32_t leftMargin = 720, rightMargin = 720, topMargin = 720, bottomMargin = 720;
};

class ReportRun;

// The handlers a report gives the engine; each may change the fields of its band.
class ReportHandlers {
public:
    virtual ~ReportHandlers() = default;
    virtual void PageHeaderFormat(ReportRun& run) = 0;
    virtual void GroupHeaderBeforePrint(ReportRun& run) = 0;
    // Sets run.LayoutAgain() when a detail row is to be printed.
    virtual void DetailFormat(ReportRun& run) = 0;
    virtual void DetailBeforePrint(ReportRun& run) = 0;
    virtual void GroupFooterFormat(ReportRun& run) = 0;
    // The detail row just printed did not start where the handlers expected: it moved to a new page,
    // or was taller than a page and continued over new pages. height is what it took of the page it
    // ended on.
    virtual void DetailContinued(ReportRun& run, int32_t height) {
        (void)run;
        (void)height;
    }
};

// The five bands of a design, in the order the engine prints them.
struct ReportDesign {
    ReportBand pageHeader, groupHeader, detail, groupFooter, pageFooter;
    // The field of the page footer that shows the page number.
    std::string pageNumberField;
};

// One run of a design: the band state the handlers work on, and the pages laid out.
class ReportRun {
public:
    ReportRun(ReportDesign design, PageSetup setup, ReportMetrics& metrics);

    ReportBand& PageHeader() { return m_design.pageHeader; }
    ReportBand& GroupHeader() { return m_design.groupHeader; }
    ReportBand& Detail() { return m_design.detail; }
    ReportBand& GroupFooter() { return m_design.groupFooter; }
    ReportBand& PageFooter() { return m_design.pageFooter; }
    const PageSetup& Setup() const { return m_setup; }
    ReportMetrics& Metrics() { return m_metrics; }
    int32_t PageNumber() const { return m_pageNumber; }
    // A change of the group value between detail rows closes the group: its footer prints and the
    // next group starts on a new page.
    int64_t GroupValue() const { return m_groupValue; }
    void SetGroupValue(int64_t value) { m_groupValue = value; }
    // Asks for the detail band once more after this pass.
    void LayoutAgain() { m_layoutAgain = true; }
    // Stops the run before the next band; the pages laid out so far stay.
    void Stop() { m_stopped = true; }

    // Runs the report to its end and returns the pages.
    std::vector<ReportPage> Execute(ReportHandlers& handlers);

private:
    void StartPage(ReportHandlers& handlers);
    void EndPage();
    // Lays a band's visible fields out at top (growing fields first); returns the band's height.
    int32_t PlaceBand(ReportBand& band, int32_t top, bool grow);
    PageBox MakeBox(const ReportField& field, int32_t top) const;
    // Prints the detail band at the current position: on a new page when it does not fit below
    // other rows, split over as many pages as it needs when it is taller than a page's body.
    void PlaceDetail(ReportHandlers& handlers);
    void PlaceDetailInParts(ReportHandlers& handlers);
    int32_t BandHeight(ReportBand& band, bool grow);
    void GrowFields(ReportBand& band);

    ReportDesign m_design;
    PageSetup m_setup;
    ReportMetrics& m_metrics;
    std::vector<ReportPage> m_pages;
    int32_t m_pageNumber = 0;
    int64_t m_groupValue = 0;
    bool m_layoutAgain = false, m_stopped = false;
    int32_t m_y = 0, m_bodyStart = 0, m_bodyEnd = 0;
};

} // namespace reportctl
