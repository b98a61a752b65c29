// What the graphics path of an effect builds on: the OpenGL extension table
// (laid out as hosts share theirs, so a host's table is copied over it), the
// saved blend state of one call, the host's drawing state kept across a
// render, the host objects bound for one call, the drawing set-up, and the
// helpers for support queries and texture buffers.
//
// The bridge does not link OpenGL: every OpenGL call goes through entry
// points that platform/gl looks up in the libraries the host process has
// already loaded (eglGetProcAddress, glXGetProcAddressARB, then the process's
// symbols). A thread with a current context has one of them loaded.
#pragma once

#include "common/ImageBuffer.h"

#include "modulon/interfaces/AllInterfaces.h"

#include <cstdint>

namespace corvane::tessway {

// An OpenGL or window-system entry point of the process, or null.
GLExtensionProc FindGLProc(const char* name);

// Whether `name` occurs in the blank-separated extension list as a whole word.
bool ExtensionListHas(const char* extensions, const char* name);

class ARBHelper {
public:
    ARBHelper() noexcept;

    // Loads the required and the optional extensions of the current context
    // (once: a table that has the shader entry points is taken as loaded).
    bool LoadGLExtensions();
    // The current context's extension string names `name`.
    static bool HasGLExtension(const char* name);

    GLExtensionTable& Table() { return table; }
    const GLExtensionTable& Table() const { return table; }

protected:
    GLExtensionTable table;
};

class GLGuard {
public:
    // Remembers the object and the blend state read through it, whether
    // blending is enabled among it.
    void Save(IHostGL* hostGL);
    // Puts the remembered blend state back, blending enabled or disabled as
    // it was; then forgets the object. Always true.
    bool Restore();
    IHostGL* SavedObject() const { return saved; }

private:
    IHostGL* saved = nullptr;
    int32_t blendEnabled = 0;
    float blendColor[4] = {};
    int32_t equationRgb = 0;
    int32_t equationAlpha = 0;
    int32_t sourceRgb = 0;
    int32_t sourceAlpha = 0;
    int32_t destinationRgb = 0;
    int32_t destinationAlpha = 0;
};

class GPUHelper : public ARBHelper, public GLGuard {
public:
    GPUHelper() noexcept = default;
    virtual ~GPUHelper();
    GPUHelper(const GPUHelper&) = delete;
    GPUHelper& operator=(const GPUHelper&) = delete;

    // Binds the call's objects; with a host GL object its table is copied
    // over ours and its blend state saved, without one the saved state is
    // put back.
    void BindHostGL(IHostGPU* gpu, IHostGL* gl);
    // Clears the bound objects and puts the saved blend state back.
    void UnbindHostGL();
    // Drawing state for a width x height view: depth test, no alpha test,
    // blending or lighting, white, an orthographic projection looking down
    // the z axis from 5.
    void SetupGLView(int32_t width, int32_t height);

    IHostGL* BoundGL() const { return hostGL; }

protected:
    IHostGL* hostGL = nullptr;   // not referenced
    IHostGPU* hostGPU = nullptr; // referenced by the calling slot
    double halfWidth = 0.0;
    double halfHeight = 0.0;
};

// Keeps the current context's drawing state across a graphics render: what
// SetupGLView sets (clear depth, depth function, depth and alpha tests,
// lighting, current colour, matrix mode, projection and modelview matrices)
// and what the host's own callbacks or a plug-in may move while the render
// runs (viewport, active texture unit and its 2D texture, draw and read
// framebuffers). Noted when made and put back when it goes, so that a host
// drawing after the effect draws as it did before; blending is GLGuard's.
// A core context has no fixed-function state, which is then neither read
// nor written. Does nothing when no context is current, or when another one
// is current at the end than at the start.
class GLDrawingStateGuard {
public:
    GLDrawingStateGuard() noexcept;
    ~GLDrawingStateGuard();
    GLDrawingStateGuard(const GLDrawingStateGuard&) = delete;
    GLDrawingStateGuard& operator=(const GLDrawingStateGuard&) = delete;

    // Whether a state was noted (a context was current).
    bool Noted() const { return context != nullptr; }

private:
    void* context = nullptr;   // the context the state was read from
    uint8_t fixedFunction = 0; // the context has the fixed-function state
    uint8_t framebuffers = 0;  // and framebuffer objects
    double clearDepth = 1.0;
    int32_t depthFunc = 0;
    uint8_t depthTest = 0;
    uint8_t alphaTest = 0;
    uint8_t lighting = 0;
    float colour[4] = {};
    int32_t matrixMode = 0;
    float projection[16] = {};
    float modelview[16] = {};
    int32_t viewport[4] = {};
    int32_t activeTexture = 0;
    int32_t texture2D = 0;
    int32_t drawFramebuffer = 0;
    int32_t readFramebuffer = 0;
};

// Support of the graphics path: the "Forced CPU" setting through the manager
// (for the effect when the manager answers IModulon3, else the shared one)
// and rendering when the host GPU interface is there and the extensions load.
GPUSupportInfo GetGPUSupportInfo(IModulon3* manager, IVideoEffect* effect, IHostGPU* gpu, ARBHelper& arb);

// Makes the buffer the texture's image size with 16 bytes per pixel for
// float formats, 4 otherwise, reallocating only when the geometry changes.
bool FitBufferToTexture(const HostTexture* texture, ImageBuffer* buffer);

} // namespace corvane::tessway
