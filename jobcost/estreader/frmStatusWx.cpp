#include "jobcost/estreader/frmStatusWx.h"

#include <wx/app.h>

#include <cmath>

namespace estreader {

namespace {

// The gauge counts in whole steps; the bar's values are the transfer's step counts.
constexpr int kTwipsPerPixel = 15;

class StatusFormProgress : public TransferProgress {
public:
    void Show() override
    {
        if (!m_form) m_form = new frmStatus();
        m_form->Show();
    }
    void SetRange(float minimum, float maximum) override
    {
        m_minimum = minimum;
        if (m_form) m_form->pbrStatus()->SetRange(std::max(1, static_cast<int>(std::lround(maximum - minimum))));
    }
    void SetValue(float value) override
    {
        if (m_form) m_form->pbrStatus()->SetValue(static_cast<int>(std::lround(value - m_minimum)));
    }
    void SetCaption(const std::string& caption) override
    {
        if (m_form) m_form->SetTitle(wxString(caption.c_str(), wxConvISO8859_1));
    }
    void Close() override
    {
        if (m_form) m_form->Destroy();
        m_form = nullptr;
    }
    ~StatusFormProgress() override { Close(); }

private:
    frmStatus* m_form = nullptr;
    float m_minimum = 0;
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
