// Library initialisation of CfgTables.
#pragma once

#include "platform/base/base.h"

// TRUE only when all three arguments are 0; other arguments give FALSE.
BOOL InitCfgTables(int a, int b, int c);
