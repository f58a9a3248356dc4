// The small dialogs of the costbook and estimate views and the document kinds of the file
// dialogs' filter lists, as rules without a window: "Source Costbook" (where a line was copied
// from), "Edit Paragraph Features" (a paragraph's attribute record as text) and DocKind. The
// windows (CostBookDialogsWx.h) only show them; "Paste Option" has no rules of its own (its
// answer is the button pressed, ParagraphClipboard.h).
#pragma once

#include "costdesk/model/ParagraphAttributes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CParagraph;

// ---- "Source Costbook" (dialog 1039) ----

class CSourceCostBookDlg {
public:
    static constexpr int IDD = 1039;
    static constexpr int IDC_BOOK_TITLE = 1121;
    static constexpr int IDC_PAGE = 1122;
    static constexpr int IDC_GO_TO = 1123;
    static constexpr int IDC_CLOSE = 8;
    static constexpr int kGoTo = 1;
    static constexpr const char* kCaption = "Source Costbook";
    static constexpr const char* kUnknownOrigin = "The origin of this line cannot be determined.";

    virtual ~CSourceCostBookDlg() = default;
    // The paragraph whose origin is shown; set before DoModal.
    const CParagraph* paragraph = nullptr;

    // Filled by OnInitDialog: the book's title (or the unknown-origin text), "Page n" or empty,
    // and whether Go To may be pressed. An origin counts only when the title table knows its
    // book code.
    std::string bookTitle;
    std::string pageText;
    bool goToEnabled = false;
    uint16_t originBook = 0;
    uint16_t originPage = 0;
    void OnInitDialog();

    // 1 for Go To, 8 for Close.
    int DoModal();

protected:
    virtual int RunModal() = 0;
};

// ---- "Edit Paragraph Features" (dialog 191) ----

class CParagraphFeaturesDlg {
public:
    static constexpr int IDD = 191;
    static constexpr int IDC_FEATURES = 1066;
    static constexpr const char* kCaption = "Edit Paragraph Features";

    virtual ~CParagraphFeaturesDlg() = default;
    // Holds a copy of the record (none for null).
    void SetAttributes(const CParagraphAttributes* attributes);
    // The text applied to the held record; null when the text is empty. Valid while the dialog
    // lives (callers copy it).
    CParagraphAttributes* GetAttributes();

    // The features text shown in the edit.
    std::string text;
    // The text form of the held record.
    void OnInitDialog();
    // Trims the text and applies it: an empty text drops the record, any other is parsed into
    // one (a text that does not parse still leaves what parsed).
    void Apply();
    // 1 for OK (the text applied), 2 for Cancel.
    int DoModal();

protected:
    virtual int RunModal() = 0;

private:
    std::unique_ptr<CParagraphAttributes> m_attributes;
};

// ---- document kinds of the file dialogs' filters ----

// A document template as DocKind sees it: the document name of its strings.
class CDocKindTemplate {
public:
    virtual ~CDocKindTemplate() = default;
    virtual std::string GetDocumentName() const = 0;
};

class DocKind {
public:
    enum : int32_t {
        kEstimate = 1,
        kOldEstimate = 2,
        kEstimateBackup = 4,
        kCesImport = 5,
        kCostBook = 6,
        kTextFile = 8,
        kCommaSeparated = 9,
        kTabSeparated = 10,
        kUnknown = 11,
    };
    static constexpr unsigned kOpenFilter = 12;
    static constexpr unsigned kSaveAsFilter = 13;

    virtual ~DocKind() = default;
    int32_t kind = 0;

    // The kind of an entry (from 1; 0 counts as 1) of the open or save-as filter list.
    void SetFromFilter(unsigned filterStringId, int entry);
    // The first template, in order, whose document name is "ESTIMATE" (estimate kinds) or
    // "COSTBOOK" (costbooks), case ignored; null for other kinds or when none matches.
    const CDocKindTemplate* FindTemplate(const std::vector<const CDocKindTemplate*>& templates) const;
};
