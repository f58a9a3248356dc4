#include "costdesk/ui/PictureWndWx.h"

#include "costdesk/ui/DibWx.h"
#include "costdesk/ui/MetafileWx.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/ui/ui.h"

#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

namespace {

const char* const kPlacementSection = "LastState";
const char* const kPlacementEntry = "PictureWindowPlacement";

wxClipboard* g_clipboard = nullptr;

wxClipboard& Clipboard() { return g_clipboard != nullptr ? *g_clipboard : *wxTheClipboard; }

wxString FromAnsi(const std::string& text) { return wxString(text.c_str(), wxCSConv(wxFONTENCODING_CP1252)); }

wxString StringOr(unsigned id, const char* fallback)
{
    std::string text;
    return FromAnsi(platform::ui::Strings().Load(id, text) ? text : std::string(fallback));
}

// The display of the main window, else the first one.
wxRect ScreenOfMainWindow(bool workArea)
{
    wxWindow* main = GetMainWindow();
    int index = main != nullptr ? wxDisplay::GetFromWindow(main) : wxNOT_FOUND;
    wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
    return workArea ? display.GetClientArea() : display.GetGeometry();
}

} // namespace

void SetPictureClipboard(wxClipboard* clipboard) { g_clipboard = clipboard; }

CPictureWnd::CPictureWnd(const std::string& name, IPictureWindowOwner* owner, int32_t scaleX, int32_t scaleY)
    : m_name(name), m_owner(owner)
{
    if (scaleX != 0 && scaleY != 0) {
        m_scaleX = scaleX;
        m_scaleY = scaleY;
    }
}

CPictureWnd::~CPictureWnd() = default;

void CPictureWnd::GetDefaultRect(CRect& rect)
{
    wxWindow* main = GetMainWindow();
    if (main == nullptr) {
        rect = CRect{0, 0, 100, 100};
        return;
    }
    const wxPoint corner = main->GetScreenPosition();
    const int frameX = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X, main);
    const int frameY = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y, main);
    const int scrollX = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, main);
    const int scrollY = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, main);
    rect.right = corner.x - std::max(frameX, 0) - std::max(scrollX, 0) - 2;
    rect.bottom = corner.y - std::max(frameY, 0) - std::max(scrollY, 0) - 2;
    rect.left = rect.right - 200;
    rect.top = rect.bottom - 200;
}

bool CPictureWnd::Create(const std::string& title, const CRect& rect)
{
    if (!wxFrame::Create(nullptr, wxID_ANY, FromAnsi(title), wxPoint(rect.left, rect.top),
                         wxSize(std::max(1, rect.Width()), std::max(1, rect.Height())),
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW |
                             wxFRAME_NO_TASKBAR))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    Bind(wxEVT_PAINT, &CPictureWnd::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Refresh(false);
        event.Skip();
    });
    Bind(wxEVT_CONTEXT_MENU, &CPictureWnd::OnContextMenu, this);
    Bind(wxEVT_MENU, &CPictureWnd::OnCommand, this);

    WindowPlacement placement;
    if (GetUiHost().ReadWindowPlacement(kPlacementSection, kPlacementEntry, placement)) {
        SetPlacement(placement);
        ShowWithoutActivating();
    }
    return true;
}

WindowPlacement CPictureWnd::GetPlacement() const
{
    WindowPlacement placement;
    const wxRect rect = GetRect();
    placement.showCmd = IsShown() ? (IsIconized() ? 2u : 1u) : 0u;
    placement.normal = CRect{rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1};
    return placement;
}

void CPictureWnd::SetPlacement(const WindowPlacement& placement)
{
    const CRect& r = placement.normal;
    if (r.Width() > 0 && r.Height() > 0) SetSize(r.left, r.top, r.Width(), r.Height());
}

void CPictureWnd::FreePicture()
{
    m_picture = LoadedPicture{};
    m_played = wxImage();
    m_shownNumber = 0;
}

CSize CPictureWnd::FittedClientSize(const LoadedPicture& picture)
{
    const wxRect screen = ScreenOfMainWindow(false);
    return FitPictureSize(CSize{std::max(1, picture.width), std::max(1, picture.height)}, screen.GetWidth(),
                          screen.GetHeight());
}

HRESULT CPictureWnd::LoadAndPlay(uint16_t number, LoadedPicture& picture, wxImage& played)
{
    HRESULT hr = LoadMetafilePicture(m_book.Get(), number, picture);
    if (SUCCEEDED(hr)) {
        const CSize client = FittedClientSize(picture);
        played = RenderPlaceableMetafileInChild(picture.placeable.data(), picture.placeable.size(), client.cx,
                                                client.cy, GetUiHost().GetPictureRenderTimeoutMs());
        if (!played.IsOk()) hr = E_FAIL;
    }
    if (FAILED(hr)) hr = LoadJpegPicture(m_book.Get(), number, picture);
    if (FAILED(hr)) hr = LoadBitmapPicture(m_book.Get(), number, picture);
    return hr;
}

