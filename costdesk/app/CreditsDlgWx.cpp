/*
 * Shows the credits dialog: it draws the whole script once into a tall bitmap, then lets an
 * animator scroll that over a part of the background picture. The first paint starts the animator.
 * Its thread leaves each frame in a mailbox shared with the dialog and queues an event, and the
 * dialog's own thread turns the frame into a bitmap and repaints the rectangle. The mailbox mutex
 * guards everything the two threads exchange, and closing cuts the link before the thread is
 * joined.
 */
#include "costdesk/app/CreditsDlgWx.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <mutex>

namespace {

constexpr int kPictureWidth = 343, kPictureHeight = 300;

PixelImage ToPixels(const wxImage& image)
{
    PixelImage out(image.GetWidth(), image.GetHeight());
    const unsigned char* p = image.GetData();
    for (size_t i = 0; i < out.pixels.size(); ++i, p += 3) out.pixels[i] = RGB(p[0], p[1], p[2]);
    return out;
}

wxImage ToImage(const PixelImage& pixels)
{
    // The false skips clearing the image, since the loop below writes each byte.
    wxImage image(pixels.width, pixels.height, false);
    unsigned char* p = image.GetData();
    for (COLORREF c : pixels.pixels) {
        *p++ = static_cast<unsigned char>(GetRValue(c));
        *p++ = static_cast<unsigned char>(GetGValue(c));
        *p++ = static_cast<unsigned char>(GetBValue(c));
    }
    return image;
}

// The picture: a soft gradient with the close button painted at the bottom right.
wxBitmap MakePicture()
{
    PixelImage pixels(kPictureWidth, kPictureHeight);
    FillHorizontalGradient(pixels, RGB(180, 196, 228), RGB(255, 255, 255), {0, 0, kPictureWidth, kPictureHeight});
    wxBitmap bitmap(ToImage(pixels));
    wxMemoryDC dc(bitmap);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(wxColour(212, 208, 200)));
    // The edges are inclusive, hence the + 1: 332 - 239 + 1 = 94 wide and 24 high, the area
    // InCloseArea tests.
    dc.DrawRectangle(239, 267, 332 - 239 + 1, 290 - 267 + 1);
    dc.SetFont(wxFont(wxFontInfo(10).FaceName("Liberation Sans")));
    dc.DrawLabel("Close", wxRect(239, 267, 94, 24), wxALIGN_CENTER);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

} // namespace

// Held by shared pointer from both the dialog and the poster, so the poster can still lock it
// while the dialog is being destroyed.
struct CCreditsDialog::Mailbox {
    std::mutex mutex;
    wxEvtHandler* target = nullptr; // null once the dialog goes
    PixelImage frame;
    bool pending = false;
};

// The order is the script's font index: a line starting "02:" is drawn with the third entry, 32
// pixels high.
std::vector<wxFont> CCreditsDialog::CreditFonts()
{
    struct Spec {
        const char* face;
        int height;
        wxFontWeight weight;
    } const specs[] = {{"Liberation Sans", 18, wxFONTWEIGHT_SEMIBOLD},
                       {"Liberation Sans", 22, wxFONTWEIGHT_BOLD},
                       {"Liberation Serif", 32, wxFONTWEIGHT_HEAVY},
                       {"Liberation Sans", 14, wxFONTWEIGHT_LIGHT}};
    std::vector<wxFont> fonts;
    for (const Spec& s : specs) {
        // Smoothing is off because the mask copies any pixel that is not white; grey edges would
        // show as a fringe over the gradient.
        wxFont font(wxFontInfo(wxSize(0, s.height)).FaceName(s.face).Weight(s.weight).AntiAliased(false));
        fonts.push_back(font);
    }
    return fonts;
}

CCreditsDialog::CCreditsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_picture(MakePicture()), m_mailbox(std::make_shared<Mailbox>())
{
    // wxAutoBufferedPaintDC requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(kPictureWidth, kPictureHeight);
    m_mailbox->target = this;
    Bind(wxEVT_PAINT, &CCreditsDialog::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CCreditsDialog::OnLeftDown, this);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        // The window has no border, so its corner is the mouse's screen position less the grab
        // point. Grabbed at (20, 30) and now at screen (125, 130), it moves to (105, 100).
        if (HasCapture() && e.LeftIsDown()) Move(ClientToScreen(e.GetPosition()) - m_dragOffset);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        if (HasCapture()) ReleaseMouse();
    });
    // wxWidgets expects a window that captures the mouse to handle this event, even with nothing
    // to undo.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    // The screen has no buttons: Escape closes it, as Cancel would. Without controls the window
    // itself must hold the focus for keys to reach it.
    SetCanFocus(true);
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& e) {
        e.Skip();
        SetFocus();
    });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers()) Finish(wxID_CANCEL);
        else e.Skip();
    });
    Bind(wxEVT_THREAD, [this](wxThreadEvent&) { OnFrame(); });
}

