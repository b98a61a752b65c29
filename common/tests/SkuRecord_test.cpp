/*
 * Feeds small XML catalogues to the SkuRecord readers and checks the members that come out, edge
 * cases included. Most tests go through ReadText, which parses a literal and passes the document
 * to ReadSkuXml; the host list and install tree readers are also called directly, so that outputs
 * filled beforehand can show what a read clears, replaces or keeps. The loading tests write real
 * files to a temporary folder, and the coverage tests build two records from generated XML and ask
 * one whether it contains the other. The path tests work on strings alone. Tests share no changing
 * state, only the constant full catalogue.
 */
#include "common/SkuRecord.h"

#include "common/tests/CatalogueTestSupport.h"
#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

using namespace corvane::testing::catalogue;
using Strs = std::vector<std::string>;

namespace {

// Reads into a fresh record and drops the parsed document on return, so the tests see only what
// the record itself holds. Tests about leftovers from an earlier read can't use the result alone;
// they call ReadSkuXml again on a record that is already filled.
SkuRecord ReadText(const std::string& xml)
{
    SkuRecord record;
    ReadSkuXml(record, ParseXml(xml));
    return record;
}

// Expected texts such as "1f" and "3" have no prefix and no leading zeros, so these comparisons
// rely on ToHexText giving the short lower-case form.
std::string HexOf(const BitMask& mask) { return Narrow(mask.ToHexText()); }

// The second family has no contents and no masks, and the second host has no arch and no options,
// so the tests can also check what is left out. The loading and copy tests use this text too and
// count on one entry at the top of the install tree, one file inside it and two plug-ins in the
// first family.
const char* const kFullCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<product>
  <sku ID="CVX-SUITE" name="Corvane Suite" build="2.1.170101" prefix="CVS"/>
  <packageId value="pkg-77"/>
  <families>
    <family name="Corvane Glimmer">
      <plugins>
        <plugin name="Glow" index="0"/>
        <plugin name="Soft Glow" index="3"/>
      </plugins>
      <contents><content name="Looks"/><content name="Presets"/></contents>
      <featuresmask name="1f"/>
      <contentmask name="3"/>
      <pluginsmask name="9"/>
    </family>
    <family name="Prism">
      <plugins><plugin name="Split" index="1"/></plugins>
    </family>
  </families>
  <hosts>
    <host name="Premiere Pro" arch="x86;x64" families="Corvane Glimmer;Prism" compilerOptions="-DPP"/>
    <host name="OpenFX" families="Prism"/>
  </hosts>
  <installFiles>
    <directory fileName="Glimmer" dontdelete="1">
      <file fileName="Glimmer64.dll" configuration="Release"/>
    </directory>
  </installFiles>
  <install>
    <link url="https://example.invalid/thanks"/>
    <linkOffline url="pages/thanks.html"/>
    <noAccount>
      <internetOn url="https://example.invalid/intro"/>
      <internetOff url="pages/intro.html"/>
    </noAccount>
  </install>
</product>
)";

} // namespace

TEST(SkuRecordRead, FillsEveryMemberOfAFullCatalogue)
{
    const SkuRecord r = ReadText(kFullCatalogue);
    EXPECT_EQ(Narrow(r.id), "CVX-SUITE");
    EXPECT_EQ(Narrow(r.name), "Corvane Suite");
    EXPECT_EQ(Narrow(r.build), "2.1.170101");
    EXPECT_EQ(Narrow(r.prefix), "CVS");
    EXPECT_EQ(Narrow(r.packageId), "pkg-77");

    // Longer family names sort first.
    EXPECT_EQ(Keys(r.familyPlugins), (Strs{"Corvane Glimmer", "Prism"}));
    EXPECT_EQ(Strings(r.familyPlugins.at("Corvane Glimmer")), (Strs{"Glow", "Soft Glow"}));
    // The index comes from the attribute, not from the position: this plug-in is second in the
    // list but has index 3.
    EXPECT_EQ(r.familyPluginIndex.at("Corvane Glimmer").at("Soft Glow"), 3);
    EXPECT_EQ(r.familyPluginIndex.at("Prism").at("Split"), 1);
    EXPECT_EQ(Strings(r.familyContents.at("Corvane Glimmer")), (Strs{"Looks", "Presets"}));
    // A family without contents gets no key at all, not an empty list, so callers have to look the
    // key up before using at().
    EXPECT_EQ(r.familyContents.count("Prism"), 0u);
    EXPECT_EQ(HexOf(r.familyFeatureMask.at("Corvane Glimmer")), "1f");
    EXPECT_EQ(Narrow(r.familyContentMask.at("Corvane Glimmer")), "3");
    EXPECT_EQ(Narrow(r.familyPluginsMask.at("Corvane Glimmer")), "9");
    EXPECT_EQ(r.familyFeatureMask.count("Prism"), 0u);

    EXPECT_EQ(Strings(r.hostNames), (Strs{"Premiere Pro", "OpenFX"}));
    // An arch of "x86;x64" turns one host into two targets, the 32-bit one with "32" added to the
    // name. The host without arch gives a single target under its plain name, so two hosts make
    // three targets.
    EXPECT_EQ(Strings(r.hostTargets), (Strs{"Premiere Pro32", "Premiere Pro", "OpenFX"}));
    // The families of a host are stored once per target, so the 32-bit target can be looked up
    // directly.
    EXPECT_EQ(Strings(r.hostFamilies.at("Premiere Pro32")), (Strs{"Corvane Glimmer", "Prism"}));
    EXPECT_EQ(Strings(r.hostFamilies.at("OpenFX")), (Strs{"Prism"}));
    // The host without compilerOptions has no key. "Premiere Pro32" comes before "Premiere Pro"
    // because the map puts longer keys first.
    EXPECT_EQ(Keys(r.hostCompilerOptions), (Strs{"Premiere Pro32", "Premiere Pro"}));
    // No hostsForBuild: the build lists are copies of the host lists.
    EXPECT_EQ(Strings(r.buildHostNames), Strings(r.hostNames));
    EXPECT_EQ(Strings(r.buildHostTargets), Strings(r.hostTargets));
    EXPECT_EQ(Keys(r.buildHostFamilies), Keys(r.hostFamilies));

    EXPECT_TRUE(r.installRoot.isDirectory);
    EXPECT_EQ(r.installRoot.children.at(u"Glimmer").children.at(u"Glimmer64.dll").configuration, CVString("Release"));

    EXPECT_EQ(Narrow(r.installLink), "https://example.invalid/thanks");
    EXPECT_EQ(Narrow(r.installLinkOffline), "pages/thanks.html");
    EXPECT_EQ(Narrow(r.introPageOnline), "https://example.invalid/intro");
    EXPECT_EQ(Narrow(r.introPageOffline), "pages/intro.html");

    // The identity is the record's own leading members.
    EXPECT_EQ(&r.Identity().id, &r.id);
}

