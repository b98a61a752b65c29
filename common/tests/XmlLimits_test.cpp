// The limits every XML reader of the common layer holds to, whatever the
// text: nesting (hostile constructs included, read on a small stack), size,
// nodes and attributes; and numeric character references read as their
// characters in every encoding.
#include "common/InstallationStatus.h"
#include "common/SkuRecord.h"
#include "common/XmlFile.h"
#include "common/XmlPrescan.h"
#include "common/tests/CatalogueTestSupport.h"
#include "tests/support/HostileXml.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using corvane::testing::HostileXmlCase;
using corvane::testing::XmlFrame;
using corvane::testing::catalogue::Narrow;
using corvane::testing::catalogue::TempFolder;
using corvane::testing::catalogue::WidePath;

namespace {

const Common::XmlKind* const kKinds[] = {&Common::kCatalogueXml,   &Common::kInstallationStatusXml,
                                         &Common::kLanguageXml,    &Common::kPresetXml,
                                         &Common::kServerReplyXml, &Common::kUpdateFeedXml};

const XmlFrame kPlainFrame{"<r>", 1, "<a>", "</a>", "</r>"};
const XmlFrame kCatalogueFrame{"<product><sku ID=\"CVX-DEEP\"/><installFiles>", 2, "<directory fileName=\"d\">",
                               "</directory>", "</installFiles></product>"};
const XmlFrame kStatusFrame{"<install><products><sku ID=\"CVX-DEEP\"/></products><installFiles>", 2,
                            "<directory fileName=\"d\" ref=\"1\">", "</directory>", "</installFiles></install>"};

// Whether the case hides its nesting from the way the kind reads this text:
// the lead-byte tricks are ill-formed UTF-8, which a preset file reads byte
// for byte (and so sees no nesting behind them at all).
bool Applies(const HostileXmlCase& c, const Common::XmlKind& kind)
{
    return !c.needsUtf8 || kind.encoding != Common::XmlEncoding::Utf8OrBytes;
}

Common::XmlStatus Expected(const HostileXmlCase& c)
{
    return c.depth > Common::kMaxXmlDepth ? Common::XmlStatus::kTooDeep : Common::XmlStatus::kParsed;
}

Common::XmlStatus ParseStream(TiXmlDocument& document, std::string text, const Common::XmlKind& kind)
{
    std::FILE* stream = fmemopen(text.data(), text.size(), "rb");
    const Common::XmlStatus status = Common::ParseXmlFile(document, stream, kind);
    if (stream)
        std::fclose(stream);
    return status;
}

size_t TreeDepth(const TiXmlNode& root)
{
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, child->ToElement() ? depth + 1 : depth);
    }
    return deepest;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : corvane::testing::ReadFile(path)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

} // namespace

