// The bridge as the effect manager loads it: a host loads Modulon64.so from a
// temporary installation, the manager finds TesswayB64.so beside itself, and
// hosts reach the OpenFX plug-ins by library name and effect index.
#include "BridgeTestSupport.h"

namespace bridgetest {
namespace {

// The manager library loaded the way a host adapter loads it, never unloaded.
class ManagerHost {
public:
    explicit ManagerHost(const fs::path& library) : handle(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr) {
            ADD_FAILURE() << "cannot load " << library << ": " << dlerror();
            return;
        }
        getModulon = reinterpret_cast<GetModulonFunc>(dlsym(handle, kGetModulonExport));
        canUnload = reinterpret_cast<CanUnloadDLLNowFunc>(dlsym(handle, kCanUnloadDLLNowExport));
    }
    IModulon3* GetModulon() const { return getModulon ? getModulon() : nullptr; }
    bool CanUnloadDLLNow() const { return canUnload && canUnload(); }

private:
    void* handle;
    GetModulonFunc getModulon = nullptr;
    CanUnloadDLLNowFunc canUnload = nullptr;
};

bool IsLoaded(const fs::path& file)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

TEST(ThroughManager, HostsCreateOpenFXEffectsByLibraryNameAndIndex)
{
    World world;
    world.Install("MultiPlugins");
    world.Install("HostProbe");
    const fs::path manager = world.Root() / "manager";
    fs::create_directories(manager);
    fs::copy_file(MODULON_LIBRARY, manager / "Modulon64.so");
    fs::copy_file(TESSWAY_LIBRARY, manager / "TesswayB64.so");

    RunScenario([&] {
        ManagerHost host(manager / "Modulon64.so");
        IModulon3* modulon = host.GetModulon();
        ASSERT_NE(modulon, nullptr);
        HostInfo info{};
        info.size = kHostInfoSize;
        info.hostName = "ManagerHost";
        modulon->SetHostInfo(&info);

        // A later index of the same name wins: the transition.
        EXPECT_EQ(modulon->GetEffectIndex("TesswayB", "Filter Transition"), 2u);
        EXPECT_EQ(modulon->GetEffectIndex("TesswayB", "General Generator"), 3u);
        EXPECT_EQ(modulon->GetEffectIndex("TesswayB", "Generator Only"), kInvalidEffectIndex);

        IVideoEffect* effect = modulon->CreateEffect("TesswayB", 2);
        ASSERT_NE(effect, nullptr);
        EXPECT_STREQ(effect->GetName(), "Filter Transition");
        EXPECT_EQ(effect->GetFlags() & (kEffectFlagFilter | kEffectFlagTransition), kEffectFlagTransition);
        EXPECT_EQ(effect->Release(), 0u);
        EXPECT_EQ(modulon->CreateEffect("TesswayB", 4), nullptr);

        EXPECT_EQ(modulon->Release(), 0u);
        EXPECT_TRUE(IsLoaded(manager / "TesswayB64.so")) << "the bridge is never unloaded";
        EXPECT_FALSE(host.CanUnloadDLLNow()) << "so the manager only goes dormant";
    });
    const std::string log = world.Log();
    EXPECT_NE(log.find("type=ManagerHost"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(world.CacheFile()));
}

} // namespace
} // namespace bridgetest
