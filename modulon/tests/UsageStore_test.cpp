/*
 * Checks how usage reports are accumulated per effect, ordered, formatted as text and appended to
 * a log file. Each test registers NamedEffect objects in a FakeManager, passes both to
 * RecordEffectUse with explicit times, and then looks at Entries, FormatLog or the file that
 * WriteLog produced. Times are plain arguments, so the expected lines can be written out exactly.
 */
#include "modulon/UsageStore.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace corvane::modulon;

namespace {

// An effect that only has a name; the statistics ask nothing else of it.
class NamedEffect final : public IVideoEffect {
public:
    explicit NamedEffect(const char* n) : name(n) {}
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is fixed because the effects are locals of a test: no Release may destroy them.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    const char* GetName() override { return name; }
    uint32_t GetFlags() override { return kEffectFlagUsable; }
    bool GetParameterInfo(uint32_t, EffectParameterInfo*) override { return false; }
    bool RenderFrame(IVideoHostObject*, const FrameDescriptor*, const FrameDescriptor*, FrameDescriptor*,
                     const RenderParams*) override
    {
        return false;
    }
    int64_t Spare7() override { return 0; }
    bool GetHostNameRecord(EffectHostNameRecord*) override { return false; }

private:
    const char* name;
};

// The manager's side: which effects it registered, and each effect's host.
class FakeManager final : public UsageSource {
public:
    // Both maps are keyed by the object's address, so two effects can share one library and index,
    // and an effect left out counts as unregistered.
    std::map<IVideoEffect*, UsageKey> registrations;
    std::map<IVideoEffect*, std::string> hosts;

