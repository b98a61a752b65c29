/*
 * Scalar loops that reorder channels, rescale between bytes and floats, do per-channel float
 * arithmetic, convert between BGRA and 4:2:2 YCbCr, and blend by alpha. Each public function finds
 * a row from its base pointer and signed byte step, walks it left to right, and keeps no state
 * between calls, so they can be called in any order. Arguments are not checked here: pointers,
 * steps, channel indices and value ranges must already be valid. Several loops read a whole pixel
 * before writing it, which lets source and destination be the same buffer.
 */
#include "platform/imaging/detail/Reference.h"

#include <cmath>

namespace corvane::imaging::ref {

namespace {

// Index of colour constant for each channel, -1 for the alpha channel.
struct ColourChannels {
    int32_t index[4];
    // Colour constants are handed out in memory order, skipping alpha: alphaChannel 1 gives {0,
    // -1, 1, 2}. The argument must be 0 to 3; otherwise the fourth channel gets index 3, past the
    // end of the three-element constants arrays.
    explicit ColourChannels(int32_t alphaChannel)
    {
        int32_t next = 0;
        for (int32_t c = 0; c < 4; ++c)
            index[c] = c == alphaChannel ? -1 : next++;
    }
};

} // namespace

void SwapChannels8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                      const int32_t order[4])
{
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, s += 4, d += 4) {
            // The pixel is copied first because a write to d could otherwise destroy a channel
            // still to be read when src and dst are the same. An order of {2, 1, 0, 3} swaps the
            // first and third channels.
            const uint8_t p[4] = {s[0], s[1], s[2], s[3]};
            for (int c = 0; c < 4; ++c)
                d[c] = p[order[c]];
        }
    }
}

void SwapChannels32fC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                       const int32_t order[4])
{
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, s += 16, d += 16) {
            // Samples move as raw 32-bit words, so NaNs and other bit patterns come through
            // unchanged.
            uint32_t p[4];
            std::memcpy(p, s, 16);
            for (int c = 0; c < 4; ++c)
                Store<uint32_t>(d + 4 * c, p[order[c]]);
        }
    }
}

void Scale8uTo32f(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    // Byte 0 maps to vMin and 255 to vMax, up to float rounding. With a range of 0 to 5, byte 51
    // becomes 51 * 5 / 255 = 1.
    const float k = (vMax - vMin) / 255.0f;
    const int32_t samples = roi.width * channels;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t i = 0; i < samples; ++i)
            Store<float>(d + 4 * i, vMin + static_cast<float>(s[i]) * k);
    }
}

void Scale32fTo8u(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, int32_t channels,
                  float vMin, float vMax)
{
    // Needs vMin < vMax: equal limits would divide by zero.
    const float k = 255.0f / (vMax - vMin);
    const int32_t samples = roi.width * channels;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t i = 0; i < samples; ++i) {
            float c = Load<float>(s + 4 * i);
            c = c > vMin ? c : vMin; // NaN becomes vMin
            c = c < vMax ? c : vMax;
            // Adding 0.5 before truncation rounds halves up, and the clamping above keeps the cast
            // in range. With limits 0 and 1, an input of 0.5 gives 127.5 + 0.5 and is stored as
            // 128.
            d[i] = static_cast<uint8_t>(static_cast<int32_t>((c - vMin) * k + 0.5f));
        }
    }
}

// The alpha sample is never written, so outside in-place use the destination keeps whatever alpha
// it already held.
void AddConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float constants[3], int32_t alphaChannel)
{
    const ColourChannels cc(alphaChannel);
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, s += 16, d += 16)
            for (int c = 0; c < 4; ++c)
                if (cc.index[c] >= 0)
                    Store<float>(d + 4 * c, Load<float>(s + 4 * c) + constants[cc.index[c]]);
    }
}

void MulConstants32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                        const float constants[3], int32_t alphaChannel)
{
    // Constants follow the colour channels, not memory positions: with alphaChannel 0,
    // constants[0] scales channel 1.
    const ColourChannels cc(alphaChannel);
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, s += 16, d += 16)
            for (int c = 0; c < 4; ++c)
                if (cc.index[c] >= 0)
                    Store<float>(d + 4 * c, Load<float>(s + 4 * c) * constants[cc.index[c]]);
    }
}

void ColorTwist32fAC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                      const float matrix[3][4], int32_t alphaChannel)
{
    // Memory positions of the three colours, used for both matrix rows and columns; alphaChannel 0
    // gives {1, 2, 3}. An alphaChannel outside 0 to 3 would write a fourth entry past the end.
    int32_t channel[3];
    for (int32_t c = 0, next = 0; c < 4; ++c)
        if (c != alphaChannel)
            channel[next++] = c;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, s += 16, d += 16) {
            // All three colours are loaded before any result is stored, since every output depends
            // on all of them and the buffers may coincide.
            const float s0 = Load<float>(s + 4 * channel[0]);
            const float s1 = Load<float>(s + 4 * channel[1]);
            const float s2 = Load<float>(s + 4 * channel[2]);
            for (int i = 0; i < 3; ++i) {
                // Terms are added in a fixed order because float addition is not associative;
                // regrouping can change the last bits of the result. The fourth matrix column is
                // an offset added unscaled.
                float v = matrix[i][0] * s0;
                v = v + matrix[i][1] * s1;
                v = v + matrix[i][2] * s2;
                v = v + matrix[i][3];
                Store<float>(d + 4 * channel[i], v);
            }
        }
    }
}

void Sqr32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    for (int32_t y = 0; y < roi.height; ++y) {
        uint8_t* p = RowPtr(data, step, y);
        // Counts samples rather than pixels, so alpha is squared too.
        for (int32_t i = 0; i < roi.width * 4; ++i) {
            const float v = Load<float>(p + 4 * i);
            Store<float>(p + 4 * i, v * v);
        }
    }
}

