// Row loops of the YUY2 conversions: the table-driven reference and the
// vector form, which computes the (linear or decomposed) table entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modulon/frames/YUY2Tables.h"

namespace corvane::frames::yuy2 {

struct DecodeJob {
    const uint8_t* src;
    ptrdiff_t srcStride;
    const uint8_t* alpha; // Alpha12 plane or null
    ptrdiff_t alphaStride;
    uint8_t* dst;
    ptrdiff_t dstStride;
    int32_t pairs; // per row
    int32_t height;
    int32_t standard; // 0 BT.601, 1 BT.709
};

struct EncodeJob {
    const uint8_t* src;
    ptrdiff_t srcStride;
    uint8_t* dst;
    ptrdiff_t dstStride;
    uint8_t* alpha; // Alpha12 plane or null
    ptrdiff_t alphaStride;
    int32_t pairs;
    int32_t height;
    int32_t standard;
};

void DecodeReference(const DecodeJob& job, const YUY2DecodingTables& tables);
void EncodeReference(const EncodeJob& job, const YUY2EncodingTables& tables);
void DecodeVector(const DecodeJob& job);
void EncodeVector(const EncodeJob& job);

// The job for the pairs of one row from `firstPair` on.
inline DecodeJob RowRest(const DecodeJob& job, int32_t y, int32_t firstPair)
{
    DecodeJob r = job;
    r.src = job.src + job.srcStride * y + 4 * static_cast<ptrdiff_t>(firstPair);
    r.alpha = job.alpha != nullptr ? job.alpha + job.alphaStride * y + 4 * static_cast<ptrdiff_t>(firstPair) : nullptr;
    r.dst = job.dst + job.dstStride * y + 8 * static_cast<ptrdiff_t>(firstPair);
    r.pairs = job.pairs - firstPair;
    r.height = 1;
    return r;
}

inline EncodeJob RowRest(const EncodeJob& job, int32_t y, int32_t firstPair)
{
    EncodeJob r = job;
    r.src = job.src + job.srcStride * y + 8 * static_cast<ptrdiff_t>(firstPair);
    r.dst = job.dst + job.dstStride * y + 4 * static_cast<ptrdiff_t>(firstPair);
    r.alpha = job.alpha != nullptr ? job.alpha + job.alphaStride * y + 4 * static_cast<ptrdiff_t>(firstPair) : nullptr;
    r.pairs = job.pairs - firstPair;
    r.height = 1;
    return r;
}

} // namespace corvane::frames::yuy2
