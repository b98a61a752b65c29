// Usage statistics: counted in memory, appended to the log when the manager
// is destroyed.
#include "modulon/CModulon.h"

#include "common/CCritSect.h"
#include "common/Paths.h"

#include <ctime>

namespace corvane::modulon {

namespace {

// Lets the usage store ask the manager its two questions without knowing the manager's class. It
// holds a plain reference and is made on the stack for one call.
class ManagerUsageSource final : public UsageSource {
public:
    explicit ManagerUsageSource(CModulon& owner) : manager(owner) {}
    bool FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName, int32_t& effectIndex) override
    {
        return manager.FindRegistration(registeredEffect, libraryName, effectIndex);
    }
    CVString EffectHostName(IVideoEffect* effect) override { return manager.GetEffectHostName(effect); }

private:
    CModulon& manager;
};

} // namespace

void CModulon::RecordEffectUse(IVideoEffect* effect, IVideoEffect* registeredEffect, const EffectUsageDetails* details,
                               int32_t count)
{
    if (registeredEffect == nullptr)
        return;
    // Held across the whole report, because the store has no lock of its own. FindRegistration
    // takes the same lock again on this thread.
    CCritSectLock guard(&lock);
    ManagerUsageSource source(*this);
    usage.RecordEffectUse(source, effect, registeredEffect, details, count, static_cast<int64_t>(std::time(nullptr)));
}

// Writes nothing: the counts stay in memory until WriteUsageStatistics.
void CModulon::Flush() {}

void CModulon::WriteUsageStatistics()
{
    CCritSectLock guard(&lock);
    if (!usage.IsEmpty())
        usage.WriteLog(GetAppDataFolder());
}

bool CModulon::FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName, int32_t& effectIndex)
{
    if (registeredEffect == nullptr)
        return false;
    CCritSectLock guard(&lock);
    // The address alone is the key, and the effect itself is not called.
    const auto found = registrations.find(reinterpret_cast<uintptr_t>(registeredEffect));
    if (found == registrations.end())
        return false;
    // The outputs are set only on a match, so callers keep their defaults otherwise.
    libraryName = found->second.libraryName;
    effectIndex = found->second.effectIndex;
    return true;
}

} // namespace corvane::modulon