TEST(SkuRecordRead, SkuWithOnlyAnIdGivesOnlyTheId)
{
    const SkuRecord r = ReadText(R"(<product><sku ID="ONLY"/></product>)");
    EXPECT_EQ(Narrow(r.id), "ONLY");
    EXPECT_TRUE(r.name.IsEmpty());
    EXPECT_TRUE(r.build.IsEmpty());
    EXPECT_TRUE(r.prefix.IsEmpty());
    EXPECT_TRUE(r.packageId.IsEmpty());
    EXPECT_TRUE(r.familyPlugins.empty());
    EXPECT_TRUE(r.familyFeatureMask.empty());
    EXPECT_TRUE(r.hostNames.empty());
    // The build lists fall back to copies of the host lists, and with no hosts element those
    // copies are empty as well.
    EXPECT_TRUE(r.buildHostNames.empty());
    EXPECT_TRUE(r.buildHostTargets.empty());
    EXPECT_TRUE(r.buildHostFamilies.empty());
    // The root is marked as a directory only when installFiles was read, which tells a catalogue
    // without install files from one that has the element.
    EXPECT_FALSE(r.installRoot.isDirectory);
    EXPECT_TRUE(r.installLink.IsEmpty());
}

TEST(SkuRecordRead, DocumentsWithoutAProductLeaveTheRecordEmpty)
{
    SkuRecord record = ReadText(kFullCatalogue);
    // The three texts have a root of another name, a product one level too deep, and no element at
    // all. Only a product at the top of the document counts.
    for (const char* xml : {"<catalogue><sku ID=\"X\"/></catalogue>", "<products><product/></products>", ""}) {
        TiXmlDocument document;
        // Parse is called directly and its error state is not looked at. TinyXML reports an empty
        // text as an error, and ReadSkuXml still has to clear the record for such a document.
        document.Parse(xml);
        // Filled again in each round, so that the empty members below are the work of this read
        // and not left over from the round before.
        record = ReadText(kFullCatalogue);
        ReadSkuXml(record, document);
        EXPECT_TRUE(record.id.IsEmpty()) << xml;
        EXPECT_TRUE(record.familyPlugins.empty()) << xml;
        EXPECT_TRUE(record.hostNames.empty()) << xml;
        EXPECT_FALSE(record.installRoot.isDirectory) << xml;
        EXPECT_TRUE(record.installRoot.children.empty()) << xml;
    }
}

TEST(SkuRecordRead, NamesOfElementsAndAttributesMatchCase)
{
    // The first element fails on its own name. The second is found, but neither of its attributes
    // is, because "id" and "Name" differ in case from "ID" and "name".
    const SkuRecord r = ReadText(R"(<product><SKU ID="A"/><sku id="B" Name="C"/>
      <families><family name="F"><plugins><plugin Name="P"/></plugins></family></families></product>)");
    EXPECT_TRUE(r.id.IsEmpty());
    EXPECT_TRUE(r.name.IsEmpty());
    // The family and its plugins element are found, but the only plug-in has no readable name. A
    // list without entries is not stored, so the family gets no key.
    EXPECT_TRUE(r.familyPlugins.empty());
}

TEST(SkuRecordRead, AttributeBytesReachTheMembers)
{
    // UTF-8 bytes (the ANSI code page here) become UTF-16 in wide members and
    // stay as they are in narrow ones; entities are decoded by the parser.
    const SkuRecord r = ReadText("<product><sku name=\"Caf\xC3\xA9 &amp; Co\"/>"
                                 "<families><family name=\"Fam\xC3\xA9\"><plugins><plugin name=\"X\"/></plugins>"
                                 "</family></families></product>");
    // The two bytes C3 A9 become the one unit U+00E9, and "&amp;" arrives as a plain ampersand.
    EXPECT_EQ(r.name, CVUnicodeString(u"Caf\u00E9 & Co"));
    // The key of a narrow map keeps both bytes, so a lookup has to use the same UTF-8 bytes as the
    // catalogue.
    EXPECT_EQ(r.familyPlugins.count(CVString("Fam\xC3\xA9")), 1u);
}

TEST(SkuRecordRead, PluginEntries)
{
    const SkuRecord r = ReadText(R"(<product><families><family name="F"><plugins>
        <plugin name="NoIndex"/>
        <plugin index="7"/>
        <plugin name="Text" index="abc"/>
        <plugin name="Prefix" index="12x"/>
        <plugin name="Signed" index=" -3"/>
        <plugin name="Huge" index="99999999999"/>
        <plugin name="Twice" index="1"/>
        <plugin name="Twice" index="5"/>
      </plugins></family></families></product>)");
    // The entry without a name is dropped together with its index 7. The repeated name stays in
    // the list twice, in document order, which leaves seven of the eight entries.
    EXPECT_EQ(Strings(r.familyPlugins.at("F")),
              (Strs{"NoIndex", "Text", "Prefix", "Signed", "Huge", "Twice", "Twice"}));
    // An index is read as leading number text: "12x" gives 12, " -3" gives -3, and "abc" or a
    // missing attribute gives 0. 99999999999 does not fit into 32 bits and gives 0, not the
    // largest value. For a repeated name the last index wins, here 5.
    const std::map<std::string, int32_t> expected = {{"NoIndex", 0}, {"Text", 0}, {"Prefix", 12},
                                                     {"Signed", -3}, {"Huge", 0}, {"Twice", 5}};
    const auto& indices = r.familyPluginIndex.at("F");
    // Six names stand against seven list entries, because the map holds the repeated name once.
    // The list and the index map of a family can therefore differ in size.
    EXPECT_EQ(indices.size(), expected.size());
    for (const auto& [name, index] : expected)
        EXPECT_EQ(indices.at(CVString(name.c_str())), index) << name;
}

