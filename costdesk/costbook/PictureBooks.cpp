// Finding picture books and the pictures in them (see PictureBooks.h).
#include "costdesk/costbook/PictureBooks.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/model/TextHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace com = platform::com;

namespace {

CRemovableMedia g_systemMedia;
// Not owned: whoever installs a provider keeps it alive until it is replaced. Null means
// g_systemMedia is used.
CRemovableMedia* g_media = nullptr;

std::vector<std::string> SortedFolders(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    std::error_code error;
    // The error-code overloads keep a missing or unreadable folder from throwing; the list then
    // holds just what was read so far, possibly nothing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) out.push_back(it->path().string());
    }
    // Directory iteration has no defined order, so sorting is what makes the search order
    // repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// The folder of a path with a final "/", or empty for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return std::string();
    std::string folder = path.substr(0, at + 1);
    // Paths may carry backslashes: "C:\Books\a.cbk" becomes "C:/Books/".
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

// Expects a bare file name, as OpenPictureBooks passes, since a dot in a folder name would be
// taken for the extension. "costs.cbk" with ".ibk" gives "costs.ibk"; a name without a dot just
// gets the extension added.
std::string ForceExtension(const std::string& name, const std::string& extension)
{
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

// These two results mean that the book lacks the picture in the type asked for, so LoadPicture can
// try the next type; it throws on other failures.
bool IsMissingResource(HRESULT hr)
{
    return hr == Exe16ErrorCode(kExe16ErrCantFindResourceType) || hr == Exe16ErrorCode(kExe16ErrCantFindResourceItem);
}

} // namespace

std::vector<std::string> CRemovableMedia::ListRoots()
{
    std::string user;
    // The name comes from the password database by user id; if there is no entry it stays empty
    // and each folder counts as a medium itself.
    if (const passwd* entry = ::getpwuid(::getuid())) user = entry->pw_name;
    std::vector<std::string> roots;
    for (const char* base : {"/media", "/run/media"}) {
        for (const std::string& folder : SortedFolders(base)) {
            // Desktops mount under a folder named for the user; its media are one level down.
            if (!user.empty() && std::filesystem::path(folder).filename() == user) {
                for (const std::string& medium : SortedFolders(folder)) roots.push_back(medium);
            } else {
                roots.push_back(folder);
            }
        }
    }
    return roots;
}

CRemovableMedia& RemovableMedia() { return g_media ? *g_media : g_systemMedia; }

// Returns the provider installed before, or null if there was none, so a caller can put it back
// afterwards.
CRemovableMedia* SetRemovableMedia(CRemovableMedia* media) { return std::exchange(g_media, media); }

std::string PictureBookFileName(const std::string& path)
{
    // The colon covers a drive without a separator: "D:pics.pbk" gives "pics.pbk". A path that
    // ends in a separator gives an empty name.
    const size_t at = path.find_last_of("/\\:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// ---- CParagraphDoc ----

CParagraphDoc::PictureBookPtr CParagraphDoc::OpenPictureBook(const std::string& path)
{
    com::ComPtr<com::IUnknown> unknown;
    PictureBookPtr book;
    // The order matters: || stops at the first failure, so unknown is used only once it has been
    // created. A failure here concerns the component and is reported.
    if (FAILED(com::CoCreateInstance(CLSID_Exe16Info, unknown)) || FAILED(com::OleRun(unknown.Get())) ||
        FAILED(unknown->QueryInterface(IExe16Info::kIID, book.OutPtr())) || !book) {
        DocumentServices().ReportExtractMissing();
        return nullptr;
    }
    // A file that can't be read is no reason for a message, because LocatePictureBook tries
    // several places and expects most of them to miss.
    if (FAILED(book->ReadFile(path))) return nullptr;
    return book;
}

CParagraphDoc::PictureBookPtr CParagraphDoc::LocatePictureBook(std::string& path)
{
    CDocumentServices& services = DocumentServices();
    const std::string name = PictureBookFileName(path);
    // On success path receives the place where the book opened; on failure it receives the last
    // candidate tried. Only the file name of the incoming path is searched for.
    std::string candidate = path;
    auto tryCandidate = [&](std::string file) -> PictureBookPtr {
        candidate = std::move(file);
        return OpenPictureBook(candidate);
    };

    const std::string last = services.GetProfileString(GetProfileSection(), "LastImageBook", std::string());
    if (last != path) {
        if (PictureBookPtr book = tryCandidate(FolderOf(last) + name)) {
            path = candidate;
            return book;
        }
    }
    if (PictureBookPtr book = tryCandidate(FolderOf(GetPathName()) + name)) {
        path = candidate;
        return book;
    }

    std::vector<std::string> folders;
    std::string configured = services.GetProfileString("Settings", "ImageBookCdPath", std::string());
    std::replace(configured.begin(), configured.end(), '\\', '/');
    if (configured.empty()) {
        folders = {"/pravik", "/costbook"};
    } else {
        // The setting is brought to one leading and no trailing slash, to fit between a root and
        // the name: "pravik\books\" becomes "/pravik/books".
        if (configured.front() != '/') configured.insert(configured.begin(), '/');
        while (configured.size() > 1 && configured.back() == '/') configured.pop_back();
        folders = {configured};
    }
    for (const std::string& folder : folders) {
        // The folder is the outer loop, so all media are tried with the first folder before the
        // second folder is tried on any.
        for (const std::string& root : RemovableMedia().ListRoots()) {
            if (PictureBookPtr book = tryCandidate(root + folder + "/" + name)) {
                path = candidate;
                return book;
            }
        }
    }
    path = candidate;
    return nullptr;
}

BOOL CParagraphDoc::OpenPictureBooks()
{
    std::string name = ForceExtension(PictureBookFileName(GetPathName()), ".ibk");
    PictureBookPtr book = LocatePictureBook(name);
    if (!book) {
        // The name is built afresh because the failed search has overwritten it with its last
        // candidate.
        name = ForceExtension(PictureBookFileName(GetPathName()), ".pbk");
        book = LocatePictureBook(name);
    }
    if (!book) return FALSE;
    // The document's books change only from here on, so a failed search leaves the earlier ones in
    // place. The ranges must be cleared before the table is read, because reading appends to them.
    m_defaultPictureBook = book;
    m_pictureRanges.clear();
    ReadPictureBookTable(book.Get());
    return TRUE;
}

BOOL CParagraphDoc::ReadPictureBookTable(IExe16Info* book)
{
    if (!book) return TRUE;
    // The strings are numbered from 1 without gaps: the first that can't be loaded ends the table.
    // 0x7FFF is the highest number int16_t can carry.
    for (int number = 1; number <= 0x7FFF; ++number) {
        std::string text;
        if (FAILED(book->LoadStringResource(static_cast<int16_t>(number), &text))) break;
        auto field = [&](int n) { return GetDelimitedField(text, ',', n, 0).substr(0, 256); };
        // A string "100,199,house.ibk" maps pictures 100 to 199 to house.ibk. atol gives 0 for
        // text that is not a number, which ends the table below.
        const long lowest = std::atol(field(0).c_str());
        const long highest = std::atol(field(1).c_str());
        // The name is outside input: only its file name is looked for, never a path it names.
        std::string path = PictureBookFileName(field(2));
        if (path.empty() || lowest == 0 || highest == 0) break;
        PictureRange range;
        range.lowest = static_cast<uint32_t>(lowest);
        range.highest = static_cast<uint32_t>(highest);
        range.book = LocatePictureBook(path);
        // A book that can't be found loses only its own range; later entries are still read.
        if (!range.book) continue;
        range.path = path;
        m_pictureRanges.push_back(std::move(range));
    }
    return TRUE;
}

CParagraphDoc::PictureBookPtr CParagraphDoc::GetPictureBook(uint32_t number) const
{
    // The default book serves only while there are no ranges. Once there is one, a number outside
    // them all has no book.
    if (m_pictureRanges.empty()) return m_defaultPictureBook;
    // Only the low 16 bits are compared: 0x10064 is looked up as 100. Both ends belong to the
    // range, and the first match wins if ranges overlap.
    const uint32_t low = number & 0xFFFF;
    for (const PictureRange& range : m_pictureRanges)
        if (range.lowest <= low && low <= range.highest) return range.book;
    return nullptr;
}

bool CParagraphDoc::LoadPicture(uint32_t number) const
{
    PictureBookPtr book = GetPictureBook(number);
    if (!book) return false;
    // The id is the low 16 bits with the top bit set: picture 100 becomes 0x8064, which int16_t
    // carries as -32668.
    const com::VARIANT id = com::VARIANT::I2(static_cast<int16_t>((number & 0xFFFF) | 0x8000));
    const com::VARIANT types[] = {com::VARIANT::Bstr("ALDUSWMF"), com::VARIANT::I2(static_cast<int16_t>(0x8002)),
                                  com::VARIANT::Bstr("JPEG")};
    // The types are tried in this order and the first hit ends the search. The resource found is
    // released on return; only the fact that it exists is passed on.
    for (const com::VARIANT& type : types) {
        com::ComPtr<IExe16Resource> resource;
        const HRESULT hr = book->FindResource(type, id, resource.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && resource) return true;
        if (FAILED(hr) && !IsMissingResource(hr)) {
            com::IErrorInfo* info = nullptr;
            // The error details are fetched at once, before another call can replace them.
            com::GetErrorInfo(0, &info);
            throw _com_error(hr, info);
        }
    }
    return false;
}
