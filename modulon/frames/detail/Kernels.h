// Row kernels of the frame operations, in a reference form (the definition
// of each result) and a vector form dispatched to the best instruction set.
// Pointers are the lowest rows, strides positive; arguments are checked by
// the callers in FrameKernels.cpp and YCbCrKernels.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::frames {

struct Plane {
    const uint8_t* data;
    ptrdiff_t stride;
};

struct MutablePlane {
    uint8_t* data;
    ptrdiff_t stride;
};

#define FRAMES_ROW_KERNELS(NS)                                                                                         \
    namespace NS {                                                                                                     \
    void PremultiplyFloat(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex);             \
    void PremultiplyBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex);             \
    void UnpremultiplyFloat(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex);           \
    void UnpremultiplyBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex);           \
    void CompositeFloat(Plane top, Plane bottom, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex,  \
                        bool premultiplied);                                                                           \
    /* float channel i = byte order[i] * 0x3B808081 */                                                                 \
    void BytesToFloats(Plane src, MutablePlane dst, int32_t width, int32_t height, const int32_t* order);              \
    /* byte i = Round(float order[i]) */                                                                               \
    void FloatsToBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, const int32_t* order);              \
    void SixteenToFloats(Plane src, MutablePlane dst, int32_t width, int32_t height, bool reverse);                    \
    void FloatsToSixteen(Plane src, MutablePlane dst, int32_t width, int32_t height, bool reverse);                    \
    }

FRAMES_ROW_KERNELS(ref)
FRAMES_ROW_KERNELS(vec)

#undef FRAMES_ROW_KERNELS

namespace ref {

// Only a reference form: not on a hot path.
void CompositeARGB8(Plane top, Plane bottom, MutablePlane dst, int32_t width, int32_t height, bool premultiplied);

// (int)(c * 255 + 0.5f) with c limited to 0..1 (NaN as 0).
inline uint8_t FloatToByte(float c)
{
    c = c > 1.0f ? 1.0f : (c > 0.0f ? c : 0.0f);
    return static_cast<uint8_t>(static_cast<int32_t>(c * 255.0f + 0.5f));
}

inline uint16_t FloatToSixteen(float x)
{
    x = x > 1.0f ? 1.0f : (x > 0.0f ? x : 0.0f);
    return static_cast<uint16_t>(static_cast<int32_t>(static_cast<double>(x) * 65535.0 + 0.5));
}

} // namespace ref

} // namespace corvane::frames
