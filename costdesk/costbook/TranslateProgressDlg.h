// The rules of the "Translating..." dialog in which a costbook compile runs: it owns one engine,
// starts it when the dialog opens, advances it one step per timer tick, shows the stage and the
// counters, and at the end reports the outcome and offers the error listing. The window
// (TranslateProgressDlgWx) only shows what these rules decide; tests drive them without a display.
#pragma once

#include "costdesk/costbook/CostBookImport.h"

#include <functional>
#include <string>

class CTranslateProgressDlg {
public:
    // Resource, control and timer ids of the dialog.
    enum : int {
        IDD = 127,
        IDC_PROGRESS = 219,
        IDC_STAGE = 1089,
        IDC_RECORDS = 146,
        IDC_ERRORS = 270,
        IDC_SKUS = 1088,
        IDC_CANCEL = 2,
        kTimerId = 12,
        kTimerPeriodMs = 10,
    };
    enum class Tick { Running, Busy, Finished };

    // What the value controls show.
    struct Display {
        std::string stage;
        std::string records;
        std::string errors;
        std::string skus;
        int progress = 0;
    };

    // Opens the error listing; true when the viewer started.
    using ListingOpener = std::function<bool(const std::string& path)>;

    CTranslateProgressDlg();

    CCostBookImport& Engine() { return m_engine; }
    const CCostBookImport& Engine() const { return m_engine; }
    // The desktop's opener unless replaced (tests record instead).
    void SetListingOpener(ListingOpener opener) { m_opener = std::move(opener); }

    // The dialog's opening: starts the engine; false when the run was abandoned (the dialog then
    // ends with IDCANCEL and no step runs).
    bool Begin();
    // One timer tick. Busy: a step is running (a message box inside it delivered this tick) and
    // nothing was done. Finished: the closing message was shown (and the listing opened on Yes);
    // the dialog ends with IDOK and the timer stops.
    Tick OnTimer();
    // Cancel: aborts the engine; the dialog ends with IDCANCEL without a closing message.
    void OnCancel();

    const Display& GetDisplay() const { return m_display; }
    // IDOK, IDCANCEL, or 0 while running.
    int GetResult() const { return m_result; }

private:
    void UpdateDisplay();
    void ShowClosingMessage();

    CCostBookImport m_engine;
    ListingOpener m_opener;
    Display m_display;
    int m_result = 0;
};
