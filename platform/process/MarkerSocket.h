// The desktop program's marker: a Unix-domain stream socket through which a
// running instance takes requests from the effect manager.
//
// The socket lies in the user's private marker folder ($XDG_RUNTIME_DIR/
// Corvane, else /tmp/Corvane-<uid>; created 0700 and used only when it is a
// folder of this user that nobody else can enter), under a file name made
// from the marker title and the listening process's id: every running
// instance has a marker of its own, as every instance has its own marker
// window, and one that ends takes only its own away. Both sides check that
// the other runs as the same user, and the sender that the listener is the
// process the name says. A request is the tag kMarkerTag, the byte count and the UTF-16LE text
// with its NUL (the two numbers 32-bit little-endian); the answer is one
// 32-bit little-endian value.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

namespace corvane::process {

// "CvFx", first character in the most significant byte.
inline constexpr uint32_t kMarkerTag = 0x43764678;
// Requests above this size are refused by the receiving side.
inline constexpr uint32_t kMarkerMaxBytes = 16u * 1024 * 1024;

// The marker folder; empty when it is missing (and create is false) or
// cannot be trusted.
std::string MarkerFolder(bool create);

// The socket's file name for a title: ASCII letters, digits, "-", "_", "{"
// and "}" are kept, "." too except first, every other byte becomes "%" and
// two upper-case hexadecimal digits, so different titles give different names.
std::string MarkerSocketName(const std::string& title);

// MarkerFolder / MarkerSocketName "." pid: the marker of process pid; empty
// when the folder is unusable or the path does not fit a socket address.
std::string MarkerSocketPath(const std::string& title, pid_t pid, bool createFolder);

enum class MarkerStatus {
    Replied,  // value holds the answer
    NoMarker, // nobody listens under the title
    Refused,  // the listener is another user's, or the folder is not ours
    Failed,   // the request could not be delivered or answered
    TimedOut, // no answer within the time-out
};

struct MarkerReply {
    MarkerStatus status = MarkerStatus::Failed;
    uint32_t value = 0;
};

// Sends text (without its NUL; one is added) to the marker of title that
// process pid keeps and waits for the answer, everything within timeout. A
// listener that is not process pid is Refused before anything is sent.
MarkerReply SendMarkerMessage(const std::string& title, pid_t pid, const std::u16string& text,
                              std::chrono::milliseconds timeout);

// Whether process pid's marker of title accepts connections now.
bool MarkerListening(const std::string& title, pid_t pid);

// The receiving side, for the desktop program's event loop: Descriptor()
// becomes readable when a request waits; ServeOne answers it.
class MarkerServer {
public:
    MarkerServer() = default;
    MarkerServer(const MarkerServer&) = delete;
    MarkerServer& operator=(const MarkerServer&) = delete;
    ~MarkerServer(); // closes the socket and removes its file

    // Creates this process's marker of title. A socket file of that name
    // that nobody listens on (left by an ended process of the same id) is
    // replaced; false when this process listens there already or the folder
    // is unusable.
    bool Listen(const std::string& title);
    int Descriptor() const { return listener; }
    const std::string& Path() const { return path; }

    // Accepts one waiting request and answers it with handler's value. A
    // peer of another user, a malformed request or one that does not arrive
    // within timeout is dropped unanswered. False when nothing was answered.
    bool ServeOne(const std::function<uint32_t(const std::u16string& text)>& handler,
                  std::chrono::milliseconds timeout);

    // Closes the socket and removes its file, unless the file is no longer
    // the one this server made (a process of the same id may have made it
    // anew) or this is a forked copy of the process that made it.
    void Close();

private:
    int listener = -1;
    std::string path;
    pid_t owner = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

} // namespace corvane::process
