#include "tests/support/GLDriverResidency.h"

namespace corvane::testing::gl {
namespace {

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

bool IsGLDriverModule(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool library = name.find(".so") != std::string_view::npos;
    return EndsWith(name, "_dri.so") ||
           (library && (StartsWith(name, "libgallium") || StartsWith(name, "libEGL_") || StartsWith(name, "libGLX_")));
}

} // namespace corvane::testing::gl
