#include "common/CLocale.h"

namespace Common {

namespace {

locale_t CLocaleObject() noexcept
{
    // Built once and kept for the life of the process: threads may still be
    // inside a scope while static destructors run.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

ScopedCLocale::ScopedCLocale() noexcept
{
    if (const locale_t c = CLocaleObject())
        previous = uselocale(c);
}

ScopedCLocale::~ScopedCLocale()
{
    if (previous)
        uselocale(previous);
}

} // namespace Common
