// Inside the Common library only: the settings store under a short name, and
// the string classes as the views its interface takes.
#pragma once

#include "platform/settings/SettingsStore.h"
#include "common/CVString.h"

#include <string_view>

namespace Common {

namespace settings = corvane::settings;

inline std::string_view AsView(const CVString& text) noexcept
{
    return {text.CStr(), static_cast<size_t>(text.Length())};
}

inline std::u16string_view AsView(const CVUnicodeString& text) noexcept
{
    return {text.CStr(), static_cast<size_t>(text.Length())};
}

} // namespace Common
