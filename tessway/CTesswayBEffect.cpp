#include "tessway/CTesswayBEffect.h"

#include "tessway/BridgeImages.h"
#include "tessway/GLContextGuard.h"
#include "tessway/PluginBlacklist.h"

#include "platform/diag/Boundary.h"

#include <cstring>
#include <new>

namespace corvane::tessway {

namespace {

// Sets the instance's rendering flag for a scope.
class RenderingScope {
public:
    explicit RenderingScope(CVOFX::EffectInstance* instance) noexcept : instance(instance)
    {
        if (instance != nullptr)
            instance->rendering = true;
    }
    ~RenderingScope()
    {
        if (instance != nullptr)
            instance->rendering = false;
    }
    RenderingScope(const RenderingScope&) = delete;
    RenderingScope& operator=(const RenderingScope&) = delete;

private:
    CVOFX::EffectInstance* instance;
};

} // namespace

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return text;
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

CTesswayBEffect::CTesswayBEffect(int32_t creationNumber) noexcept : creationNumber(creationNumber) {}

CTesswayBEffect::~CTesswayBEffect()
{
    try {
        ResetInstance();
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::~CTesswayBEffect");
    }
}

void CTesswayBEffect::Unbind()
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
    ResetInstance();
    Unbind();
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

bool CTesswayBEffect::IsTransition() const { return context == kOfxImageEffectContextTransition; }

bool CTesswayBEffect::EnsureInstance()
{
    CCritSectLock lock(&instanceLock);
    if (!IsUsable() || instanceTried)
        return false;
    instanceTried = true;

    const std::string bundlePath = plugin->getBinary().getBundlePath();
    PluginBlacklist::Get().MarkMonitored(bundlePath);
    bool created = false;
    {
        GLContextGuard keepContext;
        try {
            std::unique_ptr<OFX::Host::ImageEffect::Instance> made = plugin->createInstance(context, nullptr);
            effectInstance = dynamic_cast<CVOFX::EffectInstance*>(made.get());
            instance = std::move(made);
            if (instance != nullptr && effectInstance != nullptr) {
                // A plug-in with nothing to do at creation may answer "default".
                const OfxStatus status = instance->createInstanceAction();
                if (status == kOfxStatOK || status == kOfxStatReplyDefault) {
                    MapParameters();
                    instanceCreated = true;
                    created = true;
                }
            }
        } catch (...) {
            corvane::diag::ReportCurrentException("CTesswayBEffect::EnsureInstance");
            created = false;
        }
        if (!created) {
            try {
                ResetInstance();
            } catch (...) {
                corvane::diag::ReportCurrentException("CTesswayBEffect::EnsureInstance");
            }
        }
    }
    PluginBlacklist::Get().ClearMonitored(bundlePath);
    return created;
}

void CTesswayBEffect::ResetInstance()
{
    CCritSectLock lock(&instanceLock);
    parameters.clear();
    dataBlocks.clear();
    nextHandle = 0;
    if (instance != nullptr) {
        GLContextGuard keepContext;
        // Sent while our instance class is whole: the plug-in may read it.
        instance->destroyInstanceAction();
        instance.reset();
    }
    effectInstance = nullptr;
    if (hostObject != nullptr) {
        IVideoHostObject* linked = hostObject;
        hostObject = nullptr;
        linked->Release();
    }
    instanceCreated = false;
    instanceTried = false;
    changeCounter = 0;
}

// ---- Identity and reference count ----------------------------------------------------------

HRESULT CTesswayBEffect::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IVideoEffect || iid == IID_IVideoGPUEffect) {
        *object = static_cast<IVideoGPUEffect*>(static_cast<IVideoEffectOFX*>(this));
    } else if (iid == IID_IVideoEffectOFX) {
        *object = static_cast<IVideoEffectOFX*>(this);
    } else if (iid == IID_IVideoHostLinker) {
        *object = static_cast<IVideoHostLinker*>(this);
    } else if (iid == IID_IEffectData) {
        *object = static_cast<IEffectData*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t CTesswayBEffect::AddRef() { return static_cast<uint32_t>(refCount.fetch_add(1) + 1); }

uint32_t CTesswayBEffect::Release()
{
    const int32_t count = refCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(count);
}

const char* CTesswayBEffect::GetName() { return label.empty() ? nullptr : label.c_str(); }

const char* CTesswayBEffect::GetGrouping() { return grouping.empty() ? nullptr : grouping.c_str(); }

uint32_t CTesswayBEffect::GetFlags()
{
    if (!IsUsable())
        return 0;
    uint32_t flags = 0;
    if (context == kOfxImageEffectContextFilter || context == kOfxImageEffectContextGeneral)
        flags = kEffectFlagFilter;
    else if (IsTransition())
        flags = kEffectFlagTransition;
    if (accepts8Bit)
        flags |= kEffectFlagAccepts8Bit;
    if (acceptsFloat)
        flags |= kEffectFlagAcceptsFloat;
    return flags | kEffectFlagUsable;
}

bool CTesswayBEffect::GetHostNameRecord(EffectHostNameRecord*) { return false; }

// ---- Parameters as hosts see them -----------------------------------------------------------

bool CTesswayBEffect::GetParameterInfo(uint32_t index, EffectParameterInfo* info)
{
    try {
        if (!IsUsable())
            return false;
        if (!instanceCreated && !EnsureInstance())
            return FillUnsupportedParameter(index, info, identifier);
        if (info == nullptr || index >= parameters.size())
            return false;
        std::memcpy(info, &parameters[index].info, sizeof(EffectParameterInfo));
        return true;
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::GetParameterInfo");
        return false;
    }
}

bool CTesswayBEffect::SetParameterValue(uint32_t index, const EffectParameterValue* value, int32_t notify)
{
    try {
        if (!IsUsable())
            return false;
        if (!instanceCreated && !EnsureInstance())
            return index == 0; // the notice record takes any value
        if (value == nullptr || index >= parameters.size())
            return false;

        GLContextGuard keepContext;
        {
            // The check reads the record a render may be updating.
            CCritSectLock lock(&renderLock);
            if (!AcceptsValue(parameters[index], *value))
                return false;
            ++changeCounter;
        }
        // Renders that start from here on hand back their previous output.
        struct CountOut {
            CTesswayBEffect& effect;
            ~CountOut()
            {
                CCritSectLock lock(&effect.renderLock);
                --effect.changeCounter;
            }
        } countOut{*this};

        SyncParametersFromHost(hostObject);
        ParameterElement& element = parameters[index];
        element.info.value = value->value;
        element.info.type = value->type;
        ApplyParameterValue(element.info, element.param);

        if (notify != 0 && effectInstance != nullptr) {
            if (element.info.type == ParamType::Button)
                PushButtonPath();
            const OfxPointD scale{1.0, 1.0};
            const std::string name = element.param->getName();
            effectInstance->beginInstanceChangedAction(kOfxChangeUserEdited);
            effectInstance->paramInstanceChangedAction(name, kOfxChangeUserEdited, 0.0, scale);
            effectInstance->endInstanceChangedAction(kOfxChangeUserEdited);
            // The plug-in may have changed other parameters in answer.
            ReadAllParameterValues();
        }
        return true;
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::SetParameterValue");
        return false;
    }
}

void CTesswayBEffect::PushButtonPath()
{
    CCritSectLock lock(&renderLock);
    RenderingScope scope(effectInstance);

    auto hasImage = [&](const char* clipName) {
        CVOFX::ClipInstance* clip = effectInstance->GetClip(clipName);
        return clip != nullptr && clip->GetRenderImage() != nullptr;
    };
    const bool haveImages = IsTransition() ? hasImage(kOfxImageEffectTransitionSourceFromClipName) &&
                                                 hasImage(kOfxImageEffectTransitionSourceToClipName)
                                           : hasImage(kOfxImageEffectSimpleSourceClipName);
    if (!haveImages && hostObject != nullptr) {
        HostRequest request{};
        request.code = 111;
        request.value = 4;
        hostObject->SendHostRequest(&request);

        RenderParams params{};
        params.size = sizeof(RenderParams);
        params.flags = 0x1F;
        params.duration = 10.0;
        params.frameRate = 29.97;
        params.pixelAspectRatio = 1.0;
        params.fieldOrder = 3;
        params.hostDouble = 1.0;
        FrameDescriptor frame{};
        if (void* handle = hostObject->AcquireSourceFrame(&params, &frame)) {
            // Buffers of the frame's geometry: a cleared second source for a
            // transition and the output, which nobody reads.
            const bool sane = frame.width > 0 && frame.height > 0 && frame.bytesPerPixel > 0 &&
                              frame.width <= (1 << 16) && frame.height <= (1 << 16) && frame.bytesPerPixel <= 16;
            if (sane) {
                const size_t rowBytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.bytesPerPixel);
                const size_t bytes = rowBytes * static_cast<size_t>(frame.height);
                std::unique_ptr<uint8_t[]> second(new (std::nothrow) uint8_t[bytes]());
                std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[bytes]());
                if (second != nullptr && output != nullptr) {
                    auto describe = [&](uint8_t* data) {
                        FrameDescriptor d{};
                        d.data = data;
                        d.width = frame.width;
                        d.height = frame.height;
                        d.stride = static_cast<int32_t>(rowBytes);
                        d.bytesPerPixel = frame.bytesPerPixel;
                        d.format = frame.format;
                        d.upsideDown = frame.upsideDown;
                        return d;
                    };
                    FrameDescriptor secondFrame = describe(second.get());
                    FrameDescriptor outputFrame = describe(output.get());
                    RenderFrame(hostObject, &frame, IsTransition() ? &secondFrame : nullptr, &outputFrame, &params);
                }
            }
            hostObject->ReleaseSourceFrame(handle, &frame);
        }
    }
    AttachScaledClipImages();
}