// Returns true if any sample was below zero. Such samples are stored as NaN and the loop carries
// on; -0.0 and NaN inputs do not set the flag.
bool Sqrt32fC4InPlace(void* data, ptrdiff_t step, Size roi)
{
    bool negative = false;
    for (int32_t y = 0; y < roi.height; ++y) {
        uint8_t* p = RowPtr(data, step, y);
        for (int32_t i = 0; i < roi.width * 4; ++i) {
            const float v = Load<float>(p + 4 * i);
            negative |= v < 0.0f;
            Store<float>(p + 4 * i, std::sqrt(v));
        }
    }
    return negative;
}

void ThresholdBelow32fC4InPlace(void* data, ptrdiff_t step, Size roi, const float limits[4])
{
    for (int32_t y = 0; y < roi.height; ++y) {
        uint8_t* p = RowPtr(data, step, y);
        for (int32_t x = 0; x < roi.width; ++x, p += 16)
            for (int c = 0; c < 4; ++c) {
                const float v = Load<float>(p + 4 * c);
                // NaN compares false and is therefore left in place, as is a sample equal to its
                // limit.
                if (v < limits[c])
                    Store<float>(p + 4 * c, limits[c]);
            }
    }
}

void YCbCr422ToBGRA(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi, uint8_t alpha)
{
    // Two pixels share one chroma pair, so the width is halved rounding down; with an odd width
    // the last destination column is not written.
    const int32_t pairs = roi.width / 2;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t i = 0; i < pairs; ++i, s += 4, d += 8) {
            const int32_t u = s[1] - 128;
            const int32_t v = s[3] - 128;
            for (int k = 0; k < 2; ++k) {
                // Fixed point with 20 fractional bits; 524288 is one half, so the later shift
                // rounds to nearest. With neutral chroma (128), luma 16 gives 0 and luma 235 gives
                // 219 * 1220945 + 524288, which shifts down to 255. Luma outside that range is
                // left to ClampToByte.
                const int32_t l = (s[2 * k] - 16) * 1220945 + 524288;
                d[4 * k + 0] = ClampToByte((l + 2115221 * u) >> 20);
                d[4 * k + 1] = ClampToByte((l - 410792 * u - 852458 * v) >> 20);
                d[4 * k + 2] = ClampToByte((l + 1673555 * v) >> 20);
                d[4 * k + 3] = alpha;
            }
        }
    }
}

void BGRAToYCbCr422(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi)
{
    const int32_t pairs = roi.width / 2;
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t i = 0; i < pairs; ++i, s += 8, d += 4) {
            int32_t yk[2], cb = 0, cr = 0;
            for (int k = 0; k < 2; ++k) {
                const int32_t b = s[4 * k], g = s[4 * k + 1], r = s[4 * k + 2];
                // These weights have 8 fractional bits and cannot leave the byte range, hence the
                // plain casts below. White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235;
                // chroma stays within 16 to 240. Source alpha is ignored.
                yk[k] = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
                cb += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                cr += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
            }
            d[0] = static_cast<uint8_t>(yk[0]);
            // Averages the chroma of both pixels, rounding halves up: 240 and 129 give 370 >> 1 =
            // 185.
            d[1] = static_cast<uint8_t>((cb + 1) >> 1);
            d[2] = static_cast<uint8_t>(yk[1]);
            d[3] = static_cast<uint8_t>((cr + 1) >> 1);
        }
    }
}

void AlphaPremultiply8uC4(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size roi,
                          int32_t alphaChannel)
{
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* s = RowPtr(src, srcStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, s += 4, d += 4) {
            // Alpha is held in a local and each colour reads only its own byte, so the conversion
            // also works in place. Colour 200 with alpha 51 becomes 10200 / 255 = 40.
            const uint32_t a = s[alphaChannel];
            for (int c = 0; c < 4; ++c)
                d[c] = c == alphaChannel ? static_cast<uint8_t>(a) : static_cast<uint8_t>(Div255(s[c] * a));
        }
    }
}

void AlphaComposite8uC4(const void* top, ptrdiff_t topStep, const void* bottom, ptrdiff_t bottomStep, void* dst,
                        ptrdiff_t dstStep, Size roi, AlphaOp op, int32_t alphaChannel)
{
    for (int32_t y = 0; y < roi.height; ++y) {
        const uint8_t* t = RowPtr(top, topStep, y);
        const uint8_t* b = RowPtr(bottom, bottomStep, y);
        uint8_t* d = RowPtr(dst, dstStep, y);
        for (int32_t x = 0; x < roi.width; ++x, t += 4, b += 4, d += 4) {
            const uint32_t ta = t[alphaChannel];
            // Results collect here first so that dst may be the same buffer as top or bottom.
            uint8_t out[4];
            if (op == AlphaOp::OverPremultiplied) {
                for (int c = 0; c < 4; ++c) {
                    // When no colour exceeds its alpha the sum stays within 255; the cap is for
                    // inputs that break that rule, which would otherwise wrap around.
                    const uint32_t v = t[c] + Div255(b[c] * (255 - ta));
                    out[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
                }
            } else {
                // Any other op takes inputs with unmultiplied colours and produces premultiplied
                // output. f is the share of the bottom pixel that shows through: top alpha 51 over
                // an opaque bottom gives f = 204, and colours 100 over 200 give (5100 + 40800) /
                // 255 = 180 with alpha 255.
                const uint32_t f = Div255(b[alphaChannel] * (255 - ta));
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<uint8_t>(c == alphaChannel ? ta + f : Div255(t[c] * ta + b[c] * f));
            }
            std::memcpy(d, out, 4);
        }
    }
}

} // namespace corvane::imaging::ref
