#include "ProductChoice.h"

#include <cstring>

ProductVersion ToProductVersion(const CVVersion& version) noexcept
{
    return ProductVersion{version.major, version.minor, version.build};
}

bool IsGreaterVersion(const CVVersion& a, const CVVersion& b) noexcept
{
    const int32_t left[] = {a.major, a.minor, a.patch, a.build};
    const int32_t right[] = {b.major, b.minor, b.patch, b.build};
    for (size_t i = 0; i < 4; ++i) {
        if (left[i] != right[i])
            return left[i] > right[i];
    }
    return false;
}

bool IsMaskBitSet(const CVString& maskText, uint32_t bit) noexcept
{
    BitMask mask;
    ParseHexMask(mask, maskText);
    return bit < mask.Size() && mask.Get(bit);
}

bool CopyProductText(const CVString& text, char* buffer, uint32_t* size) noexcept
{
    if (size == nullptr || text.IsEmpty())
        return false;
    const uint64_t length = static_cast<uint64_t>(text.Length());
    if (buffer == nullptr || length >= *size) {
        *size = length + 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length + 1);
        return false;
    }
    std::memcpy(buffer, text.Data(), length);
    std::memset(buffer + length, 0, *size - length);
    return true;
}

size_t CountSetBits(const BitMask& mask) noexcept
{
    size_t count = 0;
    for (size_t bit = 0; bit < mask.Size(); ++bit)
        count += mask.Get(bit) ? 1 : 0;
    return count;
}
