// Runs a check once on the reference code and once on every vector
// instruction set this processor supports, naming the path for messages.
#pragma once

#include <functional>
#include <string>

#include "platform/imaging/KernelPath.h"

namespace corvane::imaging::testing {

inline void ForEachKernelPath(const std::function<void(const std::string& path)>& check)
{
    SetKernelPath(KernelPath::Reference);
    check("reference");
    SetKernelPath(KernelPath::Best);
    for (int64_t target : AvailableVectorTargets()) {
        SetVectorTargetForTest(target);
        check(VectorTargetName(target));
    }
    SetVectorTargetForTest(0);
}

// Runs `check` on the vector paths only (the reference is the oracle).
inline void ForEachVectorPath(const std::function<void(const std::string& path)>& check)
{
    SetKernelPath(KernelPath::Best);
    for (int64_t target : AvailableVectorTargets()) {
        SetVectorTargetForTest(target);
        check(VectorTargetName(target));
    }
    SetVectorTargetForTest(0);
}

// Scoped switch to the reference code.
class ReferenceScope {
public:
    ReferenceScope() : previous_(CurrentKernelPath()) { SetKernelPath(KernelPath::Reference); }
    ~ReferenceScope() { SetKernelPath(previous_); }
    ReferenceScope(const ReferenceScope&) = delete;
    ReferenceScope& operator=(const ReferenceScope&) = delete;

private:
    KernelPath previous_;
};

} // namespace corvane::imaging::testing
