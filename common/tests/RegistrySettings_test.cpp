/*
 * Runs the registry readers and writers against two hives, the user's and the machine's, and
 * checks which hive answers, how much may be read and which bytes are stored. Put, PutText and
 * Stored talk to the store directly, so that a reader can be tested without the matching writer
 * and the other way round. Readers try the user's hive first and go on to the machine's if the
 * value is absent or too large there, while the writers change the user's alone. Size limits apply
 * to the bytes a read returns, so one text can fit when read narrow and fail when read wide.
 */
#include "common/RegistrySettings.h"

#include "common/DesktopHelpers.h"

#include "tests/support/Hives.h"
#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace settings = corvane::settings;
using settings::Hive;
using Bytes = std::vector<uint8_t>;

constexpr const char* kCommonKey = "Software\\Corvane\\Common";

// A fatal check in a helper ends the helper and not the test that called it, so a failed store is
// reported here and the test runs on.
void Put(Hive hive, const char* key, const char* name, uint32_t type, const Bytes& bytes,
         settings::TextForm form = settings::TextForm::Narrow)
{
    ASSERT_EQ(settings::SetValue(hive, key, name, type, bytes.data(), bytes.size(), form), settings::Status::Ok);
}

void PutText(Hive hive, const char* key, const char* name, const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    // The terminator is part of the stored value: "user" takes 5 bytes. Tests that need text
    // without one call Put.
    bytes.push_back(0);
    Put(hive, key, name, settings::kTypeString, bytes);
}

// AsStored gives the raw bytes with no change of text width. The check is not fatal, because
// googletest allows fatal ones only in functions that return void.
Bytes Stored(Hive hive, const char* key, const char* name, uint32_t* type = nullptr,
             settings::View view = settings::View::AsStored)
{
    Bytes bytes;
    EXPECT_EQ(settings::GetValue(hive, key, name, view, &bytes, type), settings::Status::Ok) << key << " " << name;
    return bytes;
}

Bytes BytesOf(const ByteBuffer& buffer) { return Bytes(buffer.data, buffer.data + buffer.length); }

// The base class supplies userFile_ and machineFile_, the hives' files, whose existence is checked
// below.
class RegistrySettings : public settings::testing::HiveTest {};

TEST_F(RegistrySettings, KeyPathsAreFormedInTwoHundredSixtyCharacters)
{
    char key[kPathChars];
    ASSERT_TRUE(Common::FormSettingKeyPath("Common/Sub\\x", key));
    EXPECT_STREQ(key, "Software\\Corvane\\Common\\Sub\\x");
    // The prefix "Software\Corvane\" has 17 characters, so 242 more make 259 and the terminator
    // fills the 260th place. With 243 there is no room for the terminator, and the call fails with
    // an empty key instead of a shortened one.
    ASSERT_TRUE(Common::FormSettingKeyPath(CVString(std::string(242, 'k').c_str()), key));
    EXPECT_EQ(std::strlen(key), 259u);
    EXPECT_FALSE(Common::FormSettingKeyPath(CVString(std::string(243, 'k').c_str()), key));
    EXPECT_STREQ(key, "");

    char16_t wide[kPathChars];
    ASSERT_TRUE(Common::FormSettingKeyPathW(CVUnicodeString(u"Tessway/A"), wide));
    EXPECT_EQ(CVUnicodeString(wide), CVUnicodeString(u"Software\\Corvane\\Tessway\\A"));
    EXPECT_TRUE(Common::FormSettingKeyPathW(CVUnicodeString(std::u16string(242, u'k').c_str()), wide));
    EXPECT_FALSE(Common::FormSettingKeyPathW(CVUnicodeString(std::u16string(243, u'k').c_str()), wide));
}

