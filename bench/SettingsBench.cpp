// What a setting read costs once the store is open, against the same read
// when every call opens the file (the cost a per-call open would have) and
// against a bare prepared SQLite lookup (the floor).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/settings/SettingsStore.h"
#include "common/RegistrySettings.h"

namespace {

namespace settings = corvane::settings;

class BenchHives {
public:
    BenchHives()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        setenv("CORVANE_SETTINGS_USER", (folder_ / "user.db").c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", (folder_ / "machine.db").c_str(), 1);
        settings::CloseAll();
        // A realistic user hive: a few families with a handful of values each.
        for (int family = 0; family < 20; ++family)
            for (int value = 0; value < 10; ++value)
                WriteSettingString(("Family" + std::to_string(family)).c_str(),
                                   ("Value" + std::to_string(value)).c_str(), "some text");
        WriteSettingString("Common", "Forced CPU", "yes");
        WriteMachineText("Common", "Install Path 64", "/opt/Corvane/Common");
    }
    ~BenchHives()
    {
        settings::CloseAll();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string UserFile() const { return (folder_ / "user.db").string(); }

private:
    static void WriteMachineText(const char* sub, const char* name, const std::string& text)
    {
        std::string key = std::string("Software\\Corvane\\") + sub;
        settings::SetValue(settings::Hive::Machine, key, name, settings::kTypeString, text.c_str(), text.size() + 1);
    }
    std::filesystem::path folder_;
};

BenchHives& Hives()
{
    static BenchHives hives;
    return hives;
}

void ReadSettingValueWarm(benchmark::State& state)
{
    Hives();
    char buffer[260] = {};
    for (auto _ : state) {
        bool found = ReadSettingValue("Common", "Forced CPU", buffer, sizeof buffer);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(ReadSettingValueWarm);

// Missing in the user's hive, found in the machine's: two lookups.
void ReadSettingValueFromMachine(benchmark::State& state)
{
    Hives();
    char buffer[260] = {};
    for (auto _ : state) {
        bool found = ReadSettingValue("Common", "Install Path 64", buffer, sizeof buffer);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(ReadSettingValueFromMachine);

// Missing in both hives: what a host pays for every setting nobody set.
void ReadSettingValueMissingInBoth(benchmark::State& state)
{
    Hives();
    char buffer[260] = {};
    for (auto _ : state) {
        bool found = ReadSettingValue("Common", "Never Written", buffer, sizeof buffer);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(ReadSettingValueMissingInBoth);

void ReadSettingStringWarm(benchmark::State& state)
{
    Hives();
    for (auto _ : state) {
        CVString text = ReadSettingString("Common", "Forced CPU");
        benchmark::DoNotOptimize(text.Data());
    }
}
BENCHMARK(ReadSettingStringWarm);

void StoreQueryWarm(benchmark::State& state)
{
    Hives();
    char buffer[260] = {};
    for (auto _ : state) {
        auto result =
            settings::QueryValue(settings::Hive::User, std::string_view("Software\\Corvane\\Common"),
                                 std::string_view("Forced CPU"), settings::View::Narrow, buffer, sizeof buffer);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(StoreQueryWarm);

// Peer: the same read with the file opened for every call.
void ReadSettingValueOpeningEachTime(benchmark::State& state)
{
    Hives();
    char buffer[260] = {};
    for (auto _ : state) {
        settings::CloseAll();
        bool found = ReadSettingValue("Common", "Forced CPU", buffer, sizeof buffer);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(ReadSettingValueOpeningEachTime);

// Peer: one prepared lookup on a bare connection, nothing else.
void BareSqliteLookup(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(Hives().UserFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT v.data FROM keys k JOIN vals v ON v.key = k.id WHERE k.fold = ?1 AND v.fold = ?2",
                       -1, &statement, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, "software\\corvane\\common", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, "forced cpu", -1, SQLITE_STATIC);
        int code = sqlite3_step(statement);
        benchmark::DoNotOptimize(code);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BareSqliteLookup);

} // namespace

BENCHMARK_MAIN();
