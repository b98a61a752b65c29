/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, without allocating or keeping
 * state. Each decoder takes a cursor and moves it past at least one unit per call, even on
 * ill-formed input, which is what ends the loops of the whole-buffer functions. Those functions
 * decode a code point and then either encode it or only count its units. Both passes give the same
 * total because the decoders return nothing but valid code points or U+FFFD.
 */
#include "platform/text/Utf.h"

namespace Common {

namespace {

bool IsContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

} // namespace

char32_t DecodeUtf8(const char* text, size_t length, size_t* pos) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = *pos;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
        *pos = i + 1;
        return lead;
    }

    // The lead byte fixes the sequence length and the range of the second
    // byte; the ranges exclude overlong forms, surrogates and values beyond
    // U+10FFFF.
    size_t need = 0;
    // Bounds for the second byte only, narrowed below for four leads. E0 A0 80 is the lowest form
    // accepted after E0 and gives U+0800; ED 9F BF gives U+D7FF, the last value before the
    // surrogates.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp = 0;
    // C0 and C1 could only spell values below 0x80, so they fall to the last branch, together with
    // stray continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        *pos = i + 1;
        return kReplacementCharacter;
    }

    ++i;
    // Each round appends six bits. For E2 82 AC, cp goes from 0x2 to 0x82 and then to 0x20AC.
    for (size_t k = 0; k < need; ++k, ++i) {
        // A sequence cut off by the end of the text is consumed whole and gives a single
        // replacement.
        if (i >= length) {
            *pos = i;
            return kReplacementCharacter;
        }
        const unsigned char byte = bytes[i];
        // For ED A0 80 the second byte is above 0x9F, so only ED is consumed here; A0 and 80 then
        // fail as leads, three replacements in all.
        const bool ok = k == 0 ? (byte >= low && byte <= high) : IsContinuation(byte);
        if (!ok) {
            // The offending byte starts the next sequence.
            *pos = i;
            return kReplacementCharacter;
        }
        cp = (cp << 6) | (byte & 0x3F);
    }
    *pos = i;
    return cp;
}

char32_t DecodeUtf16(const char16_t* text, size_t length, size_t* pos) noexcept
{
    const char16_t unit = text[*pos];
    ++*pos;
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    // The second unit is consumed only when it completes the pair; otherwise the next call decodes
    // it on its own.
    if (unit <= 0xDBFF && *pos < length) {
        const char16_t next = text[*pos];
        if (next >= 0xDC00 && next <= 0xDFFF) {
            ++*pos;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00);
        }
    }
    return kReplacementCharacter;
}

// The limits must stay equal to those in EncodeUtf8, or a buffer sized by the counting pass would
// not fit the writing pass.
size_t Utf8Length(char32_t cp) noexcept
{
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    if (cp < 0x10000)
        return 3;
    return 4;
}

size_t Utf16Length(char32_t cp) noexcept { return cp < 0x10000 ? 1 : 2; }

size_t EncodeUtf8(char32_t cp, char* out) noexcept
{
    // Replaced before the size is chosen, so such a value takes the three bytes of U+FFFD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacementCharacter;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t EncodeUtf16(char32_t cp, char16_t* out) noexcept
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacementCharacter;
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    // The subtraction leaves 20 bits, split evenly over the two surrogates: U+1F600 becomes
    // 0xF600, then 0x3D and 0x200, so D83D DE00.
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out) noexcept
{
    size_t count = 0;
    for (size_t pos = 0; pos < length;) {
        const char32_t cp = DecodeUtf8(text, length, &pos);
        if (out)
            count += EncodeUtf16(cp, out + count);
        else
            count += Utf16Length(cp);
    }
    return count;
}

size_t Utf16ToUtf8(const char16_t* text, size_t length, char* out) noexcept
{
    size_t count = 0;
    for (size_t pos = 0; pos < length;) {
        const char32_t cp = DecodeUtf16(text, length, &pos);
        if (out)
            count += EncodeUtf8(cp, out + count);
        else
            count += Utf8Length(cp);
    }
    return count;
}

bool IsWellFormedUtf8(const char* text, size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t pos = 0; pos < length;) {
        const size_t start = pos;
        // U+FFFD itself is well-formed: only a replacement for something
        // else (any other byte count, or other bytes) marks a fault.
        if (DecodeUtf8(text, length, &pos) == kReplacementCharacter &&
            !(pos - start == 3 && bytes[start] == 0xEF && bytes[start + 1] == 0xBF && bytes[start + 2] == 0xBD))
            return false;
    }
    return true;
}

size_t Utf8CharacterBoundary(const char* text, size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // A character is at most four bytes: look back over at most three
    // continuation bytes for the lead of the last one.
    size_t lead = length;
    // Stops at the nearest byte that is not a continuation, at the start of the text, or after
    // four bytes.
    for (size_t back = 0; back < 4 && lead > 0; ++back) {
        --lead;
        if ((bytes[lead] & 0xC0) != 0x80)
            break;
    }
    // Holds only for empty text, where the loop never ran.
    if (lead == length)
        return length;
    const unsigned char first = bytes[lead];
    size_t need = 0; // bytes the sequence begun at lead takes; 0: no lead there
    // Only the length announced by the lead matters here, so these ranges also take leads that
    // DecodeUtf8 rejects.
    if (first >= 0xC0 && first <= 0xDF)
        need = 2;
    else if (first >= 0xE0 && first <= 0xEF)
        need = 3;
    else if (first >= 0xF0 && first <= 0xF7)
        need = 4;
    if (need == 0)
        return length;
    // For 61 E2 82 the lead is at 1 and two of three bytes are there, so the cut is at 1; with AC
    // added nothing is cut.
    return length - lead < need ? lead : length;
}

} // namespace Common
