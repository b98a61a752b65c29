// Path helpers on wide strings. The separator is PathSeparatorW() ("/"):
// every separator these functions look for or produce is that one, and an
// absolute path begins with it. Paths have no length limit: nothing is cut.
// Only the module paths, the folder lookups and CreateDirectoryTree look at
// the file system.
#pragma once

#include "common/CVString.h"

#include <cstdio>

// A module is named by any address inside it: a function or object of the
// program or of a shared library. Null names the program.
using ModuleHandle = const void*;

namespace Common {

// An address inside the module (program or shared library) that this copy of
// the Common library is linked into.
ModuleHandle CurrentModule() noexcept;

} // namespace Common

// The module's file with symbolic links resolved; empty when the address lies
// in no module.
CVUnicodeString GetModulePath(ModuleHandle module) noexcept;

// The module's folder with its trailing separator, followed by fileName (no
// separator added); empty when the module path holds no separator.
CVUnicodeString GetModuleSiblingPath(ModuleHandle module, const CVUnicodeString& fileName) noexcept;

// folder, one separator, name: a leading separator of name is dropped and
// none is added after a folder that ends with one. An empty folder gives the
// separator and the name; an empty name the folder with one trailing
// separator.
CVUnicodeString JoinPath(const CVUnicodeString& folder, const CVUnicodeString& name,
                         const CVUnicodeString& separator) noexcept;

// The path up to and including its last separator; empty when it has none.
CVUnicodeString GetDirectoryPart(const CVUnicodeString& path) noexcept;

// Resolves "/.." parts textually: "/a/b/../c" gives "/a/c". A ".." right at
// the start, or with no folder before it, stays. Only a whole ".." part
// counts ("/a/..b" is left alone).
CVUnicodeString NormalizePath(const CVUnicodeString& path) noexcept;

// A copy without one trailing separator (the name is the system's own; the
// separator it removes is PathSeparatorW()).
CVUnicodeString StripTrailingBackslash(const CVUnicodeString& path) noexcept;

// The user's application-data folder without a trailing separator: $APPDATA
// when set, else $XDG_DATA_HOME when absolute, else $HOME/.local/share; empty
// when there is no home folder. The folder need not exist.
CVUnicodeString GetAppDataFolder() noexcept;

// The user's documents folder without a trailing separator:
// $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of user-dirs.dirs in the
// configuration folder, else $HOME/Documents; empty when there is no home
// folder.
CVUnicodeString GetDocumentsFolder() noexcept;

// Makes the folder and its missing parents (absolute paths only); true when
// the folder exists afterwards. A folder created meanwhile by someone else
// counts as success; folders made before a failing level stay.
bool CreateDirectoryTree(const CVUnicodeString& path) noexcept;

// Opens a file for appending ("a" with close-on-exec), creating it when
// missing, without following a symbolic link in its last part and without
// waiting on a FIFO: a link or any other non-regular file planted under the
// name is refused (null), so a log never writes through it elsewhere.
std::FILE* OpenForAppendNoFollow(const char* path) noexcept;
