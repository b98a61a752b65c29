// The host adapter written in C drives the built Modulon64.so and an effect
// library written in C, both copied into a temporary folder.
#include "tests/chost/RunProgram.h"
#include "tests/support/Hives.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(CHost, DrivesTheManagerAndAnEffectLibraryWrittenInC)
{
    corvane::testing::TempFolder folder;
    const fs::path manager = folder.path() / "Modulon64.so";
    fs::copy_file(MODULON_LIBRARY, manager);
    // "Corvane Chalk" is looked for beside the manager first.
    fs::copy_file(CHALK_LIBRARY, folder.path() / "Chalk64.so");
    setenv("CORVANE_SETTINGS_USER", (folder.path() / "user.db").c_str(), 1);
    setenv("CORVANE_SETTINGS_MACHINE", (folder.path() / "machine.db").c_str(), 1);
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    unsetenv("APPDATA");

    const corvane::testing::programs::ProgramResult run =
        corvane::testing::programs::RunProgram({C_HOST_PROGRAM, manager.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("c host: ok"), std::string::npos) << run.output;
}

} // namespace
