#include "modulon/frames/YUY2Tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace corvane::frames {

namespace {

// Y, Cb, Cr coefficients of red, green and blue for BT.601 and BT.709.
constexpr double kCoefficients[2][3][3] = {
    {{0.257, 0.148, 0.439}, {0.504, 0.291, 0.368}, {0.098, 0.439, 0.071}},
    {{0.213, 0.117, 0.511}, {0.715, 0.394, 0.464}, {0.072, 0.511, 0.047}},
};

// Decoding factors (see YUY2DecodingTables): fraction bits, luma, its
// offset, and red from Cr, green from Cr, green from Cb, blue from Cb. The
// chroma factors are 1.596027, 0.812968, 0.391762 and 2.017232 (BT.601) and
// 1.540294, 0.458752, 0.183095 and 1.815951 (BT.709), each rounded to whole
// steps.
constexpr int32_t kFractionBits[2] = {6, 7};
constexpr int32_t kLumaFactor[2] = {19004, 32641}; // 64 * 255/219 and 128, in 1/257 steps
constexpr int32_t kLumaOffset[2] = {1192, 0};      // 16 * 64 * 255/219 for studio black
constexpr int32_t kChromaFactor[2][4] = {
    {102, 52, 25, 129},
    {197, 59, 23, 232},
};

YUY2EncodingTables gEncoding;
YUY2DecodingTables gDecoding;
std::once_flag gEncodingOnce;
std::once_flag gDecodingOnce;
std::atomic<int> gEncodingBuilds{0};
std::atomic<int> gDecodingBuilds{0};

// Whether every entry of a table is floor(i * thousandths * 2^20 / 1000).
bool ExactThousandths(const int32_t (&table)[256][3], int component, double coefficient)
{
    const int64_t thousandths = std::llround(coefficient * 1000.0);
    if (std::fabs(coefficient * 1000.0 - static_cast<double>(thousandths)) > 1e-9)
        return false;
    for (int64_t i = 0; i < 256; ++i)
        if (table[i][component] != i * thousandths * 1048576 / 1000)
            return false;
    return true;
}

void BuildEncoding()
{
    YUY2EncodingTables& t = gEncoding;
    // Components: Y = r + g + b, Cb = b - r - g, Cr = r - g - b.
    constexpr int kSign[3][3] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, -1}}; // [component][red, green, blue]
    bool exact = true;
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    t.column[s][c][i][k] = static_cast<int32_t>(i * kCoefficients[s][c][k] * 1048576.0);
            for (int k = 0; k < 3; ++k) {
                exact &= ExactThousandths(t.column[s][c], k, kCoefficients[s][c][k]);
                t.thousandths[s][k][c] =
                    static_cast<int16_t>(kSign[k][c] * std::llround(kCoefficients[s][c][k] * 1000.0));
            }
        }
    for (int i = 0; i < 256; ++i)
        t.alpha[i] = static_cast<int32_t>(i / 255.0 * 4096.0);
    t.exactThousandths = exact;
    gEncodingBuilds.fetch_add(1, std::memory_order_relaxed);
}

// The arithmetic shift of a 16-bit multiply-high, in 32 bits.
int32_t MulHigh16(int32_t a, int32_t b) { return (a * b) >> 16; }

void BuildDecoding()
{
    YUY2DecodingTables& t = gDecoding;
    for (int s = 0; s < 2; ++s) {
        const int32_t scale = 1 << (20 - kFractionBits[s]);
        t.fractionBits[s] = kFractionBits[s];
        t.lumaFactor[s] = kLumaFactor[s];
        t.lumaOffset[s] = kLumaOffset[s];
        for (int j = 0; j < 4; ++j)
            t.chromaFactor[s][j] = kChromaFactor[s][j];
        for (int i = 0; i < 256; ++i) {
            const int32_t c = i - 128;
            t.luma[s][i] = (MulHigh16(i * 257, kLumaFactor[s]) - kLumaOffset[s]) * scale;
            t.redFromCr[s][i] = c * kChromaFactor[s][0] * scale;
            t.greenFromCr[s][i] = c * kChromaFactor[s][1] * scale;
            t.greenFromCb[s][i] = c * kChromaFactor[s][2] * scale;
            t.blueFromCb[s][i] = c * kChromaFactor[s][3] * scale;
        }
    }
    for (int i = 0; i <= 4096; ++i)
        t.alpha[i] = static_cast<uint8_t>((i * 255 + 2048) >> 12);
    t.alpha[4097] = 255;
    t.constantAlpha = 255;
    gDecodingBuilds.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

const YUY2EncodingTables& EncodingTables()
{
    std::call_once(gEncodingOnce, BuildEncoding);
    return gEncoding;
}

const YUY2DecodingTables& DecodingTables()
{
    std::call_once(gDecodingOnce, BuildDecoding);
    return gDecoding;
}

int BuildCountForTest(bool encoding)
{
    return (encoding ? gEncodingBuilds : gDecodingBuilds).load(std::memory_order_relaxed);
}

} // namespace corvane::frames
