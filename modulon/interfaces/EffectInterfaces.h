// Effect libraries, effects, the records they exchange with hosts, and the
// host-side objects an effect calls back into. Every effect library of the
// system (the OpenFX bridge included) and every host adapter share these
// tables; slot positions and record layouts are the binary contract.
#pragma once

#include "ComTypes.h"
#include "FrameProcessorInterfaces.h"
#include "FrameRecords.h"

#include <cstddef>
#include <cstdint>

// {9B8D0B5F-065A-46B1-889C-F057934CE8A4}
inline constexpr GUID IID_IEffectLibrary = {
    0x9B8D0B5F, 0x065A, 0x46B1, {0x88, 0x9C, 0xF0, 0x57, 0x93, 0x4C, 0xE8, 0xA4}};
// {6BEAEDE6-CE2B-43FB-B603-BAB8D5AE957B}
inline constexpr GUID IID_ITesswayEffectLibrary = {
    0x6BEAEDE6, 0xCE2B, 0x43FB, {0xB6, 0x03, 0xBA, 0xB8, 0xD5, 0xAE, 0x95, 0x7B}};
// {0BCF7FCD-6BE5-4A40-9A49-A68D6BF66026}
inline constexpr GUID IID_IVideoEffect = {0x0BCF7FCD, 0x6BE5, 0x4A40, {0x9A, 0x49, 0xA6, 0x8D, 0x6B, 0xF6, 0x60, 0x26}};
// {418A60D9-FCA6-434F-9FE8-EB6BC11C5C13}
inline constexpr GUID IID_IVideoGPUEffect = {
    0x418A60D9, 0xFCA6, 0x434F, {0x9F, 0xE8, 0xEB, 0x6B, 0xC1, 0x1C, 0x5C, 0x13}};
// {97F727BA-1195-48E2-9769-B7FEE340155B}
inline constexpr GUID IID_IVideoEffectOFX = {
    0x97F727BA, 0x1195, 0x48E2, {0x97, 0x69, 0xB7, 0xFE, 0xE3, 0x40, 0x15, 0x5B}};
// {8A11C872-B5FE-4DA2-B8E3-8FD0EEF1F90D}
inline constexpr GUID IID_IVideoHostLinker = {
    0x8A11C872, 0xB5FE, 0x4DA2, {0xB8, 0xE3, 0x8F, 0xD0, 0xEE, 0xF1, 0xF9, 0x0D}};
// {87D531D9-A471-40FA-83E7-46001199541A}
inline constexpr GUID IID_IEffectData = {0x87D531D9, 0xA471, 0x40FA, {0x83, 0xE7, 0x46, 0x00, 0x11, 0x99, 0x54, 0x1A}};
// {7F573F82-A59B-4960-AC6C-A6434817F964}
inline constexpr GUID IID_IEffectFeatureInfo = {
    0x7F573F82, 0xA59B, 0x4960, {0xAC, 0x6C, 0xA6, 0x43, 0x48, 0x17, 0xF9, 0x64}};
// {3C31DE30-7F89-4A56-AB76-B050B29F29CB}
inline constexpr GUID IID_IHostGPU = {0x3C31DE30, 0x7F89, 0x4A56, {0xAB, 0x76, 0xB0, 0x50, 0xB2, 0x9F, 0x29, 0xCB}};
// {F37DE61F-2D7A-4976-B2A9-B360240351BB}
inline constexpr GUID IID_ITextureUpload = {
    0xF37DE61F, 0x2D7A, 0x4976, {0xB2, 0xA9, 0xB3, 0x60, 0x24, 0x03, 0x51, 0xBB}};

// ---------------------------------------------------------------------------
// Parameter records

// Kind of an effect parameter and how its 8-byte value is encoded.
enum class ParamType : int32_t {
    Point = 0,        // point.x, point.y
    ChoiceLegacy = 1, // choice; accepted everywhere as Choice
    Number = 2,       // number, normalised to 0..1 between minimum and maximum
    Colour = 3,       // colour: byte 0 red, 1 green, 2 blue, 3 alpha
    Boolean = 4,      // boolean, 0 or 1
    Group = 5,        // no value; an opening and a closing record bracket members
    Text = 6,         // text.handle (IEffectData block), text.length
    Button = 12,      // button or static text; no value
    Choice = 13,      // choice: option index
};
static_assert(sizeof(ParamType) == 4);

