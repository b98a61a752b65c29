// The graphics path of bridge effects on real OpenGL (Mesa's surfaceless EGL
// platform): a host GL object that works on the current context with an
// extension table from eglGetProcAddress, host textures, and a GL resource
// manager that downloads them; the Invert plug-in renders a texture into the
// host's output texture, whole or into part of a larger one, with the pixels
// of the processor path, and the drawing state the host had is put back; a
// mark at the output's bottom-left lands at the texture's, stored either way
// round; a failing render leaves the host's texture alone.
#include "tessway/tests/BridgeTestSupport.h"
#include "tessway/tests/GLStateTesting.h"

#include "tests/support/RequiredInCI.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SurfacelessGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::testing::bridge {
namespace {

// A current OpenGL context of the surfaceless platform, or none.
class Context {
public:
    Context()
    {
        const EGLContext context = gl.CreateContext();
        current = context != EGL_NO_CONTEXT && gl.MakeCurrent(context);
    }
    bool Current() const { return current; }

private:
    corvane::testing::gl::SurfacelessGL gl;
    bool current = false;
};

// The host GL object: the current context's state, the host's table.
class HostGL : public IHostGL {
public:
    explicit HostGL(bool loadTable)
    {
        std::memset(&table, 0, sizeof(table));
        if (loadTable) {
            // What a host that loaded its entry points would share.
            table.createShaderObjectARB = eglGetProcAddress("glCreateShaderObjectARB");
            table.genFramebuffersEXT = eglGetProcAddress("glGenFramebuffersEXT");
            table.blendColorEXT = eglGetProcAddress("glBlendColorEXT");
            table.shaderObjects = table.framebufferObjects = table.blendColor = 1;
        }
    }
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    intptr_t Reserved3() override { return 0; }
    intptr_t Reserved4() override { return 0; }
    const GLExtensionTable* GetExtensionTable() override
    {
        ++tableRequests;
        return &table;
    }
    void GetIntegerv(uint32_t name, int32_t* values, int32_t) override { glGetIntegerv(name, values); }
    void GetFloatv(uint32_t name, float* values, int32_t) override { glGetFloatv(name, values); }
    void Enable(uint32_t capability) override { glEnable(capability); }
    void Disable(uint32_t capability) override { glDisable(capability); }
    void BlendColor(float r, float g, float b, float a) override { glBlendColor(r, g, b, a); }
    void BlendEquationSeparate(uint32_t rgb, uint32_t alpha) override { glBlendEquationSeparate(rgb, alpha); }
    void BlendFuncSeparate(uint32_t sr, uint32_t dr, uint32_t sa, uint32_t da) override
    {
        glBlendFuncSeparate(sr, dr, sa, da);
    }

