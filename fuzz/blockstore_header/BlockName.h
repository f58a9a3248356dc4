// The block the target plants and its seeds describe.
#pragma once

constexpr char kFuzzBlockName[] = "FuzzBlock";
constexpr char kFuzzBlockMutex[] = "MUTEX_FuzzBlock";
