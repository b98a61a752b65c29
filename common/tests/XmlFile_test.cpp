#include "common/XmlFile.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

TEST(ScanInt32Test, ReadsLikeALongOfThirtyTwoBits)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"42", 42},
        {" \t\n42", 42},
        {"+7", 7},
        {"-7", -7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"0x1F", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"-99999999999999999999999", 0},
        {"000000000000000000000000017", 17},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Common::ScanInt32(text), expected) << '"' << text << '"';
    EXPECT_EQ(Common::ScanInt32(nullptr), 0);
}

TEST(ParseXmlFileTest, ReadsStreamsWithoutADescriptor)
{
    std::string text = "<install><products><sku ID=\"M\"/></products></install>";
    std::FILE* stream = fmemopen(text.data(), text.size(), "rb");
    ASSERT_NE(stream, nullptr);
    TiXmlDocument document;
    EXPECT_TRUE(Common::ParseXmlFile(document, stream));
    std::fclose(stream);
    ASSERT_NE(document.FirstChildElement("install"), nullptr);

    EXPECT_FALSE(Common::ParseXmlFile(document, nullptr));
    EXPECT_EQ(document.FirstChildElement(), nullptr);
}

namespace {

bool ParseText(TiXmlDocument& document, std::string text)
{
    std::FILE* stream = fmemopen(text.data(), text.size(), "rb");
    if (!stream)
        return false;
    const bool parsed = Common::ParseXmlFile(document, stream);
    std::fclose(stream);
    return parsed;
}

std::string Nested(size_t depth, const std::string& inner = "")
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<directory fileName=\"a/>b\" ref='1>'>";
    text += inner;
    for (size_t i = 0; i < depth; ++i)
        text += "</directory>";
    return text;
}

} // namespace

// The parser and the tree readers recurse once per level, on a host's
// thread: a file nested deep enough would overflow its stack.
TEST(ParseXmlFileTest, RefusesDocumentsNestedTooDeep)
{
    TiXmlDocument document;
    EXPECT_FALSE(ParseText(document, "<install>" + Nested(200000) + "</install>"));
    EXPECT_EQ(document.FirstChildElement(), nullptr);
    EXPECT_FALSE(ParseText(document, Nested(Common::kMaxXmlDepth + 1)));

    // Exactly at the limit, with empty elements, comments, CDATA and
    // declarations that hold brackets, it still parses.
    const std::string inner = "<file fileName=\"x\"/><!-- <a> <b> --><![CDATA[<c><d>]]><e attr=\"/\"></e>";
    EXPECT_TRUE(ParseText(document, "<?xml version=\"1.0\"?><!DOCTYPE x>" + Nested(Common::kMaxXmlDepth - 1, inner)));
    EXPECT_NE(document.FirstChildElement("directory"), nullptr);
}
