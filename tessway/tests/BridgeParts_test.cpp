// The bridge's parts on their own: the crash monitor's start-up merge and
// marks, the OpenFX host's identity, refusals and messages, the vendor
// lists, label trimming, the cache file's place, and the parameter records'
// layout, notice and value conversions.
#include "tessway/CTesswayBEffect.h"
#include "tessway/CVOFXHost.h"
#include "tessway/PluginBlacklist.h"
#include "tessway/PluginScan.h"

#include "tests/support/Hives.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

namespace {

namespace fs = std::filesystem;
namespace settings = corvane::settings;
using settings::Hive;

constexpr char kKey[] = "Software\\Corvane\\Tessway";
// The text that the test helper gives for a missing value, which keeps it apart from a value that
// is present but empty.
constexpr char kAbsent[] = "<not found>";

// Turns the entries into plain UTF-8 strings, which can be compared with literals and are readable
// in a failure message.
std::vector<std::string> Narrow(const std::vector<CVUnicodeString>& entries)
{
    std::vector<std::string> out;
    // Each string is copied while the temporary UTF-8 text is alive; keeping the pointer from
    // CStr() would leave it dangling after the statement.
    for (const CVUnicodeString& entry : entries)
        out.emplace_back(entry.ToUtf8().CStr());
    return out;
}

class CrashMonitorMerge : public settings::testing::HiveTest {
protected:
    void Set(Hive hive, const char* name, const char* text)
    {
        // An ASSERT in a helper leaves the helper and not the test, so after a failed write the
        // test goes on and reports further failures.
        ASSERT_EQ(settings::testing::SetText(hive, kKey, name, text), settings::Status::Ok);
    }
    std::string User(const char* name) { return settings::testing::GetText(Hive::User, kKey, name); }
};

// Each case sets up what an earlier run would have left, constructs the monitor, and then compares
// its list, its crash flag and the stored values.
TEST_F(CrashMonitorMerge, FoldsTheLeftOverMarkIntoTheBlacklist)
{
    struct Case {
        const char* blacklist; // null: absent
        const char* monitored;
        std::vector<std::string> entries;
        const char* stored;
        bool crash;
    };
    // Entries are separated by "*". A left-over mark goes to the end of the list and counts as a
    // crash. In the second case the empty pieces between and after the separators are dropped and
    // the cleaned text is stored. In the third the path is already listed, so it is not added
    // twice, but the crash is still reported. With neither value present, nothing is written.
    const Case cases[] = {
        {"/p/A*/p/B", "/p/C", {"/p/A", "/p/B", "/p/C"}, "/p/A*/p/B*/p/C", true},
        {"/p/A**/p/B*", nullptr, {"/p/A", "/p/B"}, "/p/A*/p/B", false},
        {"/p/A", "/p/A", {"/p/A"}, "/p/A", true},
        {nullptr, "/p/Only", {"/p/Only"}, "/p/Only", true},
        {nullptr, nullptr, {}, kAbsent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.blacklist ? c.blacklist : "-") + " / " + (c.monitored ? c.monitored : "-"));
        // The hive lasts through the whole test, so the key is deleted to keep one case's values
        // out of the next.
        settings::DeleteKey(Hive::User, kKey);
        if (c.blacklist)
            Set(Hive::User, "Blacklist", c.blacklist);
        if (c.monitored)
            Set(Hive::User, "MonitoredPlugin", c.monitored);
        // The constructor does the merge; the stored values are already changed when it returns.
        corvane::tessway::PluginBlacklist monitor;
        EXPECT_EQ(Narrow(monitor.Entries()), c.entries);
        EXPECT_EQ(monitor.CrashFound(), c.crash);
        EXPECT_EQ(User("Blacklist"), c.stored);
        // The mark is gone once it has been merged, otherwise the next start would report the same
        // crash again.
        EXPECT_EQ(User("MonitoredPlugin"), kAbsent);
    }
}

