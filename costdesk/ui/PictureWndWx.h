// The floating window in which a costbook view shows the picture of the paragraph under the
// caret. It takes the picture out of the costbook's picture book (PictureLoader.h), sizes its
// client area to the picture within limits that depend on the main window's screen, paints it
// stretched to the client area, copies it to the clipboard on request, and keeps its placement
// from one run to the next (profile section "LastState", value "PictureWindowPlacement").
//
// GTK has no window menu to extend, so "&Copy image..." (0x100) and "R&eset Picture Scaling"
// (0x200) are offered on the window's context menu. GTK has no metafile clipboard format either:
// a metafile picture is copied as a bitmap of the client size, like a DIB.
//
// A metafile picture is played once, when it is shown, at the client size it is fitted to, by a
// child process that a worker thread of the window starts and waits for (MetafileWx.h); the
// child is stopped after the host's picture time bound, or as soon as the picture is no longer
// wanted. The window never waits for it: until the worker posts the prepared pixels back to the
// window thread the window shows a placeholder, and a picture that fails to play says so in the
// window. Paints and copies draw the played image, scaled when the client size has changed
// since; libwmf never runs in this process's window thread, and the worker touches no window.
#pragma once

#include "costdesk/ui/PictureLoader.h"
#include "costdesk/ui/ContextHelp.h"

#include <wx/frame.h>
#include <wx/image.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

constexpr int kPictureCopyCommand = 0x100;
constexpr int kPictureResetScalingCommand = 0x200;
constexpr unsigned kCopyImageString = 237;
constexpr unsigned kResetScalingString = 266;
constexpr unsigned kClipboardBusyString = 121;

// The view that owns the window; told when the window closes.
class IPictureWindowOwner {
public:
    virtual ~IPictureWindowOwner() = default;
    virtual void PictureWindowClosed() = 0;
};

// The clipboard the window copies to; null (the default) is wxTheClipboard.
class wxClipboard;
void SetPictureClipboard(wxClipboard* clipboard);

// Plays a metafile picture (its placeable bytes) at a pixel size within a time bound, on the
// window's worker thread; cancel turns true when the picture is no longer wanted. An invalid
// image when it fails. It must not touch a window.
using MetafileRenderer = std::function<wxImage(const std::vector<uint8_t>& block, int width, int height,
                                               uint32_t timeoutMs, const std::atomic<bool>& cancel)>;
// The renderer the windows use from now on; empty (the default) plays in a child process.
void SetMetafileRenderer(MetafileRenderer renderer);

enum class PictureState {
    None,      // nothing shown
    Rendering, // a metafile picture is being played; the window shows a placeholder
    Ready,     // the picture is shown
    Failed,    // the metafile picture did not play; the window says so
};

class CPictureWnd : public wxFrame {
public:
    // Scale pair 100, 100 when either value is 0.
    CPictureWnd(const std::string& name, IPictureWindowOwner* owner, int32_t scaleX, int32_t scaleY);
    ~CPictureWnd() override;

    // Without a main window (0, 0, 100, 100); else a 200 x 200 rectangle just above and left of
    // the main window's top-left corner, clear of its frame and scroll bars.
    static void GetDefaultRect(CRect& rect);

    // Makes the top-level tool window at the rectangle (screen coordinates), then applies a
    // saved placement, shown without activation.
    bool Create(const std::string& title, const CRect& rect);

    // 0 when the picture is shown; 1 when that number is already shown under that title; else
    // the failure of the last loader, after which the window is destroyed.
    HRESULT ShowPicture(IExe16Info* book, uint16_t number, const std::string& title);

    // Saves the placement and tells the owner, once, then destroys the window; the toolkit
    // deletes the object afterwards.
    bool Destroy() override;

    // Puts the picture on the clipboard as a bitmap; nothing without a picture. A clipboard that
    // cannot be opened gives message 121 (metafile) or a beep (DIB).
    virtual void CopyToClipboard();
    // Scale pair 100, 100 and the window fitted again.
    void ResetScaling();

    // The picture drawn at a size: the played metafile or the DIB stretched to fill it.
    wxImage RenderPicture(const wxSize& size) const;

    PictureKind GetPictureKind() const { return m_picture.kind; }
    PictureState GetPictureState() const { return m_state; }
    CSize GetPictureSize() const { return CSize{m_picture.width, m_picture.height}; }
    uint16_t GetShownNumber() const { return m_shownNumber; }
    int32_t GetScaleX() const { return m_scaleX; }
    int32_t GetScaleY() const { return m_scaleY; }
    IExe16Info* GetPictureBook() const { return m_book.Get(); }
    const std::string& GetPictureBookName() const { return m_name; }
    // Reads and stores the placement under "LastState"/"PictureWindowPlacement".
    WindowPlacement GetPlacement() const;
    void SetPlacement(const WindowPlacement& placement);

private:
    // The client size a picture is shown at on the main window's screen.
    static CSize FittedClientSize(const LoadedPicture& picture);
    // The three loaders in turn.
    HRESULT LoadPicture(uint16_t number, LoadedPicture& picture);
    void FitWindowToPicture();
    void FreePicture();
    // Starts playing the shown metafile at the fitted client size on a worker thread.
    void StartRender(const CSize& client);
    // The worker's result, on the window thread; a result of an earlier picture is dropped.
    void OnRendered(unsigned generation, int width, int height, const std::vector<unsigned char>& rgb);
    // Tells the worker its picture is no longer wanted and lets it end (at once: it stops its child).
    void StopRender();
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCommand(wxCommandEvent& event);

    platform::com::ComPtr<IExe16Info> m_book;
    std::string m_name;
    LoadedPicture m_picture;
    wxImage m_played; // a metafile picture as played when it was shown
    PictureState m_state = PictureState::None;
    // Shared with the worker: the window to post to (null once the window no longer wants it)
    // under the mutex, and the cancel flag the renderer watches.
    struct RenderJob;
    std::shared_ptr<RenderJob> m_job;
    std::thread m_worker;
    unsigned m_generation = 0;
    IPictureWindowOwner* m_owner;
    int32_t m_scaleX = 100, m_scaleY = 100;
    uint16_t m_shownNumber = 0;
    bool m_closing = false;
};
