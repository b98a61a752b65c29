// The installation-status reader on arbitrary bytes: no crash, leak or hang,
// and a consistent tree.
#include "common/InstallationStatus.h"

#include "FuzzInput.h"

namespace {

void CheckTree(const InstallationNode& node)
{
    fuzzing::Require(node.SkuInstallNode::children.empty());
    for (const auto& [name, child] : node.children) {
        fuzzing::Require(name == child.name && !name.IsEmpty());
        fuzzing::Require(child.isDirectory || child.children.empty());
        fuzzing::Require(!child.isDirectory || child.buildText.IsEmpty());
        CheckTree(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument document;
    fuzzing::ParseInput(document, data, size);
    InstallationStatus status;
    ReadInstallationStatusDocument(status, document);
    CheckTree(status.installRoot);
    fuzzing::Require(status.installRoot.isDirectory || status.installRoot.children.empty());

    const InstallationNode copy = status.installRoot;
    fuzzing::Require(copy.children.size() == status.installRoot.children.size());
    for (const InstalledProduct& product : status.products)
        fuzzing::Require(product.prefix.IsEmpty());
    status.FreeProducts();
    fuzzing::Require(status.products.empty());
    return 0;
}
