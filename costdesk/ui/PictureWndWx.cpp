/*
 * Runs the picture window as a small state machine around one worker thread. ShowPicture reads the
 * header, fits the frame and hands the bytes to StartRender; the worker turns them into RGB rows
 * and posts these to OnRendered, which builds m_played, the image that painting and copying draw
 * from. Window and worker share the RenderJob, while the picture members are changed on the window
 * thread alone. StopRender has to run before a new worker starts, before the picture is dropped
 * and before the window goes; m_generation weeds out results that were already posted by then.
 */
#include "costdesk/ui/PictureWndWx.h"

#include "costdesk/ui/WxColourText.h"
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

#include <algorithm>
#include <mutex>

namespace {

const char* const kPlacementSection = "LastState";
const char* const kPlacementEntry = "PictureWindowPlacement";

wxClipboard* g_clipboard = nullptr;
MetafileRenderer g_renderer;

const char* const kDrawingText = "Drawing the picture...";
const char* const kNotDrawnText = "This picture could not be drawn.";

wxClipboard& Clipboard() { return g_clipboard != nullptr ? *g_clipboard : *wxTheClipboard; }

// The fallback is used when the string table has no such id; either text is converted from code
// page 1252, so fallbacks must be written in it too.
wxString StringOr(unsigned id, const char* fallback)
{
    std::string text;
    return Cp1252ToWx(platform::ui::Strings().Load(id, text) ? text : std::string(fallback));
}

// The display of the main window, else the first one.
wxRect ScreenOfMainWindow(bool workArea)
{
    wxWindow* main = GetMainWindow();
    // wxNOT_FOUND covers both a missing main window and one that lies on no display; it is turned
    // into index 0 below because wxDisplay needs a valid index.
    int index = main != nullptr ? wxDisplay::GetFromWindow(main) : wxNOT_FOUND;
    wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
    return workArea ? display.GetClientArea() : display.GetGeometry();
}

} // namespace

void SetPictureClipboard(wxClipboard* clipboard) { g_clipboard = clipboard; }

void SetMetafileRenderer(MetafileRenderer renderer) { g_renderer = std::move(renderer); }

// Held through a shared_ptr by the window and by the worker's lambda, so it outlives whichever
// lets go first. The cancel flag is atomic because the worker's decoder polls it without taking
// the mutex.
struct CPictureWnd::RenderJob {
    std::mutex mutex;
    CPictureWnd* window = nullptr;
    std::atomic<bool> cancel{false};
};

// The scales are taken as a pair: 0 and 150 leaves both at 100 rather than mixing a default with a
// given value.
CPictureWnd::CPictureWnd(const std::string& name, IPictureWindowOwner* owner, int32_t scaleX, int32_t scaleY)
    : m_name(name), m_owner(owner)
{
    if (scaleX != 0 && scaleY != 0) {
        m_scaleX = scaleX;
        m_scaleY = scaleY;
    }
}

// Covers an object deleted without Destroy: a std::thread destroyed while still joinable ends the
// program.
CPictureWnd::~CPictureWnd() { StopRender(); }

void CPictureWnd::GetDefaultRect(CRect& rect)
{
    wxWindow* main = GetMainWindow();
    if (main == nullptr) {
        rect = CRect{0, 0, 100, 100};
        return;
    }
    const wxPoint corner = main->GetScreenPosition();
    // GetMetric gives -1 for a metric the platform does not know, hence the clamping to 0 below.
    // With the main window at 500, 400, frames of 4 and scroll bars of 16, right is 500 - 4 - 16 -
    // 2 = 478 and bottom 378, so the rectangle starts at 278, 178.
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
    if (!wxFrame::Create(nullptr, wxID_ANY, Cp1252ToWx(title), wxPoint(rect.left, rect.top),
                         wxSize(std::max(1, rect.Width()), std::max(1, rect.Height())),
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW |
                             wxFRAME_NO_TASKBAR))
        return false;
    // wxAutoBufferedPaintDC in OnPaint requires this style; the background is then not erased by
    // the system, and OnPaint must clear the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    Bind(wxEVT_PAINT, &CPictureWnd::OnPaint, this);
    // The picture is stretched to the client area, so a new size invalidates all of it, not just
    // the uncovered strip. Skip lets the frame's own size handling run as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Refresh(false);
        event.Skip();
    });
    Bind(wxEVT_CONTEXT_MENU, &CPictureWnd::OnContextMenu, this);
    Bind(wxEVT_MENU, &CPictureWnd::OnCommand, this);

    WindowPlacement placement;
    // Without a saved placement the window stays hidden here, and ShowPicture shows it later.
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
    // wxRect's right and bottom are the last pixels inside, while CRect's lie one past them: a
    // window at 100 that is 300 wide has GetRight 399 and is stored as 100 to 400.
    placement.normal = CRect{rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1};
    return placement;
}

