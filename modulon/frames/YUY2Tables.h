// Conversion tables of the YUY2 kernels, built once per process on first
// use (each set behind its own once-only guard) and only read afterwards.
#pragma once

#include <cstdint>

namespace corvane::frames {

// Encoding: for each standard and each of red, green, blue, 256 entries of
// the (Y, Cb, Cr) contributions in fixed point with 20 fraction bits, entry
// i = (int)(i * coefficient * 1048576) in double precision.
struct YUY2EncodingTables {
    int32_t column[2][3][256][3]; // [standard][red, green, blue][value][Y, Cb, Cr]
    int32_t alpha[256];           // (int)(i / 255 * 4096): 0, 2056 for 128, 4096
    // Every coefficient is a whole number n of thousandths and every column
    // entry is exactly floor(i * n * 2^20 / 1000): the vector code then
    // computes the rounded sums in integers from the signed coefficients
    // (see Yuy2Simd.cpp) instead of looking the entries up.
    int16_t thousandths[2][3][3]; // [standard][Y, Cb, Cr][red, green, blue], sign of the sum included
    bool exactThousandths;
};

// Decoding, one set per standard: R = (L[Y] + RCr[Cr] + 2^19) >> 20,
// G = (L[Y] - GCr[Cr] - GCb[Cb] + 2^19) >> 20, B = (L[Y] + BCb[Cb] + 2^19) >> 20.
// BT.601 is the studio-range inverse; BT.709 inverts this system's BT.709
// encoder (full-range luma), so a frame survives a round trip.
//
// Every entry is a 16-bit fixed-point value with `fractionBits` fraction
// bits (6 for BT.601, whose studio-range luma reaches past 256; 7 for
// BT.709) times 2^(20 - fractionBits):
//   L[y] = ((y * 257 * lumaFactor) >> 16) - lumaOffset
//   C[c] = (c - 128) * chromaFactor
// Each chroma factor is a whole number of 1/64 (1/128), so a byte
// multiply-add of Cb and Cr gives a pixel's chroma terms in one step; that
// leaves every result within 1 of the exactly rounded conversion, as the
// luma's multiply-high does.
struct YUY2DecodingTables {
    int32_t luma[2][256];
    int32_t redFromCr[2][256];
    int32_t greenFromCr[2][256];
    int32_t greenFromCb[2][256];
    int32_t blueFromCb[2][256];
    uint8_t alpha[4098];   // Alpha12 sample 0..4097 to 8 bits
    uint8_t constantAlpha; // without an alpha plane
    int32_t fractionBits[2];
    int32_t lumaFactor[2], lumaOffset[2];
    int32_t chromaFactor[2][4]; // red from Cr, green from Cr, green from Cb, blue from Cb
};

const YUY2EncodingTables& EncodingTables();
const YUY2DecodingTables& DecodingTables();

// How many times each set was built in this process (0 or 1).
int BuildCountForTest(bool encoding);

} // namespace corvane::frames
