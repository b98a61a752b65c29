// The product catalogue: one XML file per installed product ("SKU" folder
// beside the common installation folder) telling which effect families and
// plug-ins the product carries, their feature, plug-in and content masks, the
// hosts it supports, the files it installs and the pages shown after
// installation. Reading is tolerant: every element and attribute is
// optional, and what is absent stays empty.
//
// Every ordered map here is keyed in the string order of CVString and
// CVUnicodeString (longer keys first, then unit by unit).
#pragma once

#include "common/BitMask.h"
#include "common/CVString.h"
#include "common/XmlPrescan.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// The identity of a product: what the installation-status file records of
// it, and the leading members of its catalogue record, so a catalogue record
// can be handed wherever a product's identity is wanted.
struct InstalledProduct {
    CVUnicodeString id;
    CVUnicodeString name;
    CVUnicodeString build;  // version text
    CVUnicodeString prefix; // never set from the installation-status file
};

// One directory or file of a product's install tree.
struct SkuInstallNode {
    CVUnicodeString name; // the entry's file name
    bool isDirectory = false;
    std::map<CVUnicodeString, SkuInstallNode> children; // directories only, keyed by name
    CVUnicodeString parentName;                         // name of the containing directory element, not a path
    int32_t is32Bit = 0;                                // 1 when "arch" is "x86"
    CVString configuration;                             // files only
    bool dontDelete = false;
    bool ignoreInstallErrors = false;
    bool allowDowngrade = false;
    CVUnicodeString shortcutName;
    CVUnicodeString shortcutDir;
};

using CVStringList = std::vector<CVString>;

struct SkuRecord : InstalledProduct {
    // The identity members (id, name, build, prefix) come first, from the
    // base. The rest in order:
    CVUnicodeString packageId;
    std::map<CVString, CVStringList> familyPlugins;                    // family -> plug-ins in document order
    std::map<CVString, std::map<CVString, int32_t>> familyPluginIndex; // family -> plug-in -> effect index
    std::map<CVString, CVStringList> familyContents;                   // family -> content names
    std::map<CVString, CVString> familyContentMask;                    // family -> hexadecimal text
    std::map<CVString, CVString> familyPluginsMask;                    // family -> hexadecimal text
    std::map<CVString, CVStringList> hostFamilies;                     // host target -> families
    CVStringList hostNames;
    CVStringList hostTargets;                         // names expanded by architecture
    std::map<CVString, CVString> hostCompilerOptions; // host target -> options
    std::map<CVString, CVStringList> buildHostFamilies;
    CVStringList buildHostNames;
    CVStringList buildHostTargets;
    SkuInstallNode installRoot;
    std::map<CVString, BitMask> familyFeatureMask; // family -> parsed features mask
    CVString installLink;                          // web page opened after installation
    CVString installLinkOffline; // local page (relative to the desktop program) when there is no address
    CVString introPageOffline;   // local introduction page without a server connection
    CVString introPageOnline;    // introduction page when the server is reachable

    // Empties every member.
    void Reset() noexcept;

    // The identity of this product.
    const InstalledProduct& Identity() const noexcept { return *this; }

    // Whether this product covers the other: every plug-ins, features and
    // content mask of the other is contained in this product's mask of the
    // same family, and this product lists every host of the other (or "All").
    bool Contains(const SkuRecord& other) const noexcept;
};

// Fills the record from a loaded catalogue document (resetting it first). A
// document without a "product" element leaves the record empty; callers take
// an empty id as "no product".
void ReadSkuXml(SkuRecord& record, const TiXmlDocument& document) noexcept;

// Reads the "host" elements of a host list element into the lists and maps.
// A null element changes nothing; otherwise the compiler options map is
// cleared first (the lists and the families map are not).
void ReadHostList(const TiXmlElement* hostList, CVStringList& names, CVStringList& targets,
                  std::map<CVString, CVStringList>& families, std::map<CVString, CVString>& compilerOptions) noexcept;

// Reads the "directory" and then the "file" children of element into
// parent's children, recursively; parentName is stored in each new node.
void ReadInstallFileTree(SkuInstallNode& parent, const TiXmlElement& element,
                         const CVUnicodeString& parentName) noexcept;

// "0" gives false, "1" gives true; anything else (absent, empty, "yes")
// gives the inherited value.
bool ParseFlagAttribute(const TiXmlElement& element, const char* attributeName, bool inherited) noexcept;

// Reads the catalogue file at path into the record. The record is always
// reset, so a missing or unreadable file leaves it empty, and so does one
// larger, deeper or with more entries than any real catalogue (see
// Common::kCatalogueXml). How the file was read goes to outcome when given.
void LoadSkuFile(SkuRecord& record, const CVUnicodeString& path, Common::XmlStatus* outcome = nullptr) noexcept;

// Whether a product ID can stand as one file-name part: not empty, not "."
// or "..", and without a separator of either kind or a NUL. Any other ID
// names no product, wherever IDs become file names (they also arrive from
// the server's inventory and from the command line).
bool IsPlainProductId(const CVUnicodeString& productId) noexcept;

// The catalogue folder "SKU" beside the common installation folder
// (normalised), and the catalogue file of a product in it: the ID followed
// by ".xml". Empty for an empty folder, and for an ID that is not plain
// (IsPlainProductId), so no ID names a file elsewhere.
CVUnicodeString SkuFolderPath(const CVUnicodeString& commonFolder) noexcept;
CVUnicodeString SkuFilePath(const CVUnicodeString& commonFolder, const CVUnicodeString& productId) noexcept;

// Number of entries that are exactly "All".
size_t CountAllEntries(const CVStringList& list) noexcept;
