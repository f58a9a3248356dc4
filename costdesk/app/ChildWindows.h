// What the main frame and its status bar use of the two working windows. The estimate and
// costbook MDI child frames implement these (their own issues build them); the frame reaches
// the windows only through here.
#pragma once

#include "costdesk/app/EstimatorApp.h"
#include "costdesk/model/Adjustment.h"

#include <cstdint>
#include <string>

class wxAuiMDIChildFrame;

class CWorkingWindow {
public:
    virtual ~CWorkingWindow() = default;
    virtual wxAuiMDIChildFrame* GetFrameWindow() = 0;
    virtual CAppFrame* GetAppFrame() = 0;
    virtual uint32_t GetCurrentPage() const = 0;
    virtual uint32_t GetPageCount() const = 0;
    // The effective adjustments of the current paragraph (material, labor, equipment); false
    // when the window has no current paragraph.
    virtual bool GetCurrentAdjustments(CAdjustment& material, CAdjustment& labor, CAdjustment& equipment) const = 0;
    virtual void FocusView() = 0;
    // Menu hooks: the window's own update of a popup before it shows.
    virtual void OnInitMenuPopup() {}
};

class CEstimateWindow : public CWorkingWindow {
public:
    virtual void GoToEstimatePage() = 0;
    // Finds text in the estimate from its caret; false when nothing more was found.
    virtual bool FindText(const std::string& text, bool wholeWord, bool matchCase, bool backward) = 0;
    // Runs an estimate command (markup, percent changes, ...) as the estimate window's own.
    virtual void RunCommand(int id) = 0;
};

class CCostBookWindow : public CWorkingWindow {
public:
    virtual void ShowCostBookPane() = 0;
    virtual void ShowIndexPane() = 0;
    virtual void TurnToPage() = 0;
    virtual bool HasPicture() const = 0;
    virtual void ShowPictures() = 0;
    // The attached user costbook's title; empty when none is attached.
    virtual std::string GetUserBookTitle() const = 0;
};
