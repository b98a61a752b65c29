// Live-object count of the shared library this code is linked into. Each
// shared library that links the Common library gets a counter of its own:
// the counter has internal linkage and the library is built with hidden
// visibility, so two libraries in one process never share it.
#pragma once

#include <cstdint>

// Base of every object whose life keeps its library loaded. Constructing a
// derived object (copies included) counts it; destroying it uncounts it.
class DLLDependentObject {
public:
    DLLDependentObject() noexcept;
    DLLDependentObject(const DLLDependentObject& other) noexcept;
    DLLDependentObject& operator=(const DLLDependentObject&) noexcept { return *this; }
    virtual ~DLLDependentObject();
};

namespace Common {

// Snapshot of this library's live-object count.
int32_t LiveObjectCount() noexcept;

// The answer of the library's export CanUnloadDLLNow: 1 when no counted
// object lives, otherwise 0. Takes no lock; the answer is a snapshot. Each
// shared library writes the export itself, with the one-byte boolean result
// that its callers expect (CanUnloadDLLNowFunc in LibraryExports.h):
//   extern "C" __attribute__((visibility("default"))) bool CanUnloadDLLNow()
//   { return Common::CanUnloadNow() != 0; }
int32_t CanUnloadNow() noexcept;

} // namespace Common