TEST(SkuRecordRead, RepeatedFamilyKeepsFirstListsButLastIndicesAndMaskTexts)
{
    // Family F has lists and masks in both elements, which shows which one wins. Family G splits
    // its data over two elements, which shows that the parts still come together under one key.
    const SkuRecord r = ReadText(R"(<product><families>
      <family name="F">
        <plugins><plugin name="A" index="1"/><plugin name="Shared" index="2"/></plugins>
        <contents><content name="c1"/></contents>
        <featuresmask name="3"/><contentmask name="1"/><pluginsmask name="1"/>
      </family>
      <family name="F">
        <plugins><plugin name="B" index="9"/></plugins>
        <contents><content name="c2"/></contents>
        <featuresmask name="c"/><contentmask name="2"/><pluginsmask name="2"/>
      </family>
      <family name="G"><contentmask name="5"/></family>
      <family name="G"><plugins><plugin name="Late" index="4"/></plugins><contents><content name="late"/></contents></family>
    </families></product>)");
    EXPECT_EQ(Strings(r.familyPlugins.at("F")), (Strs{"A", "Shared"}));
    EXPECT_EQ(Strings(r.familyContents.at("F")), (Strs{"c1"}));
    // The feature mask follows the lists and stays with the first element, "3" and not "c", unlike
    // the two mask texts checked below.
    EXPECT_EQ(HexOf(r.familyFeatureMask.at("F")), "3");
    // The index map is replaced as a whole, not merged.
    EXPECT_EQ(Keys(r.familyPluginIndex.at("F")), (Strs{"B"}));
    // List and index map of F now come from different elements: the list names A and Shared, the
    // map knows only B. A lookup by a name from the list can miss, and at() would then throw.
    EXPECT_EQ(r.familyPluginIndex.at("F").at("B"), 9);
    // The mask texts are overwritten by each later element that has one, so the second element's
    // "2" replaces "1".
    EXPECT_EQ(Narrow(r.familyContentMask.at("F")), "2");
    EXPECT_EQ(Narrow(r.familyPluginsMask.at("F")), "2");
    // An earlier element without lists does not block a later one's lists,
    // and a later element without a mask keeps the earlier mask.
    EXPECT_EQ(Strings(r.familyPlugins.at("G")), (Strs{"Late"}));
    EXPECT_EQ(Strings(r.familyContents.at("G")), (Strs{"late"}));
    EXPECT_EQ(Narrow(r.familyContentMask.at("G")), "5");
}

TEST(SkuRecordRead, FamilyWithoutNameContributesNothing)
{
    const SkuRecord r = ReadText(R"(<product><families>
      <family><plugins><plugin name="A" index="1"/></plugins><contents><content name="c"/></contents>
        <featuresmask name="f"/><contentmask name="1"/><pluginsmask name="1"/></family>
      <family name="">
        <plugins><plugin name="E"/></plugins>
      </family>
    </families></product>)");
    // Only the family with no name attribute is skipped. An attribute that is present but empty
    // counts as a name and becomes a key of its own.
    EXPECT_EQ(Keys(r.familyPlugins), (Strs{""}));
    EXPECT_TRUE(r.familyContents.empty());
    EXPECT_TRUE(r.familyFeatureMask.empty());
    EXPECT_TRUE(r.familyContentMask.empty());
    EXPECT_TRUE(r.familyPluginsMask.empty());
}

TEST(SkuRecordRead, MaskElementsNeedTheirNameAttribute)
{
    const SkuRecord r = ReadText(R"(<product><families>
      <family name="F"><featuresmask value="f"/><contentmask/><pluginsmask name=""/></family>
      <family name="G"><featuresmask name="not hex"/></family>
    </families></product>)");
    // A mask element whose name attribute is missing stores nothing; the text under "value" in the
    // first element is not used instead.
    EXPECT_EQ(r.familyFeatureMask.count("F"), 0u);
    EXPECT_EQ(r.familyContentMask.count("F"), 0u);
    // Here the attribute exists but is empty, and the empty text is stored. A key in this map
    // therefore does not prove that there is mask text to parse.
    EXPECT_EQ(Narrow(r.familyPluginsMask.at("F")), "");
    // Stored even when the text yields no bits.
    ASSERT_EQ(r.familyFeatureMask.count("G"), 1u);
    EXPECT_FALSE(r.familyFeatureMask.at("G").AnySet());
}

TEST(SkuRecordRead, MapsUseTheSystemStringOrder)
{
    const SkuRecord r = ReadText(R"(<product><families>
      <family name="Zed"><plugins><plugin name="a"/></plugins></family>
      <family name="Alpha"><plugins><plugin name="a"/></plugins></family>
      <family name="Abc"><plugins><plugin name="a"/></plugins></family>
      <family name="Corvane Glimmer"><plugins><plugin name="a"/></plugins></family>
    </families></product>)");
    // Length decides first and the characters only between equal lengths: 15 characters, then 5,
    // then the two names of 3, where "Abc" comes before "Zed". Code that walks these maps gets
    // neither document order nor alphabetical order.
    EXPECT_EQ(Keys(r.familyPlugins), (Strs{"Corvane Glimmer", "Alpha", "Abc", "Zed"}));
}

// Host lists ---------------------------------------------------------------

