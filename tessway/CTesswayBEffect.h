// The effect object handed out for one entry of the effect list: one plug-in
// in one context. It creates its OpenFX instance on first need, maps the
// instance's parameters to the host's numbered parameter records, keeps the
// numbered data blocks those records point into, and links the host object.
//
// Locks: instanceLock serialises the creation and the reset of the OpenFX
// instance; renderLock serialises renders. A parameter change takes the
// render lock only to count itself in and out (changeCounter), so a render
// that starts during a change sees it and leaves the plug-in alone. When both
// locks are needed the render lock is taken first. The lock of the plug-in's
// binary, which keeps the loads, descriptions, creations and destructions
// of its plug-ins apart, is taken inside both, never the other way round.
#pragma once

#include "tessway/CVOFXHost.h"
#include "tessway/CVOFXInstance.h"
#include "tessway/GPUHelper.h"
#include "tessway/ParameterMapping.h"

#include "common/CCritSect.h"
#include "common/DLLDependentObject.h"
#include "common/ImageBuffer.h"

#include "modulon/interfaces/EffectInterfaces.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::tessway {

class CTesswayBEffect : public DLLDependentObject, public IVideoEffectOFX, public IVideoHostLinker, public IEffectData {
public:
    explicit CTesswayBEffect(int32_t creationNumber) noexcept;
    ~CTesswayBEffect() override;
    CTesswayBEffect(const CTesswayBEffect&) = delete;
    CTesswayBEffect& operator=(const CTesswayBEffect&) = delete;

    // Binds the effect to its plug-in; false leaves it unusable.
    bool InitFromPlugin(CVOFX::Host* host, OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                        const std::string& context);
    bool IsUsable() const;
    // Creates the OpenFX instance and maps its parameters when that was not
    // tried yet; false when it cannot (or another call is doing it).
    bool EnsureInstance();
    // Back to the state before any instance; also unlinks the host object.
    void ResetInstance();

    // IUnknown, for every interface of the object.
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IVideoEffect
    const char* GetName() override;
    uint32_t GetFlags() override;
    bool GetParameterInfo(uint32_t index, EffectParameterInfo* info) override;
    bool RenderFrame(IVideoHostObject* hostObject, const FrameDescriptor* source, const FrameDescriptor* secondSource,
                     FrameDescriptor* destination, const RenderParams* params) override;
    int64_t Spare7() override { return 0; }
    bool GetHostNameRecord(EffectHostNameRecord* record) override;
    // IVideoGPUEffect
    bool QueryGPUSupport(IVideoHostObject* hostGPU, IHostGL* hostGL, GPUSupportInfo* info, int32_t unused) override;
    bool RenderFrameGPU(void* unused, IVideoHostObject* hostGPU, IHostGL* hostGL, const HostTexture* source,
                        const HostTexture* secondSource, const HostTexture* destination,
                        const RenderParams* params) override;
    // IVideoEffectOFX
    int32_t GetCreationNumber() override { return creationNumber; }
    const char* GetGrouping() override;
    bool SetParameterValue(uint32_t index, const EffectParameterValue* value, int32_t notify) override;
    // IVideoHostLinker
    HRESULT GetHostObject(IVideoHostObject** hostObject) override;
    HRESULT SetHostObject(IVideoHostObject* hostObject) override;
    // IEffectData
    uint32_t Allocate(int32_t length) override;
    void* GetData(int32_t handle) override;
    int32_t GetLength(int32_t handle) override;
    bool Resize(int32_t handle, int32_t length) override;
    bool Free(int32_t handle) override;

    CVOFX::EffectInstance* GetEffectInstance() const { return effectInstance; }
    const std::vector<ParameterElement>& Parameters() const { return parameters; }

private:
    struct DataBlock {
        std::unique_ptr<uint8_t[]> bytes;
        int32_t length = 0;
    };

    void Unbind();
    bool IsTransition() const;

    // Parameter mapping (ParameterMapping.cpp).
    void MapParameters();
    bool MapOne(OFX::Host::Param::Instance& param, ParameterElement& element, int& groupChildren);
    void MapChoice(const OFX::Host::Property::Set& properties, EffectParameterInfo& record);
    void MapGroup(OFX::Host::Param::Instance& param, ParameterElement& element, int& groupChildren);
    bool ApplyParameterValue(const EffectParameterInfo& record, OFX::Host::Param::Instance* param);
    bool ReadParameterValue(OFX::Host::Param::Instance* param, EffectParameterInfo& record);
    void ReadAllParameterValues();
    void SyncParametersFromHost(IVideoHostObject* hostObject);
    // A value a host hands in that the record can take: its type matches and
    // whatever it points at lies inside this effect's blocks.
    bool AcceptsValue(const ParameterElement& element, const EffectParameterValue& value);
    std::string BlockText(int32_t handle, int32_t length);
    void StoreText(const std::string& text, ParamValue& value);
    void PushButtonPath();
    void AttachScaledClipImages();