    GLExtensionTable table;
    int tableRequests = 0;
};

GLenum PixelType(PixelFormat format) { return format == PixelFormat::BGRA32F ? GL_FLOAT : GL_UNSIGNED_BYTE; }

// A host texture object; it takes uploads of the whole image and, when
// partial, of a rectangle.
class Texture : public IHostTexture, public ITextureUpload {
public:
    Texture(int32_t width, int32_t height, const std::vector<uint8_t>& pixels)
    {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    ~Texture() { glDeleteTextures(1, &id); }

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (iid == IID_ITextureUpload) {
            *object = static_cast<ITextureUpload*>(this);
            ++references;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    bool UploadImage(PixelFormat format, const void* pixels, int32_t rowBytes) override
    {
        ++wholeUploads;
        GLint width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        return UploadRect(0, 0, format, pixels, rowBytes, width, height) && (--rectUploads, true);
    }
    intptr_t Reserved3() override { return 0; }
    intptr_t Reserved4() override { return 0; }
    intptr_t Reserved5() override { return 0; }
    intptr_t Reserved6() override { return 0; }
    intptr_t Reserved7() override { return 0; }
    intptr_t Reserved8() override { return 0; }
    intptr_t Reserved9() override { return 0; }
    intptr_t Reserved10() override { return 0; }
    bool UploadRect(int32_t x, int32_t y, PixelFormat format, const void* pixels, int32_t rowBytes, int32_t width,
                    int32_t height) override
    {
        ++rectUploads;
        const int32_t pixelBytes = format == PixelFormat::BGRA32F ? 16 : 4;
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes / pixelBytes);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, PixelType(format), pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return glGetError() == GL_NO_ERROR;
    }

    std::vector<uint8_t> Read(int32_t width, int32_t height) const
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    GLuint id = 0;
    uint32_t references = 1;
    int wholeUploads = 0;
    int rectUploads = 0;
};

// The GL library's resource manager: downloads a texture's image. It also
// changes the blend colour, as a host library may, for the guard to put back.
class ResourceManager : public IGLResourceManager {
public:
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    intptr_t Reserved3() override { return 0; }
    intptr_t Reserved4() override { return 0; }
    intptr_t Reserved5() override { return 0; }
    intptr_t Reserved6() override { return 0; }
    bool DownloadTexture(IHostGL* hostGL, const HostTexture* texture, int32_t width, int32_t height, int32_t rowBytes,
                         void* pixels) override
    {
        ++downloads;
        lastHostGL = hostGL;
        if (duringDownload)
            duringDownload();
        auto* object = static_cast<Texture*>(texture->object);
        glBindTexture(GL_TEXTURE_2D, object->id);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowBytes / 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        (void)width;
        (void)height;
        glBlendColor(0.9f, 0.9f, 0.9f, 0.9f);
        return glGetError() == GL_NO_ERROR;
    }
    int downloads = 0;
    IHostGL* lastHostGL = nullptr;
    std::function<void()> duringDownload;
};

class Manager : public FixtureManager {
public:
    IGLResourceManager* GetGLResourceManager() override { return &resources; }
    bool GetEffectSetting(IVideoEffect*, const char* name, char* buffer, uint32_t size) override
    {
        if (forcedCPU == nullptr || std::strcmp(name, "Forced CPU") != 0)
            return false;
        std::strncpy(buffer, forcedCPU, size - 1);
        return true;
    }
    ResourceManager resources;
    const char* forcedCPU = nullptr;
};

struct HostGPUInterface : IHostGPU {
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    uint32_t references = 1;
};

// The host GPU object: the render's host object that answers IHostGPU.
class HostGPU : public FixtureHostObject {
public:
    explicit HostGPU(bool answers = true) : answers(answers) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (answers && iid == IID_IHostGPU) {
            gpuInterface.AddRef();
            *object = &gpuInterface;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    bool answers;
    HostGPUInterface gpuInterface;
};

HostTexture Describe(Texture& texture, int32_t allocatedWidth, int32_t allocatedHeight, int32_t imageWidth,
                     int32_t imageHeight, int32_t originX = 0, int32_t originY = 0)
{
    HostTexture t{};
    t.object = &texture;
    t.format = PixelFormat::BGRA8;
    t.allocatedWidth = allocatedWidth;
    t.allocatedHeight = allocatedHeight;
    t.imageWidth = imageWidth;
    t.imageHeight = imageHeight;
    t.originX = originX;
    t.originY = originY;
    return t;
}

struct BlendState {
    float colour[4];
    GLint values[6];
    bool operator==(const BlendState& other) const { return std::memcmp(this, &other, sizeof(BlendState)) == 0; }
};

BlendState ReadBlend()
{
    BlendState s{};
    glGetFloatv(GL_BLEND_COLOR, s.colour);
    const GLenum names[6] = {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_BLEND_SRC_RGB,
                             GL_BLEND_SRC_ALPHA,    GL_BLEND_DST_RGB,        GL_BLEND_DST_ALPHA};
    for (int i = 0; i < 6; ++i)
        glGetIntegerv(names[i], &s.values[i]);
    return s;
}

std::vector<uint8_t> Pattern(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 11 + 3);
    return pixels;
}

TEST(GraphicsPath, TheInvertPluginRendersAHostTextureIntoTheHostsOutputTexture)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        Manager manager;
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
        auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
        ASSERT_NE(gpuEffect, nullptr);
        HostGL hostGL(true);
        HostGPU host;
        RenderParams params{};
        params.size = sizeof(RenderParams);

