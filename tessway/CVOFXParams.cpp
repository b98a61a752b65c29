#include "tessway/CVOFXParams.h"

#include "tessway/CVOFXInstance.h"

namespace CVOFX {

#define CVOFX_PARAM_CONSTRUCTOR(Class, Base)                                                                           \
    Class::Class(EffectInstance& owner, OFX::Host::Param::Descriptor& paramDescriptor)                                 \
        : OFX::Host::Param::Base(paramDescriptor, owner), ParamLinks{&owner, &paramDescriptor}                         \
    {                                                                                                                  \
    }

CVOFX_PARAM_CONSTRUCTOR(IntegerInstance, IntegerInstance)
CVOFX_PARAM_CONSTRUCTOR(DoubleInstance, DoubleInstance)
CVOFX_PARAM_CONSTRUCTOR(BooleanInstance, BooleanInstance)
CVOFX_PARAM_CONSTRUCTOR(ChoiceInstance, ChoiceInstance)
CVOFX_PARAM_CONSTRUCTOR(RGBAInstance, RGBAInstance)
CVOFX_PARAM_CONSTRUCTOR(RGBInstance, RGBInstance)
CVOFX_PARAM_CONSTRUCTOR(Double2DInstance, Double2DInstance)
CVOFX_PARAM_CONSTRUCTOR(Integer2DInstance, Integer2DInstance)
CVOFX_PARAM_CONSTRUCTOR(PushButtonInstance, PushbuttonInstance)
CVOFX_PARAM_CONSTRUCTOR(StringInstance, StringInstance)
CVOFX_PARAM_CONSTRUCTOR(CustomInstance, CustomInstance)

#undef CVOFX_PARAM_CONSTRUCTOR

// Values do not animate: the time of the "at time" forms is ignored.

OfxStatus IntegerInstance::get(OfxTime, int& v) { return get(v); }
OfxStatus IntegerInstance::get(int& v)
{
    v = value;
    return kOfxStatOK;
}
OfxStatus IntegerInstance::set(OfxTime, int v) { return set(v); }
OfxStatus IntegerInstance::set(int v)
{
    value = v;
    return kOfxStatOK;
}

OfxStatus DoubleInstance::get(OfxTime, double& v) { return get(v); }
OfxStatus DoubleInstance::get(double& v)
{
    v = value;
    return kOfxStatOK;
}
OfxStatus DoubleInstance::set(OfxTime, double v) { return set(v); }
OfxStatus DoubleInstance::set(double v)
{
    value = v;
    return kOfxStatOK;
}

OfxStatus BooleanInstance::get(OfxTime, bool& v) { return get(v); }
OfxStatus BooleanInstance::get(bool& v)
{
    v = value;
    return kOfxStatOK;
}
OfxStatus BooleanInstance::set(OfxTime, bool v) { return set(v); }
OfxStatus BooleanInstance::set(bool v)
{
    value = v;
    return kOfxStatOK;
}

OfxStatus ChoiceInstance::get(OfxTime, int& v) { return get(v); }
OfxStatus ChoiceInstance::get(int& v)
{
    v = value;
    return kOfxStatOK;
}
OfxStatus ChoiceInstance::set(OfxTime, int v) { return set(v); }
OfxStatus ChoiceInstance::set(int v)
{
    value = v;
    return kOfxStatOK;
}

OfxStatus RGBAInstance::get(OfxTime, double& r, double& g, double& b, double& a) { return get(r, g, b, a); }
OfxStatus RGBAInstance::get(double& r, double& g, double& b, double& a)
{
    r = red;
    g = green;
    b = blue;
    a = alpha;
    return kOfxStatOK;
}
OfxStatus RGBAInstance::set(OfxTime, double r, double g, double b, double a) { return set(r, g, b, a); }
OfxStatus RGBAInstance::set(double r, double g, double b, double a)
{
    red = r;
    green = g;
    blue = b;
    alpha = a;
    return kOfxStatOK;
}

OfxStatus RGBInstance::get(OfxTime, double& r, double& g, double& b) { return get(r, g, b); }
OfxStatus RGBInstance::get(double& r, double& g, double& b)
{
    r = red;
    g = green;
    b = blue;
    return kOfxStatOK;
}
OfxStatus RGBInstance::set(OfxTime, double r, double g, double b) { return set(r, g, b); }
OfxStatus RGBInstance::set(double r, double g, double b)
{
    red = r;
    green = g;
    blue = b;
    return kOfxStatOK;
}

OfxStatus Double2DInstance::get(OfxTime, double& outX, double& outY) { return get(outX, outY); }
OfxStatus Double2DInstance::get(double& outX, double& outY)
{
    outX = x;
    outY = y;
    return kOfxStatOK;
}
OfxStatus Double2DInstance::set(OfxTime, double newX, double newY) { return set(newX, newY); }
OfxStatus Double2DInstance::set(double newX, double newY)
{
    x = newX;
    y = newY;
    return kOfxStatOK;
}

OfxStatus Integer2DInstance::get(OfxTime, int& outX, int& outY) { return get(outX, outY); }
OfxStatus Integer2DInstance::get(int& outX, int& outY)
{
    outX = x;
    outY = y;
    return kOfxStatOK;
}
OfxStatus Integer2DInstance::set(OfxTime, int newX, int newY) { return set(newX, newY); }
OfxStatus Integer2DInstance::set(int newX, int newY)
{
    x = newX;
    y = newY;
    return kOfxStatOK;
}

OfxStatus StringInstance::get(OfxTime, std::string& v) { return get(v); }
OfxStatus StringInstance::get(std::string& v)
{
    v = value;
    return kOfxStatOK;
}
OfxStatus StringInstance::set(OfxTime, const char* v) { return set(v); }
OfxStatus StringInstance::set(const char* v)
{
    value = v != nullptr ? v : "";
    return kOfxStatOK;
}

OfxStatus CustomInstance::get(OfxTime, std::string& v) { return get(v); }
OfxStatus CustomInstance::get(std::string& v)
{
    v = value;
    return kOfxStatOK;
}
OfxStatus CustomInstance::set(OfxTime, const char* v) { return set(v); }
OfxStatus CustomInstance::set(const char* v)
{
    value = v != nullptr ? v : "";
    return kOfxStatOK;
}

std::unique_ptr<OFX::Host::Param::Instance> NewParam(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor)
{
    const std::string type = descriptor.getProperties().getString(kOfxParamPropType);
    if (type == kOfxParamTypeInteger)
        return std::make_unique<IntegerInstance>(owner, descriptor);
    if (type == kOfxParamTypeDouble)
        return std::make_unique<DoubleInstance>(owner, descriptor);
    if (type == kOfxParamTypeBoolean)
        return std::make_unique<BooleanInstance>(owner, descriptor);
    if (type == kOfxParamTypeChoice)
        return std::make_unique<ChoiceInstance>(owner, descriptor);
    if (type == kOfxParamTypeRGBA)
        return std::make_unique<RGBAInstance>(owner, descriptor);
    if (type == kOfxParamTypeRGB)
        return std::make_unique<RGBInstance>(owner, descriptor);
    if (type == kOfxParamTypeDouble2D)
        return std::make_unique<Double2DInstance>(owner, descriptor);
    if (type == kOfxParamTypeInteger2D)
        return std::make_unique<Integer2DInstance>(owner, descriptor);
    if (type == kOfxParamTypePushButton)
        return std::make_unique<PushButtonInstance>(owner, descriptor);
    if (type == kOfxParamTypeString)
        return std::make_unique<StringInstance>(owner, descriptor);
    if (type == kOfxParamTypeCustom)
        return std::make_unique<CustomInstance>(owner, descriptor);
    if (type == kOfxParamTypeGroup)
        return std::make_unique<OFX::Host::Param::GroupInstance>(descriptor, owner);
    if (type == kOfxParamTypePage)
        return std::make_unique<OFX::Host::Param::PageInstance>(descriptor, owner);
    return nullptr;
}

} // namespace CVOFX
