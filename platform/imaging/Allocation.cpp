#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/imaging/Imaging.h"

namespace corvane::imaging {

namespace {
constexpr int64_t kRowAlignment = 32;
constexpr size_t kBaseAlignment = 64;
} // namespace

uint8_t* AllocatePlane(int32_t rowBytes, int32_t height, int32_t* step)
{
    if (step == nullptr || rowBytes < 1 || height < 1)
        return nullptr;
    const int64_t rounded = (static_cast<int64_t>(rowBytes) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    if (rounded > std::numeric_limits<int32_t>::max())
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment.
    const uint64_t total = static_cast<uint64_t>(rounded) * static_cast<uint64_t>(height);
    const uint64_t padded = (total + kBaseAlignment - 1) / kBaseAlignment * kBaseAlignment;
    if (padded > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
        return nullptr;
    void* plane = std::aligned_alloc(kBaseAlignment, static_cast<size_t>(padded));
    if (plane == nullptr)
        return nullptr;
    *step = static_cast<int32_t>(rounded);
    return static_cast<uint8_t*>(plane);
}

void FreePlane(void* plane) { std::free(plane); }

} // namespace corvane::imaging