        const std::vector<uint8_t> pixels = Pattern(4, 3);
        Texture source(4, 3, pixels);
        Texture whole(4, 3, std::vector<uint8_t>(4 * 3 * 4, 0));
        const std::vector<uint8_t> background(8 * 8 * 4, 0x11);
        Texture larger(8, 8, background);
        HostTexture in = Describe(source, 4, 3, 4, 3);
        HostTexture outWhole = Describe(whole, 4, 3, 4, 3);
        HostTexture outPart = Describe(larger, 8, 8, 4, 3, 2, 1);

        glBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        glEnable(GL_BLEND);
        const BlendState before = ReadBlend();

        ASSERT_TRUE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &outWhole, &params));
        EXPECT_EQ(whole.wholeUploads, 1);
        EXPECT_EQ(manager.resources.downloads, 1);
        EXPECT_EQ(manager.resources.lastHostGL, &hostGL);
        const std::vector<uint8_t> rendered = whole.Read(4, 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(rendered[i], i % 4 == 3 ? pixels[i] : 255 - pixels[i]) << i;
        EXPECT_TRUE(ReadBlend() == before) << "the blend state the host had is back";
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "blending is on again, as the host had it";
        EXPECT_EQ(host.gpuInterface.references, 1u);

        // An image inside a larger texture goes in at its origin.
        ASSERT_TRUE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &outPart, &params));
        EXPECT_EQ(larger.rectUploads, 1);
        EXPECT_EQ(larger.references, 1u);
        const std::vector<uint8_t> part = larger.Read(8, 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                for (int32_t c = 0; c < 4; ++c) {
                    const size_t at = (static_cast<size_t>(y) * 8 + x) * 4 + c;
                    const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                    const size_t from = (static_cast<size_t>(y - 1) * 4 + (x - 2)) * 4 + c;
                    const int expected = !inside ? 0x11 : (c == 3 ? pixels[from] : 255 - pixels[from]);
                    EXPECT_EQ(part[at], expected) << x << "," << y << "," << c;
                }

        // Refusals: a source format the path does not take, before anything
        // is bound; a host GPU object without the GPU interface.
        HostTexture yuy2 = in;
        yuy2.format = static_cast<PixelFormat>(2);
        const int requests = hostGL.tableRequests;
        EXPECT_FALSE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &yuy2, nullptr, &outWhole, &params));
        EXPECT_EQ(hostGL.tableRequests, requests);
        HostGPU silent(false);
        GPUSupportInfo info{};
        EXPECT_FALSE(gpuEffect->RenderFrameGPU(nullptr, &silent, &hostGL, &in, nullptr, &outWhole, &params));
        EXPECT_FALSE(gpuEffect->QueryGPUSupport(&silent, &hostGL, &info, 0));
        EXPECT_EQ(hostGL.tableRequests, requests);

        gpuEffect->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

// A host GPU object whose interface query throws.
class ThrowingHostGPU : public FixtureHostObject {
public:
    HRESULT QueryInterface(const GUID&, void**) override { throw std::runtime_error("host refused"); }
};

// A manager whose setting answer throws while asked to.
class ThrowingSettingManager : public Manager {
public:
    bool GetEffectSetting(IVideoEffect* effect, const char* name, char* buffer, uint32_t size) override
    {
        if (throwing)
            throw std::runtime_error("setting refused");
        return Manager::GetEffectSetting(effect, name, buffer, size);
    }
    bool throwing = false;
};

