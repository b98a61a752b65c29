#include "stowmaster/services/HttpClient.h"

#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using corvane::stowmaster::HttpGet;
using corvane::stowmaster::HttpRequest;
using corvane::testing::services::ReceivedRequest;
using corvane::testing::services::ScriptedReply;
using corvane::testing::services::TestServer;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::services::ServicesEnvironment);

std::string BodyText(const ByteBuffer& body)
{
    return std::string(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.length));
}

ScriptedReply Ok(std::string body)
{
    ScriptedReply reply;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply Status(int status, std::string reason, std::string location = std::string())
{
    ScriptedReply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    reply.body = "not for the client";
    if (!location.empty())
        reply.headers.emplace_back("Location", location);
    return reply;
}

struct Outcome {
    bool result = false;
    std::string error;
    std::string body;
};

Outcome Get(const std::string& url, bool withBody = true)
{
    HttpRequest request;
    request.url = url.c_str();
    ByteBuffer body;
    Outcome outcome;
    outcome.result = HttpGet(request, withBody ? &body : nullptr);
    outcome.error = request.error.CStr();
    outcome.body = BodyText(body);
    return outcome;
}

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.Clear();
        corvane::stowmaster::SetHttpTimeouts(corvane::stowmaster::HttpTimeouts{});
        WriteSettingString("Stowmaster", "CA Bundle", "");
    }
    void TearDown() override { corvane::stowmaster::SetHttpTimeouts(corvane::stowmaster::HttpTimeouts{}); }

    corvane::testing::services::LogReader log;
};

// Handles and times vary; everything else of the lines is fixed.
std::vector<std::string> Normalised(std::vector<std::string> lines)
{
    static const std::regex handle(R"(handle\([0-9A-F]{16}\))");
    static const std::regex time(R"(^Time: \d+ ms$)");
    for (std::string& line : lines) {
        line = std::regex_replace(line, handle, "handle(H)");
        line = std::regex_replace(line, time, "Time: T ms");
    }
    return lines;
}

TEST_F(HttpClient, SuccessfulGetDeliversTheBodyAndLogsEveryStep)
{
    TestServer server([](const ReceivedRequest&) { return Ok("hello"); });
    const std::string url = server.Origin() + "/feed/a.xml?x=1&y=%20";
    const Outcome outcome = Get(url);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.body, "hello");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/feed/a.xml?x=1&y=%20"); // exactly as encoded
    EXPECT_EQ(requests[0].Header("User-Agent"), "CVCommerce/1.0");
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");

    const std::string port = std::to_string(server.Port());
    const std::vector<std::string> expected = {
        "Start HttpGet, url(" + url + ")",
        "Start OpenRequest url(" + url + ")",
        "Start GetConnection host(127.0.0.1) port(" + port + ")",
        "End GetConnection, handle(H)",
        "End OpenRequest, handle(H)",
        "HttpGet, Start SendRequest",
        "HttpGet, QueryHeaders, status code(200)",
        "HttpGet, ReadData, success, bytes(5)",
        "HttpGet, response size(5)",
        "HttpGet, request closed",
        "HttpGet: " + url,
        "Time: T ms",
        "Result: true ",
        "Response:",
        "[[",
        "hello]]",
    };
    EXPECT_EQ(Normalised(log.Messages()), expected);
}

TEST_F(HttpClient, LogLinesCarryTimeAndThreadPrefixesAndWindowsLineEnds)
{
    TestServer server([](const ReceivedRequest&) { return Ok("x"); });
    Get(server.Origin() + "/");
    const std::string raw = log.Raw();
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(
        std::regex_search(raw, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3}  Thread:[ \d]{3}\d+  Start HttpGet, url\()")));
    EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
    EXPECT_EQ(raw.find("]]\n"), std::string::npos) << "every line feed goes out as CR LF";
}

TEST_F(HttpClient, EmptyUrlFailsAtOnceWithOnlyTheStartLine)
{
    const Outcome outcome = Get("");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, "URL is empty\n");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Start HttpGet, url()"});
}

