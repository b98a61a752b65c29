// The manager's side of its outward actions: what the support page, the
// desktop program launcher, the update reminders and the preset savers read
// from the manager.
#pragma once

#include "modulon/CModulon.h"
#include "modulon/outward/OutwardActions.h"

namespace corvane::modulon {

class CModulonOutwardAccess final : public corvane::modulon::ManagerAccess {
public:
    explicit CModulonOutwardAccess(CModulon& manager) : manager(manager) {}

    CCritSect& ManagerLock() override { return manager.lock; }
    IEffectLibrary* FindOrLoadLibrary(const CVString& libraryName) override;
    CVString ChosenProductBuild(IVideoEffect* effect, const CVString& libraryName, int32_t effectIndex) override;
    CVString GetEffectHostName(IVideoEffect* effect) override;
    CVString FindHostFamily(const CVString& hostName) override;
    void GetEffectFeatures(IVideoEffect* effect, BitMask& mask, CVString& content) override;
    bool FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName, int32_t& effectIndex) override;
    CVUnicodeString LoadedLibraryPath(const CVString& libraryName) override;
    CVUnicodeString FamilyInstallLibraryPath(const CVString& libraryName) override;
    CVUnicodeString ManagerLibraryPath() override;

private:
    CModulon& manager;
};

} // namespace corvane::modulon