void CPictureWnd::SetPlacement(const WindowPlacement& placement)
{
    // An empty or inverted rectangle is ignored, so a damaged saved value cannot collapse the
    // window. Only the rectangle is applied; showCmd is not.
    const CRect& r = placement.normal;
    if (r.Width() > 0 && r.Height() > 0) SetSize(r.left, r.top, r.Width(), r.Height());
}

void CPictureWnd::FreePicture()
{
    // The worker must be finished before the state is reset. A result it had already posted is
    // then dropped by OnRendered, since the state is no longer Rendering.
    StopRender();
    m_picture = LoadedPicture{};
    m_played = wxImage();
    m_scaled = wxNullBitmap;
    m_state = PictureState::None;
    m_shownNumber = 0;
}

void CPictureWnd::StopRender()
{
    if (m_job) {
        {
            // The worker checks the pointer and posts under this same mutex, so after this block
            // it can post nothing more. The lock must be released before the join below, because
            // the worker takes it on its way out.
            std::lock_guard<std::mutex> lock(m_job->mutex);
            m_job->window = nullptr;
        }
        // Set before the join; otherwise the window thread could wait for the full decode or the
        // whole time bound.
        m_job->cancel = true;
    }
    // The renderer stops its child on the flag, so the worker ends within moments.
    if (m_worker.joinable()) m_worker.join();
    m_job.reset();
}

void CPictureWnd::StartRender(const CSize& client, PictureSource source, std::vector<uint8_t> bytes)
{
    // Assigning to a std::thread that is still joinable ends the program, so the earlier worker is
    // joined first.
    StopRender();
    RegisterMetafileImageHandler();
    m_state = PictureState::Rendering;
    m_job = std::make_shared<RenderJob>();
    m_job->window = this;
    // Each start gets its own number, which travels with the result and lets OnRendered tell a
    // late one from the current one.
    const unsigned generation = ++m_generation;
    // A copy, so that a later SetMetafileRenderer cannot change the function under a running
    // worker.
    MetafileRenderer renderer = g_renderer;
    if (!renderer) {
        renderer = [](const std::vector<uint8_t>& block, int width, int height, uint32_t timeoutMs,
                      const std::atomic<bool>& cancel) {
            return RenderPlaceableMetafileInChild(block.data(), block.size(), width, height, timeoutMs, &cancel);
        };
    }
    // Everything the worker needs is captured by value, and the host is asked for the time bound
    // here, on the window thread. The lambda does not capture this; the window is reached only
    // through the job.
    m_worker = std::thread([job = m_job, renderer = std::move(renderer), source, block = std::move(bytes),
                            width = static_cast<int>(client.cx), height = static_cast<int>(client.cy),
                            timeoutMs = GetUiHost().GetPictureRenderTimeoutMs(), generation] {
        std::vector<unsigned char> rgb;
        int shownWidth = width, shownHeight = height;
        CPalette palette;
        if (source == PictureSource::Metafile) {
            // The image stays on this thread; only its pixels go to the window.
            const wxImage image = renderer(block, width, height, timeoutMs, job->cancel);
            // An image of another size counts as a failure: rgb stays empty, which OnRendered
            // reads as Failed. At 373 x 582 the copy is 373 * 582 * 3 = 651,258 bytes.
            if (image.IsOk() && image.GetWidth() == width && image.GetHeight() == height)
                rgb.assign(image.GetData(), image.GetData() + static_cast<size_t>(width) * height * 3);
        } else {
            RasterPicture picture;
            if (DecodeRasterPicture(source, block, &job->cancel, picture)) {
                rgb = std::move(picture.rgb);
                shownWidth = picture.width;
                shownHeight = picture.height;
                palette = std::move(picture.palette);
            }
        }
        // Held until the result is posted, so StopRender cannot detach the window between the null
        // check and CallAfter. CallAfter only queues the call; it does not wait for the window
        // thread, which may be blocked in join.
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->window == nullptr) return;
        CPictureWnd* window = job->window;
        window->CallAfter([window, generation, shownWidth, shownHeight, rgb = std::move(rgb),
                           palette = std::move(palette)] {
            window->OnRendered(generation, shownWidth, shownHeight, rgb, palette);
        });
    });
}

