// Holders of the sibling libraries that the effect manager loads from the
// common installation folder, and the lookup of that folder.
#pragma once

#include "platform/dynlib/DynamicLibrary.h"
#include "common/CVString.h"

// An installation folder as read from an "Install Path 64" setting: the
// folder itself when absolute, else empty. A relative one would name
// libraries and files below whatever folder the host process happens to be
// in, so it counts as no folder for every reader.
CVUnicodeString UsableInstallFolder(CVUnicodeString folder) noexcept;

// The wide setting "Install Path 64" under the sub-path of the maker's key
// (the user's hive first, then the machine's), through UsableInstallFolder.
CVUnicodeString ReadInstallFolder(const CVUnicodeString& subPath) noexcept;

// The common installation folder: ReadInstallFolder of "Common".
CVUnicodeString GetCommonInstallPath() noexcept;

namespace Common {

// Owner of one loaded library. The path is non-empty exactly while a library
// is held. Bundles take no lock: their owner serialises the calls.
class BaseBundle {
public:
    BaseBundle() noexcept = default;
    BaseBundle(const BaseBundle&) = delete;
    BaseBundle& operator=(const BaseBundle&) = delete;
    virtual ~BaseBundle();

    // Unloads what the bundle holds (through the virtual Unload), then loads
    // the library at path; whether a library is held afterwards. An empty
    // path only unloads.
    virtual bool Load(const CVUnicodeString& path) noexcept;
    // Frees the library when one is held and empties the path.
    virtual void Unload() noexcept;
    virtual bool IsLoaded() const noexcept;

    const CVUnicodeString& Path() const noexcept { return path; }
    // Address of an export of the held library, or null.
    void* FindExport(const char* name) const noexcept;

protected:
    // Loads without unloading first; the bundle must be empty.
    bool OpenLibrary(const CVUnicodeString& file, unsigned flags) noexcept;

    corvane::dynlib::Library module;
    CVUnicodeString path;
};

} // namespace Common