TEST(GraphicsPath, AThrowInsideAGraphicsCallAnswersFalseAndLeavesItsReasonOnTheDiagnosticChannel)
{
    World world;
    world.Install("Invert");
    const fs::path trace = world.Root() / "trace.log";
    RunScenario([&trace] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        corvane::testing::ScopedEnv channel("CORVANE_DIAGNOSTICS", trace.string());
        ThrowingSettingManager manager;
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
        auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
        ASSERT_NE(gpuEffect, nullptr);
        HostGL hostGL(true);
        RenderParams params{};
        params.size = sizeof(RenderParams);
        Texture source(4, 3, Pattern(4, 3));
        Texture output(4, 3, std::vector<uint8_t>(4 * 3 * 4, 0));
        HostTexture in = Describe(source, 4, 3, 4, 3);
        HostTexture out = Describe(output, 4, 3, 4, 3);
        GPUSupportInfo info{};

        ThrowingHostGPU refusing;
        EXPECT_FALSE(gpuEffect->QueryGPUSupport(&refusing, &hostGL, &info, 0));
        EXPECT_FALSE(gpuEffect->RenderFrameGPU(nullptr, &refusing, &hostGL, &in, nullptr, &out, &params));

        HostGPU asked;
        const uint32_t managerReferences = manager.references;
        manager.throwing = true;
        EXPECT_FALSE(gpuEffect->QueryGPUSupport(&asked, &hostGL, &info, 0));
        manager.throwing = false;
        EXPECT_EQ(asked.gpuInterface.references, 1u) << "the host's interface was released after the throw";
        EXPECT_EQ(manager.references, managerReferences) << "so was the manager";
        HostGPU host;
        manager.resources.duringDownload = [] { throw std::runtime_error("download refused"); };
        EXPECT_FALSE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &out, &params));
        EXPECT_EQ(host.gpuInterface.references, 1u) << "released after the throw";
        EXPECT_EQ(output.wholeUploads, 0);

        const std::string text = ReadFile(trace);
        for (const char* reason : {"CTesswayBEffect::QueryGPUSupport failed: host refused\n",
                                   "CTesswayBEffect::RenderFrameGPU failed: host refused\n",
                                   "CTesswayBEffect::OnQueryGPUSupport failed: setting refused\n",
                                   "CTesswayBEffect::OnRenderFrameGPU failed: download refused\n"})
            EXPECT_NE(text.find(std::string("] boundary: ") + reason), std::string::npos) << reason << text;

        gpuEffect->Release();
        effect->Release();
    });
}

TEST(GraphicsPath, AProcessorRenderOnAnotherThreadWaitsForTheGraphicsRender)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        Manager manager;
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
        auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
        ASSERT_NE(gpuEffect, nullptr);
        HostGL hostGL(true);
        HostGPU host;
        RenderParams params{};
        params.size = sizeof(RenderParams);
        const std::vector<uint8_t> pixels = Pattern(4, 3);
        Texture source(4, 3, pixels);
        Texture whole(4, 3, std::vector<uint8_t>(4 * 3 * 4, 0));
        HostTexture in = Describe(source, 4, 3, 4, 3);
        HostTexture out = Describe(whole, 4, 3, 4, 3);

        // A frame of another size: run in between, it would reshape the
        // buffers the graphics render has just filled.
        std::vector<uint8_t> small(2 * 2 * 4, 10);
        std::vector<uint8_t> smallOut(small.size(), 0);
        FrameDescriptor smallIn{};
        smallIn.data = small.data();
        smallIn.width = smallIn.height = 2;
        smallIn.stride = 8;
        smallIn.bytesPerPixel = 4;
        FrameDescriptor smallDest = smallIn;
        smallDest.data = smallOut.data();
        FixtureHostObject processorHost;
        std::future<bool> other;
        bool finishedDuringDownload = false;
        manager.resources.duringDownload = [&] {
            if (other.valid())
                return;
            other = std::async(std::launch::async, [&] {
                return effect->RenderFrame(&processorHost, &smallIn, nullptr, &smallDest, &params);
            });
            finishedDuringDownload = other.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        };

        ASSERT_TRUE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &out, &params));
        ASSERT_TRUE(other.valid());
        EXPECT_FALSE(finishedDuringDownload);
        EXPECT_TRUE(other.get());
        const std::vector<uint8_t> rendered = whole.Read(4, 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(rendered[i], i % 4 == 3 ? pixels[i] : 255 - pixels[i]) << i;
        EXPECT_EQ(smallOut[0], 245);

        gpuEffect->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

TEST(GraphicsPath, AFieldRenderOfTheLineDoublingVendorComesBackFromItsOwnBuffers)
{
    World world;
    world.Install("RowMarkFields");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        Manager manager;
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
        auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
        ASSERT_NE(gpuEffect, nullptr);
        HostGL hostGL(true);
        HostGPU host;
        const std::vector<uint8_t> pixels = Pattern(2, 4);
        Texture source(2, 4, pixels);
        Texture whole(2, 4, std::vector<uint8_t>(2 * 4 * 4, 0));
        HostTexture in = Describe(source, 2, 4, 2, 4);
        HostTexture out = Describe(whole, 2, 4, 2, 4);
        for (const int32_t fieldOrder : {1, 2, 0}) {
            RenderParams params{};
            params.size = sizeof(RenderParams);
            params.fieldOrder = fieldOrder;
            ASSERT_TRUE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &out, &params)) << fieldOrder;
            // The plug-in marks each row of the frame it saw, counted from
            // the bottom: a field render saw the doubled frame and hands
            // back the rows of its field (upper 7, 5, 3, 1; lower 6, 4, 2, 0).
            const std::vector<uint8_t> rendered = whole.Read(2, 4);
            for (int32_t r = 0; r < 4; ++r) {
                const int expected = fieldOrder == 1 ? 7 - 2 * r : fieldOrder == 2 ? 6 - 2 * r : 3 - r;
                for (int32_t x = 0; x < 2; ++x) {
                    const size_t at = (static_cast<size_t>(r) * 2 + x) * 4;
                    EXPECT_EQ(rendered[at + 2], expected) << fieldOrder << " row " << r;
                    EXPECT_EQ(rendered[at + 3], pixels[at + 3]) << fieldOrder << " row " << r;
                }
            }
        }
        gpuEffect->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

