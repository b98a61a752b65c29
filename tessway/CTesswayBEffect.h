// The effect object handed out for one entry of the effect list: one plug-in
// in one context. This is its identity part (name, grouping, flags, creation
// number, reference count); it has no OpenFX instance yet, so parameter and
// render calls answer that they cannot serve.
#pragma once

#include "tessway/CVOFXHost.h"

#include "common/DLLDependentObject.h"

#include "EffectInterfaces.h"

#include <atomic>
#include <string>

namespace tessway {

class CTesswayBEffect : public DLLDependentObject, public IVideoEffectOFX {
public:
    explicit CTesswayBEffect(int32_t creationNumber) noexcept;
    ~CTesswayBEffect() override;
    CTesswayBEffect(const CTesswayBEffect&) = delete;
    CTesswayBEffect& operator=(const CTesswayBEffect&) = delete;

    // Binds the effect to its plug-in; false leaves it unusable.
    bool InitFromPlugin(CVOFX::Host* host, OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                        const std::string& context);
    bool IsUsable() const;

    // IUnknown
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

    const std::string& GetIdentifier() const { return identifier; }
    const std::string& GetContext() const { return context; }
    bool Accepts8Bit() const { return accepts8Bit; }
    bool AcceptsFloat() const { return acceptsFloat; }
    bool NoInputMirror() const { return noInputMirror; }
    bool NoOutputMirror() const { return noOutputMirror; }
    bool FieldDoubling() const { return fieldDoubling; }

private:
    void Reset();

    int32_t creationNumber;
    std::atomic<int32_t> refCount{1};
    CVOFX::Host* host = nullptr;
    OFX::Host::ImageEffect::ImageEffectPlugin* plugin = nullptr;
    std::string label;
    std::string grouping;
    std::string context;
    std::string identifier;
    bool accepts8Bit = false;
    bool acceptsFloat = false;
    bool noInputMirror = false;
    bool noOutputMirror = false;
    bool fieldDoubling = false;
};

// A copy without leading and trailing blanks; text of blanks only stays.
std::string TrimBlanks(const std::string& text);

} // namespace tessway
