// Test planes that fault on any access outside their rows: the bytes sit
// between two inaccessible pages, flush against one of them, so an overrun
// past the last row (or an underrun before the first) crashes the test
// instead of passing silently.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace corvane::imaging::testing {

class GuardedPlane {
public:
    enum class Guard { After, Before };

    // rowBytes: bytes of pixels per row; step: signed row step with
    // |step| >= rowBytes (a negative step puts row 0 at the highest address).
    GuardedPlane(size_t rowBytes, int32_t height, ptrdiff_t step, Guard guard = Guard::After)
        : rowBytes_(rowBytes), height_(height), step_(step)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t absStep = static_cast<size_t>(step < 0 ? -step : step);
        span_ = height > 0 ? (static_cast<size_t>(height) - 1) * absStep + rowBytes : 0;
        const size_t dataPages = (span_ + page - 1) / page;
        mapped_ = (dataPages + 2) * page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            std::abort();
        base_ = static_cast<uint8_t*>(base);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + (dataPages + 1) * page, page, PROT_NONE);
        lowest_ = guard == Guard::After ? base_ + (dataPages + 1) * page - span_ : base_ + page;
    }
    ~GuardedPlane() { munmap(base_, mapped_); }
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;

    // Address of row 0 and the signed step, as a caller would pass them.
    uint8_t* Row0() const { return step_ < 0 ? lowest_ + static_cast<ptrdiff_t>(span_ - rowBytes_) : lowest_; }
    ptrdiff_t Step() const { return step_; }
    uint8_t* Row(int32_t y) const { return Row0() + step_ * y; }
    size_t RowBytes() const { return rowBytes_; }
    int32_t Height() const { return height_; }

    void Fill(uint8_t value) { std::memset(lowest_, value, span_); }

    void FillRandom(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < span_; ++i)
            lowest_[i] = static_cast<uint8_t>(rng());
    }

    // Every byte of the plane, rows and padding, lowest address first.
    std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(lowest_, lowest_ + span_); }

    // Whether every byte between rows still holds `value`.
    bool PaddingHolds(uint8_t value) const
    {
        const size_t absStep = static_cast<size_t>(step_ < 0 ? -step_ : step_);
        for (int32_t y = 0; y + 1 < height_; ++y)
            for (size_t i = rowBytes_; i < absStep; ++i)
                if (lowest_[y * absStep + i] != value)
                    return false;
        return true;
    }

private:
    size_t rowBytes_;
    int32_t height_;
    ptrdiff_t step_;
    size_t span_ = 0;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* lowest_ = nullptr;
};

} // namespace corvane::imaging::testing
