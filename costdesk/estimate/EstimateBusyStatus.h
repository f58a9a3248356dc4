// Status text for the lifetime of a long operation of an estimate, with the wait cursor.
#pragma once

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/paragraphs/DocumentServices.h"

class CBusyStatus {
public:
    explicit CBusyStatus(unsigned id) { DocumentServices().SetStatusText(LoadEstimateString(id)); }
    ~CBusyStatus() { DocumentServices().SetStatusText(LoadEstimateString(CEstimateDoc::IDS_IDLE)); }
    CBusyStatus(const CBusyStatus&) = delete;
    CBusyStatus& operator=(const CBusyStatus&) = delete;

private:
    CWaitCursor m_wait;
};
