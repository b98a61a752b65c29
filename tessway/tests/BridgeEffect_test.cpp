// Bridge effects as hosts drive them, through TesswayB64.so loaded with
// dlopen: the parameter records of a plug-in with every parameter type,
// value changes and their refusals, the notice of a plug-in that cannot be
// instantiated, the crash mark around instantiation, the data blocks, the
// host link, and a render racing a parameter change.
#include "tessway/tests/BridgeTestSupport.h"

#include <cstring>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// A race found in a scenario's child process fails the scenario.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif

namespace corvane::testing::bridge {
namespace {

// An index counts through the effects of all installed bundles in the order the library lists
// them, so these two hold while AllParams comes first. With InstanceProbe installed as well,
// "Probe" follows at 2 and "Fail Create" at 3.
constexpr uint32_t kAllParams = 0; // "All Params", then "With 3D"
constexpr uint32_t kWith3D = 1;

std::string LabelOf(const EffectParameterInfo& info)
{
    // A label may fill its whole array and leave no room for a terminating zero, so the search for
    // the end is bounded by the array size.
    return std::string(info.label, strnlen(info.label, sizeof(info.label)));
}

std::string BlockText(IEffectData* data, int32_t handle, int32_t length)
{
    const char* bytes = static_cast<const char*>(data->GetData(handle));
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(length)) : "<none>";
}

std::vector<EffectParameterInfo> AllRecords(IVideoEffect* effect)
{
    std::vector<EffectParameterInfo> records;
    EffectParameterInfo info{};
    // The number of records read so far is also the next index, so the list ends at the first
    // index the effect refuses. The limit of 100 keeps a bridge that never refuses from looping
    // for ever.
    while (records.size() < 100 && effect->GetParameterInfo(static_cast<uint32_t>(records.size()), &info))
        records.push_back(info);
    return records;
}

// Packs the channels in memory order r, g, b, a, whatever the byte order of the machine. On a
// little-endian one Colour(255, 128, 0, 255) is 0xFF0080FF.
uint32_t Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t colour = 0;
    std::memcpy(&colour, bytes, 4);
    return colour;
}