TEST(GraphicsPath, DuringAParameterChangeEveryRenderHandsBackThePluginsLastOutput)
{
    World world;
    world.Install("RowMark");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        Manager manager;
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
        auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
        auto* ofx = As<IVideoEffectOFX>(effect, IID_IVideoEffectOFX);
        auto* linker = As<IVideoHostLinker>(effect, IID_IVideoHostLinker);
        ASSERT_TRUE(gpuEffect && ofx && linker);
        HostGL hostGL(true);
        HostGPU host;
        RenderParams params{};
        params.size = sizeof(RenderParams);
        const std::vector<uint8_t> pixels = Pattern(3, 2);
        Texture source(3, 2, pixels);
        auto render = [&] {
            Texture target(3, 2, std::vector<uint8_t>(3 * 2 * 4, 0));
            HostTexture in = Describe(source, 3, 2, 3, 2);
            HostTexture out = Describe(target, 3, 2, 3, 2);
            EXPECT_TRUE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &out, &params));
            return target.Read(3, 2);
        };
        const std::vector<uint8_t> rendered = render();
        ASSERT_EQ(rendered[2], 1) << "the plug-in marked the top row 1, counted from the bottom";
        ASSERT_EQ(rendered[3 * 4 + 2], 0);

        // Renders that come while the change is counted in: the plug-in's
        // last output, the same each time.
        FixtureHostObject linked;
        std::vector<std::vector<uint8_t>> handedBack;
        linked.duringQuery = [&] {
            if (handedBack.empty())
                for (int i = 0; i < 2; ++i)
                    handedBack.push_back(render());
        };
        linker->SetHostObject(&linked);
        ASSERT_TRUE(ofx->SetParameterValue(0, Ptr(Value(ParamType::Number, Number(0.5f))), 0));
        ASSERT_EQ(handedBack.size(), 2u);
        EXPECT_EQ(handedBack[0], rendered);
        EXPECT_EQ(handedBack[1], rendered);
        EXPECT_EQ(render(), rendered) << "a render after the change";

        linker->SetHostObject(nullptr);
        linker->Release();
        ofx->Release();
        gpuEffect->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

TEST(GraphicsPath, SupportFollowsTheExtensionsAndTheForcedCPUSetting)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        Manager manager;
        Bridge bridge;
        IEffectLibrary* library = bridge.Bind(&manager);
        HostGPU host;
        struct Case {
            const char* setting;
            uint8_t forced;
        };
        const Case cases[] = {{"yes", 1}, {"Yes", 0}, {"yes ", 0}, {"no", 0}, {nullptr, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.setting != nullptr ? c.setting : "(no answer)");
            manager.forcedCPU = c.setting;
            // A fresh effect each time, so that it loads its table anew.
            IVideoEffect* effect = library->CreateEffect(0);
            auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
            ASSERT_NE(gpuEffect, nullptr);
            HostGL emptyTable(false);
            GPUSupportInfo info{};
            std::memset(&info, 0xAB, sizeof(info));
            ASSERT_TRUE(gpuEffect->QueryGPUSupport(&host, &emptyTable, &info, 0));
            EXPECT_EQ(info.reserved, 0);
            EXPECT_EQ(info.flags, kGPUSupportRendering) << "the loader found the extensions of the context";
            EXPECT_EQ(info.forcedCPU, c.forced);
            gpuEffect->Release();
            EXPECT_EQ(effect->Release(), 0u);
        }
        EXPECT_EQ(host.gpuInterface.references, 1u);
    });
}

