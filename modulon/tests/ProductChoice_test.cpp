#include "modulon/ProductChoice.h"

#include "tests/fixtures/installation/InstallationFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <cstring>
#include <map>
#include <vector>
#include <string>

using namespace corvane::modulon;

namespace {

TEST(ProductChoice, Versions)
{
    const ProductVersion version = ToProductVersion(CVVersion::Parse("3.1.100123.0"));
    EXPECT_EQ(version.major, 3);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.build, 100123);

    const struct {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"2.0.0.5", "2.0.0.4", true}, {"2.0.0.4", "2.0.0.5", false}, {"2.0.0.4", "2.0.0.4", false},
        {"3.0.0.0", "2.9.9.9", true}, {"2.1", "2.0.9.9", true},      {"2.0.1.0", "2.0.0.9", true},
        {"", "0.0.0.0", false},       {"0.0.0.1", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGreaterVersion(CVVersion::Parse(c.a), CVVersion::Parse(c.b)), c.greater) << c.a << " > " << c.b;
}

TEST(ProductChoice, MaskBits)
{
    EXPECT_TRUE(IsMaskBitSet("6", 1));
    EXPECT_TRUE(IsMaskBitSet("6", 2));
    EXPECT_FALSE(IsMaskBitSet("6", 0));
    EXPECT_FALSE(IsMaskBitSet("6", 3));
    EXPECT_FALSE(IsMaskBitSet("6", 4000)); // beyond the mask
    EXPECT_TRUE(IsMaskBitSet("100000000", 32));
    EXPECT_FALSE(IsMaskBitSet("", 0));
    EXPECT_FALSE(IsMaskBitSet("zz", 0));
}