    bool FindRegistration(IVideoEffect* effect, CVString& libraryName, int32_t& effectIndex) override
    {
        const auto found = registrations.find(effect);
        // On a miss both outputs keep what the caller had in them; only the return value tells.
        if (found == registrations.end())
            return false;
        libraryName = found->second.libraryName;
        effectIndex = found->second.effectIndex;
        return true;
    }
    CVString EffectHostName(IVideoEffect* effect) override
    {
        const auto found = hosts.find(effect);
        return found == hosts.end() ? CVString() : CVString(found->second.c_str());
    }
};

TEST(UsageStore, CountsAndMaximaPerLibraryAndIndex)
{
    FakeManager manager;
    NamedEffect first("Glow"), second("Glow (copy)"), other("Other");
    manager.registrations[&first] = {"Lettrix", 3};
    manager.registrations[&second] = {"Lettrix", 3}; // same library and index: one entry
    manager.registrations[&other] = {"Lettrix", 4};
    manager.hosts[&first] = "Host A";
    manager.hosts[&second] = "Host B";

    UsageStore stats;
    // The two reports peak in different fields, so the maxima must be kept separately: 1920 comes
    // from this one and 2160 from the next. The 99 shows up in none of the checked values.
    const EffectUsageDetails hd{0, 1920, 1080};
    const EffectUsageDetails tall{99, 1280, 2160};
    stats.RecordEffectUse(manager, &first, &first, &hd, 1, 1000);
    stats.RecordEffectUse(manager, &second, &second, &tall, 2, 1005);
    stats.RecordEffectUse(manager, &second, &second, nullptr, 1, 1010);
    // A null second argument does not stop the report: the third one is enough to find the
    // registration.
    stats.RecordEffectUse(manager, nullptr, &other, nullptr, 1, 1020);

    ASSERT_EQ(stats.Entries().size(), 2u);
    const UsageEntry& entry = stats.Entries().at({"Lettrix", 3});
    EXPECT_STREQ(entry.effectName.CStr(), "Glow"); // the first report's names stay
    EXPECT_STREQ(entry.hostName.CStr(), "Host A");
    // The counts 1, 2 and 1 add up across both effect objects, and the report without details
    // leaves the maxima alone.
    EXPECT_EQ(entry.count, 4u);
    EXPECT_EQ(entry.maximumA, 1920);
    EXPECT_EQ(entry.maximumB, 2160);
    EXPECT_EQ(entry.firstUse, 1000);
    EXPECT_EQ(entry.lastUse, 1010);
    const UsageEntry& plain = stats.Entries().at({"Lettrix", 4});
    EXPECT_EQ(plain.maximumA, 0);
    EXPECT_EQ(plain.maximumB, 0);
    EXPECT_TRUE(plain.hostName.IsEmpty());
}

TEST(UsageStore, ReportsForUnknownEffectsChangeNothing)
{
    FakeManager manager;
    NamedEffect stranger("Stranger");
    UsageStore stats;
    stats.RecordEffectUse(manager, &stranger, &stranger, nullptr, 50, 1);
    // Here the third argument is null, so there is nothing to look up and no entry may appear.
    stats.RecordEffectUse(manager, &stranger, nullptr, nullptr, 50, 1);
    EXPECT_TRUE(stats.IsEmpty());
}

TEST(UsageStore, KeyOrder)
{
    // The longer library name first, equal lengths byte by byte, then the
    // index as an unsigned number (-1 after 7).
    const UsageKey ordered[] = {{"Lettrix", 0}, {"Lettrix", 7}, {"Lettrix", -1}, {"Abc", 2}, {"Abd", 1}, {"", 0}};
    // Each pair of neighbours is compared both ways, because an ordering that held in both
    // directions would not be strict and could not serve a sorted container.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
}

// Ten and eleven uses sit on either side of the limit: "Zed" gets no line, "Lettrix" does. Lines
// follow the key order, so "Lettrix" with seven letters precedes "Pix" with three, and index 2
// precedes index 3.
TEST(UsageStore, LogLinesAboveTenUses)
{
    FakeManager manager;
    NamedEffect ten("Ten"), eleven("Eleven"), twenty("Twenty"), negative("Negative");
    manager.registrations[&ten] = {"Zed", 0};
    manager.registrations[&eleven] = {"Lettrix", 1};
    manager.registrations[&twenty] = {"Pix", 2};
    manager.registrations[&negative] = {"Pix", 3};
    manager.hosts[&eleven] = "Studio";

    UsageStore stats;
    for (int i = 0; i < 10; ++i)
        stats.RecordEffectUse(manager, &ten, &ten, nullptr, 1, 100 + i);
    // The negative value must reach the log as -5, not raised to 0.
    const EffectUsageDetails details{0, -5, 720};
    for (int i = 0; i < 11; ++i)
        stats.RecordEffectUse(manager, &eleven, &eleven, &details, 1, 1700000000 + i);
    stats.RecordEffectUse(manager, nullptr, &twenty, nullptr, 20, 5000000000LL); // at once, times past 2038
    // A count of -2 becomes 2^32 - 2 = 4294967294, which is also far above ten and so earns a
    // line.
    stats.RecordEffectUse(manager, nullptr, &negative, nullptr, -2, 7);          // written as unsigned

    EXPECT_EQ(stats.FormatLog(), "Lettrix\tEleven\tStudio\t11\t-5\t720\t1700000000\t1700000010\r\n"
                                 "Pix\tTwenty\t\t20\t0\t0\t5000000000\t5000000000\r\n"
                                 "Pix\tNegative\t\t4294967294\t0\t0\t7\t7\r\n");
}

// Tabs separate the fields and CR LF ends a line, so each such character inside a name turns into
// one space; the "\r\n" in the effect's name therefore leaves two. The count of 11 is the smallest
// that is logged.
TEST(UsageStore, NamesCannotBreakTheLineFormat)
{
    FakeManager manager;
    NamedEffect effect("Two\tfields\r\nand a line");
    manager.registrations[&effect] = {"Lib\tX", 0};
    manager.hosts[&effect] = "Host\nName";
    UsageStore stats;
    stats.RecordEffectUse(manager, &effect, &effect, nullptr, 11, 1);
    EXPECT_EQ(stats.FormatLog(), "Lib X\tTwo fields  and a line\tHost Name\t11\t0\t0\t1\t1\r\n");
}

TEST(UsageStore, WriteLogAppendsToTheAppDataFile)
{
    corvane::testing::TempFolder folder{"modulon-test"};
    const CVUnicodeString appData((folder / "data/deeper").c_str());
    // None of the folders below the temporary root exist yet, so WriteLog has to create the whole
    // chain.
    const std::string logPath = folder / "data/deeper/CorvaneFX/EffectStats.log";

    UsageStore none;
    EXPECT_TRUE(none.WriteLog(appData));
    EXPECT_FALSE(std::filesystem::exists(folder / "data")); // no folder, no file

    FakeManager manager;
    NamedEffect effect("Glow");
    manager.registrations[&effect] = {"Lettrix", 0};
    UsageStore few;
    // Three uses are too few for a line, yet WriteLog still reports success.
    few.RecordEffectUse(manager, &effect, &effect, nullptr, 3, 1);
    EXPECT_TRUE(few.WriteLog(appData));
    EXPECT_EQ(corvane::testing::ReadFile(logPath), "");

    UsageStore many;
    many.RecordEffectUse(manager, &effect, &effect, nullptr, 12, 42);
    EXPECT_TRUE(many.WriteLog(appData));
    // Writing does not clear the store, so a second call adds the same line again.
    EXPECT_TRUE(many.WriteLog(appData)); // appended, never replaced
    const std::string line = "Lettrix\tGlow\t\t12\t0\t0\t42\t42\r\n";
    EXPECT_EQ(corvane::testing::ReadFile(logPath), line + line);

    // A folder that cannot be made loses the statistics quietly.
    folder.Write("blocked", "a file where the folder should be");
    // The application-data path names a plain file here, so no folder can be created beneath it.
    EXPECT_FALSE(many.WriteLog(CVUnicodeString((folder / "blocked").c_str())));
    EXPECT_FALSE(many.WriteLog(CVUnicodeString()));
}

TEST(UsageStore, WriteLogNeverWritesThroughAPlantedLink)
{
    // Another user who can write the folder plants a link under the log's
    // name; the statistics must not land in the file it points at.
    corvane::testing::TempFolder folder{"modulon-test"};
    const CVUnicodeString appData((folder / "data").c_str());
    // The log's folder is made in advance because the links are placed in it before WriteLog first
    // runs.
    std::filesystem::create_directories(folder / "data/CorvaneFX");
    const std::filesystem::path logPath = folder / "data/CorvaneFX/EffectStats.log";
    folder.Write("victim", "kept\n");

    FakeManager manager;
    NamedEffect effect("Glow");
    manager.registrations[&effect] = {"Lettrix", 0};
    UsageStore many;
    many.RecordEffectUse(manager, &effect, &effect, nullptr, 12, 42);

    struct Case {
        const char* name;
        std::filesystem::path target;
    };
    // The dangling case matters because opening a link for creation would normally make its
    // missing target, which the check on "made" would reveal.
    for (const Case& c : {Case{"to an existing file", folder / "victim"}, Case{"dangling", folder / "made"}}) {
        // Removes the link left by the previous round, not its target; create_symlink fails when
        // the name is taken.
        std::filesystem::remove(logPath);
        std::filesystem::create_symlink(c.target, logPath);
        EXPECT_FALSE(many.WriteLog(appData)) << c.name;
        // The refused link must stay as it was, neither deleted nor replaced by a log file.
        EXPECT_TRUE(std::filesystem::is_symlink(logPath)) << c.name;
    }
    EXPECT_EQ(corvane::testing::ReadFile(folder / "victim"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "made"));

    std::filesystem::remove(logPath);
    EXPECT_TRUE(many.WriteLog(appData)) << "a plain file is still written";
    // Exactly one line: the two refused calls left nothing behind to be written later.
    EXPECT_EQ(corvane::testing::ReadFile(logPath), "Lettrix\tGlow\t\t12\t0\t0\t42\t42\r\n");
}

} // namespace
