// The wx windows of a download run: the progress dialog with its advertisement panel and the
// options dialog, on the user-interface thread. The run's worker reaches them only through the
// run view, which hands every request to that thread.
#pragma once

#include "update/downloader/DownloadOptionsDlg.h"
#include "update/downloader/RunView.h"

#include <functional>

class wxDialog;
class wxWindow;

// Installs the wx run view as the Downloader's window of a run (used when a wx application runs).
void UseWxRunView();

// Shows the options dialog modally on this (the user-interface) thread; its choice.
DownloadOptionsDlg::Choice ShowDownloadOptions(DownloadOptionsDlg& rules, wxWindow* parent = nullptr);

// Called with each progress or options dialog once it is shown (tests look at and press them).
void SetRunWindowShownHook(std::function<void(wxDialog*)> hook);
