/*
 * Checks how the installation status file becomes a list of products and a tree of installed
 * directories and files. Most tests pass XML text through ReadText to the document reader; the
 * file reader is tested separately with missing and damaged files, and the tree reader with a
 * parent that already has children. Together they fix which entries are dropped, what a repeated
 * name does and how a build number is taken from its text. The last tests cover copying, freeing
 * and the path of the status file.
 */
#include "common/InstallationStatus.h"

#include "common/tests/CatalogueTestSupport.h"
#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

using namespace corvane::testing::catalogue;
using Strs = std::vector<std::string>;

namespace {

// Starts from a fresh status each time, so nothing from an earlier document can show through.
InstallationStatus ReadText(const std::string& xml)
{
    InstallationStatus status;
    ReadInstallationStatusDocument(status, ParseXml(xml));
    return status;
}

// Holds some deliberate oddities: a prefix that the reader passes over, products lacking a name or
// an id, a ref that is not a number, and a three-part build whose last part is large.
const char* const kStatusFile = R"(<?xml version="1.0"?>
<install>
  <products>
    <sku ID="CVX-SUITE" name="Corvane Suite" build="2.1.0.12" prefix="ignored"/>
    <sku ID="CVX-NONAME" build="1.0"/>
    <sku name="No Id"/>
  </products>
  <installFiles>
    <directory fileName="Corvane" ref="3">
      <directory fileName="Common" ref="2">
        <file fileName="Modulon64.dll" ref="1" build="2.0.170101">
          <shortCut name="Manager" dir="Programs"/>
        </file>
      </directory>
      <file fileName="Readme.txt" ref="x"/>
    </directory>
  </installFiles>
</install>
)";

} // namespace

TEST(InstallationStatusRead, ProductsInDocumentOrder)
{
    const InstallationStatus status = ReadText(kStatusFile);
    ASSERT_EQ(status.products.size(), 3u);
    EXPECT_EQ(Narrow(status.products[0].id), "CVX-SUITE");
    EXPECT_EQ(Narrow(status.products[0].name), "Corvane Suite");
    EXPECT_EQ(Narrow(status.products[0].build), "2.1.0.12");
    EXPECT_TRUE(status.products[0].prefix.IsEmpty());
    // A missing attribute gives an empty member, never a neighbour's value.
    EXPECT_EQ(Narrow(status.products[1].id), "CVX-NONAME");
    EXPECT_TRUE(status.products[1].name.IsEmpty());
    EXPECT_TRUE(status.products[2].id.IsEmpty());
    EXPECT_EQ(Narrow(status.products[2].name), "No Id");
    EXPECT_TRUE(status.products[2].build.IsEmpty());
}

TEST(InstallationStatusRead, TreeOfDirectoriesAndFiles)
{
    const InstallationStatus status = ReadText(kStatusFile);
    // The root stands for the installFiles element itself: a directory without a name, whose
    // children are the top entries of the file.
    const InstallationNode& root = status.installRoot;
    EXPECT_TRUE(root.name.IsEmpty());
    EXPECT_TRUE(root.isDirectory);
    const InstallationNode& corvane = root.children.at(u"Corvane");
    EXPECT_TRUE(corvane.isDirectory);
    EXPECT_EQ(corvane.ref, 3);
    // The order is neither that of the document nor alphabetical; here the longer name comes
    // first, Readme.txt with 10 characters before Common with 6.
    EXPECT_EQ(Keys(corvane.children), (Strs{"Readme.txt", "Common"}));

    const InstallationNode& manager = corvane.children.at(u"Common").children.at(u"Modulon64.dll");
    EXPECT_FALSE(manager.isDirectory);
    EXPECT_EQ(manager.ref, 1);
    EXPECT_EQ(Narrow(manager.buildText), "2.0.170101");
    // There is no fourth part, and the third is above 100000, so it counts as the build number.
    EXPECT_EQ(manager.buildNumber, 170101);
    EXPECT_EQ(Narrow(manager.shortcutName), "Manager");
    EXPECT_EQ(Narrow(manager.shortcutDir), "Programs");
    // The catalogue members that the status file does not fill stay empty,
    // and the tree hangs below this type's own children only.
    EXPECT_TRUE(manager.parentName.IsEmpty());
    // InstallationNode has a children member that hides the one of its base. Code that goes
    // through the base type sees an empty map, even for a directory with entries.
    EXPECT_TRUE(corvane.SkuInstallNode::children.empty());
    EXPECT_FALSE(manager.dontDelete);

    const InstallationNode& readme = corvane.children.at(u"Readme.txt");
    EXPECT_EQ(readme.ref, 0); // not a number
    EXPECT_TRUE(readme.buildText.IsEmpty());
    EXPECT_EQ(readme.buildNumber, 0);
}

