#include "modulon/OutwardBridge.h"

#include "common/HostTable.h"

IEffectLibrary* CModulonOutwardAccess::FindOrLoadLibrary(const CVString& libraryName)
{
    CCritSectLock guard(&manager.lock);
    return manager.FindOrLoadLibrary(libraryName);
}

// No product is discovered yet: the support page then names "1.0.0".
CVString CModulonOutwardAccess::ChosenProductBuild(IVideoEffect* /*effect*/, const CVString& /*libraryName*/,
                                                   int32_t /*effectIndex*/)
{
    return CVString();
}

CVString CModulonOutwardAccess::GetEffectHostName(IVideoEffect* effect) { return manager.GetEffectHostName(effect); }

CVString CModulonOutwardAccess::FindHostFamily(const CVString& hostName)
{
    const HostEntry* entry = FindHostEntry(hostName);
    return entry ? CVString(entry->family) : CVString();
}

void CModulonOutwardAccess::GetEffectFeatures(IVideoEffect* effect, BitMask& mask, CVString& content)
{
    manager.GetEffectFeatures(effect, mask, content);
}

bool CModulonOutwardAccess::FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName,
                                             int32_t& effectIndex)
{
    CCritSectLock guard(&manager.lock);
    const auto found = manager.registrations.find(reinterpret_cast<uintptr_t>(registeredEffect));
    if (found == manager.registrations.end())
        return false;
    libraryName = found->second.libraryName;
    effectIndex = found->second.effectIndex;
    return true;
}

CVUnicodeString CModulonOutwardAccess::LoadedLibraryPath(const CVString& libraryName)
{
    CCritSectLock guard(&manager.lock);
    for (const EffectLibraryRecord& record : manager.libraries)
        if (record.name == libraryName)
            return record.path;
    return CVUnicodeString();
}

CVUnicodeString CModulonOutwardAccess::FamilyInstallLibraryPath(const CVString& libraryName)
{
    return CModulon::GetFamilyInstallFile(libraryName, MakeLibraryFileName(libraryName));
}

CVUnicodeString CModulonOutwardAccess::ManagerLibraryPath() { return GetManagerLibraryPath(); }

modulon::OutwardActions& CModulon::Outward()
{
    CCritSectLock guard(&lock);
    if (!outward) {
        outwardAccess = std::make_unique<CModulonOutwardAccess>(*this);
        outward = std::make_unique<modulon::OutwardActions>(*outwardAccess);
    }
    return *outward;
}
