// Whether the reference code is forced (tests compare it with the vector code).
#pragma once

#include <atomic>

namespace corvane::imaging::detail {

extern std::atomic<bool> gUseReference;

inline bool UseReference() { return gUseReference.load(std::memory_order_relaxed); }

} // namespace corvane::imaging::detail
