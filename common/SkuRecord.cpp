#include "common/SkuRecord.h"

#include "common/Paths.h"
#include "common/XmlFile.h"

#include <tinyxml.h>

#include <utility>

namespace {

// ASCII case folding only: the texts compared are fixed architecture names.
bool EqualsNoCase(const char* text, const char* expected) noexcept
{
    for (;; ++text, ++expected) {
        char a = *text;
        char b = *expected;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
        if (a == '\0')
            return true;
    }
}

// The url attribute of a child element, when that element is present.
void ReadUrl(const TiXmlElement* parent, const char* childName, CVString& out)
{
    if (!parent)
        return;
    if (const TiXmlElement* child = parent->FirstChildElement(childName))
        out = CVString(child->Attribute("url"));
}

void ReadHostListImpl(const TiXmlElement* hostList, CVStringList& names, CVStringList& targets,
                      std::map<CVString, CVStringList>& families, std::map<CVString, CVString>& compilerOptions)
{
    if (!hostList)
        return;
    compilerOptions.clear();
    Common::ForEachChildElement(*hostList, "host", [&](const TiXmlElement& host) {
        const char* nameText = host.Attribute("name");
        if (!nameText)
            return;
        const CVString name(nameText);
        names.push_back(name);

        const CVStringList hostFamilies = SplitString(CVString(host.Attribute("families")), CVString(";"));

        CVStringList hostTargets;
        const CVStringList arch = SplitString(CVString(host.Attribute("arch")), CVString(";"));
        if (arch.empty()) {
            hostTargets.push_back(name);
        } else {
            for (const CVString& piece : arch) {
                if (EqualsNoCase(piece.CStr(), "x86"))
                    hostTargets.push_back(name + "32");
                else if (EqualsNoCase(piece.CStr(), "x64"))
                    hostTargets.push_back(name);
            }
        }

        const char* options = host.Attribute("compilerOptions");
        for (const CVString& target : hostTargets) {
            targets.push_back(target);
            if (Common::IsNonEmpty(options))
                compilerOptions.insert_or_assign(target, CVString(options));
            if (!hostFamilies.empty())
                families.insert_or_assign(target, hostFamilies);
        }
    });
}

void ReadInstallEntry(SkuInstallNode& parent, const TiXmlElement& entry, bool isDirectory,
                      const CVUnicodeString& parentName);

void ReadInstallFileTreeImpl(SkuInstallNode& parent, const TiXmlElement& element, const CVUnicodeString& parentName)
{
    Common::ForEachChildElement(element, "directory",
                                [&](const TiXmlElement& entry) { ReadInstallEntry(parent, entry, true, parentName); });
    Common::ForEachChildElement(element, "file",
                                [&](const TiXmlElement& entry) { ReadInstallEntry(parent, entry, false, parentName); });
}

void ReadInstallEntry(SkuInstallNode& parent, const TiXmlElement& entry, bool isDirectory,
                      const CVUnicodeString& parentName)
{
    const char* fileName = entry.Attribute("fileName");
    if (!Common::IsNonEmpty(fileName))
        return;

    SkuInstallNode node;
    node.name = CVUnicodeString(fileName);
    node.isDirectory = isDirectory;
    node.parentName = parentName;
    const char* arch = entry.Attribute("arch");
    node.is32Bit = arch && EqualsNoCase(arch, "x86") ? 1 : 0;
    if (!isDirectory) {
        node.configuration = CVString(entry.Attribute("configuration"));
        if (const TiXmlElement* shortcut = entry.FirstChildElement("shortCut")) {
            node.shortcutName = CVUnicodeString(shortcut->Attribute("name"));
            node.shortcutDir = CVUnicodeString(shortcut->Attribute("dir"));
        }
    }
    node.dontDelete = ParseFlagAttribute(entry, "dontdelete", parent.dontDelete);
    node.ignoreInstallErrors = ParseFlagAttribute(entry, "ignoreinstallerrors", parent.ignoreInstallErrors);
    node.allowDowngrade = ParseFlagAttribute(entry, "allowdowngrade", parent.allowDowngrade);

    // A repeated name (also a file named like a directory) replaces the
    // earlier sibling with its whole subtree.
    CVUnicodeString key = node.name;
    SkuInstallNode& stored = parent.children.insert_or_assign(std::move(key), std::move(node)).first->second;
    if (isDirectory)
        ReadInstallFileTreeImpl(stored, entry, stored.name);
}

void ReadFamily(SkuRecord& record, const TiXmlElement& family)
{
    const char* nameText = family.Attribute("name");
    if (!nameText)
        return;
    const CVString name(nameText);

    CVStringList plugins;
    std::map<CVString, int32_t> indices;
    if (const TiXmlElement* list = family.FirstChildElement("plugins")) {
        Common::ForEachChildElement(*list, "plugin", [&](const TiXmlElement& plugin) {
            const char* pluginName = plugin.Attribute("name");
            if (!pluginName)
                return;
            plugins.emplace_back(pluginName);
            indices.insert_or_assign(CVString(pluginName), Common::ScanInt32(plugin.Attribute("index")));
        });
    }
    // A family name that repeats keeps the lists and the features mask of
    // its first element (insert) but the index map and the two mask texts of
    // its last (assign): the catalogue files were written against that rule.
    if (!plugins.empty())
        record.familyPlugins.insert({name, std::move(plugins)});
    if (!indices.empty())
        record.familyPluginIndex.insert_or_assign(name, std::move(indices));

    CVStringList contents;
    if (const TiXmlElement* list = family.FirstChildElement("contents")) {
        Common::ForEachChildElement(*list, "content", [&](const TiXmlElement& content) {
            if (const char* contentName = content.Attribute("name"))
                contents.emplace_back(contentName);
        });
    }
    if (!contents.empty())
        record.familyContents.insert({name, std::move(contents)});

    if (const TiXmlElement* mask = family.FirstChildElement("featuresmask")) {
        if (const char* text = mask->Attribute("name")) {
            BitMask bits;
            ParseHexMask(bits, CVString(text));
            record.familyFeatureMask.insert({name, std::move(bits)});
        }
    }
    if (const TiXmlElement* mask = family.FirstChildElement("contentmask")) {
        if (const char* text = mask->Attribute("name"))
            record.familyContentMask.insert_or_assign(name, CVString(text));
    }
    if (const TiXmlElement* mask = family.FirstChildElement("pluginsmask")) {
        if (const char* text = mask->Attribute("name"))
            record.familyPluginsMask.insert_or_assign(name, CVString(text));
    }
}

void ReadSkuXmlImpl(SkuRecord& record, const TiXmlDocument& document)
{
    const TiXmlElement* product = document.FirstChildElement("product");
    if (!product)
        return;

    if (const TiXmlElement* sku = product->FirstChildElement("sku")) {
        record.id = CVUnicodeString(sku->Attribute("ID"));
        record.name = CVUnicodeString(sku->Attribute("name"));
        record.build = CVUnicodeString(sku->Attribute("build"));
        record.prefix = CVUnicodeString(sku->Attribute("prefix"));
    }
    if (const TiXmlElement* package = product->FirstChildElement("packageId"))
        record.packageId = CVUnicodeString(package->Attribute("value"));

    if (const TiXmlElement* families = product->FirstChildElement("families"))
        Common::ForEachChildElement(*families, "family",
                                    [&](const TiXmlElement& family) { ReadFamily(record, family); });

    ReadHostListImpl(product->FirstChildElement("hosts"), record.hostNames, record.hostTargets, record.hostFamilies,
                     record.hostCompilerOptions);
    if (const TiXmlElement* buildHosts = product->FirstChildElement("hostsForBuild")) {
        // Shares the compiler options map, which this read clears: options
        // come from the build hosts alone.
        ReadHostListImpl(buildHosts, record.buildHostNames, record.buildHostTargets, record.buildHostFamilies,
                         record.hostCompilerOptions);
    } else {
        record.buildHostNames = record.hostNames;
        record.buildHostTargets = record.hostTargets;
        record.buildHostFamilies = record.hostFamilies;
    }

    if (const TiXmlElement* installFiles = product->FirstChildElement("installFiles")) {
        record.installRoot.name.Clear();
        record.installRoot.isDirectory = true;
        ReadInstallFileTreeImpl(record.installRoot, *installFiles, CVUnicodeString());
    }

    if (const TiXmlElement* install = product->FirstChildElement("install")) {
        ReadUrl(install, "link", record.installLink);
        ReadUrl(install, "linkOffline", record.installLinkOffline);
        const TiXmlElement* noAccount = install->FirstChildElement("noAccount");
        ReadUrl(noAccount, "internetOn", record.introPageOnline);
        ReadUrl(noAccount, "internetOff", record.introPageOffline);
    }
}

bool ContainsMasks(const std::map<CVString, CVString>& mine, const std::map<CVString, CVString>& theirs) noexcept
{
    for (const auto& [family, text] : theirs) {
        const auto found = mine.find(family);
        if (found == mine.end())
            return false;
        BitMask mineBits;
        BitMask theirBits;
        ParseHexMask(mineBits, found->second);
        ParseHexMask(theirBits, text);
        if (!mineBits.Contains(theirBits))
            return false;
    }
    return true;
}

} // namespace

