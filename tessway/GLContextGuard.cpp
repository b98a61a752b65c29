#include "tessway/GLContextGuard.h"

namespace tessway {

GLContextGuard::GLContextGuard() noexcept : noted(corvane::gl::NoteCurrentContexts()) {}

GLContextGuard::~GLContextGuard()
{
    corvane::gl::RestoreCurrentContexts(noted);
}

} // namespace tessway
