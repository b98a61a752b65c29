#include "tessway/CTesswayBEffect.h"

namespace tessway {

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return text;
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

CTesswayBEffect::CTesswayBEffect(int32_t creationNumber) noexcept : creationNumber(creationNumber) {}

CTesswayBEffect::~CTesswayBEffect() = default;

void CTesswayBEffect::Reset()
{
    host = nullptr;
    plugin = nullptr;
    label.clear();
    grouping.clear();
    context.clear();
    identifier.clear();
    accepts8Bit = acceptsFloat = false;
    noInputMirror = noOutputMirror = fieldDoubling = false;
}

bool CTesswayBEffect::InitFromPlugin(CVOFX::Host* newHost, OFX::Host::ImageEffect::ImageEffectPlugin* newPlugin,
                                     const std::string& newContext)
{
    Reset();
    if (newHost == nullptr || newPlugin == nullptr || newContext.empty())
        return false;
    host = newHost;
    plugin = newPlugin;
    context = newContext;

    const OFX::Host::ImageEffect::Descriptor& descriptor = plugin->getDescriptor();
    label = TrimBlanks(descriptor.getLabel());
    grouping = TrimBlanks(descriptor.getPluginGrouping());
    identifier = plugin->getIdentifier();
    for (const std::string& depth : descriptor.getSupportedPixelDepths()) {
        if (depth == kOfxBitDepthByte)
            accepts8Bit = true;
        else if (depth == kOfxBitDepthFloat)
            acceptsFloat = true;
    }
    noInputMirror = CVOFX::BelongsTo(CVOFX::NoInputMirrorVendors, identifier);
    noOutputMirror = CVOFX::BelongsTo(CVOFX::NoOutputMirrorVendors, identifier);
    fieldDoubling = CVOFX::BelongsTo(CVOFX::FieldDoublingVendors, identifier);
    return true;
}

bool CTesswayBEffect::IsUsable() const
{
    return host != nullptr && plugin != nullptr && !context.empty() && !label.empty() && !grouping.empty();
}

HRESULT CTesswayBEffect::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IVideoEffect || iid == IID_IVideoGPUEffect || iid == IID_IVideoEffectOFX) {
        *object = static_cast<IVideoEffectOFX*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CTesswayBEffect::AddRef()
{
    return static_cast<uint32_t>(refCount.fetch_add(1) + 1);
}

uint32_t CTesswayBEffect::Release()
{
    const int32_t count = refCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(count);
}

const char* CTesswayBEffect::GetName()
{
    return label.empty() ? nullptr : label.c_str();
}

const char* CTesswayBEffect::GetGrouping()
{
    return grouping.empty() ? nullptr : grouping.c_str();
}

uint32_t CTesswayBEffect::GetFlags()
{
    if (!IsUsable())
        return 0;
    uint32_t flags = 0;
    if (context == kOfxImageEffectContextFilter || context == kOfxImageEffectContextGeneral)
        flags = kEffectFlagFilter;
    else if (context == kOfxImageEffectContextTransition)
        flags = kEffectFlagTransition;
    if (accepts8Bit)
        flags |= kEffectFlagAccepts8Bit;
    if (acceptsFloat)
        flags |= kEffectFlagAcceptsFloat;
    return flags | kEffectFlagUsable;
}

bool CTesswayBEffect::GetParameterInfo(uint32_t, EffectParameterInfo*)
{
    return false;
}

bool CTesswayBEffect::RenderFrame(IVideoHostObject*, const FrameDescriptor*, const FrameDescriptor*, FrameDescriptor*,
                                  const RenderParams*)
{
    return false;
}

bool CTesswayBEffect::GetHostNameRecord(EffectHostNameRecord*)
{
    return false;
}

bool CTesswayBEffect::QueryGPUSupport(IVideoHostObject*, IHostGL*, GPUSupportInfo*, int32_t)
{
    return false;
}

bool CTesswayBEffect::RenderFrameGPU(void*, IVideoHostObject*, IHostGL*, const HostTexture*, const HostTexture*,
                                     const HostTexture*, const RenderParams*)
{
    return false;
}

bool CTesswayBEffect::SetParameterValue(uint32_t, const EffectParameterValue*, int32_t)
{
    return false;
}

} // namespace tessway
