/*
 * Scope guard whose constructor notes the current contexts and whose destructor restores them.
 */
#include "tessway/GLContextGuard.h"

namespace corvane::tessway {

GLContextGuard::GLContextGuard() noexcept : noted(corvane::gl::NoteCurrentContexts()) {}

GLContextGuard::~GLContextGuard() { corvane::gl::RestoreCurrentContexts(noted); }

} // namespace corvane::tessway
