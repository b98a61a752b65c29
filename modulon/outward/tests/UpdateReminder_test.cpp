/*
 * Checks when an update reminder is due and what the started program is told. The fixture supplies
 * a clock that the tests move by assignment, and LastRemindTime values are planted and read back
 * as text. The general check keeps its time under "Common" and caches the next due time in the
 * UpdateReminder object, while family checks use a sub-path of their own and go to the settings on
 * each call. A due check stores the current time and tries to start the program, here a copied
 * fixture that records its arguments.
 */
#include "modulon/outward/UpdateReminder.h"

#include "modulon/outward/tests/OutwardTestDoubles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <clocale>

using namespace corvane::modulon;
using namespace corvane::testing::outward;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// The half hour is exact in binary, so the stored text can be compared as "480000.500000".
constexpr double kNow = 480000.5; // hours since the epoch, late 2024

class ReminderTest : public ::testing::Test {
protected:
    TemporarySettings settings;
    TestManager manager;
    TempDir install;
    TempDir runtime;
    TempDir records;
    // Members are created in this order and destroyed in reverse, so the variables are set after
    // their directories exist and before the launcher and reminder are built.
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.str()};
    ScopedEnv recordEnv{"FIXTURE_RECORD_DIR", records.str()};
    double now = kNow;
    StowdeckLauncher launcher{manager, settings.access, LaunchTimeouts{300ms, 500ms}};
    UpdateReminder reminder{manager, settings.access, launcher, [this] { return now; }};

    void SetUp() override
    {
        manager.managerPath = install / "Modulon64.so";
        CopyProgram(FIXTURE_STOWDECK, install / "Stowmaster64");
    }
    void TearDown() override
    {
        // Started programs may outlive their test. This runs before the members are destroyed, so
        // the records with the process ids can still be read.
        for (const FixtureRecord& record : ReadRecords(records.str()))
            ::kill(record.pid, SIGKILL);
    }

    std::string Stored(const std::string& subPath)
    {
        return settings.access.ReadString(subPath.c_str(), "LastRemindTime").CStr();
    }
    void Store(const std::string& subPath, const std::string& text)
    {
        ASSERT_TRUE(settings.access.WriteString(subPath.c_str(), "LastRemindTime", text.c_str()));
    }
};

TEST(RemindTimeText, ReadAndWrittenWithoutTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the text that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/setup.sh to generate de_DE.UTF-8";
    // German writes a decimal comma, so the point shows that neither writing nor reading follows
    // the locale.
    EXPECT_EQ(std::string(FormatRemindTime(480000.25).CStr()), "480000.250000");
    EXPECT_DOUBLE_EQ(ParseRemindTime("480000.250000"), 480000.25);
    std::setlocale(LC_ALL, saved.c_str());

    // Leading blanks and trailing text are tolerated. Unreadable text, nan and inf become 0, a
    // time so long ago that a reminder is due.
    struct Case {
        const char* text;
        double hours;
    } cases[] = {{"", 0},   {"abc", 0},    {"nan", 0},        {"inf", 0},   {"  12.5", 12.5},
                 {"+7", 7}, {"3.5h", 3.5}, {"-2.000000", -2}, {"1e3", 1000}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseRemindTime(c.text), c.hours) << c.text;
}

