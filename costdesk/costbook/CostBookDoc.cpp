// The costbook document: open and close, the per-book profile, the title, the area-factor set-up
// with its zone prompt, the attached user costbook, craft rates and the small accessors. Pages
// are CostBookPages.cpp, the store filter CostBookFilter.cpp, finding books CostBookFind.cpp.
#include "costdesk/costbook/CostBookDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/Style.h"
#include "platform/ui/ui.h"

#include <cmath>
#include <filesystem>

namespace ui = platform::ui;

// Shared by all costbook documents: when not empty, OpenUserCostBook tries this file instead of
// the remembered or default one.
std::string CCostBookDoc::s_pendingMigrationPath;
// While set, OnOpenDocument does not post the message that moves the first view to the start page.
bool CCostBookDoc::s_migrationInProgress = false;

namespace {

// The file name of a path without folder and extension (either separator).
std::string FileStem(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

int StopMessage(unsigned id)
{
    return ui::MessageBox(LoadDocumentString(id), {}, ui::MB_OK | ui::MB_ICONSTOP);
}

} // namespace

// Reads a text as a 16-bit number: blanks and TABs at the ends are ignored, the rest must be a
// number as a whole, and fractions are rounded. Empty, malformed or out-of-range text gives no
// value.
std::optional<int16_t> VariantToInt16(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    const size_t end = text.find_last_not_of(" \t") + 1;
    double value = 0;
    const std::string_view body(text.data() + start, end - start);
    if (platform::ParseDecimalNumber(body, value) != body.size()) return std::nullopt;
    value = std::nearbyint(value);
    // Tested after rounding and before the cast: 32767.4 becomes 32767 and passes, 32767.5 becomes
    // 32768 and is refused.
    if (value < -32768.0 || value > 32767.0) return std::nullopt;
    return static_cast<int16_t>(value);
}

// ---- construction ----

CCostBookDoc::CCostBookDoc()
    : CVarLenRecPageDoc(GetDefaultStyleTable(), GetDefaultStyleTableCount(), std::make_unique<CCostbookHeader>())
{
    m_header->SetVersion(110);
}

CCostBookDoc::~CCostBookDoc()
{
    // The user costbook first: its lists hold the roots that page paragraphs continue.
    m_userBook.reset();
    m_labor.Free();
}

// ---- header ----

BOOL CCostBookDoc::ReadHeader(CFile& file)
{
    if (!CVarLenRecPageDoc::ReadHeader(file)) return FALSE;
    if (m_header->HasExtension()) return TRUE; // ReadExtraHeader read the costbook sections
    // A costbook without extension still has its costbook section; a plain page file is no
    // costbook.
    CCostbookHeader& header = GetCostbookHeader();
    // The order matters: the sections are read only for a version of at least 1, and checked only
    // once they have been read.
    if (m_header->GetVersion() < 1 || !header.ReadBookSections(file, m_enciphered) || !header.IsHeaderValid())
        return FALSE;
    // A header-only probe goes away with its file right after the header is read, so it gets no
    // index table.
    if (!m_headerOnly)
        m_indexTable.Open(this, IsEnciphered(), m_file.get(), header.Book().GetIndexOffset(),
                          header.Book().GetIndexCount());
    return TRUE;
}

BOOL CCostBookDoc::ReadExtraHeader(CFile& file)
{
    CCostbookHeader& header = GetCostbookHeader();
    if (m_header->GetVersion() < 1 || !header.ReadBookSections(file, m_enciphered)) return FALSE;
    // The size the extension records for itself has to agree with the one in the page file's
    // header.
    if (header.Extension().m_size != m_header->GetExtensionSize()) return FALSE;
    if (!header.IsHeaderValid()) return FALSE;
    if (!m_headerOnly)
        m_indexTable.Open(this, IsEnciphered(), m_file.get(), header.Book().GetIndexOffset(),
                          header.Book().GetIndexCount());
    // ADD_IN_ID stays in the header: no interface is defined for the object it names, and a
    // class named by a file is never created for it.
    return TRUE;
}

// Reads one record through the caller's archive, or with null through a short-lived one on the
// document's own file. A read that throws gives FALSE, and the record may then be partly filled.
BOOL CCostBookDoc::ReadRecord(CCostBookRec& record, CArchive* ar)
{
    try {
        if (ar) {
            record.Read(IsEnciphered(), *ar);
        } else {
            CArchive own(m_file.get(), CArchive::load, 256);
            record.Read(IsEnciphered(), own);
            own.Close();
        }
        return TRUE;
    } catch (const std::exception&) {
        return FALSE;
    }
}

// Reads and checks a costbook's header without opening the whole book: a probe document runs the
// same ReadHeader as a normal open. Null when the file cannot be opened or is no valid costbook.
std::unique_ptr<CCostbookHeader> CCostBookDoc::ReadCostBookHeader(const std::string& path)
{
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, CFile::modeRead | CFile::shareDenyNone)) return nullptr;
    CCostBookDoc probe;
    probe.m_headerOnly = true;
    probe.m_file = std::move(file);
    if (!probe.ReadHeader(*probe.m_file)) return nullptr;
    auto header = std::make_unique<CCostbookHeader>();
    *header = probe.GetCostbookHeader();
    return header;
}

