// Readable gtest output for the string classes.
#pragma once

#include "common/CVString.h"

#include <ostream>
#include <string>

inline std::string Hex16(const char16_t* text, int64_t length)
{
    std::string out;
    for (int64_t i = 0; i < length; ++i) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%04X", i ? " " : "", static_cast<unsigned>(text[i]));
        out += unit;
    }
    return out;
}

inline void PrintTo(const CVString& s, std::ostream* os)
{
    *os << "CVString(" << s.Length() << ", \"" << std::string(s.CStr(), static_cast<size_t>(s.Length())) << "\")";
}

inline void PrintTo(const CVUnicodeString& s, std::ostream* os)
{
    *os << "CVUnicodeString(" << s.Length() << ", \"" << s.ToUtf8().CStr() << "\" [" << Hex16(s.CStr(), s.Length())
        << "])";
}
