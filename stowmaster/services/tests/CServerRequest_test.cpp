#include "stowmaster/services/CServerRequest.h"

#include "stowmaster/services/HttpClient.h"
#include "stowmaster/services/ServerAddresses.h"

#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"
#include "tests/support/HostileXml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <QSettings>

#include <functional>
#include <map>
#include <optional>

namespace {

using corvane::stowmaster::CServerRequest;
using corvane::stowmaster::CVUserAccount;
using corvane::testing::services::ReceivedRequest;
using corvane::testing::services::ScriptedReply;
using corvane::testing::services::TestServer;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::services::ServicesEnvironment);

CVUserAccount Account()
{
    CVUserAccount account;
    account.firstName = "Ada";
    account.lastName = "Love lace";
    account.company = "Engines & Co";
    account.email = "ada+news@example.com";
    account.password = "p@ss/w rd";
    return account;
}

const CVVersion kVersion{3, 1, 0, 207};

TEST(ServerAddresses, TheAccountServerIsReachedOverHttpsOnly)
{
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", "https://accounts.test:8443/"));
    EXPECT_STREQ(corvane::stowmaster::GetAccountServerEndpoint().CStr(), "https://accounts.test:8443/stowdeck.php?");
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", "http://accounts.test"));
    EXPECT_STREQ(corvane::stowmaster::GetAccountServerEndpoint().CStr(),
                 "https://accounts.corvane.example/stowdeck.php?")
        << "a plain address would send the password in the clear: the default stands";
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Update Server", "http://downloads.test"));
    EXPECT_STREQ(corvane::stowmaster::GetUpdateFeedUrl("glow").CStr(),
                 "http://downloads.test/downloads/Windows/glow.xml");
}

// The query of every task, in the order and with the keys the server knows.
TEST(RequestUrl, EachTaskSendsItsOwnKeysInTheFixedOrder)
{
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", "https://a.test"));
    const CServerRequest request(Account(), kVersion);
    const std::string tail = "stowdeckversion=3.1.207&os=Windows";
    const std::string who = "email=ada%2Bnews@example.com&firstname=Ada&lastname=Love%20lace";
    struct Case {
        const char* task;
        std::function<CVString()> build;
        std::string query;
    };
    const Case cases[] = {
        {"validate", [&] { return request.BuildRequestUrl("validate", "", "Host App", false, false, false, 0, false); },
         "task=validate&" + who + "&password=p@ss%2Fw%20rd&host=Host%20App&" + tail},
        {"reset", [&] { return request.BuildRequestUrl("reset", "", "", false, false, false, 0, false); },
         "task=reset&" + who + "&" + tail},
        {"createAccount",
         [&] { return request.BuildRequestUrl("createAccount", "", "", true, false, false, 0, false); },
         "task=createAccount&" + who +
             "&company=Engines%20%26%20Co&receiveupdates=1&receivenewsletter=0&password=p@ss%2Fw%20rd&" + tail},
        {"inventory", [&] { return request.BuildRequestUrl("inventory", "", "", false, false, true, 0, false); },
         "task=inventory&email=ada%2Bnews@example.com&password=p@ss%2Fw%20rd&refresh=1&" + tail},
        {"getlink", [&] { return request.BuildRequestUrl("getlink", "SKU-1", "", false, false, false, 0, false); },
         "task=getlink&email=ada%2Bnews@example.com&sku=SKU-1&" + tail},
        {"getstatus", [&] { return request.BuildRequestUrl("getstatus", "SKU-1", "H", false, false, false, 0, false); },
         "task=getstatus&" + who + "&host=H&sku=SKU-1&count=0&" + tail},
        {"install", [&] { return request.BuildRequestUrl("install", "SKU-1", "", false, false, false, 0, false); },
         "task=install&" + who + "&sku=SKU-1&" + tail},
        {"reportstatus",
         [&] { return request.BuildRequestUrl("reportstatus", "SKU-1", "H", false, false, false, 0, true); },
         "task=reportstatus&email=ada%2Bnews@example.com&host=H&sku=SKU-1&active=true&" + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.build().CStr()), "https://a.test/stowdeck.php?" + c.query) << c.task;
}

TEST(RequestUrl, EmptyValuesAndAZeroVersionDropTheirPairs)
{
    ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", "https://a.test"));
    CVUserAccount account = Account();
    account.firstName.Clear();
    const CServerRequest request(account, CVVersion{});
    EXPECT_STREQ(request.BuildRequestUrl("getstatus", "", "", false, false, false, -4, false).CStr(),
                 "https://a.test/stowdeck.php?task=getstatus&email=ada%2Bnews@example.com&lastname=Love%20lace&"
                 "count=-4&os=Windows");
}

