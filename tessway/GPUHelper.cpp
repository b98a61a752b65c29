#include "tessway/GPUHelper.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace tessway {

namespace {

void* Loaded(const char* fileName)
{
    void* library = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library); // stays loaded by whoever loaded it
    return library;
}

template <typename F>
F Proc(const char* name)
{
    return reinterpret_cast<F>(FindGLProc(name));
}

// Entry points of the table in its order.
constexpr const char* kEntryNames[67] = {
    "glCreateShaderObjectARB", "glCreateProgramObjectARB", "glShaderSourceARB", "glCompileShaderARB",
    "glGetObjectParameterivARB", "glAttachObjectARB", "glDeleteObjectARB", "glLinkProgramARB",
    "glDeleteProgramsARB", "glGetActiveUniformARB", "glGetInfoLogARB", "glUseProgramObjectARB",
    "glGetUniformLocationARB", "glUniform1fARB", "glUniform2fARB", "glUniform3fARB", "glUniform4fARB",
    "glUniform1iARB", "glUniform2iARB", "glUniform3iARB", "glUniform4iARB", "glUniformMatrix2fvARB",
    "glUniformMatrix3fvARB", "glUniformMatrix4fvARB", "glGetAttribLocationARB", "glGenFramebuffersEXT",
    "glBindFramebufferEXT", "glFramebufferTexture2DEXT", "glCheckFramebufferStatusEXT", "glDeleteFramebuffersEXT",
    "glGenRenderbuffersEXT", "glBindRenderbufferEXT", "glRenderbufferStorageEXT", "glFramebufferRenderbufferEXT",
    "glDeleteRenderbuffersEXT", "glBlitFramebufferEXT", "glRenderbufferStorageMultisampleEXT",
    "glActiveTextureARB", "glMultiTexCoord2fARB", "glBlendColorEXT", "glBlendEquationEXT",
    "glBlendFuncSeparateEXT", "glBlendEquationSeparateEXT", "glGenQueriesARB", "glDeleteQueriesARB",
    "glBeginQueryARB", "glEndQueryARB", "glGetQueryObjectivARB", "glGetQueryObjecti64vEXT", "glGenBuffersARB",
    "glBindBufferARB", "glBufferDataARB", "glBufferSubDataARB", "glGetBufferSubDataARB", "glMapBufferARB",
    "glUnmapBufferARB", "glDeleteBuffersARB", "glVertexAttribPointerARB", "glEnableVertexAttribArrayARB",
    "glDisableVertexAttribArrayARB", "glBindAttribLocationARB", "glGetProgramivARB", "glDrawArraysInstancedEXT",
    "glDrawElementsInstancedEXT", "glProgramParameteriEXT",
    // The GPU association queries of the window system.
    "glXGetGPUIDsAMD", "glXGetGPUInfoAMD"};

GLExtensionProc* Entries(GLExtensionTable& table)
{
    return &table.createShaderObjectARB;
}

// Looks up entries first .. first + count - 1 into the table; true when all
// were found.
bool LoadEntries(GLExtensionTable& table, int first, int count)
{
    bool all = true;
    for (int i = first; i < first + count; ++i) {
        GLExtensionProc proc = FindGLProc(kEntryNames[i]);
        Entries(table)[i] = proc;
        all = all && proc != nullptr;
    }
    return all;
}

uint8_t Byte(bool value)
{
    return value ? 1 : 0;
}

// The calling thread's current EGL context, else its GLX context, else null.
void* CurrentContext()
{
    if (void* egl = Loaded("libEGL.so.1"))
        if (auto current = reinterpret_cast<void* (*)()>(dlsym(egl, "eglGetCurrentContext")))
            if (void* context = current())
                return context;
    for (const char* glx : {"libGLX.so.0", "libGL.so.1"})
        if (void* library = Loaded(glx))
            if (auto current = reinterpret_cast<void* (*)()>(dlsym(library, "glXGetCurrentContext")))
                if (void* context = current())
                    return context;
    return nullptr;
}