TEST(GraphicsPath, AfterARenderTheHostDrawsWithItsOwnStateAndThePixelsAreThoseOfTheProcessorPath)
{
    World world;
    world.Install("Invert");
    RunScenario([] {
        Context context;
        GLSTATE_REQUIRE_CONTEXT(context.Current(), "no surfaceless OpenGL context");
        Manager manager;
        Bridge bridge;
        IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
        auto* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
        ASSERT_NE(gpuEffect, nullptr);
        HostGL hostGL(true);
        HostGPU host;
        RenderParams params{};
        params.size = sizeof(RenderParams);
        std::vector<uint8_t> pixels = Pattern(5, 3);
        Texture source(5, 3, pixels);
        HostTexture in = Describe(source, 5, 3, 5, 3);
        corvane::testing::glstate::HostObjects objects;
        // The host's GL library moves the viewport, the texture unit and the
        // framebuffer while it downloads, as any code the render calls may.
        manager.resources.duringDownload = [] {
            glViewport(0, 0, 1, 1);
            glActiveTexture(GL_TEXTURE2);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        };

        std::vector<std::vector<uint8_t>> rendered;
        for (int variant : {0, 1}) {
            SCOPED_TRACE(variant);
            Texture target(5, 3, std::vector<uint8_t>(5 * 3 * 4, 0));
            HostTexture out = Describe(target, 5, 3, 5, 3);
            corvane::testing::glstate::SetHostState(variant, objects);
            const corvane::testing::glstate::State before = corvane::testing::glstate::Read();
            ASSERT_TRUE(gpuEffect->RenderFrameGPU(nullptr, &host, &hostGL, &in, nullptr, &out, &params));
            const corvane::testing::glstate::State afterRender = corvane::testing::glstate::Read();
            for (const auto& [name, values] : before)
                EXPECT_EQ(afterRender.at(name), values) << name << " after the render";
            GPUSupportInfo info{};
            ASSERT_TRUE(gpuEffect->QueryGPUSupport(&host, &hostGL, &info, 0));
            const corvane::testing::glstate::State afterQuery = corvane::testing::glstate::Read();
            for (const auto& [name, values] : before)
                EXPECT_EQ(afterQuery.at(name), values) << name << " after the support query";
            rendered.push_back(target.Read(5, 3));
        }
        EXPECT_EQ(manager.resources.downloads, 2);

        std::vector<uint8_t> processed(pixels.size(), 0);
        FrameDescriptor frame{};
        frame.data = pixels.data();
        frame.width = 5;
        frame.height = 3;
        frame.stride = 5 * 4;
        frame.bytesPerPixel = 4;
        frame.format = PixelFormat::BGRA8;
        FrameDescriptor destination = frame;
        destination.data = processed.data();
        FixtureHostObject processorHost;
        ASSERT_TRUE(effect->RenderFrame(&processorHost, &frame, nullptr, &destination, &params));
        EXPECT_NE(processed, pixels);
        for (const std::vector<uint8_t>& output : rendered)
            EXPECT_EQ(output, processed) << "the graphics path gives the processor path's bytes";

        gpuEffect->Release();
        EXPECT_EQ(effect->Release(), 0u);
    });
}

// The first effect of the installed plug-ins on the graphics path: a
// manager whose GL library downloads textures, the host's GL and GPU
// objects.
struct GraphicsEffect {
    Manager manager;
    Bridge bridge;
    IVideoEffect* effect = bridge.Bind(&manager)->CreateEffect(0);
    IVideoGPUEffect* gpuEffect = As<IVideoGPUEffect>(effect, IID_IVideoGPUEffect);
    HostGL hostGL{true};
    HostGPU host;
    ~GraphicsEffect()
    {
        if (gpuEffect != nullptr)
            gpuEffect->Release();
        if (effect != nullptr) {
            EXPECT_EQ(effect->Release(), 0u);
        }
    }
};

