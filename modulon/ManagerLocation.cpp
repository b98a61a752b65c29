// Where the manager library lies, and the platform's form of the file names
// it loads beside itself.
#include "modulon/CModulon.h"

#include "common/Paths.h"

#include "platform/dynlib/DynamicLibrary.h"

#include "platform/diag/Boundary.h"

#include <string>

namespace corvane::modulon {

CVUnicodeString GetManagerLibraryPath() noexcept { return GetModulePath(Common::CurrentModule()); }

CVUnicodeString GetManagerSiblingPath(const CVUnicodeString& fileName) noexcept
{
    return GetModuleSiblingPath(Common::CurrentModule(), fileName);
}

CVUnicodeString PlatformLibraryFileName(const char16_t* windowsName) noexcept
{
    try {
        const std::u16string mapped = corvane::dynlib::PlatformFileName(std::u16string_view(windowsName));
        return CVUnicodeString(mapped.data(), mapped.size());
    } catch (...) {
        corvane::diag::ReportCurrentException("PlatformLibraryFileName");
        return CVUnicodeString();
    }
}

} // namespace corvane::modulon
