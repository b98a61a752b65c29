// The installer's record of what it installed: "InstallationStatusFile.xml"
// in the parent folder of the common installation folder, beside the "SKU"
// folder. It lists the installed products (each then described by its
// catalogue file) and the installed directories and files.
#pragma once

#include "common/CVString.h"
#include "common/SkuRecord.h"
#include "common/XmlPrescan.h"

#include <cstdint>
#include <map>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// One directory or file recorded as installed. Of the catalogue node it
// extends, only name, isDirectory and the shortcut texts are filled from the
// status file; the inherited children map stays empty, the tree hangs below
// this type's own children.
struct InstallationNode : SkuInstallNode {
    int32_t ref = 0;
    int32_t buildNumber = 0;                              // build part of buildText
    CVUnicodeString buildText;                            // the file's version text
    std::map<CVUnicodeString, InstallationNode> children; // keyed by name
};

struct InstallationStatus {
    std::vector<InstalledProduct> products; // in document order
    InstallationNode installRoot;           // empty name; isDirectory when the file has installFiles

    // Destroys every product and releases the list.
    void FreeProducts() noexcept;
    // Back to the state of a record read from no file.
    void Reset() noexcept;
};

// Resets the status and fills it from the file at path. Always true: a
// missing, unreadable or damaged (not parsing) file leaves the status empty,
// and so does one larger, deeper or with more entries than any real one (see
// Common::kInstallationStatusXml); one that lacks elements gives what it
// holds. How the file was read goes to outcome when given.
bool ReadInstallationStatus(InstallationStatus& status, const CVUnicodeString& path,
                            Common::XmlStatus* outcome = nullptr) noexcept;

// "InstallationStatusFile.xml" in the parent folder of the common
// installation folder (normalised); empty for an empty folder.
CVUnicodeString InstallationStatusFilePath(const CVUnicodeString& commonFolder) noexcept;

// ReadInstallationStatus from a loaded document.
void ReadInstallationStatusDocument(InstallationStatus& status, const TiXmlDocument& document) noexcept;

// Reads the "directory" and then the "file" children of element into
// parent's children, recursively. Entries without both a fileName and a ref
// are skipped with everything below them.
void ReadInstallationTree(InstallationNode& parent, const TiXmlElement& element) noexcept;
