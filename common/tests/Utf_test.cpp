#include "common/CVString.h"
#include "platform/text/Utf.h"

#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf, Utf8ToUtf16)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"A", u"A"},
        {"\xC3\xA4", u"\u00E4"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        // ill-formed: each maximal invalid subsequence gives one U+FFFD
        {"\x80", u"\uFFFD"},
        {"\xBF"
         "A",
         u"\uFFFDA"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"}, // overlong lead
        {"\xC1\xBF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD"}, // truncated at the end
        {"\xE2\x82"
         "A",
         u"\uFFFDA"}, // truncated before ASCII
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"},
        {"a\xC3"
         "b",
         u"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        CVUnicodeString wide;
        wide.AssignUtf8(c.utf8.data(), c.utf8.size());
        EXPECT_EQ(wide, CVUnicodeString(c.utf16.data(), c.utf16.size())) << Hex16(c.utf16.data(), c.utf16.size());
        if (c.utf8.find('\0') == std::string::npos) {
            EXPECT_EQ(CVString(c.utf8.c_str()).ToWide(), wide);
        }
    }
}

TEST(Utf, Utf16ToUtf8)
{
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"A\u00E4\u20AC", "A\xC3\xA4\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {std::u16string(1, 0xD83D), "\xEF\xBF\xBD"}, // lone high surrogate at the end
        {std::u16string{0xD83D, u'A'}, "\xEF\xBF\xBD"
                                       "A"},                          // high surrogate before a non-surrogate
        {std::u16string(1, 0xDE00), "\xEF\xBF\xBD"},                  // lone low surrogate
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // pair in the wrong order
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        const CVUnicodeString wide(c.utf16.data(), c.utf16.size());
        EXPECT_EQ(wide.ToUtf8(), CVString(c.utf8.c_str())) << Hex16(c.utf16.data(), c.utf16.size());
        EXPECT_EQ(CVString::FromWide(c.utf16.data(), c.utf16.size()), CVString(c.utf8.c_str()));
    }
    // Count npos reads up to the NUL; an explicit count stops early.
    EXPECT_EQ(CVString::FromWide(u"abc"), "abc");
    EXPECT_EQ(CVString::FromWide(u"abc", 2), "ab");
}

TEST(Utf, EveryScalarValueRoundTrips)
{
    std::u16string all;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        char16_t units[2];
        all.append(units, Common::EncodeUtf16(cp, units));
    }
    const CVUnicodeString wide(all.data(), all.size());
    const CVString utf8 = wide.ToUtf8();
    ASSERT_FALSE(utf8.IsEmpty());
    CVUnicodeString back;
    back.AssignUtf8(utf8.Data(), utf8.Length());
    EXPECT_TRUE(back == wide);
    EXPECT_EQ(utf8.Length(), 0x7F + 2 * 0x780 + 3 * (0x10000 - 0x800 - 0x800) + 4 * 0x100000);
}

} // namespace

namespace {

TEST(Utf, WellFormedAndCharacterBoundary)
{
    const struct {
        std::string text;
        bool wellFormed;
        size_t boundary;
    } cases[] = {
        {"", true, 0},
        {"abc", true, 3},
        {"a\xC3\xA9", true, 3},
        {"a\xC3", false, 1},
        {"a\xE2\x82", false, 1},
        {"a\xF0\x9D\x84", false, 1},
        {"a\xF0\x9D\x84\x9E", true, 5},
        {"\xEF\xBF\xBD", true, 3},          // U+FFFD itself
        {"a\x80", false, 2},                // a stray continuation is no cut character
        {"\xF8\x88\x80\x80\x80", false, 5}, // no lead within reach
        {"\xC0\xAF", false, 2},             // overlong: ill-formed, but complete
        {"\xED\xA0\x80", false, 3},         // a surrogate
        {"W\xF2m &lt;", false, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Common::IsWellFormedUtf8(c.text.data(), c.text.size()), c.wellFormed) << c.text;
        EXPECT_EQ(Common::Utf8CharacterBoundary(c.text.data(), c.text.size()), c.boundary) << c.text;
    }
}

} // namespace