// The entry points the drawing-state guard reads and writes through.
struct DrawingCalls {
    void (*getIntegerv)(GLenum, GLint*) = Proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    void (*getFloatv)(GLenum, GLfloat*) = Proc<void (*)(GLenum, GLfloat*)>("glGetFloatv");
    void (*getDoublev)(GLenum, GLdouble*) = Proc<void (*)(GLenum, GLdouble*)>("glGetDoublev");
    GLboolean (*isEnabled)(GLenum) = Proc<GLboolean (*)(GLenum)>("glIsEnabled");
    void (*enable)(GLenum) = Proc<void (*)(GLenum)>("glEnable");
    void (*disable)(GLenum) = Proc<void (*)(GLenum)>("glDisable");
    void (*clearDepth)(GLdouble) = Proc<void (*)(GLdouble)>("glClearDepth");
    void (*depthFunc)(GLenum) = Proc<void (*)(GLenum)>("glDepthFunc");
    void (*color4fv)(const GLfloat*) = Proc<void (*)(const GLfloat*)>("glColor4fv");
    void (*matrixMode)(GLenum) = Proc<void (*)(GLenum)>("glMatrixMode");
    void (*loadMatrixf)(const GLfloat*) = Proc<void (*)(const GLfloat*)>("glLoadMatrixf");
    void (*viewport)(GLint, GLint, GLsizei, GLsizei) = Proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    void (*activeTexture)(GLenum) = FirstOf<void (*)(GLenum)>("glActiveTexture", "glActiveTextureARB");
    void (*bindTexture)(GLenum, GLuint) = Proc<void (*)(GLenum, GLuint)>("glBindTexture");
    void (*bindFramebuffer)(GLenum, GLuint) = Proc<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    GLboolean (*isTexture)(GLuint) = Proc<GLboolean (*)(GLuint)>("glIsTexture");
    GLboolean (*isFramebuffer)(GLuint) = Proc<GLboolean (*)(GLuint)>("glIsFramebuffer");

    const GLubyte* (*getString)(GLenum) = Proc<const GLubyte* (*)(GLenum)>("glGetString");
    const GLubyte* (*getStringi)(GLenum, GLuint) = Proc<const GLubyte* (*)(GLenum, GLuint)>("glGetStringi");

    bool ok() const
    {
        return getIntegerv && getFloatv && getDoublev && isEnabled && enable && disable && clearDepth && depthFunc &&
               color4fv && matrixMode && loadMatrixf && viewport && bindTexture && getString;
    }

    // The context's version as major * 10 + minor, 0 when unknown or not
    // desktop OpenGL (whose version string starts with the number).
    int Version() const
    {
        const char* text = reinterpret_cast<const char*>(getString(GL_VERSION));
        int major = 0;
        int minor = 0;
        if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2 || major < 1 || minor < 0 || minor > 9)
            return 0;
        return major * 10 + minor;
    }

    // Whether the context has the fixed-function state (lights, alpha test,
    // current colour, matrix stacks): asking a core context for it would
    // only raise errors the host then reads as its own.
    bool HasFixedFunction(int version) const
    {
        if (version == 0)
            return false;
        if (version < 30)
            return true;
        if (version == 30)
            return (Integer(GL_CONTEXT_FLAGS) & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) == 0;
        if (version == 31) {
            if (getStringi == nullptr)
                return false;
            const GLint count = Integer(GL_NUM_EXTENSIONS);
            for (GLint i = 0; i < count; ++i) {
                const char* name = reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
                if (name != nullptr && std::strcmp(name, "GL_ARB_compatibility") == 0)
                    return true;
            }
            return false;
        }
        return (Integer(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
    }

    template <typename F>
    static F FirstOf(const char* name, const char* otherName)
    {
        F found = Proc<F>(name);
        return found != nullptr ? found : Proc<F>(otherName);
    }

    GLint Integer(GLenum name) const
    {
        GLint value = 0;
        getIntegerv(name, &value);
        return value;
    }
    void Set(GLenum capability, bool on) const { on ? enable(capability) : disable(capability); }
    void LoadMatrix(GLenum mode, const GLfloat* matrix) const
    {
        matrixMode(mode);
        loadMatrixf(matrix);
    }
};

} // namespace

GLExtensionProc FindGLProc(const char* name)
{
    if (name == nullptr)
        return nullptr;
    using GetProc = GLExtensionProc (*)(const char*);
    if (void* egl = Loaded("libEGL.so.1")) {
        auto current = reinterpret_cast<void* (*)()>(dlsym(egl, "eglGetCurrentContext"));
        auto get = reinterpret_cast<GetProc>(dlsym(egl, "eglGetProcAddress"));
        if (current != nullptr && get != nullptr && current() != nullptr)
            if (GLExtensionProc proc = get(name))
                return proc;
    }
    for (const char* glx : {"libGLX.so.0", "libGL.so.1"}) {
        if (void* library = Loaded(glx)) {
            auto current = reinterpret_cast<void* (*)()>(dlsym(library, "glXGetCurrentContext"));
            auto get = reinterpret_cast<GetProc>(dlsym(library, "glXGetProcAddressARB"));
            if (current != nullptr && get != nullptr && current() != nullptr)
                if (GLExtensionProc proc = get(name))
                    return proc;
        }
    }
    return reinterpret_cast<GLExtensionProc>(dlsym(RTLD_DEFAULT, name));
}

