// A run folder for the real program, prepared as `make run` prepares one.
#pragma once

#include "cmake/TestEnv.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Points the program's run folder, data and registry at run and lets the run script fill it.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void PrepareRunFolder(const std::string& run)
{
    ::setenv("TOLVANE_RUN_FOLDER", run.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
    ::setenv("TOLVANE_REGISTRY", (run + "/registry").c_str(), 1);
    platform::process::Process prepare;
    ASSERT_TRUE(prepare.Start({TestEnv("RUN_COSTDESK_SCRIPT"), TestEnv("BUILD_FOLDER"), "--prepare-only"}));
    ASSERT_TRUE(prepare.Wait(60000));
    ASSERT_EQ(prepare.ExitCode(), 0);
}
