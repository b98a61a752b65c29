// Calls from the manager into objects and libraries that are not ours: what
// they throw stays with them.
#pragma once

#include "modulon/interfaces/ComTypes.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "modulon/interfaces/LibraryExports.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

// Gives back one reference; null is allowed.
inline void ReleaseQuietly(IUnknown* object) noexcept
{
    if (object == nullptr)
        return;
    try {
        object->Release();
    } catch (...) {
        corvane::diag::ReportCurrentException("ReleaseQuietly");
    }
}

// Whether a loaded library may be freed: it does not export CanUnloadDLLNow,
// or that answers true.
inline bool MayUnload(const corvane::dynlib::Library& module) noexcept
{
    auto canUnload = module.FindFunction<CanUnloadDLLNowFunc>(kCanUnloadDLLNowExport);
    return corvane::diag::Boundary("MayUnload", false, [&] { return canUnload == nullptr || canUnload(); });
}

} // namespace corvane::modulon