TEST_F(CrashMonitorMerge, CopiesAMachineBlacklistToTheUser)
{
    // Only the machine hive has a list here, so whatever turns up in the user hive was copied by
    // the monitor.
    Set(Hive::Machine, "Blacklist", "/m/A*/m/B");
    corvane::tessway::PluginBlacklist monitor;
    EXPECT_EQ(User("Blacklist"), "/m/A*/m/B");
    // Entries taken over from the machine are no sign of a crash; that takes a left-over mark.
    EXPECT_FALSE(monitor.CrashFound());
}

TEST_F(CrashMonitorMerge, MarksReplaceOneAnotherAndTheFirstClearRemovesThem)
{
    Set(Hive::User, "Blacklist", "/p/Blur.ofx.bundle");
    corvane::tessway::PluginBlacklist monitor;
    EXPECT_TRUE(monitor.IsBlacklisted("/p/Blur.ofx.bundle"));
    EXPECT_FALSE(monitor.IsBlacklisted("/p/blur.ofx.bundle")) << "case-sensitive";
    // The whole path must match, so even a trailing slash makes it a different plug-in.
    EXPECT_FALSE(monitor.IsBlacklisted("/p/Blur.ofx.bundle/"));

    monitor.MarkMonitored("/p/First.ofx.bundle");
    EXPECT_EQ(User("MonitoredPlugin"), "/p/First.ofx.bundle");
    // There is one place for a mark, so the second replaces the first and marks cannot be nested.
    monitor.MarkMonitored("/p/Second.ofx.bundle");
    EXPECT_EQ(User("MonitoredPlugin"), "/p/Second.ofx.bundle");
    // The path given here is not the one that is marked, and the mark goes all the same. Clearing
    // for one plug-in therefore ends the watch over another that was marked after it.
    monitor.ClearMonitored("/p/First.ofx.bundle");
    EXPECT_EQ(User("MonitoredPlugin"), kAbsent);
    monitor.ClearMonitored("/p/Second.ofx.bundle"); // nothing left: harmless
    EXPECT_EQ(User("MonitoredPlugin"), kAbsent);
    EXPECT_FALSE(monitor.CrashFound()) << "marks of this process are no crash";
}

// ---- The OpenFX host ----------------------------------------------------------------------

class OfxHost : public settings::testing::HiveTest {
protected:
    void SetBridge(const char* name, const char* text)
    {
        ASSERT_EQ(settings::testing::SetText(Hive::User, kKey, name, text), settings::Status::Ok);
    }

    // A plug-in record with that identifier, as the cache file gives it.
    struct PluginRecord {
        // The record is made up from constants, so no file needs to exist at these paths.
        explicit PluginRecord(const std::string& identifier)
            : binary("/p/X.ofx", "/p/X.ofx.bundle", 0, 0, Examine),
              plugin(binary, nullptr, 0, kOfxImageEffectPluginApi, 1, identifier, 1, 0)
        {
        }
        // Stands in for the look at the file on disk. It reports time and size 0, the same as the
        // zeros passed to the binary above, so the record does not look changed.
        static bool Examine(const std::string&, int64_t& mtime, int64_t& size)
        {
            mtime = size = 0;
            return true;
        }
        // Must stay ahead of the plugin member: members are constructed in the order of
        // declaration, and the plugin is given this binary.
        OFX::Host::PluginBinary binary;
        OFX::Host::Plugin plugin;
    };

    // The host takes a va_list, so this wrapper turns ordinary arguments into one. The status is
    // kept in a local because va_end has to run before the return.
    static OfxStatus Message(CVOFX::Host& host, const char* type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const OfxStatus status = host.vmessage(type, "id", format, args);
        va_end(args);
        return status;
    }
};

