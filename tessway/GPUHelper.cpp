/*
 * Resolves OpenGL entry points by name and builds on them the extension table, the state guards
 * and the drawing set-up of the graphics path. A call runs from BindHostGL, which takes over the
 * host's table and saves its blend state, through SetupGLView to UnbindHostGL, which puts the
 * blend state back. GLDrawingStateGuard covers the remaining state by its own lifetime and reads
 * the context directly, not through the host object. Both the table and the guards depend on the
 * context that is current on the calling thread. Two free functions report graphics support and
 * fit an image buffer to a texture.
 */
#include "tessway/GPUHelper.h"

#include "platform/gl/GLPlatform.h"

#include <cstdio>
#include <cstring>

namespace corvane::tessway {

namespace gl = corvane::gl;

namespace {

// The cast is unchecked, so F has to match the real signature of the entry point. A failed lookup
// stays null, and callers test for that before calling.
template <typename F> F Proc(const char* name) { return reinterpret_cast<F>(FindGLProc(name)); }

// Entry points of the table in its order.
constexpr const char* kEntryNames[67] = {
    "glCreateShaderObjectARB", "glCreateProgramObjectARB", "glShaderSourceARB", "glCompileShaderARB",
    "glGetObjectParameterivARB", "glAttachObjectARB", "glDeleteObjectARB", "glLinkProgramARB", "glDeleteProgramsARB",
    "glGetActiveUniformARB", "glGetInfoLogARB", "glUseProgramObjectARB", "glGetUniformLocationARB", "glUniform1fARB",
    "glUniform2fARB", "glUniform3fARB", "glUniform4fARB", "glUniform1iARB", "glUniform2iARB", "glUniform3iARB",
    "glUniform4iARB", "glUniformMatrix2fvARB", "glUniformMatrix3fvARB", "glUniformMatrix4fvARB",
    "glGetAttribLocationARB", "glGenFramebuffersEXT", "glBindFramebufferEXT", "glFramebufferTexture2DEXT",
    "glCheckFramebufferStatusEXT", "glDeleteFramebuffersEXT", "glGenRenderbuffersEXT", "glBindRenderbufferEXT",
    "glRenderbufferStorageEXT", "glFramebufferRenderbufferEXT", "glDeleteRenderbuffersEXT", "glBlitFramebufferEXT",
    "glRenderbufferStorageMultisampleEXT", "glActiveTextureARB", "glMultiTexCoord2fARB", "glBlendColorEXT",
    "glBlendEquationEXT", "glBlendFuncSeparateEXT", "glBlendEquationSeparateEXT", "glGenQueriesARB",
    "glDeleteQueriesARB", "glBeginQueryARB", "glEndQueryARB", "glGetQueryObjectivARB", "glGetQueryObjecti64vEXT",
    "glGenBuffersARB", "glBindBufferARB", "glBufferDataARB", "glBufferSubDataARB", "glGetBufferSubDataARB",
    "glMapBufferARB", "glUnmapBufferARB", "glDeleteBuffersARB", "glVertexAttribPointerARB",
    "glEnableVertexAttribArrayARB", "glDisableVertexAttribArrayARB", "glBindAttribLocationARB", "glGetProgramivARB",
    "glDrawArraysInstancedEXT", "glDrawElementsInstancedEXT", "glProgramParameteriEXT",
    // The GPU association queries of the window system.
    "glXGetGPUIDsAMD", "glXGetGPUInfoAMD"};

// Lets the table be indexed like an array from its first entry point. This relies on the entry
// points lying side by side in the order of kEntryNames: index 25, for example, must be the slot
// of glGenFramebuffersEXT. A name added in the middle shifts every later index that
// LoadGLExtensions uses.
GLExtensionProc* Entries(GLExtensionTable& table) { return &table.createShaderObjectARB; }

// Looks up entries first .. first + count - 1 into the table; true when all
// were found.
bool LoadEntries(GLExtensionTable& table, int first, int count)
{
    bool all = true;
    // The loop goes on after a missing entry, so each slot of the range is written, with null
    // where nothing was found.
    for (int i = first; i < first + count; ++i) {
        GLExtensionProc proc = FindGLProc(kEntryNames[i]);
        Entries(table)[i] = proc;
        all = all && proc != nullptr;
    }
    return all;
}

uint8_t Byte(bool value) { return value ? 1 : 0; }

// The entry points the drawing-state guard reads and writes through.
struct DrawingCalls {
    // The initialisers do the lookups, so every DrawingCalls object repeats them; the guard makes
    // one in its constructor and another in its destructor.
    void (*getIntegerv)(gl::Enum, gl::Int*) = Proc<void (*)(gl::Enum, gl::Int*)>("glGetIntegerv");
    void (*getFloatv)(gl::Enum, gl::Float*) = Proc<void (*)(gl::Enum, gl::Float*)>("glGetFloatv");
    void (*getDoublev)(gl::Enum, gl::Double*) = Proc<void (*)(gl::Enum, gl::Double*)>("glGetDoublev");
    gl::Boolean (*isEnabled)(gl::Enum) = Proc<gl::Boolean (*)(gl::Enum)>("glIsEnabled");
    void (*enable)(gl::Enum) = Proc<void (*)(gl::Enum)>("glEnable");
    void (*disable)(gl::Enum) = Proc<void (*)(gl::Enum)>("glDisable");
    void (*clearDepth)(gl::Double) = Proc<void (*)(gl::Double)>("glClearDepth");
    void (*depthFunc)(gl::Enum) = Proc<void (*)(gl::Enum)>("glDepthFunc");
    void (*color4fv)(const gl::Float*) = Proc<void (*)(const gl::Float*)>("glColor4fv");
    void (*matrixMode)(gl::Enum) = Proc<void (*)(gl::Enum)>("glMatrixMode");
    void (*loadMatrixf)(const gl::Float*) = Proc<void (*)(const gl::Float*)>("glLoadMatrixf");
    void (*viewport)(gl::Int, gl::Int, gl::Sizei,
                     gl::Sizei) = Proc<void (*)(gl::Int, gl::Int, gl::Sizei, gl::Sizei)>("glViewport");
    // Tries the core name first and falls back to the ARB one.
    void (*activeTexture)(gl::Enum) = FirstOf<void (*)(gl::Enum)>("glActiveTexture", "glActiveTextureARB");
    void (*bindTexture)(gl::Enum, gl::UInt) = Proc<void (*)(gl::Enum, gl::UInt)>("glBindTexture");
    void (*bindFramebuffer)(gl::Enum, gl::UInt) = Proc<void (*)(gl::Enum, gl::UInt)>("glBindFramebuffer");
    gl::Boolean (*isTexture)(gl::UInt) = Proc<gl::Boolean (*)(gl::UInt)>("glIsTexture");
    gl::Boolean (*isFramebuffer)(gl::UInt) = Proc<gl::Boolean (*)(gl::UInt)>("glIsFramebuffer");

