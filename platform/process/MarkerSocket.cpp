#include "platform/process/MarkerSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::process {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(int fd = -1) : fd(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Get() const { return fd; }
    int Release()
    {
        const int out = fd;
        fd = -1;
        return out;
    }

private:
    int fd;
};

// A folder we may use: ours, a real folder, and closed to everybody else.
bool TrustedFolder(const std::string& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool MakePrivateFolder(const std::string& folder, bool create)
{
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return TrustedFolder(folder);
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for events on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

enum class IoResult { Done, Failed, TimedOut };

IoResult SendAll(int fd, const void* bytes, size_t count, Clock::time_point deadline)
{
    const auto* cursor = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // MSG_NOSIGNAL: a vanished peer must not raise SIGPIPE in the host.
        const ssize_t sent = ::send(fd, cursor, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            cursor += sent;
            count -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return RemainingMs(deadline) == 0 ? IoResult::TimedOut : IoResult::Failed;
            continue;
        }
        return IoResult::Failed;
    }
    return IoResult::Done;
}

IoResult ReceiveAll(int fd, void* bytes, size_t count, Clock::time_point deadline)
{
    auto* cursor = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t got = ::recv(fd, cursor, count, MSG_DONTWAIT);
        if (got > 0) {
            cursor += got;
            count -= static_cast<size_t>(got);
            continue;
        }
        if (got == 0)
            return IoResult::Failed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd, POLLIN, deadline))
                return RemainingMs(deadline) == 0 ? IoResult::TimedOut : IoResult::Failed;
            continue;
        }
        return IoResult::Failed;
    }
    return IoResult::Done;
}

bool PeerIsSameUser(int fd, pid_t* peerPid = nullptr)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    if (peerPid)
        *peerPid = credentials.pid;
    return credentials.uid == ::geteuid();
}

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

void PutLe32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* in)
{
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// Connects to the socket at path without blocking; -1 and errno on failure.
int ConnectTo(const std::string& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Get() < 0)
        return -1;
    int connected;
    do {
        connected = ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0)
        return -1;
    return socket.Release();
}

} // namespace

std::string MarkerFolder(bool create)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        if (!TrustedFolder(runtime))
            return {};
        const std::string folder = std::string(runtime) + "/Corvane";
        return MakePrivateFolder(folder, create) ? folder : std::string();
    }
    // Without a runtime folder: a per-user folder in /tmp, refused when
    // someone else made it first.
    const std::string folder = "/tmp/Corvane-" + std::to_string(::geteuid());
    return MakePrivateFolder(folder, create) ? folder : std::string();
}

std::string MarkerSocketName(const std::string& title)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (size_t i = 0; i < title.size(); ++i) {
        const auto byte = static_cast<unsigned char>(title[i]);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '{' || byte == '}' ||
                          (byte == '.' && i != 0);
        if (keep) {
            name.push_back(static_cast<char>(byte));
        } else {
            name.push_back('%');
            name.push_back(kHex[byte >> 4]);
            name.push_back(kHex[byte & 0xF]);
        }
    }
    return name.empty() ? std::string("%") : name;
}

std::string MarkerSocketPath(const std::string& title, pid_t pid, bool createFolder)
{
    if (pid <= 0)
        return {};
    const std::string folder = MarkerFolder(createFolder);
    if (folder.empty())
        return {};
    std::string path = folder + "/" + MarkerSocketName(title) + "." + std::to_string(pid);
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return {};
    return path;
}