// The tree reader on its own: any element, into a parent that already has
// children; entries without a fileName or a ref go with their subtree.
TEST(InstallationStatusRead, TreeReaderFillsAGivenParent)
{
    const TiXmlDocument document = ParseXml(R"(<any>
      <file fileName="f.dll" ref="4" build="1.0.0.9"/>
      <directory fileName="D" ref="2"><file fileName="g.dll" ref="1"/></directory>
      <directory fileName="NoRef"><file fileName="lost.dll" ref="1"/></directory>
      <file ref="5"/>
    </any>)");
    InstallationNode parent;
    // Gives the parent an entry beforehand, to show that reading adds to the children and does not
    // replace the map.
    parent.children[u"kept"].ref = 7;

    // The element's own name is not looked at; only the directory and file elements below it
    // count.
    ReadInstallationTree(parent, *document.FirstChildElement("any"));

    // lost.dll has a name and a ref of its own, but goes because the directory around it has no
    // ref.
    EXPECT_EQ(Keys(parent.children), (Strs{"f.dll", "kept", "D"}));
    EXPECT_EQ(parent.children.at(u"kept").ref, 7);
    EXPECT_EQ(parent.children.at(u"f.dll").ref, 4);
    EXPECT_EQ(parent.children.at(u"f.dll").buildNumber, 9);
    const InstallationNode& d = parent.children.at(u"D");
    EXPECT_TRUE(d.isDirectory);
    EXPECT_EQ(Keys(d.children), (Strs{"g.dll"}));
}

TEST(InstallationStatusRead, BuildNumbers)
{
    // The fourth part is the build number; the third takes its place only when it is above 100000
    // and the fourth is absent or zero. So "3.1.100123.0" gives 100123, "3.1.100000" gives 0, and
    // "1.2.100001.7" gives 7. A fourth part too large for 32 bits ends the reading and leaves 0.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"2.0.170101", 170101},   {"2.0.1.55", 55},  {"2.0.5", 0},        {"", 0},
        {"3.1.100123.0", 100123}, {"3.1.100000", 0}, {"1.2.100001.7", 7}, {"x.1.2.3", 0},
        {"1.2.3.4.5", 4},         {"1.2. 3. 9", 9},  {"1.2.3 .9", 0},     {"7.7.7.99999999999", 0},
    };
    for (const auto& [build, expected] : cases) {
        const InstallationStatus status =
            ReadText(std::string(R"(<install><installFiles><file fileName="f" ref="1" build=")") + build +
                     "\"/></installFiles></install>");
        // The entry must exist even when its build cannot be read, since at() throws for a missing
        // key.
        EXPECT_EQ(status.installRoot.children.at(u"f").buildNumber, expected) << build;
    }
}

TEST(InstallationStatusRead, EntriesNeedAFileNameAndARef)
{
    // A ref has to be present and not empty, but need not be a clean number: " 12abc" reads as 12,
    // and a negative one is kept. An empty fileName counts as a missing one.
    const InstallationStatus status = ReadText(R"(<install><installFiles>
      <directory fileName="NoRef"><file fileName="below" ref="1"/></directory>
      <directory fileName="EmptyRef" ref=""><directory fileName="deeper" ref="1"/></directory>
      <directory ref="4"><file fileName="orphan" ref="1"/></directory>
      <directory fileName="Kept" ref="-2"><file fileName="child" ref=" 12abc"/></directory>
      <file fileName="noref.txt"/>
      <file ref="9"/>
      <file fileName="" ref="9"/>
    </installFiles></install>)");
    EXPECT_EQ(Keys(status.installRoot.children), (Strs{"Kept"}));
    const InstallationNode& kept = status.installRoot.children.at(u"Kept");
    EXPECT_EQ(kept.ref, -2);
    EXPECT_EQ(kept.children.at(u"child").ref, 12);
}

