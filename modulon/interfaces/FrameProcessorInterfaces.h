// The frame processor: pixel operations on frames the caller owns, obtained
// from IModulon3::CreateFrameProcessor with one reference. Hosts call it by
// slot position, so the declaration order below is the binary contract. Every
// version's identifier yields the same full IFrameProcessor4 table.
//
// Results are one-byte booleans, true only when every step succeeded. Between
// two frames an operation works on the common region (smaller width, smaller
// height). Byte arguments are taken as 0 / non-zero.
#pragma once

#include "ComTypes.h"
#include "FrameRecords.h"

// {B9D19C11-28CC-4C17-80C6-235DAD31684A}
inline constexpr GUID IID_IFrameProcessor = {
    0xB9D19C11, 0x28CC, 0x4C17, {0x80, 0xC6, 0x23, 0x5D, 0xAD, 0x31, 0x68, 0x4A}};
// {5CE1ACB5-7E06-434E-8409-F01240552D3D}
inline constexpr GUID IID_IFrameProcessor2 = {
    0x5CE1ACB5, 0x7E06, 0x434E, {0x84, 0x09, 0xF0, 0x12, 0x40, 0x55, 0x2D, 0x3D}};
// {EE0AE2C1-44B1-450D-AE46-3C568F1EEE15}
inline constexpr GUID IID_IFrameProcessor3 = {
    0xEE0AE2C1, 0x44B1, 0x450D, {0xAE, 0x46, 0x3C, 0x56, 0x8F, 0x1E, 0xEE, 0x15}};
// {C0C4BE2A-F83D-4841-8CD3-B8564A5149E3}
inline constexpr GUID IID_IFrameProcessor4 = {
    0xC0C4BE2A, 0xF83D, 0x4841, {0x8C, 0xD3, 0xB8, 0x56, 0x4A, 0x51, 0x49, 0xE3}};

// Slots 3-13: copies, resizes, channel order, packed YCbCr, compositing,
// premultiplication.
struct IFrameProcessor : IUnknown {
    // 3: source into destination over the common region.
    virtual bool CopyFrame(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    // 4: whole source resized into the destination; interpolation 0 nearest,
    // 2 cubic, anything else linear. Four-channel 8-bit or float only.
    virtual bool ResizeFrame(const FrameDescriptor* source, FrameDescriptor* destination, int32_t interpolation) = 0;
    // 5
    virtual bool ConvertChannelOrder(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    // 6: packed 4:2:2 (Y0 Cb Y1 Cr) to 8-bit BGRA with every alpha set to `alpha`.
    virtual bool ConvertYCbCr422ToBGRA(const FrameDescriptor* source, FrameDescriptor* destination, uint8_t alpha) = 0;
    // 7: 8-bit BGRA to packed 4:2:2; alpha ignored.
    virtual bool ConvertBGRAToYCbCr422(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    // 8: one channel (memory order 0-3) of every pixel set to `value`
    // (scaled to 0..1 on float frames).
    virtual bool SetChannel(FrameDescriptor* frame, int32_t channel, uint8_t value) = 0;
    // 9: destination = top over bottom; note the destination comes first.
    virtual bool CompositeOver(FrameDescriptor* destination, const FrameDescriptor* top, const FrameDescriptor* bottom,
                               uint8_t premultiplied) = 0;
    // 10: every pixel becomes (p[order[0]], p[order[1]], p[order[2]], p[order[3]]).
    virtual bool SwapChannels(FrameDescriptor* frame, const int32_t* order) = 0;
    // 11: colour multiplied by alpha in place; sets `premultiplied`.
    virtual bool Premultiply(FrameDescriptor* frame) = 0;
    // 12, 13: float ARGB between RGB and YCbCr.
    virtual bool YCbCrToRGB(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    virtual bool RGBToYCbCr(const FrameDescriptor* source, FrameDescriptor* destination) = 0;

protected:
    ~IFrameProcessor() = default;
};

// Slots 14-20: flips, single channels and per-sample float arithmetic.
struct IFrameProcessor2 : IFrameProcessor {
    // 14: storage rows swapped top to bottom in place.
    virtual bool FlipVertical(FrameDescriptor* frame) = 0;
    // 15: source storage row i into destination storage row h - 1 - i.
    virtual bool CopyFlipped(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    // 16
    virtual bool CopyChannel(const FrameDescriptor* source, FrameDescriptor* destination, int32_t sourceChannel,
                             int32_t destinationChannel) = 0;
    // 17
    virtual bool InvertChannel(FrameDescriptor* frame, int32_t channel) = 0;
    // 18, 19: every float sample squared / square-rooted in place.
    virtual bool Square(FrameDescriptor* frame) = 0;
    virtual bool SquareRoot(FrameDescriptor* frame) = 0;
    // 20: every float sample below its channel's limit (four floats, memory
    // order) becomes that limit.
    virtual bool ClampBelow(FrameDescriptor* frame, const float* limits) = 0;

protected:
    ~IFrameProcessor2() = default;
};

// Slots 21-25: depth and format conversions, unpremultiplication.
struct IFrameProcessor3 : IFrameProcessor2 {
    // 21, 22
    virtual bool ConvertDepth(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    virtual bool Convert16Bit(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    // 23: unpremultiplied copy of a premultiplied source, else a plain copy;
    // clears the destination's `premultiplied`.
    virtual bool UnpremultiplyCopy(const FrameDescriptor* source, FrameDescriptor* destination) = 0;
    // 24: colour divided by alpha in place; clears `premultiplied`.
    virtual bool Unpremultiply(FrameDescriptor* frame) = 0;
    // 25
    virtual bool ConvertFormat(const FrameDescriptor* source, FrameDescriptor* destination) = 0;

protected:
    ~IFrameProcessor3() = default;
};

// Slots 26-28: YUY2 with a separate 12-bit alpha plane, and the destructor.
struct IFrameProcessor4 : IFrameProcessor3 {
    // 26: YUY2 (+ optional Alpha12 plane, second) to BGRA8 (third).
    // colourStandard 0 is ITU-R BT.601, non-zero BT.709.
    virtual bool ConvertYUY2ToBGRA(const FrameDescriptor* source, const FrameDescriptor* alpha,
                                   FrameDescriptor* destination, uint8_t colourStandard) = 0;
    // 27: BGRA8 to YUY2 (second) + optional Alpha12 plane (third).
    virtual bool ConvertBGRAToYUY2(const FrameDescriptor* source, FrameDescriptor* destination,
                                   FrameDescriptor* alphaDestination, uint8_t colourStandard) = 0;
    // 28: the object's deleting destructor, at the position callers of the
    // table expect it; bit 0 of flags frees the memory. Release calls it.
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    ~IFrameProcessor4() = default;
};
