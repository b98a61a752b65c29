// The bridge's image operations on their own: frame checks, buffer fitting,
// field copies, blend, clear and resize, depth conversion and alpha fill.
#include "tessway/BridgeImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace corvane::tessway {
namespace {

// Builds a descriptor from exactly what it is given and checks nothing, so the tests can also
// describe frames that must be refused.
FrameDescriptor Frame(void* data, int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel,
                      PixelFormat format, bool upsideDown = false)
{
    // The empty braces zero any descriptor field that is not set below.
    FrameDescriptor f{};
    f.data = data;
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.bytesPerPixel = bytesPerPixel;
    f.format = format;
    f.upsideDown = upsideDown ? 1 : 0;
    return f;
}

TEST(BridgeImages, FrameChecksRefuseGeometryThatCannotDescribeMemory)
{
    // The two sound frames need 2 rows of 16 bytes, 32 in total, so they fit well inside these 64
    // bytes.
    uint8_t pixels[64] = {};
    struct Case {
        FrameDescriptor frame;
        bool sound;
    };
    // A row of 4 pixels at 4 bytes takes 16 bytes, so strides of 15 and -15 miss by one while 16
    // and -16 pass. With stride -16 the data pointer is at the second row in memory and row 1 lies
    // before it. A pixel may have 16 bytes but not 0 or 17. In the last case the row needs
    // 0x7fffffff * 16 bytes, which in 32 bits would wrap to -16 and seem to fit the stride.
    const Case cases[] = {
        {Frame(pixels, 4, 2, 16, 4, PixelFormat::BGRA8), true},
        {Frame(pixels + 16, 4, 2, -16, 4, PixelFormat::BGRA8), true},
        {Frame(pixels, 4, 2, 15, 4, PixelFormat::BGRA8), false},
        {Frame(pixels, 4, 2, -15, 4, PixelFormat::BGRA8), false},
        {Frame(pixels, 4, 2, 0, 4, PixelFormat::BGRA8), false},
        {Frame(nullptr, 4, 2, 16, 4, PixelFormat::BGRA8), false},
        {Frame(pixels, 0, 2, 16, 4, PixelFormat::BGRA8), false},
        {Frame(pixels, 4, 0, 16, 4, PixelFormat::BGRA8), false},
        {Frame(pixels, 4, 2, 16, 0, PixelFormat::BGRA8), false},
        {Frame(pixels, 4, 2, 16, 17, PixelFormat::BGRA8), false},
        {Frame(pixels, 0x7fffffff, 2, 0x7fffffff, 16, PixelFormat::BGRA32F), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameIsSound(&c.frame), c.sound) << c.frame.width << "x" << c.frame.height << " stride "
                                                   << c.frame.stride << " bpp " << c.frame.bytesPerPixel;
    // A null descriptor is answered with false, so callers may pass one on unchecked.
    EXPECT_FALSE(FrameIsSound(nullptr));
}

TEST(BridgeImages, BuffersAreReusedForTheSameGeometryAndFollowTheFrame)
{
    uint8_t pixels[4 * 3 * 4] = {};
    ImageBuffer buffer;
    // The last argument multiplies the rows: a frame 3 rows high with factor 2 gets a buffer of 6,
    // room for a field whose lines are doubled.
    ASSERT_TRUE(FitBufferToFrame(Frame(pixels, 4, 3, 16, 4, PixelFormat::BGRA8), buffer, 2));
    EXPECT_EQ(buffer.width, 4);
    EXPECT_EQ(buffer.height, 6);
    EXPECT_TRUE(buffer.ownsData);
    EXPECT_FALSE(buffer.bottomUp);
    // Kept to show below that the second fit did not allocate anew.
    uint8_t* plane = buffer.data;
    // Same geometry: the plane stays; format and row order follow the frame
    // (a negative stride turns the frame's flag around).
    ASSERT_TRUE(FitBufferToFrame(Frame(pixels + 32, 4, 3, -16, 4, PixelFormat::ARGB8), buffer, 2));
    // The first frame had stride 16 and this one -16, so the sign of the stride does not count as
    // a change of geometry.
    EXPECT_EQ(buffer.data, plane);
    EXPECT_EQ(buffer.format, static_cast<int32_t>(PixelFormat::ARGB8));
    // The frame's own flag is false here; the negative stride alone turns it to bottom-up.
    EXPECT_TRUE(buffer.bottomUp);
    // Factor 1 asks for 3 rows in place of 6, so the geometry changes and the row count has to
    // follow.
    ASSERT_TRUE(FitBufferToFrame(Frame(pixels, 4, 3, 16, 4, PixelFormat::BGRA8), buffer, 1));
    EXPECT_EQ(buffer.height, 3);
    // A factor of 3 is refused and the buffer stays as it was: the checks below still find 3 rows,
    // not 9.
    EXPECT_FALSE(FitBufferToFrame(Frame(pixels, 4, 3, 16, 4, PixelFormat::BGRA8), buffer, 3));

    // The descriptor points at the buffer's own memory, not at a copy, so it is of use only as
    // long as the buffer keeps that plane.
    const FrameDescriptor described = DescribeBuffer(buffer);
    EXPECT_EQ(described.data, buffer.data);
    EXPECT_EQ(described.stride, buffer.stride);
    EXPECT_EQ(described.height, 3);
    EXPECT_EQ(described.format, PixelFormat::BGRA8);
}

TEST(BridgeImages, FieldsAreLineDoubledOnTheWayInAndOneFieldIsTakenOnTheWayOut)
{
    // A 2 x 2 field of one-byte pixels (bytes 10, 11 / 20, 21).
    uint8_t field[2 * 3] = {10, 11, 0xEE, 20, 21, 0xEE};
    // Stride 3 leaves one padding byte, 0xEE, after each two pixels; it must be stepped over and
    // must not turn up in the buffer.
    const FrameDescriptor in = Frame(field, 2, 2, 3, 1, PixelFormat::Mono8);
    ImageBuffer buffer;
    // Factor 2 gives 4 rows for the field's 2, the shape that the doubling copy below relies on.
    ASSERT_TRUE(FitBufferToFrame(in, buffer, 2));
    EXPECT_FALSE(CopyFrameToBuffer(in, buffer, false)) << "only the field vendor's buffers are doubled";
    ASSERT_TRUE(CopyFrameToBuffer(in, buffer, true));
    // Each field row is written twice in a row, so field row r lands in buffer rows 2r and 2r + 1.
    const uint8_t doubled[4][2] = {{10, 11}, {10, 11}, {20, 21}, {20, 21}};
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(0, std::memcmp(buffer.data + r * buffer.stride, doubled[r], 2)) << r;

    // The first byte of each row now holds the row's number, so the output tells which rows were
    // taken.
    for (int32_t r = 0; r < 4; ++r)
        buffer.data[r * buffer.stride] = static_cast<uint8_t>(r);
    uint8_t out[2 * 2] = {};
    // With stride 2, out[0] and out[2] are the first pixels of the two output rows.
    const FrameDescriptor outFrame = Frame(out, 2, 2, 2, 1, PixelFormat::Mono8);
    // The third argument chooses the field: true takes buffer rows 0 and 2, false takes rows 1 and
    // 3.
    ASSERT_TRUE(CopyBufferToFrame(buffer, outFrame, true, true));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 2);
    ASSERT_TRUE(CopyBufferToFrame(buffer, outFrame, false, true));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    // Without the doubling flag, 4 buffer rows do not match a frame of 2, and the copy is refused
    // just as on the way in.
    EXPECT_FALSE(CopyBufferToFrame(buffer, outFrame, true, false));
}

TEST(BridgeImages, BlendWeighsBothImagesAndLimitsOverfullWeights)
{
    struct Case {
        float wa, wb;
        uint8_t byte; // of a = 250, b = 200
        float number; // of a = 0.9, b = 0.8
    };
    // For bytes the weights count in 255ths: 0.75 becomes 191 and 0.25 becomes 64, so the first
    // case gives 47750 + 12800 = 60550, and 60550 / 255 is cut to 237. In the second, 450 * 153 /
    // 255 = 270 has to be limited to 255 before it is stored, or the byte would wrap to 14. In the
    // third, the weights become 1 and 0, which leaves image a alone.
    const Case cases[] = {
        {0.75f, 0.25f, (250 * 191 + 200 * 64) / 255, 0.9f * 0.75f + 0.8f * 0.25f},
        {0.6f, 0.6f, 255, 1.0f},  // 153 + 153 >= 256: 270 limited; 1.02 limited
        {1.5f, -1.0f, 250, 0.9f}, // weights limited to 0..1
        {0.0f, 0.0f, 0, 0.0f},
    };
    ImageBuffer a, b, d, fa, fb, fd;
    ASSERT_TRUE(a.Allocate(3, 2, 4, nullptr, static_cast<int32_t>(PixelFormat::BGRA8), false));
    ASSERT_TRUE(b.Allocate(3, 2, 4, nullptr, static_cast<int32_t>(PixelFormat::BGRA8), false));
    // The target is one pixel narrower than a and b, so the common region is 2 x 2 pixels, 8 bytes
    // in each row.
    ASSERT_TRUE(d.Allocate(2, 2, 4, nullptr, static_cast<int32_t>(PixelFormat::BGRA8), false));
    ASSERT_TRUE(fa.Allocate(2, 2, 16, nullptr, static_cast<int32_t>(PixelFormat::BGRA32F), false));
    ASSERT_TRUE(fb.Allocate(2, 2, 16, nullptr, static_cast<int32_t>(PixelFormat::BGRA32F), false));
    ASSERT_TRUE(fd.Allocate(2, 2, 16, nullptr, static_cast<int32_t>(PixelFormat::BGRA32F), false));
    for (int32_t r = 0; r < 2; ++r) {
        // 12 bytes are the three 4-byte pixels of a row; any padding after them is left as it is.
        std::memset(a.data + r * a.stride, 250, 12);
        std::memset(b.data + r * b.stride, 200, 12);
        // 8 floats are two pixels of four channels.
        for (int32_t i = 0; i < 8; ++i) {
            reinterpret_cast<float*>(fa.data + r * fa.stride)[i] = 0.9f;
            reinterpret_cast<float*>(fb.data + r * fb.stride)[i] = 0.8f;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wa << ", " << c.wb);
        // The target is refilled for each case, so a result left from the case before cannot pass,
        // and the zero weights must really write zeros.
        std::memset(d.data, 0xEE, static_cast<size_t>(d.stride) * 2);
        ASSERT_TRUE(BlendImages(a, b, d, c.wa, c.wb));
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t i = 0; i < 8; ++i)
                EXPECT_EQ(d.data[r * d.stride + i], c.byte);
        // Byte 8 follows the two pixels of row 0. It is padding only because the allocated stride
        // is larger than 8; with a tight stride it would be the start of row 1.
        EXPECT_EQ(d.data[8], 0xEE) << "only the common region is written";
        // The float results are compared exactly, so the expected values are worked out in float
        // too, not in double.
        ASSERT_TRUE(BlendImages(fa, fb, fd, c.wa, c.wb));
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t i = 0; i < 8; ++i)
                EXPECT_EQ(reinterpret_cast<float*>(fd.data + r * fd.stride)[i], c.number);
    }
    // This format packs two pixels into shared samples and has no blend, so the call reports false
    // even though all three images agree.
    ImageBuffer yuy2;
    ASSERT_TRUE(yuy2.Allocate(2, 2, 2, nullptr, static_cast<int32_t>(PixelFormat::YUY2), false));
    EXPECT_FALSE(BlendImages(yuy2, yuy2, yuy2, 0.5f, 0.5f));
    EXPECT_FALSE(BlendImages(fa, b, fd, 0.5f, 0.5f)) << "a second image with pixels too small for a float blend";
}

