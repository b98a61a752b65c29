#pragma once
// OpenGL as the process has it: entry points looked up in the EGL and GLX
// libraries the host already loaded, the calling thread's current contexts
// noted and made current again, and the few declarations of the OpenGL
// interface the bridge calls through.
//
// Nothing here links OpenGL: a library the process has not loaded cannot
// hold the thread's current context, so it is not loaded either.

#include <cstdint>

namespace corvane::gl {

// The scalar types of the OpenGL interface on this system.
using Enum = unsigned int;
using Int = int;
using UInt = unsigned int;
using Sizei = int;
using Float = float;
using Double = double;
using Boolean = unsigned char;
using UByte = unsigned char;

inline constexpr Boolean kTrue = 1;

// The names of state, capabilities and values the bridge reads and sets.
inline constexpr Enum kGreater = 0x0204;
inline constexpr Enum kCurrentColor = 0x0B00;
inline constexpr Enum kLighting = 0x0B50;
inline constexpr Enum kDepthTest = 0x0B71;
inline constexpr Enum kDepthClearValue = 0x0B73;
inline constexpr Enum kDepthFunc = 0x0B74;
inline constexpr Enum kMatrixMode = 0x0BA0;
inline constexpr Enum kViewport = 0x0BA2;
inline constexpr Enum kModelviewMatrix = 0x0BA6;
inline constexpr Enum kProjectionMatrix = 0x0BA7;
inline constexpr Enum kAlphaTest = 0x0BC0;
inline constexpr Enum kBlend = 0x0BE2;
inline constexpr Enum kTexture2D = 0x0DE1;
inline constexpr Enum kModelview = 0x1700;
inline constexpr Enum kProjection = 0x1701;
inline constexpr Enum kVersion = 0x1F02;
inline constexpr Enum kExtensions = 0x1F03;
inline constexpr Enum kBlendColor = 0x8005;
inline constexpr Enum kBlendEquationRgb = 0x8009;
inline constexpr Enum kTextureBinding2D = 0x8069;
inline constexpr Enum kBlendDstRgb = 0x80C8;
inline constexpr Enum kBlendSrcRgb = 0x80C9;
inline constexpr Enum kBlendDstAlpha = 0x80CA;
inline constexpr Enum kBlendSrcAlpha = 0x80CB;
inline constexpr Enum kNumExtensions = 0x821D;
inline constexpr Enum kContextFlags = 0x821E;
inline constexpr Enum kActiveTexture = 0x84E0;
inline constexpr Enum kBlendEquationAlpha = 0x883D;
inline constexpr Enum kDrawFramebufferBinding = 0x8CA6;
inline constexpr Enum kReadFramebuffer = 0x8CA8;
inline constexpr Enum kDrawFramebuffer = 0x8CA9;
inline constexpr Enum kReadFramebufferBinding = 0x8CAA;
inline constexpr Enum kContextProfileMask = 0x9126;
inline constexpr Int kContextFlagForwardCompatibleBit = 0x0001;
inline constexpr Int kContextCompatibilityProfileBit = 0x0002;

using Proc = void (*)();

// An OpenGL or window-system entry point of the process, or null: through
// eglGetProcAddress while an EGL context is current, through
// glXGetProcAddressARB while a GLX context is current, else among the
// symbols the process has loaded.
Proc FindProc(const char* name) noexcept;

template <typename Function> Function Find(const char* name) noexcept
{
    return reinterpret_cast<Function>(FindProc(name));
}

// The calling thread's current EGL context, else its GLX context, else null.
void* CurrentContext() noexcept;

// What one window-system interface has current on the calling thread.
struct EGLCurrent {
    void* display = nullptr;
    void* context = nullptr;
    void* draw = nullptr;
    void* read = nullptr;
    bool operator==(const EGLCurrent&) const = default;
};
struct GLXCurrent {
    void* display = nullptr;
    void* context = nullptr;
    unsigned long draw = 0;
    unsigned long read = 0;
    bool operator==(const GLXCurrent&) const = default;
};
struct CurrentContexts {
    EGLCurrent egl;
    GLXCurrent glx;
};

// The thread's current EGL and GLX contexts with their display and surfaces;
// empty for an interface whose library is not loaded.
CurrentContexts NoteCurrentContexts() noexcept;

// Where another context than the noted one is current now, finishes its work
// and makes the noted one current again (or none, when none was noted). The
// libraries are looked up again, so one the host loaded meanwhile is found.
void RestoreCurrentContexts(const CurrentContexts& noted) noexcept;

} // namespace corvane::gl
