// The readers on the realistic installation that later tests share: the way
// the effect manager finds its products at start-up.
#include "common/Bundles.h"
#include "common/InstallationStatus.h"
#include "common/SkuRecord.h"

#include "tests/fixtures/installation/InstallationFixture.h"
#include "tests/support/Hives.h"
#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strs = std::vector<std::string>;

std::string Narrow(const CVUnicodeString& s) { return s.ToUtf8().CStr(); }

// Text is taken up to its first NUL, which is enough for the names compared here.
Strs Strings(const CVStringList& list)
{
    Strs out;
    for (const CVString& s : list)
        out.emplace_back(s.CStr());
    return out;
}

// Gives each test an installation on disk and settings that point to it. The tests then start from
// the settings alone, and ReadProducts follows the chain from the common folder to the status file
// and on to one catalogue per product.
class InstallationTest : public corvane::settings::testing::HiveTest {
protected:
    void SetUp() override
    {
        // The base comes first because registering the common folder writes to the settings that
        // it prepares.
        HiveTest::SetUp();
        ASSERT_TRUE(installation.IsValid());
        ASSERT_TRUE(corvane::testing::RegisterCommonFolder(installation.paths().common));
    }

    // Installed products with a catalogue, in the status file's order.
    std::vector<SkuRecord> ReadProducts(InstallationStatus& status)
    {
        const CVUnicodeString common = GetCommonInstallPath();
        // A fatal assertion cannot be used in a function that returns a value, so a failure here
        // is recorded and the reading goes on.
        EXPECT_TRUE(ReadInstallationStatus(status, InstallationStatusFilePath(common)));
        std::vector<SkuRecord> products;
        for (const InstalledProduct& installed : status.products) {
            // A new record for each product keeps values of the one before from showing through
            // when a catalogue cannot be loaded.
            SkuRecord record;
            LoadSkuFile(record, SkuFilePath(common, installed.id));
            // An empty id is the sign that no catalogue was read; such a product stays in the
            // status but not in the returned list.
            if (!record.id.IsEmpty())
                products.push_back(record);
        }
        return products;
    }

    // Built together with the fixture object, before SetUp runs, so its paths are there to be
    // registered; each test gets its own.
    corvane::testing::TemporaryInstallation installation;
};

} // namespace

TEST_F(InstallationTest, FindsTheInstalledProductsThroughTheSettings)
{
    EXPECT_EQ(GetCommonInstallPath(), CVUnicodeString(installation.paths().common.string().c_str()));

    InstallationStatus status;
    const std::vector<SkuRecord> products = ReadProducts(status);
    // Five products are installed but four are returned. The one left out is the last, so equal
    // indexes below still mean the same product in both lists.
    ASSERT_EQ(status.products.size(), 5u);
    EXPECT_EQ(Narrow(status.products[4].id), "CVX-EMBER-2019"); // installed, but its catalogue is gone

    Strs ids;
    for (const SkuRecord& record : products)
        ids.push_back(Narrow(record.id));
    EXPECT_EQ(ids, (Strs{"CVX-SUITE-2024", "CVX-GLIMMER-2024", "CVX-LETTRIX-PRO-11", "CVX-PRISM-OFX-3"}));

    // The status file's identity matches the catalogue's, prefix aside.
    EXPECT_EQ(products[0].Identity().name, status.products[0].name);
    EXPECT_EQ(products[0].Identity().build, status.products[0].build);
    EXPECT_EQ(Narrow(products[0].prefix), "SUITE");
    EXPECT_TRUE(status.products[0].prefix.IsEmpty());

    const InstallationNode& common = status.installRoot.children.at(u"Common");
    EXPECT_EQ(common.ref, 4);
    EXPECT_EQ(common.children.at(u"Modulon64.dll").buildNumber, 170412);
    EXPECT_EQ(common.children.at(u"Glowmill64.dll").buildNumber, 210);
    EXPECT_EQ(Narrow(common.children.at(u"Stowmaster64.exe").shortcutName), "Stowmaster");
}