TEST_F(OfxHost, PublishesItsIdentityAndWhatItDoesNotDo)
{
    CVOFX::Host host("HostAdapter");
    // This is a reference to the host's own set, not a copy, so the changes made by SetHostType at
    // the end can be seen through it.
    const OFX::Host::Property::Set& p = host.getProperties();
    EXPECT_EQ(p.getString(kOfxPropType), "Host");
    EXPECT_EQ(p.getString(kOfxPropName), "com.corvane.tessway");
    EXPECT_EQ(p.getString(kOfxPropLabel), "Corvane Tessway");
    EXPECT_EQ(p.getString(CVOFX::kOfxPropCorvaneHostType), "HostAdapter");
    // These are the abilities that the host denies. The dimension is checked too, which shows that
    // the zero is a property that was really set.
    for (const char* name : {kOfxImageEffectHostPropIsBackground, kOfxImageEffectPropSupportsOverlays,
                             kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
                             kOfxImageEffectPropTemporalClipAccess, kOfxImageEffectPropSupportsMultipleClipDepths,
                             kOfxParamHostPropMaxPages}) {
        EXPECT_EQ(p.getDimension(name), 1) << name;
        EXPECT_EQ(p.getInt(name), 0) << name;
    }
    // In OpenFX, -1 here stands for no limit on the number of parameters.
    EXPECT_EQ(p.getInt(kOfxParamHostPropMaxParameters), -1);
    EXPECT_EQ(p.getDimension(kOfxParamHostPropPageRowColumnCount), 2);
    EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedComponents),
              (std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentAlpha}));
    EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedContexts),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                                        kOfxImageEffectContextGenerator, kOfxImageEffectContextTransition}));
    // The depths the render path really hands over.
    EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedPixelDepths),
              (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthFloat}));

    host.SetHostType("Linked");
    EXPECT_EQ(p.getString(CVOFX::kOfxPropCorvaneHostType), "Linked");
    // An empty type replaces the earlier one; it is not taken as "leave as it is".
    host.SetHostType("");
    EXPECT_EQ(p.getString(CVOFX::kOfxPropCorvaneHostType), "");
}

