/*
 * Turns a project's settings into folders, command lines and download URLs, and gives row-by-row
 * access to the content table the parser inherits. Init comes first: it stores the project name,
 * reads the settings under that name, splits the site and looks up the user's branch on it.
 * sBuildGetFileURL later joins those stored parts, so a URL built before Init lacks them. The
 * table half rests on one shared cursor: the calls that move it decide which row the cell reads
 * and writes without a row argument touch. The static functions work only on their arguments and
 * the service's settings.
 */
#include "update/downloader/ManifestParser.h"

#include "libs/commonutil/PathUtil.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <cmath>
#include <cstdlib>

namespace {

// "http://" or "https://" at the start of text (any case), as written canonically; empty when
// text names neither.
std::string SchemeOf(const std::string& text)
{
    for (const char* scheme : {"http://", "https://"}) {
        std::string_view s(scheme);
        if (text.size() >= s.size() && platform::EqualNoCase(std::string_view(text).substr(0, s.size()), s))
            return std::string(s);
    }
    return {};
}

std::string EndWithSlash(std::string text)
{
    // An empty text stays empty, so a site without a path puts no stray slash before the file name
    // in the URL.
    if (text.empty()) return text;
    // Only the last character is looked at: "a\b\" becomes "a\b/", with the inner backslash kept.
    if (text.back() == '\\')
        text.back() = '/';
    else if (text.back() != '/')
        text += '/';
    return text;
}

// Drive and folder of path as a path splitter takes them: up to and including its last separator.
std::string DriveAndFolder(const std::string& path)
{
    std::string drive, dir, name, ext;
    ExplodePath(path, drive, dir, name, ext);
    return drive + dir;
}

std::string NameAndExtension(const std::string& path)
{
    std::string drive, dir, name, ext;
    ExplodePath(path, drive, dir, name, ext);
    return name + ext;
}

} // namespace

CManifestParser::CManifestParser()
{
    ServiceTrace().TRACE("CManifestParser: Constructor, void");
    ServiceTrace().TRACE("CManifestParser: no argument constructor");
}

CManifestParser::~CManifestParser() { ServiceTrace().TRACE("CManifestParser: Destructor"); }

bool CManifestParser::Init(const std::string& project)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: Init, project name is '%s'", project.c_str());
    // Has to be set before sGetDefaultPath, which looks the setting up under m_project.
    m_project = project;
    m_defaultFolder = sGetDefaultPath();
    m_projectFolder = ProjectFolderOf(m_defaultFolder);
    RefreshGuardedPaths();
    // A refusal does not make Init fail. The remaining settings are still read, and a caller has
    // to ask GetProjectFolderRefusal before working in the folder.
    m_folderRefusal = ProjectFolderRefusal(m_projectFolder, project);
    if (!m_folderRefusal.empty()) trace.TRACE("CManifestParser: Init, %s", m_folderRefusal.c_str());
    m_contentDownloadSize = 0;
    m_contentDownloadTime = 0;
    // The 30 stands in for a missing setting only; a value that does not start with a number is
    // read by strtol as 0.
    m_promptThreshold =
        static_cast<int32_t>(std::strtol(GetProfileText(project, "PromptThreshold", "30").c_str(), nullptr, 10));
    m_contentFileName = project + "_content.txt";
    m_siteSetting = ServiceSettings().GetMachineProfileString(project, "Site");
    // Reads m_siteSetting, stored just above, and also sets m_scheme, which is not among its
    // arguments.
    ParseSiteString(m_site, m_sitePath);
    m_getScript = ServiceSettings().GetMachineProfileString(project, "GetScript", kDefaultGetScript);
    trace.TRACE("CManifestParser: Init, setting are ( DefaultDirectory is '%s' ), ( PromptThreshold is %d ), "
                "( ContentFile is '%s' ), ( DownloadSite is '%s' ), ( GetCommand is '%s' )",
                m_defaultFolder.c_str(), m_promptThreshold, m_contentFileName.c_str(), m_site.c_str(),
                m_getScript.c_str());
    // Needs the site already split, because the host part of m_site names the section searched.
    m_userBranch = sGetUBranch(m_site);
    trace.TRACE("CManifestParser: Init, leaving");
    return true;
}