TEST(RequestUrl, LongValuesAreNeverCut)
{
    CVUserAccount account = Account();
    const std::string longMail(700, 'm');
    account.email = longMail.c_str();
    const CServerRequest request(account, kVersion);
    const std::string url = request.BuildRequestUrl("reset", "", "", false, false, false, 0, false).CStr();
    EXPECT_NE(url.find("email=" + longMail + "&firstname=Ada"), std::string::npos);
}

// The account server for one test, over HTTPS with a throw-away authority.
class AccountServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string ca = (corvane::testing::services::ServicesEnvironment::root / "account-ca.pem").string();
        certificates.WriteCaFile(ca);
        ASSERT_TRUE(WriteSettingString("Stowmaster", "CA Bundle", ca.c_str()));
        server = std::make_unique<TestServer>(
            [this](const ReceivedRequest& request) {
                lastTarget = request.target;
                if (scripted)
                    return *scripted;
                ScriptedReply reply;
                reply.status = status;
                reply.reason = status == 200 ? "OK" : "Internal Server Error";
                reply.body = body;
                lastTarget = request.target;
                return reply;
            },
            &certificates);
        ASSERT_TRUE(WriteSettingString("Stowmaster", "Account Server", server->Origin().c_str()));
    }
    void TearDown() override { server.reset(); }

    // Target of the last request without the script path.
    std::string Query() const { return lastTarget.substr(std::string("/stowdeck.php?").size()); }

    corvane::testing::services::TestCertificates certificates;
    std::unique_ptr<TestServer> server;
    int status = 200;
    std::string body;
    std::optional<ScriptedReply> scripted; // the whole reply, when set
    std::string lastTarget;
    CServerRequest request{Account(), kVersion};
};

TEST_F(AccountServer, TheStatusDecidesAndOnlyTwoTasksIgnoreItsCase)
{
    struct Case {
        const char* task;
        const char* status;
        int32_t result;
    };
    const Case cases[] = {
        {"validate", "SUCCESS", 0},  {"validate", "success", 0},     {"validate", "FAILED", 2},
        {"inventory", "Success", 0}, {"reset", "success", 2},        {"reset", "SUCCESS", 0},
        {"getlink", "success", 2},   {"install", "success", 2},      {"createAccount", "success", 2},
        {"getstatus", "success", 2}, {"reportstatus", "success", 2},
    };
    for (const Case& c : cases) {
        body = std::string("<") + c.task + "><status>" + c.status + "</status></" + c.task + ">";
        const std::string task = c.task;
        int32_t result = -1;
        if (task == "validate")
            result = request.Validate("h").result;
        else if (task == "inventory")
            result = request.GetInventory().result;
        else if (task == "reset")
            result = request.ResetPassword().result;
        else if (task == "getlink")
            result = request.GetDownloadUrl("s").result;
        else if (task == "install")
            result = request.RegisterInstall("s").result;
        else if (task == "createAccount")
            result = request.CreateAccount(false, false).result;
        else if (task == "getstatus")
            result = request.GetStatus("s", "h", 1).result;
        else if (task == "reportstatus")
            result = request.ReportStatus("s", "h", false).result;
        EXPECT_EQ(result, c.result) << c.task << " " << c.status;
    }
}

TEST_F(AccountServer, TheRequestReachesTheServerAsBuilt)
{
    body = "<install><status>SUCCESS</status></install>";
    EXPECT_EQ(request.RegisterInstall("SKU-9").result, 0);
    EXPECT_EQ(Query(), "task=install&email=ada%2Bnews@example.com&firstname=Ada&lastname=Love%20lace&sku=SKU-9&"
                       "stowdeckversion=3.1.207&os=Windows")
        << "a registration never names a host";
}

TEST_F(AccountServer, ErrorMessagesPreferTheExtendedElement)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<errorMessageEx></errorMessageEx><errorMessage>plain</errorMessage>", ""},
        {"<errorMessage>plain</errorMessage>", "plain"},
        {"<errorMessage>plain</errorMessage><errorMessageEx>rich</errorMessageEx>", "rich"},
        {"", ""},
    };
    for (const auto& [elements, message] : cases) {
        body = std::string("<validate><status>FAILED</status>") + elements + "</validate>";
        const auto reply = request.Validate("h");
        EXPECT_EQ(reply.result, 2);
        EXPECT_STREQ(reply.message.CStr(), message) << elements;
    }
    // A message comes along with a success too.
    body = "<reset><status>SUCCESS</status><errorMessage>mail sent</errorMessage></reset>";
    const auto reset = request.ResetPassword();
    EXPECT_EQ(reset.result, 0);
    EXPECT_STREQ(reset.message.CStr(), "mail sent");
}