bool ExtensionListHas(const char* extensions, const char* name)
{
    if (extensions == nullptr || name == nullptr || *name == '\0')
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// ---- ARBHelper -------------------------------------------------------------------------------

ARBHelper::ARBHelper() noexcept
{
    std::memset(&table, 0, sizeof(table));
}

bool ARBHelper::HasGLExtension(const char* name)
{
    auto getString = Proc<const GLubyte* (*)(GLenum)>("glGetString");
    if (getString == nullptr)
        return false;
    return ExtensionListHas(reinterpret_cast<const char*>(getString(GL_EXTENSIONS)), name);
}

bool ARBHelper::LoadGLExtensions()
{
    if (table.createShaderObjectARB != nullptr)
        return true;
    GLExtensionTable& t = table;
    // Required.
    if (!LoadEntries(t, 0, 25) || !(t.shaderObjects = Byte(HasGLExtension("GL_ARB_shader_objects"))))
        return false;
    if (!LoadEntries(t, 25, 10) || !(t.framebufferObjects = Byte(HasGLExtension("GL_EXT_framebuffer_object"))))
        return false;
    if (!LoadEntries(t, 37, 2) || !(t.multitexture = Byte(HasGLExtension("GL_ARB_multitexture"))))
        return false;
    if (!LoadEntries(t, 39, 1) || !(t.blendColor = Byte(HasGLExtension("GL_EXT_blend_color"))))
        return false;
    if (!LoadEntries(t, 40, 1) || !(t.blendMinMax = Byte(HasGLExtension("GL_EXT_blend_minmax"))))
        return false;
    if (!LoadEntries(t, 41, 1) || !(t.blendFuncSeparate = Byte(HasGLExtension("GL_EXT_blend_func_separate"))))
        return false;
    if (!LoadEntries(t, 42, 1) ||
        !(t.blendEquationSeparate = Byte(HasGLExtension("GL_EXT_blend_equation_separate"))))
        return false;
    // Optional: recorded only.
    t.framebufferBlit = Byte(LoadEntries(t, 35, 1) && HasGLExtension("GL_EXT_framebuffer_blit"));
    t.multisampleRenderbuffers = Byte(LoadEntries(t, 36, 1) && HasGLExtension("GL_EXT_framebuffer_multisample"));
    t.occlusionQuery = Byte(LoadEntries(t, 43, 5) && HasGLExtension("GL_ARB_occlusion_query"));
    t.timerQuery = Byte(LoadEntries(t, 48, 1) && HasGLExtension("GL_EXT_timer_query"));
    t.pixelBufferObjects = Byte(HasGLExtension("GL_ARB_pixel_buffer_object"));
    t.vertexBufferObjects = Byte(LoadEntries(t, 49, 8) && HasGLExtension("GL_ARB_vertex_buffer_object"));
    t.vertexPrograms = Byte(LoadEntries(t, 57, 5) && HasGLExtension("GL_ARB_vertex_program"));
    t.atiMemoryInfo = Byte(HasGLExtension("GL_ATI_meminfo"));
    t.nvidiaMemoryInfo = Byte(HasGLExtension("GL_NVX_gpu_memory_info"));
    t.drawInstanced = Byte(LoadEntries(t, 62, 2) && HasGLExtension("GL_EXT_draw_instanced"));
    t.geometryShaders = Byte(LoadEntries(t, 64, 1) && HasGLExtension("GL_EXT_geometry_shader4"));
    t.amdGPUAssociation = Byte(LoadEntries(t, 65, 2));
    t.halfFloatVertices = Byte(HasGLExtension("GL_ARB_half_float_vertex"));
    return true;
}

// ---- GLGuard ---------------------------------------------------------------------------------

void GLGuard::Save(IHostGL* hostGL)
{
    saved = hostGL;
    if (hostGL == nullptr)
        return;
    hostGL->GetFloatv(GL_BLEND_COLOR, blendColor, 4);
    hostGL->GetIntegerv(GL_BLEND_EQUATION_RGB, &equationRgb, 1);
    hostGL->GetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha, 1);
    hostGL->GetIntegerv(GL_BLEND_SRC_RGB, &sourceRgb, 1);
    hostGL->GetIntegerv(GL_BLEND_SRC_ALPHA, &sourceAlpha, 1);
    hostGL->GetIntegerv(GL_BLEND_DST_RGB, &destinationRgb, 1);
    hostGL->GetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha, 1);
    blendEnabled = 0;
    hostGL->GetIntegerv(GL_BLEND, &blendEnabled, 1);
}

