#pragma once
// A short text kept for each thread without a destructor, for the last error
// of a thread's calls. A thread-local object with a destructor keeps the
// shared library that holds it mapped until its thread ends, so a host could
// not unload a library that once reported an error on its main thread.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/Utf.h"

namespace Common {

template <size_t Capacity> class ThreadText {
public:
    // Longer text is cut at a character boundary.
    void Set(std::string_view text) noexcept
    {
        size_t size = text.size() <= Capacity ? text.size() : Utf8CharacterBoundary(text.data(), Capacity);
        std::memcpy(text_, text.data(), size);
        size_ = size;
    }
    std::string Get() const { return std::string(text_, size_); }

private:
    char text_[Capacity];
    size_t size_ = 0;
};

} // namespace Common
