// Effect libraries as the manager holds them: one record per library name,
// kept for the life of the manager, and the rules that turn a library name
// into the file to load.
#pragma once

#include "common/CVString.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "modulon/interfaces/EffectInterfaces.h"

namespace corvane::modulon {

struct EffectLibraryRecord {
    // The library object from GetEffectLibraryWithManager, with the one
    // reference that came with it; null after a release pass kept the file.
    IEffectLibrary* library = nullptr;
    // The library name exactly as the caller gave it; the record's key.
    CVString name;
    // The file that was bound first; empty until then.
    CVUnicodeString path;
    // The loaded file; empty once a release pass freed it.
    corvane::dynlib::Library module;
};

// The family stem of a library name: every "Corvane" (case kept) and every
// blank removed, "Brookcast" read as "LettrixLive".
CVString LibraryFileStem(const CVString& libraryName) noexcept;

// Whether a library name may name a file at all. A host's project file hands
// us these names: a stem that is empty, or that holds a path separator, a
// drive colon or a parent reference, could reach code outside the three
// places we look in, and is refused.
bool IsAllowedLibraryName(const CVString& libraryName) noexcept;

// The file name of a library: its stem, "64", and the platform's library
// extension ("Corvane Lettrix" gives "Lettrix64.so").
CVUnicodeString MakeLibraryFileName(const CVString& libraryName) noexcept;

} // namespace corvane::modulon
