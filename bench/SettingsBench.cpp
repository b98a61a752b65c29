// What a setting read costs once the store is open, against the same read
// when every call opens the file (the cost a per-call open would have) and
// against a bare prepared SQLite lookup (the floor).
//
// Started as root, the benchmarks run as a standard user ("nobody"), as host
// applications do: the user's hive is theirs, the machine's belongs to root,
// and root writes it only from a helper process of its own.

#include <benchmark/benchmark.h>
#include <grp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/RegistrySettings.h"
#include "platform/settings/SettingsStore.h"

namespace {

namespace settings = corvane::settings;

constexpr const char* kCommonKey = "Software\\Corvane\\Common";
constexpr uid_t kStandardUser = 65534;

class BenchHives {
public:
    BenchHives()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        std::filesystem::create_directory(folder_ / "user");
        setenv("CORVANE_SETTINGS_USER", (folder_ / "user" / "user.db").c_str(), 1);
        setenv("CORVANE_SETTINGS_MACHINE", (folder_ / "machine.db").c_str(), 1);
        settings::CloseAll();
        WriteMachineText("Common", "Install Path 64", "/opt/Corvane/Common");
        settings::CloseAll();
        if (geteuid() == 0)
            BecomeStandardUser();
        // A realistic user hive: a few families with a handful of values each.
        for (int family = 0; family < 20; ++family)
            for (int value = 0; value < 10; ++value)
                WriteSettingString(("Family" + std::to_string(family)).c_str(),
                                   ("Value" + std::to_string(value)).c_str(), "some text");
        WriteSettingString("Common", "Forced CPU", "yes");
    }
    ~BenchHives()
    {
        settings::CloseAll();
        if (writer_ > 0) {
            close(toWriter_); // the writer removes the folder and ends
            close(fromWriter_);
            int status = 0;
            waitpid(writer_, &status, 0);
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string UserFile() const { return (folder_ / "user" / "user.db").string(); }
    // Whether the benchmarks run as a standard user, with root writing beside.
    bool StandardUser() const { return writer_ > 0; }

    // Root writes the machine's hive once, from its own process, as an
    // installer or corvane-reg does; true when it did.
    bool RootWrite()
    {
        char request = 'w', done = 0;
        return writer_ > 0 && write(toWriter_, &request, 1) == 1 && read(fromWriter_, &done, 1) == 1 && done == 1;
    }

private:
    static void WriteMachineText(const char* sub, const char* name, const std::string& text)
    {
        std::string key = std::string("Software\\Corvane\\") + sub;
        settings::SetValue(settings::Hive::Machine, key, name, settings::kTypeString, text.c_str(), text.size() + 1);
    }

    void BecomeStandardUser()
    {
        int requests[2], answers[2];
        if (pipe(requests) != 0 || pipe(answers) != 0)
            std::abort();
        writer_ = fork();
        if (writer_ < 0)
            std::abort();
        if (writer_ == 0) {
            close(requests[1]);
            close(answers[0]);
            char request = 0;
            for (uint32_t count = 1; read(requests[0], &request, 1) == 1; ++count) {
                char done = settings::SetValue(settings::Hive::Machine, kCommonKey, "Root Writes", settings::kTypeDword,
                                               &count, sizeof count) == settings::Status::Ok;
                settings::CloseAll();
                if (write(answers[1], &done, 1) != 1)
                    break;
            }
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            _exit(0);
        }
        close(requests[0]);
        close(answers[1]);
        toWriter_ = requests[1];
        fromWriter_ = answers[0];
        chmod(folder_.c_str(), 0755);
        if (chown((folder_ / "user").c_str(), kStandardUser, kStandardUser) != 0 || setgroups(0, nullptr) != 0 ||
            setgid(kStandardUser) != 0 || setuid(kStandardUser) != 0)
            std::abort();
    }

    std::filesystem::path folder_;
    pid_t writer_ = -1;
    int toWriter_ = -1;
    int fromWriter_ = -1;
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

// A standard user's warm read, through the store, of a value of the
// machine's settings or of one it lacks: with the hive idle, and right after
// root wrote it (the first read after the write, which reads the file again,
// happens before the timing).
void StandardUserMachineRead(benchmark::State& state, const char* name, bool afterRootWrite)
{
    if (!Hives().StandardUser()) {
        state.SkipWithError("needs to be started as root, to read as a standard user while root writes");
        return;
    }
    char buffer[260] = {};
    auto read = [&] {
        return settings::QueryValue(settings::Hive::Machine, std::string_view(kCommonKey), std::string_view(name),
                                    settings::View::Narrow, buffer, sizeof buffer);
    };
    if (afterRootWrite && !Hives().RootWrite()) {
        state.SkipWithError("root could not write the machine's settings");
        return;
    }
    read();
    for (auto _ : state) {
        auto result = read();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(StandardUserMachineRead, value_idle, "Install Path 64", false);
BENCHMARK_CAPTURE(StandardUserMachineRead, miss_idle, "Never Written", false);
BENCHMARK_CAPTURE(StandardUserMachineRead, value_after_root_write, "Install Path 64", true);
BENCHMARK_CAPTURE(StandardUserMachineRead, miss_after_root_write, "Never Written", true);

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

int main(int argc, char** argv)
{
    // The hives are made, and a standard user become, before any benchmark.
    Hives();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