TEST_F(HttpClient, OnlyStatus200Succeeds)
{
    struct Case {
        int status;
        const char* reason;
        const char* error;
    };
    const Case cases[] = {
        {404, "Not Found", "HTTP_STATUS 404, err=Not Found\n"},
        {500, "Internal Server Error", "HTTP_STATUS 500, err=Internal Server Error\n"},
        {201, "Created", "HTTP_STATUS 201, err=Created\n"},
        {302, "Found", "HTTP_STATUS 302, err=Found\n"}, // a redirect without a Location
    };
    for (const Case& c : cases) {
        TestServer server([&](const ReceivedRequest&) { return Status(c.status, c.reason); });
        const Outcome outcome = Get(server.Origin() + "/x");
        EXPECT_FALSE(outcome.result) << c.status;
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.body, "") << "the body of a failure is not read";
    }
}

TEST_F(HttpClient, WithoutABodyBufferOnlyTheStatusCounts)
{
    TestServer server([](const ReceivedRequest&) { return Ok(std::string(100000, 'b')); });
    HttpRequest request;
    request.url = (server.Origin() + "/status").c_str();
    EXPECT_TRUE(HttpGet(request, nullptr));
    EXPECT_EQ(std::string(request.error.CStr()), "");
    const auto lines = log.Messages();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("ReadData"), std::string::npos) << line;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[[");
    EXPECT_EQ(lines.back(), "]]");
}

TEST_F(HttpClient, ConnectionsAreKeptPerHostAndPort)
{
    TestServer server([](const ReceivedRequest& r) { return Ok(r.target); });
    ASSERT_TRUE(Get(server.Origin() + "/one").result);
    log.Clear();
    const Outcome second = Get(server.Origin() + "/two");
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.body, "/two");
    EXPECT_EQ(server.Connections(), 1) << "the second request reuses the first one's connection";

    const auto lines = log.Messages();
    int starts = 0;
    for (const std::string& line : lines) {
        starts += line.rfind("Start GetConnection", 0) == 0;
        EXPECT_EQ(line.rfind("End GetConnection", 0), std::string::npos) << "a cached host logs no end line";
    }
    EXPECT_EQ(starts, 1);
}

TEST_F(HttpClient, UnreachableHostsFailInTheSendStep)
{
    // A port that nobody listens on: take one and close it again.
    uint16_t closedPort;
    {
        TestServer probe([](const ReceivedRequest&) { return Ok(""); });
        closedPort = probe.Port();
    }
    const std::string urls[] = {"http://host.invalid/x", "http://127.0.0.1:" + std::to_string(closedPort) + "/x"};
    for (const std::string& url : urls) {
        log.Clear();
        const Outcome outcome = Get(url);
        EXPECT_FALSE(outcome.result) << url;
        EXPECT_EQ(outcome.error.rfind("SendRequest failed: ", 0), 0u) << outcome.error;
        EXPECT_EQ(outcome.error.back(), '\n');
        EXPECT_TRUE(std::regex_search(outcome.error, std::regex(R"( \(\d+\)\n$)"))) << outcome.error;
        const auto lines = log.Messages();
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "Result: false " + outcome.error.substr(0, outcome.error.size() - 1)),
            lines.end());
    }
}

TEST_F(HttpClient, OtherSchemesAreRefused)
{
    const Outcome outcome = Get("ftp://127.0.0.1/file");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error.rfind("OpenRequest failed: ", 0), 0u) << outcome.error;
}

TEST_F(HttpClient, ThePasswordNeverReachesTheLog)
{
    TestServer server([](const ReceivedRequest&) { return Ok("<validate/>"); });
    const std::string query = "?task=validate&email=a@b&password=S3cr%21t&host=x&mypassword=kept";
    const Outcome outcome = Get(server.Origin() + "/stowdeck.php" + query);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(server.Requests().at(0).target, "/stowdeck.php" + query) << "the server gets the real value";

    const std::string raw = log.Raw();
    EXPECT_EQ(raw.find("S3cr"), std::string::npos);
    const std::string masked =
        server.Origin() + "/stowdeck.php?task=validate&email=a@b&password=***&host=x&mypassword=kept";
    int shown = 0;
    for (size_t at = raw.find(masked); at != std::string::npos; at = raw.find(masked, at + 1))
        ++shown;
    EXPECT_EQ(shown, 3) << "start line, open line and summary";
}

