// Presets: an effect's parameter values saved to and loaded from "cveffect"
// files (XML) through the file dialogs, checked against a fresh effect of
// the same library and index.
#pragma once

#include "platform/dialogs/DialogStep.h"

#include "modulon/interfaces/ModulonInterfaces.h"

#include <atomic>
#include <memory>
#include <string>

namespace corvane::modulon {

// Writes the preset's file. The document goes to a temporary file beside
// the target first and replaces it only when complete, so a failed save
// leaves any earlier preset intact. A parameter of a type the file cannot
// hold ends the list.
bool WritePresetFile(const std::string& path, const EffectPreset& preset);

// Fills the preset from a file: the three texts, keyframed 0 and at most
// kMaxPresetParameters parameters. False for a file that cannot be read, has
// no "preset"/"effect" element, holds a parameter of an unknown type or no
// parameter at all; the record may then be partly filled.
inline constexpr size_t kMaxPresetParameters = 10000;
bool ReadPresetFile(const std::string& path, EffectPreset& preset);

// Whether a loaded preset fits the effect at libraryName/effectIndex: same
// library and effect names, and for every parameter the effect describes a
// preset parameter of the same type.
bool CheckPreset(IModulon3* manager, const char* libraryName, int32_t effectIndex, const EffectPreset& preset);

// Whether a path converts between UTF-8 and UTF-16 without loss.
bool IsLosslessPath(const std::string& path);

class CPresetSaver final : public IPresetSaver2 {
public:
    // Takes a reference on the manager for the saver's whole life.
    CPresetSaver(IModulon3* manager, const char* libraryName, int32_t effectIndex,
                 std::shared_ptr<corvane::dialogs::DialogStep> dialogs);

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t LoadPreset(void* ownerWindow, EffectPreset* preset) override;
    int32_t SavePreset(void* ownerWindow, EffectPreset* preset) override;
    void DeletingDestructor(uint32_t flags) override;

private:
    ~CPresetSaver();
    corvane::dialogs::FileDialogRequest MakeRequest(const char* title, void* ownerWindow) const;
    // Sets the record's library and effect names from a fresh effect.
    void StampNames(EffectPreset& preset);
    int32_t Fail(const char* caption, const char* text);

    std::atomic<int32_t> refCount{1};
    IModulon3* manager;
    std::string libraryName;
    int32_t effectIndex;
    std::shared_ptr<corvane::dialogs::DialogStep> dialogs;
};

} // namespace corvane::modulon
