#include "ProductChoice.h"

#include "common/BitMask.h"

#include <charconv>
#include <cstring>

VersionNumbers ReadVersionNumbers(const CVString& text) noexcept
{
    VersionNumbers numbers{0, 0, 0, 0};
    const char* position = text.CStr();
    const char* const end = position + text.Length();
    for (size_t part = 0; part < numbers.size(); ++part) {
        if (part != 0) {
            if (position == end || *position != '.')
                break;
            ++position;
        }
        // As "%d" reads: white space, then an optional sign, then digits.
        while (position != end && (*position == ' ' || (*position >= '\t' && *position <= '\r')))
            ++position;
        bool negative = false;
        if (position != end && (*position == '+' || *position == '-')) {
            negative = *position == '-';
            ++position;
        }
        uint32_t magnitude = 0;
        const auto [next, error] = std::from_chars(position, end, magnitude);
        if (error != std::errc{} || magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu))
            break;
        numbers[part] = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
        position = next;
    }
    if (numbers[2] > 100000 && numbers[3] == 0) {
        numbers[3] = numbers[2];
        numbers[2] = 0;
    }
    return numbers;
}

VersionNumbers ReadVersionNumbers(const CVUnicodeString& text) noexcept
{
    return ReadVersionNumbers(text.ToUtf8());
}

ProductVersion ToProductVersion(const VersionNumbers& numbers) noexcept
{
    return ProductVersion{numbers[0], numbers[1], numbers[3]};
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
