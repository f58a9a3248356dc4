// The estimate file: a compound file whose root class id tells its version, with the archive in
// "CONTENTS", an empty "MATRIXINFO", the author information, the two job-cost texts and one
// "ADDIN_" stream per add-in entry; older estimates are plain archive files.
//
// Saving builds the whole compound file in memory (a transacted root, so a failed save writes
// nothing), writes it beside the target, keeps the file standing there as the backup and only
// then renames the new file over it: the path always holds a complete estimate, and a failure
// leaves the estimate and its backup as they were. While open, the document holds the file:
// an editable one denying writers, so a second editor gets the copy question.
#include "costdesk/estimate/EstimateDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/StringRecords.h"
#include "costdesk/estimate/EstimateText.h"
#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"
#include "libs/commonutil/RegistryUtil.h"
#include "platform/file/read.h"
#include "platform/file/save.h"
#include "platform/storage/storage.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <unistd.h>

namespace ui = platform::ui;
using platform::storage::Ref;

namespace {

const CLSID kVersion2Class{0x137F3780, 0x03D8, 0x11D3, {0xAF, 0x03, 0x00, 0xE0, 0x98, 0x06, 0x18, 0x44}};
const CLSID kVersion1Class{0x48778DC0, 0xEE98, 0x11D2, {0xAF, 0x03, 0x00, 0x10, 0x4B, 0xF0, 0xC1, 0xC3}};

constexpr DWORD kEditMode = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr DWORD kReadOnlyMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
// Transacted, so that a root released after a failure never writes what was half built.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE | STGM_TRANSACTED;

const char kCopyQuestion[] = "File appears to be opened by another user.  Do you want to make a copy?";
const char kFailedToOpen[] = "Failed to open document.";
const char kFailedToSave[] = "Failed to save document.";

int Show(const std::string& text, unsigned type)
{
    return ui::MessageBox(text, DocumentServices().GetAppTitle(), type);
}

// The file error texts of the framework, %1 being the file.
std::string FileErrorText(const CFileException& error, const std::string& path, bool saving)
{
    // A cause the framework's texts cannot say (a pipe or a folder in the file's place, a file
    // past its format's bound) is said in words.
    if (const std::string described = platform::file::DescriptionOf(error); !described.empty())
        return path + (saving ? " could not be written: " : " could not be opened: ") + described + ".";
    const char* pattern;
    switch (error.m_cause) {
    case CFileException::fileNotFound: pattern = "%1 was not found."; break;
    case CFileException::badPath: pattern = "%1 contains an invalid path."; break;
    case CFileException::tooManyOpenFiles:
        pattern = "%1 could not be opened because there are too many open files.";
        break;
    case CFileException::accessDenied: pattern = "Access to %1 was denied."; break;
    case CFileException::invalidFile: pattern = "An invalid file handle was associated with %1."; break;
    case CFileException::hardIO: pattern = "A hardware I/O error was reported while accessing %1."; break;
    case CFileException::sharingViolation: pattern = "A sharing violation occurred while accessing %1."; break;
    case CFileException::lockViolation: pattern = "A locking violation occurred while accessing %1."; break;
    case CFileException::diskFull: pattern = "Disk full while accessing %1."; break;
    case CFileException::endOfFile: pattern = "An attempt was made to access %1 past its end."; break;
    default: pattern = "An unknown error occurred while accessing %1."; break;
    }
    return ui::FormatString(pattern, {path});
}

// A message about one file: its path, then the text.
std::string AboutFile(const std::string& path, const std::string& text) { return path + "\n" + text; }

// The longest name in a path, in bytes as the file system counts them.
size_t LongestName(const std::string& native)
{
    size_t longest = 0;
    for (size_t start = 0; start <= native.size();) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

// Why a file could not be written at path, in the user's words, from what stands there and the
// failure's code: a folder in the file's place, a name or path longer than the file system takes,
// a full disk, a folder that may not be written; else the system's text with the path filled in.
std::string WriteCause(const std::string& path, HRESULT hr)
{
    const std::string native = platform::ResolvePathNoCase(platform::NativePath(path));
    std::error_code ec;
    if (std::filesystem::is_directory(native, ec)) return LoadEstimateString(CEstimateDoc::IDS_PATH_IS_FOLDER);
    const size_t longest = LongestName(native);
    if (longest > NAME_MAX || native.size() >= PATH_MAX)
        return ui::FormatString(LoadEstimateString(CEstimateDoc::IDS_NAME_TOO_LONG),
                                {std::to_string(longest), std::to_string(NAME_MAX), std::to_string(PATH_MAX - 1)});
    if (hr == STG_E_MEDIUMFULL) return LoadEstimateString(CEstimateDoc::IDS_DISK_FULL);
    if (hr == STG_E_ACCESSDENIED) return LoadEstimateString(CEstimateDoc::IDS_FOLDER_READ_ONLY);
    const std::vector<std::string> inserts{path};
    return SystemMessageText(hr, &inserts);
}

// A failed write of the estimate: string 224, the file, and the cause.
std::string WriteErrorText(const std::string& path, HRESULT hr)
{
    return LoadEstimateString(CEstimateDoc::IDS_WRITE_ERROR) + "\n" + AboutFile(path, WriteCause(path, hr));
}

// Why a text report could not be written, for the causes WriteCause does not say.
std::string ReportWriteCause(int err)
{
    std::string cause;
    switch (err) {
    case ENOENT: cause = "the folder it would be written in does not exist"; break;
    case ENOTDIR: cause = "a part of its path is not a folder"; break;
    case ELOOP: cause = "its path is a loop of links"; break;
    case EIO: cause = "the disk reported an input/output error"; break;
    default: cause = std::strerror(err); break;
    }
    return "The report could not be written: " + cause + ".";
}

void ShowDamaged(const std::string& path)
{
    Show(AboutFile(path, LoadEstimateString(CEstimateDoc::IDS_ESTIMATE_DAMAGED)), ui::MB_OK | ui::MB_ICONSTOP);
}

// The storage layer's answers for a file that is a compound file only in part.
bool IsDamagedStorage(HRESULT hr)
{
    return hr == STG_E_DOCFILECORRUPT || hr == STG_E_INVALIDHEADER || hr == STG_E_READFAULT;
}

// The framework's report of a failed load or save: the exception's own text where the
// framework has one, else the default. Contents that do not load are damage.
void ReportSaveLoadFailure(const std::exception* error, const std::string& path, bool saving,
                           const std::string& defaultText)
{
    if (dynamic_cast<const CUserException*>(error)) return;
    std::string text = defaultText;
    if (const auto* file = dynamic_cast<const CFileException*>(error)) {
        // A stream of the estimate that cannot be read (a chain that loops or leaves the file) is
        // damage, not a fault of the disk.
        if (!saving && IsDamagedStorage(static_cast<HRESULT>(file->m_lOsError))) {
            ShowDamaged(path);
            return;
        }
        text = FileErrorText(*file, path, saving);
    } else if (!saving && dynamic_cast<const CArchiveException*>(error)) {
        ShowDamaged(path);
        return;
    }
    Show(text, ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

std::string DefaultText(unsigned id, bool saving)
{
    return id ? LoadEstimateString(id) : std::string(saving ? kFailedToSave : kFailedToOpen);
}

// "ADDIN_" and the first 25 hex digits of the class id; another free name of the same length
// when an earlier entry took that one, since the reader takes the id from the record.
std::string AddInStreamName(const CLSID& clsid, std::set<std::string>& used)
{
    std::string hex;
    for (char c : CStringFromCLSID(clsid))
        if (c != '{' && c != '}' && c != '-') hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string name = ("ADDIN_" + hex).substr(0, 31);
    for (unsigned n = 1; used.count(name) && n < 0x100000; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%05X", n);
        name = ("ADDIN_" + hex).substr(0, 26) + suffix;
    }
    used.insert(name);
    return name;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && platform::EqualNoCase(std::string_view(text).substr(0, n), prefix);
}

// The extension of the Save As filter list (after its last line break).
std::string TemplateExtension()
{
    const std::string filter = LoadEstimateString(CEstimateDoc::IDS_SAVEAS_FILTER);
    const size_t cut = filter.find_last_of('\n');
    return cut == std::string::npos ? std::string(".est") : filter.substr(cut + 1);
}

class CEstimateTextFormats* g_textFormats = nullptr;

} // namespace

CEstimateTextFormats* GetEstimateTextFormats() { return g_textFormats; }

CEstimateTextFormats* SetEstimateTextFormats(CEstimateTextFormats* formats)
{
    CEstimateTextFormats* previous = g_textFormats;
    g_textFormats = formats;
    return previous;
}

void CEstimateDoc::ReleaseFile()
{
    if (m_file) m_file->Abort();
    m_file.reset();
    if (m_storage) m_storage->Release();
    m_storage = nullptr;
}

// ---- open ----

BOOL CEstimateDoc::OnOpenDocument(const std::string& path)
{
    ReleaseFile();
    // What saves of this file killed part-way left beside it (the temporaries of the file and
    // of its backup) goes now.
    std::string backup = path;
    ForceExt(backup, LoadEstimateString(IDS_BACKUP_EXT).c_str(), LoadEstimateString(IDS_BACKUP_ALT_EXT).c_str());
    platform::file::RemoveAbandonedTemporaries(platform::NativePath(path), platform::NativePath(backup));
    if (!OpenStorage(path)) return FALSE;
    if (!LoadStorage(path, m_file.get(), m_storage, m_fileVersion)) return FALSE;
    m_fileVersion = 2;
    if (!m_costBookLink.Attach() && !DocumentServices().GetDefaultCostBookPath().empty()) {
        if (Show(LoadEstimateString(IDS_ATTACH_DEFAULT_COSTBOOK), ui::MB_YESNO | ui::MB_ICONINFORMATION) == ui::IDYES) {
            m_costBookLink.m_path = DocumentServices().GetDefaultCostBookPath();
            SetModifiedFlag(TRUE);
            m_costBookLink.Attach();
        }
    }
    return TRUE;
}

BOOL CEstimateDoc::OpenStorage(const std::string& path)
{
    ReleaseFile();
    m_readOnly = false;
    m_copy = false;
    std::unique_ptr<CFile> contents;
    m_damagedFileReported = false;
    bool isStorageFile = false;
    IStorage* storage = OpenEstimateStorage(path, contents, isStorageFile);
    if (!isStorageFile) {
        // OpenArchiveFile has said why it failed.
        std::unique_ptr<CFile> file = OpenArchiveFile(path);
        if (!file) return FALSE;
        m_file = std::move(file);
        m_fileVersion = 1;
        return TRUE;
    }
    if (!storage) {
        if (!m_damagedFileReported) Show(LoadEstimateString(IDS_UNKNOWN_OPEN_ERROR), ui::MB_OK | ui::MB_ICONSTOP);
        return FALSE;
    }
    CLSID clsid{};
    if (SUCCEEDED(ReadClassStg(storage, &clsid)) && (clsid == kVersion1Class || clsid == kVersion2Class)) {
        m_fileVersion = clsid == kVersion1Class ? 1 : 2;
        m_file = std::move(contents);
        m_storage = storage;
        return TRUE;
    }
    contents.reset();
    storage->Release();
    Show(AboutFile(path, LoadEstimateString(IDS_NOT_AN_ESTIMATE)), ui::MB_OK | ui::MB_ICONSTOP);
    return FALSE;
}

IStorage* CEstimateDoc::OpenEstimateStorage(const std::string& path, std::unique_ptr<CFile>& contents,
                                            bool& isStorageFile)
{
    Ref<IStorage> storage;
    // A file that is not a compound file (or cannot be looked at) is left to the archive reader.
    HRESULT hr = StgOpenIfStorageFile(path, kEditMode, storage.Put(), isStorageFile);
    if (!isStorageFile) return nullptr;
    if (hr == STG_E_SHAREVIOLATION) {
        if (Show(kCopyQuestion, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return nullptr;
        m_copy = true;
        hr = STG_E_ACCESSDENIED;
    }
    if (hr == STG_E_ACCESSDENIED) {
        hr = StgOpenStorage(path, kReadOnlyMode, storage.Put());
        if (SUCCEEDED(hr)) m_readOnly = true;
    }
    if (IsDamagedStorage(hr)) {
        ShowDamaged(path);
        m_damagedFileReported = true;
        return nullptr;
    }
    if (FAILED(hr)) {
        const std::vector<std::string> inserts{path};
        Show(SystemMessageText(hr, &inserts), ui::MB_OK | ui::MB_ICONSTOP);
        return nullptr;
    }
    auto stream = std::make_unique<COleStreamFile>();
    CFileException error;
    const UINT mode = (m_readOnly ? CFile::modeRead : CFile::modeReadWrite) | CFile::shareExclusive;
    if (!stream->OpenStream(storage.Get(), "CONTENTS", mode, &error)) {
        ShowDamaged(path);
        m_damagedFileReported = true;
        return nullptr;
    }
    contents = std::move(stream);
    return storage.Detach();
}

std::unique_ptr<CFile> CEstimateDoc::OpenArchiveFile(const std::string& path)
{
    m_file.reset();
    m_readOnly = false;
    m_copy = false;
    auto file = std::make_unique<CFile>();
    CFileException error;
    if (file->Open(path, CFile::modeReadWrite | CFile::shareDenyWrite, &error)) return file;
    bool retry = false;
    if (error.m_cause == CFileException::accessDenied) {
        retry = true;
    } else if (error.m_cause == CFileException::sharingViolation) {
        if (Show(kCopyQuestion, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) {
            Show(LoadEstimateString(IDS_UNKNOWN_OPEN_ERROR), ui::MB_OK | ui::MB_ICONSTOP);
            return nullptr;
        }
        m_copy = true;
        retry = true;
    }
    if (retry && file->Open(path, CFile::modeRead | CFile::shareDenyNone, &error)) {
        m_readOnly = true;
        return file;
    }
    m_readOnly = false;
    m_copy = false;
    ReportSaveLoadFailure(&error, path, false, kFailedToOpen);
    return nullptr;
}

BOOL CEstimateDoc::LoadStorage(const std::string& path, CFile* file, IStorage* storage, int fileVersion)
{
    m_fileVersion = fileVersion;
    m_loadingPath = path;
    if (storage && fileVersion == 2) {
        {
            COleStreamFile matrixInfo;
            if (!matrixInfo.OpenStream(storage, "MATRIXINFO", CFile::modeRead | CFile::shareExclusive)) {
                if (storage == m_storage) ReleaseFile();
                ShowDamaged(path);
                return FALSE;
            }
        }
        COleStreamFile authorInfo;
        m_authorInfoAsRead.clear();
        if (authorInfo.OpenStream(storage, "AUTHORINFO", CFile::modeRead | CFile::shareExclusive)) {
            bool overLimit = false;
            try {
                std::u16string xml;
                ReadBstrFromFile(authorInfo, xml);
                overLimit = !m_authorInfo.ParseAuthorProjectInfoXml(xml);
                m_authorInfoAsRead = std::move(xml);
            } catch (const std::exception&) {
                // Unreadable author information leaves what the estimate had.
            }
            authorInfo.Abort();
            // Information past the reader's bounds (hostile, or saved by an earlier version that
            // wrote without them) is not shown, and kept in the file as it was; the cost lines
            // still open.
            if (overLimit) {
                m_authorInfo = CAuthorProjectInfo();
                Show(AboutFile(path, LoadEstimateString(IDS_AUTHOR_INFO_TOO_LARGE)), ui::MB_OK | ui::MB_ICONEXCLAMATION);
            }
            m_authorInfoRecordAsRead = m_authorInfo;
        }
        m_addInData.clear();
        std::vector<STATSTG> elements;
        storage->EnumElements(elements);
        for (const STATSTG& element : elements) {
            if (element.type != STGTY_STREAM || !StartsWithNoCase(element.name, "ADDIN_")) continue;
            COleStreamFile stream;
            if (!stream.OpenStream(storage, element.name, CFile::modeRead | CFile::shareExclusive)) continue;
            try {
                std::u16string id, data;
                ReadBstrFromFile(stream, id);
                ReadBstrFromFile(stream, data);
                m_addInData[CLSIDFromCString(platform::Utf16ToCp1252(id))] = std::move(data);
            } catch (const std::exception&) {
                // That add-in's data is skipped.
            }
        }
    }
    return ReadContents(file, storage == nullptr);
}

BOOL CEstimateDoc::ReadContents(CFile* file, BOOL plainFile)
{
    DeleteContents();
    ClearUndoHistory();
    SetModifiedFlag(TRUE);
    const std::string path = file ? file->GetFilePath() : std::string();
    try {
        if (!file) throw CFileException(CFileException::invalidFile);
        CWaitCursor wait;
        bool loaded = false;
        try {
            CArchive ar(file, CArchive::load | CArchive::bNoFlushOnDelete, 4096);
            ar.m_pDocument = this;
            Serialize(ar);
            ar.Close();
            loaded = true;
        } catch (const CArchiveException&) {
            if (!plainFile) throw;
            // An older text estimate: the text formats try their imports from the start.
            CEstimateTextFormats* formats = GetEstimateTextFormats();
            DeleteContents();
            file->SeekToBegin();
            if (!formats || !formats->ImportOlderEstimate(*this, *file)) throw;
        }
        if (loaded) {
            if (POSITION pos = GetFirstPositionOfType(2)) {
                SuspendUpdatesScope suspend(*this);
                GetAt(pos)->SetText(LoadEstimateString(IDS_COLUMN_HEADING));
            }
        }
    } catch (const std::exception& error) {
        ReleaseFile();
        DeleteContents();
        // Reports name the estimate's file, not the stream within it.
        const std::string& named = !m_loadingPath.empty() ? m_loadingPath : GetPathName();
        ReportSaveLoadFailure(&error, named.empty() ? path : named, false, kFailedToOpen);
        return FALSE;
    }
    Recalculate(0);
    SetModifiedFlag(FALSE);
    return TRUE;
}

// ---- save ----

BOOL CEstimateDoc::OnSaveDocument(const std::string& path)
{
    std::string backup;
    if (!m_suppressBackup) {
        backup = path;
        ForceExt(backup, LoadEstimateString(IDS_BACKUP_EXT).c_str(), LoadEstimateString(IDS_BACKUP_ALT_EXT).c_str());
    }
    // Refused before the file is let go: the estimate keeps holding its file as it was.
    if (m_fileVersion >= 2 && !AuthorInfoFitsFile()) return FALSE;
    ReleaseFile();
    const BOOL written = m_fileVersion >= 2 ? SaveStorage(path, m_fileVersion, backup) : SaveArchiveFile(path, backup);
    if (!written) return FALSE;
    if (!OpenStorage(path)) {
        Show(LoadEstimateString(IDS_WRITE_ERROR), ui::MB_OK | ui::MB_ICONSTOP);
        return FALSE;
    }
    return TRUE;
}

IStream* CEstimateDoc::CreateSaveStream(IStorage* storage, const std::string& name, HRESULT& hr)
{
    IStream* stream = nullptr;
    hr = storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &stream);
    return SUCCEEDED(hr) ? stream : nullptr;
}

BOOL CEstimateDoc::WriteStream(IStorage* storage, const std::string& path, const std::string& name,
                               unsigned defaultMessage, const std::function<void(CFile&)>& write)
{
    HRESULT hr = S_OK;
    IStream* stream = CreateSaveStream(storage, name, hr);
    if (!stream) {
        ReportSaveLoadFailure(nullptr, path, true, LoadEstimateString(IDS_WRITE_ERROR));
        return FALSE;
    }
    COleStreamFile file(stream);
    try {
        write(file);
        file.Close();
    } catch (const std::exception& error) {
        file.Abort();
        ReportSaveLoadFailure(&error, path, true, DefaultText(defaultMessage, true));
        return FALSE;
    }
    return TRUE;
}

BOOL CEstimateDoc::SaveStorage(const std::string& path, int fileVersion, const std::string& backupPath)
{
    // What the next open could not read is never written (it would open empty, and a further
    // save would make that for good).
    if (fileVersion >= 2 && !AuthorInfoFitsFile()) return FALSE;
    CWaitCursor wait;
    // Storing the paragraphs clears the flag; a failed save must leave it as it was.
    const BOOL wasModified = IsModified();
    auto fail = [&] {
        SetModifiedFlag(wasModified);
        return FALSE;
    };
    Ref<IStorage> root;
    HRESULT hr = StgCreateDocfile(path, kCreateMode, root.Put());
    if (FAILED(hr)) {
        Show(WriteErrorText(path, hr), ui::MB_OK | ui::MB_ICONSTOP);
        return fail();
    }
    WriteClassStg(root.Get(), kVersion2Class);
    const int savedVersion = m_fileVersion;
    m_fileVersion = fileVersion;
    const bool contents = WriteStream(root.Get(), path, "CONTENTS", 0, [this](CFile& file) {
        // Room for the paragraphs (well beyond their usual size: room not written costs nothing),
        // so that the stream is not copied as it grows.
        platform::storage::ReserveStreamBytes(static_cast<COleStreamFile&>(file).GetStream(),
                                              4096 + static_cast<ULONGLONG>(m_paragraphs.GetCount()) * 512);
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
        ar.m_pDocument = this;
        Serialize(ar);
        ar.Close();
    });
    m_fileVersion = savedVersion;
    if (!contents) return fail();
    if (fileVersion >= 2) {
        if (!WriteStream(root.Get(), path, "MATRIXINFO", 0, [](CFile&) {})) return fail();
        // Elements of older files; a new file never has them.
        root->DestroyElement("MatrixZoneId");
        root->DestroyElement("MatrixConfig");
        if (!WriteStream(root.Get(), path, "AUTHORINFO", 0,
                         [&](CFile& file) {
                             if (AuthorInfoKeptAsRead())
                                 WriteBstrToFile(file, m_authorInfoAsRead);
                             else
                                 WriteAuthorInfoStream(file, m_authorInfo, fileVersion);
                         }))
            return fail();
        // Both texts are rendered together, within the first stream's write (cost lines that read
        // as at the last save taken from its text), and handed to the streams whole; an adjusted
        // text that is the plain one after its first line holds those bytes with it rather than a
        // copy.
        std::string adjustedText;
        size_t adjustedTail = std::string::npos;
        std::shared_ptr<const std::string> plain;
        for (BOOL adjusted : {FALSE, TRUE}) {
            if (!WriteStream(root.Get(), path, adjusted ? "QLT-ADJUST" : "QLT-PLAIN", 0, [&](CFile& file) {
                    IStream* stream = static_cast<COleStreamFile&>(file).GetStream();
                    HRESULT hr;
                    if (!adjusted) {
                        plain = WriteJobCostExportsForSave(adjustedText, adjustedTail);
                        hr = platform::storage::SetStreamShared(stream, {}, plain, 0);
                    } else if (adjustedTail != std::string::npos) {
                        hr = platform::storage::SetStreamShared(stream, std::move(adjustedText), plain, adjustedTail);
                    } else {
                        hr = platform::storage::SetStreamBytes(stream, std::move(adjustedText));
                    }
                    if (FAILED(hr)) throw CFileException(platform::storage::FileExceptionCause(hr), hr);
                }))
                return fail();
        }
        std::set<std::string> used;
        for (const auto& entry : m_addInData) {
            const std::string name = AddInStreamName(entry.first, used);
            if (!WriteStream(root.Get(), path, name, IDS_WRITE_ERROR, [&entry](CFile& file) {
                    WriteBstrToFile(file, platform::Cp1252ToUtf16(CStringFromCLSID(entry.first)));
                    WriteBstrToFile(file, entry.second);
                }))
                return fail();
        }
    }
    hr = platform::storage::CommitKeepingBackup(root.Get(), backupPath);
    if (FAILED(hr)) {
        Show(WriteErrorText(path, hr), ui::MB_OK | ui::MB_ICONSTOP);
        return fail();
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CEstimateDoc::SaveArchiveFile(const std::string& path, const std::string& backupPath)
{
    CWaitCursor wait;
    const BOOL wasModified = IsModified();
    CMemFile image(4096);
    try {
        CArchive ar(&image, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
        ar.m_pDocument = this;
        Serialize(ar);
        ar.Close();
    } catch (const std::exception& error) {
        SetModifiedFlag(wasModified);
        ReportSaveLoadFailure(&error, path, true, kFailedToSave);
        return FALSE;
    }
    const std::vector<uint8_t> bytes = image.Detach();
    const std::string native = platform::NativePath(backupPath);
    int err = platform::file::ReplaceFileContents(platform::NativePath(path), bytes.data(), bytes.size(), 0666,
                                                  backupPath.empty() ? std::string() : native);
    if (err != 0) {
        SetModifiedFlag(wasModified);
        ReportSaveLoadFailure(nullptr, path, true,
                              LoadEstimateString(IDS_WRITE_ERROR) + "\n" + std::strerror(err));
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CEstimateDoc::OnCloseDocument()
{
    ReleaseFile();
    CParagraphDoc::OnCloseDocument();
}

// ---- commands ----

BOOL CEstimateDoc::DoSave(const std::string& path)
{
    if (!OnSaveDocument(path)) return FALSE;
    SetPathName(path);
    return TRUE;
}

HRESULT CEstimateDoc::SaveEstimate()
{
    std::string path = GetPathName();
    const std::string native = platform::ResolvePathNoCase(platform::NativePath(path));
    if (!m_readOnly && !path.empty() && ::access(native.c_str(), R_OK | W_OK) == 0) {
        std::string drive, dir, name, ext;
        ExplodePath(path, drive, dir, name, ext);
        if (platform::EqualNoCase(ext, ".TXT")) {
            // Only the extension changes: the folder keeps its case.
            ForceExt(path, TemplateExtension().c_str());
            SetPathName(path);
        }
        m_suppressBackup = false;
        return DoSave(path) ? S_OK : E_FAIL;
    }
    return SaveAs();
}

HRESULT CEstimateDoc::SaveAs()
{
    std::string name = GetPathName();
    if (name.empty()) {
        name = GetTitle();
        const size_t cut = name.find_first_of("#%;/\\");
        if (cut != std::string::npos) name.erase(cut);
        name += TemplateExtension();
    }
    int filterIndex = 1;
    if (!DocumentServices().PromptForSaveAs(name, IDS_SAVEAS_FILTER, filterIndex)) return E_FAIL;
    // No name chosen is no save: the caller must not take the changes as kept.
    if (name.empty()) return E_FAIL;
    static const int kKinds[] = {KIND_ESTIMATE, KIND_TEXT, KIND_COMMA, KIND_TAB};
    const int kind = filterIndex >= 1 && filterIndex <= 4 ? kKinds[filterIndex - 1] : 11;
    if (kind == KIND_ESTIMATE) {
        if (name != GetPathName()) {
            m_readOnly = false;
            m_copy = false;
        }
        m_fileVersion = 2;
        m_suppressBackup = false;
        return DoSave(name) ? S_OK : E_FAIL;
    }
    if (kind == KIND_TEXT || kind == KIND_COMMA || kind == KIND_TAB) {
        if (!ExportText(name, m_outputFlags, kind)) {
            // A full disk or a folder that may not be written is said so; any other cause is named
            // with the file; 262 only when no file error was met.
            const CEstimateTextFormats* formats = GetEstimateTextFormats();
            const int err = formats ? formats->LastWriteError() : 0;
            if (err == ENOSPC || err == EDQUOT || err == EFBIG)
                Show(WriteErrorText(name, STG_E_MEDIUMFULL), ui::MB_OK | ui::MB_ICONSTOP);
            else if (err == EACCES || err == EPERM || err == EROFS)
                Show(WriteErrorText(name, STG_E_ACCESSDENIED), ui::MB_OK | ui::MB_ICONSTOP);
            else if (err == EISDIR || err == ENAMETOOLONG)
                Show(AboutFile(name, WriteCause(name, STG_E_PATHNOTFOUND)), ui::MB_OK | ui::MB_ICONSTOP);
            else if (err)
                Show(AboutFile(name, ReportWriteCause(err)), ui::MB_OK | ui::MB_ICONSTOP);
            else
                Show(LoadEstimateString(IDS_EXPORT_FAILED), ui::MB_OK | ui::MB_ICONSTOP);
            return E_FAIL;
        }
    }
    return S_OK;
}

BOOL CEstimateDoc::ExportText(const std::string& path, uint32_t outputFlags, int kind)
{
    CEstimateTextFormats* formats = GetEstimateTextFormats();
    return formats ? formats->ExportText(*this, path, outputFlags, kind) : FALSE;
}

BOOL CEstimateDoc::SaveModified()
{
    if (!IsModified()) return TRUE;
    std::string name = GetPathName();
    if (!name.empty()) {
        const size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos) name.erase(0, cut + 1);
    } else {
        name = GetTitle().empty() ? std::string("Untitled") : GetTitle();
    }
    switch (Show(ui::FormatString("Save changes to %1?", {name}), ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION)) {
    case ui::IDCANCEL: return FALSE;
    case ui::IDNO: return TRUE;
    // Yes saves as the Save command does: to the estimate's own file, through Save As only for
    // an untitled or read-only estimate.
    default: return SUCCEEDED(SaveEstimate()) ? TRUE : FALSE;
    }
}
