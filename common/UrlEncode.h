// Percent-encoding of query values for the vendor's web addresses.
#pragma once

#include "common/CVString.h"

// ASCII letters and digits, "-", ".", "_", "~" and "@" stay; every other byte
// (blanks, "/", "+", every byte from 0x80 up) becomes "%" and two upper-case
// hexadecimal digits. Never cut, whatever the length.
CVString UrlEncode(const CVString& text) noexcept;