std::string CManifestParser::sResolveDirectoryInformation(const std::string& home, const std::string& defaultFolder)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: sResolveDirectoryInformation, input home dir is '%s', default dir is '%s'",
                home.c_str(), defaultFolder.c_str());
    std::string result;
    if (home.empty()) {
        result = defaultFolder;
    } else if (home[0] == '\\' || home[0] == '/') {
        // Drive number 3 gives 'A' - 1 + 3 = 'C', so "\Tools" becomes "C:\Tools".
        result = std::string(1, static_cast<char>('A' - 1 + CurrentDriveNumber())) + ":" + home;
    } else {
        std::string drive, dir, name, ext;
        ExplodePath(home, drive, dir, name, ext);
        // With no drive, the folder part decides: "Tools" has none and is returned unchanged,
        // while "Tools\Bin" has "Tools\" and goes below the default folder.
        if (!drive.empty() || dir.empty() || dir.starts_with(".\\") || dir.starts_with("./"))
            result = home;
        else
            result = EnsureSuffix(defaultFolder, "\\") + home;
    }
    trace.TRACE("CManifestParser: sResolveDirectoryInformation returning '%s'", result.c_str());
    return result;
}

std::string CManifestParser::sResolveCommands(const std::string& command, const std::string& zipCommand,
                                              const std::string& defaultFolder, const std::string& homeFolder,
                                              const std::string& ftpFile, const std::string& fileName)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CManifestParser: sResolveCommands, Command is '%s', ZipCommand is '%s', default dir is '%s', "
                "home dir is '%s', FTP file is '%s', file name is '%s'",
                command.c_str(), zipCommand.c_str(), defaultFolder.c_str(), homeFolder.c_str(), ftpFile.c_str(),
                fileName.c_str());
    std::string result;
    if (!command.empty()) result = EnsureSuffix(Trim(command), ";");
    // Without a ZipCommand the result is just the Command with its ";", or empty when both are
    // empty.
    if (zipCommand.empty()) {
        trace.TRACE("CManifestParser: sResolveCommands, No command given.");
        return result;
    }
    // Everything after the last separator is dropped, so the home folder must end with one for its
    // last part to count: "C:\App\Bin" yields "C:\App\", "C:\App\Bin\" is kept whole.
    const std::string homeDriveFolder = DriveAndFolder(homeFolder);
    const std::string targetPath = homeDriveFolder + NameAndExtension(fileName);
    // %TargetFile% keeps the file name as given, while the target paths take only its name and
    // extension. With home "C:\App\" and file "sub\a.dll", %TargetFile% gives "sub\a.dll" and
    // %TargetPathNoQuote% gives "C:\App\a.dll". Values not passed through Enclose go in unquoted,
    // so the command has to quote them where needed.
    const struct {
        const char* placeholder;
        std::string value;
    } replacements[] = {
        {"%FTPFile%", Enclose(homeDriveFolder + NameAndExtension(ftpFile), '"')},
        {"%TargetFile%", fileName},
        {"%TargetPathNoQuote%", targetPath},
        {"%TargetPath%", Enclose(targetPath, '"')},
        {"%DefDir%", defaultFolder},
        {"%TargetDir%", homeFolder},
    };
    std::string resolved = zipCommand;
    // Each replacement works on the result of the one before, so the order of the table counts
    // when an inserted value itself contains a placeholder. The search is case-sensitive.
    for (const auto& r : replacements) {
        if (resolved.find(r.placeholder) == std::string::npos) continue;
        resolved = ReplaceAllText(resolved, r.placeholder, r.value);
        trace.TRACE("CManifestParser: sResolveCommands, replaced '%s' with '%s'", r.placeholder, r.value.c_str());
    }
    result += resolved;
    trace.TRACE("CManifestParser: sResolveCommands, returning '%s'", result.c_str());
    return result;
}