void CTesswayBEffect::AttachScaledClipImages()
{
    // Between renders the plug-in sees each clip's last frame at the project
    // size, not the render buffer it was drawn from.
    if (effectInstance == nullptr)
        return;
    struct Pair {
        ImageBuffer& render;
        ImageBuffer& scaled;
        const char* clip;
    };
    const Pair pairs[] = {{sourceBuffer, sourceScaled, kOfxImageEffectSimpleSourceClipName},
                          {sourceFromBuffer, sourceFromScaled, kOfxImageEffectTransitionSourceFromClipName},
                          {sourceToBuffer, sourceToScaled, kOfxImageEffectTransitionSourceToClipName},
                          {outputBuffer, outputScaled, kOfxImageEffectOutputClipName}};
    for (const Pair& pair : pairs) {
        if (pair.render.data == nullptr)
            continue;
        CVOFX::ClipInstance* clip = effectInstance->GetClip(pair.clip);
        if (clip == nullptr)
            continue;
        CVOFX::Image* image = clip->GetRenderImage();
        if (image == nullptr)
            continue;
        double width = 0.0;
        double height = 0.0;
        effectInstance->getProjectSize(width, height);
        // The size comes from the last render; anything beyond what a frame
        // can be is not allocated.
        if (!(width >= 1.0 && height >= 1.0 && width <= 65536.0 && height <= 65536.0))
            continue;
        ImageBuffer& scaled = pair.scaled;
        // Kept when it already has the geometry: the idle image still points at it.
        const bool fits = scaled.data != nullptr && scaled.width == static_cast<int32_t>(width) &&
                          scaled.height == static_cast<int32_t>(height) &&
                          scaled.bytesPerPixel == pair.render.bytesPerPixel && scaled.format == pair.render.format &&
                          scaled.bottomUp == pair.render.bottomUp;
        if (!fits && !scaled.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                      pair.render.bytesPerPixel, nullptr, pair.render.format, pair.render.bottomUp))
            continue;
        const ImageRect whole{0, 0, pair.render.width, pair.render.height};
        const ImageRect target{0, 0, scaled.width, scaled.height};
        ResizeImage(pair.render, scaled, whole, target, 0.0, 0.0, 0.0, 0.0);
        clip->SetIdleImage(DescribeBuffer(scaled));
    }
}