// The 8-byte parameter value, read according to its ParamType.
union ParamValue {
    struct {
        float x;
        float y;
    } point;
    int32_t choice;
    float number;
    uint32_t colour;
    uint8_t boolean;
    struct {
        int32_t handle;
        int32_t length;
    } text;
    uint8_t bytes[8];
};
static_assert(sizeof(ParamValue) == 8);
static_assert(alignof(ParamValue) == 4);

// Description of one parameter, filled by IVideoEffect::GetParameterInfo.
struct EffectParameterInfo {
    ParamValue value; // current value
    ParamType type;
    union {
        float minimum;        // number
        int32_t optionCount;  // choice
        uint8_t groupClosing; // group: 0 on the opening record, 1 on the closing one
    };
    union {
        float maximum;            // number
        int32_t optionTextHandle; // choice: IEffectData block of the option texts
    };
    union {
        int32_t decimals;         // number: digits after the point, 0 to 5
        int32_t optionTextLength; // choice: length of the option-text block
    };
    uint8_t reserved[192]; // written as zeros
    char label[40];        // at most 39 characters and a NUL
    int32_t x;             // control position and size, in pixels
    int32_t y;
    int32_t width;
    int32_t height;
    uint8_t shown; // 1 when the control is to be shown
    uint8_t padding[3];
};
static_assert(sizeof(EffectParameterInfo) == 276);
static_assert(offsetof(EffectParameterInfo, value) == 0);
static_assert(offsetof(EffectParameterInfo, type) == 8);
static_assert(offsetof(EffectParameterInfo, minimum) == 12);
static_assert(offsetof(EffectParameterInfo, optionCount) == 12);
static_assert(offsetof(EffectParameterInfo, groupClosing) == 12);
static_assert(offsetof(EffectParameterInfo, maximum) == 16);
static_assert(offsetof(EffectParameterInfo, optionTextHandle) == 16);
static_assert(offsetof(EffectParameterInfo, decimals) == 20);
static_assert(offsetof(EffectParameterInfo, optionTextLength) == 20);
static_assert(offsetof(EffectParameterInfo, reserved) == 24);
static_assert(offsetof(EffectParameterInfo, label) == 216);
static_assert(offsetof(EffectParameterInfo, x) == 256);
static_assert(offsetof(EffectParameterInfo, y) == 260);
static_assert(offsetof(EffectParameterInfo, width) == 264);
static_assert(offsetof(EffectParameterInfo, height) == 268);
static_assert(offsetof(EffectParameterInfo, shown) == 272);

// A value with its type: passed to IVideoEffectOFX::SetParameterValue and
// filled by the host object's parameter read.
struct EffectParameterValue {
    ParamValue value;
    ParamType type;
    uint8_t padding[4];
};
static_assert(sizeof(EffectParameterValue) == 16);
static_assert(offsetof(EffectParameterValue, value) == 0);
static_assert(offsetof(EffectParameterValue, type) == 8);

// ---------------------------------------------------------------------------
// Render records

// Bits of RenderParams::flags saying which fields hold a value.
inline constexpr uint32_t kRenderParamsProgress = 0x1;
inline constexpr uint32_t kRenderParamsTime = 0x2;
inline constexpr uint32_t kRenderParamsDuration = 0x4;
inline constexpr uint32_t kRenderParamsFrameRate = 0x8;
inline constexpr uint32_t kRenderParamsPixelAspect = 0x40;

// RenderParams::fieldOrder; any other value is a progressive frame.
inline constexpr int16_t kFieldOrderUpper = 1;
inline constexpr int16_t kFieldOrderLower = 2;

// Render settings passed with every render call.
struct RenderParams {
    int32_t size;     // 64
    uint32_t flags;   // kRenderParams* bits; 0x10 and 0x20 belong to hosts
    double progress;  // transition progress, 0 to 1
    double time;      // time x frameRate is the frame to render
    double duration;  // same unit as time
    double frameRate; // frames per second
    double pixelAspectRatio;
    int32_t hostValue; // not read by effects of this system
    int16_t fieldOrder;
    uint8_t padding[2];
    double hostDouble; // not read by effects of this system
};
static_assert(sizeof(RenderParams) == 64);
static_assert(offsetof(RenderParams, size) == 0);
static_assert(offsetof(RenderParams, flags) == 4);
static_assert(offsetof(RenderParams, progress) == 8);
static_assert(offsetof(RenderParams, time) == 16);
static_assert(offsetof(RenderParams, duration) == 24);
static_assert(offsetof(RenderParams, frameRate) == 32);
static_assert(offsetof(RenderParams, pixelAspectRatio) == 40);
static_assert(offsetof(RenderParams, hostValue) == 48);
static_assert(offsetof(RenderParams, fieldOrder) == 52);
static_assert(offsetof(RenderParams, hostDouble) == 56);

