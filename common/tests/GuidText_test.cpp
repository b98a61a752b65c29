// The identifier text helpers of the binary interfaces.
#include "modulon/interfaces/GuidText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The last two groups of the text fill the eight-byte array in reading order: A344 gives 0xA3,
// 0x44.
constexpr GUID kSample = {0xD416E74F, 0x7EED, 0x470F, {0xA3, 0x44, 0x93, 0xBC, 0x7A, 0x1C, 0x36, 0x6B}};

TEST(GuidText, ParsesEitherCaseAndFormatsUpperCase)
{
    GUID parsed{};
    ASSERT_TRUE(ParseGuidText("{D416E74F-7EED-470f-A344-93BC7A1C366B}", parsed));
    EXPECT_TRUE(parsed == kSample);
    GUID wide{};
    // The wide overload is given lower-case digits and must arrive at the same value.
    ASSERT_TRUE(ParseGuidText(u"{d416e74f-7eed-470f-a344-93bc7a1c366b}", wide));
    EXPECT_TRUE(wide == kSample);

    // kGuidTextLength leaves out the terminator: 32 digits, four dashes and two braces make 38
    // characters, so the buffer needs one more.
    char text[kGuidTextLength + 1];
    FormatGuidText(kSample, text);
    EXPECT_STREQ(text, "{D416E74F-7EED-470F-A344-93BC7A1C366B}");
    char16_t wideText[kGuidTextLength + 1];
    FormatGuidText(IID_IUnknown, wideText);
    EXPECT_EQ(std::u16string(wideText), u"{00000000-0000-0000-C000-000000000046}");

    // Round trip of extreme values.
    const GUID ones = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    FormatGuidText(ones, text);
    GUID back{};
    ASSERT_TRUE(ParseGuidText(text, back));
    EXPECT_TRUE(back == ones);

    // The parser must stay usable in constant expressions; if it stops being so, the build breaks
    // here and no test has to run.
    static_assert([] {
        GUID g{};
        return ParseGuidText("{00000000-0000-0000-C000-000000000046}", g) && g.Data4[0] == 0xC0 && g.Data4[7] == 0x46;
    }());
}

TEST(GuidText, RefusesMalformedText)
{
    // Several of these have the full 38 characters, so the length alone cannot refuse them; the
    // position of the dashes and each digit have to be checked too. A sign or a space in a digit's
    // place, which common number readers skip or accept, is refused.
    const char* const cases[] = {
        "",
        "D416E74F-7EED-470F-A344-93BC7A1C366B",    // no braces
        "{D416E74F-7EED-470F-A344-93BC7A1C366B",   // no closing brace
        "{D416E74F-7EED-470F-A344-93BC7A1C366B}}", // one character too many
        "{D416E74F-7EED-470F-A344-93BC7A1C366}",   // one digit short
        "{D416E74F7EED-470F-A344-93BC7A1C366B0}",  // dash moved
        "{D416E74F-7EED-470F-A34493BC-7A1C366B}",
        "{D416E74G-7EED-470F-A344-93BC7A1C366B}", // not a hexadecimal digit
        "{+416E74F-7EED-470F-A344-93BC7A1C366B}",
        "{ 416E74F-7EED-470F-A344-93BC7A1C366B}",
        "(D416E74F-7EED-470F-A344-93BC7A1C366B)",
        "{D416E74F-7EED-470F-A344-93BC7A1C366B} ",
    };
    for (const char* text : cases) {
        // A refused text must leave the output as it was, so it starts with a known value.
        GUID out = kSample;
        EXPECT_FALSE(ParseGuidText(text, out)) << text;
        EXPECT_TRUE(out == kSample) << text;
    }
    GUID out = kSample;
    // The length is a correct 38 and only the NUL in a digit's place is wrong.
    const std::string withNul("{D416E74F-7EED-470F-A344-93BC7A1C36\0B}", 38);
    EXPECT_FALSE(ParseGuidText(withNul, out));
    // U+0660 is a decimal digit in Unicode but not a hexadecimal digit here.
    EXPECT_FALSE(ParseGuidText(u"{D416E74F-7EED-470F-A344-93BC7A1C366\u0660}", out));
}

} // namespace
