#include "modulon/SettingAnswers.h"

#include "common/RegistrySettings.h"

#include "platform/diag/Boundary.h"

#include <cstring>
#include <memory>

namespace corvane::modulon {

namespace {

struct ReleaseInterface {
    void operator()(IUnknown* object) const noexcept
    {
        try {
            object->Release();
        } catch (...) {
            corvane::diag::ReportCurrentException("IUnknown::Release");
        }
    }
};

// The store reads at most this much for one value; larger sizes are clamped
// before they meet its signed size.
constexpr uint32_t kLargestRead = 10240;

bool ReadUnder(const char* subPath, const char* settingName, char* buffer, uint32_t size) noexcept
{
    const int32_t limited = static_cast<int32_t>(size < kLargestRead ? size : kLargestRead);
    return ReadSettingValue(subPath, settingName, buffer, limited);
}

const char* FamilySubPath(const char* libraryName) noexcept { return libraryName != nullptr ? libraryName : "Common"; }

bool AnswerCrashQuestion(SettingLibraryFinder& finder, const char* libraryName, char* buffer, uint32_t size) noexcept
{
    IEffectLibrary* library = finder.FindOrLoadLibrary(CVString(libraryName));
    if (library == nullptr)
        return false;
    try {
        ITesswayEffectLibrary* bridge = nullptr;
        library->QueryInterface(IID_ITesswayEffectLibrary, reinterpret_cast<void**>(&bridge));
        if (bridge == nullptr)
            return false;
        // The interface goes back even when the question throws.
        const std::unique_ptr<ITesswayEffectLibrary, ReleaseInterface> held(bridge);
        const char* answer = bridge->NoCrashInPreviousRun() != 0 ? "no" : "yes";
        // A size of 0 may come with no buffer at all: nothing is written.
        if (size != 0)
            std::strncpy(buffer, answer, size);
        return true;
    } catch (...) {
        corvane::diag::ReportCurrentException("AnswerCrashQuestion");
        return false;
    }
}

} // namespace

bool AnswerSetting(SettingLibraryFinder& finder, const char* libraryName, const char* settingName, char* buffer,
                   uint32_t size) noexcept
{
    if (settingName == nullptr || (buffer == nullptr && size != 0))
        return false;
    if (std::strcmp(settingName, kForcedCpuSetting) == 0) {
        // The shared value forces processor rendering for every family;
        // otherwise the family's own value answers (and overwrites the buffer).
        // No bytes compare equal to anything, and a size of 0 may come with no buffer.
        if (ReadUnder("Common", settingName, buffer, size) && (size == 0 || std::strncmp(buffer, "yes", size) == 0))
            return true;
        return ReadUnder(FamilySubPath(libraryName), settingName, buffer, size);
    }
    if (std::strcmp(settingName, kOfxCrashedSetting) == 0)
        return AnswerCrashQuestion(finder, libraryName, buffer, size);
    return ReadUnder(FamilySubPath(libraryName), settingName, buffer, size);
}

} // namespace corvane::modulon
