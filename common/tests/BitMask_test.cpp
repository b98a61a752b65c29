#include "common/BitMask.h"

#include "common/tests/GermanLocale.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace {

BitMask Bits(size_t size, std::vector<size_t> set)
{
    BitMask mask;
    mask.Resize(size);
    for (size_t i : set)
        mask.Set(i);
    return mask;
}

std::vector<size_t> SetBits(const BitMask& mask)
{
    std::vector<size_t> set;
    for (size_t i = 0; i < mask.Size(); ++i)
        if (mask.Get(i))
            set.push_back(i);
    return set;
}

TEST(BitMask, ParseHexMask)
{
    struct Case {
        const char* text;
        bool result;
        size_t size;
        std::vector<size_t> set;
    };
    const Case cases[] = {
        {"", false, 0, {}},
        {"0", true, 4, {}},
        {"1", true, 4, {0}},
        {"8", true, 4, {3}},
        {"F0", true, 8, {4, 5, 6, 7}},
        {"ff", true, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"100000001", true, 36, {0, 32}},
        {"200000001", true, 36, {0, 33}},
        {"80000000", true, 32, {31}},
        {"G00000001", true, 32, {0}}, // the one-character chunk is refused
        {"1G0000000", true, 4, {0}},  // the right chunk is refused, the left one moves down
        {"xyz", false, 0, {}},
        {"GGGGGGGGG", false, 0, {}},
        {"  12", true, 16, {1, 4}}, // leading white space counts towards the width
        {"12 ", false, 0, {}},      // trailing characters refuse the chunk
        {"1.000", false, 0, {}},    // no digit grouping, whatever the locale
        {"0000000000000001", true, 64, {0}},
    };
    GermanLocale german;
    ASSERT_TRUE(german.Check());
    std::locale::global(std::locale("de_DE.UTF-8"));
    for (const Case& c : cases) {
        BitMask mask = Bits(3, {1}); // parsing starts from a cleared mask
        EXPECT_EQ(ParseHexMask(mask, c.text), c.result) << c.text;
        EXPECT_EQ(mask.Size(), c.size) << c.text;
        EXPECT_EQ(SetBits(mask), c.set) << c.text;
    }
    std::locale::global(std::locale::classic());
}

TEST(BitMask, AndKeepsTheLongerLength)
{
    const BitMask wide = Bits(32, {0, 2, 5, 31});
    const BitMask narrow = Bits(4, {0, 1, 2, 3});
    const BitMask both = wide.And(narrow);
    EXPECT_EQ(both.Size(), 32u);
    EXPECT_EQ(SetBits(both), (std::vector<size_t>{0, 2}));
    const BitMask reverse = narrow.And(wide);
    EXPECT_EQ(reverse.Size(), 32u);
    EXPECT_EQ(SetBits(reverse), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(BitMask().And(BitMask()).Size(), 0u);

    EXPECT_FALSE(Bits(8, {}).AnySet());
    EXPECT_TRUE(Bits(8, {7}).AnySet());
}

TEST(BitMask, Contains)
{
    const BitMask mask = Bits(8, {0, 5});
    EXPECT_TRUE(mask.Contains(Bits(8, {0})));
    EXPECT_TRUE(mask.Contains(Bits(8, {5})));
    EXPECT_TRUE(mask.Contains(Bits(6, {0, 5})));
    EXPECT_TRUE(mask.Contains(Bits(8, {})));
    EXPECT_TRUE(mask.Contains(Bits(64, {})));
    EXPECT_TRUE(mask.Contains(BitMask()));
    EXPECT_FALSE(mask.Contains(Bits(8, {1})));
    EXPECT_FALSE(mask.Contains(Bits(8, {0, 1})));
    EXPECT_FALSE(Bits(8, {0}).Contains(Bits(12, {8})));
    EXPECT_TRUE(BitMask().Contains(Bits(40, {})));
    EXPECT_FALSE(BitMask().Contains(Bits(1, {0})));
    EXPECT_FALSE(Bits(4, {}).Contains(Bits(4, {2})));
}

TEST(BitMask, HexText)
{
    struct Case {
        BitMask mask;
        const char* text;
    };
    const Case cases[] = {
        {BitMask(), "0"},
        {Bits(4, {}), "0"},
        {Bits(1, {0}), "1"},
        {Bits(36, {0, 33}), "200000001"},
        {Bits(64, {0, 32}), "100000001"},
        {Bits(32, {31, 4, 5, 6, 7}), "800000f0"},
        {Bits(96, {64}), "10000000000000000"},
        {Bits(96, {95, 0}), "800000000000000000000001"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.mask.ToHexText().CStr(), c.text);

    // Text read back gives the same bits.
    BitMask parsed;
    ASSERT_TRUE(ParseHexMask(parsed, Bits(70, {0, 9, 40, 69}).ToHexText()));
    EXPECT_EQ(SetBits(parsed), (std::vector<size_t>{0, 9, 40, 69}));
}

} // namespace