MarkerReply SendMarkerMessage(const std::string& title, pid_t pid, const std::u16string& text,
                              std::chrono::milliseconds timeout)
{
    MarkerReply reply;
    const Clock::time_point deadline = Clock::now() + timeout;
    const std::string folder = MarkerFolder(false);
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string expected = runtime && runtime[0] == '/' ? std::string(runtime) + "/Corvane"
                                                                  : "/tmp/Corvane-" + std::to_string(::geteuid());
        struct stat info {};
        reply.status = ::lstat(expected.c_str(), &info) == 0 ? MarkerStatus::Refused : MarkerStatus::NoMarker;
        return reply;
    }
    const std::string path = MarkerSocketPath(title, pid, false);
    if (path.empty()) {
        reply.status = pid <= 0 ? MarkerStatus::NoMarker : MarkerStatus::Failed;
        return reply;
    }
    Socket socket(ConnectTo(path));
    if (socket.Get() < 0) {
        reply.status = (errno == ENOENT || errno == ECONNREFUSED) ? MarkerStatus::NoMarker : MarkerStatus::Failed;
        return reply;
    }
    // Anyone of this user could bind a socket under another process's name.
    pid_t peer = 0;
    if (!PeerIsSameUser(socket.Get(), &peer) || peer != pid) {
        reply.status = MarkerStatus::Refused;
        return reply;
    }
    const uint64_t byteCount = (uint64_t{text.size()} + 1) * 2;
    if (byteCount > UINT32_MAX) {
        reply.status = MarkerStatus::Failed;
        return reply;
    }
    std::string message(8 + byteCount, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(message.data());
    PutLe32(bytes, kMarkerTag);
    PutLe32(bytes + 4, static_cast<uint32_t>(byteCount));
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[8 + 2 * i] = static_cast<uint8_t>(text[i]);
        bytes[8 + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    IoResult io = SendAll(socket.Get(), bytes, message.size(), deadline);
    if (io == IoResult::Done) {
        uint8_t answer[4];
        io = ReceiveAll(socket.Get(), answer, sizeof answer, deadline);
        if (io == IoResult::Done) {
            reply.status = MarkerStatus::Replied;
            reply.value = GetLe32(answer);
            return reply;
        }
    }
    reply.status = io == IoResult::TimedOut ? MarkerStatus::TimedOut : MarkerStatus::Failed;
    return reply;
}

bool MarkerListening(const std::string& title, pid_t pid)
{
    const std::string path = MarkerSocketPath(title, pid, false);
    if (path.empty())
        return false;
    Socket socket(ConnectTo(path));
    return socket.Get() >= 0;
}

MarkerServer::~MarkerServer() { Close(); }

void MarkerServer::Close()
{
    if (listener >= 0) {
        ::close(listener);
        listener = -1;
        struct stat info {};
        if (owner == ::getpid() && ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
            ::unlink(path.c_str());
    }
    path.clear();
    owner = -1;
}

bool MarkerServer::Listen(const std::string& title)
{
    Close();
    const pid_t self = ::getpid();
    const std::string socketPath = MarkerSocketPath(title, self, true);
    sockaddr_un address;
    if (socketPath.empty() || !MakeAddress(socketPath, address))
        return false;
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Get() < 0)
        return false;
    auto bindOnce = [&] {
        return ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    if (!bindOnce()) {
        if (errno != EADDRINUSE)
            return false;
        // A socket file nobody listens on is what an ended process of the
        // same id left.
        struct stat info {};
        if (MarkerListening(title, self) || ::lstat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
            return false;
        ::unlink(socketPath.c_str());
        if (!bindOnce())
            return false;
    }
    struct stat bound {};
    if (::listen(socket.Get(), 16) != 0 || ::lstat(socketPath.c_str(), &bound) != 0) {
        ::unlink(socketPath.c_str());
        return false;
    }
    listener = socket.Release();
    path = socketPath;
    owner = self;
    device = bound.st_dev;
    inode = bound.st_ino;
    return true;
}

bool MarkerServer::ServeOne(const std::function<uint32_t(const std::u16string& text)>& handler,
                            std::chrono::milliseconds timeout)
{
    if (listener < 0)
        return false;
    const Clock::time_point deadline = Clock::now() + timeout;
    Socket peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.Get() < 0)
        return false;
    if (!PeerIsSameUser(peer.Get()))
        return false;
    uint8_t header[8];
    if (ReceiveAll(peer.Get(), header, sizeof header, deadline) != IoResult::Done)
        return false;
    const uint32_t count = GetLe32(header + 4);
    if (GetLe32(header) != kMarkerTag || count < 2 || count % 2 != 0 || count > kMarkerMaxBytes)
        return false;
    std::string body(count, '\0');
    if (ReceiveAll(peer.Get(), body.data(), count, deadline) != IoResult::Done)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    std::u16string text(count / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (text.back() != u'\0')
        return false;
    text.pop_back();
    uint8_t answer[4];
    PutLe32(answer, handler(text));
    return SendAll(peer.Get(), answer, sizeof answer, deadline) == IoResult::Done;
}

} // namespace corvane::process
