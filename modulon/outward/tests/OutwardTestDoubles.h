// Test doubles for what the outward actions reach through the manager:
// effects, an effect library, the manager's own services, a manager
// interface for the preset saver, a dialog step; and temporary settings
// hives for the real settings store.
#pragma once

#include "modulon/outward/OutwardServices.h"
#include "platform/settings/SettingsStore.h"
#include "modulon/outward/RegistrySettingsAccess.h"
#include "platform/dialogs/DialogStep.h"
#include "platform/process/tests/ProcessTestSupport.h"

#include "modulon/interfaces/ModulonInterfaces.h"
#include "tests/support/StubManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::outward {

// An effect with a name, a parameter list and optionally its own host name.
class TestEffect final : public IVideoEffect {
public:
    TestEffect(std::string name, std::vector<ParamType> parameters = {}, std::string hostName = {},
               std::atomic<int>* live = nullptr)
        : name(std::move(name)), parameters(std::move(parameters)), hostName(std::move(hostName)), live(live)
    {
        if (live)
            ++*live;
    }
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IVideoEffect) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        const uint32_t count = --refs;
        if (count == 0) {
            if (live)
                --*live;
            delete this;
        }
        return count;
    }
    const char* GetName() override { return name.empty() ? nullptr : name.c_str(); }
    uint32_t GetFlags() override { return kEffectFlagUsable | kEffectFlagFilter; }
    bool GetParameterInfo(uint32_t index, EffectParameterInfo* info) override
    {
        if (index >= parameters.size())
            return false;
        info->type = parameters[index];
        return true;
    }
    bool RenderFrame(IVideoHostObject*, const FrameDescriptor*, const FrameDescriptor*, FrameDescriptor*,
                     const RenderParams*) override
    {
        return false;
    }
    int64_t Spare7() override { return 0; }
    bool GetHostNameRecord(EffectHostNameRecord* record) override
    {
        if (!hostName.empty())
            record->hostName = hostName.c_str();
        return true;
    }

private:
    ~TestEffect() = default;
    std::string name;
    std::vector<ParamType> parameters;
    std::string hostName;
    std::atomic<int>* live;
    uint32_t refs = 1;
};

// A library whose effects are given by index; a missing index gives null.
class TestLibrary final : public IEffectLibrary {
public:
    std::map<uint32_t, std::string> effects;
    std::atomic<int> liveEffects{0};
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    const char* GetName() override { return "test"; }
    IVideoEffect* CreateEffect(uint32_t index) override
    {
        const auto found = effects.find(index);
        return found == effects.end() ? nullptr : new TestEffect(found->second, {}, {}, &liveEffects);
    }
    void Spare5() override {}
    int64_t Spare6() override { return 0; }
    IFrameProcessor4* CreateFrameProcessor() override { return nullptr; }
    int64_t Spare8() override { return 0; }
};

// The manager's side, set up field by field by each test.
class TestManager final : public corvane::modulon::ManagerAccess {
public:
    CCritSect lock;
    std::map<std::string, IEffectLibrary*> libraries;
    std::string productBuild;
    std::string storedHostName;
    std::map<std::string, std::string> hostFamilies;
    BitMask features;
    std::string content;
    std::map<IVideoEffect*, std::pair<std::string, int32_t>> registrations;
    std::map<std::string, std::string> loadedPaths;
    std::map<std::string, std::string> installPaths;
    std::string managerPath = "/opt/corvane/Common/Modulon64.so";
    int lockedCalls = 0;

    CCritSect& ManagerLock() override { return lock; }
    IEffectLibrary* FindOrLoadLibrary(const CVString& name) override
    {
        const auto found = libraries.find(name.CStr());
        return found == libraries.end() ? nullptr : found->second;
    }
    CVString ChosenProductBuild(IVideoEffect*, const CVString&, int32_t) override { return productBuild.c_str(); }
    CVString GetEffectHostName(IVideoEffect* effect) override
    {
        if (effect) {
            EffectHostNameRecord record{};
            effect->GetHostNameRecord(&record);
            if (record.hostName && *record.hostName)
                return record.hostName;
        }
        return storedHostName.c_str();
    }
    CVString FindHostFamily(const CVString& hostName) override
    {
        const auto found = hostFamilies.find(hostName.CStr());
        return found == hostFamilies.end() ? CVString() : CVString(found->second.c_str());
    }
    void GetEffectFeatures(IVideoEffect* effect, BitMask& mask, CVString& text) override
    {
        mask.Clear();
        text.Clear();
        if (effect) {
            mask = features;
            text = content.c_str();
        }
    }
    bool FindRegistration(IVideoEffect* registered, CVString& libraryName, int32_t& effectIndex) override
    {
        const auto found = registrations.find(registered);
        if (found == registrations.end())
            return false;
        libraryName = found->second.first.c_str();
        effectIndex = found->second.second;
        return true;
    }
    CVUnicodeString LoadedLibraryPath(const CVString& name) override
    {
        const auto found = loadedPaths.find(name.CStr());
        return found == loadedPaths.end() ? CVUnicodeString() : CVUnicodeString(found->second.c_str());
    }
    CVUnicodeString FamilyInstallLibraryPath(const CVString& name) override
    {
        const auto found = installPaths.find(name.CStr());
        return found == installPaths.end() ? CVUnicodeString() : CVUnicodeString(found->second.c_str());
    }
    CVUnicodeString ManagerLibraryPath() override { return CVUnicodeString(managerPath.c_str()); }
};

