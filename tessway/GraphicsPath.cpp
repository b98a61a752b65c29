// The graphics path of the bridge effect. OpenFX plug-ins render on the
// processor here, so the host's textures are downloaded into the render
// buffers through the GL library's resource manager, rendered by the
// processor path, and the output uploaded into the host's texture.
#include "tessway/BridgeImages.h"
#include "tessway/CTesswayB.h"
#include "tessway/CTesswayBEffect.h"

#include "platform/diag/Diagnostics.h"

#include <cstring>

namespace corvane::tessway {

namespace {

// The host GPU interface of a host GPU object, with its reference, or null.
IHostGPU* AskHostGPU(IVideoHostObject* hostGPU)
{
    if (hostGPU == nullptr)
        return nullptr;
    void* answer = nullptr;
    if (hostGPU->QueryInterface(IID_IHostGPU, &answer) != S_OK)
        return nullptr;
    return static_cast<IHostGPU*>(answer);
}

bool IsSourceFormat(PixelFormat format)
{
    return format == PixelFormat::BGRA8 || format == PixelFormat::ARGB8 || format == PixelFormat::BGRA32F ||
           format == PixelFormat::ARGB32F;
}

bool Download(IGLResourceManager* resources, IHostGL* hostGL, const HostTexture& texture, ImageBuffer& buffer)
{
    return resources->DownloadTexture(hostGL, &texture, buffer.width, buffer.height, buffer.stride, buffer.data);
}

} // namespace

bool CTesswayBEffect::QueryGPUSupport(IVideoHostObject* hostGPU, IHostGL* hostGL, GPUSupportInfo* info, int32_t unused)
{
    try {
        if (!IsUsable())
            return false;
        // The bound host objects and the extension table are the effect's
        // own; a render on another thread must not see them change.
        CCritSectLock lock(&renderLock);
        IHostGPU* gpuInterface = AskHostGPU(hostGPU);
        if (gpuInterface == nullptr)
            return false;
        gpu.BindHostGL(gpuInterface, hostGL);
        bool result = false;
        try {
            result = OnQueryGPUSupport(hostGPU, info, unused);
        } catch (...) {
            // Still unbinds the host's objects below.
            corvane::diag::ReportCurrentException("CTesswayBEffect::OnQueryGPUSupport");
            result = false;
        }
        gpu.UnbindHostGL();
        gpuInterface->Release();
        return result;
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::QueryGPUSupport");
        return false;
    }
}

bool CTesswayBEffect::RenderFrameGPU(void*, IVideoHostObject* hostGPU, IHostGL* hostGL, const HostTexture* source,
                                     const HostTexture* secondSource, const HostTexture* destination,
                                     const RenderParams* params)
{
    try {
        if (!IsUsable() || hostGPU == nullptr || source == nullptr || params == nullptr ||
            !IsSourceFormat(source->format))
            return false;
        // For the whole call: the render buffers are filled here and read by
        // the processor render inside, and the host objects stay bound.
        // Taken before the instance lock, as in every render.
        CCritSectLock lock(&renderLock);
        IHostGPU* gpuInterface = AskHostGPU(hostGPU);
        if (gpuInterface == nullptr)
            return false;
        bool result = false;
        {
            // The host draws on after the effect: what the drawing set-up,
            // the host's callbacks or the plug-in move goes back as it was,
            // after the blend state.
            GLDrawingStateGuard keepDrawingState;
            gpu.BindHostGL(gpuInterface, hostGL);
            try {
                result = OnRenderFrameGPU(hostGPU, source, secondSource, destination, params);
            } catch (...) {
                // Still unbinds the host's objects and puts the drawing state back.
                corvane::diag::ReportCurrentException("CTesswayBEffect::OnRenderFrameGPU");
                result = false;
            }
            gpu.UnbindHostGL();
        }
        gpuInterface->Release();
        return result;
    } catch (...) {
        corvane::diag::ReportCurrentException("CTesswayBEffect::RenderFrameGPU");
        return false;
    }
}

bool CTesswayBEffect::OnQueryGPUSupport(IVideoHostObject* hostGPU, GPUSupportInfo* info, int32_t)
{
    if (hostGPU == nullptr || info == nullptr)
        return false;
    IHostGPU* gpuInterface = AskHostGPU(hostGPU);
    if (gpuInterface == nullptr)
        return false;
    GPUSupportInfo answer{};
    try {
        answer = GetGPUSupportInfo(KeptManager(), static_cast<IVideoEffectOFX*>(this), gpuInterface, gpu);
    } catch (...) {
        // The manager's answer threw: the host's interface is still ours to give back.
        gpuInterface->Release();
        throw;
    }
    std::memcpy(info, &answer, sizeof(GPUSupportInfo));
    gpuInterface->Release();
    return true;
}

bool CTesswayBEffect::OnRenderFrameGPU(IVideoHostObject* hostGPU, const HostTexture* source,
                                       const HostTexture* secondSource, const HostTexture* destination,
                                       const RenderParams* params)
{
    const bool transition = IsTransition();
    if (hostGPU == nullptr || source == nullptr || destination == nullptr || params == nullptr ||
        (transition && secondSource == nullptr) || destination->object == nullptr)
        return false;
    IModulon3* manager = KeptManager();
    IGLResourceManager* resources = manager != nullptr ? manager->GetGLResourceManager() : nullptr;
    if (resources == nullptr)
        return false;

    gpu.SetupGLView(10, 10);
    // A field render that doubles lines gives the render buffers twice the
    // frame's height, freeing the memory the frames it was handed lie in; the
    // textures then go through buffers of this call instead.
    const bool doubling = fieldDoubling && (params->fieldOrder == 1 || params->fieldOrder == 2);
    ImageBuffer stagedFirst;
    ImageBuffer stagedSecond;
    ImageBuffer& first = doubling ? stagedFirst : transition ? sourceFromBuffer : sourceBuffer;
    ImageBuffer& second = doubling ? stagedSecond : sourceToBuffer;
    // Never outputBuffer itself: the render turns its destination into the
    // host's channel order in place, and outputBuffer must keep the
    // plug-in's last output as the plug-in left it for the renders that hand
    // it back during a parameter change.
    ImageBuffer& output = uploadBuffer;
    if (!FitBufferToTexture(source, &first) || (transition && !FitBufferToTexture(secondSource, &second)) ||
        !FitBufferToTexture(destination, &output))
        return false;
    IHostGL* hostGL = gpu.BoundGL();
    if (!Download(resources, hostGL, *source, first) ||
        (transition && !Download(resources, hostGL, *secondSource, second)))
        return false;

    const FrameDescriptor firstFrame = DescribeBuffer(first);
    const FrameDescriptor secondFrame = DescribeBuffer(second);
    FrameDescriptor outputFrame = DescribeBuffer(output);
    if (!RenderFrame(hostGPU, &firstFrame, transition ? &secondFrame : nullptr, &outputFrame, params))
        return false;

    const PixelFormat format = static_cast<PixelFormat>(output.format);
    if (destination->allocatedWidth == destination->imageWidth &&
        destination->allocatedHeight == destination->imageHeight)
        return destination->object->UploadImage(format, output.data, output.stride);
    void* answer = nullptr;
    if (destination->object->QueryInterface(IID_ITextureUpload, &answer) != S_OK || answer == nullptr)
        return false;
    auto* upload = static_cast<ITextureUpload*>(answer);
    const bool uploaded = upload->UploadRect(destination->originX, destination->originY, format, output.data,
                                             output.stride, output.width, output.height);
    upload->Release();
    return uploaded;
}

} // namespace corvane::tessway
