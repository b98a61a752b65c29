#include "common/ByteBuffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Larger requests are refused before they reach the allocator.
constexpr uint64_t kMaxBytes = uint64_t{1} << 47;

} // namespace

ByteBuffer::ByteBuffer(const ByteBuffer& other) noexcept { Assign(other.data, other.length); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { Swap(other); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) noexcept
{
    if (this != &other)
        Assign(other.data, other.length);
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    ByteBuffer moved(std::move(other));
    Swap(moved);
    return *this;
}

ByteBuffer::~ByteBuffer() { Clear(); }

bool ByteBuffer::Allocate(uint64_t count) noexcept
{
    Clear();
    if (count == 0)
        return true;
    if (count > kMaxBytes)
        return false;
    data = new (std::nothrow) uint8_t[count]();
    if (!data)
        return false;
    length = count;
    return true;
}

bool ByteBuffer::Assign(const void* bytes, uint64_t count) noexcept
{
    if (!bytes || count == 0) {
        Clear();
        return true;
    }
    // Copy before freeing: bytes may lie inside the old array.
    uint8_t* fresh = count > kMaxBytes ? nullptr : new (std::nothrow) uint8_t[count];
    if (!fresh) {
        Clear();
        return false;
    }
    std::memcpy(fresh, bytes, count);
    delete[] data;
    data = fresh;
    length = count;
    return true;
}

void ByteBuffer::Clear() noexcept
{
    delete[] data;
    data = nullptr;
    length = 0;
}

void ByteBuffer::Swap(ByteBuffer& other) noexcept
{
    std::swap(data, other.data);
    std::swap(length, other.length);
}