TEST_F(RegistrySettings, SubPathsThatDoNotFitFailEveryOperationWithoutTouchingTheStore)
{
    // One character more than fits behind the prefix, so each call below has to stop while it
    // forms the key.
    const std::string tooLong(243, 's');
    const CVString sub(tooLong.c_str());
    const CVUnicodeString wideSub(sub.CStr());
    char buffer[16] = {};
    ByteBuffer bytes;
    bytes.Assign("x", 1);
    EXPECT_FALSE(WriteSettingString(sub, "v", "x"));
    EXPECT_FALSE(WriteSettingBinary(sub, "v", bytes));
    EXPECT_FALSE(WriteRegistryStringUser(wideSub, u"v", u"x"));
    EXPECT_FALSE(WriteRegistryStringBothW(wideSub, u"v", u"x"));
    EXPECT_FALSE(WriteRegistryBinaryBoth(sub, "v", bytes));
    EXPECT_FALSE(WriteRegistryStringA(sub.CStr(), "v", "x"));
    EXPECT_FALSE(DeleteRegistryValue(sub, "v"));
    EXPECT_TRUE(ReadSettingString(sub, "v").IsEmpty());
    EXPECT_TRUE(ReadSettingStringW(wideSub, u"v").IsEmpty());
    EXPECT_TRUE(ReadSettingBinary(sub, "v").IsEmpty());
    EXPECT_FALSE(ReadSettingValue(sub.CStr(), "v", buffer, sizeof buffer));
    // A key cut to fit would have put the setting in the wrong place; no hive file shows that
    // nothing was written at all.
    EXPECT_FALSE(std::filesystem::exists(userFile_));
    EXPECT_FALSE(std::filesystem::exists(machineFile_));

    // The longest sub-path that fits, which shows that the refusals above come from the length
    // alone.
    const std::string longest(242, 's');
    ASSERT_TRUE(WriteSettingString(longest.c_str(), "v", "fits"));
    EXPECT_EQ(ReadSettingString(longest.c_str(), "v"), CVString("fits"));
}

TEST_F(RegistrySettings, UserHiveComesFirstThenTheMachines)
{
    // Wraps readers with different signatures and results into one that returns a std::string, so
    // that a single loop can test them all.
    struct Reader {
        const char* what;
        std::function<std::string()> read;
    };
    // ReadKeyString takes the full key path, and its row asks for "value" although "Value" is
    // stored, so it also shows that the case of a value's name does not matter to it.
    const Reader readers[] = {
        {"ReadSettingString", [] { return std::string(ReadSettingString("Common", "Value").CStr()); }},
        {"ReadSettingStringW", [] { return std::string(ReadSettingStringW(u"Common", u"Value").ToUtf8().CStr()); }},
        {"ReadSettingBinary",
         [] {
             // The binary read returns the terminator as well, 5 bytes for "user"; substr keeps
             // the first 4 and leaves an empty result empty.
             ByteBuffer bytes = ReadSettingBinary("Common", "Value");
             return std::string(reinterpret_cast<const char*>(bytes.data), bytes.length).substr(0, 4);
         }},
        {"ReadSettingValue",
         [] {
             // This reader reports success apart from the text, so "<false>" tells an absent value
             // from an empty one.
             char buffer[64] = {};
             return ReadSettingValue("Common", "Value", buffer, sizeof buffer) ? std::string(buffer) : "<false>";
         }},
        {"ReadKeyString", [] { return std::string(ReadKeyString(kCommonKey, "value").CStr()); }},
    };
    for (const Reader& reader : readers) {
        // Both hives hold the value at first. Deleting the user's must bring out the machine's,
        // and deleting that one too must leave nothing, which also clears the store for the next
        // reader.
        PutText(Hive::User, kCommonKey, "Value", "user");
        PutText(Hive::Machine, kCommonKey, "Value", "mach");
        EXPECT_EQ(reader.read(), "user") << reader.what;
        ASSERT_EQ(settings::DeleteValue(Hive::User, kCommonKey, "Value"), settings::Status::Ok);
        EXPECT_EQ(reader.read(), "mach") << reader.what;
        ASSERT_EQ(settings::DeleteValue(Hive::Machine, kCommonKey, "Value"), settings::Status::Ok);
        // The name is made a std::string because comparing two char pointers would compare
        // addresses.
        EXPECT_EQ(reader.read(), reader.what == std::string("ReadSettingValue") ? "<false>" : "") << reader.what;
    }
}

