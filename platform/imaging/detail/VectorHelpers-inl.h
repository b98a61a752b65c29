// Small vector helpers shared by the per-target code of this layer and of
// the frame kernels (included once per target after hwy/highway.h).
#if defined(IMAGING_DETAIL_VECTOR_HELPERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IMAGING_DETAIL_VECTOR_HELPERS_INL_H_
#undef IMAGING_DETAIL_VECTOR_HELPERS_INL_H_
#else
#define IMAGING_DETAIL_VECTOR_HELPERS_INL_H_
#endif

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace Imaging::helpers {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// float to int32 truncation for values known to be in range: skips the
// overflow fix-up of ConvertTo.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
HWY_INLINE hn::Vec512<int32_t> TruncateInRange(hn::Vec512<float> v)
{
    return hn::Vec512<int32_t>{_mm512_cvttps_epi32(v.raw)};
}
#endif
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2
HWY_INLINE hn::Vec256<int32_t> TruncateInRange(hn::Vec256<float> v)
{
    return hn::Vec256<int32_t>{_mm256_cvttps_epi32(v.raw)};
}
#endif
template <size_t N>
HWY_INLINE hn::Vec128<int32_t, N> TruncateInRange(hn::Vec128<float, N> v)
{
    return hn::Vec128<int32_t, N>{_mm_cvttps_epi32(v.raw)};
}
#else
template <class V>
HWY_INLINE auto TruncateInRange(V v)
{
    const hn::DFromV<V> df;
    return hn::ConvertTo(hn::RebindToSigned<decltype(df)>(), v);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace Imaging::helpers
HWY_AFTER_NAMESPACE();

#endif  // include guard
