#include "ProductChoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ProductChoice, Versions)
{
    const ProductVersion version = ToProductVersion(CVVersion::Parse("3.1.100123.0"));
    EXPECT_EQ(version.major, 3);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.build, 100123);

    const struct {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"2.0.0.5", "2.0.0.4", true},  {"2.0.0.4", "2.0.0.5", false}, {"2.0.0.4", "2.0.0.4", false},
        {"3.0.0.0", "2.9.9.9", true},  {"2.1", "2.0.9.9", true},      {"2.0.1.0", "2.0.0.9", true},
        {"", "0.0.0.0", false},        {"0.0.0.1", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGreaterVersion(CVVersion::Parse(c.a), CVVersion::Parse(c.b)), c.greater) << c.a << " > " << c.b;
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
