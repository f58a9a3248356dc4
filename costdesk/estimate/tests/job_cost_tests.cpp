#include "EstimateFileSupport.h"
