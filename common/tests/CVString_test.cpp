#include "common/CVString.h"

#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// The allocation-failure test needs the sanitizer allocators to answer null
// instead of aborting the process.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

constexpr uint64_t npos = CVString::npos;

void ExpectEmpty(const CVString& s)
{
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_STREQ(s.CStr(), "");
}

void ExpectEmpty(const CVUnicodeString& s)
{
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Data(), nullptr);
}

TEST(CVString, EmptyResultsHoldNoBuffer)
{
    const char text[] = "abc";
    CVString s("seed");
    s.Assign(nullptr, 5);
    ExpectEmpty(s);
    s = "seed";
    s.Assign(text, 0);
    ExpectEmpty(s);

    ExpectEmpty(CVString(static_cast<const char*>(nullptr)));
    ExpectEmpty(CVString(""));
    ExpectEmpty(CVString("abc").Substr(1, 0));
    ExpectEmpty(CVString("abc").Replace("abc", ""));
    ExpectEmpty(TrimString(" \t\r\n"));
    ExpectEmpty(CVString().ToWide().ToUtf8());
    ExpectEmpty(CVString().Format("", 1, 2));
    ExpectEmpty(CVString::FromWide(nullptr));
    ExpectEmpty(CVUnicodeString(static_cast<const char*>(nullptr)));

    CVUnicodeString w(u"seed");
    w.AssignUtf8("", npos);
    ExpectEmpty(w);
    w = u"seed";
    w.AssignUtf8(nullptr);
    ExpectEmpty(w);
}

TEST(CVString, CopiesAreDeepAndMovesHandOver)
{
    CVString a("hello");
    CVString b(a);
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_EQ(a, b);
    const char* buffer = a.Data();
    CVString c(std::move(a));
    EXPECT_EQ(c.Data(), buffer);
    ExpectEmpty(a);
    b = std::move(c);
    EXPECT_EQ(b.Data(), buffer);
    ExpectEmpty(c);
    EXPECT_EQ(b.Data()[b.Length()], '\0');
}

TEST(CVString, FailedAllocationLeavesTheStringEmpty)
{
    // A length no allocator can satisfy: the copy never reads past "abc".
    const char text[] = "abc";
    CVString s("old");
    s.Assign(text, uint64_t{1} << 45);
    ExpectEmpty(s);
    s.Assign(text, CVString::npos);
    ExpectEmpty(s);

    CVUnicodeString w(u"old");
    w.Assign(u"xyz", uint64_t{1} << 45);
    ExpectEmpty(w);
}

TEST(CVString, TextInsideOwnBufferIsCopiedBeforeFree)
{
    CVString s("abcdef");
    s.Assign(s.Data() + 2, 3);
    EXPECT_EQ(s, "cde");
    s = s.CStr();
    EXPECT_EQ(s, "cde");
    s.Assign(s);
    EXPECT_EQ(s, "cde");
    s.Append(s);
    EXPECT_EQ(s, "cdecde");
    s.Append(s.Data() + 4);
    EXPECT_EQ(s, "cdecdede");
    CVString& alias = s;
    s = alias;
    EXPECT_EQ(s, "cdecdede");
    s.Format("[%s|%s]", s.CStr(), s);
    EXPECT_EQ(s, "[cdecdede|cdecdede]");
    s.Format(s);
    EXPECT_EQ(s, "[cdecdede|cdecdede]");

    CVUnicodeString w(u"uvwxyz");
    w.Assign(w.Data() + 1, 2);
    EXPECT_EQ(w, u"vw");
    w.Append(w);
    EXPECT_EQ(w, u"vwvw");
    w.Append(w.Data() + 3);
    EXPECT_EQ(w, u"vwvww");
    w = w.Data() + 4;
    EXPECT_EQ(w, u"w");
    w.Format(u"%s%s", w, w.CStr());
    EXPECT_EQ(w, u"ww");
}

TEST(CVString, AppendAndConcatenation)
{
    CVString s("ab");
    s.Append(CVString());
    s.Append(static_cast<const char*>(nullptr));
    s.Append("");
    EXPECT_EQ(s, "ab");
    s.Append("cd");
    EXPECT_EQ(s, "abcd");
    EXPECT_EQ(s + "ef", "abcdef");
    EXPECT_EQ(s + static_cast<const char*>(nullptr), "abcd");
    EXPECT_EQ(CVString() + CVString("x"), "x");
    EXPECT_EQ(CVUnicodeString(u"a") + CVUnicodeString(u"b"), u"ab");

    // Lengths, not terminators, say how much is appended.
    CVString bytes("a\0b", 3);
    bytes.Append(bytes);
    EXPECT_EQ(bytes, CVString("a\0ba\0b", 6));
    CVUnicodeString units(u"x\0y", 3);
    units.Append(units);
    EXPECT_EQ(units, CVUnicodeString(u"x\0yx\0y", 6));
}

