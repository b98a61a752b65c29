// What the bridge's tests share: a temporary world (settings hives,
// application-data folder, plug-in folder, plug-in action log), the bridge
// library loaded as the effect manager loads it, a manager
// stand-in, and scenarios that run in child processes of their own (the
// bridge keeps its scan and its library object for the process).
#pragma once

#include "modulon/interfaces/AllInterfaces.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/Hives.h"
#include "tests/support/StubManager.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing::bridge {

namespace fs = std::filesystem;
namespace settings = corvane::settings;

inline constexpr char kBridgeKey[] = "Software\\Corvane\\Tessway";

// A built test bundle, from the host layer's fixtures or the bridge's own.
inline fs::path Bundle(const std::string& name)
{
    const std::string folder = name + ".ofx.bundle";
    const fs::path own = fs::path(TESSWAY_BUNDLE_DIR) / folder;
    return fs::exists(own) ? own : fs::path(CORVANE_OFX_BUNDLE_DIR) / folder;
}

using corvane::testing::ReadFile;
using corvane::testing::WriteFile;

inline size_t CountOf(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// One temporary world; the environment points at it while it lives.
class World {
public:
    World()
    {
        fs::create_directories(Plugins());
        setenv("CORVANE_SETTINGS_USER", (Root() / "user.db").c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", (Root() / "machine.db").c_str(), 1);
        setenv("APPDATA", (Root() / "appdata").c_str(), 1);
        setenv("OFX_PLUGIN_PATH", Plugins().c_str(), 1);
        setenv("CORVANE_OFX_TEST_LOG", LogFile().c_str(), 1);
        settings::CloseAll();
    }
    ~World() { settings::CloseAll(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    fs::path Root() const { return folder.path(); }
    fs::path Plugins() const { return Root() / "plugins"; }
    fs::path LogFile() const { return Root() / "actions.log"; }
    fs::path CacheFile() const { return Root() / "appdata" / "CorvaneFX" / "Tessway" / "TesswayPluginCache.xml"; }

    // Copies a test bundle into the plug-in folder (or a folder inside it);
    // answers its bundle path as the scan forms it.
    std::string Install(const std::string& name, const fs::path& inside = {}) const
    {
        const fs::path target = Plugins() / inside / (name + ".ofx.bundle");
        fs::create_directories(target.parent_path());
        fs::copy(Bundle(name), target, fs::copy_options::recursive);
        return target.string();
    }
    fs::path Binary(const std::string& name) const
    {
        return Plugins() / (name + ".ofx.bundle") / "Contents" / "Linux-x86-64" / (name + ".ofx");
    }

    std::string Log() const { return ReadFile(LogFile()); }
    void ClearLog() const { fs::remove(LogFile()); }

    // A bridge value of the user's hive, "<NotFound>" style text when absent.
    std::string UserValue(const char* name) const
    {
        return settings::testing::GetText(settings::Hive::User, kBridgeKey, name);
    }
    void SetValue(settings::Hive hive, const char* name, const std::string& text) const
    {
        ASSERT_EQ(settings::testing::SetText(hive, kBridgeKey, name, text), settings::Status::Ok);
    }

private:
    corvane::testing::TempFolder folder;
};

// Runs a scenario in a child process; answers the child's wait status. The
// child's failures are printed by the child.
template <typename Scenario> int RunChild(Scenario scenario)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        scenario();
#if defined(__SANITIZE_ADDRESS__)
        if (__lsan_do_recoverable_leak_check() != 0)
            ADD_FAILURE() << "memory leaked (reported above)";
#endif
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

// A scenario that must pass.
template <typename Scenario> void RunScenario(Scenario scenario)
{
    const int status = RunChild(scenario);
    ASSERT_TRUE(WIFEXITED(status)) << "the scenario died (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed (its messages are above)";
}

// The bridge library loaded as the manager loads it.
class Bridge {
public:
    Bridge() : library(corvane::dynlib::Library::Open(TESSWAY_LIBRARY, corvane::dynlib::kLoadNoDelete))
    {
        if (!library) {
            ADD_FAILURE() << "cannot load the bridge: " << corvane::dynlib::LastError();
            return;
        }
        bind = library.FindFunction<GetEffectLibraryWithManagerFunc>(kGetEffectLibraryWithManagerExport);
        canUnload = library.FindFunction<CanUnloadDLLNowFunc>(kCanUnloadDLLNowExport);
        if (bind == nullptr || canUnload == nullptr)
            ADD_FAILURE() << "the bridge lacks its exports";
    }
    // Never unloaded: it says it may not be.
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    IEffectLibrary* Bind(IModulon3* manager) const { return bind ? bind(manager) : nullptr; }
    bool CanUnloadDLLNow() const { return canUnload && canUnload(); }

private:
    corvane::dynlib::Library library;
    GetEffectLibraryWithManagerFunc bind = nullptr;
    CanUnloadDLLNowFunc canUnload = nullptr;
};

// The effect manager as the bridge sees it: host information and frame
// processors; every other slot answers nothing.
class FixtureManager : public corvane::testing::StubManager, public IGetHostInfo {
public:
    explicit FixtureManager(const char* hostName = nullptr) : hostName(hostName) {}

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IModulon || iid == IID_IModulon2 || iid == IID_IModulon3)
            *object = static_cast<IModulon3*>(this);
        else if (iid == IID_IGetHostInfo)
            *object = static_cast<IGetHostInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ++references;
        return S_OK;
    }
    uint32_t AddRef() override { return StubManager::AddRef(); }
    uint32_t Release() override { return StubManager::Release(); }

    bool GetHostInfo(HostInfo* info) override
    {
        ++hostInfoCalls;
        requestSize = info->size;
        requestValues = {info->hostValueC, info->hostValueD, info->hostValueE};
        info->hostName = hostName;
        return true;
    }

    IFrameProcessor4* CreateFrameProcessor() override
    {
        ++frameProcessorCalls;
        return reinterpret_cast<IFrameProcessor4*>(&frameProcessorCalls);
    }

    const char* hostName;
    int hostInfoCalls = 0;
    uint32_t requestSize = 0;
    std::vector<int32_t> requestValues;
    int frameProcessorCalls = 0;
};

// What one effect of the list looks like to a host.
struct Offered {
    std::string name;
    uint32_t kind; // kEffectFlagFilter or kEffectFlagTransition

    bool operator==(const Offered&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Offered& offered)
{
    return out << offered.name << (offered.kind == kEffectFlagTransition ? " (transition)" : " (filter)");
}

// The whole effect list, by creating each effect in turn.
inline std::vector<Offered> EffectList(IEffectLibrary* library)
{
    std::vector<Offered> list;
    for (uint32_t index = 0; library != nullptr && index < 100; ++index) {
        IVideoEffect* effect = library->CreateEffect(index);
        if (effect == nullptr)
            break;
        const char* name = effect->GetName();
        list.push_back({name != nullptr ? name : "", effect->GetFlags() & (kEffectFlagFilter | kEffectFlagTransition)});
        effect->Release();
    }
    return list;
}

// A host adapter's host object: answers parameter values from a table, hands
// out its one source frame when it has one, and counts what the effect asks
// of it.
class FixtureHostObject : public IVideoHostObject {
public:
    explicit FixtureHostObject(const char* type = "FixtureAdapter") : type(type) {}

    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }

    bool GetParameterValue(uint32_t index, EffectParameterValue* value, ParamType expected) override
    {
        ++valueQueries;
        if (duringQuery)
            duringQuery();
        auto it = answers.find(index);
        if (it == answers.end())
            return false;
        (void)expected;
        *value = it->second;
        return true;
    }
    intptr_t Reserved4() override { return 0; }
    void* AcquireSourceFrame(const RenderParams* params, FrameDescriptor* frame) override
    {
        ++frameRequests;
        if (params != nullptr)
            frameParams = *params;
        if (sourceFrame.data == nullptr)
            return nullptr;
        *frame = sourceFrame;
        return &sourceFrame;
    }
    void ReleaseSourceFrame(void* handle, FrameDescriptor*) override
    {
        if (handle == &sourceFrame)
            ++frameReleases;
    }
    void SendHostRequest(HostRequest* request) override
    {
        lastRequestCode = request->code;
        lastRequestValue = request->value;
    }
    HostTypeRecord* GetHostType(HostTypeRecord* record) override
    {
        record->hostType = type;
        return record;
    }

    const char* type;
    std::atomic<uint32_t> references{1};
    std::atomic<int> valueQueries{0};
    std::atomic<int> frameRequests{0};
    int32_t lastRequestCode = 0;
    int32_t lastRequestValue = 0;
    FrameDescriptor sourceFrame{}; // handed out when it has data
    RenderParams frameParams{};
    int frameReleases = 0;
    std::map<uint32_t, EffectParameterValue> answers;
    std::function<void()> duringQuery;
};

inline EffectParameterValue Value(ParamType type, ParamValue value)
{
    EffectParameterValue v{};
    v.value = value;
    v.type = type;
    return v;
}

// The address of a value that lives for the full expression.
inline const EffectParameterValue* Ptr(const EffectParameterValue& value) { return &value; }

inline ParamValue Number(float number)
{
    ParamValue v{};
    v.number = number;
    return v;
}

inline ParamValue Choice(int32_t index)
{
    ParamValue v{};
    v.choice = index;
    return v;
}

// Another interface of the effect, with the reference it holds.
template <typename Interface> Interface* As(IVideoEffect* effect, const GUID& iid)
{
    void* answer = nullptr;
    if (effect == nullptr || effect->QueryInterface(iid, &answer) != S_OK)
        return nullptr;
    return static_cast<Interface*>(answer);
}

} // namespace corvane::testing::bridge
