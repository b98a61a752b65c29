#include "common/UrlEncode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlEncode, KeepsUnreservedBytesAndEscapesTheRest)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~@", "AZaz09-._~@"},
        {"a b/c", "a%20b%2Fc"},
        {"first+last@example.com", "first%2Blast@example.com"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"%&=?#", "%25%26%3D%3F%23"},
        {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const Case& c : cases) {
        const CVString encoded = UrlEncode(CVString(c.in.data(), c.in.size()));
        EXPECT_EQ(std::string(encoded.CStr(), encoded.Length()), c.out) << c.in;
    }
}

TEST(UrlEncode, LongTextIsNeverCut)
{
    const std::string text(2000, ' ');
    const CVString encoded = UrlEncode(CVString(text.data(), text.size()));
    EXPECT_EQ(encoded.Length(), 6000);
}

} // namespace
