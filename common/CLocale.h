// A scope in which the calling thread uses the "C" locale, so that number
// formatting and parsing through the C library never follow the process
// locale that a host application set. Prefer std::to_chars/std::from_chars
// where they fit; use this around snprintf/sscanf/strtod.
#pragma once

#include <locale.h>

namespace Common {

class ScopedCLocale {
public:
    ScopedCLocale() noexcept;
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous = nullptr;
};

} // namespace Common
