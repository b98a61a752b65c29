#include "stowmaster/services/CServerRequest.h"

#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"
#include "tests/support/HostileXml.h"

#include <gtest/gtest.h>

namespace {

using corvane::stowmaster::CServerRequest;
using corvane::testing::services::ReceivedRequest;
using corvane::testing::services::ScriptedReply;
using corvane::testing::services::TestServer;

class UpdateFeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<TestServer>([this](const ReceivedRequest& request) {
            targets.push_back(request.target);
            ScriptedReply reply;
            reply.status = status;
            reply.reason = status == 200 ? "OK" : "Not Found";
            reply.body = feed;
            return reply;
        });
        ASSERT_TRUE(WriteSettingString("Stowmaster", "Update Server", server->Origin().c_str()));
    }

    CServerRequest::CheckUpdateRespoce Check(const CVVersion& installed, const char* family = "")
    {
        return CServerRequest::CheckUpdate("Corvane Glow Suite", family, installed);
    }

    std::unique_ptr<TestServer> server;
    std::vector<std::string> targets;
    int status = 200;
    std::string feed;
};

const char kFixFeed[] = R"(<?xml version="1.0"?>
<Version>
  <Build Version="3.1.0.0">
    <Fix Date="205" NLE="All" String="Crash on load fixed"/>
  </Build>
  <Download Path="https://downloads.test/glow-3.1.205.run"/>
  <Download Path="https://downloads.test/second"/>
</Version>)";

TEST_F(UpdateFeed, ANewerFixNamesTheReleaseItsNotesAndTheDownload)
{
    feed = kFixFeed;
    const auto update = Check({3, 1, 0, 200});
    EXPECT_EQ(update.version, (CVVersion{3, 1, 0, 205}));
    EXPECT_STREQ(update.version.ToString().CStr(), "3.1.205");
    EXPECT_STREQ(update.releaseNotes.CStr(), "<b>Bug fixes:</b><ul><li>Crash on load fixed</li></ul>");
    EXPECT_STREQ(update.downloadUrl.CStr(), "https://downloads.test/glow-3.1.205.run");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], "/downloads/Windows/glowsuite.xml");
}

TEST_F(UpdateFeed, ADownloadPathThatIsNoWebAddressIsDropped)
{
    // The release stays announced; only the address the row would open goes.
    for (const char* path : {"file:///tmp/glow.run", "smb://share/glow.run", "glow.run"}) {
        feed =
            std::string(R"(<Version><Build Version="3.1.0.0"><Fix Date="205" String="s"/></Build><Download Path=")") +
            path + R"("/></Version>)";
        const auto update = Check({3, 1, 0, 200});
        EXPECT_EQ(update.version, (CVVersion{3, 1, 0, 205})) << path;
        EXPECT_TRUE(update.downloadUrl.IsEmpty()) << path;
    }
}

TEST_F(UpdateFeed, NothingNewerGivesAnEmptyAnswer)
{
    feed = kFixFeed;
    const auto update = Check({3, 1, 0, 205});
    EXPECT_EQ(update.version, CVVersion{});
    EXPECT_TRUE(update.releaseNotes.IsEmpty());
    EXPECT_TRUE(update.downloadUrl.IsEmpty());
}

TEST_F(UpdateFeed, PartsAreComparedEachOnItsOwn)
{
    // Minor 5 is above the installed 1, so every entry of 2.5.0 counts.
    feed = R"(<Version><Build Version="2.5.0"><Feature Date="1" String="Old line"/></Build></Version>)";
    EXPECT_EQ(Check({3, 1, 0, 200}).version, (CVVersion{2, 5, 0, 1}));

    // A later entry greater in any part replaces the best so far.
    feed = R"(<Version>
      <Build Version="3.0.0"><Fix Date="50" String="a"/></Build>
      <Build Version="2.9.0"><Fix Date="60" String="b"/></Build>
    </Version>)";
    const auto update = Check({1, 0, 0, 0});
    EXPECT_EQ(update.version, (CVVersion{2, 9, 0, 60}));
    EXPECT_STREQ(update.releaseNotes.CStr(), "<b>Bug fixes:</b><ul><li>a</li><li>b</li></ul>");
}