TEST(BridgeImages, ClearZeroesEveryKindOfPixelItKnows)
{
    struct Case {
        PixelFormat format;
        int32_t bytesPerPixel;
        bool cleared;
    };
    // The last two rows are refusals: the format is refused at its usual 2 bytes, and a pixel size
    // of 3 bytes cannot hold four 16-bit channels.
    const Case cases[] = {
        {PixelFormat::BGRA8, 4, true},   {PixelFormat::ARGB8, 4, true}, {PixelFormat::BGRA32F, 16, true},
        {PixelFormat::Mono32F, 4, true}, {PixelFormat::Mono8, 1, true}, {PixelFormat::YUY2, 2, false},
        {PixelFormat::BGRA16, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        ImageBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(3, 2, c.bytesPerPixel, nullptr, static_cast<int32_t>(c.format), false));
        buffer.format = static_cast<int32_t>(c.format); // kept even for one-byte planes
        // A pattern other than zero lets both outcomes be seen: cleared pixels turn to 0, and a
        // refused image must still hold 0x5A.
        std::memset(buffer.data, 0x5A, static_cast<size_t>(buffer.stride) * 2);
        EXPECT_EQ(ClearImage(buffer), c.cleared);
        const uint8_t expected = c.cleared ? 0 : 0x5A;
        // The check covers the pixel bytes of each row and says nothing about the padding behind
        // them.
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t i = 0; i < 3 * c.bytesPerPixel; ++i)
                ASSERT_EQ(buffer.data[r * buffer.stride + i], expected) << r << "," << i;
    }
}

