#include "common/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

TEST(ByteBuffer, OwnsExactCopiesAndHandsOverOnMove)
{
    ByteBuffer a;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.data, nullptr);
    ASSERT_TRUE(a.Assign("hello", 5));
    EXPECT_EQ(a.length, 5u);

    ByteBuffer b(a);
    EXPECT_NE(a.data, b.data);
    EXPECT_EQ(std::memcmp(b.data, "hello", 5), 0);

    // A copy of a part of its own array.
    ASSERT_TRUE(b.Assign(b.data + 1, 3));
    EXPECT_EQ(b.length, 3u);
    EXPECT_EQ(std::memcmp(b.data, "ell", 3), 0);

    uint8_t* array = a.data;
    ByteBuffer c(std::move(a));
    EXPECT_EQ(c.data, array);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.length, 0u);

    ASSERT_TRUE(c.Allocate(4));
    EXPECT_EQ(c.length, 4u);
    EXPECT_EQ(c.data[0] | c.data[1] | c.data[2] | c.data[3], 0);
    ASSERT_TRUE(c.Allocate(0));
    EXPECT_EQ(c.data, nullptr);
    ASSERT_TRUE(c.Assign(nullptr, 3));
    EXPECT_TRUE(c.IsEmpty());

    EXPECT_FALSE(c.Allocate(uint64_t{1} << 60));
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.data, nullptr);
}

} // namespace