std::string CManifestParser::sGetDefaultPath() const
{
    return ServiceSettings().GetMachineProfileString(m_project, "DefaultPath", "");
}

void CManifestParser::SplitSiteSetting(const std::string& setting, std::string& scheme, std::string& site,
                                       std::string& sitePath)
{
    scheme = SchemeOf(setting);
    std::string rest = setting.substr(scheme.size());
    // A site named without a scheme is reached over https; plain http only when written so.
    if (scheme.empty()) scheme = "https://";
    // The separator found is dropped and the closing slashes are added below: "host/upd" gives
    // site "host/" and path "upd/", while "host" gives "host/" and an empty path.
    size_t at = rest.find_first_of("?/\\");
    if (at == std::string::npos) {
        site = rest;
        sitePath.clear();
    } else {
        site = rest.substr(0, at);
        sitePath = rest.substr(at + 1);
    }
    site = EndWithSlash(site);
    sitePath = EndWithSlash(sitePath);
}

void CManifestParser::ParseSiteString(std::string& site, std::string& sitePath)
{
    SplitSiteSetting(m_siteSetting, m_scheme, site, sitePath);
    ServiceTrace().TRACE("CManifestParser: ParseSiteString, FTPPath is '%s', site is '%s'", sitePath.c_str(),
                         site.c_str());
}

std::string CManifestParser::sGetSiteSpecificInfo(const std::string& site, const std::string& item,
                                                  const char* defaultValue)
{
    // Scheme and path are both removed, so "host/" and "host" find the same section, "URLs\host".
    std::string host = site.substr(SchemeOf(site).size());
    host = host.substr(0, host.find_first_of("/?\\"));
    std::string value = GetProfileText("URLs\\" + host, item, defaultValue);
    // A null default is traced as an empty text, because %s needs a real string.
    ServiceTrace().TRACE("CManifestParser: sGetSiteSpecificInfo, site is '%s', item is '%s', default is '%s', "
                         "returning '%s'",
                         site.c_str(), item.c_str(), defaultValue ? defaultValue : "", value.c_str());
    return value;
}

std::string CManifestParser::sGetUBranch(const std::string& site) { return sGetSiteSpecificInfo(site, "UBranch", ""); }

std::string CManifestParser::sBuildGetFileURL(const std::string& fileName) const
{
    // Nothing is put between the script and "UserID=", so a configured GetScript has to end with
    // its own "?" or "&", as the default does. Path and file name are encoded together as one
    // value.
    return m_scheme + EnsureSuffix(m_site, "/") + m_getScript + "UserID=" + EncodeUrlValue(m_userBranch) +
           "&FileName=" + EncodeUrlValue(m_sitePath + fileName);
}

uint32_t CManifestParser::CalculateDownloadSeconds(uint32_t measuredBytes, uint32_t measuredMilliseconds,
                                                   uint32_t totalBytes)
{
    // Dividing by 1000.0 keeps the fraction: 500 ms counts as 0.5 seconds, not 0.
    double seconds = measuredMilliseconds / 1000.0;
    ServiceTrace().TRACE("CManifestParser: CalculateDownloadSeconds, seconds is %u ( %f )",
                         static_cast<unsigned>(seconds), seconds);
    uint32_t result = 0;
    // For example, 50000 bytes in 2000 ms make a rate of 25000 per second, and 90000 bytes then
    // take 3.6 seconds, returned as 3. No elapsed time or nothing to fetch gives 0.
    if (seconds != 0.0 && totalBytes != 0) {
        float rate = static_cast<float>(measuredBytes / seconds);
        // Nothing measured in a measured time: as slow as can be said, never a division by zero.
        float estimate = rate > 0.0f ? static_cast<float>(totalBytes) / rate : HUGE_VALF;
        // Converting a float of 2^32 or more to uint32_t is undefined, so such estimates, the
        // infinite one included, are capped at the largest value.
        result = estimate >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(estimate);
    }
    ServiceTrace().TRACE("CManifestParser: CalculateDownloadSeconds, returning %d", static_cast<int>(result));
    return result;
}