// ---- Rendering --------------------------------------------------------------------------------

// ---- IVideoHostLinker -----------------------------------------------------------------------

HRESULT CTesswayBEffect::GetHostObject(IVideoHostObject** out)
{
    if (out == nullptr || hostObject == nullptr)
        return E_FAIL;
    hostObject->AddRef();
    *out = hostObject;
    return S_OK;
}

HRESULT CTesswayBEffect::SetHostObject(IVideoHostObject* linked)
{
    try {
        std::string type;
        if (linked != nullptr) {
            linked->AddRef();
            HostTypeRecord record{};
            const HostTypeRecord* answer = linked->GetHostType(&record);
            if (answer != nullptr && answer->hostType != nullptr)
                type = answer->hostType;
        }
        IVideoHostObject* previous = hostObject;
        hostObject = linked;
        if (previous != nullptr)
            previous->Release();
        if (host != nullptr)
            host->SetHostType(type);
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::SetHostObject");
    }
    return S_OK;
}

// ---- IEffectData ----------------------------------------------------------------------------

uint32_t CTesswayBEffect::Allocate(int32_t length)
{
    if (length < 0)
        return kInvalidDataHandle;
    // One byte more than asked: text blocks stay NUL-terminated.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1]());
    if (bytes == nullptr)
        return kInvalidDataHandle;
    const int32_t handle = nextHandle;
    DataBlock& block = dataBlocks[handle];
    block.bytes = std::move(bytes);
    block.length = length;
    ++nextHandle;
    return static_cast<uint32_t>(handle);
}

void* CTesswayBEffect::GetData(int32_t handle)
{
    auto it = dataBlocks.find(handle);
    return it != dataBlocks.end() ? it->second.bytes.get() : nullptr;
}

int32_t CTesswayBEffect::GetLength(int32_t handle)
{
    auto it = dataBlocks.find(handle);
    return it != dataBlocks.end() ? it->second.length : 0;
}

bool CTesswayBEffect::Resize(int32_t handle, int32_t length)
{
    auto it = dataBlocks.find(handle);
    if (it == dataBlocks.end())
        return false;
    DataBlock& block = it->second;
    if (length == block.length) {
        if (length > 0 && block.bytes != nullptr)
            std::memset(block.bytes.get(), 0, static_cast<size_t>(length) + 1);
        return true;
    }
    if (length < 1) {
        block.bytes.reset();
        block.length = 0;
        return true;
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1]());
    if (bytes == nullptr)
        return false;
    block.bytes = std::move(bytes);
    block.length = length;
    return true;
}

bool CTesswayBEffect::Free(int32_t handle)
{
    auto it = dataBlocks.find(handle);
    if (it == dataBlocks.end())
        return false;
    it->second.bytes.reset();
    it->second.length = 0;
    return true;
}

} // namespace corvane::tessway