void SkuRecord::Reset() noexcept
{
    // Assigning a fresh record releases every container's memory as well.
    static_cast<InstalledProduct&>(*this) = InstalledProduct();
    packageId.Clear();
    familyPlugins.clear();
    familyPluginIndex.clear();
    familyContents.clear();
    familyContentMask.clear();
    familyPluginsMask.clear();
    hostFamilies.clear();
    CVStringList().swap(hostNames);
    CVStringList().swap(hostTargets);
    hostCompilerOptions.clear();
    buildHostFamilies.clear();
    CVStringList().swap(buildHostNames);
    CVStringList().swap(buildHostTargets);
    installRoot = SkuInstallNode();
    familyFeatureMask.clear();
    installLink.Clear();
    installLinkOffline.Clear();
    introPageOffline.Clear();
    introPageOnline.Clear();
}

bool SkuRecord::Contains(const SkuRecord& other) const noexcept
{
    if (!ContainsMasks(familyPluginsMask, other.familyPluginsMask))
        return false;
    for (const auto& [family, theirBits] : other.familyFeatureMask) {
        const auto found = familyFeatureMask.find(family);
        if (found == familyFeatureMask.end() || !found->second.Contains(theirBits))
            return false;
    }
    if (!ContainsMasks(familyContentMask, other.familyContentMask))
        return false;

    const CVString all("All");
    for (const CVString& host : hostNames) {
        if (host == all)
            return true;
    }
    for (const CVString& wanted : other.hostNames) {
        bool listed = false;
        for (const CVString& host : hostNames) {
            if (host == wanted) {
                listed = true;
                break;
            }
        }
        if (!listed)
            return false;
    }
    return true;
}

