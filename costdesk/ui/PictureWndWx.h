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
// child process that is stopped after the host's picture time bound (MetafileWx.h); a picture
// that does not play in time fails like a picture no loader can read. Paints and copies draw that
// image, scaled when the client size has changed since; libwmf never runs on this thread.
#pragma once

#include "costdesk/ui/PictureLoader.h"
#include "costdesk/ui/ContextHelp.h"

#include <wx/frame.h>
#include <wx/image.h>

#include <string>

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
    // The three loaders in turn; a metafile counts as read only once it has played in time.
    HRESULT LoadAndPlay(uint16_t number, LoadedPicture& picture, wxImage& played);
    void FitWindowToPicture();
    void FreePicture();
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCommand(wxCommandEvent& event);

    platform::com::ComPtr<IExe16Info> m_book;
    std::string m_name;
    LoadedPicture m_picture;
    wxImage m_played; // a metafile picture as played when it was shown
    IPictureWindowOwner* m_owner;
    int32_t m_scaleX = 100, m_scaleY = 100;
    uint16_t m_shownNumber = 0;
    bool m_closing = false;
};
