// The plain-form reader of the cache file against expat: whatever it takes
// it must report exactly as expat does, and it must leave to expat every
// document it cannot be sure of.
#include "SimpleXml.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OFX::Host::Detail::SimpleXml;

// One line per start ("<name a=v ...") and end ("</name"): what the cache
// reader sees.
std::vector<std::string> PlainEvents(const SimpleXml& xml)
{
    std::vector<std::string> out;
    for (const SimpleXml::Event& e : xml.events()) {
        std::string line = (e.isEnd ? "</" : "<") + std::string(e.name);
        const OFX::Host::XmlAttributes attributes = xml.attributes(e);
        for (size_t i = 0; i < attributes.size(); ++i) {
            line += " " + std::string(attributes[i].name) + "=" + std::string(attributes[i].value);
        }
        out.push_back(line);
    }
    return out;
}

// Expat's events in 1000-byte pieces, or false when it finds an error.
bool ExpatEvents(const std::string& text, std::vector<std::string>& out)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &out);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char* name, const XML_Char** attributes) {
            std::string line = std::string("<") + name;
            for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
                line += std::string(" ") + a[0] + "=" + a[1];
            }
            static_cast<std::vector<std::string>*>(user)->push_back(line);
        },
        [](void* user, const XML_Char* name) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::string("</") + name);
        });
    bool ok = true;
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(1000, text.size() - at);
        if (XML_Parse(parser, text.data() + at, static_cast<int>(n), at + n == text.size()) == XML_STATUS_ERROR) {
            ok = false;
            break;
        }
        at += n;
    } while (at < text.size());
    XML_ParserFree(parser);
    return ok;
}

const std::string kCanonical = "<cache version=\"V\">\n"
                               "<bundle>\n"
                               "  <binary bundle_path=\"/p/A.ofx.bundle\" path=\"/p/A.ofx\" mtime=\"-5\" size=\"7\" />\n"
                               "  <plugin name=\"com.a\" index=\"0\" api=\"OfxImageEffectPluginAPI\" api_version=\"1\" "
                               "major_version=\"1\" minor_version=\"0\" >\n"
                               "    <apiproperties>\n"
                               "      <property name=\"OfxPropLabel\" type=\"string\" dimension=\"1\" >\n"
                               "        <value index=\"0\" value=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;\" />\n"
                               "      </property>\n"
                               "    </apiproperties>\n"
                               "  </plugin>\n"
                               "</bundle>\n"
                               "</cache>\n";

TEST(SimpleXml, TakesWhatTheWriterProducesAndReportsItAsExpatDoes)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"cache file", kCanonical},
        {"line-end and tab references", "<a v=\"x&#10;y&#13;z&#9;w\"/>"},
        {"UTF-8 of two, three and four bytes", "<a v=\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd\"/>"},
        {"blanks around = and before >", "<a  v = \"1\"   w=\"2\" ></a >\n\n"},
        {"raw > and apostrophe in a value", "<a v=\"x>y'z\"/>"},
        {"empty root", "<cache/>"},
        {"empty value", "<a v=\"\"></a>"},
        {"white space before the root", " \r\n\t<a/>"},
        {"long values with references and UTF-8 past the first eight bytes",
         "<a v=\"abcdefghijklmnopq&amp;rstuvwxyz0123456789\" w=\"abcdefghij\xc3\xa9klmnopqrstuvw>'\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleXml xml;
        ASSERT_TRUE(xml.parse(c.text));
        std::vector<std::string> expat;
        ASSERT_TRUE(ExpatEvents(c.text, expat));
        EXPECT_EQ(PlainEvents(xml), expat);
    }
}

TEST(SimpleXml, LeavesEverythingElseToExpat)
{
    const char* const cases[] = {
        "",
        "   ",
        "<?xml version=\"1.0\"?><a/>",
        "\xef\xbb\xbf<a/>",        // byte-order mark
        "<!DOCTYPE a><a/>",
        "<a><!-- note --></a>",
        "<a><![CDATA[x]]></a>",
        "<a>text</a>",
        "<a v='1'/>",
        "<a v=\"1\"w=\"2\"/>",     // no blank between attributes
        "<a v=\"1\" v=\"2\"/>",    // duplicate attribute
        "<a v=\"x&eacute;\"/>",    // entity expat does not know
        "<a v=\"&#65;\"/>",        // a reference the writer never writes
        "<a v=\"a\tb\"/>",         // expat turns a raw tab into a blank
        "<a v=\"a\nb\"/>",
        "<a v=\"a\x01\"/>",
        "<a v=\"a\x7f\"/>",
        "<a v=\"abcdefghijklmnop\x01qrstuvwx\"/>",
        "<a v=\"abcdefghij\x7fklmnopqrstuvwx\"/>",
        "<a v=\"abcdefghijklmnopqrstuvwx<yz\"/>",
        "<a v=\"abcdefghijklmnopqrstuvwx&yz;\"/>",
        "<a v=\"abcdefghijklmnopqrstuvwx\xff\"/>",
        "<a v=\"<\"/>",
        "<a v=\"\xc3\"/>",         // cut sequence
        "<a v=\"\xc0\xaf\"/>",     // overlong
        "<a v=\"\xed\xa0\x80\"/>", // surrogate
        "<a v=\"\xef\xbf\xbe\"/>", // U+FFFE
        "<a v=\"\xf4\x90\x80\x80\"/>",
        "<a xmlns=\"u\"/>",
        "<x:a/>",
        "<a></b>",
        "<a>",
        "<a/><b/>",                // second root
        "<a/>junk",
        "<a v=\"1\"",
        "<1a/>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        SimpleXml xml;
        EXPECT_FALSE(xml.parse(text));
    }
}

} // namespace