// The corner marker through both paths, for textures and frames stored top
// row first and upside down: the bottom-left mark lands in the row the host
// shows at the bottom, and both paths give the same bytes.
TEST(GraphicsPath, AMarkAtTheOutputsBottomLeftLandsAtTheTexturesBottomLeftAsOnTheProcessorPath)
{
    World world;
    world.Install("CornerMarker");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        GraphicsEffect g;
        ASSERT_NE(g.gpuEffect, nullptr);
        RenderParams params{};
        params.size = sizeof(RenderParams);
        constexpr int32_t kWidth = 4;
        constexpr int32_t kHeight = 3;
        std::vector<uint8_t> pixels = Pattern(kWidth, kHeight);
        Texture source(kWidth, kHeight, pixels);
        for (const uint8_t upsideDown : {0, 1}) {
            SCOPED_TRACE(upsideDown != 0 ? "upside down" : "top row first");
            Texture target(kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight * 4, 0));
            HostTexture in = Describe(source, kWidth, kHeight, kWidth, kHeight);
            HostTexture out = Describe(target, kWidth, kHeight, kWidth, kHeight);
            in.upsideDown = out.upsideDown = upsideDown;
            ASSERT_TRUE(g.gpuEffect->RenderFrameGPU(nullptr, &g.host, &g.hostGL, &in, nullptr, &out, &params));
            const std::vector<uint8_t> rendered = target.Read(kWidth, kHeight);

            const size_t bottom = static_cast<size_t>(upsideDown != 0 ? 0 : kHeight - 1) * kWidth * 4;
            const size_t top = static_cast<size_t>(upsideDown != 0 ? kHeight - 1 : 0) * kWidth * 4;
            const std::vector<uint8_t> red = {0, 0, 255, 255};
            const std::vector<uint8_t> green = {0, 255, 0, 255};
            EXPECT_EQ(std::vector<uint8_t>(rendered.begin() + bottom, rendered.begin() + bottom + 4), red);
            EXPECT_EQ(std::vector<uint8_t>(rendered.begin() + top, rendered.begin() + top + 4), green);

            std::vector<uint8_t> processed(pixels.size(), 0);
            FrameDescriptor frame{};
            frame.data = pixels.data();
            frame.width = kWidth;
            frame.height = kHeight;
            frame.stride = kWidth * 4;
            frame.bytesPerPixel = 4;
            frame.format = PixelFormat::BGRA8;
            frame.upsideDown = upsideDown;
            FrameDescriptor destination = frame;
            destination.data = processed.data();
            FixtureHostObject processorHost;
            ASSERT_TRUE(g.effect->RenderFrame(&processorHost, &frame, nullptr, &destination, &params));
            EXPECT_EQ(rendered, processed) << "the graphics path gives the processor path's bytes";
        }
    });
}

TEST(GraphicsPath, AFailingRenderAnswersFalseAndLeavesTheHostsTextureAlone)
{
    World world;
    world.Install("FailingRender");
    RunScenario([] {
        Context context;
        if (!context.Current()) {
            SKIP_OR_FAIL_IN_CI("no surfaceless OpenGL context");
        }
        GraphicsEffect g;
        ASSERT_NE(g.gpuEffect, nullptr);
        g.host.FixtureHostObject::answers[0] = Value(ParamType::Choice, Choice(3)); // fail in the render
        RenderParams params{};
        params.size = sizeof(RenderParams);
        Texture source(4, 3, Pattern(4, 3));
        const std::vector<uint8_t> background(4 * 3 * 4, 0x11);
        Texture target(4, 3, background);
        HostTexture in = Describe(source, 4, 3, 4, 3);
        HostTexture out = Describe(target, 4, 3, 4, 3);
        EXPECT_FALSE(g.gpuEffect->RenderFrameGPU(nullptr, &g.host, &g.hostGL, &in, nullptr, &out, &params));
        EXPECT_EQ(target.wholeUploads + target.rectUploads, 0);
        EXPECT_EQ(target.Read(4, 3), background);
    });
}

} // namespace
} // namespace corvane::testing::bridge
