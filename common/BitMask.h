// Feature masks published as hexadecimal text: bit i of the mask is bit i of
// the number the text denotes. The length of a mask is part of its value.
#pragma once

#include "common/CVString.h"

#include <cstddef>
#include <vector>

class BitMask {
public:
    BitMask() = default;

    size_t Size() const noexcept { return bits.size(); }
    // A bit beyond the length reads as clear.
    bool Get(size_t index) const noexcept { return index < bits.size() && bits[index]; }
    // Lengthens the mask when needed (new bits clear); false when out of memory.
    bool Set(size_t index, bool value = true) noexcept;
    bool Resize(size_t count) noexcept;
    void Clear() noexcept { bits.clear(); }
    bool AnySet() const noexcept;

    // Copy of this mask at the longer of both lengths in which a bit stays
    // set only where the other mask has it set.
    BitMask And(const BitMask& other) const noexcept;
    // Whether every set bit of other is set here (bits beyond a mask's
    // length count as clear).
    bool Contains(const BitMask& other) const noexcept;

    // The mask as lower-case hexadecimal, most significant digit first, no
    // leading zeros; "0" when no bit is set. Groups of 32 bits become eight
    // digits each, so bits 0 and 33 give "200000001".
    CVString ToHexText() const noexcept;

    friend bool operator==(const BitMask& a, const BitMask& b) noexcept { return a.bits == b.bits; }

private:
    std::vector<bool> bits;
};

// Clears the mask and fills it from hexadecimal text read in chunks of up to
// eight characters from its end. Each chunk is one number read the way a
// hexadecimal input stream reads it (leading white space skipped) and must be
// followed by nothing else; an accepted chunk of n characters appends 4 * n
// bits, a refused one appends nothing. True when the mask holds any bit.
bool ParseHexMask(BitMask& mask, const CVString& text) noexcept;