TEST(BridgeEffect, MapsEveryParameterTypeOfThePluginToARecord)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Bridge bridge;
        FixtureManager manager;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(kAllParams);
        ASSERT_NE(effect, nullptr);
        auto* data = As<IEffectData>(effect, IID_IEffectData);
        ASSERT_NE(data, nullptr);

        // Reading the records is what creates the plug-in's instance; CreateEffect alone does not.
        // The indices found here, such as 4 for "mode", 5 for "tint", 9 for "reset" and 10 for
        // "title", are used as bare numbers in the scenarios below.
        const std::vector<EffectParameterInfo> records = AllRecords(effect);
        // The layout can be followed by hand. Neighbours in a row stand 4 apart: 7 + 60 + 4 = 71,
        // 71 + 60 + 4 = 135, 135 + 188 + 4 = 327. From "mode" on, a row starts 2 below the one
        // before: 149 + 45 + 2 = 196, 196 + 100 + 2 = 298, and after the button of height 0 comes
        // 300. The group's box ends at -15 + 181 = 166, the lower edge of "enabled" at 121 + 45.
        struct Expected {
            ParamType type;
            const char* label;
            int32_t x, y, width, height;
            uint8_t shown;
        };
        // The page, the double with the standard's unbounded display range
        // and nothing else is left out; the group closes after the first
        // mapped parameter that follows its second child.
        const Expected expected[] = {
            {ParamType::Group, "Group", 0, -15, 128, 181, 1},
            {ParamType::Number, "count", 7, 0, 60, 100, 1},
            {ParamType::Boolean, "enabled", 7, 121, 124, 45, 1},
            {ParamType::Group, "Group", 0, -15, 128, 181, 1},
            {ParamType::Choice, "mode", 7, 149, 124, 45, 1},
            {ParamType::Colour, "tint", 7, 196, 60, 100, 1},
            {ParamType::Colour, "colour", 71, 196, 60, 100, 1},
            {ParamType::Point, "centre", 135, 196, 188, 100, 1},
            {ParamType::Point, "offset", 327, 196, 188, 100, 1},
            {ParamType::Button, "reset", 7, 298, 0, 0, 1},
            {ParamType::Text, "title", 7, 300, 124, 45, 1},
            {ParamType::Text, "blob", 135, 300, 124, 45, 0}, // custom: never shown
        };
        // The loop below indexes both lists, so a differing count has to stop the scenario here.
        ASSERT_EQ(records.size(), std::size(expected));
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const EffectParameterInfo& r = records[i];
            EXPECT_EQ(r.type, expected[i].type);
            EXPECT_EQ(LabelOf(r), expected[i].label);
            EXPECT_EQ(r.x, expected[i].x);
            EXPECT_EQ(r.y, expected[i].y);
            EXPECT_EQ(r.width, expected[i].width);
            EXPECT_EQ(r.height, expected[i].height);
            EXPECT_EQ(r.shown, expected[i].shown);
            EXPECT_TRUE(std::all_of(std::begin(r.reserved), std::end(r.reserved), [](uint8_t b) { return b == 0; }));
        }
        // The opening and the closing record of a group agree in type, label and box; this flag is
        // what tells them apart.
        EXPECT_EQ(records[0].groupClosing, 0);
        EXPECT_EQ(records[3].groupClosing, 1);

        // Integer -100..100, default 50.
        EXPECT_FLOAT_EQ(records[1].value.number, 0.75f);
        // The value is the default's place within the limits, (50 + 100) / 200 = 0.75, while the
        // limits themselves stay in the plug-in's own units.
        EXPECT_FLOAT_EQ(records[1].minimum, -100.0f);
        EXPECT_FLOAT_EQ(records[1].maximum, 100.0f);
        EXPECT_EQ(records[1].decimals, 0);
        EXPECT_EQ(records[2].value.boolean, 1);
        // Choice: three options, default 1.
        EXPECT_EQ(records[4].value.choice, 1);
        // The options share one block, separated by line feeds: three letters and two separators
        // make the length 5, with no terminator counted.
        EXPECT_EQ(records[4].optionCount, 3);
        EXPECT_EQ(records[4].optionTextLength, 5);
        EXPECT_EQ(BlockText(data, records[4].optionTextHandle, 5), "A\nB\nC");
        // Colours packed by their dimension labels (lower case here); RGB has no alpha.
        EXPECT_EQ(records[5].value.colour, Colour(255, 128, 0, 255));
        EXPECT_EQ(records[6].value.colour, Colour(26, 51, 77, 0));
        EXPECT_FLOAT_EQ(records[7].value.point.x, 0.5f);
        EXPECT_FLOAT_EQ(records[7].value.point.y, 0.75f);
        // Points are not squeezed into 0..1: the second one keeps 3 and 4 as they are.
        EXPECT_FLOAT_EQ(records[8].value.point.x, 3.0f);
        EXPECT_FLOAT_EQ(records[8].value.point.y, 4.0f);
        EXPECT_EQ(records[10].value.text.length, 5);
        EXPECT_EQ(BlockText(data, records[10].value.text.handle, 5), "hello");
        EXPECT_EQ(records[11].value.text.length, 3);
        EXPECT_EQ(BlockText(data, records[11].value.text.handle, 3), "x=1");

        EffectParameterInfo past{};
        // The list's size is the first index past its end. The call after it uses a valid index,
        // so there the missing record is the one reason to refuse.
        EXPECT_FALSE(effect->GetParameterInfo(static_cast<uint32_t>(records.size()), &past));
        EXPECT_FALSE(effect->GetParameterInfo(0, nullptr));
        // Every interface shares the effect's one reference count, so the interface asked for
        // above has to be given back before the last Release can answer 0.
        data->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

