// The document base of every paragraph document (costbooks through the paged record document,
// and estimates): the ordered paragraphs it owns, the default style of every paragraph type, the
// page size for layout and the area-factor clients its cost lines use. Every change goes through
// the operations here, marks the document modified and tells the views with a CParaViewHint (or
// no hint) unless updates are suspended. Derived documents switch operations off or extend them.
// Paragraph positions (POSITION) name nodes of the paragraph list; an operation given a
// position or paragraph the document does not hold answers FALSE or null and changes nothing.
#pragma once

#include "costdesk/paragraphs/Document.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/MatrixClient.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphList.h"
#include "costdesk/model/Style.h"
#include "plugins/extract/ExtractInterfaces.h"

#include <memory>
#include <optional>
#include <vector>

class CDC;
class COleDataSource;
class CSelectionRange;

// The page layout object of a paragraph document; it stores nothing.
class CPageLayout : public CObject {
    DECLARE_SERIAL(CPageLayout)
public:
    void Serialize(CArchive&) override {}
};

class CParagraphDoc : public CDocument, public CParagraphOwner, public CParagraphListOwner {
public:
    static constexpr int32_t kDefaultPageWidth = 9000;   // 6.25 inches in twips
    static constexpr int32_t kDefaultPageHeight = 14400; // 10 inches
    static constexpr uint16_t kDefaultDocValue = 200;

    // Without a style table every type-default style is null.
    CParagraphDoc();
    CParagraphDoc(const StyleTableEntry* table, int count);
    ~CParagraphDoc() override;

    // ---- framework ----
    BOOL OnNewDocument() override;
    void DeleteContents() override;

    // ---- CParagraphOwner ----
    // Variant 1 when variant is non-zero; null for a type outside 0..43 or without a style.
    const CStyle* GetTypeDefault(int type, int variant) const override;
    const StyleDescriptor* FindStyleDef(int type) const override;
    int32_t GetLayoutWidth() const override { return m_pageWidth; }
    int32_t GetLayoutHeight() const override { return m_pageHeight; }
    bool UsesAreaFactors() const override;
    const CMatrixAdjustments* GetMatrixMap() const override;
    int OnParagraphChanged(CParagraph* paragraph) override;
    const CParagraphList* GetParagraphList() const override { return &m_paragraphs; }

    // ---- non-virtual operations ----
    BOOL LayoutParagraphs(CDC* dc, int32_t width, int32_t height, BOOL onlyMarked);
    int GetLineLengthAt(POSITION position, int line, uint32_t layoutFlags) const;
    POSITION FindParagraph(const CParagraph* paragraph) const;
    POSITION FindParagraphByRecord(uint32_t record) const;

    // ---- the operations derived documents replace ----
    virtual std::string GetProfileSection() { return std::string(); }
    virtual void PrepareRecordParagraph(CParagraph*) {}
    // True for a document whose PrepareRecordParagraph changes paragraphs: its clipboard
    // renderings then always go through copies (see CollectRenderedParagraphs).
    virtual bool PreparesRecordParagraphs() const { return false; }
    virtual CActiveMatrixMap* GetMatrixInfo() { return &m_matrixMap; }
    virtual BOOL UseMatrix(const CLSID&) { return FALSE; }
    // The most paragraphs the document may hold (what its file can count); 0 for no limit.
    virtual size_t GetParagraphLimit() const { return 0; }
    // Tells the user that an edit was refused because the document is full.
    virtual void ReportParagraphLimit() {}
    // Whether count more paragraphs fit under the limit.
    bool HasRoomFor(size_t count) const;
    // HasRoomFor; when they do not fit, ReportParagraphLimit. Every operation here that adds
    // paragraphs asks it first and, refused, changes nothing.
    bool CheckRoomFor(size_t count);
    virtual BOOL InsertTextAt(CDC* dc, POSITION position, char character, uint32_t layoutFlags, int line, int column);
    virtual BOOL DeleteCharAt(CDC* dc, POSITION position, uint32_t layoutFlags, int line, int column);
    virtual BOOL SplitParagraphAt(POSITION position, uint32_t layoutFlags, int line, int column);
    virtual BOOL Recalculate(int /*hint*/) { return TRUE; }
    virtual BOOL DeleteParagraphAt(POSITION position);
    virtual BOOL DeleteParagraph(CParagraph* paragraph);
    // The document takes ownership of the paragraph; a null position appends at the tail. A
    // document that is full deletes the paragraph and gives null (after CheckRoomFor).
    virtual POSITION InsertParagraphAfter(POSITION position, CParagraph* paragraph);
    virtual BOOL InsertAfterParagraph(CParagraph* existing, CParagraph* paragraph);
    // A null position inserts at the head.
    virtual POSITION InsertParagraphBefore(POSITION position, CParagraph* paragraph);
    virtual BOOL InsertBeforeParagraph(CParagraph* existing, CParagraph* paragraph);
    virtual void OnContentsChanged() { Recalculate(0); }
    // No view is told; any exception, and a full document (no report), give FALSE with the
    // paragraph still the caller's.
    virtual BOOL AppendParagraph(CParagraph* paragraph);
    virtual int IndexOfParagraphIn(CParagraph* const* paragraphs, int count);
    virtual POSITION GetHeadPosition() const { return m_paragraphs.GetHeadPosition(); }
    virtual CParagraph* GetPrev(POSITION& position) const { return m_paragraphs.GetPrev(position); }
    virtual CParagraph* GetNextParagraph(const CParagraph* paragraph) const;
    virtual CParagraph* GetNext(POSITION& position) const { return m_paragraphs.GetNext(position); }
    virtual CParagraph* GetAt(POSITION position) const { return m_paragraphs.GetAt(position); }
    virtual CParagraph* GetHeadParagraph() const { return m_paragraphs.GetHeadParagraph(); }
    virtual CParagraph* FindParagraphOfTypeBackward(POSITION position, int type) const;
    virtual CParagraph* FindParagraphOfTypeForward(POSITION position, int type) const;
    virtual bool BeginEdit() { return true; }
    virtual bool EndEdit() { return true; }
    virtual bool CancelEdit() { return false; }
    virtual bool IsEditing() const { return false; }
    virtual POSITION GetLastPositionOfType(int type) const;
    virtual POSITION GetFirstPositionOfType(int type) const;
    // The paragraphs, then document values A and B. Storing clears the modified flag; loading
    // makes this document the owner of every loaded paragraph. A failing archive leaves the
    // modified flag as it was.
    virtual void SerializeParagraphs(CArchive& ar, int fileVersion);
    virtual void ResetDocValues() { m_docValueA = m_docValueB = kDefaultDocValue; }