TEST(UrlMasking, OnlyTheValueOfThePasswordKeyIsReplaced)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/p", "https://h/p"},
        {"https://h/p?password=x", "https://h/p?password=***"},
        {"https://h/p?a=1&password=x&b=2", "https://h/p?a=1&password=***&b=2"},
        {"https://h/p?password=", "https://h/p?password=***"},
        {"https://h/p?Password=x&passwords=y", "https://h/p?Password=x&passwords=y"},
        {"https://h/p?password=x#password=y", "https://h/p?password=***#password=y"},
    };
    for (const auto& [url, shown] : cases)
        EXPECT_STREQ(corvane::stowmaster::MaskPasswordInUrl(url).CStr(), shown) << url;
}

TEST_F(HttpClient, RedirectsAreFollowedByOurOwnLoop)
{
    TestServer target([](const ReceivedRequest& r) { return Ok("arrived at " + r.target); });
    const std::string elsewhere = target.Origin() + "/final?x=1";
    TestServer server([&](const ReceivedRequest& r) {
        if (r.target == "/start")
            return Status(302, "Found", "/middle");          // relative
        return Status(307, "Temporary Redirect", elsewhere); // another host and port
    });
    const Outcome outcome = Get(server.Origin() + "/start");
    EXPECT_TRUE(outcome.result) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.body, "arrived at /final?x=1");
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HttpGet, redirect(302) to url(" + server.Origin() + "/middle)"),
              lines.end());
}

TEST_F(HttpClient, RedirectsStopAtTheLimit)
{
    TestServer server([](const ReceivedRequest& r) {
        const int hop = std::stoi(r.target.substr(1));
        return Status(301, "Moved Permanently", "/" + std::to_string(hop + 1));
    });
    const Outcome outcome = Get(server.Origin() + "/0");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(server.Requests().size(), static_cast<size_t>(corvane::stowmaster::kMaxHttpRedirects + 1));
    EXPECT_EQ(outcome.error.rfind("ReceiveResponse failed: ", 0), 0u) << outcome.error;
}