    const gl::UByte* (*getString)(gl::Enum) = Proc<const gl::UByte* (*)(gl::Enum)>("glGetString");
    const gl::UByte* (*getStringi)(gl::Enum, gl::UInt) = Proc<const gl::UByte* (*)(gl::Enum, gl::UInt)>("glGetStringi");

    bool ok() const
    {
        // Lists what the guard calls without a further test. The active texture, framebuffer,
        // object query and getStringi pointers are left out, since they may be null and are tested
        // where they are used.
        return getIntegerv && getFloatv && getDoublev && isEnabled && enable && disable && clearDepth && depthFunc &&
               color4fv && matrixMode && loadMatrixf && viewport && bindTexture && getString;
    }

    // The context's version as major * 10 + minor, 0 when unknown or not
    // desktop OpenGL (whose version string starts with the number).
    int Version() const
    {
        const char* text = reinterpret_cast<const char*>(getString(gl::kVersion));
        int major = 0;
        int minor = 0;
        // A string starting "3.2.0" gives 32, while one starting "OpenGL ES" fails the scan and
        // gives 0. A minor number above 9 is refused because it would run into the next major:
        // 3.10 would come out as 40.
        if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2 || major < 1 || minor < 0 || minor > 9)
            return 0;
        return major * 10 + minor;
    }