struct HostCase {
    // Raw attribute text, placed inside the host tag as it is, so a case can also leave an
    // attribute out.
    const char* hostAttributes;
    // Expected targets in the order of the arch parts, which is why "x86;x64" and "x64;x86" give
    // different lists.
    Strs targets;
};

TEST(ReadHostListTest, TargetsByArchitecture)
{
    // A missing arch, an empty one and one made only of separators give the plain target. As soon
    // as one part has text, only known parts count: "x86" adds the "32" target and "x64" the plain
    // one, in either case. Unknown parts add nothing, so "arm64" alone leaves no target, and "
    // x86" is unknown because spaces are not trimmed.
    const HostCase cases[] = {
        {R"(name="N")", {"N"}},
        {R"(name="N" arch="")", {"N"}},
        {R"(name="N" arch=";;")", {"N"}},
        {R"(name="N" arch="x86;x64")", {"N32", "N"}},
        {R"(name="N" arch="x64;x86")", {"N", "N32"}},
        {R"(name="N" arch="X86")", {"N32"}},
        {R"(name="N" arch="X64")", {"N"}},
        {R"(name="N" arch="arm64")", {}},
        {R"(name="N" arch="arm64;x86")", {"N32"}},
        {R"(name="N" arch=" x86")", {}},
    };
    for (const HostCase& c : cases) {
        // The document has to outlive the ReadHostList call, because the element passed to it
        // belongs to the document.
        const TiXmlDocument document = ParseXml(std::string("<hosts><host ") + c.hostAttributes + "/></hosts>");
        CVStringList names, targets;
        std::map<CVString, CVStringList> families;
        std::map<CVString, CVString> options;
        ReadHostList(document.FirstChildElement("hosts"), names, targets, families, options);
        // The name is listed even when no arch part was known, so a host name can exist without a
        // target.
        EXPECT_EQ(Strings(names), (Strs{"N"})) << c.hostAttributes;
        EXPECT_EQ(Strings(targets), c.targets) << c.hostAttributes;
    }
}

TEST(ReadHostListTest, FamiliesAndOptionsPerTarget)
{
    // Covers empty parts between separators, empty attributes, a host without a name, and a second
    // host that reuses the name of the first.
    const TiXmlDocument document = ParseXml(R"(<hosts>
      <host name="Edius" arch="x86;x64" families=";A;;B;" compilerOptions="-O2"/>
      <host name="Vegas Pro" families="" compilerOptions=""/>
      <host families="Skipped"/>
      <host name="Edius" families="C"/>
    </hosts>)");
    CVStringList names, targets;
    std::map<CVString, CVStringList> families;
    std::map<CVString, CVString> options;
    // Both maps get an entry beforehand, because the reader treats them differently: it starts the
    // options anew but adds to the families.
    options.emplace("stale", "x");
    families.emplace("kept", CVStringList{"K"});
    ReadHostList(document.FirstChildElement("hosts"), names, targets, families, options);

    EXPECT_EQ(Strings(names), (Strs{"Edius", "Vegas Pro", "Edius"}));
    // Neither list removes duplicates. The second "Edius" adds its name and its target again,
    // while the maps hold a single entry for that target.
    EXPECT_EQ(Strings(targets), (Strs{"Edius32", "Edius", "Vegas Pro", "Edius"}));
    // The empty parts of ";A;;B;" are dropped. The 32-bit target keeps these families because the
    // later host has no arch and so writes only to the plain target.
    EXPECT_EQ(Strings(families.at("Edius32")), (Strs{"A", "B"}));
    EXPECT_EQ(Strings(families.at("Edius")), (Strs{"C"})); // a later host replaces the target's families
    // An empty families attribute creates no key, the same as a missing one.
    EXPECT_EQ(families.count("Vegas Pro"), 0u);
    EXPECT_EQ(families.count("kept"), 1u); // the families map is not cleared
    // The options map is cleared; empty options set nothing.
    EXPECT_EQ(Keys(options), (Strs{"Edius32", "Edius"}));
    // The later host with the same target has no options, so the value of the first host stays,
    // although its families were replaced.
    EXPECT_EQ(Narrow(options.at("Edius")), "-O2");
}

TEST(ReadHostListTest, NullElementChangesNothing)
{
    CVStringList names{"n"}, targets{"t"};
    std::map<CVString, CVStringList> families{{"f", {"x"}}};
    std::map<CVString, CVString> options{{"o", "x"}};
    // With a null element the reader returns before it clears anything, so even the options keep
    // their entry. An empty element is different: it does clear them.
    ReadHostList(nullptr, names, targets, families, options);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(targets.size(), 1u);
    EXPECT_EQ(families.size(), 1u);
    EXPECT_EQ(options.size(), 1u);
}

TEST(SkuRecordRead, CompilerOptionsComeFromHostsForBuildAlone)
{
    // Both host elements have options and families, so the checks can tell which element each
    // member was filled from.
    const SkuRecord r = ReadText(R"(<product>
      <hosts><host name="Premiere Pro" compilerOptions="-DHOST" families="F"/></hosts>
      <hostsForBuild><host name="Builder" arch="x86" compilerOptions="-DBUILD" families="G"/></hostsForBuild>
    </product>)");
    EXPECT_EQ(Strings(r.hostNames), (Strs{"Premiere Pro"}));
    EXPECT_EQ(Strings(r.hostTargets), (Strs{"Premiere Pro"}));
    EXPECT_EQ(Keys(r.hostFamilies), (Strs{"Premiere Pro"}));
    EXPECT_EQ(Strings(r.buildHostNames), (Strs{"Builder"}));
    EXPECT_EQ(Strings(r.buildHostTargets), (Strs{"Builder32"}));
    EXPECT_EQ(Strings(r.buildHostFamilies.at("Builder32")), (Strs{"G"}));
    // Both elements write to this one map, and reading hostsForBuild clears it first. The options
    // of the ordinary host are gone, even though its name, target and families stay.
    EXPECT_EQ(Keys(r.hostCompilerOptions), (Strs{"Builder32"}));

    // An empty hostsForBuild still clears the options and gives empty build lists.
    const SkuRecord empty = ReadText(R"(<product>
      <hosts><host name="A" compilerOptions="-DHOST"/></hosts><hostsForBuild/></product>)");
    EXPECT_TRUE(empty.hostCompilerOptions.empty());
    // An element that is present but empty does not count as missing, so the host lists are not
    // copied into the build lists.
    EXPECT_TRUE(empty.buildHostNames.empty());
    EXPECT_EQ(Strings(empty.hostNames), (Strs{"A"}));
}

