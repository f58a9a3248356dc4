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
// Every picture is decoded off the window thread. Where it is shown only its header is read
// (PictureLoader.h: a picture past the pixel bound is refused there), and the window is fitted
// to it; a worker thread of the window then plays a metafile, at the fitted client size, in a
// child process it stops after the host's picture time bound (MetafileWx.h), or decodes a JPEG or
// a bitmap within the decoder's bounds. The window never waits for it: until the worker posts the
// prepared pixels back to the window thread the window shows a placeholder, and a picture that
// cannot be read, decoded or played says so in the window, which stays. Paints and copies draw
// the prepared image, scaled to the client size once per size; libwmf and the decoders never run
// in the window thread, and the worker touches no window.
#pragma once

#include "costdesk/ui/PictureLoader.h"
#include "costdesk/ui/ContextHelp.h"

#include <wx/bitmap.h>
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
    Rendering, // the picture is being decoded or played; the window shows a placeholder
    Ready,     // the picture is shown
    Failed,    // the picture could not be read, decoded or played; the window says so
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

    // 0 when the picture is being shown (decoded or played off this thread); 1 when that number
    // is already shown under that title; else the failure of the last loader, and the window
    // stays and says that the picture could not be drawn.
    HRESULT ShowPicture(IExe16Info* book, uint16_t number, const std::string& title);

    // Saves the placement and tells the owner, once, then destroys the window; the toolkit
    // deletes the object afterwards.
    bool Destroy() override;

    // Puts the picture on the clipboard as a bitmap; nothing without a picture. A clipboard that
    // cannot be opened gives message 121 (metafile) or a beep (DIB).
    virtual void CopyToClipboard();
    // Scale pair 100, 100 and the window fitted again.
    void ResetScaling();

    // The picture drawn at a size: the played metafile or the decoded picture stretched to fill
    // it; an invalid image while it is not ready.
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
    void FitWindowToPicture();
    // Grows the client area, when it is smaller, to show the text of a picture that failed whole.
    void MakeRoomForFailure();
    void FreePicture();
    // Starts playing the shown metafile at the fitted client size, or decoding the shown JPEG or
    // bitmap, on a worker thread.
    void StartRender(const CSize& client, PictureSource source, std::vector<uint8_t> bytes);
    // The worker's result, on the window thread; a result of an earlier picture is dropped.
    void OnRendered(unsigned generation, int width, int height, const std::vector<unsigned char>& rgb,
                    const CPalette& palette);
    // Tells the worker its picture is no longer wanted and lets it end (at once: it stops its child).
    void StopRender();
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCommand(wxCommandEvent& event);

    platform::com::ComPtr<IExe16Info> m_book;
    std::string m_name;
    LoadedPicture m_picture;
    wxImage m_played; // a metafile as played at its client size; a JPEG or bitmap as decoded
    wxBitmap m_scaled; // m_played at the client size it was last painted at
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
