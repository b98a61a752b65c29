#include "modulon/frames/YCbCrKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "modulon/frames/FormatCodes.h"
#include "modulon/frames/detail/Overlap.h"
#include "modulon/frames/detail/Yuy2.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/detail/Path.h"

namespace corvane::frames {

namespace {

using corvane::imaging::Size;

float F(uint32_t bits) { return std::bit_cast<float>(bits); }

uint8_t Clamp(int32_t v, int32_t lo, int32_t hi) { return static_cast<uint8_t>(v < lo ? lo : (v > hi ? hi : v)); }

template <class T> T Get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Runs the float steps: the first from src into dst, the rest in place on dst.
template <class... Steps> void RunSteps(const ImageBuffer& src, ImageBuffer& dst, Size region, Steps... steps)
{
    const uint8_t* from = src.data;
    ptrdiff_t fromStride = src.stride;
    (
        [&] {
            steps(from, fromStride, dst.data, static_cast<ptrdiff_t>(dst.stride), region);
            from = dst.data;
            fromStride = dst.stride;
        }(),
        ...);
}

bool FloatYCbCrApplies(const ImageBuffer& src, const ImageBuffer& dst, Size& region)
{
    region = Size{std::min(src.width, dst.width), std::min(src.height, dst.height)};
    return src.format == kARGB32F && dst.format == kARGB32F && src.bytesPerPixel >= 16 && dst.bytesPerPixel >= 16 &&
           src.data != nullptr && dst.data != nullptr && region.width >= 1 && region.height >= 1;
}

} // namespace

bool YCbCrToRGBImage(const ImageBuffer& src, ImageBuffer& dst)
{
    Size region;
    if (!FloatYCbCrApplies(src, dst, region))
        return true;
    if (PartlyOverlap(src, dst, 16, region.width, region.height))
        return false;
    const float offset[3] = {0.0f, F(0xBD808081), F(0xBD808081)};
    const float scale[3] = {F(0x3F950A85), F(0x3F91B6DB), F(0x3F91B6DB)};
    const float centre[3] = {0.0f, -0.5f, -0.5f};
    const float matrix[3][4] = {{1.0f, 0.0f, 1.402f, 0.0f}, {1.0f, -0.344f, -0.714f, 0.0f}, {1.0f, 1.772f, 0.0f, 0.0f}};
    RunSteps(
        src, dst, region,
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::AddConstants32fAC4(s, ss, d, ds, r, offset, 0);
        },
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::MulConstants32fAC4(s, ss, d, ds, r, scale, 0);
        },
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::AddConstants32fAC4(s, ss, d, ds, r, centre, 0);
        },
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::ColorTwist32fAC4(s, ss, d, ds, r, matrix, 0);
        });
    return true;
}

bool RGBToYCbCrImage(const ImageBuffer& src, ImageBuffer& dst)
{
    Size region;
    if (!FloatYCbCrApplies(src, dst, region))
        return true;
    if (PartlyOverlap(src, dst, 16, region.width, region.height))
        return false;
    const float matrix[3][4] = {
        {0.299f, 0.587f, 0.114f, 0.0f}, {-0.168736f, -0.331264f, 0.5f, 0.5f}, {0.5f, -0.418688f, -0.081312f, 0.5f}};
    const float scale[3] = {F(0x3F5BDBDC), F(0x3F60E0E1), F(0x3F60E0E1)};
    const float offset[3] = {0.0f, F(0x3D808081), F(0x3D808081)};
    RunSteps(
        src, dst, region,
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::ColorTwist32fAC4(s, ss, d, ds, r, matrix, 0);
        },
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::MulConstants32fAC4(s, ss, d, ds, r, scale, 0);
        },
        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, Size r) {
            corvane::imaging::AddConstants32fAC4(s, ss, d, ds, r, offset, 0);
        });
    return true;
}

namespace yuy2 {

void DecodeReference(const DecodeJob& job, const YUY2DecodingTables& t)
{
    const int s = job.standard;
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* in = job.src + job.srcStride * y;
        const uint8_t* a = job.alpha != nullptr ? job.alpha + job.alphaStride * y : nullptr;
        uint8_t* out = job.dst + job.dstStride * y;
        for (int32_t i = 0; i < job.pairs; ++i, in += 4, out += 8) {
            const int32_t cb = in[1];
            const int32_t cr = in[3];
            for (int k = 0; k < 2; ++k) {
                const int32_t l = t.luma[s][in[2 * k]];
                uint8_t* px = out + 4 * k;
                if (a != nullptr) {
                    const uint16_t sample = Get<uint16_t>(a + 4 * i + 2 * k);
                    if (sample > 4097) {
                        px[0] = px[1] = px[2] = 0;
                        px[3] = 255;
                        continue;
                    }
                    px[3] = t.alpha[sample];
                } else {
                    px[3] = t.constantAlpha;
                }
                px[0] = Clamp((l + t.blueFromCb[s][cb] + 524288) >> 20, 0, 255);
                px[1] = Clamp((l - t.greenFromCr[s][cr] - t.greenFromCb[s][cb] + 524288) >> 20, 0, 255);
                px[2] = Clamp((l + t.redFromCr[s][cr] + 524288) >> 20, 0, 255);
            }
        }
    }
}