TEST_F(RegistrySettings, LargeTextsReadWholeOnlyFromTheUserHive)
{
    const std::string large(19999, 'L'); // 20000 bytes with the terminator
    PutText(Hive::User, kCommonKey, "Large", large);
    EXPECT_EQ(ReadSettingString("Common", "Large").Length(), 19999);
    EXPECT_EQ(ReadSettingStringW(u"Common", u"Large").Length(), 19999) << "wide: 40000 bytes, second read";
    ASSERT_EQ(settings::DeleteValue(Hive::User, kCommonKey, "Large"), settings::Status::Ok);
    // The same text that was just read whole from the user's hive is too large for the machine's.
    PutText(Hive::Machine, kCommonKey, "Large", large);
    EXPECT_TRUE(ReadSettingString("Common", "Large").IsEmpty());

    // The second read's limit: 102400 bytes of what the read returns.
    PutText(Hive::User, kCommonKey, "Edge", std::string(102399, 'e'));
    EXPECT_EQ(ReadSettingString("Common", "Edge").Length(), 102399);
    EXPECT_TRUE(ReadSettingStringW(u"Common", u"Edge").IsEmpty()) << "twice as many bytes wide";
    // Now 102401 bytes with the terminator, one too many, so the read goes on to the machine's
    // hive.
    PutText(Hive::User, kCommonKey, "Edge", std::string(102400, 'e'));
    PutText(Hive::Machine, kCommonKey, "Edge", "machine");
    EXPECT_EQ(ReadSettingString("Common", "Edge"), CVString("machine")) << "too large in the user's hive";
}

TEST_F(RegistrySettings, TextEndsAtItsFirstNulWithinTheBytesRead)
{
    // Put adds no terminator, so all 10240 bytes are text and the reader has to end the string
    // itself.
    Put(Hive::User, kCommonKey, "Unterminated", settings::kTypeString, Bytes(10240, 'u'));
    EXPECT_EQ(ReadSettingString("Common", "Unterminated"), CVString(std::string(10240, 'u').c_str()));
    Put(Hive::User, kCommonKey, "Inner", settings::kTypeString, Bytes{'a', 'b', 0, 'c', 0});
    EXPECT_EQ(ReadSettingString("Common", "Inner"), CVString("ab"));
    // Types are not examined: a number reads as its raw bytes.
    Put(Hive::User, kCommonKey, "Number", settings::kTypeDword, Bytes{0x41, 0x42, 0, 0});
    EXPECT_EQ(ReadSettingString("Common", "Number"), CVString("AB"));
    EXPECT_EQ(BytesOf(ReadSettingBinary("Common", "Number")), (Bytes{0x41, 0x42, 0, 0}));
}

TEST_F(RegistrySettings, SubPathsWithSlashesNameNestedKeys)
{
    ASSERT_TRUE(WriteSettingString("Common/Sub", "v", "nested"));
    EXPECT_EQ(ReadKeyString("Software\\Corvane\\Common\\Sub", "v"), CVString("nested"));
    EXPECT_EQ(ReadSettingString("Common\\Sub", "v"), CVString("nested"));
    EXPECT_EQ(ReadSettingStringW(u"Common/Sub", u"v"), CVUnicodeString(u"nested"));
    std::vector<std::string> keys;
    // The slash made a level of its own: the key Common now has one subkey, "Sub".
    ASSERT_EQ(settings::ListSubkeys(Hive::User, kCommonKey, &keys), settings::Status::Ok);
    EXPECT_EQ(keys, std::vector<std::string>{"Sub"});
}

