#include <mutex>

#include "platform/imaging/KernelPath.h"
#include "platform/imaging/detail/Dispatch.h"

namespace corvane::imaging {
namespace detail {

std::atomic<bool> gUseReference{false};

namespace {

std::atomic<int64_t> gMask{0};
std::atomic<int64_t> gTarget{0};
std::once_flag gOnce;

int64_t CompiledAndSupported()
{
    int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    return targets != 0 ? targets : HWY_STATIC_TARGET;
}

int64_t Best(int64_t targets) { return targets & -targets; }

// The dispatch table holds the best target first; the lowest set bit of the
// shifted mask picks its entry, the scalar bit is the fallback.
int64_t MaskFor(int64_t targets) { return HWY_CHOSEN_TARGET_SHIFT(targets) | HWY_CHOSEN_TARGET_MASK_SCALAR; }

void Choose(int64_t targets)
{
    gTarget.store(Best(targets), std::memory_order_relaxed);
    gMask.store(MaskFor(targets), std::memory_order_release);
}

} // namespace

int64_t ChosenTargetMask()
{
    int64_t mask = gMask.load(std::memory_order_acquire);
    if (mask != 0)
        return mask;
    std::call_once(gOnce, [] {
        if (gMask.load(std::memory_order_acquire) == 0)
            Choose(CompiledAndSupported());
    });
    return gMask.load(std::memory_order_acquire);
}

void ChooseForTest(int64_t target)
{
    ChosenTargetMask();
    Choose(target != 0 ? target : CompiledAndSupported());
}

} // namespace detail

void SetKernelPath(KernelPath path)
{
    detail::gUseReference.store(path == KernelPath::Reference, std::memory_order_relaxed);
}

KernelPath CurrentKernelPath() { return detail::UseReference() ? KernelPath::Reference : KernelPath::Best; }

std::vector<int64_t> AvailableVectorTargets()
{
    std::vector<int64_t> list;
    for (int64_t targets = detail::CompiledAndSupported(); targets != 0; targets &= targets - 1)
        list.push_back(detail::Best(targets));
    return list;
}

void SetVectorTargetForTest(int64_t target) { detail::ChooseForTest(target); }

int64_t CurrentVectorTarget()
{
    detail::ChosenTargetMask();
    return detail::gTarget.load(std::memory_order_relaxed);
}

const char* VectorTargetName(int64_t target) { return hwy::TargetName(target); }

} // namespace corvane::imaging