uint16_t CCostBookDoc::ReadCostBookCode(const std::string& path)
{
    auto header = ReadCostBookHeader(path);
    return header ? header->Book().GetBookCode() : 0;
}

std::string CCostBookDoc::GetPathNoExt() const
{
    const std::string& path = GetPathName();
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name starts no extension: "v1.2/Book" comes back unchanged.
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

std::string CCostBookDoc::GetUserBookTitle() const { return m_userBook ? FileStem(m_userBook->GetPath()) : std::string(); }

// ---- per-book profile ----

bool CCostBookDoc::HasProfileSection() const
{
    const std::string title = GetLongTitle();
    // A title that begins with ten dots has no section of its own: reads then give the caller's
    // default and writes are dropped. A title shorter than ten characters always has one.
    return !(title.size() >= 10 && title.compare(0, 10, "..........") == 0);
}

std::string CCostBookDoc::GetProfileSection()
{
    // The title comes from the file: escaped so that it names one key below the profile and
    // never another one.
    std::string section;
    for (char c : GetLongTitle()) {
        // The percent sign is escaped too, which keeps different titles apart: "A/B" gives
        // "A%2FB", while a title that already reads "A%2FB" gives "A%252FB".
        if (c == '%')
            section += "%25";
        else if (c == '\\')
            section += "%5C";
        else if (c == '/')
            section += "%2F";
        else
            section += c;
    }
    return section;
}

std::string CCostBookDoc::GetBookProfileString(const std::string& key, const std::string& defaultValue)
{
    if (!HasProfileSection()) return defaultValue;
    return DocumentServices().GetProfileString(GetProfileSection(), key, defaultValue);
}

int CCostBookDoc::GetBookProfileInt(const std::string& key, int defaultValue)
{
    if (!HasProfileSection()) return defaultValue;
    return DocumentServices().GetProfileInt(GetProfileSection(), key, defaultValue);
}

void CCostBookDoc::WriteBookProfileString(const std::string& key, const std::string& value)
{
    if (HasProfileSection()) DocumentServices().WriteProfileString(GetProfileSection(), key, value);
}

void CCostBookDoc::WriteBookProfileInt(const std::string& key, int value)
{
    if (HasProfileSection()) DocumentServices().WriteProfileInt(GetProfileSection(), key, value);
}

void CCostBookDoc::ReloadShowPictures()
{
    m_showPictures = GetBookProfileInt("ShowPictures", 1);
    if (m_showPictures != 0) UpdateAllViews(nullptr, 0, nullptr);
}

bool CCostBookDoc::ShowLastUpdateDate()
{
    return DocumentServices().GetProfileInt("Costbook Options", "ShowLastUpdateDate", 0) != 0;
}

// ---- title ----

void CCostBookDoc::SetTitle(const std::string&) { UpdateTitle(); }

void CCostBookDoc::SetPathName(const std::string& path)
{
    CVarLenRecPageDoc::SetPathName(path);
    UpdateTitle();
}

// The long title is the base. For a book with a matrix client the matrix may supply another one;
// the date of the user costbook is added only for books without a client.
void CCostBookDoc::UpdateTitle()
{
    const std::string longTitle = GetLongTitle();
    std::string title = longTitle;
    if (std::shared_ptr<CMatrixClient> client = GetMatrixClient()) {
        if (platform::com::ComPtr<IMatrix> matrix = client->GetMatrix()) {
            std::string shown;
            if (SUCCEEDED(matrix->get_DisplayBookTitle(longTitle, &shown))) title = shown;
        }
    } else if (m_attached && m_userBook && ShowLastUpdateDate()) {
        title = longTitle + " (last update: " + m_userBook->GetCreationDate() + ")";
    }
    // The base version is called by name: this class's SetTitle ignores its argument and calls
    // UpdateTitle, which would recurse without end.
    CDocument::SetTitle(title);
}

// ---- area factors ----

std::shared_ptr<CMatrixClient> CCostBookDoc::GetMatrixClient() const
{
    return HasMatrixId() ? DocumentServices().GetMatrixClient(GetCostbookHeader().GetMatrixId()) : nullptr;
}

CMatrixHost* CCostBookDoc::OpenMatrixHost()
{
    return HasMatrixId() ? DocumentServices().GetMatrixHost(GetCostbookHeader().GetMatrixId(), true) : nullptr;
}

void CCostBookDoc::RebuildActiveMatrixMap()
{
    m_matrixMap.RemoveAll();
    if (std::shared_ptr<CMatrixClient> client = GetMatrixClient())
        m_matrixMap.Add(GetCostbookHeader().GetMatrixId(), client);
}

CActiveMatrixMap* CCostBookDoc::GetMatrixInfo()
{
    // Built afresh at each call; the pointer is to a member, so the next rebuild changes what an
    // earlier caller holds.
    RebuildActiveMatrixMap();
    return &m_matrixMap;
}

// Asks for a zone when the book has a matrix and its client has no zone above 0 yet. OK passes the
// settings on; Cancel leads to a question, where Yes shows the sheet again and any other answer
// goes on without a choice.
void CCostBookDoc::PromptForZone()
{
    CDocumentServices& services = DocumentServices();
    if (!services.MatrixFeatures() || !HasMatrixId()) return;
    if (std::shared_ptr<CMatrixClient> client = GetMatrixClient(); client && client->GetZone() > 0) return;
    CMatrixHost* host = OpenMatrixHost();
    if (!host) return;
    CDocumentServices::ObjectList objects;
    if (host->AddPropertyObject(objects) != 0 || objects.empty()) return;

    std::string caption = LoadDocumentString(IDS_COSTBOOK_SELECT_STORE);
    platform::com::ComPtr<IMatrix3> matrix3;
    if (objects.front() && SUCCEEDED(objects.front().As(matrix3)) && matrix3) {
        std::string title;
        if (SUCCEEDED(matrix3->get_ZoneSelectorDialogTitle(&title))) caption = title;
    }
    for (;;) {
        const int answer = services.ShowObjectPropertySheet(caption, objects, true);
        if (answer == ui::IDOK) {
            services.MatrixSettingsChanged(GetCostbookHeader().GetMatrixId(), objects);
            break;
        }
        if (answer != ui::IDCANCEL) break; // nothing to show
        if (ui::MessageBox(LoadDocumentString(IDS_COSTBOOK_NO_REGION), {}, ui::MB_YESNO | ui::MB_ICONQUESTION) !=
            ui::IDYES)
            break;
    }
}

void CCostBookDoc::OnMatrixChanged()
{
    UpdateTitle();
    if (HasMatrixId()) {
        CMatrixHost* host = OpenMatrixHost();
        const int32_t zone = host ? host->GetDefaultZone() : 0;
        // Pages are reloaded only if the default zone differs from m_loadedZone; other changes
        // need just the title and a redraw.
        if (zone != m_loadedZone) {
            CWaitCursor wait;
            m_emptyPages.clear();
            // 0 means that no page is loaded yet, as when the zone is asked for during
            // OnOpenDocument; its own RebuildPages comes later.
            if (m_firstLoadedPage != 0) RebuildPages(m_firstLoadedPage + 1, kJump, kForceReload);
        }
    }
    if (m_firstLoadedPage != 0) UpdateAllViews(nullptr, 0, nullptr);
}

namespace {

// The paragraph's material or equipment key list, else that of the nearest earlier paragraph
// with one on the same page.
CMatrixIdList FindKeyList(const CParagraphList& list, const CParagraph* paragraph, bool material)
{
    auto keysOf = [material](const CParagraph* p) -> const CMatrixIdList* {
        const CParagraphAttributes* attributes = p->GetAttributes();
        if (!attributes) return nullptr;
        const CMatrixIdList& keys = material ? attributes->GetMatKeys() : attributes->GetEqpKeys();
        return keys.IsEmpty() ? nullptr : &keys;
    };
    if (!paragraph) return {};
    if (const CMatrixIdList* own = keysOf(paragraph)) return *own;
    POSITION position = list.FindIndexed(paragraph);
    if (!position) return {};
    // GetPrev returns the current entry and then steps back, so this call passes over the
    // paragraph itself, which was tried above.
    list.GetPrev(position);
    while (position) {
        const CParagraph* earlier = list.GetPrev(position);
        // A paragraph of type 1 stops the walk before its own keys are tried, which keeps the
        // search from reaching an earlier page.
        if (earlier->GetType() == 1) break;
        if (const CMatrixIdList* keys = keysOf(earlier)) return *keys;
    }
    return {};
}

} // namespace

CMatrixIdList CCostBookDoc::FindMaterialMatrixIds(const CParagraph* paragraph) const
{
    return FindKeyList(m_paragraphs, paragraph, true);
}

CMatrixIdList CCostBookDoc::FindEquipmentMatrixIds(const CParagraph* paragraph) const
{
    return FindKeyList(m_paragraphs, paragraph, false);
}

// ---- craft rates ----

bool CCostBookDoc::LookupCraft(const std::string& craft, bool apply, LaborRecord& out) const
{
    if (!m_labor.Lookup(craft, out)) return false;
    if (apply) {
        if (std::shared_ptr<CMatrixClient> client = GetMatrixClient()) {
            CAdjustment adjustment = client->LookupLabor(CMatrixIdList());
            // Whether labor factors are on is carried by the adjustment itself, so Apply is called
            // either way.
            adjustment.SetActive(client->IsLaborEnabled());
            out.rate = adjustment.Apply(out.rate, false);
        }
    }
    return true;
}

double CCostBookDoc::GetCraftRate(const std::string& craft, int apply) const
{
    // 0.0 comes back both for a craft that was not found and for a rate of zero; LookupCraft tells
    // the two apart.
    LaborRecord record;
    return LookupCraft(craft, apply != 0, record) ? record.rate : 0.0;
}

// ---- user costbook ----

bool CCostBookDoc::AllowsNewUserBook() const
{
    std::optional<std::string> value = GetCostbookHeader().GetExtraAttribute("AllowNewUBK");
    // A book without the attribute allows it. With the attribute, a nonzero machine setting allows
    // it anyway; otherwise the value must be a nonzero number, so "1" allows while "0", "0.4"
    // (rounded to 0) and "yes" refuse.
    if (!value) return true;
    if (DocumentServices().GetMachineProfileInt("Settings", "CreateUBKFormat", 0) != 0) return true;
    std::optional<int16_t> number = VariantToInt16(*value);
    return number && *number != 0;
}

unsigned CCostBookDoc::GetDeletePromptId(POSITION position) const
{
    const CParagraph* paragraph = position ? m_paragraphs.GetAt(position) : nullptr;
    return m_userBook && paragraph && m_userBook->IsReplacement(paragraph) ? IDS_COSTBOOK_RESTORE_ORIGINAL
                                                                           : IDS_COSTBOOK_DELETE_LINE;
}

// Takes over an open user costbook, which must not be null. An enciphered one may be edited only
// if the application allows it, any other always. The title comes last because it may show the new
// book's date.
void CCostBookDoc::AttachUserBook(std::unique_ptr<CUserCostBook> book)
{
    m_userBook = std::move(book);
    m_attached = true;
    m_editable = m_userBook->IsEnciphered() ? DocumentServices().AllowEditUBKs() : true;
    UpdateTitle();
}

// Finds or makes the user costbook of a book being opened. It tries the pending migration file,
// else the last one used, else the default path. If that does not open, it creates one where the
// book allows it, first at the path settled on and then in the current folder. When nothing works
// the costbook stays open without one.
void CCostBookDoc::OpenUserCostBook()
{
    CDocumentServices& services = DocumentServices();
    const uint16_t code = GetBookCode();
    // The folder is joined without a separator, so GetUserCostBookFolder has to end with one.
    const std::string defaultPath = services.GetUserCostBookFolder() + FileStem(GetPathName()) + ".UBK";
    std::string path = s_pendingMigrationPath;
    if (path.empty()) path = GetBookProfileString("LastUserBook", std::string());
    if (path.empty()) path = defaultPath;

    auto book = std::make_unique<CUserCostBook>(this);
    if (book->Open(path, code)) {
        AttachUserBook(std::move(book));
        return;
    }
    book.reset();
    m_attached = false;
    if (!AllowsNewUserBook()) return;

    // A new user costbook never goes over an existing file unless the user chose that file in
    // the save dialog, which asked before replacing it.
    bool replace = false;
    std::error_code error;
    if (std::filesystem::exists(platform::NativePath(defaultPath), error)) {
        const std::string question = ReplaceFirst(LoadDocumentString(IDS_COSTBOOK_CANNOT_OPEN_DEFAULT_UBK), "%s", defaultPath);
        if (ui::MessageBox(question, {}, ui::MB_YESNO) != ui::IDYES) return;
        if (!services.PromptForFile(path, 10, IDS_COSTBOOK_CREATE_UBK_TITLE, 0x000E, false)) {
            StopMessage(IDS_COSTBOOK_NO_DEFAULT_UBK);
            return;
        }
        replace = std::filesystem::exists(platform::NativePath(path), error);
    }
    const std::string title = GetLongTitle();
    const uint32_t records = m_header->GetRecordCount();
    book = std::make_unique<CUserCostBook>(this);
    if (book->Create(path, title, code, records, replace)) {
        AttachUserBook(std::move(book));
        return;
    }
    // Once more in the current folder, under the costbook's own name.
    book = std::make_unique<CUserCostBook>(this);
    // Existing files are not replaced here, as the user was not asked about this name.
    if (book->Create(FileStem(GetPathName()) + ".UBK", title, code, records, false)) {
        AttachUserBook(std::move(book));
        return;
    }
    book.reset();
    StopMessage(IDS_COSTBOOK_NO_DEFAULT_UBK);
}

// Ends the use of the attached user costbook, dropping its changes with revert and writing them
// otherwise. False comes back only when writing failed, mayKeepOpen is set and the user chose to
// keep the book; in all other cases no user costbook is attached afterwards.
bool CCostBookDoc::DetachUserBook(bool revert, bool mayKeepOpen)
{
    if (!m_userBook) return true;
    // Written while the object still exists; the next OpenUserCostBook starts from this path.
    WriteBookProfileString("LastUserBook", m_userBook->GetPath());
    if (revert) {
        // A failed revert has closed the file all the same: the object goes either way, so no
        // later user costbook is laid over a stale one.
        if (!m_userBook->Revert()) ui::MessageBox("Unable to Revert User Costbook Changes");
    } else if (!m_userBook->Close() && m_userBook->IsOpen()) {
        // The changes did not reach the file and are still held: the user may keep the book
        // open (changes and modified flag kept) and try again later.
        const std::string& path = m_userBook->GetPath();
        if (mayKeepOpen) {
            const std::string question = ReplaceFirst(LoadUserBookString(IDS_UBK_CLOSE_FAILED), "%s", path);
            if (ui::MessageBox(question, {}, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) == ui::IDYES) return false;
        } else {
            ui::MessageBox(ReplaceFirst(LoadUserBookString(IDS_UBK_CHANGES_LOST), "%s", path), {},
                           ui::MB_OK | ui::MB_ICONSTOP);
        }
        m_userBook->CloseKeepingWhatWasWritten();
    }
    m_userBook.reset();
    m_attached = false;
    SetModifiedFlag(FALSE);
    return true;
}

// ---- record origin ----

const CostbookTitleRecord* CCostBookDoc::GetTitleRecord()
{
    // A code that FindCostbookTitle does not know is described from the book's own header and
    // cached first, so that the lookup at the end can find it. This is done only for a header with
    // an extension.
    const uint16_t code = GetBookCode();
    const CCostbookHeader& header = GetCostbookHeader();
    if (!FindCostbookTitle(code) && header.HasExtension()) {
        auto record = std::make_unique<CostbookTitleRecord>();
        record->bookCode = code;
        record->familyCode = static_cast<int32_t>(header.GetFamily());
        record->editionYear = static_cast<uint16_t>(header.GetYear());
        record->title = GetLongTitle().substr(0, 128);
        CacheCostbookTitle(std::move(record));
    }
    return GetCostbookTitle(code, GetPathName());
}

// Marks a paragraph with the book, page and record it comes from. An origin already there is kept,
// so a line that came from another costbook goes on naming its first source. Without a title
// record, or a page for the record, nothing is set.
void CCostBookDoc::PrepareRecordParagraph(CParagraph* paragraph)
{
    if (!paragraph) return;
    const CostbookTitleRecord* title = GetTitleRecord();
    if (!title) return;
    const CParagraphAttributes* existing = paragraph->GetAttributes();
    if (existing && existing->HasOrigin()) return;
    const uint32_t record = paragraph->GetRecordRef();
    uint32_t page = 0;
    try {
        page = PageOfRecord(record);
    } catch (const CUserException&) {
        return;
    }
    CParagraphAttributes attributes = existing ? *existing : CParagraphAttributes();
    attributes.SetOrigin(title->bookCode, static_cast<uint16_t>(page), record);
    paragraph->SetAttributes(attributes);
}

// Searches backward from position for types 2 and 3. A caller may pass null for the one it does
// not need; one that is not found leaves its variable untouched, so it has to be set beforehand.
void CCostBookDoc::FindEnclosingHeadings(POSITION position, CParagraph** heading, CParagraph** subheading) const
{
    if (CParagraph* found = FindParagraphOfTypeBackward(position, 2); found && heading) *heading = found;
    if (CParagraph* found = FindParagraphOfTypeBackward(position, 3); found && subheading) *subheading = found;
}

// ---- open, close, save ----

BOOL CCostBookDoc::OnOpenDocument(const std::string& path)
{
    CDocumentServices& services = DocumentServices();
    services.BeginWaitCursor();
    if (!CVarLenRecPageDoc::OnOpenDocument(path, TRUE)) {
        services.EndWaitCursor();
        return FALSE;
    }
    m_showPictures = GetBookProfileInt("ShowPictures", 1);
    m_scalePictX = GetBookProfileInt("ScalePictX", 100);
    m_scalePictY = GetBookProfileInt("ScalePictY", 100);
    if (!services.IsStartupComplete()) m_showPictures = 0;

    try {
        CVarLenRecPageDoc::SetPathName(path);
        UpdateTitle();
        if (CMatrixHost* host = OpenMatrixHost()) host->GetDefaultZone();
        PromptForZone();
        // After the prompt, which may have changed the settings behind the client.
        RebuildActiveMatrixMap();

        const CCostbookHeader& header = GetCostbookHeader();
        uint32_t startPage = static_cast<uint32_t>(GetBookProfileInt("LastSeenPage", header.Book().GetFirstPage()));
        const uint32_t helpPage = header.GetHelpPage();
        const uint32_t firstUsed = m_index.GetFirstUsed(); // CUserException: no used page
        // The help page wins over the last page seen, but only inside the used range: with pages 5
        // to 400, a help page of 3 is ignored. The profile value counts as 1 until OnCloseDocument
        // writes 0.
        if (helpPage != 0 && GetBookProfileInt("StartAtHelpPage", 1) != 0 && helpPage >= firstUsed &&
            helpPage <= GetLastPage()) {
            startPage = helpPage;
            services.PostMainFrameCommand(ID_COSTBOOK_WINDOW);
        }
        m_labor.Load(IsEnciphered(), m_file.get(), header.Book().GetLaborOffset(), header.Book().GetLaborCount());
        // Comes before RebuildPages, so that the first pages are already built with the user
        // costbook attached.
        OpenUserCostBook();
        RebuildPages(startPage, kJump, kForceReload);
        // The rebuild may have settled on another first page; the first view is then asked to go
        // to the wanted one, except during a migration.
        if (CDocumentObserver* view = GetObserver(0); view && startPage != m_firstLoadedPage && !s_migrationInProgress)
            services.PostViewMessage(view, WM_COSTBOOK_SHOW_PAGE, static_cast<intptr_t>(startPage));
    } catch (const CUserException&) {
        StopMessage(IDS_COSTBOOK_BAD_PAGE_TABLE);
        services.EndWaitCursor();
        return FALSE;
    } catch (const CPageException&) {
        StopMessage(IDS_COSTBOOK_LOAD_FAILED);
        services.EndWaitCursor();
        return FALSE;
    } catch (const std::exception&) {
        StopMessage(IDS_COSTBOOK_UNABLE_TO_LOAD);
        services.EndWaitCursor();
        return FALSE;
    }
    // Only a book that opened becomes the default one.
    if (services.GetDefaultCostBookPath().empty()) services.SetDefaultCostBookPath(path);
    // A book without pictures opens all the same.
    OpenPictureBooks();
    services.CostBookOpened(this);
    services.EndWaitCursor();
    return TRUE;
}

void CCostBookDoc::OnCloseDocument()
{
    WriteBookProfileInt("ShowPictures", m_showPictures);
    WriteBookProfileInt("ScalePictX", m_scalePictX);
    WriteBookProfileInt("ScalePictY", m_scalePictY);
    // The help page is offered only until the book is first closed.
    WriteBookProfileInt("StartAtHelpPage", 0);
    // 0 means that there is no page to remember; the value saved earlier is then kept.
    if (m_lastSeenPage != 0) WriteBookProfileInt("LastSeenPage", static_cast<int>(m_lastSeenPage));
    DocumentServices().CostBookClosing(this);
    if (m_attached) DetachUserBook(false);
    CVarLenRecPageDoc::OnCloseDocument();
}

// TRUE means that no user costbook is attached any more and the caller may go on; FALSE that the
// user cancelled, or kept the book after a failed write. The undo stack is emptied in either case.
BOOL CCostBookDoc::SaveModified()
{
    EmptyUndoStack();
    if (!m_userBook) return TRUE;
    if (!IsModified()) {
        DetachUserBook(true);
        return TRUE;
    }
    const std::string question = ReplaceFirst(LoadDocumentString(IDS_SAVE_CHANGES), "%1", m_userBook->GetPath());
    const int answer = ui::MessageBox(question, {}, ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION);
    if (answer == ui::IDCANCEL) return FALSE;
    if (answer == ui::IDYES) {
        if (!DetachUserBook(false, true)) return FALSE;
        RebuildPages(m_firstLoadedPage + 1, kJump, kForceReload);
        if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, nullptr);
    } else {
        DetachUserBook(true);
    }
    return TRUE;
}

