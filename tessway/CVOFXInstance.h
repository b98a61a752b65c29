// The bridge's OpenFX effect instance, its clips and the images it hands to
// plug-ins. The instance answers the project and time-line questions from the
// numbers of the current (or last) render; a clip answers its properties and
// hands out the host frame attached to it, presented without a copy.
#pragma once

#include "platform/ofx/ImageEffect.h"

#include "modulon/interfaces/FrameRecords.h"

#include <atomic>
#include <memory>
#include <string>

struct RenderParams;

namespace CVOFX {

class ClipInstance;

class EffectInstance : public OFX::Host::ImageEffect::Instance {
public:
    EffectInstance(OFX::Host::ImageEffect::ImageEffectPlugin* plugin, OFX::Host::ImageEffect::Descriptor& descriptor,
                   const std::string& context);
    ~EffectInstance() override;

    // What the render path sets at the start of every render.
    double projectWidth = 1920.0;
    double projectHeight = 1080.0;
    double pixelAspect = 1.0;
    double duration = 2.0;
    double frameRate = 29.97;
    // True between the start and the end of a render; plug-in threads read it.
    std::atomic<bool> rendering{false};

    // Our clip of that name, or null.
    ClipInstance* GetClip(const std::string& name) const;

    std::string getDefaultOutputFielding() const override;
    std::unique_ptr<OFX::Host::ImageEffect::ClipInstance>
    newClipInstance(OFX::Host::ImageEffect::ClipDescriptor& descriptor) override;
    OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args) override;
    void getProjectSize(double& width, double& height) const override;
    void getProjectOffset(double& x, double& y) const override;
    void getProjectExtent(double& width, double& height) const override;
    double getProjectPixelAspectRatio() const override;
    double getEffectDuration() const override;
    double getFrameRate() const override;
    double getFrameRecursive() const override;
    void getRenderScaleRecursive(double& x, double& y) const override;

    std::unique_ptr<OFX::Host::Param::Instance> newParam(const std::string& name,
                                                         OFX::Host::Param::Descriptor& descriptor) override;
    OfxStatus editBegin(const std::string& name) override;
    OfxStatus editEnd() override;

    void progressStart(const std::string& message, const std::string& messageId) override;
    void progressEnd() override;
    bool progressUpdate(double fraction) override;

    double timeLineGetTime() override;
    void timeLineGotoTime(double time) override;
    void timeLineGetBounds(double& firstTime, double& lastTime) override;
};

// One host frame as an OpenFX image. The frame's pixels are not copied and
// must outlive the image's use. OpenFX images run bottom-up: the image's
// data is the frame's bottom display row and its row bytes step upwards,
// negative for a frame whose top row comes first.
class Image : public OFX::Host::ImageEffect::Image {
public:
    Image(ClipInstance& clip, const FrameDescriptor& frame);

    const FrameDescriptor& Frame() const { return frame; }

private:
    FrameDescriptor frame;
};

class ClipInstance : public OFX::Host::ImageEffect::ClipInstance {
public:
    ClipInstance(EffectInstance& effectInstance, OFX::Host::ImageEffect::ClipDescriptor& descriptor);
    ~ClipInstance() override;

    const std::string& Name() const { return name; }

    // Sets the clip's size and depth from a frame and its timing from render
    // parameters; either may be null.
    void SetClipFrame(const FrameDescriptor* frame, const RenderParams* params);
    // Replace the image of one slot; a clip without a name keeps nothing.
    void SetRenderImage(const FrameDescriptor& frame);
    void SetIdleImage(const FrameDescriptor& frame);
    Image* GetRenderImage() const;
    Image* GetIdleImage() const;

    std::string getUnmappedBitDepth() const override;
    std::string getUnmappedComponents() const override;
    std::string getPremult() const override;
    double getAspectRatio() const override;
    double getFrameRate() const override;
    void getFrameRange(double& startFrame, double& endFrame) const override;
    std::string getFieldOrder() const override;
    bool getConnected() const override;
    double getUnmappedFrameRate() const override;
    void getUnmappedFrameRange(double& startFrame, double& endFrame) const override;
    bool getContinuousSamples() const override;
    OFX::Host::ImageEffect::Image* getImage(OfxTime time, const OfxRectD* optionalBounds) override;
    OfxRectD getRegionOfDefinition(OfxTime time) const override;

    double width = 1920.0;
    double height = 1080.0;
    double pixelAspect = 1.0;
    double duration = 2.0;
    double frameRate = 29.97;

private:
    // The clip holds one reference to each image it keeps.
    struct ImageReference {
        Image* image = nullptr;
        void Reset(Image* replacement);
        ~ImageReference() { Reset(nullptr); }
    };
    void Replace(ImageReference& slot, const FrameDescriptor& frame);

    EffectInstance* effectInstance;
    std::string name;
    // The depth of the frames the host hands this clip.
    std::string unmappedDepth = kOfxBitDepthByte;
    ImageReference renderImage;
    ImageReference idleImage;
};

// The project size a plug-in sees outside a render: the render's shape at a
// height of 360.
void IdleProjectSize(double width, double height, double& idleWidth, double& idleHeight);

} // namespace CVOFX
