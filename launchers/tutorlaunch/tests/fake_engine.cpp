// A stand-in tutorial engine: writes its process id and arguments (one a line) to the file
// FAKE_ENGINE_RECORD names, opens a window titled by -title after -delay milliseconds, and ends
// -life milliseconds after it started.
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

class FakeEngine : public wxApp {
public:
    bool OnInit() override
    {
        wxString title = "StartDemo";
        long delay = 500, life = 5000;
        for (int i = 1; i < argc; ++i) {
            if (argv[i] == "-title" && i + 1 < argc) title = argv[++i];
            else if (argv[i] == "-delay" && i + 1 < argc) argv[++i].ToLong(&delay);
            else if (argv[i] == "-life" && i + 1 < argc) argv[++i].ToLong(&life);
        }
        if (const char* record = std::getenv("FAKE_ENGINE_RECORD")) {
            if (std::FILE* out = std::fopen(record, "w")) {
                std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
                for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i].utf8_str().data());
                std::fclose(out);
            }
        }
        m_show.Bind(wxEVT_TIMER, [title](wxTimerEvent&) {
            auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(300, 200));
            frame->Show();
        });
        m_end.Bind(wxEVT_TIMER, [](wxTimerEvent&) { std::exit(0); });
        m_show.StartOnce(static_cast<int>(delay));
        m_end.StartOnce(static_cast<int>(life));
        SetExitOnFrameDelete(false);
        return true;
    }

private:
    wxTimer m_show, m_end;
};

wxIMPLEMENT_APP(FakeEngine);