TEST(BridgeEffect, ValuesGoToThePluginAndComeBackFromIt)
{
    World world;
    world.Install("AllParams");
    RunScenario([&] {
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(kAllParams);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        auto* data = As<IEffectData>(effect, IID_IEffectData);
        ASSERT_NE(ofx, nullptr);
        ASSERT_NE(data, nullptr);
        EffectParameterInfo info{};
        // Creates the instance up front, so the block allocated below comes after those the
        // records took for their own texts.
        ASSERT_TRUE(effect->GetParameterInfo(0, &info));

        // Told to the plug-in, then read back from it: what the records
        // show is what the plug-in holds.
        ASSERT_TRUE(ofx->SetParameterValue(4, Ptr(Value(ParamType::Choice, Choice(2))), 1));
        ParamValue tint{};
        // The colour passes through the plug-in and must come back with the same bytes, so the
        // rounding has to agree both ways: 51 / 255 is 0.2 and gives 51 again, 128 / 255 is about
        // 0.502 and gives 128.
        tint.colour = Colour(0, 51, 255, 128);
        ASSERT_TRUE(ofx->SetParameterValue(5, Ptr(Value(ParamType::Colour, tint)), 1));
        // The host writes a text into a block of the effect and then passes handle and length in
        // the value. The block must be filled before the value is set, since the plug-in is told
        // its content during that call.
        const int32_t block = static_cast<int32_t>(data->Allocate(5));
        std::memcpy(data->GetData(block), "world", 5);
        ParamValue text{};
        text.text = {block, 5};
        ASSERT_TRUE(ofx->SetParameterValue(10, Ptr(Value(ParamType::Text, text)), 1));
        // Applying 1.2 limits to the maximum; the plug-in answers a change of
        // "count" by raising it itself, a chain the host layer stops.
        ASSERT_TRUE(ofx->SetParameterValue(1, Ptr(Value(ParamType::Number, Number(1.2f))), 1));

        ASSERT_TRUE(effect->GetParameterInfo(4, &info));
        EXPECT_EQ(info.value.choice, 2);
        ASSERT_TRUE(effect->GetParameterInfo(5, &info));
        EXPECT_EQ(info.value.colour, tint.colour);
        ASSERT_TRUE(effect->GetParameterInfo(10, &info));
        // The record goes on naming the block the host filled; reading the text back from the
        // plug-in does not move it to another handle.
        EXPECT_EQ(info.value.text.handle, block);
        EXPECT_EQ(BlockText(data, block, info.value.text.length), "world");
        // In the plug-in's units 1.2 would be -100 + 1.2 * 200 = 140, which is cut to 100 before
        // the plug-in hears of it. Whatever it then adds lies above the maximum and is shown as
        // 1.0.
        ASSERT_TRUE(effect->GetParameterInfo(1, &info));
        EXPECT_FLOAT_EQ(info.value.number, 1.0f) << "raised past 100 by the plug-in, shown limited";

        // Without notice the record takes the value as it is; 1 and 13 are one choice.
        ASSERT_TRUE(ofx->SetParameterValue(4, Ptr(Value(ParamType::ChoiceLegacy, Choice(0))), 0));
        ASSERT_TRUE(effect->GetParameterInfo(4, &info));
        // The record takes over the type that came with the value, not just the number, so the
        // call after this one also puts the type back to Choice.
        EXPECT_EQ(info.type, ParamType::ChoiceLegacy);
        EXPECT_EQ(info.value.choice, 0);
        ASSERT_TRUE(ofx->SetParameterValue(4, Ptr(Value(ParamType::Choice, Choice(1))), 0));

        data->Release();
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
    // The plug-in writes its log from the scenario's process, so it is read once that process has
    // ended.
    const std::string log = world.Log();
    for (const char* name : {"mode", "tint", "title", "count"})
        EXPECT_NE(log.find(std::string("changed ") + name + " OfxChangeUserEdited"), std::string::npos) << name;
    // The change "count" makes to itself reaches the plug-in as its own edit, apart from the user
    // edit that set it off.
    EXPECT_NE(log.find("changed count OfxChangePluginEdited"), std::string::npos) << log;
}

TEST(BridgeEffect, APushButtonAsksTheHostForItsFrameBeforeThePluginHearsOfIt)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(kAllParams);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        auto* linker = As<IVideoHostLinker>(effect, IID_IVideoHostLinker);
        ASSERT_NE(ofx, nullptr);
        EffectParameterInfo info{};
        // Index 9 is "reset"; the check of the type makes a shifted list fail here and not in the
        // frame counts further down.
        ASSERT_TRUE(effect->GetParameterInfo(9, &info));
        ASSERT_EQ(info.type, ParamType::Button);

        // Without a host object there is no frame to ask for.
        ASSERT_TRUE(ofx->SetParameterValue(9, Ptr(Value(ParamType::Button, ParamValue{})), 1));

        // A frame of 2 by 2 pixels with 4 bytes each, so a row takes 2 * 4 = 8 bytes.
        uint8_t pixels[2 * 2 * 4] = {};
        FixtureHostObject hostObject;
        hostObject.sourceFrame.data = pixels;
        hostObject.sourceFrame.width = hostObject.sourceFrame.height = 2;
        hostObject.sourceFrame.stride = 8;
        hostObject.sourceFrame.bytesPerPixel = 4;
        linker->SetHostObject(&hostObject);
        // The second press, now with a host linked: during this one call the bridge sends its
        // request, fetches one frame and gives it back. The counts below would show a frame that
        // was fetched twice or kept.
        ASSERT_TRUE(ofx->SetParameterValue(9, Ptr(Value(ParamType::Button, ParamValue{})), 1));
        EXPECT_EQ(hostObject.lastRequestCode, 111);
        EXPECT_EQ(hostObject.lastRequestValue, 4);
        EXPECT_EQ(hostObject.frameRequests, 1);
        EXPECT_EQ(hostObject.frameReleases, 1) << "the frame goes back";
        // The scenario passes no render parameters anywhere, so these are the values the bridge
        // fills in itself when it asks for a frame outside a render.
        const RenderParams& p = hostObject.frameParams;
        EXPECT_EQ(p.size, 64);
        EXPECT_EQ(p.flags, 0x1Fu);
        EXPECT_EQ(p.duration, 10.0);
        EXPECT_EQ(p.frameRate, 29.97);
        EXPECT_EQ(p.pixelAspectRatio, 1.0);
        EXPECT_EQ(p.fieldOrder, 3);
        EXPECT_EQ(p.hostDouble, 1.0);

        // Without notice the plug-in is not told and the host not asked.
        ASSERT_TRUE(ofx->SetParameterValue(9, Ptr(Value(ParamType::Button, ParamValue{})), 0));
        EXPECT_EQ(hostObject.frameRequests, 1);

        // The link holds a reference to an object on this stack, so it is undone while that object
        // still lives.
        linker->SetHostObject(nullptr);
        linker->Release();
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
    // Of the three presses two are heard: the one without a host and the one with it. The third
    // came without notice.
    EXPECT_EQ(CountOf(world.Log(), "changed reset OfxChangeUserEdited"), 2u) << world.Log();
}

TEST(BridgeEffect, RefusesValuesItCannotTakeAndChangesNothing)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(kAllParams);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        auto* data = As<IEffectData>(effect, IID_IEffectData);
        ASSERT_NE(ofx, nullptr);
        // Taken before any refused call, as the state the effect must still have at the end. With
        // 12 records the valid indices are 0 to 11, which makes 12 the first one past the list.
        const std::vector<EffectParameterInfo> before = AllRecords(effect);
        ASSERT_EQ(before.size(), 12u);

        const int32_t block = static_cast<int32_t>(data->Allocate(3));
        ParamValue longer{};
        // One byte more than was asked for. The block does have a fourth byte, the zero behind its
        // content, but the length that was asked for is what counts.
        longer.text = {block, 4};
        ParamValue unknownBlock{};
        unknownBlock.text = {999, 2};
        ParamValue negative{};
        negative.text = {block, -1};
        struct Case {
            const char* what;
            uint32_t index;
            EffectParameterValue value;
        };
        // Each case breaks one rule and keeps the others, so a refusal points at its cause. "mode"
        // has options 0 to 2, which makes 3 the first bad index; 0xFFFFFFFF would pass as -1 if
        // the index were compared as a signed number.
        const Case cases[] = {
            {"a choice given as a number", 4, Value(ParamType::Number, Number(0.5f))},
            {"a number given as a boolean", 1, Value(ParamType::Boolean, Choice(1))},
            {"a choice index past the options", 4, Value(ParamType::Choice, Choice(3))},
            {"a negative choice index", 4, Value(ParamType::ChoiceLegacy, Choice(-1))},
            {"a text longer than its block", 10, Value(ParamType::Text, longer)},
            {"a text in a block that does not exist", 10, Value(ParamType::Text, unknownBlock)},
            {"a negative text length", 10, Value(ParamType::Text, negative)},
            {"a group's closing record", 3, Value(ParamType::Group, ParamValue{})},
            {"an index past the list", 12, Value(ParamType::Number, Number(0.5f))},
            {"an index far past the list", 0xFFFFFFFF, Value(ParamType::Number, Number(0.5f))},
        };
        // Notice is on for every case, so a value that slipped through would reach the plug-in and
        // leave a "changed" line in the log checked at the end.
        for (const Case& c : cases)
            EXPECT_FALSE(ofx->SetParameterValue(c.index, &c.value, 1)) << c.what;
        EXPECT_FALSE(ofx->SetParameterValue(1, nullptr, 1)) << "no value";

        const std::vector<EffectParameterInfo> after = AllRecords(effect);
        ASSERT_EQ(after.size(), before.size());
        // Comparing whole records by their bytes also catches a refusal that had already altered a
        // type, a handle or a length.
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(EffectParameterInfo)), 0) << "record " << i;

        data->Release();
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
    EXPECT_EQ(world.Log().find("changed"), std::string::npos) << "the plug-in heard of nothing";
}