TEST_F(OfxHost, RefusesTheMakersPluginsAndOnRequestOneVendors)
{
    struct Case {
        const char* identifier;
        const char* disable; // "Disable BorisFX", null: absent
        bool supported;
    };
    // The maker's prefix ends with its dot, so "com.corvanex.Other" is not caught. The other
    // vendor's prefix ends with a colon, so the same name followed by a dot passes even with the
    // setting on. Identifiers are compared without regard to case, while the setting must be
    // exactly "yes" or "true".
    const Case cases[] = {
        {"com.corvane.Lettrix", nullptr, false}, {"COM.CorVane.anything", nullptr, false},
        {"com.corvanex.Other", nullptr, true},   {"com.borisfx:Glow", nullptr, true},
        {"com.borisfx:Glow", "yes", false},      {"COM.BorisFX:Glow", "true", false},
        {"com.borisfx:Glow", "Yes", true},       {"com.borisfx:Glow", "1", true},
        {"com.borisfx.Glow", "yes", true},       {"com.test.Plain", "yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " / " + (c.disable ? c.disable : "-"));
        settings::DeleteKey(Hive::User, kKey);
        if (c.disable)
            SetBridge("Disable BorisFX", c.disable);
        CVOFX::Host host("");
        PluginRecord record(c.identifier);
        std::string reason;
        EXPECT_EQ(host.pluginSupported(&record.plugin, reason), c.supported);
        // The reason stays empty for refusals as well, so a caller has to go by the result and not
        // by the text.
        EXPECT_EQ(reason, "");
    }
}

TEST_F(OfxHost, WritesPluginMessagesWithTheirKindAndAnswersQuestionsYes)
{
    CVOFX::Host host("");
    struct Case {
        const char* type;
        const char* line;
        OfxStatus status;
    };
    // Fatal messages are written as errors, and warnings share the plain "Message" kind. Only a
    // question gets an answer of its own; the others report OK.
    for (const Case& c :
         {Case{kOfxMessageLog, "Log : n=7\n", kOfxStatOK}, Case{kOfxMessageError, "Error : n=7\n", kOfxStatOK},
          Case{kOfxMessageFatal, "Error : n=7\n", kOfxStatOK},
          Case{kOfxMessageQuestion, "Question : n=7\n", kOfxStatReplyYes},
          Case{kOfxMessageWarning, "Message : n=7\n", kOfxStatOK},
          Case{kOfxMessageMessage, "Message : n=7\n", kOfxStatOK}}) {
        // Capturing has to begin before the host writes, and fetching the text ends it, so that
        // later failure messages reach the console again.
        testing::internal::CaptureStdout();
        const OfxStatus status = Message(host, c.type, "n=%d", 7);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.type;
        EXPECT_EQ(status, c.status) << c.type;
    }
}

TEST(VendorLists, PrefixesDecideMembership)
{
    struct Case {
        const char* identifier;
        bool noInputMirror, noOutputMirror, fieldDoubling, notCompatible;
    };
    // Membership is a plain prefix match. "borisredx" counts because its prefix has no closing
    // separator, while "com.genarts.sapphire" is in no list because the prefix there includes the
    // next dot. An identifier can be in several lists at once.
    for (const Case& c : {Case{"com.borisfx:borisred", false, true, false, false},
                          Case{"com.borisfx:borisredx", false, true, false, false},
                          Case{"com.genarts.sapphire.blur", true, true, true, true},
                          Case{"com.frischluft.openfx.depth", true, true, false, false},
                          Case{"com.redgiantsoftware.glow", false, false, false, true},
                          Case{"com.genarts.sapphire", false, false, false, false}}) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(CVOFX::BelongsTo(CVOFX::NoInputMirrorVendors, c.identifier), c.noInputMirror);
        EXPECT_EQ(CVOFX::BelongsTo(CVOFX::NoOutputMirrorVendors, c.identifier), c.noOutputMirror);
        EXPECT_EQ(CVOFX::BelongsTo(CVOFX::FieldDoublingVendors, c.identifier), c.fieldDoubling);
        EXPECT_EQ(CVOFX::BelongsTo(CVOFX::NotCompatibleVendors, c.identifier), c.notCompatible);
    }
}

TEST(EffectLabels, LoseOuterBlanksUnlessBlanksAreAllTheyHold)
{
    // Blanks are spaces only: the tab in the last case stays while the space after the word goes.
    // Inner blanks are kept, and a label of nothing but spaces is returned unchanged, so trimming
    // does not turn it into an empty one.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{" Blur ", "Blur"},
                                                                                  {" x ", "x"},
                                                                                  {"Soft  Glow", "Soft  Glow"},
                                                                                  {"   ", "   "},
                                                                                  {"", ""},
                                                                                  {"\tTab ", "\tTab"}})
        EXPECT_EQ(corvane::tessway::TrimBlanks(in), out) << "[" << in << "]";
}

// ---- Where the cache file lies ------------------------------------------------------------------

TEST(PluginCachePath, LiesInTheApplicationDataFolderWhoseFoldersItMakes)
{
    corvane::testing::TempFolder folder;
    // The folder "missing" is not created here, so the function has to make the whole chain of
    // folders and not just the last one.
    corvane::testing::ScopedEnv appData("APPDATA", (folder.path() / "missing").string());
    const fs::path expected = folder.path() / "missing" / "CorvaneFX" / "Tessway" / "TesswayPluginCache.xml";
    // The call that returns the path also makes the folders, so it has to come before the
    // directory check.
    EXPECT_EQ(std::string(corvane::tessway::GetPluginCachePath().ToUtf8().CStr()), expected.string());
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
}

// ---- Parameter records --------------------------------------------------------------------

