// Finding a costbook file by the book code in its header, for the title table and the user
// costbook commands.
#include "costdesk/costbook/CostBookDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The separator is kept: "books/a.cbk" gives "books/". A name without one gives an empty text,
// which FindCostBookInFolder refuses.
std::string FolderPartOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the tail.
    return text.size() >= tail.size() && platform::EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

} // namespace

// The first match in directory order wins, and that order is unspecified, so two files with the
// same code in one folder give either. On failure path is left untouched.
bool FindCostBookInFolder(std::string& path, const std::string& folder, uint16_t code)
{
    // No folder text names no folder (the program's name may come without one).
    if (folder.empty()) return false;
    const std::string native = platform::ResolvePathNoCase(platform::NativePath(folder));
    std::error_code error;
    fs::directory_iterator it(native.empty() ? "." : native, error);
    if (error) return false;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : it) {
        std::error_code kind;
        // Folders and anything that is no plain file (devices, sockets) are passed over, as a
        // folder named "x.cbk" is.
        if (!entry.is_regular_file(kind)) continue;
        const std::string name = entry.path().filename().string();
        if (EndsWithNoCase(name, ".cbk")) names.push_back(name);
    }
    // The result is built from the folder as the caller spelled it, not from the resolved native
    // form used for listing.
    const std::string prefix = folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string candidate = prefix + name;
        if (CCostBookDoc::ReadCostBookCode(platform::NativePath(candidate)) == code) {
            path = candidate;
            return true;
        }
    }
    return false;
}

// The order is the order of search: current folder, the default costbook's, the reference file's,
// the program's.
std::vector<std::string> CostBookSearchFolders(const std::string& referencePath)
{
    CDocumentServices& services = DocumentServices();
    std::error_code error;
    const fs::path current = fs::current_path(error);
    const std::string candidates[] = {error ? std::string("./") : current.string() + "/",
                                      FolderPartOf(services.GetDefaultCostBookPath()), FolderPartOf(referencePath),
                                      services.GetProgramFolder()};
    std::vector<std::string> folders;
    for (const std::string& folder : candidates) {
        // Folders are compared as exact text, so two spellings of one folder are both searched.
        bool seen = false;
        for (const std::string& earlier : folders) seen = seen || earlier == folder;
        if (!seen) folders.push_back(folder);
    }
    return folders;
}

// A book in an earlier folder hides one with the same code in a later folder.
bool FindCostBookByCode(std::string& path, uint16_t code, const std::string& referencePath)
{
    for (const std::string& folder : CostBookSearchFolders(referencePath))
        if (FindCostBookInFolder(path, folder, code)) return true;
    return false;
}

bool CCostBookLocator::FindCostBookByCode(std::string& path, uint16_t code, const std::string& referencePath)
{
    // The leading :: selects the free function; without it the member would call itself.
    return ::FindCostBookByCode(path, code, referencePath);
}

// Returns null when no header could be read. The caller owns the record, which holds its own
// values and does not need the header afterwards.
std::unique_ptr<CostbookTitleRecord> CCostBookLocator::ReadCostBookHeader(const std::string& path)
{
    std::unique_ptr<CCostbookHeader> header = CCostBookDoc::ReadCostBookHeader(platform::NativePath(path));
    if (!header) return nullptr;
    auto record = std::make_unique<CostbookTitleRecord>();
    record->bookCode = header->Book().GetBookCode();
    record->familyCode = static_cast<int32_t>(header->GetFamily());
    record->editionYear = static_cast<uint16_t>(header->GetYear());
    record->title = header->GetLongTitle();
    return record;
}

CCostBookLocator& CostBookLocator()
{
    // Made on the first call and shared by all callers, who must not delete it.
    static CCostBookLocator locator;
    return locator;
}