// GPUSupportInfo::flags
inline constexpr int32_t kGPUSupportRendering = 0x1;

// Filled by IVideoGPUEffect::QueryGPUSupport. A host's record may be longer;
// effects write these 12 bytes only.
struct GPUSupportInfo {
    int32_t reserved;  // 0
    int32_t flags;     // kGPUSupportRendering when graphics rendering is possible
    uint8_t forcedCPU; // 1 when the "Forced CPU" setting is "yes"
    uint8_t padding[3];
};
static_assert(sizeof(GPUSupportInfo) == 12);
static_assert(offsetof(GPUSupportInfo, flags) == 4);
static_assert(offsetof(GPUSupportInfo, forcedCPU) == 8);

struct IHostTexture;

// A host's description of one OpenGL texture.
struct HostTexture {
    IHostTexture* object; // the host's texture object; may answer ITextureUpload
    PixelFormat format;   // sources: BGRA8, ARGB8, BGRA32F or ARGB32F
    int32_t allocatedWidth;
    int32_t allocatedHeight;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t originX; // image origin inside the texture
    int32_t originY;
    uint8_t upsideDown;
};
static_assert(sizeof(HostTexture) == 40);
static_assert(offsetof(HostTexture, object) == 0);
static_assert(offsetof(HostTexture, format) == 8);
static_assert(offsetof(HostTexture, allocatedWidth) == 12);
static_assert(offsetof(HostTexture, allocatedHeight) == 16);
static_assert(offsetof(HostTexture, imageWidth) == 20);
static_assert(offsetof(HostTexture, imageHeight) == 24);
static_assert(offsetof(HostTexture, originX) == 28);
static_assert(offsetof(HostTexture, originY) == 32);
static_assert(offsetof(HostTexture, upsideDown) == 36);

// Request passed to IVideoHostObject::HostRequest; its codes belong to the
// host adapters. The bridge sends code 111, value 4, everything else zero.
struct HostRequest {
    int32_t code;
    int32_t value;
    uint8_t reserved[64];
};
static_assert(sizeof(HostRequest) == 72);
static_assert(offsetof(HostRequest, value) == 4);

// Zeroed by the caller of IVideoEffect::GetHostNameRecord; an effect that
// knows its host stores a pointer to the host's name, valid for the call.
struct EffectHostNameRecord {
    const char* hostName;
    uint8_t reserved[24];
};
static_assert(sizeof(EffectHostNameRecord) == 32);
static_assert(offsetof(EffectHostNameRecord, hostName) == 0);

// Filled by IVideoHostObject::GetHostType.
struct HostTypeRecord {
    const char* hostType; // the host adapter's type text
    uint8_t reserved[16];
};
static_assert(sizeof(HostTypeRecord) == 24);
static_assert(offsetof(HostTypeRecord, hostType) == 0);

// ---------------------------------------------------------------------------
// Objects that host adapters hand to effects. They live outside the system;
// slots that effects never call are declared only to keep later positions.

// The host object linked through IVideoHostLinker and passed to RenderFrame.
// No identifier: effects receive it directly.
struct IVideoHostObject : IUnknown {
    // 3: the host's current value of parameter `index`; true when written.
    virtual bool GetParameterValue(uint32_t index, EffectParameterValue* value, ParamType expectedType) = 0;
    // 4: not used by effects of this system.
    virtual intptr_t Reserved4() = 0;
    // 5: fills `frame` with the host's current source frame and answers a
    // non-null handle for giving it back, or null.
    virtual void* AcquireSourceFrame(const RenderParams* params, FrameDescriptor* frame) = 0;
    // 6: gives back a frame from slot 5.
    virtual void ReleaseSourceFrame(void* handle, FrameDescriptor* frame) = 0;
    // 7: a request to the host adapter; the result is not used.
    virtual void SendHostRequest(HostRequest* request) = 0;
    // 8: fills `record` with the host adapter's type text and answers it.
    virtual HostTypeRecord* GetHostType(HostTypeRecord* record) = 0;

protected:
    ~IVideoHostObject() = default;
};