corvane::tessway::ParameterElement Record(ParamType type, int32_t width, int32_t height, uint8_t closing = 0)
{
    // The closing flag is used for groups alone: 0 opens a group and 1 ends it. For other types
    // the argument is ignored.
    corvane::tessway::ParameterElement element;
    element.info.type = type;
    element.info.width = width;
    element.info.height = height;
    if (type == ParamType::Group)
        element.info.groupClosing = closing;
    return element;
}

// The defaulted comparison lets whole vectors of boxes be compared in one expectation.
struct Box {
    int32_t x, y, width, height;
    bool operator==(const Box&) const = default;
};

// Lets GoogleTest print the boxes when a comparison fails; it has to be in the namespace of Box to
// be found.
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << ")";
}

// Takes the records by value because the layout writes the positions into them; the caller's list
// keeps its own.
std::vector<Box> Laid(std::vector<corvane::tessway::ParameterElement> records)
{
    corvane::tessway::LayoutParameters(records);
    std::vector<Box> boxes;
    for (const corvane::tessway::ParameterElement& r : records)
        boxes.push_back({r.info.x, r.info.y, r.info.width, r.info.height});
    return boxes;
}

// A number is 60 x 100, so the next one starts at 7 + 60 + 4 = 71. A new row starts 2 below the
// last: 102 for numbers, and 102 + 19 = 121 for booleans. In the group case the frame starts at
// 102 and its first member 15 lower at 117, so the frame is 15 + 100 = 115 high and the row after
// it starts at 117 + 100 + 2 = 219.
TEST(ParameterLayout, FillsRowsBreaksAtClassChangesAndTheRightEdgeAndFramesGroups)
{
    const auto number = [] { return Record(ParamType::Number, 60, 100); };
    // Same class in a row, 4 apart; a class change starts a row, booleans drop 19.
    EXPECT_EQ(Laid({number(), number(), number(), Record(ParamType::Boolean, 124, 45)}),
              (std::vector<Box>{{7, 0, 60, 100}, {71, 0, 60, 100}, {135, 0, 60, 100}, {7, 121, 124, 45}}));

    // The fifteenth number would end at 963, past 900.
    std::vector<corvane::tessway::ParameterElement> row(15, number());
    const std::vector<Box> rowBoxes = Laid(row);
    // The fourteenth number starts at 7 + 13 * 64 = 839 and ends at 899, just inside the edge of
    // 900.
    EXPECT_EQ(rowBoxes[13], (Box{839, 0, 60, 100}));
    EXPECT_EQ(rowBoxes[14], (Box{7, 102, 60, 100}));

    // A group's first member leaves room for its title, the record after the
    // group starts a row, and both group records frame the members.
    EXPECT_EQ(Laid({number(), Record(ParamType::Group, 0, 0), number(), Record(ParamType::Group, 0, 0, 1), number()}),
              (std::vector<Box>{
                  {7, 0, 60, 100}, {0, 102, 64, 115}, {7, 117, 60, 100}, {0, 102, 64, 115}, {7, 219, 60, 100}}));

    // Group records alone are left as they are.
    EXPECT_EQ(Laid({Record(ParamType::Group, 0, 0), Record(ParamType::Group, 0, 0, 1)}),
              (std::vector<Box>{{0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(ParameterRecords, TheNoticeOfAnUnsupportedPluginNamesTheIncompatibleVendors)
{
    // The notice depends on the list of incompatible vendors. The fourth identifier belongs to a
    // vendor found in the mirror lists but not in this one, so it gets the general text.
    const std::pair<const char*, const char*> cases[] = {
        {"com.redgiantsoftware.glow", "Sorry, plugin not compatible."},
        {"com.genarts.sapphire.blur", "Sorry, plugin not compatible."},
        {"com.fxhome.hitfilm.x", "Sorry, plugin not compatible."},
        {"com.frischluft.openfx.x", "This OFX plugin is not supported."},
        {"com.test.other", "This OFX plugin is not supported."},
    };
    for (const auto& [identifier, notice] : cases) {
        EffectParameterInfo info;
        // The record is filled with junk first, so the type, the label's end, the shown flag and
        // the zero position must all come from the function.
        std::memset(&info, 0xAB, sizeof(info));
        ASSERT_TRUE(corvane::tessway::FillUnsupportedParameter(0, &info, identifier));
        EXPECT_STREQ(info.label, notice) << identifier;
        EXPECT_EQ(info.type, ParamType::Button);
        EXPECT_EQ(info.shown, 1);
        EXPECT_EQ(info.x + info.y + info.width + info.height, 0);
    }
    EffectParameterInfo info{};
    // An unsupported plug-in has a single parameter, the notice at index 0; index 1 is refused,
    // and so is a null record.
    EXPECT_FALSE(corvane::tessway::FillUnsupportedParameter(1, &info, "com.test.other"));
    EXPECT_FALSE(corvane::tessway::FillUnsupportedParameter(0, nullptr, "com.test.other"));
}

TEST(ParameterRecords, LabelsAreCutTo39BytesAndValuesConvertSafely)
{
    EffectParameterInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    // The field keeps 39 bytes of text and one for the terminator at index 39. The cut goes by
    // bytes, so it can fall inside a multi-byte UTF-8 character.
    corvane::tessway::CopyLabel(info, std::string(60, 'x'));
    EXPECT_EQ(std::string(info.label), std::string(39, 'x'));
    // The shorter label goes over the longer one, so it needs a terminator of its own right after
    // "ab" or the old letters would show.
    corvane::tessway::CopyLabel(info, "ab");
    EXPECT_STREQ(info.label, "ab");
    EXPECT_EQ(info.label[39], 0);

    // 0.5 * 255 is 127.5 and rounds up to 128. Values are limited to 0..1 before they become
    // integers, since converting something like 1e300 directly would be undefined.
    const std::pair<double, int> colours[] = {{1.0, 255}, {0.5, 128}, {0.0, 0}, {1.5, 255}, {-0.2, 0}, {1e300, 255}};
    for (const auto& [v, byte] : colours)
        EXPECT_EQ(corvane::tessway::ColourByte(v), byte) << v;
    // (50 + 100) / 200 = 0.75. Where minimum and maximum are equal the division would be by zero,
    // so 0 is returned instead.
    EXPECT_FLOAT_EQ(corvane::tessway::Normalise(50, -100, 100), 0.75f);
    EXPECT_EQ(corvane::tessway::Normalise(3, 3, 3), 0.0f) << "an empty range";
    // Cuts toward zero, so -2.9 gives -2 and not -3. 3e9 does not fit into 32 bits and is limited
    // to the largest value.
    EXPECT_EQ(corvane::tessway::TruncateToInt(-2.9f), -2);
    EXPECT_EQ(corvane::tessway::TruncateToInt(3e9f), INT32_MAX);
    EXPECT_TRUE(corvane::tessway::SameParamType(ParamType::ChoiceLegacy, ParamType::Choice));
    EXPECT_FALSE(corvane::tessway::SameParamType(ParamType::Number, ParamType::Choice));
}

TEST(ParameterRecords, TheIdleProjectKeepsTheRendersShapeAtHeight360)
{
    // The width is 360 times the render's width over its height: 1920 / 1080 gives 640 and 720 /
    // 576 gives 450. A render of size 0 gives width 0 without dividing by the zero height.
    const std::array<double, 4> cases[] = {{1920, 1080, 640, 360}, {720, 576, 450, 360}, {0, 0, 0, 360}};
    for (const auto& c : cases) {
        // Starting at -1 shows that both results are written in every case, the zero width
        // included.
        double w = -1, h = -1;
        CVOFX::IdleProjectSize(c[0], c[1], w, h);
        EXPECT_EQ(w, c[2]) << c[0];
        EXPECT_EQ(h, c[3]);
    }
}

} // namespace