HRESULT CPictureWnd::ShowPicture(IExe16Info* book, uint16_t number, const std::string& title)
{
    if (number == m_shownNumber && FromAnsi(title) == GetTitle()) return S_FALSE;
    FreePicture();
    m_book = platform::com::ComPtr<IExe16Info>(book);

    LoadedPicture picture;
    wxImage played;
    HRESULT hr = LoadAndPlay(number, picture, played);
    if (FAILED(hr)) {
        FreePicture();
        Destroy();
        return hr;
    }
    m_picture = std::move(picture);
    if (m_picture.kind == kPictureKindMetafile) m_played = played;
    FitWindowToPicture();
    m_shownNumber = number;
    SetTitle(FromAnsi(title));
    Refresh();
    if (!IsShown()) ShowWithoutActivating();
    return S_OK;
}

void CPictureWnd::FitWindowToPicture()
{
    const CSize client = FittedClientSize(m_picture);

    // Keep the bottom-right corner; the frame around the client area stays as it is.
    const wxRect outer = GetRect();
    const wxSize decorations = GetSize() - GetClientSize();
    RECT rect;
    rect.right = outer.GetRight() + 1;
    rect.bottom = outer.GetBottom() + 1;
    rect.left = rect.right - client.cx - decorations.x;
    rect.top = rect.bottom - client.cy - decorations.y;
    const wxRect area = ScreenOfMainWindow(true);
    RECT bounds{area.GetLeft(), area.GetTop(), area.GetRight() + 1, area.GetBottom() + 1};
    MoveRectIntoRect(rect, bounds);
    SetSize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    SetClientSize(client.cx, client.cy);
    Refresh();
}

wxImage CPictureWnd::RenderPicture(const wxSize& size) const
{
    if (size.x <= 0 || size.y <= 0) return wxImage();
    switch (m_picture.kind) {
    case kPictureKindMetafile:
        if (!m_played.IsOk()) return wxImage();
        return m_played.GetSize() == size ? m_played : m_played.Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
    case kPictureKindDib: {
        wxImage image = DibToImage(m_picture.dib);
        if (image.IsOk()) image.Rescale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
        return image;
    }
    default: return wxImage();
    }
}

void CPictureWnd::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(GetBackgroundColour());
    dc.Clear();
    const wxSize client = GetClientSize();
    if (m_picture.kind == kPictureKindDib) {
        DrawDibStretched(dc, m_picture.dib, 0, 0, client.x, client.y);
        return;
    }
    wxImage image = RenderPicture(client);
    if (image.IsOk()) dc.DrawBitmap(wxBitmap(image), 0, 0, false);
}

void CPictureWnd::CopyToClipboard()
{
    if (m_picture.kind == kPictureKindNone) return;
    wxImage image = RenderPicture(m_picture.kind == kPictureKindMetafile
                                      ? GetClientSize()
                                      : wxSize(m_picture.dib.GetWidth(), std::abs(m_picture.dib.GetHeight())));
    wxClipboard& clipboard = Clipboard();
    if (!clipboard.Open()) {
        if (m_picture.kind == kPictureKindMetafile)
            platform::ui::MessageBoxId(kClipboardBusyString, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        else
            wxBell();
        return;
    }
    clipboard.Clear();
    const bool placed = image.IsOk() && clipboard.SetData(new wxBitmapDataObject(wxBitmap(image)));
    clipboard.Close();
    if (!placed && m_picture.kind == kPictureKindDib) wxBell();
}

void CPictureWnd::ResetScaling()
{
    m_scaleX = 100;
    m_scaleY = 100;
    if (m_picture.kind != kPictureKindNone) FitWindowToPicture();
}

void CPictureWnd::OnContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    menu.Append(kPictureCopyCommand, StringOr(kCopyImageString, "&Copy image..."));
    menu.Append(kPictureResetScalingCommand, StringOr(kResetScalingString, "R&eset Picture Scaling"));
    PopupMenu(&menu);
}

void CPictureWnd::OnCommand(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case kPictureCopyCommand: CopyToClipboard(); break;
    case kPictureResetScalingCommand: ResetScaling(); break;
    default: event.Skip(); break;
    }
}

bool CPictureWnd::Destroy()
{
    if (!m_closing) {
        m_closing = true;
        GetUiHost().WriteWindowPlacement(kPlacementSection, kPlacementEntry, GetPlacement());
        if (m_owner != nullptr) m_owner->PictureWindowClosed();
        m_book.Reset();
    }
    return wxFrame::Destroy();
}
