// The string classes of every deliverable: CVString (bytes, by convention
// UTF-8) and CVUnicodeString (UTF-16 code units). Each owns an exact-size,
// NUL-terminated heap buffer beside a 64-bit length; the empty string has
// length 0 and no buffer. Allocation never throws: an assigning operation
// that cannot allocate leaves the string empty, an appending one leaves it
// unchanged. Every operation that takes text accepts text that lies inside
// the string's own buffer. The strings never cross a library boundary.
//
// Positions and counts are unsigned 64-bit; npos (all bits set) means "the
// rest" as a count and "not found" as a result.
#pragma once

#include "common/CVFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CVUnicodeString;

class CVString {
public:
    static constexpr uint64_t npos = ~uint64_t{0};
    // Format output beyond this many bytes is cut.
    static constexpr size_t kFormatLimit = 510;

    CVString() noexcept = default;
    CVString(const char* text) noexcept; // null gives the empty string
    CVString(const char* text, uint64_t length) noexcept;
    // The UTF-8 form of UTF-16 text; count npos reads up to the NUL.
    explicit CVString(const char16_t* wide, uint64_t count = npos) noexcept;
    CVString(const CVString& other) noexcept;
    CVString(CVString&& other) noexcept;
    CVString& operator=(const CVString& other) noexcept;
    CVString& operator=(CVString&& other) noexcept;
    CVString& operator=(const char* text) noexcept;
    virtual ~CVString();

    static CVString FromWide(const char16_t* wide, uint64_t count = npos) noexcept { return CVString(wide, count); }

    int64_t Length() const noexcept { return length; }
    const char* Data() const noexcept { return data; } // null when empty
    const char* CStr() const noexcept { return data ? data : ""; }
    bool IsEmpty() const noexcept { return length == 0; }

    void Assign(const char* text, uint64_t count) noexcept;
    void Assign(const char* text) noexcept; // NUL-terminated
    void Assign(const CVString& other) noexcept;
    void Clear() noexcept;
    void Swap(CVString& other) noexcept;

    void Append(const CVString& other) noexcept;
    void Append(const char* text) noexcept;
    CVString operator+(const CVString& other) const noexcept;
    CVString operator+(const char* text) const noexcept;

    CVString Substr(uint64_t position, uint64_t count = npos) const noexcept;
    char CharAt(uint64_t index) const noexcept; // 0 past the end

    uint64_t Find(const CVString& pattern, uint64_t start = 0) const noexcept;
    uint64_t FindNoCase(const CVString& pattern, uint64_t start = 0) const noexcept; // ASCII case folding
    CVString Replace(const CVString& pattern, const CVString& replacement) const noexcept;
    // Replaces every "[OOP]" marker, found without regard to case.
    CVString ReplaceOopTag(const CVString& replacement) const noexcept;
    CVString ToLower() const noexcept; // ASCII letters only
    CVString ToUpper() const noexcept;
    CVUnicodeString ToWide() const noexcept; // from UTF-8, the ANSI code page here

    CVString& FromDouble(double value) noexcept; // "%f", never cut
    CVString& FromUInt(uint32_t value) noexcept; // "%u"

    // printf-style formatting (see CVFormat.h); output is cut to kFormatLimit
    // bytes, an empty format gives the empty string. Arguments may point into
    // this string.
    template <typename... Args> CVString& Format(CVString format, const Args&... args) noexcept;

    // Container order: the longer string first, equal lengths byte by byte.
    friend bool operator<(const CVString& a, const CVString& b) noexcept;
    friend bool operator==(const CVString& a, const CVString& b) noexcept;

private:
    friend struct CVStringAccess;
    void Take(char* buffer, int64_t count) noexcept;
    void AppendUnits(const char* text, uint64_t count) noexcept;

    int64_t length = 0;
    char* data = nullptr;
};

class CVUnicodeString {
public:
    static constexpr uint64_t npos = ~uint64_t{0};
    static constexpr size_t kFormatLimit = 510;

    CVUnicodeString() noexcept = default;
    CVUnicodeString(const char* narrow) noexcept; // from UTF-8, the ANSI code page here
    CVUnicodeString(const char16_t* text) noexcept;
    CVUnicodeString(const char16_t* text, uint64_t count) noexcept;
    CVUnicodeString(const CVUnicodeString& other) noexcept;
    CVUnicodeString(CVUnicodeString&& other) noexcept;
    CVUnicodeString& operator=(const CVUnicodeString& other) noexcept;
    CVUnicodeString& operator=(CVUnicodeString&& other) noexcept;
    CVUnicodeString& operator=(const char16_t* text) noexcept;
    virtual ~CVUnicodeString();

