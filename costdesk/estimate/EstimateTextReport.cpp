// The text report of an estimate: the paragraphs' lines as laid out on screen under a page
// header of title, file name and column heading. Plain text repeats the header after a form
// feed on every page of 58 lines; the comma and tab forms carry it once, at the top.
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/model/CostDocuments.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/file/read.h"
#include "platform/file/save.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr uint32_t kShowUnitCosts = 1;

void WriteBytes(CFile& file, const std::string& text)
{
    file.Write(text.data(), static_cast<UINT>(text.size()));
}

// The title line and the file line of a page header. The whole title is written, however long.
std::string PageHeader(uint32_t flags, const std::string& title, int page)
{
    const std::string what = (flags & kShowUnitCosts) ? "With Unit Costs" : "";
    switch (flags & PO_MODE_MASK) {
    case PO_FIXED_TEXT: {
        // "File Name: %12s", 43 blanks, "Page: %3d".
        std::string name = title;
        if (name.size() < 12) name.insert(0, 12 - name.size(), ' ');
        char number[16];
        std::snprintf(number, sizeof number, "%3d", page);
        return "Construction Estimate " + what + "\r\nFile Name: " + name + std::string(43, ' ') + "Page: " + number +
               "\r\n";
    }
    case PO_COMMA_EXPORT:
        return DoubleQuoteString(("Construction Estimate " + what).c_str()) + "\r\n" +
               DoubleQuoteString(("File Name: " + title).c_str()) + "\r\n";
    default: return "Construction Estimate " + what + "\r\nFile Name: " + title + "\r\n";
    }
}

// Paragraphs no view has laid out yet (an estimate opened by a tool) are laid out on the shared
// reference context at the page width, so their lines exist to be written.
void LayOutWhereNeeded(CEstimateDoc& doc)
{
    std::unique_ptr<CReferenceDCUse> dc;
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        CParagraph* paragraph = doc.GetNext(pos);
        if (!paragraph->NeedsLayout()) continue;
        if (!dc) dc = std::make_unique<CReferenceDCUse>();
        paragraph->Layout(dc->Get(), doc.GetLayoutWidth(), doc.GetLayoutHeight());
    }
}

class EstimateTextFormats : public CEstimateTextFormats {
public:
    BOOL ExportText(CEstimateDoc& doc, const std::string& path, uint32_t outputFlags, int kind) override
    {
        return ExportEstimateText(doc, path, outputFlags, kind, &m_lastWriteError);
    }
    int LastWriteError() const override { return m_lastWriteError; }
    BOOL ImportOlderEstimate(CEstimateDoc& doc, CFile& file) override;

private:
    int m_lastWriteError = 0;
};

BOOL EstimateTextFormats::ImportOlderEstimate(CEstimateDoc& doc, CFile& file)
{
    // Told from the size before anything is read: an older text estimate has at most 65,535
    // lines of 4,095 characters.
    if (const ULONGLONG size = file.GetLength(); size > ImportLine::kMaxFileBytes)
        throw platform::file::DescribedFileException(CFileException::genericException, EFBIG, file.GetFilePath(),
                             std::string("too large for an ") + ImportLine::kFormatName + " (" + std::to_string(size) +
                                 " bytes, at most " + std::to_string(ImportLine::kMaxFileBytes) + ")");
    try {
        ImportDelimitedEstimate(doc, file);
        return TRUE;
    } catch (const CUserException&) {
        throw;
    } catch (const CFileException& error) {
        // Past the bound (the file grew while read) it is past it for either reading.
        if (error.m_lOsError == EFBIG) throw;
    } catch (const std::exception&) {
        // Not a table: the line-numbered text is tried from the start.
    }
    doc.DeleteContents();
    file.SeekToBegin();
    ImportTextEstimate(doc, file);
    return TRUE;
}

} // namespace

uint32_t DefaultReportFlags()
{
    const CDocumentServices& services = DocumentServices();
    uint32_t flags = 0;
    if (services.GetProfileInt("Estimate Options", "DblSpace", 0)) flags |= 4;
    if (services.GetProfileInt("Estimate Options", "ShowAdjust", 0)) flags |= 2;
    if (services.GetProfileInt("Estimate Options", "ShowUnits", 0)) flags |= 1;
    return flags;
}

BOOL WriteTextReport(CEstimateDoc& doc, CFile& file, uint32_t flags)
{
    LayOutWhereNeeded(doc);
    CParagraph* heading = nullptr;
    if (POSITION pos = doc.GetFirstPositionOfType(2))
        heading = doc.GetAt(pos);
    else if (POSITION sub = doc.GetFirstPositionOfType(3))
        heading = doc.GetAt(sub);
    const bool plain = (flags & PO_MODE_MASK) == PO_FIXED_TEXT;
    int lineCounter = 0;
    int page = 1;
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        CParagraph* paragraph = doc.GetNext(pos);
        if (paragraph->IsHidden()) continue;
        const int type = paragraph->GetType();
        if (type == 2 || type == 3) heading = paragraph;
        const int count = paragraph->GetLineCount(flags);
        for (int i = 0; i < count; ++i) {
            if (lineCounter == 0 && heading && (page == 1 || plain)) {
                if (plain && page > 1) WriteBytes(file, "\x0C");
                WriteBytes(file, PageHeader(flags, doc.GetTitle(), page));
                // The page counts the heading's lines as written (its rule and spacing
                // included), so that a page holds 58 lines of output.
                CMemFile headingText(1024);
                heading->WriteText(flags, &headingText);
                const char* bytes = reinterpret_cast<const char*>(headingText.GetData());
                const size_t size = static_cast<size_t>(headingText.GetLength());
                file.Write(bytes, static_cast<UINT>(size));
                lineCounter = static_cast<int>(std::count(bytes, bytes + size, '\n')) + 2;
            }
            if (paragraph != heading) {
                paragraph->WriteLineText(flags, &file, i);
                ++lineCounter;
            }
            if (lineCounter >= kReportPageLines) {
                lineCounter = 0;
                ++page;
            }
        }
    }
    return TRUE;
}

BOOL ExportEstimateText(CEstimateDoc& doc, const std::string& path, uint32_t outputFlags, int kind, int* writeError)
{
    if (writeError) *writeError = 0;
    uint32_t mode = 0;
    switch (kind) {
    case CEstimateDoc::KIND_TEXT: mode = PO_FIXED_TEXT; break;
    case CEstimateDoc::KIND_COMMA: mode = PO_COMMA_EXPORT; break;
    case CEstimateDoc::KIND_TAB: mode = PO_TAB_EXPORT; break;
    default: return FALSE;
    }
    CMemFile report(64 * 1024);
    try {
        WriteTextReport(doc, report, outputFlags | mode);
    } catch (const std::exception&) {
        return FALSE;
    }
    const int err = platform::file::ReplaceFileContents(path, report.GetData(), static_cast<size_t>(report.GetLength()));
    if (writeError) *writeError = err;
    return err == 0 ? TRUE : FALSE;
}

void InstallEstimateTextFormats()
{
    static EstimateTextFormats formats;
    SetEstimateTextFormats(&formats);
}