void CPictureWnd::OnRendered(unsigned generation, int width, int height, const std::vector<unsigned char>& rgb,
                             const CPalette& palette)
{
    // A posted call can outlive its job, for instance when ShowPicture moves on before the event
    // loop delivers it. Such a call must not join or reset the newer worker below.
    if (generation != m_generation || m_state != PictureState::Rendering) return;
    if (m_worker.joinable()) m_worker.join(); // it has posted: it is ending
    m_job.reset();
    // The byte count must match exactly, because the copy below writes rgb.size() bytes into a
    // buffer of width * height * 3.
    if (rgb.empty() || width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) {
        m_state = PictureState::Failed;
        MakeRoomForFailure();
    } else {
        // False skips clearing the new image, as every byte is overwritten by the copy.
        m_played = wxImage(width, height, false);
        std::copy(rgb.begin(), rgb.end(), m_played.GetData());
        m_picture.palette = palette;
        m_state = PictureState::Ready;
    }
    m_scaled = wxNullBitmap;
    Refresh(false);
}

CSize CPictureWnd::FittedClientSize(const LoadedPicture& picture)
{
    // The limits depend on the full screen size, not on the work area that is used for
    // positioning. A zero extent is raised to 1 before fitting.
    const wxRect screen = ScreenOfMainWindow(false);
    return FitPictureSize(CSize{std::max(1, picture.width), std::max(1, picture.height)}, screen.GetWidth(),
                          screen.GetHeight());
}

HRESULT CPictureWnd::ShowPicture(IExe16Info* book, uint16_t number, const std::string& title)
{
    // Both must match, so the same number under a new title is loaded again. A failed picture's
    // number is kept as well, and asking for it again under the same title returns S_FALSE without
    // another attempt.
    if (number == m_shownNumber && Cp1252ToWx(title) == GetTitle()) return S_FALSE;
    FreePicture();
    m_book = platform::com::ComPtr<IExe16Info>(book);

    // Only headers are read here; the pixels are decoded or played by the worker.
    PictureProbe probe;
    const HRESULT hr = ProbePicture(m_book.Get(), number, probe);
    m_shownNumber = number;
    SetTitle(Cp1252ToWx(title));
    if (FAILED(hr)) {
        // The window stays and says so; the owner keeps it and its setting.
        m_state = PictureState::Failed;
        MakeRoomForFailure();
        Refresh();
        if (!IsShown()) ShowWithoutActivating();
        return hr;
    }
    // JPEGs are reported as the DIB kind too; past this point the kind only separates metafiles
    // from pictures with pixels of their own.
    m_picture.kind = probe.source == PictureSource::Metafile ? kPictureKindMetafile : kPictureKindDib;
    m_picture.width = probe.width;
    m_picture.height = probe.height;
    if (probe.source == PictureSource::Metafile) {
        m_picture.header = probe.header;
        // Copied, not moved, because the same bytes are moved into the worker below.
        m_picture.placeable = probe.bytes;
    }
    FitWindowToPicture();
    // The fitted size is passed rather than the window's actual one; if the user resizes the
    // window, the played image is stretched and the metafile is not played again.
    StartRender(FittedClientSize(m_picture), probe.source, std::move(probe.bytes));
    Refresh();
    if (!IsShown()) ShowWithoutActivating();
    return S_OK;
}

