// The boundary where a call of ours returns to foreign code (a host, a
// plug-in, an effect library): nothing thrown inside crosses it, and what was
// stopped leaves its reason on the diagnostic channel.
#pragma once

#include "platform/diag/Diagnostics.h"

#include <type_traits>
#include <utility>

namespace corvane::diag {

// Runs body and gives back what it returns, or onThrow (made into that type)
// when it threw.
template <class T, class F> std::invoke_result_t<F> Boundary(const char* where, T&& onThrow, F&& body) noexcept
{
    try {
        return std::forward<F>(body)();
    } catch (...) {
        ReportCurrentException(where);
    }
    return static_cast<std::invoke_result_t<F>>(std::forward<T>(onThrow));
}

// Runs body, which returns nothing; whatever it throws ends there.
template <class F> void Boundary(const char* where, F&& body) noexcept
{
    try {
        std::forward<F>(body)();
    } catch (...) {
        ReportCurrentException(where);
    }
}

} // namespace corvane::diag