TEST_F(ReminderTest, FirstCheckRemindsAndTheCacheHoldsOffTheNext)
{
    EXPECT_TRUE(reminder.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
    EXPECT_EQ(Stored("Common"), "480000.500000");
    EXPECT_DOUBLE_EQ(reminder.CachedNextReminder(), kNow + 22);

    // An hour later the cached time answers: the stored value is not read.
    Store("Common", "0");
    now = kNow + 1;
    EXPECT_FALSE(reminder.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
    // The refused check has written nothing, or the planted value would be gone.
    EXPECT_EQ(Stored("Common"), "0");
    // Past the cached time the store is read again.
    now = kNow + 22.5;
    EXPECT_TRUE(reminder.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
}

TEST_F(ReminderTest, TwentyTwoHourRule)
{
    // The wait must be exceeded, not just reached: 22.0 hours ago is not yet due, 22.1 is.
    struct Case {
        double storedAgo; // hours before now; negative: in the future
        bool due;
    } cases[] = {{21.9, false}, {22.1, true}, {22.0, false}, {-5.0, false}, {1000.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedAgo);
        // A new object has no cached time; otherwise the outcome of the row before could answer
        // for this one.
        UpdateReminder fresh(manager, settings.access, launcher, [this] { return now; });
        Store("Common", FormatRemindTime(kNow - c.storedAgo).CStr());
        EXPECT_EQ(fresh.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr), c.due);
    }
    // A time in the future holds until 22 hours after it.
    UpdateReminder fresh(manager, settings.access, launcher, [this] { return now; });
    Store("Common", FormatRemindTime(kNow + 5).CStr());
    // The stored time plus 22 hours is kNow + 27, so 26.9 falls short and 27.1 passes. One object
    // answers both checks, so its cache must not hold any longer than that.
    now = kNow + 26.9;
    EXPECT_FALSE(fresh.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
    now = kNow + 27.1;
    EXPECT_TRUE(fresh.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
}

TEST_F(ReminderTest, RequestReachesTheProgramWithItsSwitches)
{
    manager.storedHostName = "Vegas Pro 17";
    manager.features.Set(0);
    auto* effect = new TestEffect("Title Roll");
    // The double quotes in the name arrive as single ones, which keeps them from ending the quoted
    // family switch early.
    manager.registrations[effect] = {"Corvane \"Lettrix\"", 3};
    EXPECT_TRUE(reminder.CheckForUpdatesForEffect(effect, effect, nullptr));
    effect->Release();
    const auto found = WaitForRecords(records.str(), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].arguments, (std::vector<std::string>{"/checkupdates", "/family:\"Corvane 'Lettrix'\"",
                                                            "/host:\"Vegas Pro 17\"", "/features:\"1\""}));
}

TEST_F(ReminderTest, UnregisteredEffectWritesNothing)
{
    auto* effect = new TestEffect("Title Roll");
    // An effect without a registration leaves both the stored time and the cache untouched, so it
    // cannot use up the reminder of a registered one.
    EXPECT_FALSE(reminder.CheckForUpdatesForEffect(effect, effect, nullptr));
    EXPECT_FALSE(reminder.CheckForUpdatesForEffect(effect, nullptr, nullptr));
    effect->Release();
    EXPECT_EQ(Stored("Common"), "");
    EXPECT_DOUBLE_EQ(reminder.CachedNextReminder(), 0);
}

TEST_F(ReminderTest, FailedStartStillCountsAsAReminder)
{
    // True means that a reminder was due, not that the program ran. The time is stored even so,
    // which keeps a failing start from being tried again at the next check.
    std::filesystem::remove(install / "Stowmaster64");
    EXPECT_TRUE(reminder.CheckForUpdates(nullptr, "Corvane Lettrix", 0, nullptr));
    EXPECT_EQ(Stored("Common"), "480000.500000");
    EXPECT_TRUE(reminder.CheckForFamilyUpdates(nullptr, "Lettrix"));
    EXPECT_EQ(Stored("Lettrix"), "480000.500000");
}

TEST_F(ReminderTest, FamiliesKeepTheirOwnTimesAndNoCache)
{
    Store("Common", FormatRemindTime(kNow - 1).CStr()); // never looked at
    EXPECT_TRUE(reminder.CheckForFamilyUpdates(nullptr, "Lettrix"));
    EXPECT_TRUE(reminder.CheckForFamilyUpdates(nullptr, "Glint"));
    EXPECT_EQ(Stored("Lettrix"), "480000.500000");
    EXPECT_EQ(Stored("Glint"), "480000.500000");
    now = kNow + 1;
    EXPECT_FALSE(reminder.CheckForFamilyUpdates(nullptr, "Lettrix"));
    // Read every time: a reset stored time makes it due at once.
    Store("Lettrix", "");
    EXPECT_TRUE(reminder.CheckForFamilyUpdates(nullptr, "Lettrix"));
    // This family's own time is only an hour old; resetting the other one does not affect it.
    EXPECT_FALSE(reminder.CheckForFamilyUpdates(nullptr, "Glint"));
    EXPECT_FALSE(reminder.CheckForFamilyUpdates(nullptr, nullptr));
    EXPECT_FALSE(reminder.CheckForFamilyUpdates(nullptr, ""));
    EXPECT_EQ(Stored("Common"), std::string(FormatRemindTime(kNow - 1).CStr()));
    EXPECT_DOUBLE_EQ(reminder.CachedNextReminder(), 0);
}

} // namespace
