// Dispatch state shared by the vector translation units of this layer and of
// the frame kernels. Only files that include hwy/highway.h include this.
#pragma once

#include <atomic>
#include <cstdint>

#include "hwy/highway.h"
#include "platform/imaging/detail/Path.h"

namespace corvane::imaging::detail {

// The targets this processor and its operating system support, in
// Highway's target bits; the same set as hwy::SupportedTargets() for the
// targets compiled here. Detected by this layer itself, so that a library
// linking it does not load Highway's library, whose start-up runs a timer
// calibration of several milliseconds in every process that loads it.
int64_t DetectedTargets();

// Chosen-target mask in Highway's dispatch-table format; computed once per
// library (not shared with other modules of the process that use Highway).
int64_t ChosenTargetMask();

inline size_t DispatchIndex()
{
    return hwy::Num0BitsBelowLS1Bit_Nonzero64(
        static_cast<uint64_t>(ChosenTargetMask() & HWY_CHOSEN_TARGET_MASK_TARGETS));
}

} // namespace corvane::imaging::detail

// A dispatch table in HWY_EXPORT's layout. Its first entry, which in
// HWY_EXPORT asks Highway's library for the target on a first call, is
// never taken here (the chosen mask always names a target), so it holds the
// fallback instead and nothing refers to Highway's library.
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
#define IMAGING_EXPORT(FUNC_NAME) HWY_EXPORT(FUNC_NAME)
#else
#define IMAGING_EXPORT(FUNC_NAME)                                                                                      \
    static decltype(&HWY_STATIC_DISPATCH(FUNC_NAME)) const HWY_DISPATCH_TABLE(                                         \
        FUNC_NAME)[HWY_MAX_DYNAMIC_TARGETS + 2] = {HWY_CHOOSE_FALLBACK(FUNC_NAME), HWY_CHOOSE_TARGET_LIST(FUNC_NAME),  \
                                                   HWY_CHOOSE_FALLBACK(FUNC_NAME)}
#endif

// Calls the entry of an IMAGING_EXPORT table that this library chose.
#define IMAGING_DISPATCH(FUNC_NAME) (*(HWY_DISPATCH_TABLE(FUNC_NAME)[::corvane::imaging::detail::DispatchIndex()]))