// Install tree -------------------------------------------------------------

TEST(SkuInstallTree, FlagsInheritUnlessZeroOrOne)
{
    // Only the exact texts "0" and "1" set a flag. With "yes", "true", an empty text or no
    // attribute the node takes the flag of the directory above it.
    const SkuRecord r = ReadText(R"(<product><installFiles>
      <directory fileName="Top" dontdelete="1" allowdowngrade="0">
        <file fileName="inherits"/>
        <file fileName="zero" dontdelete="0"/>
        <file fileName="yes" dontdelete="yes" allowdowngrade="true"/>
        <file fileName="empty" dontdelete="" ignoreinstallerrors="1"/>
        <directory fileName="Inner" ignoreinstallerrors="1">
          <file fileName="deep"/>
          <file fileName="deepOff" ignoreinstallerrors="0" dontdelete="0" allowdowngrade="1"/>
        </directory>
      </directory>
      <file fileName="plain" dontdelete="yes"/>
    </installFiles></product>)");

    struct Flags {
        // The order matters, since the table below fills these fields by position: dontDelete,
        // ignoreErrors, allowDowngrade.
        bool dontDelete, ignoreErrors, allowDowngrade;
    };
    const SkuInstallNode& top = r.installRoot.children.at(u"Top");
    const SkuInstallNode& inner = top.children.at(u"Inner");
    // The entries point into the record's own tree, so the record must not change while they are
    // in use. Take "deep": dontDelete comes from Top through Inner, ignoreErrors from Inner, and
    // allowDowngrade stays off from Top. "deepOff" sets all three the other way. The text "yes"
    // gives true below Top but false for "plain", because the flags of the root are off.
    const std::vector<std::pair<const SkuInstallNode*, Flags>> cases = {
        {&top, {true, false, false}},
        {&top.children.at(u"inherits"), {true, false, false}},
        {&top.children.at(u"zero"), {false, false, false}},
        {&top.children.at(u"yes"), {true, false, false}},
        {&top.children.at(u"empty"), {true, true, false}},
        {&inner, {true, true, false}},
        {&inner.children.at(u"deep"), {true, true, false}},
        {&inner.children.at(u"deepOff"), {false, false, true}},
        {&r.installRoot.children.at(u"plain"), {false, false, false}},
    };
    for (const auto& [node, flags] : cases) {
        // The same three checks run for each node, so a failure needs the node's name to be of
        // use.
        SCOPED_TRACE(Narrow(node->name));
        EXPECT_EQ(node->dontDelete, flags.dontDelete);
        EXPECT_EQ(node->ignoreInstallErrors, flags.ignoreErrors);
        EXPECT_EQ(node->allowDowngrade, flags.allowDowngrade);
    }
}

TEST(SkuInstallTree, NodesAndTheirAttributes)
{
    const SkuRecord r = ReadText(R"(<product><installFiles>
      <file fileName="Readme.txt" arch="X86" configuration="Debug">
        <shortCut name="Read me" dir="Start Menu"/>
      </file>
      <directory fileName="Plugins" arch="x86" configuration="ignored">
        <shortCut name="ignored" dir="ignored"/>
        <file fileName="a.dll" arch="x64"/>
        <directory fileName="Sub"><file fileName="b.dll"/></directory>
      </directory>
      <file fileName=""/>
      <file/>
      <directory><file fileName="lost.dll"/></directory>
    </installFiles></product>)");

    const SkuInstallNode& root = r.installRoot;
    EXPECT_TRUE(root.name.IsEmpty());
    EXPECT_TRUE(root.isDirectory);
    EXPECT_FALSE(root.dontDelete || root.ignoreInstallErrors || root.allowDowngrade);
    // Three entries are missing: the file with an empty name, the file without a name, and the
    // unnamed directory together with the file inside it. "Readme.txt" comes first because it is
    // the longer key.
    EXPECT_EQ(Keys(root.children), (Strs{"Readme.txt", "Plugins"}));

    const SkuInstallNode& readme = root.children.at(u"Readme.txt");
    EXPECT_FALSE(readme.isDirectory);
    // The arch text is matched without regard to case, here "X86".
    EXPECT_EQ(readme.is32Bit, 1);
    // Nodes directly below installFiles get an empty parent name, since the root has no name of
    // its own.
    EXPECT_TRUE(readme.parentName.IsEmpty());
    EXPECT_EQ(Narrow(readme.configuration), "Debug");
    EXPECT_EQ(Narrow(readme.shortcutName), "Read me");
    EXPECT_EQ(Narrow(readme.shortcutDir), "Start Menu");

    const SkuInstallNode& plugins = root.children.at(u"Plugins");
    EXPECT_TRUE(plugins.isDirectory);
    EXPECT_EQ(plugins.is32Bit, 1);
    // Configuration and shortcut are read for files only. The directory has both in the XML, and
    // both stay empty.
    EXPECT_TRUE(plugins.configuration.IsEmpty());
    EXPECT_TRUE(plugins.shortcutName.IsEmpty());
    const SkuInstallNode& dll = plugins.children.at(u"a.dll");
    // The file's own arch of x64 gives 0, although the directory around it holds 1.
    EXPECT_EQ(dll.is32Bit, 0);
    EXPECT_EQ(Narrow(dll.parentName), "Plugins");
    EXPECT_TRUE(dll.children.empty());
    const SkuInstallNode& nested = plugins.children.at(u"Sub").children.at(u"b.dll");
    EXPECT_EQ(Narrow(nested.parentName), "Sub"); // the directory's name, not a path
}