TEST(InstallationStatusRead, RepeatedNamesReplaceWithTheirSubtree)
{
    // Files and directories share one set of names, so the last entry called D wins although it is
    // a file, and takes the place of the directory with all it held.
    const InstallationStatus status = ReadText(R"(<install><installFiles>
      <directory fileName="D" ref="1"><file fileName="old" ref="1"/></directory>
      <directory fileName="D" ref="2"><file fileName="new" ref="1"/></directory>
      <file fileName="f" ref="1" build="1.0.0.1"/>
      <file fileName="f" ref="2" build="1.0.0.2"/>
      <file fileName="D" ref="5"/>
    </installFiles></install>)");
    const auto& children = status.installRoot.children;
    EXPECT_EQ(children.size(), 2u);
    EXPECT_EQ(children.at(u"f").buildNumber, 2);
    EXPECT_FALSE(children.at(u"D").isDirectory);
    EXPECT_EQ(children.at(u"D").ref, 5);
    EXPECT_TRUE(children.at(u"D").children.empty());

    // Above, the file D hides what became of the two directories. Without it, the result shows
    // that the second directory replaces the first and that their contents are not merged.
    const InstallationStatus directories = ReadText(R"(<install><installFiles>
      <directory fileName="D" ref="1"><file fileName="old" ref="1"/></directory>
      <directory fileName="D" ref="2"><file fileName="new" ref="1"/></directory>
    </installFiles></install>)");
    EXPECT_EQ(Keys(directories.installRoot.children.at(u"D").children), (Strs{"new"}));
}

TEST(InstallationStatusRead, MissingOrUnusableFilesGiveAnEmptyStatus)
{
    TempFolder folder;
    const auto good = folder.Write("InstallationStatusFile.xml", kStatusFile);
    // In turn: no such file, an unclosed root element, a root of another name, a file without
    // content, and a folder in place of a file.
    const std::filesystem::path failures[] = {
        folder.path() / "missing.xml",
        folder.Write("broken.xml", "<install><products><sku ID=\"X\"/></products>"),
        folder.Write("other.xml", "<installation><products><sku ID=\"X\"/></products></installation>"),
        folder.Write("empty.xml", ""),
        folder.path(),
    };
    InstallationStatus status;
    for (const auto& path : failures) {
        // The good file is loaded again in each round, so an empty status afterwards can only come
        // from the failed read clearing it.
        ASSERT_TRUE(ReadInstallationStatus(status, WidePath(good)));
        ASSERT_EQ(status.products.size(), 3u);
        ASSERT_TRUE(status.installRoot.isDirectory);
        // The result is true even for these files, so a caller cannot tell a missing file by it
        // and has to look at the contents.
        EXPECT_TRUE(ReadInstallationStatus(status, WidePath(path))) << path;
        EXPECT_TRUE(status.products.empty()) << path;
        EXPECT_TRUE(status.installRoot.children.empty()) << path;
        EXPECT_FALSE(status.installRoot.isDirectory) << path;
    }
}

TEST(InstallationStatusRead, ProductsWithoutInstallFiles)
{
    const InstallationStatus status = ReadText(R"(<install><products><sku ID="A"/></products></install>)");
    EXPECT_EQ(status.products.size(), 1u);
    // The root becomes a directory only when an installFiles element is read, which tells an
    // absent element from an empty one.
    EXPECT_FALSE(status.installRoot.isDirectory);
}

TEST(InstallationStatusRecord, CopiesAreDeepAndFreeProductsEmpties)
{
    InstallationStatus status = ReadText(kStatusFile);
    const InstallationNode copy = status.installRoot;
    // Changes the original two levels down; a copy that shared its nodes would lose Common as
    // well.
    status.installRoot.children.at(u"Corvane").children.clear();
    EXPECT_EQ(copy.children.at(u"Corvane").children.at(u"Common").children.size(), 1u);

    status.FreeProducts();
    EXPECT_TRUE(status.products.empty());
    // The memory is given back too; clear() alone would keep the capacity.
    EXPECT_EQ(status.products.capacity(), 0u);
}

TEST(InstallationStatusPath, BesideTheSkuFolder)
{
    // The file lies in the parent of the given folder, so Common is dropped from the path. An
    // empty folder gives an empty path and not a bare file name.
    EXPECT_EQ(InstallationStatusFilePath(CVUnicodeString(u"/opt/Corvane/Common")),
              CVUnicodeString(u"/opt/Corvane/InstallationStatusFile.xml"));
    EXPECT_TRUE(InstallationStatusFilePath(CVUnicodeString()).IsEmpty());
}