TEST(BridgeImages, ResizeMapsRectanglesAndRefusesMismatchedPixels)
{
    ImageBuffer source, destination;
    ASSERT_TRUE(source.Allocate(2, 2, 4, nullptr, static_cast<int32_t>(PixelFormat::BGRA8), false));
    ASSERT_TRUE(destination.Allocate(6, 6, 4, nullptr, static_cast<int32_t>(PixelFormat::BGRA8), false));
    // With one value in the whole source, interpolation gives 77 at every target pixel, so the
    // test is about placement and not about the filter.
    for (int32_t r = 0; r < 2; ++r)
        std::memset(source.data + r * source.stride, 77, 8);
    // The target starts at zero because the pixels outside the rectangle are expected to keep what
    // they had.
    for (int32_t r = 0; r < 6; ++r)
        std::memset(destination.data + r * destination.stride, 0, 24);
    // Factors 0: taken from the rectangles (2 x 2 into 4 x 4 at 1, 1).
    ASSERT_TRUE(ResizeImage(source, destination, {0, 0, 2, 2}, {1, 1, 5, 5}, 0.0, 0.0, 1.0, 1.0));
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t x = 0; x < 6; ++x) {
            // Right and bottom edges are exclusive: {1, 1, 5, 5} covers columns and rows 1 to 4.
            const bool inside = r >= 1 && r < 5 && x >= 1 && x < 5;
            EXPECT_EQ(destination.data[r * destination.stride + x * 4], inside ? 77 : 0) << x << "," << r;
        }

    // The source has 16-byte pixels and the target 4-byte ones; resizing does not convert depth,
    // so the pair is refused.
    ImageBuffer floats;
    ASSERT_TRUE(floats.Allocate(2, 2, 16, nullptr, static_cast<int32_t>(PixelFormat::BGRA32F), false));
    EXPECT_FALSE(ResizeImage(floats, destination, {0, 0, 2, 2}, {0, 0, 4, 4}, 0.0, 0.0, 0.0, 0.0));
    // A kind without a kernel is left alone.
    ImageBuffer yuy2a, yuy2b;
    // Both images agree in format, so the refusal above does not apply. The call then answers
    // true, which means that a true result does not prove that pixels were written.
    ASSERT_TRUE(yuy2a.Allocate(2, 2, 2, nullptr, static_cast<int32_t>(PixelFormat::YUY2), false));
    ASSERT_TRUE(yuy2b.Allocate(2, 2, 2, nullptr, static_cast<int32_t>(PixelFormat::YUY2), false));
    EXPECT_TRUE(ResizeImage(yuy2a, yuy2b, {0, 0, 2, 2}, {0, 0, 2, 2}, 0.0, 0.0, 0.0, 0.0));
}