TEST(SkuInstallTree, RepeatedNamesReplaceTheEarlierSibling)
{
    const SkuRecord r = ReadText(R"(<product><installFiles>
      <directory fileName="Shared"><file fileName="inside"/></directory>
      <directory fileName="Twice"><file fileName="first"/></directory>
      <directory fileName="Twice" dontdelete="1"><file fileName="second"/></directory>
      <file fileName="dup.dll" configuration="One"/>
      <file fileName="dup.dll" configuration="Two"/>
      <file fileName="Shared" configuration="File"/>
    </installFiles></product>)");
    const auto& children = r.installRoot.children;
    // Six elements end up as three children, because files and directories share one map with the
    // name as key.
    EXPECT_EQ(children.size(), 3u);
    EXPECT_EQ(Narrow(children.at(u"dup.dll").configuration), "Two");
    // The later directory replaces the earlier one as a whole. The two are not merged, so "first"
    // is gone and only "second" is left.
    EXPECT_EQ(Keys(children.at(u"Twice").children), (Strs{"second"}));
    EXPECT_TRUE(children.at(u"Twice").dontDelete);
    // Files come after directories, so a file named like a directory wins.
    EXPECT_FALSE(children.at(u"Shared").isDirectory);
    EXPECT_TRUE(children.at(u"Shared").children.empty());
}

// The tree reader on its own: any element, a parent that already has
// children and flags of its own, and the parent name the caller gives.
TEST(SkuInstallTree, ReaderFillsAGivenParentBelowAGivenName)
{
    const TiXmlDocument document = ParseXml(R"(<any>
      <file fileName="late.dll" dontdelete="0"/>
      <directory fileName="Dir"><file fileName="inner.dll"/></directory>
    </any>)");
    SkuInstallNode parent;
    // The reader takes the flags of the given parent as the defaults for its children, so the two
    // flags set here should show up further down.
    parent.isDirectory = true;
    parent.dontDelete = true;
    parent.allowDowngrade = true;
    parent.children[u"kept"].name = CVUnicodeString(u"kept");

    // The third argument becomes the parent name of the direct children. The parent's own name is
    // empty here, so "Outer" can only come from the argument.
    ReadInstallFileTree(parent, *document.FirstChildElement("any"), CVUnicodeString(u"Outer"));

    // The child that was there before stays, as the reader adds to the map without clearing it.
    // The order is by length again: 8, 4 and 3 characters.
    EXPECT_EQ(Keys(parent.children), (Strs{"late.dll", "kept", "Dir"}));
    const SkuInstallNode& dir = parent.children.at(u"Dir");
    EXPECT_EQ(Narrow(dir.parentName), "Outer");
    EXPECT_TRUE(dir.dontDelete && dir.allowDowngrade && !dir.ignoreInstallErrors);
    const SkuInstallNode& inner = dir.children.at(u"inner.dll");
    // One level down, the name given by the caller no longer applies, and the directory's own name
    // takes its place.
    EXPECT_EQ(Narrow(inner.parentName), "Dir");
    EXPECT_TRUE(inner.dontDelete);
    const SkuInstallNode& late = parent.children.at(u"late.dll");
    EXPECT_EQ(Narrow(late.parentName), "Outer");
    EXPECT_FALSE(late.dontDelete);
    EXPECT_TRUE(late.allowDowngrade);
}

TEST(SkuInstallTree, ParseFlagAttributeValues)
{
    const TiXmlDocument document =
        ParseXml(R"(<e zero="0" one="1" yes="yes" empty="" two="2" spaced=" 1" padded="1 " double="00"/>)");
    const TiXmlElement& e = *document.FirstChildElement("e");
    // Each number packs two results: bit 0 for an inherited false, bit 1 for an inherited true. So
    // 0b10 means that the inherited value comes through unchanged, while 0b00 and 0b11 mean that
    // the attribute decides. Only "0" and "1" decide; " 1", "1 " and "00" do not, because the text
    // is neither trimmed nor read as a number.
    const std::vector<std::pair<const char*, int>> cases = {
        // attribute, result when inheriting false (0/1), result when inheriting true
        {"zero", 0b00},   {"one", 0b11},    {"yes", 0b10},    {"empty", 0b10},  {"two", 0b10},
        {"spaced", 0b10}, {"padded", 0b10}, {"double", 0b10}, {"absent", 0b10},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ParseFlagAttribute(e, name, false), (expected & 1) != 0) << name;
        EXPECT_EQ(ParseFlagAttribute(e, name, true), (expected & 2) != 0) << name;
    }
}

TEST(SkuInstallTree, CopiesAreDeepAndMovesHandChildrenOver)
{
    SkuRecord original = ReadText(kFullCatalogue);
    const SkuRecord copy = original;
    // The nested maps are emptied before Reset, so that storage shared between the two records
    // would show up as missing entries in the copy.
    original.installRoot.children.at(u"Glimmer").children.clear();
    original.familyPlugins.at("Corvane Glimmer").clear();
    original.Reset();
    EXPECT_EQ(Narrow(copy.id), "CVX-SUITE");
    EXPECT_EQ(copy.familyPlugins.at("Corvane Glimmer").size(), 2u);
    EXPECT_EQ(copy.installRoot.children.at(u"Glimmer").children.size(), 1u);
    EXPECT_EQ(HexOf(copy.familyFeatureMask.at("Corvane Glimmer")), "1f");

    // The copy is const, so a separate node is needed that can be moved from.
    SkuInstallNode source = copy.installRoot.children.at(u"Glimmer");
    const SkuInstallNode moved = std::move(source);
    EXPECT_EQ(moved.children.size(), 1u);
    EXPECT_TRUE(source.children.empty()); // NOLINT(bugprone-use-after-move)
}

