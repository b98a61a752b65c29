#pragma once
// Reads the version resource of a program or shared library: the ELF section
// ".cvversion" that corvane_version_resource() adds, holding NUL-separated
// "ProductName=", "ProductVersion=" and "LegalCopyright=" entries (UTF-8).
// The file is parsed, never loaded; a damaged file gives false.

#include <cstddef>
#include <string>

namespace corvane::version {

inline constexpr const char* kSectionName = ".cvversion";

struct VersionResource {
    std::string productName;
    std::string productVersion;
    std::string legalCopyright;
};

// True when the file holds the section, even if some entries are missing
// (they stay empty). *out is cleared first.
bool ReadVersionResource(const std::string& path, VersionResource* out);

// The same for an ELF image held in memory.
bool ParseVersionResource(const void* image, size_t size, VersionResource* out);

} // namespace corvane::version