TEST_F(AccountServer, NoUsableAnswerCarriesTheClientsText)
{
    status = 500;
    body = "<validate><status>SUCCESS</status></validate>";
    const auto failed = request.Validate("h");
    EXPECT_EQ(failed.result, 1);
    EXPECT_STREQ(failed.message.CStr(), "HTTP_STATUS 500, err=Internal Server Error\n");

    status = 200;
    body = "";
    const auto empty = request.ResetPassword();
    EXPECT_EQ(empty.result, 1);
    EXPECT_STREQ(empty.message.CStr(), "");
}

// Only the task's own reply, whole and well-formed and with a status, is an
// answer; anything else is no answer (1), never a refusal (2), and says why.
TEST_F(AccountServer, AReplyThatCannotBeReadIsNoAnswerNotARefusal)
{
    std::string unclosed = "<getstatus><status>FAILED</status><message>m</message>";
    for (int level = 0; level < 1000000; ++level)
        unclosed += "<x>";
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* message; // start of the message
    };
    const Case cases[] = {
        {"not xml", corvane::testing::services::CutBody("not xml at all", 100, true),
         "The server's reply could not be read ("},
        {"captive portal", corvane::testing::services::HtmlPage(), "The server's reply could not be read ("},
        {"another task's root",
         corvane::testing::services::CutBody("<reset><status>FAILED</status></reset>", 100, true),
         "The server's reply could not be read (not a reply of this task)\n"},
        {"declaration only", corvane::testing::services::CutBody("<?xml version=\"1.0\"?>", 100, true),
         "The server's reply could not be read (not a reply of this task)\n"},
        {"no status", corvane::testing::services::CutBody("<getstatus><news>3</news></getstatus>", 100, true),
         "The server's reply could not be read (no status)\n"},
        {"closed after the status",
         corvane::testing::services::CutBody("<getstatus><status>FAILED</status></getstatus>", 34, true),
         "The server's reply could not be read ("},
        {"cut short of its length",
         corvane::testing::services::CutBody("<getstatus><status>FAILED</status></getstatus>", 34),
         "ReadData failed: "},
        {"nested a million deep", corvane::testing::services::DeeplyNested("getstatus", 1000000),
         "The server's reply could not be read (nested too deeply)\n"},
        {"nested without end", corvane::testing::services::CutBody(unclosed, unclosed.size(), true),
         "The server's reply could not be read (nested too deeply)\n"},
        {"larger than the cap", corvane::testing::services::HugeBody(corvane::stowmaster::kMaxHttpBodyBytes + 1),
         "ReadData failed: "},
    };
    for (const Case& c : cases) {
        scripted = c.reply;
        const auto response = request.GetStatus("S", "h", 0);
        EXPECT_EQ(response.result, 1) << c.name;
        EXPECT_EQ(std::string(response.message.CStr()).rfind(c.message, 0), 0u)
            << c.name << ": " << response.message.CStr();
        EXPECT_TRUE(response.messages.empty()) << c.name << ": nothing of it is read";
        EXPECT_EQ(response.news, 0) << c.name;
    }
}

TEST_F(AccountServer, AWholeReplyWithAFailedStatusIsARefusal)
{
    scripted = corvane::testing::services::CutBody("<validate><status>FAILED</status></validate>", 100, true);
    const auto refused = request.Validate("h");
    EXPECT_EQ(refused.result, 2);
    EXPECT_STREQ(refused.message.CStr(), "");
}

