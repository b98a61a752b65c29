#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::files {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to count bytes at out; the number read, or -1 on an error.
ssize_t ReadUpTo(int fd, char* out, size_t count)
{
    size_t used = 0;
    while (used < count) {
        const ssize_t got = read(fd, out + used, count - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(used);
}

} // namespace

ReadStatus ReadRegularFile(const std::string& path, size_t limit, std::string& bytes, OverLimit overLimit) noexcept
{
    bytes.clear();
    if (path.empty())
        return ReadStatus::kCannotOpen;
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return ReadStatus::kCannotOpen;
    struct stat info {};
    if (fstat(file.get(), &info) != 0)
        return ReadStatus::kReadFailed;
    if (!S_ISREG(info.st_mode))
        return ReadStatus::kNotRegularFile;
    const bool refuse = overLimit == OverLimit::kRefuse;
    if (refuse && info.st_size > 0 && static_cast<unsigned long long>(info.st_size) > limit)
        return ReadStatus::kTooLarge;

    // The size is only a hint (the file may change while it is read): read to
    // its end, never past the limit, growing the buffer as the bytes come.
    size_t capacity = info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : size_t{4096};
    if (capacity > limit || capacity == 0)
        capacity = limit;
    std::string text;
    size_t used = 0;
    while (true) {
        try {
            text.resize(capacity);
        } catch (...) {
            return ReadStatus::kReadFailed; // no memory for it: read as a failure, not thrown at the reader
        }
        const ssize_t got = ReadUpTo(file.get(), text.data() + used, capacity - used);
        if (got < 0)
            return ReadStatus::kReadFailed;
        used += static_cast<size_t>(got);
        if (used < capacity || capacity == limit)
            break;
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    }
    text.resize(used);
    if (refuse && text.size() == limit) {
        // It grew past the limit after it was measured.
        char more = 0;
        const ssize_t extra = ReadUpTo(file.get(), &more, 1);
        if (extra < 0)
            return ReadStatus::kReadFailed;
        if (extra > 0)
            return ReadStatus::kTooLarge;
    }
    bytes = std::move(text);
    return ReadStatus::kRead;
}

} // namespace corvane::files