bool GLGuard::Restore()
{
    if (saved != nullptr) {
        saved->BlendColor(blendColor[0], blendColor[1], blendColor[2], blendColor[3]);
        saved->BlendEquationSeparate(static_cast<uint32_t>(equationRgb), static_cast<uint32_t>(equationAlpha));
        saved->BlendFuncSeparate(static_cast<uint32_t>(sourceRgb), static_cast<uint32_t>(destinationRgb),
                                 static_cast<uint32_t>(sourceAlpha), static_cast<uint32_t>(destinationAlpha));
        // The drawing set-up turns blending off; the host gets it back as it
        // had it, for it may draw blended after the effect.
        if (blendEnabled != 0)
            saved->Enable(GL_BLEND);
        else
            saved->Disable(GL_BLEND);
        saved = nullptr;
    }
    return true;
}

// ---- GPUHelper -------------------------------------------------------------------------------

GPUHelper::~GPUHelper() = default;

void GPUHelper::BindHostGL(IHostGPU* gpu, IHostGL* gl)
{
    hostGPU = gpu;
    hostGL = gl;
    if (gl == nullptr) {
        Restore();
        return;
    }
    if (const GLExtensionTable* shared = gl->GetExtensionTable())
        std::memcpy(&table, shared, sizeof(table));
    Save(gl);
}

void GPUHelper::UnbindHostGL()
{
    hostGL = nullptr;
    hostGPU = nullptr;
    Restore();
}

void GPUHelper::SetupGLView(int32_t width, int32_t height)
{
    auto clearDepth = Proc<void (*)(GLdouble)>("glClearDepth");
    auto depthFunc = Proc<void (*)(GLenum)>("glDepthFunc");
    auto color3f = Proc<void (*)(GLfloat, GLfloat, GLfloat)>("glColor3f");
    auto matrixMode = Proc<void (*)(GLenum)>("glMatrixMode");
    auto loadIdentity = Proc<void (*)()>("glLoadIdentity");
    auto ortho = Proc<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
    auto translated = Proc<void (*)(GLdouble, GLdouble, GLdouble)>("glTranslated");
    if (clearDepth)
        clearDepth(0.0);
    if (depthFunc)
        depthFunc(GL_GREATER);
    if (hostGL != nullptr) {
        hostGL->Enable(GL_DEPTH_TEST);
        hostGL->Disable(GL_ALPHA_TEST);
        if (IHostGL* guarded = SavedObject())
            guarded->Disable(GL_BLEND);
        hostGL->Disable(GL_LIGHTING);
    }
    if (color3f)
        color3f(1.0f, 1.0f, 1.0f);
    halfWidth = width / 2.0;
    halfHeight = height / 2.0;
    if (matrixMode && loadIdentity && ortho && translated) {
        matrixMode(GL_PROJECTION);
        loadIdentity();
        ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, 2.0, 12.0);
        matrixMode(GL_MODELVIEW);
        loadIdentity();
        // Looking from (0, 0, 5) at the origin with y up is a move of the
        // scene by -5 along z.
        translated(0.0, 0.0, -5.0);
    }
}

// ---- GLDrawingStateGuard ---------------------------------------------------------------------

