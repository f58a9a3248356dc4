// Made-up estimates of any size for benchmarks, tests and the sample estimate: cost lines with
// plausible crafts, units and prices, a text line every eight lines and a subtotal marker every
// fifty, all from one seed so the same arguments give the same estimate.
#pragma once

#include "costdesk/estimate/EstimateDoc.h"

#include <cstdint>
#include <memory>

// A new estimate (with its totals section) holding the given number of cost lines, or as many
// as an estimate holds (about 57,000); recalculated once, not modified.
std::unique_ptr<CEstimateDoc> GenerateEstimate(int costLines, uint32_t seed);