TEST(SkuInstallLinks, ElementsWithoutAttributesGiveEmptyTexts)
{
    // One link has no url, one has an empty url, and the last element stands beside noAccount
    // instead of inside it. All of them leave the text empty.
    const SkuRecord r = ReadText(R"(<product><install>
      <link/><linkOffline url=""/><noAccount><internetOn/></noAccount><internetOff url="misplaced.html"/>
    </install></product>)");
    EXPECT_TRUE(r.installLink.IsEmpty());
    EXPECT_TRUE(r.installLinkOffline.IsEmpty());
    EXPECT_TRUE(r.introPageOnline.IsEmpty());
    EXPECT_TRUE(r.introPageOffline.IsEmpty()); // only found under noAccount
}

// Files --------------------------------------------------------------------

TEST(LoadSkuFileTest, ReadsAFileAndResetsOnEveryFailure)
{
    TempFolder folder;
    const auto good = folder.Write("SKU/CVX-SUITE.xml", kFullCatalogue);
    // The text breaks off in the closing tag, after the sku and its ID were already met. The
    // loader has to reject the whole document and not take over the part that was parsed.
    const auto broken = folder.Write("SKU/broken.xml", "<product><sku ID=\"X\"></product");
    const auto emptyFile = folder.Write("SKU/empty.xml", "");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader that
    // simply opened the path would hang the test.
    const auto fifo = folder.path() / "SKU" / "fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    SkuRecord record;
    LoadSkuFile(record, WidePath(good));
    EXPECT_EQ(Narrow(record.id), "CVX-SUITE");
    EXPECT_EQ(record.installRoot.children.size(), 1u);

    // The last two kinds of path are special: a folder that exists but is no file, and an empty
    // path.
    const std::filesystem::path failures[] = {
        folder.path() / "SKU" / "missing.xml", broken, emptyFile, folder.path() / "SKU", fifo, ""};
    for (const auto& path : failures) {
        // The good file is loaded again before each failure, and the check below confirms it, so
        // the empty record afterwards is the effect of the failed load.
        LoadSkuFile(record, WidePath(good));
        ASSERT_FALSE(record.id.IsEmpty());
        LoadSkuFile(record, WidePath(path)); // must neither block on the FIFO nor read the folder
        EXPECT_TRUE(record.id.IsEmpty()) << path;
        EXPECT_TRUE(record.hostNames.empty()) << path;
        EXPECT_TRUE(record.installRoot.children.empty()) << path;
    }
}

TEST(LoadSkuFileTest, KeepsTheFileBytesWithoutADeclaration)
{
    // No declaration and a byte order mark: the bytes still arrive unchanged.
    TempFolder folder;
    // The file starts with the UTF-8 byte order mark and has CR LF line ends, both between
    // elements and inside an attribute.
    const auto path =
        folder.Write("bom.xml", "\xEF\xBB\xBF<product>\r\n<sku ID=\"B\xC3\xBCro\" name=\"a\r\nb\"/></product>");
    SkuRecord record;
    LoadSkuFile(record, WidePath(path));
    // The bytes C3 BC come out as the one character U+00FC, although no declaration names the
    // encoding.
    EXPECT_EQ(record.id, CVUnicodeString(u"B\u00FCro"));
}

// Coverage -----------------------------------------------------------------

namespace {

// The arguments are pasted in as finished element text. An empty argument still gives an empty
// families or hosts element, while the cases with a bare product have neither.
std::string Catalogue(const std::string& families, const std::string& hosts)
{
    return "<product><sku ID=\"P\"/><families>" + families + "</families><hosts>" + hosts + "</hosts></product>";
}

// A null pointer leaves the mask element out, while "0" writes one that has no bits set. The
// difference matters because Contains looks for the family key even when the mask asks for
// nothing.
std::string Family(const char* name, const char* plugins, const char* features, const char* content)
{
    std::string xml = std::string("<family name=\"") + name + "\">";
    if (plugins)
        xml += std::string("<pluginsmask name=\"") + plugins + "\"/>";
    if (features)
        xml += std::string("<featuresmask name=\"") + features + "\"/>";
    if (content)
        xml += std::string("<contentmask name=\"") + content + "\"/>";
    return xml + "</family>";
}

// The hosts get no arch, so each name gives one target of the same name. An empty list gives an
// empty text.
std::string Hosts(std::initializer_list<const char*> names)
{
    std::string xml;
    for (const char* name : names)
        xml += std::string("<host name=\"") + name + "\"/>";
    return xml;
}

} // namespace

TEST(SkuRecordContains, Cases)
{
    const std::string base =
        Catalogue(Family("F", "ff", "ff", "ff") + Family("G", "1", "1", "1"), Hosts({"Premiere Pro", "Edius"}));
    struct Case {
        const char* what;
        // The question is always whether mine contains theirs, so mine is what is on offer and
        // theirs is what is asked for.
        std::string mine, theirs;
        bool expected;
    };
    // The masks are hex. 3, 10 and 80 lie within ff, but 100 sets bit 8, which ff lacks; for
    // family G, 2 and 3 ask for bit 1, which the mask 1 does not have. Family H asks for no bit
    // with its mask of 0 and still fails, because the base has no entry for H.
    const Case cases[] = {
        {"the same catalogue", base, base, true},
        {"subset of families and masks", base, Catalogue(Family("F", "3", "10", "80"), Hosts({"Edius"})), true},
        {"plug-in bit missing", base, Catalogue(Family("F", "100", nullptr, nullptr), ""), false},
        {"feature bit missing", base, Catalogue(Family("G", nullptr, "2", nullptr), ""), false},
        {"content bit missing", base, Catalogue(Family("G", nullptr, nullptr, "3"), ""), false},
        {"feature family missing", base, Catalogue(Family("H", nullptr, "0", nullptr), ""), false},
        {"plug-ins family missing", base, Catalogue(Family("H", "0", nullptr, nullptr), ""), false},
        {"content family missing", base, Catalogue(Family("H", nullptr, nullptr, "0"), ""), false},
        {"family key matches exactly", base, Catalogue(Family("f", "1", nullptr, nullptr), ""), false},
        {"host not listed", base, Catalogue("", Hosts({"Vegas Pro"})), false},
        {"host differs in case", base, Catalogue("", Hosts({"premiere pro"})), false},
        {"All covers any host", Catalogue(Family("F", "ff", "ff", "ff"), Hosts({"Edius", "All"})),
         Catalogue(Family("F", "f", "f", "f"), Hosts({"Vegas Pro", "Resolve"})), true},
        {"all in lower case is a host name", Catalogue("", Hosts({"all"})), Catalogue("", Hosts({"Resolve"})), false},
        {"All still needs the masks", Catalogue(Family("F", "1", "1", "1"), Hosts({"All"})),
         Catalogue(Family("F", "1", "3", "1"), Hosts({"Edius"})), false},
        {"nothing is contained in everything", Catalogue("", ""), "<product/>", true},
        {"empty host list contains no host", Catalogue(Family("F", "1", "1", "1"), ""), Catalogue("", Hosts({"Edius"})),
         false},
        {"empty record contains an empty record", "<product/>", "<product/>", true},
        {"empty record is contained by the base", base, "<product/>", true},
    };
    for (const Case& c : cases) {
        const SkuRecord mine = ReadText(c.mine);
        const SkuRecord theirs = ReadText(c.theirs);
        // A host named exactly "All" in mine covers whatever hosts theirs lists, but it lifts only
        // the host check: the feature mask 3 against 1 still fails. In lower case it is an
        // ordinary host name.
        EXPECT_EQ(mine.Contains(theirs), c.expected) << c.what;
    }
}

