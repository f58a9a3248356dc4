// CostDesk, the estimating program.
#include "costdesk/app/EstimatorAppWx.h"

wxIMPLEMENT_APP(CEstimatorAppWx);