TEST_F(RegistrySettings, WritersStoreTheExactBytesAndTypes)
{
    ByteBuffer bytes;
    // The length is given because the data begins with a zero byte, which would end it as text.
    bytes.Assign("\0\1\2", 3);
    ASSERT_TRUE(WriteSettingString("Common", "Empty", ""));
    // The literal is split because a hex escape takes in all the hex digits that follow: "\x9Fe"
    // would be read as one escape and not as 0x9F and the letter e.
    ASSERT_TRUE(WriteSettingString("Common", "Text",
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e"));
    ASSERT_TRUE(WriteSettingBinary("Common", "Bytes", bytes));
    ASSERT_TRUE(WriteSettingBinary("Common", "NoBytes", ByteBuffer()));
    ASSERT_TRUE(WriteRegistryStringUser(u"Common", u"Wide", u"Gr\u00FC\u00DFe"));
    ASSERT_TRUE(WriteRegistryStringUser(u"Common", u"WideEmpty", u""));
    ASSERT_TRUE(WriteRegistryStringA("Common", "Narrow", "yes"));
    // The null text is refused, and the "yes" stored just before must survive, as the table below
    // still expects it.
    EXPECT_FALSE(WriteRegistryStringA("Common", "Narrow", nullptr));

    struct Case {
        const char* name;
        uint32_t type;
        Bytes bytes;
    };
    // Text keeps its terminator, one byte when narrow and two when wide. Wide text is stored as
    // UTF-16 with the low byte first, so the character 0xFC appears as 0xFC, 0.
    const Case cases[] = {
        {"Empty", settings::kTypeString, {0}},
        {"Text", settings::kTypeString, {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', 0}},
        {"Bytes", settings::kTypeBinary, {0, 1, 2}},
        {"NoBytes", settings::kTypeBinary, {}},
        {"Wide", settings::kTypeString, {'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, 0, 0}},
        {"WideEmpty", settings::kTypeString, {0, 0}},
        {"Narrow", settings::kTypeString, {'y', 'e', 's', 0}},
    };
    for (const Case& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(Stored(Hive::User, kCommonKey, c.name, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        // The null output asks only whether the value exists.
        EXPECT_EQ(settings::GetValue(Hive::Machine, kCommonKey, c.name, settings::View::AsStored, nullptr),
                  settings::Status::NotFound)
            << "writers never write the machine's settings";
    }
    EXPECT_TRUE(ReadSettingString("Common", "Empty").IsEmpty());

    // Either width reads what the other wrote.
    EXPECT_EQ(ReadSettingString("Common", "Wide"), CVString("Gr\xC3\xBC\xC3\x9F"
                                                            "e"));
    EXPECT_EQ(ReadSettingStringW(u"Common", u"Text"), CVUnicodeString(u"Gr\u00FC\u00DFe"));
    char buffer[16] = {};
    // Stored wide, the value takes 12 bytes; converted for this reader it takes 8 with the
    // terminator.
    ASSERT_TRUE(ReadSettingValue("Common", "Wide", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Gr\xC3\xBC\xC3\x9F"
                         "e");
}

TEST_F(RegistrySettings, BinaryReadsKeepTheirLimitsAndAnEmptyValueAnswers)
{
    const Bytes large(100000, 0xB1);
    Put(Hive::User, kCommonKey, "Large", settings::kTypeBinary, large);
    EXPECT_EQ(BytesOf(ReadSettingBinary("Common", "Large")), large);
    Put(Hive::Machine, kCommonKey, "MachineLarge", settings::kTypeBinary, large);
    EXPECT_TRUE(ReadSettingBinary("Common", "MachineLarge").IsEmpty()) << "32768 bytes at most from the machine";
    // Exactly at the machine's limit, while the 100000 bytes above are refused there although the
    // user's hive returned as many.
    Put(Hive::Machine, kCommonKey, "MachineSmall", settings::kTypeBinary, Bytes(32768, 0x5A));
    EXPECT_EQ(ReadSettingBinary("Common", "MachineSmall").length, 32768u);

    // An empty value is still present, so the read stops at it and never reaches the machine's two
    // bytes.
    Put(Hive::User, kCommonKey, "Empty", settings::kTypeBinary, {});
    Put(Hive::Machine, kCommonKey, "Empty", settings::kTypeBinary, {1, 2});
    EXPECT_TRUE(ReadSettingBinary("Common", "Empty").IsEmpty()) << "an empty user value ends the read";

    // One byte over 16777216, so unlike the empty value this one is passed over and the machine's
    // {7} answers. At exactly the limit, further down, the user's value is read whole.
    Put(Hive::User, kCommonKey, "Huge", settings::kTypeBinary, Bytes(16777217, 0x11));
    Put(Hive::Machine, kCommonKey, "Huge", settings::kTypeBinary, {7});
    EXPECT_EQ(BytesOf(ReadSettingBinary("Common", "Huge")), Bytes{7}) << "beyond 16 MiB counts as absent";
    Put(Hive::User, kCommonKey, "Huge", settings::kTypeBinary, Bytes(16777216, 0x11));
    EXPECT_EQ(ReadSettingBinary("Common", "Huge").length, 16777216u);
}

TEST_F(RegistrySettings, ReadSettingValueCapsTheCallersSize)
{
    const Bytes ten = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Put(Hive::User, kCommonKey, "Ten", settings::kTypeBinary, ten);
    // Stored in both hives, so that a buffer too small for the user's copy can't be saved by a
    // shorter one in the machine's.
    Put(Hive::Machine, kCommonKey, "Ten", settings::kTypeBinary, ten);
    std::vector<char> buffer(20000, 0);
    EXPECT_FALSE(ReadSettingValue("Common", "Ten", buffer.data(), 4)) << "too small in both hives";
    EXPECT_EQ(buffer[0], 0) << "a failed read leaves the buffer alone";
    // A negative size has to be refused and not turned into a huge unsigned one.
    EXPECT_FALSE(ReadSettingValue("Common", "Ten", buffer.data(), -5));
    uint32_t read = 0;
    // A size that fits exactly is enough, since this reader adds no terminator. Callers have to
    // take the length from the last argument.
    ASSERT_TRUE(ReadSettingValue("Common", "Ten", buffer.data(), 10, &read));
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
    EXPECT_EQ(buffer[10], 0) << "nothing terminated or written beyond";

    // The buffer is given as 20000 bytes but counts as 10240, so a value of 10241 does not fit,
    // and no machine value exists to fall back on.
    Put(Hive::User, kCommonKey, "Big", settings::kTypeBinary, Bytes(10241, 'b'));
    EXPECT_FALSE(ReadSettingValue("Common", "Big", buffer.data(), 20000)) << "capped at 10240";
    Put(Hive::User, kCommonKey, "Big", settings::kTypeBinary, Bytes(10240, 'b'));
    EXPECT_TRUE(ReadSettingValue("Common", "Big", buffer.data(), 20000, &read));
    EXPECT_EQ(read, 10240u);

    // Each of the three pointers is null once, and each case is a plain failure.
    EXPECT_FALSE(ReadSettingValue("Common", "Ten", nullptr, 10));
    EXPECT_FALSE(ReadSettingValue(nullptr, "Ten", buffer.data(), 10));
    EXPECT_FALSE(ReadSettingValue("Common", nullptr, buffer.data(), 10));
}

TEST_F(RegistrySettings, FixedReadersOfTheDesktopProgramAndTheBridge)
{
    char log[kDynamicLogCapacity];
    // Neither hive holds the value yet, so the read reports failure.
    EXPECT_FALSE(ReadDynamicLogSetting(log));
    PutText(Hive::Machine, "Software\\Corvane\\Stowmaster", "DynamicLog", "y");
    std::memset(log, 'x', sizeof log);
    ASSERT_TRUE(ReadDynamicLogSetting(log));
    EXPECT_STREQ(log, "y") << "the buffer is zeroed before the read";
    Put(Hive::User, "Software\\Corvane\\Stowmaster", "DynamicLog", settings::kTypeString, Bytes(261, 'y'));
    EXPECT_TRUE(ReadDynamicLogSetting(log)) << "too large for the user's 260 bytes: the machine's value";
    EXPECT_STREQ(log, "y");

    char host[kBridgeSettingCapacity];
    // The value has 256 bytes and no terminator. The reader gives up the last one for its own,
    // which leaves 255.
    Put(Hive::User, "Software\\Corvane\\Tessway", "Host Name", settings::kTypeString, Bytes(256, 'h'));
    ASSERT_TRUE(ReadBridgeSetting("Host Name", host));
    EXPECT_EQ(std::string(host), std::string(255, 'h')) << "always terminated";
    EXPECT_FALSE(ReadBridgeSetting("Host Label", host));
    // A failed read empties this buffer, so the host name from the call before can't be mistaken
    // for an answer. ReadSettingValue, in contrast, leaves its buffer alone on failure.
    EXPECT_EQ(host[0], 0);
}

} // namespace