    int64_t Length() const noexcept { return length; }     // in code units
    const char16_t* Data() const noexcept { return data; } // null when empty
    const char16_t* CStr() const noexcept { return data ? data : u""; }
    bool IsEmpty() const noexcept { return length == 0; }

    void Assign(const char16_t* text, uint64_t count) noexcept;
    void Assign(const char16_t* text) noexcept; // NUL-terminated
    void Assign(const CVUnicodeString& other) noexcept;
    void Clear() noexcept;
    void Swap(CVUnicodeString& other) noexcept;

    void Append(const CVUnicodeString& other) noexcept;
    void Append(const char16_t* text) noexcept;
    CVUnicodeString operator+(const CVUnicodeString& other) const noexcept;

    CVUnicodeString Substr(uint64_t position, uint64_t count = npos) const noexcept;
    char16_t CharAt(uint64_t index) const noexcept; // 0 past the end

    uint64_t Find(const CVUnicodeString& pattern, uint64_t start = 0) const noexcept;
    uint64_t FindNoCase(const CVUnicodeString& pattern) const noexcept; // from position 0
    uint64_t ReverseFind(const CVUnicodeString& pattern) const noexcept;
    CVUnicodeString Replace(const CVUnicodeString& pattern, const CVUnicodeString& replacement) const noexcept;

    CVString ToUtf8() const noexcept;
    // Ill-formed sequences become U+FFFD; count npos reads up to the NUL.
    void AssignUtf8(const char* text, uint64_t count = npos) noexcept;

    CVUnicodeString& FromUInt(uint32_t value) noexcept;

    template <typename... Args> CVUnicodeString& Format(CVUnicodeString format, const Args&... args) noexcept;

    friend bool operator<(const CVUnicodeString& a, const CVUnicodeString& b) noexcept;
    friend bool operator==(const CVUnicodeString& a, const CVUnicodeString& b) noexcept;

private:
    friend struct CVStringAccess;
    void Take(char16_t* buffer, int64_t count) noexcept;
    void AppendUnits(const char16_t* text, uint64_t count) noexcept;

    int64_t length = 0;
    char16_t* data = nullptr;
};

// Pieces of text between delimiters, empty pieces dropped. An empty
// delimiter gives the whole text as one piece.
std::vector<CVString> SplitString(const CVString& text, const CVString& delimiter) noexcept;

// Copy without leading and trailing blanks, tabs, line feeds and carriage
// returns.
CVString TrimString(const CVString& text) noexcept;

// The path separator: every backslash of a Windows path becomes this.
inline constexpr char kPathSeparatorChar = '/';
inline constexpr char16_t kPathSeparatorCharW = u'/';
// The separator as strings; built on first use and kept to process exit.
const CVString& PathSeparatorA() noexcept;
const CVUnicodeString& PathSeparatorW() noexcept;

// Key-path formatting into exactly kPathChars units including the NUL.
// Returns the number of units written, or -1 when the text does not fit (the
// buffer then holds the empty string).
inline constexpr size_t kPathChars = 260;

template <typename... Args> int FormatPathA(char (&out)[kPathChars], const char* format, const Args&... args) noexcept
{
    const Common::cvformat::Result result = Common::cvformat::FormatNarrowArgs(out, kPathChars, format, args...);
    if (!format || result.truncated) {
        out[0] = '\0';
        return -1;
    }
    return static_cast<int>(result.length);
}

template <typename... Args>
int FormatPathW(char16_t (&out)[kPathChars], const char16_t* format, const Args&... args) noexcept
{
    const Common::cvformat::Result result = Common::cvformat::FormatWideArgs(out, kPathChars, format, args...);
    if (!format || result.truncated) {
        out[0] = u'\0';
        return -1;
    }
    return static_cast<int>(result.length);
}

template <typename... Args> CVString& CVString::Format(CVString format, const Args&... args) noexcept
{
    // Formatted into a buffer of our own first, so arguments that point into
    // this string stay valid while they are read.
    char buffer[kFormatLimit + 2] = {};
    if (format.IsEmpty()) {
        Clear();
        return *this;
    }
    const Common::cvformat::Result result =
        Common::cvformat::FormatNarrowArgs(buffer, kFormatLimit + 1, format.CStr(), args...);
    Assign(buffer, result.length);
    return *this;
}

template <typename... Args>
CVUnicodeString& CVUnicodeString::Format(CVUnicodeString format, const Args&... args) noexcept
{
    char16_t buffer[kFormatLimit + 2] = {};
    if (format.IsEmpty()) {
        Clear();
        return *this;
    }
    const Common::cvformat::Result result =
        Common::cvformat::FormatWideArgs(buffer, kFormatLimit + 1, format.CStr(), args...);
    Assign(buffer, result.length);
    return *this;
}
