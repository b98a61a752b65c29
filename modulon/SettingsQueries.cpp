// Settings queries of hosts and effect libraries.
#include "modulon/CModulon.h"

#include "common/CCritSect.h"
#include "modulon/SettingAnswers.h"

namespace corvane::modulon {

namespace {

class ManagerLibraries final : public SettingLibraryFinder {
public:
    explicit ManagerLibraries(CModulon& owner) : manager(owner) {}
    IEffectLibrary* FindOrLoadLibrary(const CVString& libraryName) override
    {
        return manager.FindOrLoadLibrary(libraryName);
    }

private:
    CModulon& manager;
};

} // namespace

bool CModulon::GetSetting(const char* libraryName, int32_t /*effectIndex*/, const char* settingName, char* buffer,
                          uint32_t bufferSize)
{
    ManagerLibraries finder(*this);
    return AnswerSetting(finder, libraryName, settingName, buffer, bufferSize);
}

bool CModulon::GetEffectSetting(IVideoEffect* effect, const char* settingName, char* buffer, uint32_t bufferSize)
{
    CVString libraryName;
    int32_t effectIndex = -1;
    // A registered empty name is asked as the empty text, not as no library.
    if (FindRegistration(effect, libraryName, effectIndex))
        return GetSetting(libraryName.CStr(), effectIndex, settingName, buffer, bufferSize);
    return GetSetting(nullptr, -1, settingName, buffer, bufferSize);
}

} // namespace corvane::modulon
