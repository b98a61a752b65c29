#include "ProductChoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ProductChoice, VersionTexts)
{
    const struct {
        const char* text;
        VersionNumbers expected;
    } cases[] = {
        {"2.0.0.5", {2, 0, 0, 5}},
        {"3.1.100123.0", {3, 1, 0, 100123}}, // the build sits in the third part
        {"3.1.100123", {3, 1, 0, 100123}},
        {"3.1.100000.0", {3, 1, 100000, 0}},  // not above 100000
        {"3.1.100123.7", {3, 1, 100123, 7}},  // a fourth part keeps its place
        {"4.2", {4, 2, 0, 0}},
        {"", {0, 0, 0, 0}},
        {" 5. 6.-7.+8", {5, 6, -7, 8}},
        {"1.x.3.4", {1, 0, 0, 0}},           // reading stops at the first non-number
        {"1..3", {1, 0, 0, 0}},
        {"7.8.9.10.11", {7, 8, 9, 10}},
        {"99999999999.1", {0, 0, 0, 0}},      // out of range reads as nothing
        {"2147483647.-2147483648", {2147483647, INT32_MIN, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadVersionNumbers(CVString(c.text)), c.expected) << c.text;
        EXPECT_EQ(ReadVersionNumbers(CVUnicodeString(c.text)), c.expected) << c.text;
    }
    const ProductVersion version = ToProductVersion(ReadVersionNumbers(CVString("3.1.100123.0")));
    EXPECT_EQ(version.major, 3);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.build, 100123);
}

TEST(ProductChoice, MaskBits)
{
    EXPECT_TRUE(IsMaskBitSet("6", 1));
    EXPECT_TRUE(IsMaskBitSet("6", 2));
    EXPECT_FALSE(IsMaskBitSet("6", 0));
    EXPECT_FALSE(IsMaskBitSet("6", 3));
    EXPECT_FALSE(IsMaskBitSet("6", 4000)); // beyond the mask
    EXPECT_TRUE(IsMaskBitSet("100000000", 32));
    EXPECT_FALSE(IsMaskBitSet("", 0));
    EXPECT_FALSE(IsMaskBitSet("zz", 0));
}

TEST(ProductChoice, TextBufferProtocol)
{
    const CVString name("Lettrix 9"); // nine bytes
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t size = 5;
    EXPECT_FALSE(CopyProductText(name, buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], '#');
    size = 9; // the NUL does not fit either
    EXPECT_FALSE(CopyProductText(name, buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(CopyProductText(name, buffer, &size));
    EXPECT_STREQ(buffer, "Lettrix 9");
    EXPECT_EQ(buffer[10], '#');

    std::memset(buffer, '#', sizeof buffer);
    size = 14;
    EXPECT_TRUE(CopyProductText(name, buffer, &size));
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::string(buffer, 15), std::string("Lettrix 9\0\0\0\0\0#", 15)); // NUL-filled to the size

    // Measured in the bytes of the UTF-8 form.
    size = 4;
    EXPECT_FALSE(CopyProductText(CVString("Caf\xC3\xA9"), buffer, &size));
    EXPECT_EQ(size, 6u);

    size = 3;
    EXPECT_FALSE(CopyProductText(CVString(), buffer, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(CopyProductText(name, nullptr, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_FALSE(CopyProductText(name, buffer, nullptr));
}

} // namespace