TEST(BridgeImages, DepthConversionGoesBothWaysLimitsFloatsAndKeepsRowOrder)
{
    // Float to bytes: limited to 0..1, rounded, NaN and negatives to 0.
    const float in[8] = {0.0f, 1.0f, 0.5f, 2.0f, -1.0f, std::nanf(""), 0.2f, 1.0f / 255.0f};
    // The array is used in place: 8 floats make one row of two 16-byte pixels. The const_cast
    // relies on the conversion only reading its source.
    ImageBuffer floats;
    ASSERT_TRUE(
        floats.Attach(const_cast<float*>(in), 2, 1, 32, 16, static_cast<int32_t>(PixelFormat::BGRA32F), true, false));
    ImageBuffer bytes;
    ASSERT_TRUE(ConvertDepth(floats, bytes));
    EXPECT_EQ(bytes.format, static_cast<int32_t>(PixelFormat::BGRA8));
    EXPECT_EQ(bytes.bytesPerPixel, 4);
    EXPECT_TRUE(bytes.bottomUp);
    // Each value is multiplied by 255 and rounded: 0.5 gives 127.5 and so 128, 0.2 gives 51, and
    // 1/255 gives 1. The limits turn 2.0 into 255 and -1.0 into 0.
    const uint8_t expected[8] = {0, 255, 128, 255, 0, 0, 51, 1};
    EXPECT_EQ(std::memcmp(bytes.data, expected, 8), 0);

    // Bytes to float and back give the bytes again (ARGB keeps its family).
    uint8_t all[256 * 4];
    // Dividing by 4 gives each pixel four equal bytes, so the 256 pixels run through every byte
    // value once.
    for (int i = 0; i < 256 * 4; ++i)
        all[i] = static_cast<uint8_t>(i / 4);
    ImageBuffer source;
    ASSERT_TRUE(source.Attach(all, 16, 16, 64, 4, static_cast<int32_t>(PixelFormat::ARGB8), false, false));
    ImageBuffer wide;
    ImageBuffer back;
    ASSERT_TRUE(ConvertDepth(source, wide));
    EXPECT_EQ(wide.format, static_cast<int32_t>(PixelFormat::ARGB32F));
    // The second row starts with pixel 16, whose bytes are 16. Reading it through the stride also
    // shows that the rows were placed correctly.
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(wide.data + wide.stride)[0], 16.0f / 255.0f);
    ASSERT_TRUE(ConvertDepth(wide, back));
    // Rows are compared one at a time because the converted image may have a longer stride than
    // the 64 bytes of the source.
    for (int32_t y = 0; y < 16; ++y)
        EXPECT_EQ(std::memcmp(back.data + y * back.stride, all + y * 64, 64), 0) << "row " << y;

    // Formats without a counterpart are refused and the target kept.
    uint8_t mono[4] = {};
    // The target already holds the result of the round trip, so its ARGB8 format shows afterwards
    // that the refusal left it alone.
    ImageBuffer m;
    ASSERT_TRUE(m.Attach(mono, 4, 1, 4, 1, static_cast<int32_t>(PixelFormat::Mono8), false, false));
    EXPECT_FALSE(ConvertDepth(m, back));
    EXPECT_EQ(back.format, static_cast<int32_t>(PixelFormat::ARGB8));
}