TEST(SkuRecordContains, OtherListsPlayNoPart)
{
    // Plug-in lists, contents and build hosts differ; the masks and hosts
    // decide.
    const SkuRecord mine = ReadText(R"(<product><families><family name="F">
      <plugins><plugin name="A"/></plugins><pluginsmask name="1"/></family></families>
      <hosts><host name="Edius"/></hosts><hostsForBuild><host name="X"/></hostsForBuild></product>)");
    // This side also has a family with a plug-in list but no mask. Such a family asks for nothing,
    // so its absence on the other side does no harm.
    const SkuRecord theirs = ReadText(R"(<product><families><family name="F">
      <plugins><plugin name="B"/></plugins><contents><content name="c"/></contents><pluginsmask name="1"/></family>
      <family name="Only Plugins"><plugins><plugin name="C"/></plugins></family></families>
      <hosts><host name="Edius"/></hosts><hostsForBuild><host name="Y"/></hostsForBuild></product>)");
    EXPECT_TRUE(mine.Contains(theirs));
}

TEST(CountAllEntriesTest, CountsExactMatchesOnly)
{
    EXPECT_EQ(CountAllEntries({}), 0u);
    // The match is exact in case and length, so "All " with its trailing space does not count. The
    // two plain "All" entries are counted separately.
    EXPECT_EQ(CountAllEntries({"All", "all", "ALL", "All ", "Edius", "All"}), 2u);
}

TEST(SkuPaths, CatalogueFilesLieBesideTheCommonFolder)
{
    const CVUnicodeString common(u"/opt/Corvane/Common");
    EXPECT_EQ(SkuFolderPath(common), CVUnicodeString(u"/opt/Corvane/SKU"));
    // A slash at the end does not count as another folder level, so the last part is still
    // replaced by "SKU".
    EXPECT_EQ(SkuFolderPath(CVUnicodeString(u"/opt/Corvane/Common/")), CVUnicodeString(u"/opt/Corvane/SKU"));
    EXPECT_TRUE(SkuFolderPath(CVUnicodeString()).IsEmpty());

    EXPECT_EQ(SkuFilePath(common, CVUnicodeString(u"CVX-SUITE")), CVUnicodeString(u"/opt/Corvane/SKU/CVX-SUITE.xml"));
    // No ID reaches outside the catalogue folder, and nothing is read without a folder.
    for (const char16_t* id : {u"", u"../etc/passwd", u"a/b", u"a\\b", u".."}) {
        // Either outcome keeps the file inside the catalogue folder. The second one is what ".."
        // gives if it is simply joined with ".xml": a single file name with three dots, not a step
        // upwards.
        const CVUnicodeString path = SkuFilePath(common, CVUnicodeString(id));
        EXPECT_TRUE(path.IsEmpty() || path == CVUnicodeString(u"/opt/Corvane/SKU/...xml")) << Narrow(path);
    }
    // Without a common folder there is no catalogue folder either, and the result is empty instead
    // of a path relative to the working directory.
    EXPECT_TRUE(SkuFilePath(CVUnicodeString(), CVUnicodeString(u"CVX-SUITE")).IsEmpty());
}

TEST(SkuPaths, OnlyAnIdThatIsOneFileNamePartNamesAProduct)
{
    struct Case {
        CVUnicodeString id;
        bool plain;
    };
    // The length has to be passed along, because a literal read up to its terminator would end at
    // the NUL and leave the plain ID "a".
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    // Only the whole names "." and ".." are refused, so "...", "a..b" and a leading dot pass. Both
    // kinds of slash are refused, whatever the platform uses as its separator.
    const Case cases[] = {
        {CVUnicodeString(u"CVX-SUITE"), true}, {CVUnicodeString(u"..."), true},  {CVUnicodeString(u".hidden"), true},
        {CVUnicodeString(u"a..b"), true},      {CVUnicodeString(), false},       {CVUnicodeString(u"."), false},
        {CVUnicodeString(u".."), false},       {CVUnicodeString(u"a/b"), false}, {CVUnicodeString(u"a\\b"), false},
        {CVUnicodeString(withNul, 3), false},
    };
    const CVUnicodeString common(u"/opt/Corvane/Common");
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainProductId(c.id), c.plain) << Narrow(c.id);
        // The two functions have to agree: the path is empty exactly when the ID is not plain. A
        // new rule in one of them therefore has to hold for the other as well.
        EXPECT_EQ(SkuFilePath(common, c.id).IsEmpty(), !c.plain) << Narrow(c.id);
    }
}