TEST(CVString, SubstrAndCharAt)
{
    struct Case {
        uint64_t position;
        uint64_t count;
        const char* expected;
    };
    const Case cases[] = {
        {2, npos, "cdef"}, {4, 10, "ef"}, {0, npos, "abcdef"}, {0, 2, "ab"}, {6, 1, ""}, {npos, 3, ""}, {5, npos, "f"},
    };
    const CVString s("abcdef");
    const CVUnicodeString w(u"abcdef");
    for (const Case& c : cases) {
        EXPECT_EQ(s.Substr(c.position, c.count), c.expected) << c.position << "," << c.count;
        EXPECT_EQ(w.Substr(c.position, c.count), CVUnicodeString(c.expected)) << c.position << "," << c.count;
    }
    EXPECT_EQ(s.CharAt(0), 'a');
    EXPECT_EQ(s.CharAt(5), 'f');
    EXPECT_EQ(s.CharAt(6), '\0');
    EXPECT_EQ(s.CharAt(npos), '\0');
    EXPECT_EQ(CVString().CharAt(0), '\0');
}

TEST(CVString, Find)
{
    struct Case {
        const char* text;
        const char* pattern;
        uint64_t start;
        uint64_t expected;
        uint64_t expectedNoCase;
    };
    const Case cases[] = {
        {"abc", "", 0, 0, 0},           {"abc", "", 2, 2, 2},
        {"abc", "", 3, npos, npos},     {"abc", "c", 3, npos, npos},
        {"abc", "c", 2, 2, 2},          {"abcbc", "bc", 1, 1, 1},
        {"abcbc", "bc", 2, 3, 3},       {"abcbc", "bc", 4, npos, npos},
        {"abc", "abcd", 0, npos, npos}, {"", "", 0, npos, npos},
        {"", "a", 0, npos, npos},       {"xabc", "ABC", 0, npos, 1},
        {"xABC", "abc", 0, npos, 1},    {"a\xC4x", "\xE4X", 0, npos, npos}, // only ASCII letters fold
        {"abc", "a", npos, npos, npos},
    };
    for (const Case& c : cases) {
        const CVString text(c.text);
        EXPECT_EQ(text.Find(c.pattern, c.start), c.expected) << c.text << " / " << c.pattern << " @" << c.start;
        EXPECT_EQ(text.FindNoCase(c.pattern, c.start), c.expectedNoCase)
            << c.text << " / " << c.pattern << " @" << c.start;
        const CVUnicodeString wide(c.text);
        EXPECT_EQ(wide.Find(CVUnicodeString(c.pattern), c.start), c.expected)
            << c.text << " / " << c.pattern << " @" << c.start;
    }
}

TEST(CVUnicodeString, FindNoCaseAndReverseFind)
{
    EXPECT_EQ(CVUnicodeString(u"xabc").FindNoCase(u"ABC"), 1u);
    EXPECT_EQ(CVUnicodeString(u"xabcABC").FindNoCase(u"Abc"), 1u);
    EXPECT_EQ(CVUnicodeString().FindNoCase(u""), npos);
    EXPECT_EQ(CVUnicodeString().FindNoCase(u"a"), npos);
    EXPECT_EQ(CVUnicodeString(u"\u00C4").FindNoCase(u"\u00E4"), npos);

    EXPECT_EQ(CVUnicodeString(u"C:\\a\\b").ReverseFind(u"\\"), 4u);
    EXPECT_EQ(CVUnicodeString(u"/a/b/").ReverseFind(u"/"), 4u);
    EXPECT_EQ(CVUnicodeString(u"abab").ReverseFind(u"ab"), 2u);
    EXPECT_EQ(CVUnicodeString(u"abab").ReverseFind(u"abab"), 0u);
    EXPECT_EQ(CVUnicodeString(u"ab").ReverseFind(u"abc"), npos);
    EXPECT_EQ(CVUnicodeString(u"ab").ReverseFind(u"x"), npos);
    EXPECT_EQ(CVUnicodeString(u"aB").ReverseFind(u"b"), npos);
}

TEST(CVString, Replace)
{
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"aabb", "ab", "", "ab"},  {"a.b.c", ".", "::", "a::b::c"},
        {"abc", "x", "y", "abc"},     {"abc", "", "y", "abc"},   {"", "a", "b", ""},
        {"abab", "ab", "ba", "baba"}, {"aaaa", "aa", "a", "aa"}, {"say \"hi\"", "\"", "'", "say 'hi'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVString(c.text).Replace(c.pattern, c.replacement), c.expected) << c.text;
        EXPECT_EQ(CVUnicodeString(c.text).Replace(CVUnicodeString(c.pattern), CVUnicodeString(c.replacement)),
                  CVUnicodeString(c.expected))
            << c.text;
    }
}

