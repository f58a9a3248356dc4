/*
 * Shows help books in the wx HTML viewer and passes other files to a temporary DesktopHelp. Both
 * calls normalize the path first, and for a book they go through UseBook, which keeps one
 * controller together with the path it has loaded. Context help looks up the topic before it
 * touches the viewer, so an unmapped control opens no window.
 */
#include "platform/ui/help_wx.h"

#include "platform/base/base.h"

#include <wx/filename.h>
#include <wx/html/helpctrl.h>

namespace platform::ui {

namespace {

bool IsHelpBook(const std::string& path)
{
    wxString ext = wxFileName(wxString::FromUTF8(path)).GetExt().Lower();
    return ext == "hhp" || ext == "htb" || ext == "zip";
}

} // namespace

// Defined here because unique_ptr needs the complete wxHtmlHelpController to delete it, and the
// header only declares that class.
WxHtmlHelp::WxHtmlHelp() = default;
WxHtmlHelp::~WxHtmlHelp() = default;

bool WxHtmlHelp::UseBook(const std::string& path)
{
    if (m_controller && m_book == path) return true;
    m_controller = std::make_unique<wxHtmlHelpController>();
    // Cleared before loading, so that after a failed AddBook the next call tries again instead of
    // matching the old path.
    m_book.clear();
    if (!m_controller->AddBook(wxFileName(wxString::FromUTF8(path)))) return false;
    m_book = path;
    return true;
}

bool WxHtmlHelp::ShowHtmlHelp(const std::string& file)
{
    const std::string path = ResolvePathNoCase(NativePath(file));
    if (!IsHelpBook(path)) return DesktopHelp().ShowHtmlHelp(file);
    return UseBook(path) && m_controller->DisplayContents();
}

bool WxHtmlHelp::ShowContextHelp(const std::string& book, ContextHelpCommand, uint32_t controlId,
                                 const HelpIdPair* map)
{
    const std::string topic = ContextHelpTopicPath(book, LookUpHelpId(map, controlId));
    if (topic.empty()) return false;
    const std::string path = ResolvePathNoCase(NativePath(book));
    if (!IsHelpBook(path)) return DesktopHelp().ShowHtmlHelp(topic);
    return UseBook(path) && m_controller->Display(wxFileName(wxString::FromUTF8(topic)).GetFullName());
}

} // namespace platform::ui