    // ---- range extraction, clipboard and paste (ParagraphClipboard.cpp) ----
    // Every one of these works through the extract list: the extractor and the readers fill it
    // (deleting what it held), the insert operations empty it into the document, and no
    // paragraph is ever held by both lists.
    enum { kExtractDelete = 0, kExtractCopy = 1 };
    // Mode 0 moves the range into the extract list, mode 1 copies it; with the page, heading
    // and subheading in force at its start. FALSE for another mode, a selection of another
    // document or no paragraph processed.
    BOOL ExtractRange(const CSelectionRange& selection, int mode, int refresh);
    void ClearExtractList() { m_extractList.RemoveAll(true); }
    // The description of a copied cost line: the text above for the volume lines, else the Long
    // texts above joined in front. FALSE (nothing done) for a copy that is no cost line.
    BOOL ComposeCopiedCostLineText(CParagraph* copy, const CParagraph* source);
    // Adds an empty text paragraph after the leading page and headings when no editable
    // paragraph is left; a modified flag that was set stays set. TRUE when one was added.
    BOOL EnsureEditableParagraph();
    // Fills the extract list from a block of the version 2 or 1 private format or CF_TEXT.
    // Outside input: a refused block gives FALSE with the extract list empty, never an
    // exception.
    BOOL ParseClipboardData(UINT format, const std::vector<uint8_t>* block);
    // Deletes the selection and types the character (0: none) in its place.
    virtual BOOL DeleteSelection(const CSelectionRange& selection, char character, uint32_t layoutFlags);
    // Inserts the extract list's editable paragraphs after the position (a null position
    // appends).
    virtual BOOL InsertPastedAfter(POSITION position);
    virtual BOOL PasteAt(UINT format, const std::vector<uint8_t>* block, POSITION position, uint32_t layoutFlags,
                         int line, int column);
    // The selection rendered in one format; none for an empty selection, a failed extraction or
    // more paragraphs than the 16-bit counts can hold. Exceptions of the paragraphs' renderings
    // pass, with the paragraph archive version restored.
    virtual std::optional<std::vector<uint8_t>> RenderClipboard(const CSelectionRange& selection, UINT format,
                                                                uint32_t layoutFlags, int refresh);
    // One paragraph of a selection's renderings: the document's own, rendered as it is or
    // through a copy made as ExtractRange makes it (the copy lives while it is rendered), or a
    // trimmed first or last paragraph.
    struct RenderedParagraph {
        // kThroughDescribedCopy: a cost line whose copy takes a description (ComposeCopiedCostLineText).
        enum How : uint8_t { kItself, kThroughCopy, kThroughDescribedCopy, kThroughSectionCopy };
        CParagraph* paragraph = nullptr;
        std::unique_ptr<CParagraph> owned; // the trimmed paragraph
        How how = kItself;
    };
    // The paragraphs the renderings of a selection write, as ExtractRange's copy (mode 1) would
    // list them, without copying them: each one is rendered as it is where its renderings are
    // byte for byte those of its copy, else through a copy (cost lines whose copy takes a
    // description, rounded costs or area factors, kinds whose archiving changes them). The
    // extract list is left alone. FALSE as ExtractRange answers FALSE.
    BOOL CollectRenderedParagraphs(const CSelectionRange& selection, int refresh, std::vector<RenderedParagraph>& out);
    // True when both ends of the selection are paragraphs of this document.
    bool HoldsSelection(const CSelectionRange& selection) const;
    // Inserts the extract list at a caret (line and column in the paragraph at the position).
    virtual BOOL InsertParagraphs(POSITION position, uint32_t layoutFlags, int line, int column);
    // Renders the four formats and caches them (version 2, rich text, version 1, text). E_FAIL
    // when nothing was rendered or a rendering failed; then nothing is cached.
    virtual HRESULT CopyToDataSource(COleDataSource* source, const CSelectionRange& selection, uint32_t layoutFlags);

