#include "common/BitMask.h"

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

bool BitMask::Set(size_t index, bool value) noexcept
{
    try {
        if (index >= bits.size()) {
            if (!value)
                return true;
            bits.resize(index + 1);
        }
        bits[index] = value;
        return true;
    } catch (...) {
        return false;
    }
}

bool BitMask::Resize(size_t count) noexcept
{
    try {
        bits.resize(count);
        return true;
    } catch (...) {
        return false;
    }
}

bool BitMask::AnySet() const noexcept
{
    for (bool bit : bits)
        if (bit)
            return true;
    return false;
}

BitMask BitMask::And(const BitMask& other) const noexcept
{
    BitMask result;
    const size_t count = bits.size() > other.bits.size() ? bits.size() : other.bits.size();
    if (!result.Resize(count))
        return BitMask();
    for (size_t i = 0; i < count; ++i)
        result.bits[i] = Get(i) && other.Get(i);
    return result;
}

bool BitMask::Contains(const BitMask& other) const noexcept
{
    for (size_t i = 0; i < other.bits.size(); ++i)
        if (other.bits[i] && !Get(i))
            return false;
    return true;
}

CVString BitMask::ToHexText() const noexcept
{
    static constexpr char kDigits[] = "0123456789abcdef";
    try {
        const size_t groups = (bits.size() + 31) / 32;
        std::string text;
        text.reserve(groups * 8);
        for (size_t g = groups; g-- > 0;) {
            uint32_t value = 0;
            for (size_t i = 0; i < 32; ++i)
                if (Get(g * 32 + i))
                    value |= uint32_t{1} << i;
            for (int shift = 28; shift >= 0; shift -= 4)
                text += kDigits[(value >> shift) & 0xF];
        }
        const size_t first = text.find_first_not_of('0');
        if (first == std::string::npos)
            return CVString("0");
        return CVString(text.data() + first, text.size() - first);
    } catch (...) {
        return CVString();
    }
}

namespace {

// Reads one chunk as a hexadecimal unsigned number with a stream in the
// classic locale (a host's global locale could otherwise bring digit
// grouping); accepted only when the number ends the chunk.
bool ReadHexChunk(const char* chunk, size_t count, uint32_t* value)
{
    std::istringstream stream(std::string(chunk, count));
    stream.imbue(std::locale::classic());
    unsigned int number = 0;
    stream >> std::hex >> number;
    if (stream.fail() || !stream.eof())
        return false;
    *value = number;
    return true;
}

} // namespace

bool ParseHexMask(BitMask& mask, const CVString& text) noexcept
{
    mask.Clear();
    try {
        const char* data = text.Data();
        size_t end = static_cast<size_t>(text.Length());
        size_t position = 0;
        while (end > 0) {
            const size_t start = end >= 8 ? end - 8 : 0;
            const size_t count = end - start;
            uint32_t value = 0;
            if (ReadHexChunk(data + start, count, &value)) {
                if (!mask.Resize(position + 4 * count)) {
                    mask.Clear();
                    return false;
                }
                for (size_t j = 0; j < 4 * count && j < 32; ++j)
                    if ((value >> j) & 1u)
                        mask.Set(position + j);
                position += 4 * count;
            }
            end = start;
        }
    } catch (...) {
        mask.Clear();
    }
    return mask.Size() > 0;
}