CCreditsDialog::~CCreditsDialog()
{
    {
        std::lock_guard lock(m_mailbox->mutex);
        // Cleared before the stop, so a frame posted meanwhile queues no event to a dying dialog.
        // The lock must be gone before Stop joins, or a worker waiting for it in the poster would
        // deadlock.
        m_mailbox->target = nullptr;
    }
    if (m_animator) m_animator->Stop();
}

void CCreditsDialog::StartCredits()
{
    const int width = kRight - kLeft, height = kBottom - kTop;
    credits::Script script = credits::ProgramCredits(height);
    std::vector<wxFont> fonts = CreditFonts();
    std::vector<int> lineHeights;
    // A memory DC needs a bitmap selected before it can measure text.
    wxBitmap probe(1, 1);
    wxMemoryDC measure(probe);
    for (const wxFont& f : fonts) {
        measure.SetFont(f);
        lineHeights.push_back(measure.GetTextExtent("Wy").y);
    }
    // The program has no bitmap lines: none can be found.
    auto noBitmap = [](const std::string&) { return -1; };
    const int total = credits::TotalHeight(script.Lines(), lineHeights, noBitmap);
    if (total <= 0) return;

    wxBitmap tall(width, total);
    wxMemoryDC dc(tall);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(fonts[0]);
    int lineHeight = lineHeights[0], y = 0;
    // Follows the same height rules as TotalHeight, so y ends at total and the last line fits the
    // bitmap.
    for (const std::string& text : script.Lines()) {
        credits::Line line = credits::ParseLine(text);
        if (line.kind == credits::Line::space) {
            y += line.value;
        } else if (line.kind == credits::Line::textLine) {
            if (line.font >= 0 && line.font < static_cast<int>(fonts.size())) {
                dc.SetFont(fonts[line.font]);
                lineHeight = lineHeights[line.font];
            }
            dc.DrawLabel(wxString::FromUTF8(line.text), wxRect(0, y, width, lineHeight), wxALIGN_CENTER_HORIZONTAL);
            y += lineHeight;
        }
    }
    // The bitmap has to leave the DC before it is converted to an image.
    dc.SelectObject(wxNullBitmap);

    PixelImage background = ToPixels(m_picture.ConvertToImage().GetSubImage(wxRect(kLeft, kTop, width, height)));
    std::shared_ptr<Mailbox> mailbox = m_mailbox;
    // Runs on the animator's thread: keeps the newest frame and queues one event for it.
    auto post = [mailbox](PixelImage frame) {
        std::lock_guard lock(mailbox->mutex);
        mailbox->frame = std::move(frame);
        // At most one event is outstanding: if three frames arrive before the dialog reacts, it
        // gets one event and shows the third.
        if (mailbox->target && !mailbox->pending) {
            mailbox->pending = true;
            mailbox->target->QueueEvent(new wxThreadEvent());
        }
    };
    m_animator = std::make_unique<credits::Animator>(std::move(background), ToPixels(tall.ConvertToImage()), post);
    m_animator->SetDelay(30);
    m_animator->SetScrollStep(1);
    m_animator->Start();
}

void CCreditsDialog::OnFrame()
{
    PixelImage frame;
    {
        std::lock_guard lock(m_mailbox->mutex);
        frame = std::move(m_mailbox->frame);
        // Reset under the same lock that takes the frame, so the next post queues a new event.
        m_mailbox->pending = false;
    }
    if (frame.width == 0) return;
    m_frame = wxBitmap(ToImage(frame));
    ++m_framesShown;
    RefreshRect(wxRect(kLeft, kTop, kRight - kLeft, kBottom - kTop), false);
}

void CCreditsDialog::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.DrawBitmap(m_picture, 0, 0);
    if (m_frame.IsOk()) dc.DrawBitmap(m_frame, kLeft, kTop);
    // Started after the picture is drawn. m_animator stays null if there was nothing to scroll,
    // and the next paint tries again.
    if (!m_animator) StartCredits();
}

void CCreditsDialog::Finish(int result)
{
    // EndModal is valid just for a dialog run modally; a modeless one is hidden and keeps the
    // result as its return code.
    if (IsModal()) EndModal(result);
    else {
        SetReturnCode(result);
        Hide();
    }
}

void CCreditsDialog::OnLeftDown(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    if (credits::InCloseArea(p.x, p.y)) {
        Finish(wxID_OK);
        return;
    }
    // Anywhere else drags the window.
    m_dragOffset = p;
    CaptureMouse();
}