// Both settings hives in a temporary folder for the test's duration.
class TemporarySettings {
public:
    TemporarySettings()
        : user("CORVANE_SETTINGS_USER", folder / "user.db"), machine("CORVANE_SETTINGS_MACHINE", folder / "machine.db")
    {
        corvane::settings::CloseAll();
    }
    ~TemporarySettings() { corvane::settings::CloseAll(); }

    corvane::modulon::RegistrySettingsAccess access;

    void SetWide(const std::string& subPath, const std::string& name, const std::u16string& text,
                 corvane::settings::Hive hive = corvane::settings::Hive::User)
    {
        std::u16string bytes = text + u'\0';
        ASSERT_EQ(corvane::settings::SetValue(hive, "Software\\Corvane\\" + subPath, name,
                                              corvane::settings::kTypeString, bytes.data(), bytes.size() * 2,
                                              corvane::settings::TextForm::Wide),
                  corvane::settings::Status::Ok);
    }
    std::optional<std::vector<uint8_t>> Get(const std::string& subPath, const std::string& name)
    {
        std::vector<uint8_t> bytes;
        if (corvane::settings::GetValue(corvane::settings::Hive::User, "Software\\Corvane\\" + subPath, name,
                                        corvane::settings::View::AsStored, &bytes) != corvane::settings::Status::Ok)
            return std::nullopt;
        return bytes;
    }

private:
    corvane::testing::TempDir folder;
    corvane::testing::ScopedEnv user;
    corvane::testing::ScopedEnv machine;
};

// A dialog step that answers from a script and records what it was asked.
class ScriptedDialogs final : public corvane::dialogs::DialogStep {
public:
    corvane::dialogs::DialogOutcome outcome = corvane::dialogs::DialogOutcome::Chosen;
    std::string path;
    std::vector<std::string> asked;    // titles of the file dialogs
    std::vector<std::string> messages; // "caption|text"

    corvane::dialogs::DialogOutcome OpenFile(const corvane::dialogs::FileDialogRequest& request,
                                             std::string& chosen) override
    {
        return Answer(request, chosen);
    }
    corvane::dialogs::DialogOutcome SaveFile(const corvane::dialogs::FileDialogRequest& request,
                                             std::string& chosen) override
    {
        return Answer(request, chosen);
    }
    void ShowMessage(const std::string& caption, const std::string& text, corvane::dialogs::MessageIcon) override
    {
        messages.push_back(caption + "|" + text);
    }

private:
    corvane::dialogs::DialogOutcome Answer(const corvane::dialogs::FileDialogRequest& request, std::string& chosen)
    {
        asked.push_back(request.title);
        EXPECT_EQ(request.filterName, "Preset Files (*.cveffect)");
        EXPECT_EQ(request.filterPattern, "*.cveffect");
        EXPECT_EQ(request.defaultExtension, "cveffect");
        chosen = outcome == corvane::dialogs::DialogOutcome::Chosen ? path : std::string();
        return outcome;
    }
};

// A manager that creates one kind of effect and counts its references.
class PresetManager final : public corvane::testing::StubManager {
public:
    std::string library = "Corvane Lettrix";
    int32_t index = 2;
    std::string effectName = "Title Roll";
    std::vector<ParamType> parameters{ParamType::Number, ParamType::Point, ParamType::Choice};
    std::atomic<int> liveEffects{0};

    IVideoEffect* CreateEffect(const char* name, int32_t effectIndex) override
    {
        if (!name || name != library || effectIndex != index)
            return nullptr;
        return new TestEffect(effectName, parameters, {}, &liveEffects);
    }
};

} // namespace corvane::testing::outward