TEST(BridgeEffect, APluginThatCannotBeInstantiatedShowsOneNoticeAndTriesAgainLater)
{
    World world;
    world.Install("AllParams");
    world.Install("InstanceProbe");
    RunScenario([&] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        // "With 3D" defines a parameter type the bridge has no class for;
        // "Fail Create" refuses its creation.
        for (uint32_t index : {kWith3D, 3u}) {
            // Creating the effect succeeds even though its plug-in cannot be instantiated; the
            // failure shows at the first call that needs the instance.
            IVideoEffect* effect = library->CreateEffect(index);
            ASSERT_NE(effect, nullptr);
            SCOPED_TRACE(effect->GetName());
            auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
            auto* linker = As<IVideoHostLinker>(effect, IID_IVideoHostLinker);
            FixtureHostObject hostObject;
            linker->SetHostObject(&hostObject);
            // One reference is the fixture's own, the other belongs to the link. The count falls
            // back to 1 below without the scenario unlinking anything.
            EXPECT_EQ(hostObject.references, 2u);

            EffectParameterInfo info{};
            // A value the notice record does not use: finding 0 afterwards shows that the whole
            // record was written, not just its type and label.
            info.x = 99;
            ASSERT_TRUE(effect->GetParameterInfo(0, &info));
            EXPECT_EQ(info.type, ParamType::Button);
            EXPECT_EQ(info.shown, 1);
            EXPECT_EQ(info.x, 0);
            EXPECT_EQ(LabelOf(info), "This OFX plugin is not supported.");
            EXPECT_FALSE(effect->GetParameterInfo(1, &info));
            // The notice stands in the list as a button, so a host may press it; the press is
            // accepted though there is no instance to tell.
            EXPECT_TRUE(ofx->SetParameterValue(0, Ptr(Value(ParamType::Button, ParamValue{})), 1));
            EXPECT_FALSE(ofx->SetParameterValue(1, Ptr(Value(ParamType::Button, ParamValue{})), 1));
            // The mark is set before an instance is created and must go when the plug-in merely
            // refuses. Left behind, it would read as a crash at the next start.
            EXPECT_EQ(world.UserValue("MonitoredPlugin"), "<not found>");

            // The failed creation unlinked the host object.
            IVideoHostObject* linked = nullptr;
            EXPECT_EQ(linker->GetHostObject(&linked), E_FAIL);
            EXPECT_EQ(hostObject.references, 1u);
            linker->Release();
            ofx->Release();
            EXPECT_EQ(effect->Release(), 0u);
        }
    });
    EXPECT_EQ(CountOf(world.Log(), "with3d created"), 0u);
    // Four calls per effect need the instance: two that read a record and two that set a value.
    // Each of them starts a new attempt, which gives the 4.
    EXPECT_EQ(CountOf(world.Log(), "failcreate create"), 4u) << "each call tried again: " << world.Log();
}