TEST(ProductChoice, TextBufferProtocol)
{
    const CVString name("Lettrix 9"); // nine bytes
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t size = 5;
    EXPECT_FALSE(CopyProductText(name, buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], '#');
    size = 9; // the NUL does not fit either
    EXPECT_FALSE(CopyProductText(name, buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(CopyProductText(name, buffer, &size));
    EXPECT_STREQ(buffer, "Lettrix 9");
    EXPECT_EQ(buffer[10], '#');

    std::memset(buffer, '#', sizeof buffer);
    size = 14;
    EXPECT_TRUE(CopyProductText(name, buffer, &size));
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::string(buffer, 15), std::string("Lettrix 9\0\0\0\0\0#", 15)); // NUL-filled to the size

    // Measured in the bytes of the UTF-8 form.
    size = 4;
    EXPECT_FALSE(CopyProductText(CVString("Caf\xC3\xA9"), buffer, &size));
    EXPECT_EQ(size, 6u);

    size = 3;
    EXPECT_FALSE(CopyProductText(CVString(), buffer, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(CopyProductText(name, nullptr, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_FALSE(CopyProductText(name, buffer, nullptr));
}

// The members of a catalogue record that the choice reads.
struct Product {
    const char* label;
    CVUnicodeString build;
    std::map<CVString, std::vector<CVString>> familyPlugins;
    std::map<CVString, CVString> familyPluginsMask;
    std::map<CVString, BitMask> familyFeatureMask;
    bool listsHost = true;
};

Product Carrying(const char* label, const char16_t* build, const char* pluginsMask = "ff",
                 const char* featureMask = nullptr)
{
    Product product{label, CVUnicodeString(build), {}, {}, {}, true};
    product.familyPlugins["Lettrix"] = {"Glow"};
    product.familyPluginsMask["Lettrix"] = pluginsMask;
    if (featureMask != nullptr)
        ParseHexMask(product.familyFeatureMask["Lettrix"], featureMask);
    return product;
}

BitMask Mask(const char* text)
{
    BitMask mask;
    ParseHexMask(mask, text);
    return mask;
}

const char* Choose(const std::vector<Product>& products, int32_t index = 1, const BitMask& features = BitMask(),
                   const char* library = "Lettrix")
{
    const Product* chosen = ChooseProductRecord(products, CVString(library), index, features,
                                                [](const Product& product) { return product.listsHost; });
    return chosen != nullptr ? chosen->label : "(none)";
}

TEST(ProductChoice, ByBuildWithoutFeatureMasks)
{
    EXPECT_STREQ(Choose({Carrying("A", u"2.0.0.4"), Carrying("B", u"2.0.0.4")}), "A"); // equal: the earlier
    EXPECT_STREQ(Choose({Carrying("A", u"2.0.0.4"), Carrying("B", u"2.0.0.5")}), "B");
    EXPECT_STREQ(Choose({Carrying("A", u"2.0.0.5"), Carrying("B", u"2.0.0.4")}), "A");
    EXPECT_STREQ(Choose({Carrying("A", u"3.1.100123.0"), Carrying("B", u"3.1.0.100122")}), "A");
    EXPECT_STREQ(Choose({Carrying("A", u"")}), "A"); // no build text: still found
    EXPECT_STREQ(Choose({}), "(none)");
    // Features in the effect but none in the products: by build as well.
    EXPECT_STREQ(Choose({Carrying("A", u"1.0"), Carrying("B", u"1.1")}, 1, Mask("6")), "B");
}

TEST(ProductChoice, CandidatesNeedLibraryHostAndPluginBit)
{
    Product otherHost = Carrying("Host", u"9.0");
    otherHost.listsHost = false;
    Product noBit = Carrying("NoBit", u"9.0", "5"); // bits 0 and 2: not 1
    Product noMask = Carrying("NoMask", u"9.0");
    noMask.familyPluginsMask.clear();
    const std::vector<Product> products = {Carrying("A", u"1.0"), otherHost, noBit, noMask};
    EXPECT_STREQ(Choose(products), "A");
    EXPECT_STREQ(Choose(products, 0), "NoBit"); // bit 0 is set there; the greater build wins
    EXPECT_STREQ(Choose(products, 1, BitMask(), "Pixbrook"), "(none)");
    EXPECT_STREQ(Choose(products, -1), "(none)");
    EXPECT_STREQ(Choose(products, 8), "(none)"); // beyond every plug-ins mask
}

TEST(ProductChoice, ByFeatureScore)
{
    // An effect with features 0x6: 0x2 scores 1, 0x6 scores 2.
    EXPECT_STREQ(Choose({Carrying("A", u"1.0", "ff", "2"), Carrying("B", u"1.0", "ff", "6")}, 1, Mask("6")), "B");
    EXPECT_STREQ(Choose({Carrying("A", u"1.0", "ff", "6"), Carrying("B", u"1.0", "ff", "2")}, 1, Mask("6")), "A");
    // Equal scores: the later product.
    EXPECT_STREQ(Choose({Carrying("A", u"1.0", "ff", "6"), Carrying("B", u"1.0", "ff", "6")}, 1, Mask("6")), "B");
    // A score of 0 still takes the first scored candidate, over a build choice.
    EXPECT_STREQ(Choose({Carrying("A", u"5.0"), Carrying("B", u"1.0", "ff", "8")}, 1, Mask("6")), "B");
    // The effect's mask counts by its length, even with no bit set.
    EXPECT_STREQ(Choose({Carrying("A", u"5.0", "ff", "6"), Carrying("B", u"1.0", "ff", "6")}, 1, Mask("0")), "B");
    // Without features from the effect, the builds decide.
    EXPECT_STREQ(Choose({Carrying("A", u"5.0", "ff", "6"), Carrying("B", u"1.0", "ff", "6")}), "A");
}

std::vector<std::string> Ids(const std::vector<SkuRecord>& products)
{
    std::vector<std::string> ids;
    for (const SkuRecord& product : products)
        ids.push_back(product.id.ToUtf8().CStr());
    return ids;
}

const char* ChooseInstalled(const std::vector<SkuRecord>& products, const char* library, int32_t index,
                            const char* features = "")
{
    BitMask mask;
    ParseHexMask(mask, features);
    const SkuRecord* chosen =
        ChooseProductRecord(products, CVString(library), index, mask, [](const SkuRecord&) { return true; });
    static std::string id;
    id = chosen != nullptr ? chosen->id.ToUtf8().CStr() : "(none)";
    return id.c_str();
}

TEST(InstalledProducts, FromTheInstallationBesideTheCommonFolder)
{
    corvane::testing::TemporaryInstallation installation;
    ASSERT_TRUE(installation.IsValid());
    const CVUnicodeString common(installation.paths().common.c_str());

    // The status file's order; a product without a catalogue file and a
    // catalogue of a product not installed are left out.
    const std::vector<SkuRecord> products = ReadInstalledProducts(common);
    EXPECT_EQ(Ids(products), (std::vector<std::string>{"CVX-SUITE-2024", "CVX-GLIMMER-2024", "CVX-LETTRIX-PRO-11",
                                                       "CVX-PRISM-OFX-3"}));

    // Equal builds: the earlier product; features decide when both have them.
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Glimmer", 1), "CVX-SUITE-2024");
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Glimmer", 1, "6"), "CVX-SUITE-2024");   // 2 bits against 1
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Glimmer", 1, "3"), "CVX-GLIMMER-2024"); // 2 and 2: the later
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Glimmer", 3), "CVX-SUITE-2024"); // beyond Glimmer 2024's mask
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Prism", 0), "CVX-SUITE-2024");   // 17.0 over 3.0
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Lettrix", 1), "CVX-LETTRIX-PRO-11");
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Lettrix", 2), "(none)");
    EXPECT_STREQ(ChooseInstalled(products, "Corvane Nothing", 0), "(none)");
}

TEST(InstalledProducts, MissingOrHostileFiles)
{
    EXPECT_TRUE(ReadInstalledProducts(CVUnicodeString()).empty());
    corvane::testing::TempFolder folder{"products"};
    EXPECT_TRUE(ReadInstalledProducts(CVUnicodeString((folder.path() / "Common").c_str())).empty());

    // A status file naming a product by a path finds no catalogue outside SKU.
    std::filesystem::create_directories(folder.path() / "Common");
    std::filesystem::create_directories(folder.path() / "SKU");
    std::ofstream(folder.path() / "InstallationStatusFile.xml")
        << R"(<install><products><sku ID="../Escape" name="x" build="1"/></products></install>)";
    std::ofstream(folder.path() / "Escape.xml") << R"(<product><sku ID="ESCAPED" name="x" build="1"/></product>)";
    EXPECT_TRUE(ReadInstalledProducts(CVUnicodeString((folder.path() / "Common").c_str())).empty());
}

// Catalogues larger, deeper or longer than any real one are skipped, each
// with one diagnostic line naming it; the products beside them are read.
TEST(InstalledProducts, HostileCataloguesAreSkippedWithOneLineEach)
{
    corvane::testing::TemporaryInstallation installation;
    ASSERT_TRUE(installation.IsValid());
    const std::vector<std::string> hostile = corvane::testing::AddHostileCatalogues(installation.paths(), true);
    corvane::testing::TempFolder folder{"products"};
    const std::string log = (folder.path() / "diagnostics.log").string();
    const corvane::testing::ScopedEnv diagnostics("CORVANE_DIAGNOSTICS", log);

    const std::vector<SkuRecord> products = ReadInstalledProducts(CVUnicodeString(installation.paths().common.c_str()));
    EXPECT_EQ(Ids(products), (std::vector<std::string>{"CVX-SUITE-2024", "CVX-GLIMMER-2024", "CVX-LETTRIX-PRO-11",
                                                       "CVX-PRISM-OFX-3"}));
    const std::string lines = corvane::testing::ReadFile(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    for (const std::string& id : hostile) {
        const std::string named =
            "xml: catalogue " + (installation.paths().sku / (id + ".xml")).string() + " refused: ";
        const size_t at = lines.find(named);
        EXPECT_NE(at, std::string::npos) << id << " in\n" << lines;
        EXPECT_EQ(lines.find(named, at + 1), std::string::npos) << id << " in\n" << lines;
    }
}

} // namespace
