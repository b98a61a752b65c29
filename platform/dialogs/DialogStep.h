// Modal file dialogs and message boxes for code that lives inside a host
// application's process. That code must not start a GUI toolkit there, so
// the real dialogs are shown by our helper program "corvane-dialog" in a
// process of its own; tests put a double of their own in its place.
#pragma once

#include <memory>
#include <string>

namespace corvane::dialogs {

// Texts are UTF-8.
struct FileDialogRequest {
    std::string title;
    std::string filterName;       // e.g. "Preset Files (*.cveffect)"
    std::string filterPattern;    // e.g. "*.cveffect"
    std::string defaultExtension; // without the dot
    void* ownerWindow = nullptr;  // an X11 window id, or null
};

enum class DialogOutcome { Chosen, Cancelled, Failed };

enum class MessageIcon { Warning, Information };

class DialogStep {
public:
    virtual ~DialogStep() = default;
    // An existing file; path receives it (UTF-8) when Chosen.
    virtual DialogOutcome OpenFile(const FileDialogRequest& request, std::string& path) = 0;
    // A file to write, the user asked before an existing one is replaced.
    virtual DialogOutcome SaveFile(const FileDialogRequest& request, std::string& path) = 0;
    // Returns when the user closed the box (or it could not be shown).
    virtual void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

// The dialog helper's file name.
inline constexpr const char* kDialogHelperName = "corvane-dialog";

// Dialogs shown by the helper program at helperPath. Its protocol: the
// first argument names the dialog ("open", "save", "message"), options
// follow as "--name value" pairs; a chosen path is written to standard
// output followed by a NUL; exit status 0 chosen (or shown), 1 cancelled,
// anything else a failure.
std::unique_ptr<DialogStep> MakeHelperDialogStep(std::string helperPath);

} // namespace corvane::dialogs