TEST(BridgeEffect, InstanceCreationIsMarkedSoThatACrashBlacklistsTheBundle)
{
    World world;
    world.Install("InstanceProbe");
    // The string returned here is the one the settings hold for the bundle, first as the mark and
    // later in the blacklist.
    const std::string crashing = world.Install("CrashOnCreate");

    // Scanning and describing survive; creating the instance does not.
    const int status = RunChild([] {
        ::signal(SIGSEGV, SIG_DFL);
        IEffectLibrary* library = Bridge().Bind(nullptr);
        // The crashing bundle is listed first although it was installed second, so the name is
        // checked before the call that is meant to crash.
        IVideoEffect* effect = library->CreateEffect(0);
        ASSERT_NE(effect, nullptr);
        ASSERT_STREQ(effect->GetName(), "Crash On Create");
        EffectParameterInfo info{};
        effect->GetParameterInfo(0, &info);
    });
    // The child restored the default action for SIGSEGV, so the crash ends it by signal. With a
    // handler in place it could exit normally, and so could a child that left early at a failed
    // assertion.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // The process died between setting the mark and clearing it, so the mark names the bundle that
    // was being instantiated.
    EXPECT_EQ(world.UserValue("MonitoredPlugin"), crashing);
    EXPECT_EQ(CountOf(world.Log(), "crash create"), 1u);

    // The counts at the end are meant for the second process alone; the "crash create" of the
    // first would spoil them.
    world.ClearLog();
    RunScenario([] {
        IEffectLibrary* library = Bridge().Bind(nullptr);
        // The second process finds the mark left by the first and leaves that bundle out, so the
        // indices move up and "Probe" is now 0.
        std::vector<std::string> names;
        for (const Offered& offered : EffectList(library))
            names.push_back(offered.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Probe", "Fail Create"}));
        // A created instance leaves no mark; destroying it tells the plug-in.
        IVideoEffect* effect = library->CreateEffect(0);
        EffectParameterInfo info{};
        ASSERT_TRUE(effect->GetParameterInfo(0, &info));
        EXPECT_EQ(LabelOf(info), "gain");
        EXPECT_EQ(effect->Release(), 0u);
    });
    // The bundle has moved from the mark to the blacklist. Were the mark still there, it could not
    // be told from one left by a new crash.
    EXPECT_EQ(world.UserValue("Blacklist"), crashing);
    EXPECT_EQ(world.UserValue("MonitoredPlugin"), "<not found>");
    EXPECT_EQ(CountOf(world.Log(), "crash create"), 0u);
    EXPECT_EQ(CountOf(world.Log(), "probe create"), 1u);
    EXPECT_EQ(CountOf(world.Log(), "probe destroy"), 1u);
}

TEST(BridgeEffect, AnInstanceAnswersTheProjectAndItsClipsOutsideARender)
{
    World world;
    world.Install("InstanceProbe");
    RunScenario([] {
        IVideoEffect* effect = Bridge().Bind(nullptr)->CreateEffect(0);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        ASSERT_NE(ofx, nullptr);
        // No record is read beforehand, so this call has to create the instance as well as deliver
        // the change.
        ASSERT_TRUE(ofx->SetParameterValue(0, Ptr(Value(ParamType::Number, Number(0.25f))), 1));
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
    const std::string log = world.Log();
    EXPECT_NE(log.find("probe project size=640,360 extent=640,360 offset=0,0 aspect=1 duration=2 rate=29.97"),
              std::string::npos)
        << log;
    // The clip's range ends at the project's duration times its rate, 2 * 29.97 = 59.94. Its
    // region, 1920 by 1080, does not follow the project's size of 640 by 360.
    EXPECT_NE(log.find("probe clip range=0,59.94 premult=OfxImageAlphaUnPremultiplied depth=OfxBitDepthByte "
                       "rod=0,0,1920,1080 image=1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("probe edit=4 keys=4"), std::string::npos) << log;
}

TEST(BridgeEffect, DigitsAreLimitedAndChoicesEndAtTheFirstEmptyOption)
{
    World world;
    world.Install("InstanceProbe");
    RunScenario([] {
        IVideoEffect* effect = Bridge().Bind(nullptr)->CreateEffect(0);
        auto* data = As<IEffectData>(effect, IID_IEffectData);
        ASSERT_NE(data, nullptr);
        // A parameter that is left out takes no index, so "pick" follows directly at 3.
        const std::vector<EffectParameterInfo> records = AllRecords(effect);
        std::vector<std::string> labels;
        for (const EffectParameterInfo& r : records)
            labels.push_back(LabelOf(r));
        EXPECT_EQ(labels, (std::vector<std::string>{"gain", "fine", "coarse", "pick"}))
            << "the wide integer is left out";
        ASSERT_EQ(records.size(), 4u);
        EXPECT_FLOAT_EQ(records[0].value.number, 0.5f);
        EXPECT_EQ(records[0].decimals, 2) << "the standard's default";
        EXPECT_EQ(records[1].decimals, 5);
        EXPECT_EQ(records[2].decimals, 0);
        EXPECT_EQ(records[3].optionCount, 1);
        // A single option needs no separator, so the length is that of "X" alone.
        EXPECT_EQ(records[3].optionTextLength, 1);
        EXPECT_EQ(BlockText(data, records[3].optionTextHandle, 1), "X");
        data->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

TEST(BridgeEffect, IdentityInterfacesAndDataBlocks)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(nullptr);
        // "With 3D" is chosen because its instance creation fails, which the last part needs.
        // Reference counts, blocks and the host link work before there is an instance.
        IVideoEffect* effect = library->CreateEffect(kWith3D);
        ASSERT_NE(effect, nullptr);

        void* answer = nullptr;
        for (const GUID* iid : {&IID_IUnknown, &IID_IVideoEffect, &IID_IVideoGPUEffect}) {
            ASSERT_EQ(effect->QueryInterface(*iid, &answer), S_OK);
            EXPECT_EQ(answer, effect);
        }
        // The three answers above added one reference each to the first, 1 + 3 = 4, and are given
        // back here one by one.
        EXPECT_EQ(effect->Release(), 3u);
        EXPECT_EQ(effect->Release(), 2u);
        EXPECT_EQ(effect->Release(), 1u);
        EXPECT_EQ(effect->QueryInterface(IID_IEffectLibrary, &answer), E_NOINTERFACE);
        // The variable still held the effect from the loop, so a null here shows that a refusal
        // clears it.
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(effect->AddRef(), 2u) << "a refused interface added no reference";
        effect->Release();

        auto* linker = As<IVideoHostLinker>(effect, IID_IVideoHostLinker);
        auto* data = As<IEffectData>(effect, IID_IEffectData);
        ASSERT_NE(linker, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_NE(static_cast<void*>(linker), static_cast<void*>(data));
        // One reference from CreateEffect, one for each of the two interfaces and this one make 4,
        // whichever interface is asked.
        EXPECT_EQ(linker->AddRef(), 4u) << "one count for every interface";
        linker->Release();

        // Blocks: handles count up, a freed handle stays, lengths are what
        // was asked and the bytes one more, all zero.
        EXPECT_EQ(data->Allocate(-1), kInvalidDataHandle);
        // The refused length before this took no handle, so the first block is 0. A length of 0
        // still gives memory, because of the extra zero byte.
        EXPECT_EQ(data->Allocate(0), 0u);
        EXPECT_EQ(data->GetLength(0), 0);
        ASSERT_NE(data->GetData(0), nullptr);
        EXPECT_EQ(*static_cast<uint8_t*>(data->GetData(0)), 0);
        EXPECT_EQ(data->Allocate(3), 1u);
        std::memcpy(data->GetData(1), "abc", 3);
        EXPECT_TRUE(data->Resize(1, 3));
        // Four bytes are compared for a length of 3: the content and the zero behind it.
        EXPECT_EQ(std::memcmp(data->GetData(1), "\0\0\0\0", 4), 0) << "the same length clears";
        EXPECT_TRUE(data->Free(1));
        EXPECT_EQ(data->GetData(1), nullptr);
        EXPECT_EQ(data->GetLength(1), 0);
        // Resizing a freed handle brings it back to life with new memory.
        EXPECT_TRUE(data->Resize(1, 6));
        EXPECT_EQ(data->GetLength(1), 6);
        ASSERT_NE(data->GetData(1), nullptr);
        // Resizing to 0 frees the block, unlike Allocate(0), which gives one that can be read.
        EXPECT_TRUE(data->Resize(1, 0));
        EXPECT_EQ(data->GetData(1), nullptr);
        // Handle 1 is empty but not given out again; the count goes on to 2.
        EXPECT_EQ(data->Allocate(1), 2u);
        EXPECT_FALSE(data->Resize(7, 1));
        EXPECT_FALSE(data->Free(7));
        EXPECT_EQ(data->GetLength(-5), 0);
        EXPECT_EQ(data->GetData(-5), nullptr);

        // Host objects: nothing linked answers E_FAIL; a link holds one reference.
        IVideoHostObject* linked = nullptr;
        EXPECT_EQ(linker->GetHostObject(&linked), E_FAIL);
        EXPECT_EQ(linker->GetHostObject(nullptr), E_FAIL);
        FixtureHostObject first("First"), second("Second");
        EXPECT_EQ(linker->SetHostObject(&first), S_OK);
        EXPECT_EQ(linker->SetHostObject(&second), S_OK);
        // Linking the second object gave back the reference to the first, which is left with its
        // own.
        EXPECT_EQ(first.references, 1u);
        EXPECT_EQ(second.references, 2u);
        ASSERT_EQ(linker->GetHostObject(&linked), S_OK);
        EXPECT_EQ(linked, &second);
        // The caller gets a reference of its own on top of the link's and has to release it.
        EXPECT_EQ(second.references, 3u);
        linked->Release();
        EXPECT_EQ(linker->SetHostObject(nullptr), S_OK);
        EXPECT_EQ(second.references, 1u);

        // A failed instance creation resets: the blocks go, handles restart.
        EffectParameterInfo info{};
        ASSERT_TRUE(effect->GetParameterInfo(0, &info));
        EXPECT_EQ(data->GetLength(1), 0);
        // Handles 0 to 2 were given out above; without the reset this one would be 3.
        EXPECT_EQ(data->Allocate(2), 0u);

        data->Release();
        linker->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

// A render started while a parameter change is counted in leaves the plug-in
// and the host's values alone, and neither waits for the other.
TEST(BridgeEffect, ARenderDuringAParameterChangeDoesNotWaitForIt)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(kAllParams);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        auto* linker = As<IVideoHostLinker>(effect, IID_IVideoHostLinker);
        ASSERT_NE(ofx, nullptr);
        EffectParameterInfo info{};
        // The instance is created here, so the render started below meets a change in flight and
        // not a creation.
        ASSERT_TRUE(effect->GetParameterInfo(0, &info));

        uint8_t pixels[4 * 4 * 4] = {};
        FrameDescriptor frame{};
        frame.data = pixels;
        frame.width = frame.height = 4;
        frame.stride = 16;
        frame.bytesPerPixel = 4;
        RenderParams params{};
        params.size = sizeof(RenderParams);

        // Two hosts keep the counts apart: queries made for the change never show up in the
        // render's count.
        FixtureHostObject changeHost, renderHost;
        linker->SetHostObject(&changeHost);
        bool renderReturned = false;
        // Runs inside the change, when the bridge queries the linked host. The render is started
        // on another thread and joined right here, so a render that waited for the change would
        // hang the scenario.
        changeHost.duringQuery = [&] {
            // One change may query the host more than once; the render is wanted for the first
            // query alone.
            if (renderReturned)
                return;
            std::thread render([&] {
                // The descriptor is copied, not the pixels: source and destination share one
                // buffer.
                FrameDescriptor destination = frame;
                effect->RenderFrame(&renderHost, &frame, nullptr, &destination, &params);
            });
            render.join();
            renderReturned = true;
        };
        ASSERT_TRUE(ofx->SetParameterValue(1, Ptr(Value(ParamType::Number, Number(0.5f))), 1));
        // Also fails if the change never queried its host, in which case the count of 0 below
        // would prove nothing.
        EXPECT_TRUE(renderReturned);
        EXPECT_EQ(renderHost.valueQueries, 0) << "the render left the parameters alone";

        // Afterwards a render reads every parameter from its host.
        FrameDescriptor destination = frame;
        effect->RenderFrame(&renderHost, &frame, nullptr, &destination, &params);
        // One query for each of the 12 records, the group's two and the button included.
        EXPECT_EQ(renderHost.valueQueries, 12);

        linker->SetHostObject(nullptr);
        linker->Release();
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

// Renders and changes from two threads at once (run under the thread
// sanitizer too): no deadlock, no race, and the effect stays whole.
TEST(BridgeEffect, RendersAndChangesFromTwoThreads)
{
    World world;
    world.Install("AllParams");
    RunScenario([] {
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(nullptr)->CreateEffect(kAllParams);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        ASSERT_NE(ofx, nullptr);

        uint8_t source[8 * 8 * 4] = {};
        FixtureHostObject renderHost;
        // The host has an answer for "mode" alone. The tint, which the other thread changes, gets
        // none, so a render does not overwrite it.
        renderHost.answers[4] = Value(ParamType::Choice, Choice(2));
        RenderParams params{};
        params.size = sizeof(RenderParams);
        // The first render creates the instance: render lock, then instance lock.
        std::thread render([&] {
            for (int i = 0; i < 200; ++i) {
                FrameDescriptor frame{};
                frame.data = source;
                frame.width = frame.height = 8;
                frame.stride = 32;
                frame.bytesPerPixel = 4;
                FrameDescriptor destination = frame;
                effect->RenderFrame(&renderHost, &frame, nullptr, &destination, &params);
            }
        });
        std::thread change([&] {
            for (int i = 0; i < 200; ++i) {
                ParamValue tint{};
                tint.colour = Colour(static_cast<uint8_t>(i), 0, 0, 255);
                // Odd rounds tell the plug-in and even ones just set the record, so both paths
                // meet the renders. The last round, 199, is odd and reaches the plug-in.
                ofx->SetParameterValue(5, Ptr(Value(ParamType::Colour, tint)), i % 2);
            }
        });
        // Both threads must have ended before the fixture's counter and the records are read, as
        // neither is guarded here.
        render.join();
        change.join();
        // Under load every render may have met a change in flight and handed
        // back its previous output; one render with nothing in flight must
        // read the host's values.
        {
            FrameDescriptor frame{};
            frame.data = source;
            frame.width = frame.height = 8;
            frame.stride = 32;
            frame.bytesPerPixel = 4;
            FrameDescriptor destination = frame;
            effect->RenderFrame(&renderHost, &frame, nullptr, &destination, &params);
        }

        EffectParameterInfo info{};
        ASSERT_TRUE(effect->GetParameterInfo(5, &info));
        // The red channel carries the round number, which stays below 200 and fits a byte, so 199
        // shows that the last change was the one that stuck.
        EXPECT_EQ(info.value.colour, Colour(199, 0, 0, 255));
        EXPECT_GT(renderHost.valueQueries, 0);
        ofx->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

} // namespace
} // namespace corvane::testing::bridge
