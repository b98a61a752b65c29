#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/imaging/KernelPath.h"
#include "platform/imaging/detail/Dispatch.h"

namespace corvane::imaging {
namespace detail {

std::atomic<bool> gUseReference{false};

#if defined(__x86_64__)
namespace {

struct Registers {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

Registers Cpuid(uint32_t leaf, uint32_t subleaf = 0)
{
    Registers r;
    if (__get_cpuid_count(leaf, subleaf, &r.a, &r.b, &r.c, &r.d) == 0)
        return Registers{};
    return r;
}

bool Bit(uint32_t value, int index) { return ((value >> index) & 1u) != 0; }

uint64_t ExtendedControlRegister0()
{
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

} // namespace

int64_t DetectedTargets()
{
    int64_t targets = HWY_SCALAR | HWY_EMU128;
    const Registers one = Cpuid(1);
    // The highest leaves; unsigned whatever type the compiler's header gives.
    const uint32_t basic = static_cast<uint32_t>(__get_cpuid_max(0, nullptr));
    const uint32_t highest = static_cast<uint32_t>(__get_cpuid_max(0x80000000u, nullptr));
    const Registers seven = basic >= 7 ? Cpuid(7) : Registers{};
    const Registers extended = highest >= 0x80000001u ? Cpuid(0x80000001u) : Registers{};
    const bool ssse3 = Bit(one.d, 25) && Bit(one.d, 26) && Bit(one.c, 0) && Bit(one.c, 9);
    const bool sse4 = ssse3 && Bit(one.c, 19) && Bit(one.c, 20) && Bit(one.c, 1) && Bit(one.c, 25);
    // AVX, F16C, FMA; AVX2, BMI, BMI2; LZCNT.
    const bool avx2Instructions = sse4 && Bit(one.c, 28) && Bit(one.c, 29) && Bit(one.c, 12) && Bit(seven.b, 5) &&
                                  Bit(seven.b, 3) && Bit(seven.b, 8) && Bit(extended.c, 5);
    // AVX-512 F, DQ, CD, BW, VL.
    const bool avx3Instructions = avx2Instructions && Bit(seven.b, 16) && Bit(seven.b, 17) && Bit(seven.b, 28) &&
                                  Bit(seven.b, 30) && Bit(seven.b, 31);
    // The registers beyond SSE are usable only where the system saves them:
    // YMM (and XMM) state for AVX, opmask and ZMM state for AVX-512.
    const uint64_t saved = Bit(one.c, 27) ? ExtendedControlRegister0() : 0;
    const bool ymm = (saved & 0x6) == 0x6;
    const bool zmm = ymm && (saved & 0xE0) == 0xE0;
    if (ssse3)
        targets |= HWY_SSSE3;
    if (sse4)
        targets |= HWY_SSE4;
    if (avx2Instructions && ymm)
        targets |= HWY_AVX2;
    if (avx3Instructions && zmm) {
        targets |= HWY_AVX3;
        // VNNI, VPCLMULQDQ, VBMI, VBMI2, VAES, VPOPCNTDQ, BITALG, GFNI
        if (Bit(seven.c, 11) && Bit(seven.c, 10) && Bit(seven.c, 1) && Bit(seven.c, 6) && Bit(seven.c, 9) &&
            Bit(seven.c, 14) && Bit(seven.c, 12) && Bit(seven.c, 8))
            targets |= HWY_AVX3_DL;
    }
    return targets;
}
#else
int64_t DetectedTargets() { return HWY_STATIC_TARGET; }
#endif

namespace {

std::atomic<int64_t> gMask{0};
std::atomic<int64_t> gTarget{0};
std::once_flag gOnce;

int64_t CompiledAndSupported()
{
    int64_t targets = DetectedTargets() & HWY_TARGETS;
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