TEST_F(AccountServer, InventoryListsCompleteProductsInOrder)
{
    body = R"(<inventory><status>success</status>
      <products>
        <product><sku>A</sku><name>Alpha</name><icon>https://i/a.png</icon><extra>x</extra></product>
        <product><sku></sku><name>No sku</name></product>
        <product><sku>B</sku><name>Beta</name></product>
        <other><sku>C</sku><name>Gamma</name></other>
      </products>
      <recommended>
        <product><sku>R</sku></product>
        <product><sku>S</sku><name>Sigma</name><icon>s.png</icon></product>
      </recommended>
      <products><product><sku>Z</sku><name>Second list</name></product></products>
    </inventory>)";
    const auto inventory = request.GetInventory();
    EXPECT_EQ(inventory.result, 0);
    ASSERT_EQ(inventory.products.size(), 2u);
    EXPECT_STREQ(inventory.products[0].sku.CStr(), "A");
    EXPECT_STREQ(inventory.products[0].name.CStr(), "Alpha");
    EXPECT_STREQ(inventory.products[0].icon.CStr(), "https://i/a.png");
    EXPECT_STREQ(inventory.products[1].sku.CStr(), "B");
    EXPECT_TRUE(inventory.products[1].icon.IsEmpty());
    ASSERT_EQ(inventory.recommended.size(), 1u);
    EXPECT_STREQ(inventory.recommended[0].name.CStr(), "Sigma");
    EXPECT_EQ(Query(), "task=inventory&email=ada%2Bnews@example.com&password=p@ss%2Fw%20rd&refresh=1&"
                       "stowdeckversion=3.1.207&os=Windows");

    body = "<inventory><status>FAILED</status><products><product><sku>A</sku><name>Alpha</name></product>"
           "</products></inventory>";
    EXPECT_TRUE(request.GetInventory().products.empty()) << "a refused inventory lists nothing";
}

TEST_F(AccountServer, DownloadLinkOnlyWithSuccess)
{
    body = "<getlink><status>SUCCESS</status><link>https://d/x.run</link></getlink>";
    EXPECT_STREQ(request.GetDownloadUrl("X").link.CStr(), "https://d/x.run");
    body = "<getlink><status>success</status><link>https://d/x.run</link></getlink>";
    const auto refused = request.GetDownloadUrl("X");
    EXPECT_EQ(refused.result, 2);
    EXPECT_TRUE(refused.link.IsEmpty());
}

TEST_F(AccountServer, DownloadLinksThatAreNoWebAddressAreDropped)
{
    // The product rows open the link with the system's handler: only web
    // addresses may get there.
    const std::pair<const char*, const char*> cases[] = {
        {"http://d/x.run", "http://d/x.run"},
        {"HTTPS://d/x.run", "HTTPS://d/x.run"},
        {"file:///home/user/.bashrc", ""},
        {"javascript:alert(1)", ""},
        {"ftp://d/x.run", ""},
        {"/x.run", ""},
        {"https:///x.run", ""},
    };
    for (const auto& [link, kept] : cases) {
        body = std::string("<getlink><status>SUCCESS</status><link>") + link + "</link></getlink>";
        const auto reply = request.GetDownloadUrl("X");
        EXPECT_EQ(reply.result, 0) << link;
        EXPECT_STREQ(reply.link.CStr(), kept) << link;
    }
}

