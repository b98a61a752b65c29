#include "common/InstallationStatus.h"

#include "common/CVVersion.h"
#include "common/Paths.h"
#include "common/XmlFile.h"

#include <tinyxml.h>

#include <utility>

namespace {

void ReadInstallationTreeImpl(InstallationNode& parent, const TiXmlElement& element)
{
    Common::ForEachChildElement(element, "directory", [&](const TiXmlElement& entry) {
        const char* fileName = entry.Attribute("fileName");
        const char* ref = entry.Attribute("ref");
        if (!Common::IsNonEmpty(fileName) || !Common::IsNonEmpty(ref))
            return;
        InstallationNode node;
        node.name = CVUnicodeString(fileName);
        node.isDirectory = true;
        node.ref = Common::ScanInt32(ref);
        CVUnicodeString key = node.name;
        InstallationNode& stored = parent.children.insert_or_assign(std::move(key), std::move(node)).first->second;
        ReadInstallationTreeImpl(stored, entry);
    });
    Common::ForEachChildElement(element, "file", [&](const TiXmlElement& entry) {
        const char* fileName = entry.Attribute("fileName");
        const char* ref = entry.Attribute("ref");
        if (!Common::IsNonEmpty(fileName) || !Common::IsNonEmpty(ref))
            return;
        InstallationNode node;
        node.name = CVUnicodeString(fileName);
        node.isDirectory = false;
        node.ref = Common::ScanInt32(ref);
        node.buildText = CVUnicodeString(entry.Attribute("build"));
        node.buildNumber = CVVersion::Parse(node.buildText.ToUtf8()).build;
        if (const TiXmlElement* shortcut = entry.FirstChildElement("shortCut")) {
            node.shortcutName = CVUnicodeString(shortcut->Attribute("name"));
            node.shortcutDir = CVUnicodeString(shortcut->Attribute("dir"));
        }
        CVUnicodeString key = node.name;
        parent.children.insert_or_assign(std::move(key), std::move(node));
    });
}

void ReadStatusImpl(InstallationStatus& status, const TiXmlDocument& document)
{
    const TiXmlElement* install = document.FirstChildElement("install");
    if (!install)
        return;
    if (const TiXmlElement* products = install->FirstChildElement("products")) {
        Common::ForEachChildElement(*products, "sku", [&](const TiXmlElement& sku) {
            InstalledProduct product;
            product.id = CVUnicodeString(sku.Attribute("ID"));
            product.name = CVUnicodeString(sku.Attribute("name"));
            product.build = CVUnicodeString(sku.Attribute("build"));
            status.products.push_back(std::move(product));
        });
    }
    if (const TiXmlElement* installFiles = install->FirstChildElement("installFiles")) {
        status.installRoot.name.Clear();
        status.installRoot.isDirectory = true;
        ReadInstallationTreeImpl(status.installRoot, *installFiles);
    }
}

} // namespace

void InstallationStatus::FreeProducts() noexcept { std::vector<InstalledProduct>().swap(products); }

void InstallationStatus::Reset() noexcept
{
    FreeProducts();
    // The whole root, so a flag of an earlier read does not survive a file
    // without installFiles.
    installRoot = InstallationNode();
}

void ReadInstallationStatusDocument(InstallationStatus& status, const TiXmlDocument& document) noexcept
{
    status.Reset();
    try {
        ReadStatusImpl(status, document);
    } catch (...) {
        status.Reset();
    }
}

bool ReadInstallationStatus(InstallationStatus& status, const CVUnicodeString& path,
                            Common::XmlStatus* outcome) noexcept
{
    status.Reset();
    Common::XmlStatus read = Common::XmlStatus::kUnreadable;
    try {
        TiXmlDocument document;
        read = Common::LoadXmlFile(document, path, Common::kInstallationStatusXml);
        ReadInstallationStatusDocument(status, document);
    } catch (...) {
        status.Reset();
    }
    if (outcome)
        *outcome = read;
    return true;
}

void ReadInstallationTree(InstallationNode& parent, const TiXmlElement& element) noexcept
{
    try {
        ReadInstallationTreeImpl(parent, element);
    } catch (...) {
    }
}

CVUnicodeString InstallationStatusFilePath(const CVUnicodeString& commonFolder) noexcept
{
    if (commonFolder.IsEmpty())
        return CVUnicodeString();
    return NormalizePath(JoinPath(commonFolder, CVUnicodeString(u"../InstallationStatusFile.xml"), PathSeparatorW()));
}
