// The bridge's OpenFX parameters: each holds one value that does not animate
// (the same at every time), set by the bridge effect from the host's values
// and read by the plug-in through the parameter suite.
#pragma once

#include "platform/ofx/Param.h"

#include <memory>
#include <string>

namespace CVOFX {

// A forward declaration is enough because this header holds the effect by pointer and reference
// only; code that follows effectInstance needs the full definition.
class EffectInstance;

// What every value class records besides its value.
struct ParamLinks {
    // Neither pointer has an initialiser, so the constructor of each value class has to fill in
    // both before anything follows them.
    EffectInstance* effectInstance; // owner, not owned
    OFX::Host::Param::Descriptor* descriptor;
};

// NewParam hands instances out through the OFX base, while ParamLinks adds the way back to the
// effect. ParamLinks has no virtual destructor, so an instance must not be deleted through a
// ParamLinks pointer.
class IntegerInstance : public OFX::Host::Param::IntegerInstance, public ParamLinks {
public:
    IntegerInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    // Both forms of get and of set are declared together: overriding just one would hide the
    // base's other overload from code that uses this class directly.
    OfxStatus get(OfxTime time, int& v) override;
    OfxStatus get(int& v) override;
    OfxStatus set(OfxTime time, int v) override;
    OfxStatus set(int v) override;
    // Public, so code that holds the concrete class can reach it without get and set. It starts at
    // 0 unless the constructor stores something else.
    int32_t value = 0;
};

class DoubleInstance : public OFX::Host::Param::DoubleInstance, public ParamLinks {
public:
    DoubleInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, double& v) override;
    OfxStatus get(double& v) override;
    OfxStatus set(OfxTime time, double v) override;
    OfxStatus set(double v) override;
    double value = 0.0;
};

class BooleanInstance : public OFX::Host::Param::BooleanInstance, public ParamLinks {
public:
    BooleanInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, bool& v) override;
    OfxStatus get(bool& v) override;
    OfxStatus set(OfxTime time, bool v) override;
    OfxStatus set(bool v) override;
    bool value = false;
};

class ChoiceInstance : public OFX::Host::Param::ChoiceInstance, public ParamLinks {
public:
    ChoiceInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, int& v) override;
    OfxStatus get(int& v) override;
    // Takes a position in the option list, not a label, so reordering the options changes what a
    // stored number selects.
    OfxStatus set(OfxTime time, int v) override;
    OfxStatus set(int v) override;
    int32_t value = 0; // option index
};

class RGBAInstance : public OFX::Host::Param::RGBAInstance, public ParamLinks {
public:
    RGBAInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, double& r, double& g, double& b, double& a) override;
    OfxStatus get(double& r, double& g, double& b, double& a) override;
    OfxStatus set(OfxTime time, double r, double g, double b, double a) override;
    OfxStatus set(double r, double g, double b, double a) override;
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 0.0;
};

// There is no alpha member, so an RGBA value passed through this class would lose its fourth
// component.
class RGBInstance : public OFX::Host::Param::RGBInstance, public ParamLinks {
public:
    RGBInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, double& r, double& g, double& b) override;
    OfxStatus get(double& r, double& g, double& b) override;
    OfxStatus set(OfxTime time, double r, double g, double b) override;
    OfxStatus set(double r, double g, double b) override;
    double red = 0.0, green = 0.0, blue = 0.0;
};

class Double2DInstance : public OFX::Host::Param::Double2DInstance, public ParamLinks {
public:
    Double2DInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    // The parameters have the same names as the members and hide them, so a definition that keeps
    // these names must write this->x and this->y to reach the stored pair.
    OfxStatus get(OfxTime time, double& x, double& y) override;
    OfxStatus get(double& x, double& y) override;
    OfxStatus set(OfxTime time, double x, double y) override;
    OfxStatus set(double x, double y) override;
    double x = 0.0, y = 0.0;
};

class Integer2DInstance : public OFX::Host::Param::Integer2DInstance, public ParamLinks {
public:
    Integer2DInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    // The name hiding of Double2DInstance applies here too: without this->, an assignment would
    // set a parameter to itself and still compile.
    OfxStatus get(OfxTime time, int& x, int& y) override;
    OfxStatus get(int& x, int& y) override;
    OfxStatus set(OfxTime time, int x, int y) override;
    OfxStatus set(int x, int y) override;
    int32_t x = 0, y = 0;
};

// Declares no value and so no get or set; all it adds to its OFX base is the links.
class PushButtonInstance : public OFX::Host::Param::PushbuttonInstance, public ParamLinks {
public:
    PushButtonInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
};

class StringInstance : public OFX::Host::Param::StringInstance, public ParamLinks {
public:
    StringInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, std::string& v) override;
    OfxStatus get(std::string& v) override;
    // A std::string must not be assigned from a null pointer, so a definition that stores the text
    // has to rule out null first.
    OfxStatus set(OfxTime time, const char* v) override;
    OfxStatus set(const char* v) override;
    // Owns its characters, so the stored text does not depend on the caller's buffer once it has
    // been assigned.
    std::string value;
};

// Stores text as StringInstance does but has a different OFX base, so the two classes are not
// interchangeable.
class CustomInstance : public OFX::Host::Param::CustomInstance, public ParamLinks {
public:
    CustomInstance(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);
    OfxStatus get(OfxTime time, std::string& v) override;
    OfxStatus get(std::string& v) override;
    OfxStatus set(OfxTime time, const char* v) override;
    OfxStatus set(const char* v) override;
    std::string value;
};

// The parameter factory of an effect instance: a value class by the
// descriptor's type, the layer's own group and page objects, and none for
// any other type (which fails the instance's creation).
std::unique_ptr<OFX::Host::Param::Instance> NewParam(EffectInstance& owner, OFX::Host::Param::Descriptor& descriptor);

} // namespace CVOFX
