#include "modulon/frames/YUY2Tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace Frames {

namespace {

// Y, Cb, Cr coefficients of red, green and blue for BT.601 and BT.709.
constexpr double kCoefficients[2][3][3] = {
    {{0.257, 0.148, 0.439}, {0.504, 0.291, 0.368}, {0.098, 0.439, 0.071}},
    {{0.213, 0.117, 0.511}, {0.715, 0.394, 0.464}, {0.072, 0.511, 0.047}},
};

// Decoding slopes in 20-bit fixed point: luma, red from Cr, green from Cr,
// green from Cb, blue from Cb.
constexpr int32_t kDecodeSlopes[2][5] = {
    {1220945, 1673555, 852458, 410792, 2115221},
    {1048576, 1615115, 481036, 191989, 1904163},
};
constexpr int32_t kLumaOffset[2] = {16, 0};

YUY2EncodingTables gEncoding;
YUY2DecodingTables gDecoding;
std::once_flag gEncodingOnce;
std::once_flag gDecodingOnce;
std::atomic<int> gEncodingBuilds{0};
std::atomic<int> gDecodingBuilds{0};

// Finds slope and fraction with table[i] == i * slope + ((i * fraction) >> 16).
bool Decompose(const int32_t (&table)[256][3], int component, double coefficient, int32_t& slope, int32_t& fraction)
{
    slope = static_cast<int32_t>(std::floor(coefficient * 1048576.0));
    int64_t lo = 0, hi = 65535;
    for (int64_t i = 1; i < 256; ++i) {
        const int64_t e = table[i][component] - i * slope;
        if (e < 0)
            return false;
        lo = std::max<int64_t>(lo, (e * 65536 + i - 1) / i);
        hi = std::min<int64_t>(hi, ((e + 1) * 65536 - 1) / i);
    }
    if (lo > hi || table[0][component] != 0)
        return false;
    fraction = static_cast<int32_t>(lo);
    for (int64_t i = 0; i < 256; ++i)
        if (table[i][component] != i * slope + ((i * fraction) >> 16))
            return false;
    return true;
}

void BuildEncoding()
{
    YUY2EncodingTables& t = gEncoding;
    bool decomposed = true;
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    t.column[s][c][i][k] = static_cast<int32_t>(i * kCoefficients[s][c][k] * 1048576.0);
            for (int k = 0; k < 3; ++k)
                decomposed &= Decompose(t.column[s][c], k, kCoefficients[s][c][k], t.slope[s][c][k],
                                        t.fraction[s][c][k]);
        }
    for (int i = 0; i < 256; ++i)
        t.alpha[i] = static_cast<int32_t>(i / 255.0 * 4096.0);
    t.decomposed = decomposed;
    gEncodingBuilds.fetch_add(1, std::memory_order_relaxed);
}

void BuildDecoding()
{
    YUY2DecodingTables& t = gDecoding;
    for (int s = 0; s < 2; ++s) {
        const int32_t* k = kDecodeSlopes[s];
        t.lumaSlope[s] = k[0];
        t.lumaIntercept[s] = -kLumaOffset[s] * k[0];
        for (int j = 0; j < 4; ++j) {
            t.chromaSlope[s][j] = k[j + 1];
            t.chromaIntercept[s][j] = -128 * k[j + 1];
        }
        for (int i = 0; i < 256; ++i) {
            t.luma[s][i] = t.lumaIntercept[s] + i * t.lumaSlope[s];
            t.redFromCr[s][i] = t.chromaIntercept[s][0] + i * t.chromaSlope[s][0];
            t.greenFromCr[s][i] = t.chromaIntercept[s][1] + i * t.chromaSlope[s][1];
            t.greenFromCb[s][i] = t.chromaIntercept[s][2] + i * t.chromaSlope[s][2];
            t.blueFromCb[s][i] = t.chromaIntercept[s][3] + i * t.chromaSlope[s][3];
        }
    }
    for (int i = 0; i <= 4096; ++i)
        t.alpha[i] = static_cast<uint8_t>((i * 255 + 2048) >> 12);
    t.alpha[4097] = 255;
    t.constantAlpha = 255;
    t.linear = true;
    gDecodingBuilds.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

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

}  // namespace Frames
