// The installation-status reader on arbitrary bytes: no crash, leak or hang,
// and a consistent tree.
#include "common/InstallationStatus.h"

#include "common/fuzz/FuzzInput.h"

namespace {

void CheckTree(const InstallationNode& node)
{
    corvane::testing::fuzzing::Require(node.SkuInstallNode::children.empty());
    for (const auto& [name, child] : node.children) {
        corvane::testing::fuzzing::Require(name == child.name && !name.IsEmpty());
        corvane::testing::fuzzing::Require(child.isDirectory || child.children.empty());
        corvane::testing::fuzzing::Require(!child.isDirectory || child.buildText.IsEmpty());
        CheckTree(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument document;
    corvane::testing::fuzzing::ParseInput(document, data, size, Common::kInstallationStatusXml);
    InstallationStatus status;
    ReadInstallationStatusDocument(status, document);
    CheckTree(status.installRoot);
    corvane::testing::fuzzing::Require(status.installRoot.isDirectory || status.installRoot.children.empty());

    const InstallationNode copy = status.installRoot;
    corvane::testing::fuzzing::Require(copy.children.size() == status.installRoot.children.size());
    for (const InstalledProduct& product : status.products)
        corvane::testing::fuzzing::Require(product.prefix.IsEmpty());
    status.FreeProducts();
    corvane::testing::fuzzing::Require(status.products.empty());
    return 0;
}