// Answered through slot 0 of the host GPU object passed to the graphics path.
// Effects of this system only hold it for the call; no further slot is used.
struct IHostGPU : IUnknown {
protected:
    ~IHostGPU() = default;
};

// An OpenGL (or window-system) extension entry point; users cast it to the
// entry's own type.
using GLExtensionProc = void (*)();

// The OpenGL extension table a host GL object shares with effects: effects
// copy it byte for byte over their own, so the host's loaded entry points and
// capability bytes are reused. Member names drop the "gl" / window-system
// prefix of the entry point they hold (getGPUIDsAMD is the AMD GPU
// association query); a null entry is missing.
struct GLExtensionTable {
    GLExtensionProc createShaderObjectARB, createProgramObjectARB, shaderSourceARB, compileShaderARB,
        getObjectParameterivARB, attachObjectARB, deleteObjectARB, linkProgramARB, deleteProgramsARB,
        getActiveUniformARB, getInfoLogARB, useProgramObjectARB, getUniformLocationARB, uniform1fARB, uniform2fARB,
        uniform3fARB, uniform4fARB, uniform1iARB, uniform2iARB, uniform3iARB, uniform4iARB, uniformMatrix2fvARB,
        uniformMatrix3fvARB, uniformMatrix4fvARB, getAttribLocationARB, genFramebuffersEXT, bindFramebufferEXT,
        framebufferTexture2DEXT, checkFramebufferStatusEXT, deleteFramebuffersEXT, genRenderbuffersEXT,
        bindRenderbufferEXT, renderbufferStorageEXT, framebufferRenderbufferEXT, deleteRenderbuffersEXT,
        blitFramebufferEXT, renderbufferStorageMultisampleEXT, activeTextureARB, multiTexCoord2fARB, blendColorEXT,
        blendEquationEXT, blendFuncSeparateEXT, blendEquationSeparateEXT, genQueriesARB, deleteQueriesARB,
        beginQueryARB, endQueryARB, getQueryObjectivARB, getQueryObjecti64vEXT, genBuffersARB, bindBufferARB,
        bufferDataARB, bufferSubDataARB, getBufferSubDataARB, mapBufferARB, unmapBufferARB, deleteBuffersARB,
        vertexAttribPointerARB, enableVertexAttribArrayARB, disableVertexAttribArrayARB, bindAttribLocationARB,
        getProgramivARB, drawArraysInstancedEXT, drawElementsInstancedEXT, programParameteriEXT, getGPUIDsAMD,
        getGPUInfoAMD;
    GLExtensionProc reserved[83]; // zero, not used by effects of this system
    uint8_t unused;
    // Capability bytes, 1 when the extension and all its entry points are there.
    uint8_t shaderObjects;
    uint8_t framebufferObjects;
    uint8_t multitexture;
    uint8_t blendColor;
    uint8_t blendMinMax;
    uint8_t blendFuncSeparate;
    uint8_t blendEquationSeparate;
    uint8_t framebufferBlit;
    uint8_t multisampleRenderbuffers;
    uint8_t occlusionQuery;
    uint8_t timerQuery;
    uint8_t pixelBufferObjects;
    uint8_t vertexBufferObjects;
    uint8_t vertexPrograms;
    uint8_t atiMemoryInfo;
    uint8_t nvidiaMemoryInfo;
    uint8_t drawInstanced;
    uint8_t geometryShaders;
    uint8_t amdGPUAssociation;
    uint8_t halfFloatVertices;
    uint8_t padding[43];
};
static_assert(sizeof(GLExtensionTable) == 1264);
static_assert(offsetof(GLExtensionTable, createShaderObjectARB) == 0);
static_assert(offsetof(GLExtensionTable, getAttribLocationARB) == 192);
static_assert(offsetof(GLExtensionTable, genFramebuffersEXT) == 200);
static_assert(offsetof(GLExtensionTable, activeTextureARB) == 296);
static_assert(offsetof(GLExtensionTable, blendColorEXT) == 312);
static_assert(offsetof(GLExtensionTable, genQueriesARB) == 344);
static_assert(offsetof(GLExtensionTable, genBuffersARB) == 392);
static_assert(offsetof(GLExtensionTable, vertexAttribPointerARB) == 456);
static_assert(offsetof(GLExtensionTable, drawArraysInstancedEXT) == 496);
static_assert(offsetof(GLExtensionTable, getGPUInfoAMD) == 528);
static_assert(offsetof(GLExtensionTable, reserved) == 536);
static_assert(offsetof(GLExtensionTable, unused) == 1200);
static_assert(offsetof(GLExtensionTable, shaderObjects) == 1201);
static_assert(offsetof(GLExtensionTable, timerQuery) == 1211);
static_assert(offsetof(GLExtensionTable, halfFloatVertices) == 1220);

