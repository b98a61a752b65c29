#pragma once
// Reading the bytes of a regular file without letting whatever stands in its
// place hang or flood the reader.

#include <cstddef>
#include <string>

namespace corvane::files {

enum class ReadStatus {
    kRead,           // bytes hold the file's contents (perhaps empty)
    kCannotOpen,     // no such file, no permission, or no path
    kNotRegularFile, // a folder, FIFO, device or socket: nothing was read
    kTooLarge,       // larger than the limit (only when over-limit files are refused)
    kReadFailed,     // the file could not be examined or read to its end
};

// What to do with a file larger than the limit.
enum class OverLimit {
    kRefuse,   // answer kTooLarge and read nothing
    kTruncate, // read its first `limit` bytes
};

// Reads the regular file at path into bytes, at most `limit` of them. The file
// is opened without blocking and without becoming a controlling terminal, so a
// FIFO or a device in its place neither blocks nor is read; anything but a
// regular file is refused. bytes is empty unless the answer is kRead; a
// buffer that cannot be had is kReadFailed.
ReadStatus ReadRegularFile(const std::string& path, size_t limit, std::string& bytes,
                           OverLimit overLimit = OverLimit::kRefuse) noexcept;

} // namespace corvane::files