TEST(CVString, ReplaceOopTag)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Lib[oop]Name", "LibName"},
        {"[OOP]Lib", "Lib"},
        {"Lib[Oop][oOP]", "Lib"},
        {"Lib[OOP", "Lib[OOP"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CVString(text).ReplaceOopTag(""), expected) << text;
    EXPECT_EQ(CVString("a[OOP]b").ReplaceOopTag("-"), "a-b");
}

TEST(CVString, AsciiCaseMapping)
{
    EXPECT_EQ(CVString("ABC xyz").ToLower(), "abc xyz");
    EXPECT_EQ(CVString("ABC xyz").ToUpper(), "ABC XYZ");
    EXPECT_EQ(CVString("\xC4\xE4@[`{").ToLower(), "\xC4\xE4@[`{");
    EXPECT_EQ(CVString("\xC4\xE4@[`{").ToUpper(), "\xC4\xE4@[`{");
}

TEST(CVString, NumbersToText)
{
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, "1.500000"},
        {0.0, "0.000000"},
        {-2.25, "-2.250000"},
        {1e30, "1000000000000000019884624838656.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVString().FromDouble(c.value), c.expected) << c.value;

    // Nothing is cut, even far beyond the format limit.
    const CVString huge = CVString().FromDouble(1e300);
    EXPECT_EQ(huge.Length(), 308);
    EXPECT_EQ(huge.Substr(0, 4), "1000");
    EXPECT_EQ(huge.Substr(301), ".000000");

    EXPECT_EQ(CVString().FromUInt(0), "0");
    EXPECT_EQ(CVString().FromUInt(4294967295u), "4294967295");
    EXPECT_EQ(CVUnicodeString().FromUInt(4294967295u), u"4294967295");
}

TEST(CVString, SplitString)
{
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {";a;;b;", ";", {"a", "b"}},
        {"a;;b;", ";", {"a", "b"}},
        {"", ";", {}},
        {";", ";", {}},
        {";;;", ";", {}},
        {"abc", ";", {"abc"}},
        {"a--b---c", "--", {"a", "b", "-c"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const CVString& piece : SplitString(c.text, c.delimiter)) {
            EXPECT_FALSE(piece.IsEmpty());
            got.emplace_back(piece.CStr());
        }
        EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
    }
}

TEST(CVString, TrimString)
{
    const std::pair<const char*, const char*> cases[] = {
        {" \tx y \r\n", "x y"}, {"x", "x"},         {"", ""},
        {"\n\n", ""},           {"\vx\f", "\vx\f"}, // only blank, tab, line feed and carriage return
        {"  a\tb  ", "a\tb"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TrimString(text), expected) << '"' << text << '"';
}

TEST(CVString, ContainerOrderIsLongestFirst)
{
    const std::set<CVString> narrow{"bb", "a", "ccc", "ab", ""};
    std::vector<std::string> order;
    for (const CVString& s : narrow)
        order.emplace_back(s.CStr());
    EXPECT_EQ(order, (std::vector<std::string>{"ccc", "ab", "bb", "a", ""}));

    const std::set<CVUnicodeString> wide{u"bb", u"a", u"ccc", u"ab"};
    std::vector<CVUnicodeString> wideOrder(wide.begin(), wide.end());
    ASSERT_EQ(wideOrder.size(), 4u);
    EXPECT_EQ(wideOrder[0], u"ccc");
    EXPECT_EQ(wideOrder[1], u"ab");
    EXPECT_EQ(wideOrder[2], u"bb");
    EXPECT_EQ(wideOrder[3], u"a");

    // Units compare unsigned: a byte from 0x80 up sorts after ASCII, a high
    // UTF-16 unit after a low one.
    EXPECT_TRUE(CVString("a") < CVString("\xC4"));
    EXPECT_FALSE(CVString("\xC4") < CVString("a"));
    EXPECT_TRUE(CVUnicodeString(u"a") < CVUnicodeString(u"\xFF21"));
    EXPECT_FALSE(CVString() < CVString());

    // An embedded NUL does not end the comparison, so order agrees with
    // equality.
    const CVString x("a\0b", 3);
    const CVString y("a\0c", 3);
    EXPECT_FALSE(x == y);
    EXPECT_TRUE(x < y);
    EXPECT_FALSE(y < x);
}

TEST(CVString, PathSeparator)
{
    EXPECT_EQ(PathSeparatorA(), "/");
    EXPECT_EQ(PathSeparatorW(), u"/");
    EXPECT_EQ(&PathSeparatorW(), &PathSeparatorW());
    EXPECT_EQ(kPathSeparatorChar, '/');
    EXPECT_EQ(kPathSeparatorCharW, u'/');
}

} // namespace