    // Whether the context has the fixed-function state (lights, alpha test,
    // current colour, matrix stacks): asking a core context for it would
    // only raise errors the host then reads as its own.
    bool HasFixedFunction(int version) const
    {
        // An unknown version counts as having no fixed-function state, so the guard leaves that
        // state alone.
        if (version == 0)
            return false;
        if (version < 30)
            return true;
        // Version 3.0 only deprecated the fixed-function state; a forward-compatible context is
        // the one that drops it.
        if (version == 30)
            return (Integer(gl::kContextFlags) & gl::kContextFlagForwardCompatibleBit) == 0;
        // Version 3.1 removed the state and had no profiles yet, so the compatibility extension is
        // the sign that it is still there. The names are read one by one because the single
        // extension string went away with the same removal.
        if (version == 31) {
            if (getStringi == nullptr)
                return false;
            const gl::Int count = Integer(gl::kNumExtensions);
            for (gl::Int i = 0; i < count; ++i) {
                const char* name = reinterpret_cast<const char*>(getStringi(gl::kExtensions, static_cast<gl::UInt>(i)));
                if (name != nullptr && std::strcmp(name, "GL_ARB_compatibility") == 0)
                    return true;
            }
            return false;
        }
        // From 3.2 on the context states its profile, and only the compatibility profile keeps the
        // old state.
        return (Integer(gl::kContextProfileMask) & gl::kContextCompatibilityProfileBit) != 0;
    }

    template <typename F> static F FirstOf(const char* name, const char* otherName)
    {
        F found = Proc<F>(name);
        return found != nullptr ? found : Proc<F>(otherName);
    }

    gl::Int Integer(gl::Enum name) const
    {
        // Starts at 0 so that a query which fails and writes nothing gives a defined result.
        gl::Int value = 0;
        getIntegerv(name, &value);
        return value;
    }
    void Set(gl::Enum capability, bool on) const { on ? enable(capability) : disable(capability); }
    // Leaves the matrix mode at the given one, so a caller that cares about the mode has to set it
    // again afterwards.
    void LoadMatrix(gl::Enum mode, const gl::Float* matrix) const
    {
        matrixMode(mode);
        loadMatrixf(matrix);
    }
};

} // namespace

GLExtensionProc FindGLProc(const char* name) { return corvane::gl::FindProc(name); }

