#include "common/DLLDependentObject.h"

#include <atomic>

namespace {

// Internal linkage: each shared library that links this object file holds
// its own counter, and no symbol of it can be exported or interposed.
std::atomic<int32_t> liveObjects{0};

} // namespace

DLLDependentObject::DLLDependentObject() noexcept { liveObjects.fetch_add(1, std::memory_order_acq_rel); }

DLLDependentObject::DLLDependentObject(const DLLDependentObject&) noexcept
{
    liveObjects.fetch_add(1, std::memory_order_acq_rel);
}

DLLDependentObject::~DLLDependentObject() { liveObjects.fetch_sub(1, std::memory_order_acq_rel); }

namespace Common {

int32_t LiveObjectCount() noexcept { return liveObjects.load(std::memory_order_acquire); }

int32_t CanUnloadNow() noexcept { return LiveObjectCount() == 0 ? 1 : 0; }

} // namespace Common
