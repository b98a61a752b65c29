#pragma once
// Loading shared libraries and finding the files of loaded modules.

#include <string>
#include <string_view>

namespace corvane::dynlib {

enum LoadFlags : unsigned {
    kLoadDefault = 0,
    kLoadNoDelete = 1u << 0, // the library stays mapped after its last close
    kLoadGlobal = 1u << 1,   // its symbols serve libraries loaded later
    kLoadNoLoad = 1u << 2,   // only succeed when it is already loaded
};

// A loaded shared library, closed when the object goes. Loading resolves all
// symbols at once and keeps them local to the library.
class Library {
public:
    Library() = default;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // An empty Library when the file cannot be loaded (see LastError).
    static Library Open(const std::string& path, unsigned flags = kLoadDefault);

    bool IsOpen() const { return handle_ != nullptr; }
    explicit operator bool() const { return IsOpen(); }

    // Address of an exported symbol, or null (see LastError).
    void* Find(const char* name) const;
    template <class Function> Function FindFunction(const char* name) const
    {
        return reinterpret_cast<Function>(Find(name));
    }

    // Unloads now; false (see LastError) when the loader refuses. Empty after.
    bool Close();

    // The file the loader mapped (symbolic links resolved); empty when closed.
    std::string Path() const;

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// Address of a symbol among everything the process has loaded globally (the
// program and the libraries it was linked with or loaded with kLoadGlobal),
// or null.
void* FindLoadedSymbol(const char* name);

// Text of this thread's last failure in this layer. A library that does not
// load (other than with kLoadNoLoad) and one that does not unload also leave
// it on the diagnostic channel (Diagnostics.h).
std::string LastError();

// The file of the module (program or shared library) that holds address, with
// symbolic links resolved; a null address means the program. Empty when the
// address lies in no module.
std::string ModulePath(const void* address);

// The program's own file (/proc/self/exe).
std::string ProgramPath();

// Maps a Windows file name of the system to the file name used here:
// "Glowmill64.dll" gives "Glowmill64.so", "Stowmaster64.exe" gives
// "Stowmaster64"; the extension is matched ignoring case and anything else is
// returned unchanged. A leading folder is kept.
std::string PlatformFileName(std::string_view windowsName);
std::u16string PlatformFileName(std::u16string_view windowsName);

} // namespace corvane::dynlib
