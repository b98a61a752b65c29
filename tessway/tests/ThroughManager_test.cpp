// The bridge as the effect manager loads it: a host loads Modulon64.so from a
// temporary installation, the manager finds TesswayB64.so beside itself, and
// hosts reach the OpenFX plug-ins by library name and effect index.
#include "tessway/tests/BridgeTestSupport.h"

namespace corvane::testing::bridge {
namespace {

// The manager library loaded the way a host adapter loads it, never unloaded.
class ManagerHost {
public:
    // A constructor cannot use the fatal ASSERT macros, so a failed load is recorded with
    // ADD_FAILURE and the function pointers stay null. Each test then stops at its own null check
    // on GetModulon().
    explicit ManagerHost(const fs::path& file)
        : library(corvane::dynlib::Library::Open(file.string(), corvane::dynlib::kLoadNoDelete))
    {
        if (!library) {
            ADD_FAILURE() << "cannot load " << file << ": " << corvane::dynlib::LastError();
            return;
        }
        getModulon = library.FindFunction<GetModulonFunc>(kGetModulonExport);
        canUnload = library.FindFunction<CanUnloadDLLNowFunc>(kCanUnloadDLLNowExport);
    }
    IModulon3* GetModulon() const { return getModulon ? getModulon() : nullptr; }
    // False covers two cases: the manager refuses to be unloaded, or the export pointer is null.
    bool CanUnloadDLLNow() const { return canUnload && canUnload(); }

private:
    // Declared before the function pointers because the constructor body looks both of them up in
    // it.
    corvane::dynlib::Library library;
    GetModulonFunc getModulon = nullptr;
    CanUnloadDLLNowFunc canUnload = nullptr;
};

bool IsLoaded(const fs::path& file)
{
    // The no-load mode asks only for a library that is already in the process, so this probe does
    // not itself bring the file in.
    return corvane::dynlib::Library::Open(file.string(), corvane::dynlib::kLoadNoLoad).IsOpen();
}

TEST(ThroughManager, HostsCreateOpenFXEffectsByLibraryNameAndIndex)
{
    World world;
    world.Install("MultiPlugins");
    world.Install("HostProbe");
    const fs::path manager = world.Root() / "manager";
    fs::create_directories(manager);
    fs::copy_file(MODULON_LIBRARY, manager / "Modulon64.so");
    // IsLoaded later asks about this same path, so the check concerns this copy and not the built
    // library it came from.
    fs::copy_file(TESSWAY_LIBRARY, manager / "TesswayB64.so");

    RunScenario([&] {
        ManagerHost host(manager / "Modulon64.so");
        IModulon3* modulon = host.GetModulon();
        ASSERT_NE(modulon, nullptr);
        HostInfo info{};
        info.size = kHostInfoSize;
        info.hostName = "ManagerHost";
        // The host name must be known before the lookups below: the log is expected to show it as
        // "type=ManagerHost" once the scenario has run.
        modulon->SetHostInfo(&info);

        // A later index of the same name wins: the transition.
        EXPECT_EQ(modulon->GetEffectIndex("TesswayB", "Filter Transition"), 2u);
        EXPECT_EQ(modulon->GetEffectIndex("TesswayB", "General Generator"), 3u);
        // A name without an effect answers the invalid marker; 0 could not serve for that, since
        // it is a valid index.
        EXPECT_EQ(modulon->GetEffectIndex("TesswayB", "Generator Only"), kInvalidEffectIndex);

        IVideoEffect* effect = modulon->CreateEffect("TesswayB", 2);
        ASSERT_NE(effect, nullptr);
        EXPECT_STREQ(effect->GetName(), "Filter Transition");
        // Both effects of this name would pass the name check, so the flags tell them apart: after
        // masking, the transition bit must be set and the filter bit clear.
        EXPECT_EQ(effect->GetFlags() & (kEffectFlagFilter | kEffectFlagTransition), kEffectFlagTransition);
        // Release answers the references that remain, so 0 shows that nothing else still holds the
        // effect.
        EXPECT_EQ(effect->Release(), 0u);
        EXPECT_EQ(modulon->CreateEffect("TesswayB", 4), nullptr);

        EXPECT_EQ(modulon->Release(), 0u);
        // Checked after the last manager reference is gone, because only then does it show that
        // the bridge outlives the manager object.
        EXPECT_TRUE(IsLoaded(manager / "TesswayB64.so")) << "the bridge is never unloaded";
        EXPECT_FALSE(host.CanUnloadDLLNow()) << "so the manager only goes dormant";
    });
    const std::string log = world.Log();
    EXPECT_NE(log.find("type=ManagerHost"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(world.CacheFile()));
}

TEST(ThroughManager, HostsReadAndSetTheParametersOfAnOpenFXEffect)
{
    World world;
    world.Install("AllParams");
    const fs::path manager = world.Root() / "manager";
    fs::create_directories(manager);
    fs::copy_file(MODULON_LIBRARY, manager / "Modulon64.so");
    fs::copy_file(TESSWAY_LIBRARY, manager / "TesswayB64.so");

    RunScenario([&] {
        ManagerHost host(manager / "Modulon64.so");
        IModulon3* modulon = host.GetModulon();
        ASSERT_NE(modulon, nullptr);
        const uint32_t index = modulon->GetEffectIndex("TesswayB", "All Params");
        ASSERT_EQ(index, 0u);
        IVideoEffect* effect = modulon->CreateEffect("TesswayB", static_cast<int32_t>(index));
        ASSERT_NE(effect, nullptr);

        EffectParameterInfo info{};
        ASSERT_TRUE(effect->GetParameterInfo(1, &info));
        EXPECT_STREQ(info.label, "count");
        EXPECT_EQ(info.type, ParamType::Number);
        // Nothing has been set yet, so 0.75 is the value the effect starts with.
        EXPECT_FLOAT_EQ(info.value.number, 0.75f);

        // Each successful As adds a reference to the effect. Both interfaces must be released
        // before the effect's own Release can answer 0.
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        auto* linker = As<IVideoHostLinker>(effect, IID_IVideoHostLinker);
        ASSERT_NE(ofx, nullptr);
        ASSERT_NE(linker, nullptr);
        FixtureHostObject hostObject;
        // The empty ParamValue makes the host's answer for parameter 2 a false boolean, which is
        // read back after parameter 4 changes.
        hostObject.answers[2] = Value(ParamType::Boolean, ParamValue{});
        ASSERT_EQ(linker->SetHostObject(&hostObject), S_OK);
        // Only parameter 4 is set here; parameter 2 is expected to change as well, because the
        // effect asks the linked host for its values.
        ASSERT_TRUE(ofx->SetParameterValue(4, Ptr(Value(ParamType::Choice, Choice(2))), 1));
        ASSERT_TRUE(effect->GetParameterInfo(4, &info));
        EXPECT_EQ(info.value.choice, 2);
        ASSERT_TRUE(effect->GetParameterInfo(2, &info));
        EXPECT_EQ(info.value.boolean, 0) << "the host's own value was pulled in with the change";
        // A lower bound, so further queries to the host do not fail the test.
        EXPECT_GE(hostObject.valueQueries, 12);

        // The host object lives on this stack frame, so the link is cut before it goes out of
        // scope. The count of 1 checked below shows that the effect gave its reference back.
        linker->SetHostObject(nullptr);
        linker->Release();
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
        EXPECT_EQ(hostObject.references, 1u);
        modulon->Release();
    });
    EXPECT_NE(world.Log().find("changed mode OfxChangeUserEdited"), std::string::npos) << world.Log();
}

// A host renders an OpenFX plug-in through the manager: the Invert test
// plug-in on an 8-bit frame stored bottom-up with a negative stride.
TEST(ThroughManager, HostsRenderThroughAnOpenFXEffect)
{
    World world;
    world.Install("Invert");
    const fs::path manager = world.Root() / "manager";
    fs::create_directories(manager);
    fs::copy_file(MODULON_LIBRARY, manager / "Modulon64.so");
    fs::copy_file(TESSWAY_LIBRARY, manager / "TesswayB64.so");

    RunScenario([&] {
        ManagerHost host(manager / "Modulon64.so");
        IModulon3* modulon = host.GetModulon();
        ASSERT_NE(modulon, nullptr);
        const uint32_t index = modulon->GetEffectIndex("TesswayB", "Invert");
        ASSERT_NE(index, kInvalidEffectIndex);
        IVideoEffect* effect = modulon->CreateEffect("TesswayB", static_cast<int32_t>(index));
        ASSERT_NE(effect, nullptr);

        constexpr int32_t kWidth = 4, kHeight = 3, kStride = kWidth * 4;
        uint8_t source[kHeight * kStride];
        uint8_t destination[kHeight * kStride] = {};
        // The product wraps at 256 (i = 37 gives 259, stored as 3), yet all 48 bytes differ
        // because 7 is odd. A swapped row or channel therefore shows up.
        for (int32_t i = 0; i < kHeight * kStride; ++i)
            source[i] = static_cast<uint8_t>(i * 7);
        auto describe = [&](uint8_t* pixels) {
            FrameDescriptor frame{};
            // Points at the last row in memory, byte 32 of 48. With the stride of -16 the next
            // rows start at bytes 16 and 0, so the walk stays inside the array.
            frame.data = pixels + (kHeight - 1) * kStride;
            frame.width = kWidth;
            frame.height = kHeight;
            frame.stride = -kStride;
            frame.bytesPerPixel = 4;
            frame.format = PixelFormat::BGRA8;
            return frame;
        };
        FrameDescriptor in = describe(source);
        FrameDescriptor out = describe(destination);
        RenderParams params{};
        params.size = sizeof(RenderParams);
        FixtureHostObject hostObject;
        ASSERT_TRUE(effect->RenderFrame(&hostObject, &in, nullptr, &out, &params));
        // Both frames share one layout, so bytes can be compared at equal offsets. Every fourth
        // byte is alpha and stays as it was: byte 1 turns from 7 into 248, while byte 3 keeps its
        // 21.
        for (int32_t i = 0; i < kHeight * kStride; ++i)
            EXPECT_EQ(destination[i], i % 4 == 3 ? source[i] : 255 - source[i]) << i;

        EXPECT_EQ(effect->Release(), 0u);
        modulon->Release();
    });
}

} // namespace
} // namespace corvane::testing::bridge