TEST_F(HttpClient, ReceiveTimeOutEndsASilentServer)
{
    corvane::stowmaster::SetHttpTimeouts({5000, 300});
    TestServer server([](const ReceivedRequest& r) {
        ScriptedReply reply = Ok(std::string(40, 'z'));
        if (r.target == "/late")
            reply.delayBeforeHeadersMs = 4000;
        else {
            reply.pieceBytes = 10;
            reply.pauseBetweenPiecesMs = 4000;
        }
        return reply;
    });

    const auto started = std::chrono::steady_clock::now();
    const Outcome late = Get(server.Origin() + "/late");
    EXPECT_FALSE(late.result);
    EXPECT_EQ(late.error, "ReceiveResponse failed: Timeout was reached (28)\n");

    // A 200 answer whose body stalls is a failure; the error tells why the
    // body is short, and what arrived is kept.
    const Outcome stalled = Get(server.Origin() + "/stalled");
    EXPECT_FALSE(stalled.result);
    EXPECT_EQ(stalled.body, std::string(10, 'z'));
    EXPECT_EQ(stalled.error, "ReadData failed: Timeout was reached (28)\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
}

TEST_F(HttpClient, CancelStopsTheBodyAndKeepsWhatArrived)
{
    TestServer server([](const ReceivedRequest&) {
        ScriptedReply reply = Ok(std::string(2000, 'c'));
        reply.pieceBytes = 100;
        reply.pauseBetweenPiecesMs = 100;
        return reply;
    });
    HttpRequest request;
    request.url = (server.Origin() + "/slow").c_str();
    request.cancel = true; // set before the call: cleared when it starts
    ByteBuffer body;
    std::thread canceller([&] {
        // Once the request has arrived the answer is on its way: let a few
        // pieces through, then stop.
        while (server.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        request.cancel = true;
    });
    const bool result = HttpGet(request, &body);
    canceller.join();
    EXPECT_FALSE(result) << "the status was 200, but the body is not whole";
    EXPECT_EQ(std::string(request.error.CStr()), "Cancelled\n");
    EXPECT_GT(body.length, 0u);
    EXPECT_LT(body.length, 2000u);
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HttpGet, Cancelled"), lines.end());
}

// A body that does not arrive whole is a failure whatever the status said.
TEST_F(HttpClient, ABodyThatIsNotWholeFailsTheCall)
{
    struct Case {
        const char* path;
        ScriptedReply reply;
        const char* error; // start of the error
        size_t kept;       // bytes of the body kept
    };
    const std::string reply = "<validate><status>SUCCESS</status></validate>";
    const Case cases[] = {
        {"/cut", corvane::testing::services::CutBody(reply, 34), "ReadData failed: ", 34},
        {"/huge", corvane::testing::services::HugeBody(corvane::stowmaster::kMaxHttpBodyBytes + 100),
         "ReadData failed: response larger than 67108864 bytes (63)\n", 0},
    };
    TestServer server([&](const ReceivedRequest& r) {
        for (const Case& c : cases)
            if (r.target == c.path)
                return c.reply;
        return Ok(reply);
    });
    for (const Case& c : cases) {
        const Outcome outcome = Get(server.Origin() + c.path);
        EXPECT_FALSE(outcome.result) << c.path;
        EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << c.path << ": " << outcome.error;
        if (c.kept)
            EXPECT_EQ(outcome.body, reply.substr(0, c.kept)) << c.path;
        else
            EXPECT_LE(outcome.body.size(), corvane::stowmaster::kMaxHttpBodyBytes) << c.path;
    }
    // Without a body buffer only the status counts: the cut body is not read.
    EXPECT_TRUE(Get(server.Origin() + "/cut", false).result);
    EXPECT_TRUE(Get(server.Origin() + "/whole").result);
}

// A server that sends a byte now and then never falls silent for long, yet
// must not hold a request open: the overall limit and the low-speed limit
// each end it.
TEST_F(HttpClient, ADrippingServerIsCutOffByTheOverallAndTheLowSpeedLimits)
{
    TestServer server(
        [](const ReceivedRequest&) { return corvane::testing::services::Drip(std::string(400, 'd'), 1, 50); });

    corvane::stowmaster::HttpTimeouts overall;
    overall.totalMs = 1500;
    overall.lowSpeedMs = 0; // off: only the overall limit acts
    corvane::stowmaster::SetHttpTimeouts(overall);
    auto started = std::chrono::steady_clock::now();
    const Outcome timedOut = Get(server.Origin() + "/drip");
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(timedOut.result);
    EXPECT_EQ(timedOut.error.rfind("ReadData failed: ", 0), 0u) << timedOut.error;
    EXPECT_NE(timedOut.error.find("(28)\n"), std::string::npos) << timedOut.error;
    EXPECT_LT(timedOut.body.size(), 400u);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the whole drip takes 20 s";

    corvane::stowmaster::HttpTimeouts slow;
    slow.lowSpeedBytes = 100;
    slow.lowSpeedMs = 1000; // 20 bytes a second is too slow
    corvane::stowmaster::SetHttpTimeouts(slow);
    started = std::chrono::steady_clock::now();
    const Outcome tooSlow = Get(server.Origin() + "/drip");
    took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(tooSlow.result);
    EXPECT_EQ(tooSlow.error, "ReadData failed: fewer than 100 bytes in 1000 ms (28)\n");
    EXPECT_LT(took, std::chrono::seconds(10));

    // The same limits let a reply through that keeps its pace.
    TestServer steady(
        [](const ReceivedRequest&) { return corvane::testing::services::Drip(std::string(400, 's'), 100, 200); });
    const Outcome paced = Get(steady.Origin() + "/steady");
    EXPECT_TRUE(paced.result) << paced.error;
    EXPECT_EQ(paced.body, std::string(400, 's'));
}

TEST_F(HttpClient, StoppedRequestsEndAtOnceAndNewOnesFail)
{
    TestServer server([](const ReceivedRequest& r) {
        if (r.target == "/quick")
            return Ok("quick");
        ScriptedReply reply = Ok("late");
        reply.delayBeforeHeadersMs = 20000;
        return reply;
    });
    Outcome waiting;
    std::thread request([&] { waiting = Get(server.Origin() + "/late"); });
    while (server.Requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto started = std::chrono::steady_clock::now();
    corvane::stowmaster::StopHttpRequests(true);
    request.join();
    const auto took = std::chrono::steady_clock::now() - started;
    const Outcome refused = Get(server.Origin() + "/quick");
    corvane::stowmaster::StopHttpRequests(false);
    EXPECT_FALSE(waiting.result);
    EXPECT_EQ(waiting.error, "Cancelled\n");
    EXPECT_LT(took, std::chrono::seconds(10)) << "the server would answer after 20 s";
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(refused.error, "Cancelled\n");
    EXPECT_EQ(server.Requests().size(), 1u) << "a stopped client sends nothing";
    EXPECT_TRUE(Get(server.Origin() + "/quick").result) << "resumed";
}

TEST_F(HttpClient, ConcurrentRequestsEachGetTheirOwnAnswer)
{
    TestServer server([](const ReceivedRequest& r) { return Ok("answer to " + r.target); });
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                const Outcome outcome = Get(server.Origin() + path);
                if (!outcome.result || outcome.body != "answer to " + path)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.Requests().size(), 48u);
    EXPECT_LE(server.Connections(), 8) << "idle connections are reused";
}

TEST_F(HttpClient, TheProxyComesFromTheEnvironment)
{
    TestServer proxy([](const ReceivedRequest& r) { return Ok("via proxy " + r.target); });
    const Outcome outcome = [&] {
        corvane::testing::ScopedEnv viaProxy("http_proxy", proxy.Origin());
        return Get("http://feeds.corvane.invalid/downloads/x.xml?a=1");
    }();
    EXPECT_TRUE(outcome.result) << outcome.error;
    EXPECT_EQ(outcome.body, "via proxy http://feeds.corvane.invalid/downloads/x.xml?a=1");
}

class Https : public HttpClient {
protected:
    void TrustOnly(const corvane::testing::services::TestCertificates& authority)
    {
        const std::string path = (corvane::testing::services::ServicesEnvironment::root / "ca.pem").string();
        authority.WriteCaFile(path);
        ASSERT_TRUE(WriteSettingString("Stowmaster", "CA Bundle", path.c_str()));
    }
};

TEST_F(Https, ServerSignedByTheConfiguredAuthorityIsTrusted)
{
    corvane::testing::services::TestCertificates certificates;
    TrustOnly(certificates);
    TestServer server([](const ReceivedRequest&) { return Ok("secure"); }, &certificates);
    const Outcome outcome = Get(server.Origin() + "/x");
    EXPECT_TRUE(outcome.result) << outcome.error;
    EXPECT_EQ(outcome.body, "secure");
}

TEST_F(Https, UncheckedPeersAreRefused)
{
    corvane::testing::services::TestCertificates trusted;
    corvane::testing::services::TestCertificates stranger;
    corvane::testing::services::TestCertificates wrongName("DNS:elsewhere.example");
    struct Case {
        const char* what;
        const corvane::testing::services::TestCertificates* served;
        bool setBundle;
    };
    const Case cases[] = {
        {"signed by another authority", &stranger, true},
        {"issued for another name", &wrongName, true},
        {"without the setting only the system's authorities count", &trusted, false},
    };
    for (const Case& c : cases) {
        if (c.setBundle)
            TrustOnly(c.served == &wrongName ? wrongName : trusted);
        else
            ASSERT_TRUE(WriteSettingString("Stowmaster", "CA Bundle", ""));
        TestServer server([](const ReceivedRequest&) { return Ok("should not arrive"); }, c.served);
        const Outcome outcome = Get(server.Origin() + "/x");
        EXPECT_FALSE(outcome.result) << c.what;
        EXPECT_EQ(outcome.error.rfind("SendRequest failed: ", 0), 0u) << c.what << ": " << outcome.error;
        EXPECT_EQ(outcome.body, "") << c.what;
        EXPECT_TRUE(server.Requests().empty()) << c.what;
    }
}

TEST_F(Https, RedirectsFromHttpsToHttpAreNotFollowed)
{
    corvane::testing::services::TestCertificates certificates;
    TrustOnly(certificates);
    TestServer plain([](const ReceivedRequest&) { return Ok("downgraded"); });
    TestServer server([&](const ReceivedRequest&) { return Status(302, "Found", plain.Origin() + "/x"); },
                      &certificates);
    const Outcome outcome = Get(server.Origin() + "/start");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, "HTTP_STATUS 302, err=Found\n");
    EXPECT_TRUE(plain.Requests().empty());
}

} // namespace
