/*
 * Answers the outward actions' questions from the manager's state and methods. Outward builds the
 * access object and the actions on first use, and the actions then reach the manager through the
 * access object. The methods here that touch the library records take the manager's lock first;
 * the others pass the call on or look in the host table.
 */
#include "modulon/OutwardBridge.h"

#include "common/HostTable.h"

namespace corvane::modulon {

IEffectLibrary* CModulonOutwardAccess::FindOrLoadLibrary(const CVString& libraryName)
{
    CCritSectLock guard(&manager.lock);
    return manager.FindOrLoadLibrary(libraryName);
}

CVString CModulonOutwardAccess::ChosenProductBuild(IVideoEffect* effect, const CVString& libraryName,
                                                   int32_t effectIndex)
{
    return manager.ChooseProduct(effect, libraryName, effectIndex).build;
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
    return manager.FindRegistration(registeredEffect, libraryName, effectIndex);
}

CVUnicodeString CModulonOutwardAccess::LoadedLibraryPath(const CVString& libraryName)
{
    CCritSectLock guard(&manager.lock);
    // Answers the recorded path whether or not the record holds a module, unlike
    // LoadedLibraryFolder, which needs one.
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

corvane::modulon::OutwardActions& CModulon::Outward()
{
    CCritSectLock guard(&lock);
    if (!outward) {
        // The access object comes first because the actions are built on a reference to it. The
        // lock keeps two threads from both building the pair, but is released on return and does
        // not cover use of the result.
        outwardAccess = std::make_unique<CModulonOutwardAccess>(*this);
        outward = std::make_unique<corvane::modulon::OutwardActions>(*outwardAccess);
    }
    return *outward;
}

} // namespace corvane::modulon
