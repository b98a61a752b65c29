#include "platform/dialogs/DialogStep.h"

#include "platform/process/Process.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace corvane::dialogs {
namespace {

class HelperDialogStep final : public DialogStep {
public:
    explicit HelperDialogStep(std::string helperPath) : helper(std::move(helperPath)) {}

    DialogOutcome OpenFile(const FileDialogRequest& request, std::string& path) override
    {
        return RunFileDialog("open", request, path);
    }

    DialogOutcome SaveFile(const FileDialogRequest& request, std::string& path) override
    {
        return RunFileDialog("save", request, path);
    }

    void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override
    {
        if (helper.empty())
            return;
        process::RunAndCapture(helper, {"message", "--title", caption, "--text", text, "--icon",
                                        icon == MessageIcon::Warning ? "warning" : "information"});
    }

private:
    DialogOutcome RunFileDialog(const char* kind, const FileDialogRequest& request, std::string& path)
    {
        path.clear();
        if (helper.empty())
            return DialogOutcome::Failed;
        std::vector<std::string> arguments{kind,
                                           "--title",
                                           request.title,
                                           "--filter-name",
                                           request.filterName,
                                           "--filter-pattern",
                                           request.filterPattern,
                                           "--default-suffix",
                                           request.defaultExtension};
        if (request.ownerWindow) {
            char id[32];
            std::snprintf(id, sizeof id, "%llu",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(request.ownerWindow)));
            arguments.push_back("--parent");
            arguments.push_back(id);
        }
        const process::RunResult run = process::RunAndCapture(helper, arguments);
        if (!run.ran || !run.exited)
            return DialogOutcome::Failed;
        if (run.exitCode == 1)
            return DialogOutcome::Cancelled;
        if (run.exitCode != 0)
            return DialogOutcome::Failed;
        // The path ends at its NUL; a path that is cut off is no path.
        const size_t end = run.output.find('\0');
        if (end == std::string::npos)
            return DialogOutcome::Failed;
        path = run.output.substr(0, end);
        return DialogOutcome::Chosen;
    }

    std::string helper;
};

} // namespace

std::unique_ptr<DialogStep> MakeHelperDialogStep(std::string helperPath)
{
    return std::make_unique<HelperDialogStep>(std::move(helperPath));
}

} // namespace corvane::dialogs