// The host GL object: OpenGL state access on the host's current context.
// Enums are OpenGL enum values. No identifier: effects receive it directly.
struct IHostGL : IUnknown {
    // 3, 4: not used by effects of this system.
    virtual intptr_t Reserved3() = 0;
    virtual intptr_t Reserved4() = 0;
    // 5: the host's extension table, valid for the call.
    virtual const GLExtensionTable* GetExtensionTable() = 0;
    // 6, 7: one integer / four floats of OpenGL state.
    virtual void GetIntegerv(uint32_t name, int32_t* values, int32_t count) = 0;
    virtual void GetFloatv(uint32_t name, float* values, int32_t count) = 0;
    // 8, 9
    virtual void Enable(uint32_t capability) = 0;
    virtual void Disable(uint32_t capability) = 0;
    // 10-12: blend state.
    virtual void BlendColor(float red, float green, float blue, float alpha) = 0;
    virtual void BlendEquationSeparate(uint32_t rgbMode, uint32_t alphaMode) = 0;
    virtual void BlendFuncSeparate(uint32_t sourceRgb, uint32_t destinationRgb, uint32_t sourceAlpha,
                                   uint32_t destinationAlpha) = 0;

protected:
    ~IHostGL() = default;
};

// The object of a HostTexture.
struct IHostTexture : IUnknown {
    // 3: uploads a whole image into the texture.
    virtual bool UploadImage(PixelFormat format, const void* pixels, int32_t rowBytes) = 0;

protected:
    ~IHostTexture() = default;
};

// Answered by a texture's object that takes uploads into part of itself.
struct ITextureUpload : IUnknown {
    // 3-10: not used by effects of this system.
    virtual intptr_t Reserved3() = 0;
    virtual intptr_t Reserved4() = 0;
    virtual intptr_t Reserved5() = 0;
    virtual intptr_t Reserved6() = 0;
    virtual intptr_t Reserved7() = 0;
    virtual intptr_t Reserved8() = 0;
    virtual intptr_t Reserved9() = 0;
    virtual intptr_t Reserved10() = 0;
    // 11: uploads a width x height image at (x, y) of the texture.
    virtual bool UploadRect(int32_t x, int32_t y, PixelFormat format, const void* pixels, int32_t rowBytes,
                            int32_t width, int32_t height) = 0;

protected:
    ~ITextureUpload() = default;
};

// ---------------------------------------------------------------------------
// Effects

// Capability bits of IVideoEffect::GetFlags; 0 means the effect is unusable.
inline constexpr uint32_t kEffectFlagFilter = 0x1;     // one source
inline constexpr uint32_t kEffectFlagTransition = 0x2; // two sources
inline constexpr uint32_t kEffectFlagAccepts8Bit = 0x40;
inline constexpr uint32_t kEffectFlagAcceptsFloat = 0x100;
inline constexpr uint32_t kEffectFlagUsable = 0x4004;
inline constexpr uint32_t kEffectFlagOwnCustomUI = 0x8000; // library supplies its custom UI

// The primary interface of every effect.
struct IVideoEffect : IUnknown {
    // 3: the effect's name, owned by the effect, or null.
    virtual const char* GetName() = 0;
    // 4: kEffectFlag* bits.
    virtual uint32_t GetFlags() = 0;
    // 5: description of parameter `index`; false past the last one.
    virtual bool GetParameterInfo(uint32_t index, EffectParameterInfo* info) = 0;
    // 6: renders source (and secondSource for transitions, else null) into
    // destination.
    virtual bool RenderFrame(IVideoHostObject* host, const FrameDescriptor* source, const FrameDescriptor* secondSource,
                             FrameDescriptor* destination, const RenderParams* params) = 0;
    // 7: spare; answers 0.
    virtual int64_t Spare7() = 0;
    // 8: an effect that knows its host stores the host's name in the zeroed
    // record; the result is not examined.
    virtual bool GetHostNameRecord(EffectHostNameRecord* record) = 0;

protected:
    ~IVideoEffect() = default;
};

