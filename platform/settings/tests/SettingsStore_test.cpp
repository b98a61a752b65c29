#include "platform/settings/SettingsStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/Hives.h"
#include "tests/support/ScopedEnv.h"

namespace corvane::settings {
namespace {

using testing::GetText;
using testing::HiveTest;
using testing::InChild;
using testing::SetText;

using Bytes = std::vector<uint8_t>;

constexpr const char* kCommon = "Software\\Corvane\\Common";

Bytes Get(Hive hive, std::string_view key, std::string_view name, View view = View::AsStored, uint32_t* type = nullptr)
{
    Bytes data;
    EXPECT_EQ(GetValue(hive, key, name, view, &data, type), Status::Ok) << key << " " << name;
    return data;
}

Bytes Utf16(std::u16string_view text)
{
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}

class SettingsStoreTest : public HiveTest {};

TEST_F(SettingsStoreTest, ValuesKeepTheirTypeAndExactBytes)
{
    struct Case {
        const char* name;
        uint32_t type;
        TextForm form;
        Bytes bytes;
    };
    const Case cases[] = {
        {"narrow", kTypeString, TextForm::Narrow, {'a', 'b', 0}},
        {"narrow unterminated", kTypeString, TextForm::Narrow, {'a', 'b'}},
        {"empty wide", kTypeString, TextForm::Wide, {0, 0}},
        {"wide", kTypeString, TextForm::Wide, Utf16(std::u16string(u"Gr\u00FC\u00DFe\0", 6))},
        {"binary", kTypeBinary, TextForm::Narrow, {0, 1, 0, 0xFF}},
        {"empty binary", kTypeBinary, TextForm::Narrow, {}},
        {"dword", kTypeDword, TextForm::Narrow, {0x78, 0x56, 0x34, 0x12}},
        {"unknown type", 0x1234, TextForm::Narrow, {9}},
    };
    for (const Case& c : cases)
        ASSERT_EQ(SetValue(Hive::User, kCommon, c.name, c.type, c.bytes.data(), c.bytes.size(), c.form), Status::Ok)
            << c.name;
    CloseAll(); // read back from the file, not from anything cached
    for (const Case& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(Get(Hive::User, kCommon, c.name, View::AsStored, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST_F(SettingsStoreTest, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling)
{
    ASSERT_EQ(SetText(Hive::User, kCommon, "Install Path 64", "/opt/a"), Status::Ok);
    EXPECT_EQ(GetText(Hive::User, "SOFTWARE\\corvane\\COMMON", "install PATH 64"), "/opt/a");

    // A second write under another spelling replaces the value, not the name.
    ASSERT_EQ(SetText(Hive::User, "software\\CORVANE\\common", "INSTALL PATH 64", "/opt/b"), Status::Ok);
    std::vector<ValueEntry> values;
    ASSERT_EQ(ListValues(Hive::User, kCommon, &values), Status::Ok);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Install Path 64");
    EXPECT_EQ(GetText(Hive::User, kCommon, "Install Path 64"), "/opt/b");
    std::vector<std::string> keys;
    ASSERT_EQ(ListSubkeys(Hive::User, "Software", &keys), Status::Ok);
    EXPECT_EQ(keys, std::vector<std::string>{"Corvane"});

    // Folding is ASCII only: other letters are distinct names.
    ASSERT_EQ(SetText(Hive::User, kCommon, "\xC3\x84", "upper"), Status::Ok);
    ASSERT_EQ(SetText(Hive::User, kCommon, "\xC3\xA4", "lower"), Status::Ok);
    EXPECT_EQ(GetText(Hive::User, kCommon, "\xC3\x84"), "upper");
    EXPECT_EQ(GetText(Hive::User, kCommon, "\xC3\xA4"), "lower");
}

TEST_F(SettingsStoreTest, EmptyNameIsTheDefaultValueAndTrailingSeparatorIsTheSameKey)
{
    ASSERT_EQ(SetText(Hive::User, kCommon, "", "default"), Status::Ok);
    ASSERT_EQ(SetText(Hive::User, kCommon, "x", "named"), Status::Ok);
    EXPECT_EQ(GetText(Hive::User, "Software\\Corvane\\Common\\", ""), "default");
    EXPECT_EQ(GetText(Hive::User, kCommon, "x"), "named");

    // An empty name given as a view without data is the default value too.
    ASSERT_EQ(SetValue(Hive::User, kCommon, std::string_view(), kTypeBinary, "\x01", 1), Status::Ok);
    EXPECT_EQ(Get(Hive::User, kCommon, ""), Bytes{1});
    EXPECT_EQ(Get(Hive::User, kCommon, std::string_view()), Bytes{1});
}

TEST_F(SettingsStoreTest, QueryAnswersMoreDataWithTheSizeNeeded)
{
    const Bytes value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(SetValue(Hive::User, kCommon, "v", kTypeBinary, value.data(), value.size()), Status::Ok);
    ASSERT_EQ(SetValue(Hive::User, kCommon, "empty", kTypeBinary, nullptr, 0), Status::Ok);

    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    QueryResult small = QueryValue(Hive::User, kCommon, "v", View::AsStored, buffer, 4);
    EXPECT_EQ(small.status, Status::MoreData);
    EXPECT_EQ(small.size, 10u);
    EXPECT_EQ(small.type, kTypeBinary);
    EXPECT_EQ(buffer[0], 0xEE) << "a too small buffer is left alone";

    QueryResult none = QueryValue(Hive::User, kCommon, "v", View::AsStored, nullptr, 0);
    EXPECT_EQ(none.status, Status::MoreData);
    EXPECT_EQ(none.size, 10u);

    QueryResult exact = QueryValue(Hive::User, kCommon, "v", View::AsStored, buffer, 10);
    EXPECT_EQ(exact.status, Status::Ok);
    EXPECT_EQ(exact.size, 10u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), value);
    EXPECT_EQ(buffer[10], 0xEE) << "nothing written beyond the value";

    QueryResult empty = QueryValue(Hive::User, kCommon, "empty", View::AsStored, nullptr, 0);
    EXPECT_EQ(empty.status, Status::Ok);
    EXPECT_EQ(empty.size, 0u);

    QueryResult missing = QueryValue(Hive::User, kCommon, "nope", View::AsStored, buffer, sizeof buffer);
    EXPECT_EQ(missing.status, Status::NotFound);
    EXPECT_EQ(QueryValue(Hive::User, "Software\\Nope", "v", View::AsStored, buffer, 16).status, Status::NotFound);
    EXPECT_EQ(QueryValue(Hive::User, kCommon, "v", View::AsStored, nullptr, 16).status, Status::InvalidArgument);
}

TEST_F(SettingsStoreTest, NarrowAndWideViewsConvertTextWrittenInTheOtherForm)
{
    const Bytes wide = Utf16(std::u16string(u"Gr\u00FC\u00DFe\0", 6));
    const Bytes narrow = {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', 0};
    ASSERT_EQ(SetValue(Hive::User, kCommon, "wide", kTypeString, wide.data(), wide.size(), TextForm::Wide), Status::Ok);
    ASSERT_EQ(SetValue(Hive::User, kCommon, "narrow", kTypeString, narrow.data(), narrow.size()), Status::Ok);
    const Bytes dword = {0x41, 0, 0, 0};
    ASSERT_EQ(SetValue(Hive::User, kCommon, "dword", kTypeDword, dword.data(), dword.size()), Status::Ok);

    EXPECT_EQ(Get(Hive::User, kCommon, "wide", View::Narrow), narrow);
    EXPECT_EQ(Get(Hive::User, kCommon, "wide", View::Wide), wide);
    EXPECT_EQ(Get(Hive::User, kCommon, "narrow", View::Wide), wide);
    EXPECT_EQ(Get(Hive::User, kCommon, "narrow", View::Narrow), narrow);
    for (View view : {View::AsStored, View::Narrow, View::Wide})
        EXPECT_EQ(Get(Hive::User, kCommon, "dword", view), dword) << "non-text values are never converted";

    // Capacities count what the view returns: 8 narrow bytes, 12 wide ones.
    uint8_t buffer[12];
    EXPECT_EQ(QueryValue(Hive::User, kCommon, "wide", View::Narrow, buffer, 8).status, Status::Ok);
    QueryResult wideOfNarrow = QueryValue(Hive::User, kCommon, "narrow", View::Wide, buffer, 8);
    EXPECT_EQ(wideOfNarrow.status, Status::MoreData);
    EXPECT_EQ(wideOfNarrow.size, 12u);

    // The wide interface names the same keys and values.
    EXPECT_EQ(QueryValue(Hive::User, u"software\\corvane\\common", u"WIDE", View::Wide, buffer, 12).size, 12u);
}

TEST_F(SettingsStoreTest, MalformedKeyPathsAndNamesAreRefused)
{
    const std::string_view bad[] = {"\\Software", "Software\\\\Corvane", "\\", std::string_view("a\0b", 3)};
    const char byte = 'x';
    for (std::string_view path : bad) {
        EXPECT_EQ(SetValue(Hive::User, path, "v", kTypeBinary, &byte, 1), Status::InvalidArgument) << path;
        EXPECT_EQ(QueryValue(Hive::User, path, "v", View::AsStored, nullptr, 0).status, Status::InvalidArgument);
    }
    EXPECT_EQ(SetValue(Hive::User, kCommon, std::string_view("a\0b", 3), kTypeBinary, &byte, 1),
              Status::InvalidArgument);
    EXPECT_EQ(SetValue(Hive::User, kCommon, "v", kTypeBinary, nullptr, 1), Status::InvalidArgument);
    EXPECT_EQ(DeleteKey(Hive::User, ""), Status::InvalidArgument);
}

TEST_F(SettingsStoreTest, KeyPathsNeverReachTheFileSystem)
{
    const char byte = 'x';
    const std::string outside = (folder_.path() / "escape").string();
    const std::string paths[] = {"..\\..\\escape", "../escape", outside, "a\\..\\..\\b", ".."};
    for (const std::string& path : paths)
        ASSERT_EQ(SetValue(Hive::User, path, "v", kTypeBinary, &byte, 1), Status::Ok);
    EXPECT_FALSE(std::filesystem::exists(outside));
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("user.db", 0), 0u) << entry.path();
    std::vector<std::string> keys;
    ASSERT_EQ(ListSubkeys(Hive::User, "", &keys), Status::Ok);
    EXPECT_EQ(keys, (std::vector<std::string>{"..", "../escape", outside, "a"}));
}

TEST_F(SettingsStoreTest, DeletingValuesAndKeys)
{
    const char byte = 'x';
    for (const char* key : {"Software\\Corvane\\Common", "Software\\Corvane\\Common\\Sub\\Deeper",
                            "Software\\Corvane\\Common2", "Software\\Corvane\\Commonx", "Software\\Corvane\\Common]"})
        ASSERT_EQ(SetValue(Hive::User, key, "v", kTypeBinary, &byte, 1), Status::Ok);

    EXPECT_EQ(DeleteValue(Hive::User, kCommon, "missing"), Status::NotFound);
    EXPECT_EQ(DeleteValue(Hive::User, "Software\\Missing", "v"), Status::NotFound);
    EXPECT_EQ(DeleteValue(Hive::User, kCommon, "V"), Status::Ok);
    EXPECT_EQ(GetValue(Hive::User, kCommon, "v", View::AsStored, nullptr), Status::NotFound);
    EXPECT_TRUE(KeyExists(Hive::User, kCommon)) << "deleting a value keeps its key";

    EXPECT_EQ(DeleteKey(Hive::User, "software\\corvane\\common"), Status::Ok);
    EXPECT_FALSE(KeyExists(Hive::User, kCommon));
    EXPECT_FALSE(KeyExists(Hive::User, "Software\\Corvane\\Common\\Sub"));
    EXPECT_EQ(GetValue(Hive::User, "Software\\Corvane\\Common\\Sub\\Deeper", "v", View::AsStored, nullptr),
              Status::NotFound);
    // Keys whose names merely begin like the deleted one stay.
    std::vector<std::string> keys;
    ASSERT_EQ(ListSubkeys(Hive::User, "Software\\Corvane", &keys), Status::Ok);
    EXPECT_EQ(keys, (std::vector<std::string>{"Common2", "Common]", "Commonx"}));
    EXPECT_EQ(DeleteKey(Hive::User, kCommon), Status::NotFound);

    // A new key under the old name starts empty.
    ASSERT_EQ(CreateKey(Hive::User, "Software\\Corvane\\Common\\Sub"), Status::Ok);
    std::vector<ValueEntry> values;
    ASSERT_EQ(ListValues(Hive::User, "Software\\Corvane\\Common\\Sub", &values), Status::Ok);
    EXPECT_TRUE(values.empty());
}

TEST_F(SettingsStoreTest, MissingHiveHasNoValuesAndIsNotCreatedByReading)
{
    uint8_t buffer[4];
    EXPECT_EQ(QueryValue(Hive::Machine, kCommon, "v", View::AsStored, buffer, 4).status, Status::NotFound);
    std::vector<std::string> keys;
    EXPECT_EQ(ListSubkeys(Hive::Machine, "", &keys), Status::NotFound);
    EXPECT_EQ(DeleteValue(Hive::Machine, kCommon, "v"), Status::NotFound);
    EXPECT_FALSE(std::filesystem::exists(machineFile_));

    // A hive created by another process later is seen by the next read.
    ASSERT_EQ(InChild([] { return SetText(Hive::Machine, kCommon, "v", "later") == Status::Ok ? 0 : 1; }), 0);
    EXPECT_EQ(GetText(Hive::Machine, kCommon, "v"), "later");
}

TEST_F(SettingsStoreTest, DefaultUserHiveIsPrivateWhateverTheUmask)
{
    unsetenv("CORVANE_SETTINGS_USER");
    std::string config = (folder_.path() / "config").string();
    corvane::testing::ScopedEnv configHome("XDG_CONFIG_HOME", config);
    CloseAll();
    EXPECT_EQ(HiveFilePath(Hive::User), config + "/Corvane/settings.db");

    mode_t previous = umask(0);
    Status status = SetText(Hive::User, kCommon, "v", "x");
    umask(previous);
    ASSERT_EQ(status, Status::Ok) << LastErrorText();
    struct stat st {};
    ASSERT_EQ(stat((config + "/Corvane/settings.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((config + "/Corvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    configHome.Set("relative");
    corvane::testing::ScopedEnv home("HOME", folder_.path().string());
    EXPECT_EQ(HiveFilePath(Hive::User), folder_.path().string() + "/.config/Corvane/settings.db");
    unsetenv("CORVANE_SETTINGS_MACHINE");
    EXPECT_EQ(HiveFilePath(Hive::Machine), "/etc/Corvane/settings.db");
}

// The machine's settings as a standard user sees them: readable, and every
// write refused cleanly. Run as root, the child drops to "nobody"; run as
// another user, the files are made read-only instead.
TEST_F(SettingsStoreTest, MachineHiveIsReadOnlyForOtherUsers)
{
    ASSERT_EQ(SetText(Hive::Machine, kCommon, "Install Path 64", "/opt/Corvane/Common"), Status::Ok);
    CloseAll(); // as corvane-reg leaves it
    struct stat st {};
    ASSERT_EQ(stat(machineFile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    chmod(folder_.path().c_str(), 0755);
    bool root = geteuid() == 0;
    if (!root) {
        chmod(machineFile_.c_str(), 0444);
        chmod(folder_.path().c_str(), 0555);
    }
    int result = InChild([&] {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            return 10;
        if (GetText(Hive::Machine, kCommon, "Install Path 64") != "/opt/Corvane/Common")
            return 11;
        if (SetText(Hive::Machine, kCommon, "x", "y") != Status::AccessDenied)
            return 12;
        if (DeleteValue(Hive::Machine, kCommon, "Install Path 64") != Status::AccessDenied)
            return 13;
        if (DeleteKey(Hive::Machine, kCommon) != Status::AccessDenied)
            return 14;
        if (GetText(Hive::Machine, kCommon, "Install Path 64") != "/opt/Corvane/Common")
            return 15;
        return 0;
    });
    chmod(folder_.path().c_str(), 0700);
    EXPECT_EQ(result, 0);
}

TEST_F(SettingsStoreTest, ManyThreadsReadAndWriteAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            Hive hive = t % 2 == 0 ? Hive::User : Hive::Machine;
            for (int i = 0; i < kRounds; ++i) {
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (SetText(hive, kCommon, name, name) != Status::Ok)
                    ++failures;
                if (GetText(hive, kCommon, name) != name)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<ValueEntry> values;
    ASSERT_EQ(ListValues(Hive::User, kCommon, &values), Status::Ok);
    EXPECT_EQ(values.size(), size_t{kThreads / 2 * kRounds});
}

TEST_F(SettingsStoreTest, ForkedChildUsesItsOwnConnection)
{
    ASSERT_EQ(SetText(Hive::User, kCommon, "parent", "1"), Status::Ok); // the parent's connection is open
    int result = InChild([] {
        if (GetText(Hive::User, kCommon, "parent") != "1")
            return 1;
        if (SetText(Hive::User, kCommon, "child", "2") != Status::Ok)
            return 2;
        return 0;
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(GetText(Hive::User, kCommon, "child"), "2");
    ASSERT_EQ(SetText(Hive::User, kCommon, "parent", "3"), Status::Ok);
    EXPECT_EQ(GetText(Hive::User, kCommon, "parent"), "3");
}

TEST_F(SettingsStoreTest, ReplacedHiveFileIsOpenedAfresh)
{
    ASSERT_EQ(SetText(Hive::User, kCommon, "v", "old"), Status::Ok);
    EXPECT_EQ(GetText(Hive::User, kCommon, "v"), "old"); // the connection stays open
    ASSERT_EQ(InChild([this] {
                  CloseAll();
                  for (const char* suffix : {"", "-wal", "-shm"})
                      std::filesystem::remove(userFile_ + suffix);
                  return SetText(Hive::User, kCommon, "v", "new") == Status::Ok ? 0 : 1;
              }),
              0);
    EXPECT_EQ(GetText(Hive::User, kCommon, "v"), "new");
    ASSERT_EQ(SetText(Hive::User, kCommon, "w", "written"), Status::Ok);
    CloseAll();
    EXPECT_EQ(GetText(Hive::User, kCommon, "w"), "written") << "the write went to the file that is there";
}

TEST_F(SettingsStoreTest, DamagedFileFailsCleanlyAndSaysWhatToDo)
{
    struct Case {
        const char* name;
        const char* sql; // makes the file with SQLite; null: plain text
        const char* message;
    };
    const Case cases[] = {
        {"text", nullptr, " is not a settings database; move it away to start with empty settings"},
        {"another program's database", "CREATE TABLE notes(x); INSERT INTO notes VALUES(42);",
         " is not a settings database; move it away to start with empty settings"},
        {"unknown version", "CREATE TABLE keys(x); PRAGMA user_version = 7;",
         " holds settings of an unknown format version 7"},
    };
    for (const Case& c : cases) {
        CloseAll();
        std::filesystem::remove(userFile_);
        if (c.sql == nullptr) {
            FILE* file = std::fopen(userFile_.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("this is not a database, just some text long enough to look like a header........", file);
            std::fclose(file);
        } else {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(userFile_.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        auto size = std::filesystem::file_size(userFile_);
        EXPECT_EQ(QueryValue(Hive::User, kCommon, "v", View::AsStored, nullptr, 0).status, Status::Failed) << c.name;
        EXPECT_EQ(LastErrorText().rfind(userFile_ + c.message, 0), 0u) << c.name << ": " << LastErrorText();
        EXPECT_EQ(SetText(Hive::User, kCommon, "v", "x"), Status::Failed) << c.name;
        EXPECT_EQ(LastErrorText().rfind(userFile_ + c.message, 0), 0u) << c.name << ": " << LastErrorText();
        EXPECT_EQ(std::filesystem::file_size(userFile_), size) << c.name << ": the file is left as it was";
    }
}

// Permissions of a test file; root runs the reading side as "nobody", who
// then owns what the test calls the user's own files.
class ReadOnlyTest : public HiveTest {
protected:
    static constexpr uid_t kNobody = 65534;
    static bool Root() { return geteuid() == 0; }

    // Gives path (and what lies below it) to the reader of the test.
    static void GiveToReader(const std::filesystem::path& path)
    {
        if (!Root())
            return;
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                ASSERT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
        }
    }
    // Runs body as "nobody" when root, else as this user.
    static int AsReader(const std::function<int()>& body)
    {
        return InChild([&] {
            if (Root() && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                return 100;
            return body();
        });
    }
    static std::vector<std::string> Listing(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void SetUp() override
    {
        HiveTest::SetUp();
        chmod(folder_.path().c_str(), 0755);
    }
    void TearDown() override
    {
        // Lets the temporary folder be removed whatever the test left.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
            if (entry.is_directory())
                chmod(entry.path().c_str(), 0755);
        HiveTest::TearDown();
    }
};

// A read-only home (a live system, a file system remounted read-only): the
// user's own settings file and folder may not be written, and the last
// session removed the side files when it closed.
TEST_F(ReadOnlyTest, UserHiveInAReadOnlyHomeIsRead)
{
    struct Case {
        unsigned file;
        unsigned folder;
    };
    for (Case c : {Case{0400, 0555}, Case{0400, 0755}, Case{0600, 0555}}) {
        std::filesystem::path home = folder_.path() / ("home" + std::to_string(c.file) + std::to_string(c.folder));
        std::filesystem::create_directory(home);
        std::string file = (home / "settings.db").string();
        setenv("CORVANE_SETTINGS_USER", file.c_str(), 1);
        CloseAll();
        ASSERT_EQ(SetText(Hive::User, kCommon, "Forced CPU", "yes"), Status::Ok);
        ASSERT_EQ(SetText(Hive::User, "Software\\Corvane\\Tessway", "Blacklist", "a;b"), Status::Ok);
        CloseAll();
        const std::vector<std::string> closed = {"settings.db", "settings.db-reserve"};
        ASSERT_EQ(Listing(home), closed) << "no side files are left";
        GiveToReader(home);
        chmod(file.c_str(), c.file);
        chmod(home.c_str(), c.folder);
        int result = AsReader([&] {
            for (int round = 0; round < 2; ++round) { // a fresh connection, then a warm one
                if (GetText(Hive::User, kCommon, "Forced CPU") != "yes")
                    return 1;
                if (GetText(Hive::User, "Software\\Corvane\\Tessway", "Blacklist") != "a;b")
                    return 2;
                if (GetText(Hive::User, kCommon, "missing") != "<not found>")
                    return 3;
            }
            if (SetText(Hive::User, kCommon, "x", "y") != Status::AccessDenied)
                return 4;
            std::vector<std::string> keys;
            if (ListSubkeys(Hive::User, "Software\\Corvane", &keys) != Status::Ok || keys.size() != 2)
                return 5;
            return 0;
        });
        chmod(home.c_str(), 0755);
        EXPECT_EQ(result, 0) << std::oct << "file " << c.file << ", folder " << c.folder;
        EXPECT_EQ(Listing(home), closed) << "reading created nothing";
    }
}

// The machine's settings after its side files went away (root opened the
// file with another SQLite client, or restored the file alone): a standard
// user reads them, and sees the administrator's next writes.
TEST_F(ReadOnlyTest, MachineHiveWithoutSideFilesIsReadByStandardUsers)
{
    ASSERT_EQ(SetText(Hive::Machine, kCommon, "Install Path 64", "/opt/Corvane/Common"), Status::Ok);
    CloseAll();
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(machineFile_ + suffix);
    // Old enough that an unchanged time stamp proves the file unchanged.
    struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, machineFile_.c_str(), old, 0), 0);
    auto readOnly = [&] {
        if (Root())
            return;
        chmod(machineFile_.c_str(), 0444);
        chmod(folder_.path().c_str(), 0555);
    };
    auto writable = [&] {
        chmod(machineFile_.c_str(), 0644);
        chmod(folder_.path().c_str(), 0755);
    };
    readOnly();

    int toReader[2], toWriter[2];
    ASSERT_EQ(pipe(toReader), 0);
    ASSERT_EQ(pipe(toWriter), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(toReader[1]);
        close(toWriter[0]);
        if (Root() && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(100);
        char step = 0;
        for (const char* expected : {"/opt/Corvane/Common", "/opt/Second", "/opt/Third"}) {
            for (int round = 0; round < 2; ++round)
                if (GetText(Hive::Machine, kCommon, "Install Path 64") != expected)
                    _exit(10 + step);
            char go = 0;
            if (write(toWriter[1], &step, 1) != 1 || ++step == 3 || read(toReader[0], &go, 1) != 1)
                break;
        }
        _exit(step == 3 ? 0 : 20);
    }
    close(toReader[0]);
    close(toWriter[1]);
    char step = 0;
    std::string failure;
    auto check = [&](bool ok, const char* what) {
        if (!ok && failure.empty())
            failure = std::string(what) + ": " + LastErrorText();
        return failure.empty();
    };
    if (check(read(toWriter[0], &step, 1) == 1, "first read")) {
        // The writer keeps its connection open: the log holds the new value.
        writable();
        check(SetText(Hive::Machine, kCommon, "Install Path 64", "/opt/Second") == Status::Ok, "second write");
        readOnly();
    }
    if (check(failure.empty() && write(toReader[1], &step, 1) == 1 && read(toWriter[0], &step, 1) == 1,
              "second read")) {
        // Closed: the value is in the file and the log is empty again.
        writable();
        check(SetText(Hive::Machine, kCommon, "Install Path 64", "/opt/Third") == Status::Ok, "third write");
        CloseAll();
        readOnly();
        check(write(toReader[1], &step, 1) == 1, "third read");
    }
    close(toReader[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    writable();
    close(toWriter[0]);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
}

TEST_F(ReadOnlyTest, MachineHiveFoldersGetTheirModesWhateverTheUmask)
{
    std::filesystem::path etc = folder_.path() / "etc";
    std::string file = (etc / "Corvane" / "settings.db").string();
    setenv("CORVANE_SETTINGS_MACHINE", file.c_str(), 1);
    CloseAll();
    mode_t previous = umask(077);
    Status status = SetText(Hive::Machine, kCommon, "Install Path 64", "/opt/Corvane/Common");
    umask(previous);
    ASSERT_EQ(status, Status::Ok) << LastErrorText();
    CloseAll();
    struct Expected {
        std::string path;
        unsigned mode;
    };
    for (const Expected& e : {Expected{etc.string(), 0755}, Expected{(etc / "Corvane").string(), 0755},
                              Expected{file, 0644}, Expected{file + "-reserve", 0644}}) {
        struct stat st {};
        ASSERT_EQ(stat(e.path.c_str(), &st), 0) << e.path;
        EXPECT_EQ(st.st_mode & 0777, e.mode) << e.path;
    }
    if (Root()) {
        EXPECT_EQ(AsReader([] {
                      return GetText(Hive::Machine, kCommon, "Install Path 64") == "/opt/Corvane/Common" ? 0 : 1;
                  }),
                  0);
    }
}

} // namespace
} // namespace corvane::settings