void CPictureWnd::FitWindowToPicture()
{
    const CSize client = FittedClientSize(m_picture);

    // Keep the bottom-right corner; the frame around the client area stays as it is.
    const wxRect outer = GetRect();
    // Frame and title bar take the difference between outer and client size. With the right edge
    // at 800, a client width of 336 and 8 pixels of decoration, left becomes 800 - 336 - 8 = 456.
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

void CPictureWnd::MakeRoomForFailure()
{
    wxClientDC dc(this);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize extent = dc.GetTextExtent(kNotDrawnText);
    const wxSize client = GetClientSize();
    // Leaves one text height of margin on each side: a text of 200 x 16 asks for at least 232 x
    // 48. A client area that is already larger keeps its size.
    const wxSize wanted(std::max(client.x, extent.x + 2 * extent.y), std::max(client.y, 3 * extent.y));
    if (wanted == client) return;
    SetClientSize(wanted);
    // Kept on the screen of the main window.
    const wxRect area = ScreenOfMainWindow(true);
    const wxRect outer = GetRect();
    RECT rect{outer.GetLeft(), outer.GetTop(), outer.GetRight() + 1, outer.GetBottom() + 1};
    RECT bounds{area.GetLeft(), area.GetTop(), area.GetRight() + 1, area.GetBottom() + 1};
    // The window grew to the right and downwards, so it may now stick out of the work area; only
    // its position is corrected afterwards.
    MoveRectIntoRect(rect, bounds);
    Move(rect.left, rect.top);
}

wxImage CPictureWnd::RenderPicture(const wxSize& size) const
{
    if (size.x <= 0 || size.y <= 0 || m_state != PictureState::Ready || !m_played.IsOk()) return wxImage();
    // Scaling starts from m_played each time, so repeated resizing does not add up losses.
    return m_played.GetSize() == size ? m_played : m_played.Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
}

void CPictureWnd::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(GetBackgroundColour());
    dc.Clear();
    const wxSize client = GetClientSize();
    if (m_state == PictureState::Rendering || m_state == PictureState::Failed) {
        // The placeholder of a picture still on its way, or the word that it could not be drawn.
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        const wxString text = m_state == PictureState::Rendering ? kDrawingText : kNotDrawnText;
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, std::max(0, (client.x - extent.x) / 2), std::max(0, (client.y - extent.y) / 2));
        return;
    }
    // Rescales only when the cached bitmap is missing or was made for another client size.
    // OnRendered and FreePicture clear the cache, since a new picture could have the same size as
    // the old one.
    if (!m_scaled.IsOk() || m_scaled.GetSize() != client) {
        const wxImage image = RenderPicture(client);
        m_scaled = image.IsOk() ? wxBitmap(image) : wxNullBitmap;
    }
    if (m_scaled.IsOk()) dc.DrawBitmap(m_scaled, 0, 0, false);
}

void CPictureWnd::CopyToClipboard()
{
    if (m_picture.kind == kPictureKindNone) return;
    // A metafile at the client size; a JPEG or bitmap as decoded (its own size unless it had to
    // be reduced to the kept bound).
    const wxSize decoded = m_played.IsOk() ? m_played.GetSize() : wxSize();
    wxImage image = RenderPicture(m_picture.kind == kPictureKindMetafile ? GetClientSize() : decoded);
    wxClipboard& clipboard = Clipboard();
    if (!clipboard.Open()) {
        if (m_picture.kind == kPictureKindMetafile)
            platform::ui::MessageBoxId(kClipboardBusyString, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        else
            wxBell();
        return;
    }
    clipboard.Clear();
    // The clipboard takes ownership of the data object, so it is not deleted here; for an invalid
    // image the short circuit means none is created.
    const bool placed = image.IsOk() && clipboard.SetData(new wxBitmapDataObject(wxBitmap(image)));
    clipboard.Close();
    if (!placed && m_picture.kind == kPictureKindDib) wxBell();
}

void CPictureWnd::ResetScaling()
{
    m_scaleX = 100;
    m_scaleY = 100;
    // Fitting changes only the window; the decoded image is kept and no new worker is started.
    if (m_picture.kind != kPictureKindNone) FitWindowToPicture();
}

void CPictureWnd::OnContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    menu.Append(kPictureCopyCommand, StringOr(kCopyImageString, "&Copy image..."));
    menu.Append(kPictureResetScalingCommand, StringOr(kResetScalingString, "R&eset Picture Scaling"));
    // Returns once the menu is closed, so the menu can live on the stack; a chosen item arrives in
    // OnCommand.
    PopupMenu(&menu);
}

void CPictureWnd::OnCommand(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case kPictureCopyCommand: CopyToClipboard(); break;
    case kPictureResetScalingCommand: ResetScaling(); break;
    // Commands of other ids are passed on to the next handler.
    default: event.Skip(); break;
    }
}

bool CPictureWnd::Destroy()
{
    // Runs on each call, even a repeated one, so no worker is left that could post to a window
    // about to be deleted.
    StopRender();
    if (!m_closing) {
        // Set before the owner is told, so that an owner calling Destroy again from
        // PictureWindowClosed does not save or notify twice. The placement is read first, while
        // the window still exists.
        m_closing = true;
        GetUiHost().WriteWindowPlacement(kPlacementSection, kPlacementEntry, GetPlacement());
        if (m_owner != nullptr) m_owner->PictureWindowClosed();
        m_book.Reset();
    }
    return wxFrame::Destroy();
}
