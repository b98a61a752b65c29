// Resize engine shared by the reference and the vector code: the mapping of
// destination pixels to source taps (the definition of which pixels and
// weights are used) and the layout of the work buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/Imaging.h"

namespace corvane::imaging::resize {

constexpr int32_t kMaxTaps = 4;

inline int32_t TapCount(Interpolation interpolation)
{
    switch (interpolation) {
    case Interpolation::Nearest: return 1;
    case Interpolation::Linear: return 2;
    default: return 4;
    }
}

inline int32_t ChannelCount(PixelKind kind) { return kind == PixelKind::U8C4 || kind == PixelKind::F32C4 ? 4 : 1; }
inline bool IsFloat(PixelKind kind) { return kind == PixelKind::F32C1 || kind == PixelKind::F32C4; }
inline int32_t PixelBytes(PixelKind kind) { return ChannelCount(kind) * (IsFloat(kind) ? 4 : 1); }

// One destination position: the first source tap (unclamped, absolute) and
// the weights of TapCount() consecutive taps. For Linear, `fixed` is the
// second tap's weight in units of 2^-15 for the 8-bit arithmetic below.
struct Taps {
    int32_t first;
    float weight[kMaxTaps];
    int32_t fixed;
};

// 8-bit linear resizing works in integers. Samples of the first pass carry
// kRowFractionBits fraction bits in 16-bit lanes; weights have
// kWeightFractionBits. Both formulas are rounded multiplications by a 15-bit
// fraction, so a vector lane does exactly what these functions do.
constexpr int32_t kWeightFractionBits = 15;
constexpr int32_t kRowFractionBits = 7;
constexpr int32_t kMaxFixedWeight = (1 << kWeightFractionBits) - 1;

// a * 2^7 + round((b - a) * g / 2^8): the first pass on two bytes; 0..32640.
inline int32_t FixedFirstPass(int32_t a, int32_t b, int32_t g)
{
    return a * (1 << kRowFractionBits) + (((b - a) * g + 128) >> 8);
}

// a + round((b - a) * g / 2^15): the second pass on two first-pass values.
inline int32_t FixedSecondPass(int32_t a, int32_t b, int32_t g)
{
    return a + (((b - a) * g + (1 << (kWeightFractionBits - 1))) >> kWeightFractionBits);
}

// The second pass's value rounded half up to a byte (it is at most 32640).
inline uint8_t FixedToByte(int32_t v) { return static_cast<uint8_t>((v + 64) >> kRowFractionBits); }

// u = (position + 0.5 - shift) / factor - 0.5 + origin.
struct AxisMapping {
    double factor;
    double shift;
    double origin;
};

Taps TapsAt(const AxisMapping& mapping, int32_t position, Interpolation interpolation);

struct Job {
    PixelKind kind;
    Interpolation interpolation;
    const uint8_t* src; // pixel (0, 0) of the source image
    ptrdiff_t srcStep;
    Rect srcRoi;  // clipped to the image, not empty
    uint8_t* dst; // first pixel of the destination ROI
    ptrdiff_t dstStep;
    Size dstSize;         // of the destination ROI
    int32_t dstX0, dstY0; // positions given to the mapping for its first column and row
    AxisMapping mapX, mapY;
    void* work;
};

inline bool VerticalFirst(const Job& job) { return job.mapY.factor <= 1.0; }

inline bool UsesFixedPoint(const Job& job) { return !IsFloat(job.kind) && job.interpolation == Interpolation::Linear; }

inline int32_t ClampTap(int64_t index, int32_t lo, int32_t count)
{
    return static_cast<int32_t>(index < lo ? lo : (index >= lo + count ? lo + count - 1 : index));
}

size_t WorkBytes(PixelKind kind, int32_t srcWidth, int32_t dstWidth, Interpolation interpolation);

void RunReference(const Job& job);
void RunVector(const Job& job);

} // namespace corvane::imaging::resize
