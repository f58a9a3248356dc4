/*
 * Start-up check that compares its arguments and keeps no state.
 */
#include "libs/cfgtables/CfgTables.h"

BOOL InitCfgTables(int a, int b, int c) { return a == 0 && b == 0 && c == 0 ? TRUE : FALSE; }
