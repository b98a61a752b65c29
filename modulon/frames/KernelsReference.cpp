/*
 * Converts, premultiplies and composites four-channel pixels, one pixel at a time in plain scalar
 * code. Each kernel walks the rows through Row, then steps across a row by the pixel size: 4 bytes
 * for byte channels, 8 for sixteen-bit, 16 for float. The kernels keep no state between calls and
 * need no order of calls. They check no sizes or indices, so the planes must cover width by height
 * pixels; a zero or negative size does nothing. Bytes between the end of a row and the next stride
 * are left alone.
 */
#include <bit>
#include <cstring>

#include "modulon/frames/detail/Kernels.h"

namespace corvane::frames::ref {

namespace {

// The float nearest 1/255, given by its bits so that the value is exact. 255 times it rounds to
// exactly 1.0.
const float kByteToFloat = std::bit_cast<float>(0x3B808081u);

// Goes through memcpy because a pixel address need not be aligned for T, and a cast pointer would
// break the aliasing rules.
template <class T> T Get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void Put(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }

// The stride counts bytes, not pixels.
const uint8_t* Row(Plane p, int32_t y) { return p.data + p.stride * y; }
uint8_t* Row(MutablePlane p, int32_t y) { return p.data + p.stride * y; }

} // namespace

// alphaIndex must be 0 to 3, since it indexes the local pixel unchecked. The pixel is read whole
// before it is written, so src and dst may be the same plane.
void PremultiplyFloat(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 16, d += 16) {
            float p[4];
            std::memcpy(p, s, 16);
            const float a = p[alphaIndex];
            for (int c = 0; c < 4; ++c)
                if (c != alphaIndex)
                    p[c] = p[c] * a;
            std::memcpy(d, p, 16);
        }
    }
}

void PremultiplyBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            uint8_t p[4];
            std::memcpy(p, s, 4);
            const uint32_t a = p[alphaIndex];
            // The division truncates: colour 200 at alpha 128 gives 25600 / 255 = 100. Alpha
            // itself must stay unscaled.
            for (int c = 0; c < 4; ++c)
                if (c != alphaIndex)
                    p[c] = static_cast<uint8_t>(p[c] * a / 255);
            std::memcpy(d, p, 4);
        }
    }
}

void UnpremultiplyFloat(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 16, d += 16) {
            float p[4];
            std::memcpy(p, s, 16);
            const float a = p[alphaIndex];
            // The test also sends negative and NaN alpha to zero colour, not just zero alpha.
            // Quotients above 1 are kept.
            for (int c = 0; c < 4; ++c)
                if (c != alphaIndex)
                    p[c] = a > 0.0f ? p[c] / a : 0.0f;
            std::memcpy(d, p, 16);
        }
    }
}

void UnpremultiplyBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            uint8_t p[4];
            std::memcpy(p, s, 4);
            const uint32_t a = p[alphaIndex];
            for (int c = 0; c < 4; ++c)
                if (c != alphaIndex) {
                    // Truncates too, so a round trip can lose a step: 100 at alpha 128 gives 25500
                    // / 128 = 199, not the 200 it began as. Colour above its alpha, such as 200 at
                    // alpha 100, reaches 510 and is held at 255.
                    const uint32_t q = a != 0 ? p[c] * 255u / a : 0u;
                    p[c] = static_cast<uint8_t>(q > 255 ? 255 : q);
                }
            std::memcpy(d, p, 4);
        }
    }
}

void CompositeFloat(Plane top, Plane bottom, MutablePlane dst, int32_t width, int32_t height, int32_t alphaIndex,
                    bool premultiplied)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* t = Row(top, y);
        const uint8_t* b = Row(bottom, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, t += 16, b += 16, d += 16) {
            float tp[4], bp[4], out[4];
            std::memcpy(tp, t, 16);
            std::memcpy(bp, b, 16);
            const float a = tp[alphaIndex];
            const float inv = 1.0f - a;
            if (premultiplied) {
                // Alpha takes the same formula as the colours, so no channel is singled out.
                for (int c = 0; c < 4; ++c)
                    out[c] = tp[c] + inv * bp[c];
            } else {
                // The bottom's remaining weight. With top alpha 0.5 and bottom alpha 0.5 it is
                // 0.25, so the result's alpha is 0.75. Colours come out weighted by alpha, not
                // divided by it.
                const float g = inv * bp[alphaIndex];
                for (int c = 0; c < 4; ++c)
                    out[c] = c == alphaIndex ? g + a : g * bp[c] + a * tp[c];
            }
            std::memcpy(d, out, 16);
        }
    }
}

// Alpha is fixed at byte 0 here, unlike the kernels that take alphaIndex.
void CompositeARGB8(Plane top, Plane bottom, MutablePlane dst, int32_t width, int32_t height, bool premultiplied)
{
    auto limit = [](uint32_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* t = Row(top, y);
        const uint8_t* b = Row(bottom, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, t += 4, b += 4, d += 4) {
            const uint32_t a = t[0];
            uint8_t out[4];
            if (premultiplied) {
                // The limit matters when a top colour exceeds its alpha: 200 at alpha 100 over 255
                // sums to 355 and would wrap in a byte.
                for (int c = 0; c < 4; ++c)
                    out[c] = limit(b[c] * (255 - a) / 255 + t[c]);
            } else {
                // f is at most 255 - a, so f + a and the weighted colours stay within 255. Top 200
                // at alpha 128 over opaque 100 gives f = 127 and (25600 + 12700) / 255 = 150.
                const uint32_t f = limit(b[0] * (255 - a) / 255);
                out[0] = limit(f + a);
                for (int c = 1; c < 4; ++c)
                    out[c] = limit((t[c] * a + b[c] * f) / 255);
            }
            std::memcpy(d, out, 4);
        }
    }
}

// order[c] names the source channel for destination channel c, so {3, 2, 1, 0} reverses the pixel;
// entries must be 0 to 3. Output is written while the source pixel is still being read, so the
// planes must not overlap.
void BytesToFloats(Plane src, MutablePlane dst, int32_t width, int32_t height, const int32_t* order)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 4, d += 16)
            for (int c = 0; c < 4; ++c)
                Put<float>(d + 4 * c, static_cast<float>(s[order[c]]) * kByteToFloat);
    }
}

void FloatsToBytes(Plane src, MutablePlane dst, int32_t width, int32_t height, const int32_t* order)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 16, d += 4) {
            uint8_t out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = FloatToByte(Get<float>(s + 4 * order[c]));
            std::memcpy(d, out, 4);
        }
    }
}

void SixteenToFloats(Plane src, MutablePlane dst, int32_t width, int32_t height, bool reverse)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 8, d += 16)
            for (int c = 0; c < 4; ++c) {
                // Samples are read in the machine's own byte order. Reversing swaps whole
                // channels, never the bytes inside one.
                const uint16_t v = Get<uint16_t>(s + 2 * (reverse ? 3 - c : c));
                Put<float>(d + 4 * c, static_cast<float>(v) / 65535.0f);
            }
    }
}

void FloatsToSixteen(Plane src, MutablePlane dst, int32_t width, int32_t height, bool reverse)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < width; ++x, s += 16, d += 8) {
            uint16_t out[4];
            // The pixel is gathered in out first, so all four floats are read before anything is
            // stored.
            for (int c = 0; c < 4; ++c)
                out[c] = FloatToSixteen(Get<float>(s + 4 * (reverse ? 3 - c : c)));
            std::memcpy(d, out, 8);
        }
    }
}

} // namespace corvane::frames::ref
