// The catalogue reader on arbitrary bytes: no crash, leak or hang, and the
// record it gives is consistent.
#include "common/SkuRecord.h"

#include "common/fuzz/FuzzInput.h"

namespace {

void CheckTree(const SkuInstallNode& node)
{
    for (const auto& [name, child] : node.children) {
        corvane::testing::fuzzing::Require(name == child.name && !name.IsEmpty());
        corvane::testing::fuzzing::Require(child.parentName == node.name);
        corvane::testing::fuzzing::Require(child.isDirectory || child.children.empty());
        corvane::testing::fuzzing::Require(child.is32Bit == 0 || child.is32Bit == 1);
        CheckTree(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument document;
    corvane::testing::fuzzing::ParseInput(document, data, size, Common::kCatalogueXml);
    SkuRecord record;
    ReadSkuXml(record, document);

    CheckTree(record.installRoot);
    for (const auto& [family, plugins] : record.familyPlugins) {
        // Plug-ins and indices come from the same elements.
        corvane::testing::fuzzing::Require(!plugins.empty());
        const auto indices = record.familyPluginIndex.find(family);
        corvane::testing::fuzzing::Require(indices != record.familyPluginIndex.end());
    }

    // A record covers itself and its copy, whatever its masks hold.
    const SkuRecord copy = record;
    corvane::testing::fuzzing::Require(record.Contains(record));
    corvane::testing::fuzzing::Require(copy.Contains(record) && record.Contains(copy));
    corvane::testing::fuzzing::Require(CountAllEntries(record.hostNames) <= record.hostNames.size());

    // Reading the same document again gives the same record.
    SkuRecord again = copy;
    ReadSkuXml(again, document);
    corvane::testing::fuzzing::Require(again.id == record.id && again.hostTargets.size() == record.hostTargets.size());
    return 0;
}
