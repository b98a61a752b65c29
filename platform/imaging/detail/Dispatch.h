// Dispatch state shared by the vector translation units of this layer and of
// the frame kernels. Only files that include hwy/highway.h include this.
#pragma once

#include <atomic>
#include <cstdint>

#include "hwy/highway.h"
#include "platform/imaging/detail/Path.h"

namespace corvane::imaging::detail {

// Chosen-target mask in Highway's dispatch-table format; computed once per
// library (not shared with other modules of the process that use Highway).
int64_t ChosenTargetMask();

inline size_t DispatchIndex()
{
    return hwy::Num0BitsBelowLS1Bit_Nonzero64(
        static_cast<uint64_t>(ChosenTargetMask() & HWY_CHOSEN_TARGET_MASK_TARGETS));
}

} // namespace corvane::imaging::detail

// Calls the entry of a HWY_EXPORT table that this library chose.
#define IMAGING_DISPATCH(FUNC_NAME) (*(HWY_DISPATCH_TABLE(FUNC_NAME)[::corvane::imaging::detail::DispatchIndex()]))
