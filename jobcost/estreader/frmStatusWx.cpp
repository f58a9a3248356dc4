#include "jobcost/estreader/frmStatusWx.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <cmath>

namespace estreader {

namespace {

// The gauge counts in whole steps; the bar's values are the transfer's step counts.
constexpr int kTwipsPerPixel = 15;

// The form lives on the window thread. A transfer run on another thread posts its changes there,
// in order; the form is reached only through the shared state the posted calls hold.
class StatusFormProgress : public TransferProgress {
public:
    void Show() override
    {
        OnWindowThread([](Form& f) {
            if (!f.window) f.window = new frmStatus();
            f.window->Show();
        });
    }
    void SetRange(float minimum, float maximum) override
    {
        OnWindowThread([minimum, maximum](Form& f) {
            f.minimum = minimum;
            if (f.window)
                f.window->pbrStatus()->SetRange(std::max(1, static_cast<int>(std::lround(maximum - minimum))));
        });
    }
    void SetValue(float value) override
    {
        OnWindowThread([value](Form& f) {
            if (f.window) f.window->pbrStatus()->SetValue(static_cast<int>(std::lround(value - f.minimum)));
        });
    }
    void SetCaption(const std::string& caption) override
    {
        OnWindowThread([caption](Form& f) {
            if (f.window) f.window->SetTitle(wxString(caption.c_str(), wxConvISO8859_1));
        });
    }
    void Close() override
    {
        OnWindowThread([](Form& f) {
            if (f.window) f.window->Destroy();
            f.window = nullptr;
        });
    }
    ~StatusFormProgress() override { Close(); }

private:
    struct Form {
        frmStatus* window = nullptr;
        float minimum = 0;
    };
    template <class Change>
    void OnWindowThread(Change change)
    {
        if (wxThread::IsMain())
            change(*m_form);
        else if (wxTheApp)
            wxTheApp->CallAfter([form = m_form, change] { change(*form); });
    }
    std::shared_ptr<Form> m_form = std::make_shared<Form>();
};

} // namespace

frmStatus::frmStatus()
    : wxFrame(nullptr, wxID_ANY, "Report Transfer Progress", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxFRAME_TOOL_WINDOW)
{
    // The designed inner area: 4680 by 420 twips.
    SetClientSize(4680 / kTwipsPerPixel, 420 / kTwipsPerPixel);
    m_bar = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), GetClientSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
    Bind(wxEVT_SIZE, &frmStatus::OnResize, this);
}

void frmStatus::OnResize(wxSizeEvent& event)
{
    // The bar fills the form: top and left at the inner area's origin, the inner width and height.
    const wxSize inner = GetClientSize();
    m_bar->SetSize(0, 0, inner.GetWidth(), inner.GetHeight());
    event.Skip();
}

std::unique_ptr<TransferProgress> MakeStatusForm()
{
    if (!wxTheApp) return nullptr;
    return std::make_unique<StatusFormProgress>();
}

} // namespace estreader
