#include "common/CVString.h"

#include "common/tests/GermanLocale.h"
#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

namespace {

template <typename... Args> CVString Narrow(const char* format, const Args&... args)
{
    CVString s("previous");
    s.Format(format, args...);
    return s;
}

template <typename... Args> CVUnicodeString Wide(const char16_t* format, const Args&... args)
{
    CVUnicodeString s(u"previous");
    s.Format(format, args...);
    return s;
}

enum class Colour { Red = 3 };

TEST(Format, NarrowConversions)
{
    const struct {
        CVString got;
        const char* expected;
    } cases[] = {
        {Narrow("plain"), "plain"},
        {Narrow("%d %i %u", -5, 7, -1), "-5 7 4294967295"},
        {Narrow("%x %X %o %#x", 255, 255, 8, 255), "ff FF 10 0xff"},
        {Narrow("[%5d|%-5d|%05d|%+d|% d]", 42, 42, 42, 42, 42), "[   42|42   |00042|+42| 42]"},
        {Narrow("%*d|%-*d|%.*f", 4, 7, 3, 7, 2, 0.125), "   7|7  |0.12"},
        {Narrow("%*d", -3, 1), "1  "},
        {Narrow("%lld %I64u", std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max()),
         "-9223372036854775808 18446744073709551615"},
        {Narrow("%ld %lu %zu", int64_t{-1} << 40, uint64_t{1} << 40, size_t{1} << 40),
         "-1099511627776 1099511627776 1099511627776"},
        // without a length modifier the integer is read as 32 bits, as the C runtime does
        {Narrow("%d %u", int64_t{0x100000001}, uint64_t{0x100000002}), "1 2"},
        {Narrow("%hd %hu %hhu %hhd", 65535, 65537, 257, 255), "-1 1 1 -1"},
        {Narrow("%.2f %e %g %G", 3.14159, 3.14159, 3.14159, 1e-10), "3.14 3.141590e+00 3.14159 1E-10"},
        {Narrow("%8.3f|%-8.1f|%+f", 2.5, 2.5, 2.5), "   2.500|2.5     |+2.500000"},
        {Narrow("%f %f", 1.5f, 2), "1.500000 2.000000"},
        {Narrow("%c%c%c", 'a', 98, u'c'), "abc"},
        {Narrow("%C", u'\u20AC'), "\xE2\x82\xAC"},
        {Narrow("%lc|%wc|%hc", u'\u00E4', u'\u00E4', 'x'), "\xC3\xA4|\xC3\xA4|x"},
        {Narrow("%s|%s", "abc", CVString("def")), "abc|def"},
        {Narrow("[%5s|%-5s|%.2s]", "ab", "ab", "abc"), "[   ab|ab   |ab]"},
        {Narrow("%s", static_cast<const char*>(nullptr)), "(null)"},
        {Narrow("%S", u"wide\u20AC"), "wide\xE2\x82\xAC"},
        {Narrow("%ls|%ws|%hs", u"w1", u"w2", "n"), "w1|w2|n"},
        {Narrow("%S", CVUnicodeString(u"\u00E4")), "\xC3\xA4"},
        {Narrow("%S", static_cast<const char16_t*>(nullptr)), "(null)"},
        // precision counts output bytes and never splits a character
        {Narrow("[%.1S|%.2S|%.3S]", u"\u00E4b", u"\u00E4b", u"\u00E4b"), "[|\xC3\xA4|\xC3\xA4"
                                                                         "b]"},
        {Narrow("[%4S]", u"\u00E4"), "[  \xC3\xA4]"},
        {Narrow("%p", reinterpret_cast<void*>(0x1234ab)), "00000000001234AB"},
        {Narrow("%p", nullptr), "0000000000000000"},
        {Narrow("100%% %d", 5), "100% 5"},
        {Narrow("%d|%d|%s|", 1), "1|||"},                   // missing arguments print nothing
        {Narrow("%d", 1, 2, 3), "1"},                       // extra arguments are ignored
        {Narrow("a%nb", static_cast<int*>(nullptr)), "ab"}, // %n writes nothing
        {Narrow("%y|%", 1), "%y|"},                         // unknown conversion copied, lone % dropped
        {Narrow("%d %d", true, Colour::Red), "1 3"},
        {Narrow("%'d", 1234567), "1234567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, CVString(c.expected));
}

TEST(Format, WideConversions)
{
    const struct {
        CVUnicodeString got;
        const char16_t* expected;
    } cases[] = {
        {Wide(u"%s", u"wide"), u"wide"},
        {Wide(u"%s", CVUnicodeString(u"\U0001F600")), u"\U0001F600"},
        {Wide(u"%S", "narrow\xC3\xA4"), u"narrow\u00E4"},
        {Wide(u"%S", CVString("\xF0\x9F\x98\x80")), u"\U0001F600"},
        {Wide(u"%hs|%ls|%ws", "n", u"w", u"x"), u"n|w|x"},
        {Wide(u"\"%s\" %s", u"/opt/a b/Stowmaster64", u"/info /family:\"X\" "),
         u"\"/opt/a b/Stowmaster64\" /info /family:\"X\" "},
        {Wide(u"%d|%.3f|%04X|%u", -12, 0.5, 0xBEEF, 7u), u"-12|0.500|BEEF|7"},
        {Wide(u"%c|%C|%lc|%hc", u'\u20AC', 'x', u'y', 'z'), u"\u20AC|x|y|z"},
        {Wide(u"%C", '\xC4'), u"\uFFFD"}, // one byte of a UTF-8 sequence alone is ill-formed
        {Wide(u"[%.1S|%.2S]",
              "\xC3\xA4"
              "b",
              "\xF0\x9F\x98\x80"),
         u"[\u00E4|\U0001F600]"},
        {Wide(u"[%.1S]", "\xF0\x9F\x98\x80"), u"[]"},
        {Wide(u"[%-4s|%4S]", u"ab", "cd"), u"[ab  |  cd]"},
        {Wide(u"%s", "\xFF"), u"\uFFFD"},
        {Wide(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {Wide(u"%p", reinterpret_cast<void*>(0xabc)), u"0000000000000ABC"},
        // A conversion letter beyond ASCII is no conversion, whatever its
        // low byte: it is copied and takes no argument.
        {Wide(u"%\u0164|%\u0173|%s", u"x"), u"%\u0164|%\u0173|x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, CVUnicodeString(c.expected));
}

std::string Digits(size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

TEST(Format, OutputIsCutAt510Units)
{
    for (size_t size : {509u, 510u, 511u, 600u, 5000u}) {
        const std::string text = Digits(size);
        const size_t kept = size < 510 ? size : 510;

        const CVString narrow = Narrow("%s", text.c_str());
        EXPECT_EQ(narrow, CVString(text.substr(0, kept).c_str())) << size;
        EXPECT_EQ(Narrow(text.c_str()).Length(), static_cast<int64_t>(kept)) << size;

        const CVUnicodeString wide = Wide(u"%S", text.c_str());
        EXPECT_EQ(wide, CVUnicodeString(text.substr(0, kept).c_str())) << size;
    }
    // A cut that falls inside a wide number keeps what fits.
    EXPECT_EQ(Narrow("%s%d", Digits(508).c_str(), 12345), CVString((Digits(508) + "12").c_str()));
    EXPECT_EQ(Narrow("%600d", 1).Length(), 510);
}

// The cut at 510 units moves back only over a character it split in a text
// that is otherwise well-formed; any other text is cut at 510 exactly.
TEST(Format, CutKeepsWholeCharactersOfWellFormedText)
{
    const std::string e9(1, '\xE9');
    const struct {
        std::string text; // formatted whole, with " tail" after it
        size_t kept;
    } cases[] = {
        // "é" is two bytes, "€" three, "𝄞" four; each placed so that the
        // cut falls inside it.
        {Digits(509) + "\xC3\xA9", 509},
        {Digits(508) + "\xE2\x82\xAC", 508},
        {Digits(509) + "\xE2\x82\xAC", 509},
        {Digits(507) + "\xF0\x9D\x84\x9E", 507},
        {Digits(508) + "\xF0\x9D\x84\x9E", 508},
        {Digits(509) + "\xF0\x9D\x84\x9E", 509},
        // A character that ends exactly at the cut stays.
        {Digits(507) + "\xE2\x82\xAC", 510},
        // Text that is not UTF-8 at all (one byte per character).
        {std::string(600, '\xE9'), 510},
        {Digits(300) + std::string(300, '\xE9'), 510},
        // Ill-formed before the cut: a stray byte earlier on.
        {"\xE9" + Digits(508) + "\xC3\xA9", 510},
        // A lead byte at the cut that no continuation follows.
        {Digits(509) + e9 + "x", 510},
        {Digits(508) + "\xE2\x82x", 510},
    };
    for (const auto& c : cases) {
        const std::string expected = c.text.substr(0, c.kept);
        EXPECT_EQ(Narrow("%s tail", c.text.c_str()), CVString(expected.c_str())) << c.kept << " " << c.text.size();
        EXPECT_EQ(Narrow((c.text + " tail").c_str()), CVString(expected.c_str())) << c.kept << " " << c.text.size();
    }
    // Text that does not need cutting keeps even a stray byte at its end.
    EXPECT_EQ(Narrow("%s", "ab\xC3"), CVString("ab\xC3"));

    const std::u16string widePadding(509, u'x');
    EXPECT_EQ(Wide(u"%s\U0001D11E", widePadding.c_str()), CVUnicodeString(widePadding.c_str()));
    EXPECT_EQ(Wide(u"%s\U0001D11E", std::u16string(508, u'x').c_str()).Length(), 510);
    // A lone high surrogate at the cut split nothing.
    const std::u16string loneSurrogate = widePadding + char16_t{0xD800} + u"yz";
    EXPECT_EQ(Wide(u"%s", loneSurrogate.c_str()).Length(), 510);
}

TEST(Format, EmptyFormatGivesEmptyString)
{
    const CVString narrow = Narrow("", 1, "x");
    EXPECT_EQ(narrow.Length(), 0);
    EXPECT_EQ(narrow.Data(), nullptr);
    const CVUnicodeString wide = Wide(u"", 1, u"x");
    EXPECT_EQ(wide.Length(), 0);
    EXPECT_EQ(wide.Data(), nullptr);
    const CVString emptyResult = Narrow("%s", "");
    EXPECT_EQ(emptyResult.Data(), nullptr);
}

TEST(Format, PathFormattingRefusesTextThatDoesNotFit)
{
    char narrow[kPathChars];
    char16_t wide[kPathChars];
    EXPECT_EQ(FormatPathA(narrow, "Software\\Corvane\\%s", "Common"), 23);
    EXPECT_STREQ(narrow, "Software\\Corvane\\Common");
    EXPECT_EQ(FormatPathW(wide, u"Software\\Corvane\\%S\\%s", "Tessway", u"Sub"), 28);
    EXPECT_EQ(CVUnicodeString(wide), u"Software\\Corvane\\Tessway\\Sub");

    for (size_t size : {258u, 259u, 260u, 400u}) {
        const std::string text = Digits(size);
        const int expected = size <= 259 ? static_cast<int>(size) : -1;
        EXPECT_EQ(FormatPathA(narrow, "%s", text.c_str()), expected) << size;
        EXPECT_EQ(FormatPathW(wide, u"%S", text.c_str()), expected) << size;
        if (expected < 0) {
            EXPECT_EQ(narrow[0], '\0');
            EXPECT_EQ(wide[0], u'\0');
        } else {
            EXPECT_EQ(std::string(narrow), text);
            EXPECT_EQ(CVString::FromWide(wide), CVString(text.c_str()));
        }
    }
    EXPECT_EQ(FormatPathA(narrow, nullptr), -1);
    EXPECT_EQ(FormatPathW(wide, nullptr), -1);
    EXPECT_EQ(FormatPathA(narrow, ""), 0);
}

TEST(Format, NumbersIgnoreTheProcessLocale)
{
    GermanLocale german;
    ASSERT_TRUE(german.Check());

    EXPECT_EQ(Narrow("%f|%.2f|%g|%e", 1.5, 2.25, 0.5, 1.5), "1.500000|2.25|0.5|1.500000e+00");
    EXPECT_EQ(Wide(u"%f", 1.5), u"1.500000");
    EXPECT_EQ(CVString().FromDouble(1.5), "1.500000");
    char path[kPathChars];
    EXPECT_EQ(FormatPathA(path, "%.1f", 0.5), 3);
    EXPECT_STREQ(path, "0.5");

    // A thread with a locale of its own gets the same text, and keeps its
    // locale afterwards.
    std::thread worker([] {
        locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        ASSERT_NE(german, static_cast<locale_t>(nullptr));
        const locale_t previous = uselocale(german);
        EXPECT_EQ(Narrow("%.3f", 0.25), "0.250");
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, "1,5");
        uselocale(previous);
        freelocale(german);
    });
    worker.join();

    // The process locale is untouched by our formatting.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
}

} // namespace