    // ---- picture books (PictureBooks.cpp) ----
    using PictureBookPtr = platform::com::ComPtr<IExe16Info>;
    struct PictureRange {
        uint32_t lowest = 0;
        uint32_t highest = 0;
        std::string path;
        PictureBookPtr book;
    };
    // An Extract object that read the file; null when it did not (no message) or when Extract
    // cannot be created (the application reports that once a run).
    PictureBookPtr OpenPictureBook(const std::string& path);
    // The first candidate for the book name that opens; path becomes the file found (or the last
    // candidate tried).
    PictureBookPtr LocatePictureBook(std::string& path);
    // Finds the default book (".ibk", else ".pbk") and reads its range table; FALSE without one.
    BOOL OpenPictureBooks();
    BOOL ReadPictureBookTable(IExe16Info* book);
    // The book of a picture number: the first range holding it (its low 16 bits), the default
    // book when the table is empty, else null.
    PictureBookPtr GetPictureBook(uint32_t number) const;
    // The picture's book holds it as a metafile, a bitmap or a JPEG. COM failures other than a
    // missing resource are raised as _com_error.
    bool LoadPicture(uint32_t number) const;
    std::string& GetPictureBookPath() { return m_pictureBookPath; }
    IExe16Info* GetDefaultPictureBook() const { return m_defaultPictureBook.Get(); }
    const std::vector<PictureRange>& GetPictureRanges() const { return m_pictureRanges; }

    // ---- state ----
    CParagraphList& GetParagraphs() { return m_paragraphs; }
    CParagraphList& GetExtractList() { return m_extractList; }
    uint16_t GetDocValueA() const { return m_docValueA; }
    uint16_t GetDocValueB() const { return m_docValueB; }
    void SetDocValues(uint16_t a, uint16_t b)
    {
        m_docValueA = a;
        m_docValueB = b;
    }
    int32_t GetPageWidth() const { return m_pageWidth; }
    int32_t GetPageHeight() const { return m_pageHeight; }
    bool AreUpdatesSuspended() const { return m_updatesSuspended != 0; }
    bool IsLoading() const { return m_loading != 0; }

    // Raise a flag for their lifetime and restore its previous value, also when an exception passes.
    class SuspendUpdatesScope {
    public:
        explicit SuspendUpdatesScope(CParagraphDoc& doc) : m_doc(doc), m_saved(doc.m_updatesSuspended)
        {
            doc.m_updatesSuspended = 1;
        }
        ~SuspendUpdatesScope() { m_doc.m_updatesSuspended = m_saved; }
        SuspendUpdatesScope(const SuspendUpdatesScope&) = delete;
        SuspendUpdatesScope& operator=(const SuspendUpdatesScope&) = delete;

    private:
        CParagraphDoc& m_doc;
        int32_t m_saved;
    };
    class LoadingScope {
    public:
        explicit LoadingScope(CParagraphDoc& doc) : m_doc(doc), m_saved(doc.m_loading) { doc.m_loading = 1; }
        ~LoadingScope() { m_doc.m_loading = m_saved; }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        CParagraphDoc& m_doc;
        int32_t m_saved;
    };

protected:
    // The copy of a listed paragraph that ExtractRange would have made; null for one rendered as
    // it is.
    std::unique_ptr<CParagraph> MakeRenderedCopy(const RenderedParagraph& rendered, int refresh);
    // One format's rendering of listed paragraphs (ParagraphClipboard.cpp).
    struct FormatRendering;
    // The bytes made room for at once, a listed paragraph, in each format CopyToDataSource renders.
    static constexpr size_t kRenderedRoomPerParagraph = 512;
    void RenderListed(const std::vector<RenderedParagraph>& paragraphs, int refresh,
                      std::vector<FormatRendering>& formats, uint32_t layoutFlags, size_t room);

    // UpdateAllViews(null, 0, hint) unless updates are suspended.
    void Notify(CObject* hint);
    // OnContentsChanged, then the modified flag.
    void Changed();
    void DeleteAllParagraphs();

    CActiveMatrixMap m_matrixMap;
    uint16_t m_docValueA = kDefaultDocValue;
    uint16_t m_docValueB = kDefaultDocValue;
    int32_t m_pageWidth = kDefaultPageWidth;
    int32_t m_pageHeight = kDefaultPageHeight;
    CPageLayout m_pageLayout;
    std::unique_ptr<CTypeDefaultStyles> m_typeDefaults;
    CParagraphList m_paragraphs;  // owns its paragraphs
    PictureBookPtr m_defaultPictureBook;
    std::vector<PictureRange> m_pictureRanges;
    std::string m_pictureBookPath;
    CParagraphList m_extractList; // owns its paragraphs
    int32_t m_updatesSuspended = 0;
    int32_t m_loading = 0;
};