void EncodeReference(const EncodeJob& job, const YUY2EncodingTables& t)
{
    const int s = job.standard;
    const auto& red = t.column[s][0];
    const auto& green = t.column[s][1];
    const auto& blue = t.column[s][2];
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* in = job.src + job.srcStride * y;
        uint8_t* out = job.dst + job.dstStride * y;
        uint8_t* a = job.alpha != nullptr ? job.alpha + job.alphaStride * y : nullptr;
        for (int32_t i = 0; i < job.pairs; ++i, in += 8, out += 4) {
            int32_t luma[2], cb[2], cr[2];
            for (int k = 0; k < 2; ++k) {
                const uint8_t b = in[4 * k], g = in[4 * k + 1], r = in[4 * k + 2];
                luma[k] = (red[r][0] + green[g][0] + blue[b][0] + 524288) >> 20;
                cb[k] = ((blue[b][1] - red[r][1] - green[g][1] + 524288) >> 20) + 128;
                cr[k] = ((red[r][2] - green[g][2] - blue[b][2] + 524288) >> 20) + 128;
            }
            // The mean of the pair, rounded down (the sum may be negative).
            const int32_t cbMean = (cb[0] + cb[1]) >> 1;
            const int32_t crMean = (cr[0] + cr[1]) >> 1;
            if (s == 0) {
                out[0] = Clamp(luma[0] + 16, 0, 235);
                out[1] = Clamp(cbMean, 16, 240);
                out[2] = Clamp(luma[1] + 16, 0, 235);
                out[3] = Clamp(crMean, 16, 240);
            } else {
                out[0] = Clamp(luma[0], 0, 255);
                out[1] = Clamp(cbMean, 0, 255);
                out[2] = Clamp(luma[1], 0, 255);
                out[3] = Clamp(crMean, 0, 255);
            }
            if (a != nullptr) {
                const uint32_t group = static_cast<uint32_t>(t.alpha[in[3]]) | static_cast<uint32_t>(t.alpha[in[7]])
                                                                                   << 16;
                std::memcpy(a + 4 * i, &group, 4);
            }
        }
    }
}

} // namespace yuy2

bool ConvertYUY2ToBGRA(const ImageBuffer& src, const ImageBuffer* alpha, ImageBuffer& dst, ColourStandard standard)
{
    if (src.data == nullptr || dst.data == nullptr || (alpha != nullptr && alpha->data == nullptr))
        return false;
    if (src.bytesPerPixel < 2 || dst.bytesPerPixel < 4 || (alpha != nullptr && alpha->bytesPerPixel < 2))
        return false;
    int32_t width = std::min(src.width, dst.width);
    int32_t height = std::min(src.height, dst.height);
    if (alpha != nullptr) {
        width = std::min(width, alpha->width);
        height = std::min(height, alpha->height);
    }
    const YUY2DecodingTables& tables = DecodingTables();
    if (width < 2 || height < 1)
        return true;
    // The frames change pixel size: the output may not share a byte with an input.
    if (RegionsOverlap(dst, 4, src, 2, width, height) ||
        (alpha != nullptr && RegionsOverlap(dst, 4, *alpha, 2, width, height)))
        return false;
    const yuy2::DecodeJob job{src.data,
                              src.stride,
                              alpha != nullptr ? alpha->data : nullptr,
                              alpha != nullptr ? alpha->stride : 0,
                              dst.data,
                              dst.stride,
                              width / 2,
                              height,
                              standard == ColourStandard::BT601 ? 0 : 1};
    if (corvane::imaging::detail::UseReference())
        yuy2::DecodeReference(job, tables);
    else
        yuy2::DecodeVector(job);
    return true;
}

bool ConvertBGRAToYUY2(const ImageBuffer& src, ImageBuffer& dst, ImageBuffer* alpha, ColourStandard standard)
{
    if (src.data == nullptr || dst.data == nullptr || (alpha != nullptr && alpha->data == nullptr))
        return false;
    if (src.bytesPerPixel < 4 || dst.bytesPerPixel < 2 || (alpha != nullptr && alpha->bytesPerPixel < 2))
        return false;
    int32_t width = std::min(src.width, dst.width);
    int32_t height = std::min(src.height, dst.height);
    if (alpha != nullptr) {
        width = std::min(width, alpha->width);
        height = std::min(height, alpha->height);
    }
    const YUY2EncodingTables& tables = EncodingTables();
    if (width < 2 || height < 1)
        return true;
    if (RegionsOverlap(src, 4, dst, 2, width, height) ||
        (alpha != nullptr &&
         (RegionsOverlap(src, 4, *alpha, 2, width, height) || RegionsOverlap(dst, 2, *alpha, 2, width, height))))
        return false;
    const yuy2::EncodeJob job{src.data,
                              src.stride,
                              dst.data,
                              dst.stride,
                              alpha != nullptr ? alpha->data : nullptr,
                              alpha != nullptr ? alpha->stride : 0,
                              width / 2,
                              height,
                              standard == ColourStandard::BT601 ? 0 : 1};
    if (corvane::imaging::detail::UseReference() || !tables.exactThousandths)
        yuy2::EncodeReference(job, tables);
    else
        yuy2::EncodeVector(job);
    return true;
}

} // namespace corvane::frames
