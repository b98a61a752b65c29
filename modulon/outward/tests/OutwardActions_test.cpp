#include "modulon/outward/OutwardActions.h"

#include "modulon/outward/tests/OutwardTestDoubles.h"

#include <gtest/gtest.h>

using namespace corvane::modulon;
using namespace corvane::testing::outward;
using namespace corvane::testing;

namespace {

std::string Str(const CVUnicodeString& text) { return text.ToUtf8().CStr(); }

TEST(OutwardActions, DialogHelperBesideTheManagerElseInTheInstallation)
{
    TemporarySettings settings;
    TestManager manager;
    TempDir beside, installed;
    manager.managerPath = beside / "Modulon64.so";
    EXPECT_EQ(Str(FindDialogHelper(manager, settings.access)), "");

    settings.SetWide("Common", "Install Path 64", std::u16string(installed.str().begin(), installed.str().end()));
    CopyProgram(FIXTURE_STOWDECK, installed / "corvane-dialog");
    EXPECT_EQ(Str(FindDialogHelper(manager, settings.access)), installed / "corvane-dialog");
    CopyProgram(FIXTURE_STOWDECK, beside / "corvane-dialog");
    EXPECT_EQ(Str(FindDialogHelper(manager, settings.access)), beside / "corvane-dialog");
}

// A relative installation folder would name a program below whatever folder
// the host happens to be in.
TEST(OutwardActions, RelativeInstallFolderIsNoFolder)
{
    TemporarySettings settings;
    TestManager manager;
    TempDir beside, current;
    manager.managerPath = beside / "Modulon64.so";
    std::filesystem::create_directory(current / "installed");
    CopyProgram(FIXTURE_STOWDECK, current / "installed/corvane-dialog");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current.str());
    settings.SetWide("Common", "Install Path 64", u"installed");
    const std::string found = Str(FindDialogHelper(manager, settings.access));
    std::filesystem::current_path(before);
    EXPECT_EQ(found, "");
}

TEST(OutwardActions, PresetSaverHoldsTheManagerUntilItsLastRelease)
{
    TemporarySettings settings;
    TestManager manager;
    OutwardActions actions(manager, std::make_shared<ScriptedDialogs>());

    PresetManager counting;
    IModulon3* managerInterface = &counting;
    IPresetSaver2* saver = actions.CreatePresetSaver(managerInterface, "Corvane Lettrix", 1);
    ASSERT_NE(saver, nullptr);
    EXPECT_EQ(counting.references, 2u);
    void* again = nullptr;
    EXPECT_EQ(saver->QueryInterface(IID_IPresetSaver2, &again), S_OK);
    EXPECT_EQ(saver->Release(), 1u);
    EXPECT_EQ(saver->Release(), 0u);
    EXPECT_EQ(counting.references, 1u);
}

} // namespace