TEST_F(AccountServer, StatusPollReadsCountersMessagesAndFlagsEvenWhenRefused)
{
    body = R"(<getstatus><status>LATER</status>
      <news>seven</news><learn>3</learn><products> 12 </products>
      <message force_open="2">Open me</message>
      <message force_open="0">Quiet</message>
      <message>No attribute</message>
      <message force_open="1"></message>
      <message force_open="-1">Negative</message>
      <message force_open="x">Unreadable</message>
      <next>https://next</next><inventory>YES</inventory>
    </getstatus>)";
    const auto status = request.GetStatus("SKU", "Host", 5);
    EXPECT_EQ(status.result, 2);
    EXPECT_EQ(status.news, 0);
    EXPECT_EQ(status.learn, 3);
    EXPECT_EQ(status.products, 12);
    EXPECT_STREQ(status.next.CStr(), "https://next");
    EXPECT_TRUE(status.inventory);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Open me", true}, {"Quiet", false}, {"No attribute", false}, {"Negative", false}, {"Unreadable", false}};
    ASSERT_EQ(status.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(status.messages[i].text.CStr(), expected[i].first);
        EXPECT_EQ(status.messages[i].forceOpen, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(Query(), "task=getstatus&email=ada%2Bnews@example.com&firstname=Ada&lastname=Love%20lace&host=Host&"
                       "sku=SKU&count=5&stowdeckversion=3.1.207&os=Windows");
}

TEST_F(AccountServer, ReportStatusReadsMessagesAndMark)
{
    const std::pair<const char*, bool> marks[] = {{"true", true}, {"Yes", true}, {"1", false}, {"", false}};
    for (const auto& [mark, expected] : marks) {
        body = std::string("<reportstatus><status>SUCCESS</status><mark>") + mark +
               "</mark><message>Hello</message></reportstatus>";
        const auto report = request.ReportStatus("SKU", "Host", false);
        EXPECT_EQ(report.result, 0);
        EXPECT_EQ(report.mark, expected) << mark;
        ASSERT_EQ(report.messages.size(), 1u);
    }
    EXPECT_EQ(Query(), "task=reportstatus&email=ada%2Bnews@example.com&host=Host&sku=SKU&active=false&"
                       "stowdeckversion=3.1.207&os=Windows");
}

TEST(StatusCounters, ACounterAboveTheSeenOneIsNew)
{
    QSettings program(QStringLiteral("Corvane"), QStringLiteral("Stowmaster"));
    program.remove(QStringLiteral("LastProductUpdateTime"));
    program.setValue(QStringLiteral("LastNewsUpdateTime"), 4);
    program.setValue(QStringLiteral("LastLearnUpdateTime"), QStringLiteral("not a number"));
    CServerRequest::GetStatusResponce status;
    status.products = 1;
    status.news = 4;
    status.learn = 1;
    EXPECT_TRUE(status.HasNewProducts()) << "nothing seen yet";
    EXPECT_FALSE(status.HasNewNews()) << "the same counter is not new";
    EXPECT_TRUE(status.HasNewLearn());
    status.news = 5;
    EXPECT_TRUE(status.HasNewNews());
    status.products = 0;
    EXPECT_FALSE(status.HasNewProducts());
}

TEST(ElementReaders, NullAndMalformedElementsReadAsNothing)
{
    EXPECT_TRUE(corvane::stowmaster::GetElementText(nullptr).IsEmpty());
    EXPECT_FALSE(corvane::stowmaster::GetElementBool(nullptr));
    EXPECT_EQ(corvane::stowmaster::GetElementInt(nullptr), 0);
    TiXmlDocument document;
    document.Parse("<r><n>-42abc</n><big>99999999999</big><nested><x>1</x></nested></r>");
    const TiXmlElement* root = document.RootElement();
    EXPECT_EQ(corvane::stowmaster::GetElementInt(root->FirstChildElement("n")), -42);
    EXPECT_EQ(corvane::stowmaster::GetElementInt(root->FirstChildElement("big")), 0);
    EXPECT_TRUE(corvane::stowmaster::GetElementText(root->FirstChildElement("nested")).IsEmpty());
}

// Replies come from whatever answers at the server's address. Read on a
// thread with a small stack, none nested past the limit is an answer, by
// whatever construct it hides the nesting, and none crashes; one nested up
// to the limit is read.
TEST(ServerReplies, HostileNestingIsNoAnswerOnASmallStack)
{
    const corvane::testing::XmlFrame frame{"<getstatus><status>SUCCESS</status><news>3</news>", 1, "<x>", "</x>",
                                           "</getstatus>"};
    for (const corvane::testing::HostileXmlCase& c : corvane::testing::HostileXmlCases(frame)) {
        corvane::testing::RunOnSmallStack([&] {
            const CServerRequest::ReadReplies replies = CServerRequest::ReadReplyBody(c.text);
            if (c.depth > corvane::testing::kXmlDepthLimit) {
                EXPECT_EQ(replies.status.result, corvane::stowmaster::kResultNoAnswer) << c.name;
                EXPECT_STREQ(replies.status.message.CStr(),
                             "The server's reply could not be read (nested too deeply)\n")
                    << c.name;
                EXPECT_EQ(replies.status.news, 0) << c.name;
            } else {
                EXPECT_EQ(replies.status.result, corvane::stowmaster::kResultSuccess) << c.name;
                EXPECT_EQ(replies.status.news, 3) << c.name;
            }
        });
    }
}

// A numeric character reference reads as its character (UTF-8) whether the
// reply declares its encoding or not.
TEST(ServerReplies, CharacterReferencesReadAsTheirCharacters)
{
    for (const std::string declaration :
         {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"}) {
        const CServerRequest::ReadReplies replies = CServerRequest::ReadReplyBody(
            declaration + "<getstatus><status>SUCCESS</status><message>caf&#233; &#x20AC;</message></getstatus>");
        ASSERT_EQ(replies.status.messages.size(), 1u) << declaration;
        EXPECT_STREQ(replies.status.messages[0].text.CStr(), "caf\xC3\xA9 \xE2\x82\xAC") << declaration;
    }
}

} // namespace