// Graphics path. The host GPU object also serves as the render's host object
// and answers IHostGPU.
struct IVideoGPUEffect : IVideoEffect {
    // 9: the last argument is not read.
    virtual bool QueryGPUSupport(IVideoHostObject* hostGPU, IHostGL* hostGL, GPUSupportInfo* info, int32_t unused) = 0;
    // 10: the first argument is not read; secondSource only for transitions.
    virtual bool RenderFrameGPU(void* unused, IVideoHostObject* hostGPU, IHostGL* hostGL, const HostTexture* source,
                                const HostTexture* secondSource, const HostTexture* destination,
                                const RenderParams* params) = 0;

protected:
    ~IVideoGPUEffect() = default;
};

// What an OpenFX-backed effect adds.
struct IVideoEffectOFX : IVideoGPUEffect {
    // 11: the number the effect was given at creation.
    virtual int32_t GetCreationNumber() = 0;
    // 12: the plug-in's grouping text, or null when empty.
    virtual const char* GetGrouping() = 0;
    // 13: sets parameter `index`; `notify` non-zero tells the plug-in.
    virtual bool SetParameterValue(uint32_t index, const EffectParameterValue* value, int32_t notify) = 0;

protected:
    ~IVideoEffectOFX() = default;
};

struct IVideoHostLinker : IUnknown {
    // 3: the linked host object with one reference added, or E_FAIL.
    virtual HRESULT GetHostObject(IVideoHostObject** hostObject) = 0;
    // 4: links a host object (null unlinks).
    virtual HRESULT SetHostObject(IVideoHostObject* hostObject) = 0;

protected:
    ~IVideoHostLinker() = default;
};

// IEffectData::Allocate's failure answer.
inline constexpr uint32_t kInvalidDataHandle = 0xFFFFFFFF;

// Numbered byte blocks owned by the effect (parameter texts, option lists).
struct IEffectData : IUnknown {
    // 3: new zeroed block; its handle or kInvalidDataHandle.
    virtual uint32_t Allocate(int32_t length) = 0;
    // 4: the block's bytes, or null.
    virtual void* GetData(int32_t handle) = 0;
    // 5: the block's length, or 0.
    virtual int32_t GetLength(int32_t handle) = 0;
    // 6, 7
    virtual bool Resize(int32_t handle, int32_t length) = 0;
    virtual bool Free(int32_t handle) = 0;

protected:
    ~IEffectData() = default;
};

// Optional: the product features an effect belongs to.
struct IEffectFeatureInfo : IUnknown {
    // 3: feature mask as hexadecimal text, or null.
    virtual const char* GetFeatureMask() = 0;
    // 4: content text, or null.
    virtual const char* GetContent() = 0;

protected:
    ~IEffectFeatureInfo() = default;
};

// ---------------------------------------------------------------------------
// Effect libraries

// The library object returned by GetEffectLibraryWithManager.
struct IEffectLibrary : IUnknown {
    // 3: the library's name.
    virtual const char* GetName() = 0;
    // 4: a new effect with one reference owned by the caller, or null.
    virtual IVideoEffect* CreateEffect(uint32_t effectIndex) = 0;
    // 5, 6: spare; 6 answers 0.
    virtual void Spare5() = 0;
    virtual int64_t Spare6() = 0;
    // 7: a new frame processor with one reference owned by the caller.
    virtual IFrameProcessor4* CreateFrameProcessor() = 0;
    // 8: spare; answers 0.
    virtual int64_t Spare8() = 0;

protected:
    ~IEffectLibrary() = default;
};

// Answered by the OpenFX bridge's library object.
struct ITesswayEffectLibrary : IUnknown {
    // 3: 1 when no plug-in was left marked by a crash of the previous
    // process, else 0.
    virtual int32_t NoCrashInPreviousRun() = 0;

protected:
    ~ITesswayEffectLibrary() = default;
};
