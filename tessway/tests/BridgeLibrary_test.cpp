// The bridge library loaded with dlopen and bound to a manager stand-in, each
// scenario in a process of its own: binding, the library object's
// interfaces, the effect list built from the test bundles and the settings
// that shape it.
#include "tessway/tests/BridgeTestSupport.h"

namespace corvane::testing::bridge {
namespace {

constexpr uint32_t kFilter = kEffectFlagFilter;
constexpr uint32_t kTransition = kEffectFlagTransition;

// The steps share one bridge and build on one another: first no manager, then the first one kept,
// then a second one ignored, and last the interface queries.
TEST(BridgeLibrary, KeepsTheFirstManagerAndHandsOutOneUncountedObject)
{
    World world;
    RunScenario([] {
        Bridge bridge;
        EXPECT_TRUE(bridge.CanUnloadDLLNow()) << "nothing of the bridge lives yet";

        // Binding with null still creates and returns the library object but leaves the place of
        // the manager free, so the first real one can take it later.
        IEffectLibrary* library = bridge.Bind(nullptr);
        ASSERT_NE(library, nullptr);
        EXPECT_FALSE(bridge.CanUnloadDLLNow());
        EXPECT_EQ(library->CreateFrameProcessor(), nullptr) << "no manager kept yet";

        // Two managers with counters of their own show which one the library calls.
        FixtureManager first, second;
        EXPECT_EQ(bridge.Bind(&first), library);
        EXPECT_EQ(bridge.Bind(&second), library);
        EXPECT_EQ(library->CreateFrameProcessor(), reinterpret_cast<IFrameProcessor4*>(&first.frameProcessorCalls));
        EXPECT_EQ(first.frameProcessorCalls, 1);
        EXPECT_EQ(second.frameProcessorCalls, 0);
        // The bridge takes no reference of its own, so a manager has to outlive its use by the
        // library.
        EXPECT_EQ(first.references, 1u) << "the kept manager is not referenced";

        // The counts are constants: AddRef gives 1 and Release gives 0 however often they are
        // called, and a 0 here does not mean that the object is gone.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(library->AddRef(), 1u);
            EXPECT_EQ(library->Release(), 0u);
        }
        EXPECT_STREQ(library->GetName(), "Tessway");
        EXPECT_EQ(library->Spare6(), 0);
        EXPECT_EQ(library->Spare8(), 0);

        void* answer = nullptr;
        EXPECT_EQ(library->QueryInterface(IID_IUnknown, &answer), S_OK);
        EXPECT_EQ(answer, library);
        EXPECT_EQ(library->QueryInterface(IID_IEffectLibrary, &answer), S_OK);
        EXPECT_EQ(answer, library);
        // The cast from void* is right only for the very interface that was asked for, since the
        // object's interfaces lie at different addresses.
        ASSERT_EQ(library->QueryInterface(IID_ITesswayEffectLibrary, &answer), S_OK);
        auto* tessway = static_cast<ITesswayEffectLibrary*>(answer);
        ASSERT_NE(static_cast<void*>(tessway), static_cast<void*>(library));
        EXPECT_EQ(tessway->AddRef(), 1u);
        EXPECT_EQ(tessway->Release(), 0u);
        EXPECT_EQ(tessway->NoCrashInPreviousRun(), 1);
        // Asking the second interface for the first leads back to the same pointer that Bind
        // returned.
        EXPECT_EQ(tessway->QueryInterface(IID_IEffectLibrary, &answer), S_OK);
        EXPECT_EQ(answer, library);
        // The answer still holds the library from the query before, so the null below shows that a
        // refused query clears it.
        EXPECT_EQ(library->QueryInterface(IID_IVideoEffect, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);

        EXPECT_FALSE(bridge.CanUnloadDLLNow()) << "the object lives until the library is detached";
    });
}

TEST(BridgeLibrary, OffersFilterThenTransitionThenGeneralEffectsOfTheInstalledPlugins)
{
    World world;
    // Scanned in name order: "@Disabled" is skipped, "vendor" searched in depth.
    world.Install("Invert", "@Disabled");
    for (const char* name :
         {"AllParams", "BorisLike", "CorvaneOwn", "FailDescribe", "MultiPlugins", "NoEntryPoints", "WrongApi"})
        world.Install(name);
    world.Install("HostProbe", fs::path("vendor") / "deep");

    RunScenario([&] {
        Bridge bridge;
        FixtureManager manager("FixtureHost");
        IEffectLibrary* library = bridge.Bind(&manager);
        ASSERT_NE(library, nullptr);

        // The list is built kind by kind across the bundles, not bundle by bundle. A plug-in that
        // supports two contexts therefore appears twice: "Filter Transition" is index 3 as a
        // filter and index 6 as a transition.
        const std::vector<Offered> expected = {
            {"All Params", kFilter},
            {"With 3D", kFilter},
            {"Sample Glow", kFilter},
            {"Filter Transition", kFilter},
            {"Right One", kFilter},
            {"Host Probe", kFilter},
            {"Filter Transition", kTransition},
            {"General Generator", kFilter}, // general context, offered as a filter
        };
        EXPECT_EQ(EffectList(library), expected);
        // Index 8 is the first one past the end. Both this and the largest unsigned value give
        // null.
        EXPECT_EQ(library->CreateEffect(static_cast<uint32_t>(expected.size())), nullptr);
        EXPECT_EQ(library->CreateEffect(0xFFFFFFFF), nullptr);

        // Index 6 is the transition entry, the second appearance of its plug-in.
        IVideoEffect* effect = library->CreateEffect(6);
        ASSERT_NE(effect, nullptr);
        void* answer = nullptr;
        ASSERT_EQ(effect->QueryInterface(IID_IVideoEffectOFX, &answer), S_OK);
        auto* ofx = static_cast<IVideoEffectOFX*>(answer);
        // The number is 8, not the index 6: it counts creations, and the two refused calls above
        // did not use one up.
        EXPECT_EQ(ofx->GetCreationNumber(), static_cast<int32_t>(expected.size()));
        EXPECT_STREQ(ofx->GetGrouping(), "Test/Multi");
        // The query added a reference to the same object, so the first release leaves 1 and the
        // second one ends it.
        EXPECT_EQ(ofx->Release(), 1u);
        EXPECT_EQ(effect->Release(), 0u);

        // Listing the effects and the later CreateEffect calls ask the manager for its host
        // information a single time.
        EXPECT_EQ(manager.hostInfoCalls, 1) << "one scan";
        EXPECT_EQ(manager.requestSize, kHostInfoSize);
        EXPECT_EQ(manager.requestValues, (std::vector<int32_t>{-1, -1, -1}));
    });
    // The log is read after the scenario has ended, when the plug-ins have written what they had
    // to say.
    const std::string log = world.Log();
    EXPECT_EQ(CountOf(log, "com.Corvane.OwnEffect"), 0u) << "the maker's own plug-in is never loaded";
    EXPECT_EQ(CountOf(log, "com.test.Invert"), 0u);
    // The host's identity as plug-ins read it, with the manager's host name.
    EXPECT_NE(log.find("com.test.HostProbe host name=com.corvane.tessway label=Corvane Tessway type=FixtureHost"),
              std::string::npos)
        << log;
}

TEST(BridgeLibrary, EffectIndicesFollowTheSearchPathThenTheCacheOrder)
{
    World world;
    // Two search folders, the second named first: it is scanned first.
    world.Install("MultiPlugins", "second");
    world.Install("HostProbe", "first");
    // The folder names run against the order of the path on purpose: "second" comes first, so
    // sorting the folders by name would fail the test.
    const std::string path = (world.Plugins() / "second").string() + ";" + (world.Plugins() / "first").string();
    // Set before the scenario starts, so that its process inherits the path.
    setenv("OFX_PLUGIN_PATH", path.c_str(), 1);
    RunScenario([] {
        Bridge bridge;
        // Order by path holds inside each kind: the filter from "second" comes before the one from
        // "first", and the transition follows both.
        const std::vector<Offered> expected = {{"Filter Transition", kFilter},
                                               {"Host Probe", kFilter},
                                               {"Filter Transition", kTransition},
                                               {"General Generator", kFilter}};
        EXPECT_EQ(EffectList(bridge.Bind(nullptr)), expected);
    });

    // Cached binaries keep their places; a bundle found new comes after them,
    // wherever the scan finds it.
    world.Install("AllParams", "first");
    // A new process on the same world finds the cache that the first one left, which is what gives
    // the known binaries their places.
    RunScenario([] {
        Bridge bridge;
        // "AllParams" sorts before "HostProbe" in the same folder, yet its effects come after
        // "Host Probe". The transition moves from index 2 to 4, so an index holds for one process
        // and must not be stored as the name of an effect.
        const std::vector<Offered> expected = {{"Filter Transition", kFilter},
                                               {"Host Probe", kFilter},
                                               {"All Params", kFilter},
                                               {"With 3D", kFilter},
                                               {"Filter Transition", kTransition},
                                               {"General Generator", kFilter}};
        EXPECT_EQ(EffectList(bridge.Bind(nullptr)), expected);
    });
}

TEST(BridgeLibrary, HostNameAndLabelComeFromTheSettings)
{
    World world;
    world.Install("HostProbe");
    // The two values come from different hives, which shows that either hive can supply a setting.
    world.SetValue(settings::Hive::Machine, "Host Name", "Machine Host");
    world.SetValue(settings::Hive::User, "Host Label", "User Label");
    RunScenario([] {
        Bridge bridge;
        // Asking for the list is what makes the scan load the plug-in, and the plug-in then logs
        // the host's properties.
        EXPECT_EQ(EffectList(bridge.Bind(nullptr)).size(), 1u);
    });
    // No manager is bound, so the host type is empty; the line break in the searched text makes
    // sure that nothing follows it.
    EXPECT_NE(world.Log().find("host name=Machine Host label=User Label type=\n"), std::string::npos) << world.Log();
}

TEST(BridgeLibrary, DisableBorisFXTakesYesOrTrueOnly)
{
    struct Case {
        const char* value; // null: absent
        bool offered;
    };
    // The comparison is exact: other spellings, a "1" and a missing value all leave the vendor's
    // effects on offer.
    for (const Case& c : {Case{"yes", false}, Case{"true", false}, Case{"Yes", true}, Case{"TRUE", true},
                          Case{"1", true}, Case{nullptr, true}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(absent)");
        // Each case gets a world of its own, so neither a setting nor a cache from the case before
        // can change the list.
        World world;
        world.Install("BorisLike");
        // This second plug-in is offered in every case. It shows that the scan ran and that the
        // setting hides one vendor alone.
        world.Install("HostProbe");
        if (c.value != nullptr)
            world.SetValue(settings::Hive::User, "Disable BorisFX", c.value);
        RunScenario([&] {
            Bridge bridge;
            std::vector<Offered> expected = {{"Host Probe", kFilter}};
            // In name order "BorisLike" comes before "HostProbe", so its effect goes to the front.
            if (c.offered)
                expected.insert(expected.begin(), {"Sample Glow", kFilter});
            EXPECT_EQ(EffectList(bridge.Bind(nullptr)), expected);
        });
    }
}

TEST(BridgeLibrary, NoPluginsGivesAnEmptyListAndTheScanRunsOnce)
{
    World world;
    RunScenario([&] {
        Bridge bridge;
        FixtureManager manager;
        IEffectLibrary* library = bridge.Bind(&manager);
        // With nothing installed, index 0 is already past the end; this call is also the one that
        // starts the scan.
        EXPECT_EQ(library->CreateEffect(0), nullptr);
        // A bundle installed now is not seen: the process scans once.
        world.Install("HostProbe");
        // The empty result counts as a finished scan. If emptiness were taken for "not yet
        // scanned", this call would find the new bundle.
        EXPECT_EQ(library->CreateEffect(0), nullptr);
        EXPECT_EQ(manager.hostInfoCalls, 1);
    });
}

} // namespace
} // namespace corvane::testing::bridge
