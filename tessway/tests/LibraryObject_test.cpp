// The library object itself, in a child process of its own: what it tells
// the plug-ins when it goes.
#include "tessway/tests/BridgeTestSupport.h"

#include "tessway/CTesswayB.h"

namespace corvane::testing::bridge {
namespace {

TEST(LibraryObject, UnloadTellsEachLoadedPluginOnceAlsoWhenItIsListedTwice)
{
    World world;
    world.Install("MultiPlugins");
    RunScenario([&] {
        auto library = std::make_unique<corvane::tessway::CTesswayB>();
        IVideoEffect* effect = library->CreateEffect(0);
        ASSERT_NE(effect, nullptr);
        effect->Release();
        // Filter Transition as filter and as transition, General Generator as general.
        ASSERT_EQ(library->Entries().size(), 3u);
        EXPECT_EQ(library->Entries()[0].plugin, library->Entries()[1].plugin);
        for (const corvane::tessway::EffectEntry& entry : library->Entries())
            ASSERT_TRUE(entry.plugin->loadAndDescribe());

        world.ClearLog();
        library.reset();
        const std::string log = world.Log();
        EXPECT_EQ(CountOf(log, "com.test.Multi.FilterTransition OfxActionUnload"), 1u) << log;
        EXPECT_EQ(CountOf(log, "com.test.Multi.GeneralGenerator OfxActionUnload"), 1u) << log;
        EXPECT_EQ(CountOf(log, "com.test.Multi.GeneratorOnly"), 0u) << "never loaded, never told";
    });
}

} // namespace
} // namespace corvane::testing::bridge