GLDrawingStateGuard::GLDrawingStateGuard() noexcept
{
    void* current = CurrentContext();
    if (current == nullptr)
        return;
    const DrawingCalls gl;
    if (!gl.ok())
        return;
    const int version = gl.Version();
    fixedFunction = Byte(gl.HasFixedFunction(version));
    framebuffers = Byte(version >= 30 && gl.bindFramebuffer != nullptr);
    gl.getDoublev(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    depthFunc = gl.Integer(GL_DEPTH_FUNC);
    depthTest = Byte(gl.isEnabled(GL_DEPTH_TEST) == GL_TRUE);
    if (fixedFunction != 0) {
        alphaTest = Byte(gl.isEnabled(GL_ALPHA_TEST) == GL_TRUE);
        lighting = Byte(gl.isEnabled(GL_LIGHTING) == GL_TRUE);
        gl.getFloatv(GL_CURRENT_COLOR, colour);
        matrixMode = gl.Integer(GL_MATRIX_MODE);
        gl.getFloatv(GL_PROJECTION_MATRIX, projection);
        gl.getFloatv(GL_MODELVIEW_MATRIX, modelview);
    }
    gl.getIntegerv(GL_VIEWPORT, viewport);
    if (gl.activeTexture != nullptr)
        activeTexture = gl.Integer(GL_ACTIVE_TEXTURE);
    texture2D = gl.Integer(GL_TEXTURE_BINDING_2D);
    if (framebuffers != 0) {
        drawFramebuffer = gl.Integer(GL_DRAW_FRAMEBUFFER_BINDING);
        readFramebuffer = gl.Integer(GL_READ_FRAMEBUFFER_BINDING);
    }
    context = current;
}

GLDrawingStateGuard::~GLDrawingStateGuard()
{
    // Another context current now would take state that is not its own.
    if (context == nullptr || CurrentContext() != context)
        return;
    const DrawingCalls gl;
    if (!gl.ok())
        return;
    gl.clearDepth(clearDepth);
    gl.depthFunc(static_cast<GLenum>(depthFunc));
    gl.Set(GL_DEPTH_TEST, depthTest != 0);
    if (fixedFunction != 0) {
        gl.Set(GL_ALPHA_TEST, alphaTest != 0);
        gl.Set(GL_LIGHTING, lighting != 0);
        gl.color4fv(colour);
        gl.LoadMatrix(GL_PROJECTION, projection);
        gl.LoadMatrix(GL_MODELVIEW, modelview);
        gl.matrixMode(static_cast<GLenum>(matrixMode));
    }
    gl.viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Bindings are put back only when they moved, and only to objects that
    // still exist: binding the name of a deleted one would make it anew.
    if (gl.activeTexture != nullptr && gl.Integer(GL_ACTIVE_TEXTURE) != activeTexture)
        gl.activeTexture(static_cast<GLenum>(activeTexture));
    const auto exists = [](GLboolean (*is)(GLuint), GLint name) {
        return name == 0 || is == nullptr || is(static_cast<GLuint>(name)) == GL_TRUE;
    };
    if (gl.Integer(GL_TEXTURE_BINDING_2D) != texture2D && exists(gl.isTexture, texture2D))
        gl.bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture2D));
    if (framebuffers != 0) {
        if (gl.Integer(GL_DRAW_FRAMEBUFFER_BINDING) != drawFramebuffer && exists(gl.isFramebuffer, drawFramebuffer))
            gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        if (gl.Integer(GL_READ_FRAMEBUFFER_BINDING) != readFramebuffer && exists(gl.isFramebuffer, readFramebuffer))
            gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    }
}

// ---- Support and buffers ---------------------------------------------------------------------

GPUSupportInfo GetGPUSupportInfo(IModulon3* manager, IVideoEffect* effect, IHostGPU* gpu, ARBHelper& arb)
{
    GPUSupportInfo info{};
    if (manager != nullptr) {
        char buffer[64] = {};
        bool answered = false;
        void* asked = nullptr;
        if (manager->QueryInterface(IID_IModulon3, &asked) == S_OK && asked != nullptr) {
            auto* modulon = static_cast<IModulon3*>(asked);
            answered = modulon->GetEffectSetting(effect, "Forced CPU", buffer, sizeof(buffer));
            modulon->Release();
        } else {
            answered = manager->GetSetting(nullptr, -1, "Forced CPU", buffer, sizeof(buffer));
        }
        if (answered)
            info.forcedCPU = Byte(std::memcmp(buffer, "yes", 4) == 0);
    }
    if (gpu != nullptr && arb.LoadGLExtensions())
        info.flags |= kGPUSupportRendering;
    return info;
}

bool FitBufferToTexture(const HostTexture* texture, ImageBuffer* buffer)
{
    if (texture == nullptr || buffer == nullptr || texture->imageWidth < 1 || texture->imageHeight < 1)
        return false;
    const bool isFloat = texture->format == PixelFormat::BGRA32F || texture->format == PixelFormat::ARGB32F;
    const int32_t bytesPerPixel = isFloat ? 16 : 4;
    if (buffer->data != nullptr && buffer->width == texture->imageWidth && buffer->height == texture->imageHeight &&
        buffer->bytesPerPixel == bytesPerPixel) {
        buffer->format = static_cast<int32_t>(texture->format);
        buffer->bottomUp = texture->upsideDown != 0;
        return true;
    }
    return buffer->Allocate(texture->imageWidth, texture->imageHeight, bytesPerPixel, nullptr,
                            static_cast<int32_t>(texture->format), texture->upsideDown != 0);
}

} // namespace tessway
