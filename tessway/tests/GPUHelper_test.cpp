// The graphics path's helpers on their own: the extension-list search, the
// loader with a host's table, the blend-state guard and the support query's
// reading of the "Forced CPU" setting.
#include "tessway/GPUHelper.h"

#include "tests/support/StubManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvane::tessway {
namespace {

TEST(GPUHelper, ExtensionsAreFoundAsWholeWordsOnly)
{
    struct Case {
        const char* list;
        bool found;
    };
    const Case cases[] = {
        {"GL_EXT_framebuffer_object", true},
        {"GL_A GL_EXT_framebuffer_object GL_B", true},
        {"GL_A GL_EXT_framebuffer_object", true},
        {"GL_EXT_framebuffer_objects GL_B", false},
        {"XGL_EXT_framebuffer_object", false},
        {"GL_A,GL_EXT_framebuffer_object", false},
        // A rejected occurrence does not hide a later whole one.
        {"GL_EXT_framebuffer_object2 GL_EXT_framebuffer_object", true},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionListHas(c.list, "GL_EXT_framebuffer_object"), c.found) << '"' << c.list << '"';
    EXPECT_FALSE(ExtensionListHas(nullptr, "GL_EXT_framebuffer_object"));
}

TEST(GPUHelper, ATableThatHasTheShaderEntryPointsCountsAsLoaded)
{
    // No context is current here: only a shared table can make it succeed.
    ARBHelper empty;
    EXPECT_FALSE(empty.LoadGLExtensions());
    ARBHelper shared;
    shared.Table().createShaderObjectARB = reinterpret_cast<GLExtensionProc>(&ExtensionListHas);
    EXPECT_TRUE(shared.LoadGLExtensions());
}

// Records what the guard reads and writes.
class RecordingGL : public IHostGL {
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
    const GLExtensionTable* GetExtensionTable() override { return &table; }
    void GetIntegerv(uint32_t name, int32_t* values, int32_t) override
    {
        *values = name == 0x0BE2 ? blendEnabled : static_cast<int32_t>(name + 1);
    }
    void GetFloatv(uint32_t, float* values, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            values[i] = 0.25f * static_cast<float>(i + 1);
    }
    void Enable(uint32_t capability) override { calls.push_back("enable " + std::to_string(capability)); }
    void Disable(uint32_t capability) override { calls.push_back("disable " + std::to_string(capability)); }
    void BlendColor(float r, float g, float b, float a) override
    {
        calls.push_back("colour " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
                        std::to_string(a));
    }
    void BlendEquationSeparate(uint32_t rgb, uint32_t alpha) override
    {
        calls.push_back("equation " + std::to_string(rgb) + " " + std::to_string(alpha));
    }
    void BlendFuncSeparate(uint32_t sr, uint32_t dr, uint32_t sa, uint32_t da) override
    {
        calls.push_back("func " + std::to_string(sr) + " " + std::to_string(dr) + " " + std::to_string(sa) + " " +
                        std::to_string(da));
    }
    GLExtensionTable table{};
    int32_t blendEnabled = 0; // the answer for GL_BLEND
    std::vector<std::string> calls;
};

TEST(GPUHelper, TheGuardPutsTheBlendStateBackOnceWithBlendingOnOrOffAsItWas)
{
    // Enums + 1 as the recording object answers them (GL_BLEND_EQUATION_RGB
    // 0x8009, ALPHA 0x883D, SRC_RGB 0x80C9, DST_RGB 0x80C8, SRC_ALPHA 0x80CB,
    // DST_ALPHA 0x80CA; GL_BLEND 0x0BE2).
    const std::vector<std::string> blendState = {
        "colour 0.250000 0.500000 0.750000 1.000000",
        "equation " + std::to_string(0x8009 + 1) + " " + std::to_string(0x883D + 1),
        "func " + std::to_string(0x80C9 + 1) + " " + std::to_string(0x80C8 + 1) + " " + std::to_string(0x80CB + 1) +
            " " + std::to_string(0x80CA + 1),
    };
    struct Case {
        int32_t blendEnabled;
        const char* last;
    };
    for (const Case& c : {Case{1, "enable 3042"}, Case{0, "disable 3042"}}) {
        SCOPED_TRACE(c.last);
        RecordingGL gl;
        gl.blendEnabled = c.blendEnabled;
        gl.table.createShaderObjectARB = reinterpret_cast<GLExtensionProc>(&ExtensionListHas);
        gl.table.framebufferObjects = 1;
        GPUHelper helper;
        helper.BindHostGL(nullptr, &gl);
        EXPECT_EQ(helper.Table().framebufferObjects, 1) << "the host's table was copied over ours";
        EXPECT_EQ(helper.SavedObject(), &gl);
        helper.UnbindHostGL();
        std::vector<std::string> expected = blendState;
        expected.push_back(c.last);
        EXPECT_EQ(gl.calls, expected);
        EXPECT_EQ(helper.BoundGL(), nullptr);
        gl.calls.clear();
        EXPECT_TRUE(helper.Restore());
        EXPECT_TRUE(gl.calls.empty()) << "nothing is remembered any more";
    }
}

// A manager that answers the setting through one of its two slots.
class SettingManager : public corvane::testing::StubManager {
public:
    explicit SettingManager(bool answersModulon3) : answersModulon3(answersModulon3) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (answersModulon3 && iid == IID_IModulon3) {
            *object = static_cast<IModulon3*>(this);
            ++references;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    bool GetSetting(const char* library, int32_t index, const char* name, char* buffer, uint32_t size) override
    {
        sharedAsks += library == nullptr && index == -1 && std::strcmp(name, "Forced CPU") == 0 && size == 64;
        return Answer(buffer);
    }
    bool GetEffectSetting(IVideoEffect*, const char* name, char* buffer, uint32_t size) override
    {
        effectAsks += std::strcmp(name, "Forced CPU") == 0 && size == 64;
        return Answer(buffer);
    }

    bool Answer(char* buffer) const
    {
        if (value == nullptr)
            return false;
        std::strcpy(buffer, value);
        return true;
    }
    bool answersModulon3;
    const char* value = nullptr;
    int sharedAsks = 0;
    int effectAsks = 0;
};

TEST(GPUHelper, ForcedCPUIsReadForTheEffectOrElseAsTheSharedSetting)
{
    for (bool answersModulon3 : {true, false}) {
        SCOPED_TRACE(answersModulon3 ? "for the effect" : "shared");
        SettingManager manager(answersModulon3);
        ARBHelper arb;
        struct Case {
            const char* value;
            uint8_t forced;
        };
        for (const Case& c : {Case{"yes", 1}, Case{"YES", 0}, Case{"yes ", 0}, Case{"true", 0}, Case{nullptr, 0}}) {
            manager.value = c.value;
            const GPUSupportInfo info = GetGPUSupportInfo(&manager, nullptr, nullptr, arb);
            EXPECT_EQ(info.forcedCPU, c.forced) << (c.value ? c.value : "(none)");
            EXPECT_EQ(info.flags, 0) << "no host GPU interface";
        }
        EXPECT_EQ(manager.effectAsks, answersModulon3 ? 5 : 0);
        EXPECT_EQ(manager.sharedAsks, answersModulon3 ? 0 : 5);
        EXPECT_EQ(manager.references, 1u);
    }
}

} // namespace
} // namespace corvane::tessway