TEST_F(UpdateFeed, HostFamilyFiltersEntries)
{
    feed = R"(<Version><Build Version="3.1.0.0">
      <Feature Date="201" NLE="all" String="For all"/>
      <Feature Date="202" NLE="*" String="Star"/>
      <Feature Date="203" NLE="Cutter" String="Same family"/>
      <Feature Date="250" NLE="Other" String="Other family"/>
      <Fix Date="260" String="No filter"/>
    </Build></Version>)";
    const auto cutter = Check({3, 1, 0, 200}, "cutter");
    EXPECT_EQ(cutter.version, (CVVersion{3, 1, 0, 203}));
    EXPECT_STREQ(cutter.releaseNotes.CStr(),
                 "<b>New features:</b><ul><li>For all</li><li>Star</li><li>Same family</li></ul>");
    const auto any = Check({3, 1, 0, 200});
    EXPECT_EQ(any.version, (CVVersion{3, 1, 0, 260})) << "an empty family takes every entry";

    const std::tuple<const char*, const char*, bool> cases[] = {
        {"", "", true},        {"Cutter", "ALL", true},  {"Cutter", "*", true},   {"Cutter", "cUTTER", true},
        {"Cutter", "", false}, {"Cutter", "Cut", false}, {"Cutter", "**", false},
    };
    for (const auto& [family, filter, matches] : cases)
        EXPECT_EQ(corvane::stowmaster::MatchesHostFamily(family, filter), matches) << family << " / " << filter;
}

TEST_F(UpdateFeed, EntriesWithoutTextRaiseTheVersionOnly)
{
    feed = R"(<Version><Build Version="4.0.0.0"><Feature Date="1" String=""/><Note Date="2" String="x"/></Build>
      <Download Path="https://d/x"/></Version>)";
    const auto update = Check({3, 9, 9, 9});
    EXPECT_EQ(update.version, (CVVersion{4, 0, 0, 2}));
    EXPECT_TRUE(update.releaseNotes.IsEmpty());
    EXPECT_STREQ(update.downloadUrl.CStr(), "https://d/x");
}

TEST_F(UpdateFeed, FailuresLookLikeNoUpdate)
{
    const std::pair<int, const char*> cases[] = {
        {404, kFixFeed},
        {200, ""},
        {200, "<Releases><Build Version=\"9.0.0.0\"><Fix Date=\"1\"/></Build></Releases>"},
        {200, "garbage"},
    };
    for (const auto& [code, text] : cases) {
        status = code;
        feed = text;
        const auto update = Check({1, 0, 0, 0});
        EXPECT_EQ(update.version, CVVersion{}) << code << " " << text;
        EXPECT_TRUE(update.downloadUrl.IsEmpty());
    }
}

TEST_F(UpdateFeed, AFeedNestedWithoutEndIsNoUpdate)
{
    // Feeds may come over plain http; one nested this deep must not take the
    // thread stack with it.
    feed = R"(<Version><Build Version="9.0.0.0"><Fix Date="1" String="s"/></Build>)";
    for (int level = 0; level < 1000000; ++level)
        feed += "<x>";
    EXPECT_EQ(Check({1, 0, 0, 0}).version, CVVersion{});
}

TEST(ProductKey, MakerNameAndBlanksGoTheRestIsLowerCaseAndEncoded)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Corvane Glow Suite", "glowsuite"},
        {"CorvaneFX Pack", "fxpack"},
        {"Lens & Light", "lens%26light"},
        {"corvane Mix", "corvanemix"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_STREQ(corvane::stowmaster::MakeProductKey(name).CStr(), key) << name;
}

// Feeds come over plain http. Read on a thread with a small stack, none
// nested past the limit is an update, by whatever construct it hides the
// nesting, and none crashes; one nested up to the limit is read.
TEST(UpdateFeedText, HostileNestingIsNoUpdateOnASmallStack)
{
    const corvane::testing::XmlFrame frame{
        "<Version><Download Path=\"https://example.invalid/get\"/><Build Version=\"9.0.0.0\"><Fix Date=\"1\" "
        "String=\"s\"/></Build>",
        1, "<x>", "</x>", "</Version>"};
    for (const corvane::testing::HostileXmlCase& c : corvane::testing::HostileXmlCases(frame)) {
        corvane::testing::RunOnSmallStack([&] {
            const CServerRequest::CheckUpdateRespoce update =
                CServerRequest::ReadUpdateFeed(c.text, CVString(), CVVersion{1, 0, 0, 0});
            const bool read =
                c.depth <= corvane::testing::kXmlDepthLimit && c.text.find("<Version>") != std::string::npos;
            const CVVersion expected = read ? CVVersion{9, 0, 0, 1} : CVVersion{};
            EXPECT_EQ(update.version, expected) << c.name;
        });
    }
}

// A numeric character reference reads as its character (UTF-8) whether the
// feed declares its encoding or not.
TEST(UpdateFeedText, CharacterReferencesReadAsTheirCharacters)
{
    for (const std::string declaration :
         {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"}) {
        const CServerRequest::CheckUpdateRespoce update = CServerRequest::ReadUpdateFeed(
            declaration + "<Version><Build Version=\"2.0.0.0\"><Fix Date=\"1\" String=\"caf&#233; &#x20AC;\"/></Build>"
                          "</Version>",
            CVString(), CVVersion{1, 0, 0, 0});
        EXPECT_STREQ(update.releaseNotes.CStr(), "<b>Bug fixes:</b><ul><li>caf\xC3\xA9 \xE2\x82\xAC</li></ul>")
            << declaration;
    }
}

} // namespace