TEST_F(InstallationTest, CataloguesDescribeFamiliesHostsAndFiles)
{
    // Needed only as the target of the reading; this test looks at the catalogues.
    InstallationStatus status;
    const std::vector<SkuRecord> products = ReadProducts(status);
    ASSERT_EQ(products.size(), 4u);
    const SkuRecord& suite = products[0];

    EXPECT_EQ(suite.familyPlugins.size(), 3u);
    // The index has two levels, the family's name and then the plug-in's name within that family.
    EXPECT_EQ(suite.familyPluginIndex.at("Corvane Glimmer").at("Lens Flare"), 3);
    EXPECT_EQ(Strings(suite.hostTargets), (Strs{"Premiere Pro32", "Premiere Pro", "After Effects", "Media Composer",
                                                "Vegas Pro32", "Vegas Pro", "Edius", "OpenFX"}));
    EXPECT_EQ(Strings(suite.buildHostTargets), (Strs{"Premiere Pro", "OpenFX"}));
    EXPECT_EQ(suite.hostCompilerOptions.size(), 1u); // from the build hosts only
    EXPECT_STREQ(suite.installLinkOffline.CStr(), "pages/thanks_suite.html");

    // The flags belong to single files, so neighbours in one folder may differ: Modulon64.dll must
    // not be deleted, Stowmaster64.exe may be. A missing entry makes at() throw, which fails the
    // test.
    const SkuInstallNode& commonFolder = suite.installRoot.children.at(u"Common");
    EXPECT_TRUE(commonFolder.children.at(u"Modulon64.dll").dontDelete);
    EXPECT_FALSE(commonFolder.children.at(u"Stowmaster64.exe").dontDelete);
    EXPECT_TRUE(commonFolder.children.at(u"Outproc64.dll").ignoreInstallErrors);
    const SkuInstallNode& languages = commonFolder.children.at(u"Languages");
    EXPECT_TRUE(languages.children.at(u"CorvaneGlimmerLang_de.xml").allowDowngrade);
    EXPECT_TRUE(languages.children.at(u"CorvaneGlimmerLang_de.xml").dontDelete);
    EXPECT_EQ(suite.installRoot.children.at(u"Plugins32").children.at(u"Corvane Glimmer32.dll").is32Bit, 1);

    // The suite covers the single product, not the other way round; the
    // product for every host covers neither (its family is another).
    const SkuRecord& glimmer = products[1];
    const SkuRecord& lettrix = products[2];
    // Contains has a direction, so the order of the two records matters to a caller.
    EXPECT_TRUE(suite.Contains(glimmer));
    EXPECT_FALSE(glimmer.Contains(suite));
    EXPECT_EQ(CountAllEntries(lettrix.hostNames), 1u);
    EXPECT_FALSE(lettrix.Contains(glimmer));
    EXPECT_FALSE(suite.Contains(lettrix));
    // A record contains itself; code that looks for covering products in a list has to leave out
    // the record it is asking about.
    for (const SkuRecord& record : products)
        EXPECT_TRUE(record.Contains(record)) << Narrow(record.id);
}

TEST_F(InstallationTest, CataloguesOutsideTheStatusFileAreNotProducts)
{
    InstallationStatus status;
    const std::vector<SkuRecord> products = ReadProducts(status);
    // The catalogue is on disk, but products are found by the ids in the status file and not by
    // searching the folder.
    for (const SkuRecord& record : products)
        EXPECT_NE(Narrow(record.id), "CVX-TRIAL-2023");
    SkuRecord trial;
    // Loading it directly succeeds, which shows that it is missing above for want of a status
    // entry and not because it cannot be read.
    LoadSkuFile(trial, SkuFilePath(GetCommonInstallPath(), CVUnicodeString(u"CVX-TRIAL-2023")));
    EXPECT_EQ(Narrow(trial.id), "CVX-TRIAL-2023");
}