TEST(BridgeImages, FillChannelSetsOneChannelToFullInByteAndFloatImages)
{
    // Two rows of 8 bytes with one 4-byte pixel in each: bytes 4 to 7 of a row are padding.
    uint8_t bytes[2 * 8] = {};
    ImageBuffer b;
    ASSERT_TRUE(b.Attach(bytes, 1, 2, 8, 4, static_cast<int32_t>(PixelFormat::BGRA8), false, false));
    // The channel number is the position in memory, not a colour: alpha is channel 3 in BGRA and
    // channel 0 in ARGB, as in the float case below.
    ASSERT_TRUE(FillChannel(b, 3));
    const uint8_t expected[16] = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0) << "row padding untouched";

    float floats[8] = {};
    ImageBuffer f;
    ASSERT_TRUE(f.Attach(floats, 2, 1, 32, 16, static_cast<int32_t>(PixelFormat::ARGB32F), false, false));
    ASSERT_TRUE(FillChannel(f, 0));
    // Full is 1.0 for floats where it is 255 for bytes; elements 0 and 4 are the first channels of
    // the two pixels.
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[4], 1.0f);
    EXPECT_EQ(floats[1], 0.0f);

    // Four-channel pixels have channels 0 to 3, so 4 is the first number out of range.
    EXPECT_FALSE(FillChannel(b, 4));
    ImageBuffer m;
    // The one-byte format is refused even for channel 0, which does lie inside its pixel.
    ASSERT_TRUE(m.Attach(bytes, 4, 1, 4, 1, static_cast<int32_t>(PixelFormat::Mono8), false, false));
    EXPECT_FALSE(FillChannel(m, 0));
}

} // namespace
} // namespace corvane::tessway