bool ExtensionListHas(const char* extensions, const char* name)
{
    // An empty name is refused here because strstr would find it at the start of any list.
    if (extensions == nullptr || name == nullptr || *name == '\0')
        return false;
    const size_t length = std::strlen(name);
    // A hit inside a longer name does not end the search. Looking for "GL_EXT_blend" in
    // "GL_EXT_blend_color GL_EXT_blend", the first hit is followed by an underscore and is passed
    // over, and the second ends at the terminator and counts.
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + 1, name)) {
        // The start of the list is tested first, which keeps at[-1] from reading before the
        // string.
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// ---- ARBHelper -------------------------------------------------------------------------------

ARBHelper::ARBHelper() noexcept { std::memset(&table, 0, sizeof(table)); }

bool ARBHelper::HasGLExtension(const char* name)
{
    auto getString = Proc<const gl::UByte* (*)(gl::Enum)>("glGetString");
    if (getString == nullptr)
        return false;
    // A core context returns null for this query; ExtensionListHas then answers false, so the name
    // counts as missing there.
    return ExtensionListHas(reinterpret_cast<const char*>(getString(gl::kExtensions)), name);
}

bool ARBHelper::LoadGLExtensions()
{
    if (table.createShaderObjectARB != nullptr)
        return true;
    GLExtensionTable& t = table;
    // Required.
    if (!LoadEntries(t, 0, 25) || !(t.shaderObjects = Byte(HasGLExtension("GL_ARB_shader_objects"))))
        return false;
    // The flag is assigned inside the condition, and || makes that happen only after all ten
    // entries, 25 to 34, were found.
    if (!LoadEntries(t, 25, 10) || !(t.framebufferObjects = Byte(HasGLExtension("GL_EXT_framebuffer_object"))))
        return false;
    // Entries 35 and 36 are skipped here because blitting and multisample storage are optional and
    // are loaded further down.
    if (!LoadEntries(t, 37, 2) || !(t.multitexture = Byte(HasGLExtension("GL_ARB_multitexture"))))
        return false;
    if (!LoadEntries(t, 39, 1) || !(t.blendColor = Byte(HasGLExtension("GL_EXT_blend_color"))))
        return false;
    if (!LoadEntries(t, 40, 1) || !(t.blendMinMax = Byte(HasGLExtension("GL_EXT_blend_minmax"))))
        return false;
    if (!LoadEntries(t, 41, 1) || !(t.blendFuncSeparate = Byte(HasGLExtension("GL_EXT_blend_func_separate"))))
        return false;
    if (!LoadEntries(t, 42, 1) || !(t.blendEquationSeparate = Byte(HasGLExtension("GL_EXT_blend_equation_separate"))))
        return false;
    // Optional: recorded only.
    t.framebufferBlit = Byte(LoadEntries(t, 35, 1) && HasGLExtension("GL_EXT_framebuffer_blit"));
    // In these lines the lookup comes first, so slots can be filled although the extension is not
    // announced and the flag stays 0. Code that uses an optional entry has to go by the flag, not
    // by the pointer.
    t.multisampleRenderbuffers = Byte(LoadEntries(t, 36, 1) && HasGLExtension("GL_EXT_framebuffer_multisample"));
    t.occlusionQuery = Byte(LoadEntries(t, 43, 5) && HasGLExtension("GL_ARB_occlusion_query"));
    t.timerQuery = Byte(LoadEntries(t, 48, 1) && HasGLExtension("GL_EXT_timer_query"));
    // Has no entry points of its own: pixel buffers are used through the buffer object calls
    // loaded in the next line.
    t.pixelBufferObjects = Byte(HasGLExtension("GL_ARB_pixel_buffer_object"));
    t.vertexBufferObjects = Byte(LoadEntries(t, 49, 8) && HasGLExtension("GL_ARB_vertex_buffer_object"));
    t.vertexPrograms = Byte(LoadEntries(t, 57, 5) && HasGLExtension("GL_ARB_vertex_program"));
    t.atiMemoryInfo = Byte(HasGLExtension("GL_ATI_meminfo"));
    t.nvidiaMemoryInfo = Byte(HasGLExtension("GL_NVX_gpu_memory_info"));
    t.drawInstanced = Byte(LoadEntries(t, 62, 2) && HasGLExtension("GL_EXT_draw_instanced"));
    t.geometryShaders = Byte(LoadEntries(t, 64, 1) && HasGLExtension("GL_EXT_geometry_shader4"));
    // Rests on the two glX entries alone, with no look at the OpenGL extension string.
    t.amdGPUAssociation = Byte(LoadEntries(t, 65, 2));
    t.halfFloatVertices = Byte(HasGLExtension("GL_ARB_half_float_vertex"));
    return true;
}

// ---- GLGuard ---------------------------------------------------------------------------------

void GLGuard::Save(IHostGL* hostGL)
{
    // Only one state is held: a second Save before Restore replaces the first, and a null object
    // drops it without putting anything back.
    saved = hostGL;
    if (hostGL == nullptr)
        return;
    hostGL->GetFloatv(gl::kBlendColor, blendColor, 4);
    hostGL->GetIntegerv(gl::kBlendEquationRgb, &equationRgb, 1);
    hostGL->GetIntegerv(gl::kBlendEquationAlpha, &equationAlpha, 1);
    hostGL->GetIntegerv(gl::kBlendSrcRgb, &sourceRgb, 1);
    hostGL->GetIntegerv(gl::kBlendSrcAlpha, &sourceAlpha, 1);
    hostGL->GetIntegerv(gl::kBlendDstRgb, &destinationRgb, 1);
    hostGL->GetIntegerv(gl::kBlendDstAlpha, &destinationAlpha, 1);
    // Cleared first so that a value from an earlier Save cannot remain if the host writes nothing.
    blendEnabled = 0;
    hostGL->GetIntegerv(gl::kBlend, &blendEnabled, 1);
}

bool GLGuard::Restore()
{
    if (saved != nullptr) {
        saved->BlendColor(blendColor[0], blendColor[1], blendColor[2], blendColor[3]);
        saved->BlendEquationSeparate(static_cast<uint32_t>(equationRgb), static_cast<uint32_t>(equationAlpha));
        // The arguments run source then destination for colour, then the same for alpha, which is
        // not the order in which Save reads them.
        saved->BlendFuncSeparate(static_cast<uint32_t>(sourceRgb), static_cast<uint32_t>(destinationRgb),
                                 static_cast<uint32_t>(sourceAlpha), static_cast<uint32_t>(destinationAlpha));
        // The drawing set-up turns blending off; the host gets it back as it
        // had it, for it may draw blended after the effect.
        if (blendEnabled != 0)
            saved->Enable(gl::kBlend);
        else
            saved->Disable(gl::kBlend);
        // Forgetting the object makes a repeated Restore do nothing, so BindHostGL with null
        // followed by UnbindHostGL restores once.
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
    // A host without a table leaves ours as it was. The copy is bytewise over the whole struct, so
    // both sides must agree on its layout.
    if (const GLExtensionTable* shared = gl->GetExtensionTable())
        std::memcpy(&table, shared, sizeof(table));
    // Has to come before SetupGLView, which turns blending off and would otherwise have its own
    // setting saved as the host's.
    Save(gl);
}

void GPUHelper::UnbindHostGL()
{
    // Clearing hostGL first does not affect Restore, which works through the pointer kept by
    // GLGuard; that object must therefore still be alive here.
    hostGL = nullptr;
    hostGPU = nullptr;
    Restore();
}

void GPUHelper::SetupGLView(int32_t width, int32_t height)
{
    auto clearDepth = Proc<void (*)(gl::Double)>("glClearDepth");
    auto depthFunc = Proc<void (*)(gl::Enum)>("glDepthFunc");
    auto color3f = Proc<void (*)(gl::Float, gl::Float, gl::Float)>("glColor3f");
    auto matrixMode = Proc<void (*)(gl::Enum)>("glMatrixMode");
    auto loadIdentity = Proc<void (*)()>("glLoadIdentity");
    auto ortho = Proc<void (*)(gl::Double, gl::Double, gl::Double, gl::Double, gl::Double, gl::Double)>("glOrtho");
    auto translated = Proc<void (*)(gl::Double, gl::Double, gl::Double)>("glTranslated");
    // Sets the value for later clears and clears nothing itself. It goes with the greater-than
    // test below: with the default depth range, a plane at z = 0 gets depth (5 - 2) / (12 - 2) =
    // 0.3 and passes over 0, whereas over the usual clear value of 1 nothing would pass.
    if (clearDepth)
        clearDepth(0.0);
    if (depthFunc)
        depthFunc(gl::kGreater);
    if (hostGL != nullptr) {
        hostGL->Enable(gl::kDepthTest);
        hostGL->Disable(gl::kAlphaTest);
        // Blending is switched off only while a saved state exists, so that Restore can bring back
        // what is changed here.
        if (IHostGL* guarded = SavedObject())
            guarded->Disable(gl::kBlend);
        hostGL->Disable(gl::kLighting);
    }
    if (color3f)
        color3f(1.0f, 1.0f, 1.0f);
    // Dividing by 2.0 keeps the half of an odd size: a height of 1081 gives 540.5.
    halfWidth = width / 2.0;
    halfHeight = height / 2.0;
    // The matrices are set only when all four calls exist, since glOrtho and glTranslated multiply
    // onto the current matrix and need the identity loaded first.
    if (matrixMode && loadIdentity && ortho && translated) {
        matrixMode(gl::kProjection);
        loadIdentity();
        // Puts the origin in the middle with one unit per pixel, provided the viewport has the
        // same size; the viewport is not set here. With the move by -5 below, z from 3 down to -7
        // is visible.
        ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, 2.0, 12.0);
        matrixMode(gl::kModelview);
        loadIdentity();
        // Looking from (0, 0, 5) at the origin with y up is a move of the
        // scene by -5 along z.
        translated(0.0, 0.0, -5.0);
    }
}

// ---- GLDrawingStateGuard ---------------------------------------------------------------------

GLDrawingStateGuard::GLDrawingStateGuard() noexcept
{
    void* current = corvane::gl::CurrentContext();
    if (current == nullptr)
        return;
    const DrawingCalls calls;
    if (!calls.ok())
        return;
    const int version = calls.Version();
    fixedFunction = Byte(calls.HasFixedFunction(version));
    // Separate draw and read bindings are core from version 3.0 on; below that the framebuffers
    // are neither noted nor restored.
    framebuffers = Byte(version >= 30 && calls.bindFramebuffer != nullptr);
    calls.getDoublev(gl::kDepthClearValue, &clearDepth);
    depthFunc = calls.Integer(gl::kDepthFunc);
    depthTest = Byte(calls.isEnabled(gl::kDepthTest) == gl::kTrue);
    if (fixedFunction != 0) {
        alphaTest = Byte(calls.isEnabled(gl::kAlphaTest) == gl::kTrue);
        lighting = Byte(calls.isEnabled(gl::kLighting) == gl::kTrue);
        calls.getFloatv(gl::kCurrentColor, colour);
        matrixMode = calls.Integer(gl::kMatrixMode);
        calls.getFloatv(gl::kProjectionMatrix, projection);
        calls.getFloatv(gl::kModelviewMatrix, modelview);
    }
    calls.getIntegerv(gl::kViewport, viewport);
    if (calls.activeTexture != nullptr)
        activeTexture = calls.Integer(gl::kActiveTexture);
    // Reads the binding of the active unit only; textures bound to other units are not noted.
    texture2D = calls.Integer(gl::kTextureBinding2D);
    if (framebuffers != 0) {
        drawFramebuffer = calls.Integer(gl::kDrawFramebufferBinding);
        readFramebuffer = calls.Integer(gl::kReadFramebufferBinding);
    }
    // Set last, so that each early return above leaves it null, Noted() false and the destructor
    // without work.
    context = current;
}

GLDrawingStateGuard::~GLDrawingStateGuard()
{
    // Another context current now would take state that is not its own.
    if (context == nullptr || corvane::gl::CurrentContext() != context)
        return;
    const DrawingCalls calls;
    if (!calls.ok())
        return;
    calls.clearDepth(clearDepth);
    calls.depthFunc(static_cast<gl::Enum>(depthFunc));
    calls.Set(gl::kDepthTest, depthTest != 0);
    if (fixedFunction != 0) {
        calls.Set(gl::kAlphaTest, alphaTest != 0);
        calls.Set(gl::kLighting, lighting != 0);
        calls.color4fv(colour);
        calls.LoadMatrix(gl::kProjection, projection);
        calls.LoadMatrix(gl::kModelview, modelview);
        // Comes after both matrix loads because each of them changes the mode.
        calls.matrixMode(static_cast<gl::Enum>(matrixMode));
    }
    calls.viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Bindings are put back only when they moved, and only to objects that
    // still exist: binding the name of a deleted one would make it anew.
    if (calls.activeTexture != nullptr && calls.Integer(gl::kActiveTexture) != activeTexture)
        calls.activeTexture(static_cast<gl::Enum>(activeTexture));
    // Name 0 is the default object and needs no query. Where the query function itself was not
    // found, the object is taken to exist.
    const auto exists = [](gl::Boolean (*is)(gl::UInt), gl::Int name) {
        return name == 0 || is == nullptr || is(static_cast<gl::UInt>(name)) == gl::kTrue;
    };
    // Must follow the switch of the active unit, as both this query and the bind act on whichever
    // unit is active.
    if (calls.Integer(gl::kTextureBinding2D) != texture2D && exists(calls.isTexture, texture2D))
        calls.bindTexture(gl::kTexture2D, static_cast<gl::UInt>(texture2D));
    if (framebuffers != 0) {
        // Draw and read bindings are handled apart because they can name different framebuffers,
        // and binding both targets at once would merge them.
        if (calls.Integer(gl::kDrawFramebufferBinding) != drawFramebuffer &&
            exists(calls.isFramebuffer, drawFramebuffer))
            calls.bindFramebuffer(gl::kDrawFramebuffer, static_cast<gl::UInt>(drawFramebuffer));
        if (calls.Integer(gl::kReadFramebufferBinding) != readFramebuffer &&
            exists(calls.isFramebuffer, readFramebuffer))
            calls.bindFramebuffer(gl::kReadFramebuffer, static_cast<gl::UInt>(readFramebuffer));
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
        // The pointer type alone does not settle which interface the manager supports, so it is
        // asked. Success brings a reference, which both the normal and the throwing path release.
        if (manager->QueryInterface(IID_IModulon3, &asked) == S_OK && asked != nullptr) {
            auto* modulon = static_cast<IModulon3*>(asked);
            try {
                answered = modulon->GetEffectSetting(effect, "Forced CPU", buffer, sizeof(buffer));
            } catch (...) {
                // A manager that throws still gets its reference back.
                modulon->Release();
                throw;
            }
            modulon->Release();
        } else {
            answered = manager->GetSetting(nullptr, -1, "Forced CPU", buffer, sizeof(buffer));
        }
        // Comparing four bytes takes in the terminator, so "yes" matches but "yes1" and "Yes" do
        // not.
        if (answered)
            info.forcedCPU = Byte(std::memcmp(buffer, "yes", 4) == 0);
    }
    // The host interface is only tested for null, while loading fills arb's table as a side effect
    // and needs a current context. The rendering flag does not take forcedCPU into account, so a
    // caller has to look at both.
    if (gpu != nullptr && arb.LoadGLExtensions())
        info.flags |= kGPUSupportRendering;
    return info;
}

bool FitBufferToTexture(const HostTexture* texture, ImageBuffer* buffer)
{
    if (texture == nullptr || buffer == nullptr || texture->imageWidth < 1 || texture->imageHeight < 1)
        return false;
    const bool isFloat = texture->format == PixelFormat::BGRA32F || texture->format == PixelFormat::ARGB32F;
    // Four channels of 4 bytes, or of 1 byte: a row of 1920 pixels holds 30720 bytes in a float
    // format and 7680 otherwise.
    const int32_t bytesPerPixel = isFloat ? 16 : 4;
    if (buffer->data != nullptr && buffer->width == texture->imageWidth && buffer->height == texture->imageHeight &&
        buffer->bytesPerPixel == bytesPerPixel) {
        // Format and orientation can change while the geometry stays, as from BGRA32F to ARGB32F
        // at 16 bytes each, so they are refreshed even when the memory is kept. The old pixels
        // stay in place.
        buffer->format = static_cast<int32_t>(texture->format);
        buffer->bottomUp = texture->upsideDown != 0;
        return true;
    }
    // The result of Allocate is passed on, so a caller must check it before using the buffer.
    return buffer->Allocate(texture->imageWidth, texture->imageHeight, bytesPerPixel, nullptr,
                            static_cast<int32_t>(texture->format), texture->upsideDown != 0);
}

} // namespace corvane::tessway