void ReadSkuXml(SkuRecord& record, const TiXmlDocument& document) noexcept
{
    record.Reset();
    try {
        ReadSkuXmlImpl(record, document);
    } catch (...) {
        // Out of memory part-way: a half-read product is no product.
        record.Reset();
    }
}

void ReadHostList(const TiXmlElement* hostList, CVStringList& names, CVStringList& targets,
                  std::map<CVString, CVStringList>& families, std::map<CVString, CVString>& compilerOptions) noexcept
{
    try {
        ReadHostListImpl(hostList, names, targets, families, compilerOptions);
    } catch (...) {
        // The lists keep what was read before memory ran out.
    }
}

void ReadInstallFileTree(SkuInstallNode& parent, const TiXmlElement& element,
                         const CVUnicodeString& parentName) noexcept
{
    try {
        ReadInstallFileTreeImpl(parent, element, parentName);
    } catch (...) {
    }
}

bool ParseFlagAttribute(const TiXmlElement& element, const char* attributeName, bool inherited) noexcept
{
    const char* text = element.Attribute(attributeName);
    if (!text)
        return inherited;
    if (text[0] == '0' && text[1] == '\0')
        return false;
    if (text[0] == '1' && text[1] == '\0')
        return true;
    return inherited;
}

void LoadSkuFile(SkuRecord& record, const CVUnicodeString& path, Common::XmlStatus* outcome) noexcept
{
    record.Reset();
    Common::XmlStatus status = Common::XmlStatus::kUnreadable;
    try {
        TiXmlDocument document;
        status = Common::LoadXmlFile(document, path, Common::kCatalogueXml);
        ReadSkuXml(record, document);
    } catch (...) {
        record.Reset();
    }
    if (outcome)
        *outcome = status;
}

size_t CountAllEntries(const CVStringList& list) noexcept
{
    const CVString all("All");
    size_t count = 0;
    for (const CVString& entry : list) {
        if (entry == all)
            ++count;
    }
    return count;
}

CVUnicodeString SkuFolderPath(const CVUnicodeString& commonFolder) noexcept
{
    if (commonFolder.IsEmpty())
        return CVUnicodeString();
    return NormalizePath(JoinPath(commonFolder, CVUnicodeString(u"../SKU"), PathSeparatorW()));
}

bool IsPlainProductId(const CVUnicodeString& productId) noexcept
{
    if (productId.IsEmpty() || productId == CVUnicodeString(u".") || productId == CVUnicodeString(u".."))
        return false;
    for (int64_t i = 0; i < productId.Length(); ++i) {
        const char16_t unit = productId.CharAt(static_cast<uint64_t>(i));
        if (unit == u'/' || unit == u'\\' || unit == u'\0')
            return false;
    }
    return true;
}

CVUnicodeString SkuFilePath(const CVUnicodeString& commonFolder, const CVUnicodeString& productId) noexcept
{
    if (!IsPlainProductId(productId))
        return CVUnicodeString();
    const CVUnicodeString folder = SkuFolderPath(commonFolder);
    if (folder.IsEmpty())
        return folder;
    return JoinPath(folder, productId + CVUnicodeString(u".xml"), PathSeparatorW());
}
