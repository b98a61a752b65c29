#include "platform/dynlib/DynamicLibrary.h"

#include "platform/diag/Diagnostics.h"
#include "platform/text/ThreadText.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace corvane::dynlib {
namespace {

// Without a destructor: see ThreadText.h.
thread_local Common::ThreadText<4096 + 512> tLastError;

void NoteLoaderError(const std::string& context)
{
    const char* text = dlerror();
    tLastError.Set(context + (text != nullptr ? std::string(": ") + text : std::string()));
}

std::string Resolved(const char* path)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
    return real != nullptr ? std::string(real.get()) : std::string(path);
}

template <class Char> bool EndsWithNoCase(std::basic_string_view<Char> text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    size_t start = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        auto c = text[start + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<Char>(c - 'A' + 'a');
        if (c != static_cast<Char>(suffix[i]))
            return false;
    }
    return true;
}

template <class Char> std::basic_string<Char> MapFileName(std::basic_string_view<Char> name)
{
    std::basic_string<Char> out(name);
    if (EndsWithNoCase(name, ".dll")) {
        out.resize(out.size() - 4);
        for (char c : std::string_view(".so"))
            out.push_back(static_cast<Char>(c));
    } else if (EndsWithNoCase(name, ".exe")) {
        out.resize(out.size() - 4);
    }
    return out;
}

} // namespace

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library() { Close(); }

Library Library::Open(const std::string& path, unsigned flags)
{
    int mode = RTLD_NOW | RTLD_LOCAL;
    if (flags & kLoadNoDelete)
        mode |= RTLD_NODELETE;
    if (flags & kLoadGlobal)
        mode = (mode & ~RTLD_LOCAL) | RTLD_GLOBAL;
    if (flags & kLoadNoLoad)
        mode |= RTLD_NOLOAD;
    dlerror();
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), mode);
    if (handle == nullptr) {
        if (path.empty())
            tLastError.Set("no library file given");
        else
            NoteLoaderError("cannot load " + path);
        // A probe for a library already loaded fails as its answer, not as a fault.
        if (!(flags & kLoadNoLoad))
            diag::Report("dynlib", tLastError.Get());
    }
    return Library(handle);
}

void* Library::Find(const char* name) const
{
    if (handle_ == nullptr || name == nullptr) {
        tLastError.Set("no library or no symbol name");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr)
        NoteLoaderError(std::string("no export ") + name);
    return symbol;
}

bool Library::Close()
{
    if (handle_ == nullptr)
        return true;
    dlerror();
    if (dlclose(std::exchange(handle_, nullptr)) != 0) {
        NoteLoaderError("cannot unload the library");
        diag::Report("dynlib", tLastError.Get());
        return false;
    }
    return true;
}

std::string Library::Path() const
{
    if (handle_ == nullptr)
        return {};
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        NoteLoaderError("no file for the library");
        return {};
    }
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return ProgramPath();
    return Resolved(map->l_name);
}

void* FindLoadedSymbol(const char* name)
{
    if (name == nullptr) {
        tLastError.Set("no symbol name");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(RTLD_DEFAULT, name);
    if (symbol == nullptr)
        NoteLoaderError(std::string("no loaded symbol ") + name);
    return symbol;
}

std::string LastError() { return tLastError.Get(); }

std::string ModulePath(const void* address)
{
    if (address == nullptr)
        return ProgramPath();
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
        tLastError.Set("the address lies in no loaded module");
        return {};
    }
    // The program's own entry in the loader's list has no name.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return ProgramPath();
    return Resolved(map->l_name);
}

std::string ProgramPath()
{
    // readlink does not say whether it cut the text: grow until it fits.
    std::string buffer(PATH_MAX, '\0');
    while (true) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            tLastError.Set("cannot read /proc/self/exe");
            return {};
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string PlatformFileName(std::string_view windowsName) { return MapFileName(windowsName); }

std::u16string PlatformFileName(std::u16string_view windowsName) { return MapFileName(windowsName); }

} // namespace corvane::dynlib
