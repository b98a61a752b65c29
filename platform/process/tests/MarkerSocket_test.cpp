#include "platform/process/MarkerSocket.h"
#include "platform/process/Process.h"
#include "platform/process/tests/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

const std::string kTitle = "{D416E74F-7EED-470f-A344-93BC7A1C366B}/1.0";

class MarkerTest : public ::testing::Test {
protected:
    TempDir runtime;
    std::optional<ScopedEnv> env;
    void SetUp() override
    {
        ::chmod(runtime.str().c_str(), 0700);
        env.emplace("XDG_RUNTIME_DIR", runtime.str());
    }
};

TEST(MarkerName, TitlesBecomeDistinctSafeFileNames)
{
    struct Case {
        std::string title, name;
    } cases[] = {
        {kTitle, "{D416E74F-7EED-470f-A344-93BC7A1C366B}%2F1.0"},
        {"a b/c", "a%20b%2Fc"},
        {"a%2Fb", "a%252Fb"}, // the escape character is escaped itself
        {"..", "%2E."},
        {"", "%"},
        {"caf\xC3\xA9", "caf%C3%A9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(process::MarkerSocketName(c.title), c.name) << c.title;
}

TEST_F(MarkerTest, RequestReachesTheListenerAndItsAnswerComesBack)
{
    process::MarkerServer server;
    ASSERT_TRUE(server.Listen(kTitle));
    EXPECT_EQ(server.Path(),
              runtime.str() + "/Corvane/{D416E74F-7EED-470f-A344-93BC7A1C366B}%2F1.0." + std::to_string(::getpid()));
    struct stat folder {};
    ASSERT_EQ(::stat((runtime.str() + "/Corvane").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    for (const std::u16string& text : {std::u16string(u"/info /family:\"Corvane Lettrix\" "), std::u16string(),
                                       std::u16string(u"\u00e9\U0001F600"), std::u16string(70000, u'x')}) {
        std::u16string received = u"unset";
        std::thread listener([&] {
            pollfd entry{server.Descriptor(), POLLIN, 0};
            ::poll(&entry, 1, 5000);
            server.ServeOne(
                [&](const std::u16string& got) {
                    received = got;
                    return 7u;
                },
                5000ms);
        });
        const process::MarkerReply reply = process::SendMarkerMessage(kTitle, ::getpid(), text, 5000ms);
        listener.join();
        EXPECT_EQ(reply.status, process::MarkerStatus::Replied);
        EXPECT_EQ(reply.value, 7u);
        EXPECT_EQ(received, text);
    }
}

TEST_F(MarkerTest, MissingSilentAndStaleListenersAreToldApart)
{
    const pid_t self = ::getpid();
    EXPECT_EQ(process::SendMarkerMessage(kTitle, self, u"x", 500ms).status, process::MarkerStatus::NoMarker);

    {
        // Listening but never answering: the sender gives up at its time-out.
        process::MarkerServer silent;
        ASSERT_TRUE(silent.Listen(kTitle));
        EXPECT_TRUE(process::MarkerListening(kTitle, self));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(process::SendMarkerMessage(kTitle, self, u"x", 300ms).status, process::MarkerStatus::TimedOut);
        const auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_GE(spent, 250ms);
        EXPECT_LT(spent, 3000ms);
        // The process's live marker is not taken over.
        process::MarkerServer second;
        EXPECT_FALSE(second.Listen(kTitle));
    }
    EXPECT_FALSE(process::MarkerListening(kTitle, self));

    // A socket file left behind by an ended process of the same id is
    // replaced.
    const std::string path = process::MarkerSocketPath(kTitle, self, true);
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    EXPECT_EQ(process::SendMarkerMessage(kTitle, self, u"x", 500ms).status, process::MarkerStatus::NoMarker);
    process::MarkerServer revived;
    EXPECT_TRUE(revived.Listen(kTitle));
}

// A socket bound and listening at path, by this process.
int ListenAt(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(MarkerTest, ListenerUnderAnotherProcesssNameGetsNothing)
{
    // Anyone of this user can bind a socket under another process's marker
    // name; the sender asks for that process and finds someone else.
    const pid_t other = ::getpid() + 100000;
    const int squatter = ListenAt(process::MarkerSocketPath(kTitle, other, true));
    ASSERT_GE(squatter, 0);
    EXPECT_EQ(process::SendMarkerMessage(kTitle, other, u"x", 500ms).status, process::MarkerStatus::Refused);
    pollfd entry{squatter, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 1000), 1);
    const int peer = ::accept(squatter, nullptr, nullptr);
    char byte = 0;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "nothing was sent";
    ::close(peer);
    ::close(squatter);
}

TEST_F(MarkerTest, EveryProcessKeepsItsOwnMarkerAndTakesOnlyItsOwnAway)
{
    // Two instances at once: each listens under its own name, and the one
    // that ends first leaves the other's marker in place.
    auto start = [&](const char* lifetime, const std::string& ready) {
        ScopedEnv title("FIXTURE_MARKER_TITLE", kTitle);
        ScopedEnv answer("FIXTURE_MARKER_REPLY", "5");
        ScopedEnv stay("FIXTURE_LIFETIME_MS", lifetime);
        ScopedEnv readyFile("FIXTURE_READY", ready);
        const process::StartResult started = process::StartDetached(FIXTURE_STOWDECK, {});
        EXPECT_TRUE(started.started);
        EXPECT_TRUE(WaitForFile(ready));
        return started.pid;
    };
    const pid_t first = start("1500", runtime.str() + "/first");
    const pid_t second = start("20000", runtime.str() + "/second");
    EXPECT_TRUE(process::MarkerListening(kTitle, first));
    EXPECT_TRUE(process::MarkerListening(kTitle, second));
    for (int i = 0; i < 1000 && process::ProcessAlive(first); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(process::ProcessAlive(first));
    EXPECT_FALSE(std::filesystem::exists(process::MarkerSocketPath(kTitle, first, false)));
    const process::MarkerReply reply = process::SendMarkerMessage(kTitle, second, u"x", 2000ms);
    EXPECT_EQ(reply.status, process::MarkerStatus::Replied);
    EXPECT_EQ(reply.value, 5u);
    ::kill(second, SIGKILL);
}

TEST_F(MarkerTest, ClosingLeavesAFileThatIsNoLongerItsOwn)
{
    process::MarkerServer server;
    ASSERT_TRUE(server.Listen(kTitle));
    const std::string path = server.Path();
    // The file was taken away and made anew by someone else meanwhile.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const int other = ListenAt(path);
    ASSERT_GE(other, 0);
    server.Close();
    EXPECT_TRUE(std::filesystem::exists(path));
    ::close(other);

    // A forked copy of the process does not take the marker of its parent.
    ::unlink(path.c_str());
    ASSERT_TRUE(server.Listen(kTitle));
    const pid_t child = ::fork();
    if (child == 0) {
        server.Close();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(process::MarkerListening(kTitle, ::getpid()));
}

TEST_F(MarkerTest, MalformedRequestsAreDroppedUnanswered)
{
    process::MarkerServer server;
    ASSERT_TRUE(server.Listen(kTitle));
    struct Case {
        const char* what;
        uint32_t tag, count;
        std::string body;
    } cases[] = {
        {"wrong tag", 0x12345678, 4, std::string("x\0\0\0", 4)},
        {"odd count", process::kMarkerTag, 3, std::string("x\0\0", 3)},
        {"no NUL", process::kMarkerTag, 2, std::string("xx", 2)},
        {"too large", process::kMarkerTag, process::kMarkerMaxBytes + 2, std::string()},
        {"cut short", process::kMarkerTag, 8, std::string("x\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, server.Path().c_str());
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        uint8_t header[8];
        for (int i = 0; i < 4; ++i) {
            header[i] = static_cast<uint8_t>(c.tag >> (8 * i));
            header[4 + i] = static_cast<uint8_t>(c.count >> (8 * i));
        }
        ASSERT_EQ(::send(client, header, 8, MSG_NOSIGNAL), 8);
        if (!c.body.empty())
            ::send(client, c.body.data(), c.body.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
        bool called = false;
        EXPECT_FALSE(server.ServeOne(
            [&](const std::u16string&) {
                called = true;
                return 1u;
            },
            500ms));
        EXPECT_FALSE(called);
        ::close(client);
    }
}

TEST_F(MarkerTest, FolderOthersCanEnterIsNotUsed)
{
    const std::string folder = runtime.str() + "/Corvane";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    process::MarkerServer server;
    EXPECT_FALSE(server.Listen(kTitle));
    EXPECT_EQ(process::SendMarkerMessage(kTitle, ::getpid(), u"x", 200ms).status, process::MarkerStatus::Refused);
    EXPECT_TRUE(process::MarkerSocketPath(kTitle, ::getpid(), true).empty());
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(server.Listen(kTitle));
}

TEST(MarkerFolderFallback, WithoutRuntimeFolderAPrivateTmpFolderIsUsed)
{
    ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
    const std::string expected = "/tmp/Corvane-" + std::to_string(::geteuid());
    const std::string folder = process::MarkerFolder(true);
    struct stat info {};
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    if ((info.st_mode & 077) == 0 && info.st_uid == ::geteuid())
        EXPECT_EQ(folder, expected);
    else
        EXPECT_TRUE(folder.empty()); // someone else's or an open folder is refused
}

} // namespace