std::string CManifestParser::sGetTempFileName()
{
    ServiceTrace().TRACE("CManifestParser: sGetTempFileName");
    std::string name = GetTempFile();
    ServiceTrace().TRACE("CManifestParser: sGetTempFileName, return is '%s'", name.c_str());
    return name;
}

std::string CManifestParser::NewRunTempFile()
{
    // The folder is created under the project's name, so Init has to run before the first call.
    if (!m_runFolder.IsCreated() && !m_runFolder.Create(m_project)) return {};
    std::string name = m_runFolder.NewTempFile();
    ServiceTrace().TRACE("CManifestParser: NewRunTempFile, return is '%s'", name.c_str());
    return name;
}

bool CManifestParser::ResetRowCursor()
{
    // One before the first row, so that a loop on NextRow starts at row 0.
    m_rowCursor = -1;
    return true;
}

bool CManifestParser::NextRow()
{
    // The cursor moves even when the answer is false: after the last of three rows it stays at 3,
    // where cell reads find no row.
    ++m_rowCursor;
    return m_rowCursor >= 0 && static_cast<unsigned>(m_rowCursor) < GetSize();
}

bool CManifestParser::SetRowCursor(int32_t row)
{
    m_rowCursor = row;
    return row >= 0 && static_cast<unsigned>(row) < GetSize();
}

std::string CManifestParser::GetRowValue(unsigned column) const
{
    const CDelimitedArray& table = *this;
    // A cursor of -1 becomes 4294967295 in the cast, which counts as out of range, so reading
    // before the first NextRow finds no cell.
    return table.RowCol(static_cast<unsigned>(m_rowCursor), column);
}

std::string CManifestParser::GetRowValue(const std::string& columnName) const
{
    const CDelimitedArray& table = *this;
    return table.RowCol(static_cast<unsigned>(m_rowCursor), columnName.c_str());
}

bool CManifestParser::SetRowValue(unsigned column, const std::string& text)
{
    RowCol(static_cast<unsigned>(m_rowCursor), column) = text;
    // True does not prove that a cell was changed; the overloads that take a row at least tell
    // whether the row exists.
    return true;
}

bool CManifestParser::SetRowValue(const std::string& columnName, const std::string& text)
{
    RowCol(static_cast<unsigned>(m_rowCursor), columnName.c_str()) = text;
    return true;
}

bool CManifestParser::SetRowValue(int32_t row, unsigned column, const std::string& text)
{
    // The cursor stays on row afterwards, even when the row was refused, so a loop driven by
    // NextRow would go on from there.
    return SetRowCursor(row) && SetRowValue(column, text);
}

bool CManifestParser::SetRowValue(int32_t row, const std::string& columnName, const std::string& text)
{
    return SetRowCursor(row) && SetRowValue(columnName, text);
}

int CManifestParser::ConvertCompressionType(const std::string& name)
{
    ServiceTrace().TRACE("CManifestParser: compression type is '%s'", name.c_str());
    // "LZW" has no test of its own and gets its code from this default, as does a name in another
    // case: "zlib" gives 1, not 2.
    int code = 1;
    if (name == "None")
        code = 0;
    else if (name == "ZLIB")
        code = 2;
    else if (name == "RTPatch")
        code = 3;
    ServiceTrace().TRACE("CManifestParser: ConvertCompressionType returning %d", code);
    return code;
}
