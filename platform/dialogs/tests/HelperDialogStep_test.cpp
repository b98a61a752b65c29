#include "platform/dialogs/DialogStep.h"
#include "platform/process/Process.h"
#include "platform/process/tests/ProcessTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

dialogs::FileDialogRequest PresetRequest()
{
    dialogs::FileDialogRequest request;
    request.title = "Save Preset";
    request.filterName = "Preset Files (*.cveffect)";
    request.filterPattern = "*.cveffect";
    request.defaultExtension = "cveffect";
    return request;
}

TEST(HelperDialogStep, PassesTheRequestAndReadsTheOutcome)
{
    TempDir temp;
    const std::string log = temp / "log";
    ScopedEnv logEnv("FIXTURE_DIALOG_LOG", log);
    auto step = dialogs::MakeHelperDialogStep(FIXTURE_DIALOG_HELPER);

    struct Case {
        const char* output;
        const char* exit;
        dialogs::DialogOutcome outcome;
        std::string path;
    } cases[] = {
        {"/tmp/a b\n\xC3\xA9.cveffect\\0", "0", dialogs::DialogOutcome::Chosen, "/tmp/a b\n\xC3\xA9.cveffect"},
        {"", "1", dialogs::DialogOutcome::Cancelled, ""},
        {"/tmp/cut-off", "0", dialogs::DialogOutcome::Failed, ""}, // no NUL: not a whole path
        {"", "2", dialogs::DialogOutcome::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ScopedEnv output("FIXTURE_DIALOG_OUTPUT", c.output);
        ScopedEnv exitCode("FIXTURE_DIALOG_EXIT", c.exit);
        std::string path = "stale";
        EXPECT_EQ(step->SaveFile(PresetRequest(), path), c.outcome);
        EXPECT_EQ(path, c.path);
    }
    std::filesystem::remove(log);

    ScopedEnv output("FIXTURE_DIALOG_OUTPUT", "/x\\0");
    ScopedEnv exitCode("FIXTURE_DIALOG_EXIT", "0");
    dialogs::FileDialogRequest request = PresetRequest();
    request.title = "Load Preset";
    request.ownerWindow = reinterpret_cast<void*>(uintptr_t{0x3a00007});
    std::string path;
    EXPECT_EQ(step->OpenFile(request, path), dialogs::DialogOutcome::Chosen);
    step->ShowMessage("Preset load error", "Sorry, can't open the preset specified.", dialogs::MessageIcon::Warning);
    EXPECT_EQ(
        ReadFile(log),
        "open\n--title\nLoad Preset\n--filter-name\nPreset Files (*.cveffect)\n--filter-pattern\n*.cveffect\n"
        "--default-suffix\ncveffect\n--parent\n60817415\n"
        "message\n--title\nPreset load error\n--text\nSorry, can't open the preset specified.\n--icon\nwarning\n");
}

TEST(HelperDialogStep, MissingHelperIsAFailureNotACancel)
{
    auto step = dialogs::MakeHelperDialogStep("/nonexistent/corvane-dialog");
    std::string path;
    EXPECT_EQ(step->OpenFile(PresetRequest(), path), dialogs::DialogOutcome::Failed);
    EXPECT_EQ(dialogs::MakeHelperDialogStep("")->SaveFile(PresetRequest(), path), dialogs::DialogOutcome::Failed);
}

TEST(DialogHelperProgram, RefusesUnknownRequestsWithoutShowingAnything)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"paint"}, {"open", "--title"}, {"save", "title", "x"}}) {
        const process::RunResult run = process::RunAndCapture(DIALOG_HELPER, arguments);
        ASSERT_TRUE(run.ran);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.empty());
    }
}

} // namespace