// The table's depths are the parser's own: the prescan finds each, and so
// does the tree the parser builds (read here where it cannot overflow).
TEST(XmlPrescan, FindsTheNestingTheParserBuilds)
{
    for (const HostileXmlCase& c : corvane::testing::HostileXmlCases(kPlainFrame)) {
        if (c.depth > Common::kMaxXmlDepth + 1)
            continue;
        TiXmlDocument document;
        std::string padded = c.text + std::string(Common::kXmlParserPadding, '\0');
        document.Parse(padded.c_str());
        EXPECT_FALSE(document.Error()) << c.name << ": " << document.ErrorDesc();
        EXPECT_EQ(TreeDepth(document), c.depth) << c.name;
        constexpr Common::XmlLimits unlimited{SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
        EXPECT_EQ(Common::PrescanXml(c.text, Common::ParserEncoding::kDetect, unlimited).depth, c.depth) << c.name;
    }
}

// Every entry of the common layer, each kind, each hostile case, on a
// thread with a small stack: nesting past the limit is refused before the
// parser sees it, nesting up to it is read.
TEST(XmlReaders, NestingIsBoundedThroughEveryEntry)
{
    const TempFolder folder;
    const std::string path = (folder.path() / "hostile.xml").string();
    for (const Common::XmlKind* kind : kKinds) {
        for (const HostileXmlCase& c : corvane::testing::HostileXmlCases(kPlainFrame)) {
            const std::string what = std::string(kind->name) + ", " + c.name;
            corvane::testing::WriteFile(path, c.text);
            corvane::testing::RunOnSmallStack([&] {
                TiXmlDocument document;
                const Common::XmlStatus fromText = Common::ParseXmlText(document, c.text, *kind);
                const Common::XmlStatus fromStream = ParseStream(document, c.text, *kind);
                const Common::XmlStatus fromFile = Common::LoadXmlFile(document, path.c_str(), *kind);
                if (!Applies(c, *kind))
                    return;
                EXPECT_EQ(fromText, Expected(c)) << what;
                EXPECT_EQ(fromStream, Expected(c)) << what;
                EXPECT_EQ(fromFile, Expected(c)) << what;
            });
        }
        for (const HostileXmlCase& c : corvane::testing::ShallowXmlCases(kPlainFrame)) {
            TiXmlDocument document;
            EXPECT_EQ(Common::ParseXmlText(document, c.text, *kind), Common::XmlStatus::kParsed)
                << kind->name << ", " << c.name;
        }
    }
}

TEST(XmlReaders, CatalogueAndStatusReadersRefuseHostileNesting)
{
    const TempFolder folder;
    const std::string path = (folder.path() / "hostile.xml").string();
    for (const HostileXmlCase& c : corvane::testing::HostileXmlCases(kCatalogueFrame)) {
        corvane::testing::WriteFile(path, c.text);
        corvane::testing::RunOnSmallStack([&] {
            SkuRecord record;
            Common::XmlStatus status = Common::XmlStatus::kParsed;
            LoadSkuFile(record, WidePath(path), &status);
            EXPECT_EQ(status, Expected(c)) << c.name;
            // A refused catalogue is no product; one at the limit is read,
            // its tree down to the last level.
            const bool framed = c.text.find("CVX-DEEP") != std::string::npos;
            EXPECT_EQ(Narrow(record.id), framed && c.depth <= Common::kMaxXmlDepth ? "CVX-DEEP" : "") << c.name;
        });
    }
    for (const HostileXmlCase& c : corvane::testing::HostileXmlCases(kStatusFrame)) {
        corvane::testing::WriteFile(path, c.text);
        corvane::testing::RunOnSmallStack([&] {
            InstallationStatus status;
            Common::XmlStatus outcome = Common::XmlStatus::kParsed;
            EXPECT_TRUE(ReadInstallationStatus(status, WidePath(path), &outcome));
            EXPECT_EQ(outcome, Expected(c)) << c.name;
            const bool framed = c.text.find("CVX-DEEP") != std::string::npos;
            EXPECT_EQ(status.products.size(), framed && c.depth <= Common::kMaxXmlDepth ? 1u : 0u) << c.name;
        });
    }
}

// Texts too large, with too many nodes, too many attributes in all or on one
// element: each refused before the parser builds anything, with one
// diagnostic line naming the kind and the limit; one unit less is read.
TEST(XmlReaders, TextsPastTheirKindsLimitsAreRefusedWithOneLine)
{
    const TempFolder folder;
    const std::string log = (folder.path() / "diagnostics.log").string();
    const corvane::testing::ScopedEnv diagnostics("CORVANE_DIAGNOSTICS", log);
    using corvane::testing::hostilexml::Repeat;
    const auto attributes = [](size_t count) {
        std::string text = "<e";
        for (size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=''";
        return text + "/>";
    };
    size_t refusals = 0;
    for (const Common::XmlKind* kind : kKinds) {
        const Common::XmlLimits& limits = kind->limits;
        const size_t perElement = limits.maxAttributesPerElement;
        const size_t elements = limits.maxAttributes / perElement; // each with perElement attributes
        const std::string full = Repeat(attributes(perElement), elements);
        const std::string rest = attributes(limits.maxAttributes - elements * perElement);
        const struct {
            std::string text;
            Common::XmlStatus refused;
            std::string within;
        } cases[] = {
            {"<r>" + std::string(limits.maxBytes - 6, ' ') + "</r>", Common::XmlStatus::kTooLarge,
             "<r>" + std::string(limits.maxBytes - 7, ' ') + "</r>"},
            {"<r>" + Repeat("<a/>", limits.maxNodes) + "</r>", Common::XmlStatus::kTooManyNodes,
             "<r>" + Repeat("<a/>", limits.maxNodes - 1) + "</r>"},
            {"<r>" + attributes(perElement + 1) + "</r>", Common::XmlStatus::kTooManyAttributesOnOneElement,
             "<r>" + attributes(perElement) + "</r>"},
            {"<r>" + full + rest + "<e b=''/></r>", Common::XmlStatus::kTooManyAttributes,
             "<r>" + full + rest + "</r>"},
        };
        for (const auto& c : cases) {
            TiXmlDocument document;
            EXPECT_EQ(Common::ParseXmlText(document, c.text, *kind), c.refused) << kind->name;
            EXPECT_EQ(document.FirstChild(), nullptr);
            ++refusals;
            const std::vector<std::string> lines = ReadLines(log);
            ASSERT_EQ(lines.size(), refusals) << kind->name;
            EXPECT_NE(lines.back().find(std::string("xml: ") + kind->name + " refused: "), std::string::npos)
                << lines.back();
            EXPECT_NE(lines.back().find(Common::DescribeXmlRefusal(c.refused, limits)), std::string::npos)
                << lines.back();
            EXPECT_EQ(Common::ParseXmlText(document, c.within, *kind), Common::XmlStatus::kParsed) << kind->name;
        }
    }
    // A file too large is refused without being read, and names itself.
    const std::string path = (folder.path() / "large.xml").string();
    corvane::testing::WriteFile(path, "<r>" + std::string(Common::kCatalogueXml.limits.maxBytes, ' ') + "</r>");
    SkuRecord record;
    Common::XmlStatus status = Common::XmlStatus::kParsed;
    LoadSkuFile(record, WidePath(path), &status);
    EXPECT_EQ(status, Common::XmlStatus::kTooLarge);
    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(lines.size(), refusals + 1);
    EXPECT_NE(lines.back().find("catalogue " + path + " refused: larger than"), std::string::npos) << lines.back();
    // A text that is only not XML, or no file at all, says nothing.
    TiXmlDocument document;
    EXPECT_EQ(Common::ParseXmlText(document, "<r>", Common::kCatalogueXml), Common::XmlStatus::kNotXml);
    EXPECT_EQ(Common::LoadXmlFile(document, (folder.path() / "none.xml").c_str(), Common::kCatalogueXml),
              Common::XmlStatus::kUnreadable);
    EXPECT_EQ(ReadLines(log).size(), refusals + 1);
}

// A numeric character reference reads as its character's UTF-8 bytes in
// every kind, with or without a declaration, whatever the declaration says,
// in attribute values and in text; a number that names no character reads
// as U+FFFD.
TEST(XmlReaders, CharacterReferencesKeepTheirCharacter)
{
    const std::string expected = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBD <";
    const std::string references = "caf&#233; &#x20AC; &#128512; &#xD800; &#1114112; &#60;";
    const std::string declarations[] = {
        "",
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
    };
    for (const Common::XmlKind* kind : kKinds) {
        // Preset files that are not UTF-8 (a stray byte in another name) are
        // read byte for byte.
        std::vector<std::string> strays = {""};
        if (kind->encoding == Common::XmlEncoding::Utf8OrBytes)
            strays.push_back("\xE9");
        for (const std::string& declaration : declarations) {
            for (const std::string& stray : strays) {
                const std::string text =
                    declaration + "<r other='" + stray + "' n=\"" + references + "\">" + references + "</r>";
                TiXmlDocument document;
                ASSERT_EQ(Common::ParseXmlText(document, text, *kind), Common::XmlStatus::kParsed) << text;
                const TiXmlElement* root = document.FirstChildElement("r");
                ASSERT_NE(root, nullptr);
                EXPECT_EQ(std::string(root->Attribute("n")), expected) << kind->name << " " << text;
                EXPECT_EQ(std::string(root->GetText()), expected) << kind->name << " " << text;
                EXPECT_EQ(std::string(root->Attribute("other")), stray) << kind->name << " " << text;
            }
        }
    }
    // The references stay as they are where the parser does not read them:
    // in comments, CDATA and values without quotes.
    TiXmlDocument document;
    ASSERT_EQ(Common::ParseXmlText(document, "<r a=&#233;><!--&#233;--><![CDATA[&#233;]]></r>", Common::kCatalogueXml),
              Common::XmlStatus::kParsed);
    const TiXmlElement* root = document.FirstChildElement("r");
    EXPECT_STREQ(root->Attribute("a"), "&#233;");
    EXPECT_EQ(root->FirstChild()->ValueStr(), "&#233;");
    EXPECT_EQ(root->FirstChild()->NextSibling()->ValueStr(), "&#233;");
}

// The catalogue and status readers keep the character in their names: as
// UTF-16 in the wide members, as UTF-8 (the ANSI code page here) in the
// byte-for-byte ones.
TEST(XmlReaders, CatalogueAndStatusNamesKeepReferencedCharacters)
{
    const TempFolder folder;
    for (const std::string declaration : {"", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"}) {
        const std::string catalogue = (folder.path() / "CVX-REF.xml").string();
        corvane::testing::WriteFile(catalogue, declaration +
                                                   "<product><sku ID=\"CVX-REF\" name=\"Caf&#233; &#x20AC;\"/>"
                                                   "<families><family name=\"R&#233;sum&#xE9;\"><plugins>"
                                                   "<plugin name=\"Gl&#246;w\"/></plugins></family></families>"
                                                   "</product>");
        SkuRecord record;
        LoadSkuFile(record, WidePath(catalogue));
        EXPECT_EQ(record.name, CVUnicodeString(u"Caf\u00E9 \u20AC")) << declaration;
        ASSERT_EQ(record.familyPlugins.size(), 1u) << declaration;
        EXPECT_EQ(Narrow(record.familyPlugins.begin()->first), "R\xC3\xA9sum\xC3\xA9");
        EXPECT_EQ(Narrow(record.familyPlugins.begin()->second.front()), "Gl\xC3\xB6w");

        const std::string statusFile = (folder.path() / "InstallationStatusFile.xml").string();
        corvane::testing::WriteFile(statusFile, declaration +
                                                    "<install><products><sku ID=\"CVX-REF\" name=\"Caf&#233;\"/>"
                                                    "</products><installFiles><file fileName=\"&#xE9;.dll\" ref=\"1\"/>"
                                                    "</installFiles></install>");
        InstallationStatus status;
        ReadInstallationStatus(status, WidePath(statusFile));
        ASSERT_EQ(status.products.size(), 1u) << declaration;
        EXPECT_EQ(status.products[0].name, CVUnicodeString(u"Caf\u00E9"));
        ASSERT_EQ(status.installRoot.children.size(), 1u);
        EXPECT_EQ(status.installRoot.children.begin()->first, CVUnicodeString(u"\u00E9.dll"));
    }
}