    // Render path (RenderPath.cpp); the caller holds renderLock.
    bool CrossFadeFallback(IVideoHostObject* renderHost, const FrameDescriptor* source,
                           const FrameDescriptor* secondSource, FrameDescriptor* destination,
                           const RenderParams* params);
    bool HandBackPreviousOutput(const FrameDescriptor& source, FrameDescriptor& destination);
    bool RenderThroughPlugin(IVideoHostObject* renderHost, const FrameDescriptor& source,
                             const FrameDescriptor* secondSource, FrameDescriptor& destination,
                             const RenderParams& params);
    bool PrepareInputFrames(const FrameDescriptor& source, const FrameDescriptor* secondSource,
                            const FrameDescriptor& destination, int32_t factor, FrameDescriptor& input1,
                            FrameDescriptor& input2);
    void DescribeProject(const FrameDescriptor& input, const RenderParams& params);
    void SetTransitionProgress(const RenderParams& params);

    // Graphics path (GraphicsPath.cpp): the host's textures downloaded into
    // the render buffers, rendered on the processor, the output uploaded.
    bool OnQueryGPUSupport(IVideoHostObject* hostGPU, GPUSupportInfo* info, int32_t unused);
    bool OnRenderFrameGPU(IVideoHostObject* hostGPU, const HostTexture* source, const HostTexture* secondSource,
                          const HostTexture* destination, const RenderParams* params);

    int32_t creationNumber;
    std::atomic<int32_t> refCount{1};
    std::atomic<bool> instanceCreated{false};
    bool instanceTried = false;
    IVideoHostObject* hostObject = nullptr;
    CVOFX::Host* host = nullptr;
    OFX::Host::ImageEffect::ImageEffectPlugin* plugin = nullptr;
    std::unique_ptr<OFX::Host::ImageEffect::Instance> instance;
    CVOFX::EffectInstance* effectInstance = nullptr;
    std::string label;
    std::string grouping;
    std::string context;
    std::string identifier;
    bool accepts8Bit = false;
    bool acceptsFloat = false;
    // From the vendor lists. The two mirror flags no longer change the
    // rows: every plug-in gets OpenFX's bottom-up images.
    bool noInputMirror = false;
    bool noOutputMirror = false;
    bool fieldDoubling = false;
    std::vector<ParameterElement> parameters;
    std::map<int32_t, DataBlock> dataBlocks;
    int32_t nextHandle = 0;
    CCritSect instanceLock;
    CCritSect renderLock;
    std::atomic<int32_t> changeCounter{0};

    // Per clip, its render buffer and its copy at the project size. The
    // render buffers keep their memory between renders: outputBuffer holds
    // the plug-in's last output.
    ImageBuffer sourceBuffer;
    ImageBuffer sourceScaled;
    ImageBuffer sourceFromBuffer;
    ImageBuffer sourceFromScaled;
    ImageBuffer sourceToBuffer;
    ImageBuffer sourceToScaled;
    ImageBuffer outputBuffer;
    ImageBuffer outputScaled;
    // True while outputBuffer holds an output the plug-in finished.
    bool outputHeld = false;
    // The frames in the depth the plug-in asked, when it is not the host's,
    // and as alpha alone when it asked for that.
    ImageBuffer convertedSource;
    ImageBuffer convertedSecond;
    ImageBuffer convertedOutput;
    ImageBuffer alphaSource;
    ImageBuffer alphaSecond;
    ImageBuffer alphaOutput;
    // The graphics path's output in the host's order, uploaded from here.
    ImageBuffer uploadBuffer;
    GPUHelper gpu;
};

// The transition's progress from render parameters, limited to 0..1: the
// progress when it is given, else time / duration when both are, else 0.
double TransitionProgress(const RenderParams& params);

// A copy without leading and trailing blanks; text of blanks only stays.
std::string TrimBlanks(const std::string& text);

} // namespace corvane::tessway
