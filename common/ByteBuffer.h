// An owned byte array with a 64-bit length: registry binary values, cipher
// output and HTTP bodies. Empty is null and 0. Allocation never throws: a
// failed allocation leaves the buffer empty and reports false.
#pragma once

#include <cstdint>

struct ByteBuffer {
    uint8_t* data = nullptr;
    uint64_t length = 0;

    ByteBuffer() noexcept = default;
    ByteBuffer(const ByteBuffer& other) noexcept; // deep; empty when the copy fails
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(const ByteBuffer& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    // Replaces the content by count zero bytes (count 0: empty, true).
    bool Allocate(uint64_t count) noexcept;
    // Replaces the content by a copy of count bytes; bytes may point into
    // this buffer.
    bool Assign(const void* bytes, uint64_t count) noexcept;
    void Clear() noexcept;
    bool IsEmpty() const noexcept { return length == 0; }
    void Swap(ByteBuffer& other) noexcept;
};