// ---- commands forwarded to the estimate ----

namespace {

constexpr unsigned kForwardedCommands[] = {57603, 57604, 57607, 57609, 32788, 32797,
                                           32847, 32952, 32953, 32954, 32845, 32773};
// This command and the next must also stay in the list above, because the functions below test
// membership before they look at the id.
constexpr unsigned kEstimateProperties = 32845;
constexpr unsigned kInsertSubtotal = 32773;
constexpr unsigned WM_COMMAND = 0x0111;

} // namespace

bool IsForwardedEstimateCommand(unsigned id)
{
    for (unsigned command : kForwardedCommands)
        if (command == id) return true;
    return false;
}

// An id outside the list gets the default state. The properties command goes away with its
// separator when matrix features are off; otherwise a listed command is enabled exactly when there
// is an estimate frame.
CostBookCommandState GetForwardedCommandState(unsigned id, bool matrixFeatures, bool hasEstimateFrame)
{
    CostBookCommandState state;
    if (!IsForwardedEstimateCommand(id)) return state;
    if (id == kEstimateProperties && !matrixFeatures) {
        state.removeWithSeparator = true;
        return state;
    }
    state.enabled = hasEstimateFrame;
    return state;
}

// False means that the id is not a forwarded one, or that SendToEstimateFrame gave false.
// Inserting a subtotal has its own message; the others go on as WM_COMMAND with the parameters
// unchanged.
bool ForwardEstimateCommand(unsigned id, intptr_t wParam, intptr_t lParam)
{
    if (!IsForwardedEstimateCommand(id)) return false;
    CDocumentServices& services = DocumentServices();
    if (id == kInsertSubtotal) return services.SendToEstimateFrame(WM_ESTIMATE_INSERT_SUBTOTAL, wParam, lParam);
    return services.SendToEstimateFrame(WM_COMMAND, wParam, lParam);
}
