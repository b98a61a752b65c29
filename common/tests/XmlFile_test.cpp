#include "common/XmlFile.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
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
    EXPECT_EQ(Common::ParseXmlFile(document, stream, Common::kInstallationStatusXml), Common::XmlStatus::kParsed);
    std::fclose(stream);
    ASSERT_NE(document.FirstChildElement("install"), nullptr);

    EXPECT_EQ(Common::ParseXmlFile(document, nullptr, Common::kInstallationStatusXml), Common::XmlStatus::kUnreadable);
    EXPECT_EQ(document.FirstChildElement(), nullptr);
}

namespace {

bool ParseText(TiXmlDocument& document, std::string text)
{
    std::FILE* stream = fmemopen(text.data(), text.size(), "rb");
    if (!stream)
        return false;
    const bool parsed = Common::ParseXmlFile(document, stream, Common::kCatalogueXml) == Common::XmlStatus::kParsed;
    std::fclose(stream);
    return parsed;
}

bool ParseString(TiXmlDocument& document, std::string_view text, const Common::XmlKind& kind = Common::kCatalogueXml)
{
    return Common::ParseXmlText(document, text, kind) == Common::XmlStatus::kParsed;
}

// A kind that reads as the given encoding, with the catalogue's limits.
Common::XmlKind KindReading(Common::XmlEncoding encoding)
{
    Common::XmlKind kind = Common::kCatalogueXml;
    kind.encoding = encoding;
    return kind;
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

namespace {

// A text placed so that its terminating NULs (one, or as many as asked)
// are the last readable bytes: the next page faults on any read.
class GuardedText {
public:
    explicit GuardedText(const std::string& text, size_t nuls = 1)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pages = (text.size() + nuls + page - 1) / page + 1;
        size = pages * page;
        void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        base = static_cast<char*>(mapping);
        mprotect(base + size - page, page, PROT_NONE);
        start = base + size - page - (text.size() + nuls);
        std::memcpy(start, text.data(), text.size());
        std::memset(start + text.size(), 0, nuls);
        length = text.size();
    }
    ~GuardedText()
    {
        if (base)
            munmap(base, size);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    const char* Data() const { return start; }
    std::string_view View() const { return {start, length}; }

private:
    char* base = nullptr;
    char* start = nullptr;
    size_t pages = 0;
    size_t size = 0;
    size_t length = 0;
};

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(XML_LEAD_BYTES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kLeadByteInputs[] = {"status-unfinished-attribute.xml", "found-1.xml", "found-2.xml", "found-3.xml",
                                       "found-4.xml"};

} // namespace

// The parser steps over a character by its lead byte alone: a text that
// ends in a lead byte sends it past the NUL. Shown on the parser itself,
// deterministically, with a guard page in place of the heap's neighbours.
TEST(ParseXmlTextDeathTest, TheParserAloneReadsPastTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::string input : {"<install><sku ID=\"CVXM-\xE7\xE7\xE7\xE7", "<a b='\xF4"}) {
        const GuardedText text(input);
        ASSERT_NE(text.Data(), nullptr);
        EXPECT_DEATH(
            {
                TiXmlDocument document;
                document.Parse(text.Data(), nullptr, TIXML_ENCODING_UTF8);
            },
            "");
        // The padding ParseXmlText gives its copy keeps the same parse
        // inside the buffer.
        const GuardedText padded(input, Common::kXmlParserPadding);
        TiXmlDocument document;
        document.Parse(padded.Data(), nullptr, TIXML_ENCODING_UTF8);
        EXPECT_TRUE(document.Error());
    }
}

TEST(ParseXmlTextTest, TextsEndingInLeadBytesAreReadWithinTheirBytes)
{
    for (const char* name : kLeadByteInputs) {
        const std::string input = ReadFixture(name);
        ASSERT_FALSE(input.empty()) << name;
        const GuardedText text(input);
        ASSERT_NE(text.Data(), nullptr);
        // Whether the text parses is beside the point (most do not); the
        // guard page catches any read past it.
        for (const auto encoding :
             {Common::XmlEncoding::Detect, Common::XmlEncoding::Utf8, Common::XmlEncoding::Utf8OrBytes}) {
            TiXmlDocument document;
            const bool parsed = ParseString(document, text.View(), KindReading(encoding));
            EXPECT_EQ(parsed, document.FirstChildElement() != nullptr) << name;
        }
        // The file path reads the same way.
        TiXmlDocument fromText;
        TiXmlDocument fromFile;
        EXPECT_EQ(ParseText(fromFile, input), ParseString(fromText, text.View())) << name;
    }
    // Every short tail of lead and continuation bytes, in an attribute, a
    // name and text.
    for (const std::string tail : {"\xC3", "\xE2\x82", "\xF0", "\xF4\xF4\xF4", "\xE7\xE7\xE7\xE7\xE7"}) {
        for (const std::string head :
             {"<a b=\"", "<a", "<a>", "<a><", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a c='"}) {
            const GuardedText text(head + tail);
            TiXmlDocument document;
            EXPECT_FALSE(ParseString(document, text.View()));
        }
    }
}

TEST(ParseXmlTextTest, ParsesLikeTheFileLoader)
{
    TiXmlDocument document;
    // Line ends come out as LF whatever the file used; the text stops at a NUL.
    const char text[] = "<a v='x\r\ny\rz\n'/>\0<b/>";
    ASSERT_TRUE(ParseString(document, std::string_view(text, sizeof text - 1)));
    ASSERT_NE(document.FirstChildElement("a"), nullptr);
    EXPECT_STREQ(document.FirstChildElement("a")->Attribute("v"), "x\ny\nz\n");
    EXPECT_EQ(document.FirstChildElement("b"), nullptr);

    EXPECT_EQ(Common::ParseXmlText(document, "", Common::kCatalogueXml), Common::XmlStatus::kUnreadable);
    EXPECT_EQ(Common::ParseXmlText(document, "<a><b></a>", Common::kCatalogueXml), Common::XmlStatus::kNotXml);
    EXPECT_EQ(document.FirstChildElement(), nullptr);
    EXPECT_EQ(Common::ParseXmlText(document, Nested(Common::kMaxXmlDepth + 1), Common::kCatalogueXml),
              Common::XmlStatus::kTooDeep);
}

TEST(ParseXmlTextTest, Utf8OrBytesKeepsEveryByteOfAnIllFormedText)
{
    const struct {
        std::string value; // an attribute's text as written
        std::string read;  // as read back
    } cases[] = {
        // A stray lead byte before an entity: read as UTF-8 it would take the "&"
        // with it and leave "lt;" as text.
        {"Wa\xF2m &lt;&amp;&gt; &quot;glow&quot;", "Wa\xF2m <&> \"glow\""},
        {"\xE9t\xE9", "\xE9t\xE9"},
        {"caf\xC3\xA9 &amp; cr\xC3\xA8me", "caf\xC3\xA9 & cr\xC3\xA8me"}, // well-formed: read as UTF-8
        {"&#x20AC;", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
            TiXmlDocument document;
            const std::string text = bom + "<?xml version=\"1.0\" ?><preset><effect Name='" + c.value + "'/></preset>";
            ASSERT_TRUE(ParseString(document, text, Common::kPresetXml)) << c.value;
            const TiXmlElement* effect = document.FirstChildElement("preset")->FirstChildElement("effect");
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(std::string(effect->Attribute("Name")), c.read) << c.value;
        }
    }
}

TEST(ParseXmlTextTest, DeclaredEntitiesAreNeverExpanded)
{
    // Ten levels of ten references each: a parser that expanded them would
    // build ten billion characters out of this one kilobyte.
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE product [\n <!ENTITY e0 \"0123456789\">\n";
    for (int level = 1; level <= 9; ++level) {
        text += " <!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&e" + std::to_string(level - 1) + ";";
        text += "\">\n";
    }
    text += "]>\n<product><sku ID=\"&e9;\" name=\"&e9;\" build=\"1.0.0.1\"/>&e9;</product>\n";
    for (const Common::XmlKind* kind : {&Common::kCatalogueXml, &Common::kInstallationStatusXml, &Common::kLanguageXml,
                                        &Common::kPresetXml, &Common::kServerReplyXml, &Common::kUpdateFeedXml}) {
        TiXmlDocument document;
        const Common::XmlStatus status = Common::ParseXmlText(document, text, *kind);
        EXPECT_TRUE(status == Common::XmlStatus::kParsed || status == Common::XmlStatus::kNotXml) << kind->name;
        TiXmlPrinter printer;
        document.Accept(&printer);
        EXPECT_LE(printer.Size(), 2 * text.size()) << kind->name;
    }
}
