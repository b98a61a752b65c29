/*
 * Carries parameters from their definition to live values, and implements the C suite through
 * which a plug-in reaches them. A descriptor is filled with the default properties of its type, a
 * SetDescriptor gathers descriptors in order of definition, and a SetInstance builds an instance
 * from each. An instance copies the properties, and the value classes take their first value from
 * the default property. Suite calls bring bare handles, which are looked up among the live objects
 * before they are used as pointers. The concrete class then found by dynamic_cast decides which
 * variadic arguments are read. The value classes here store one value that holds at all times.
 */
#include "platform/ofx/Param.h"

#include "platform/ofx/src/Guard.h"
#include "platform/ofx/src/Handles.h"

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstring>

namespace OFX::Host::Param {

namespace {

using Property::Type;

// Compares text, not addresses, because the type names arrive from the plug-in in buffers of its
// own.
bool IsOneOf(const std::string& type, std::initializer_list<const char*> types)
{
    for (const char* t : types) {
        if (type == t) {
            return true;
        }
    }
    return false;
}

// Number of components in a value, for example 2 for Integer2D, 3 for RGB and 4 for RGBA. Whatever
// is not listed, such as strings, booleans and choices, counts as 1.
int DimensionOf(const std::string& type)
{
    if (IsOneOf(type, {kOfxParamTypeDouble2D, kOfxParamTypeInteger2D})) {
        return 2;
    }
    if (IsOneOf(type, {kOfxParamTypeDouble3D, kOfxParamTypeInteger3D, kOfxParamTypeRGB})) {
        return 3;
    }
    if (type == kOfxParamTypeRGBA) {
        return 4;
    }
    return 1;
}

// What every parameter descriptor carries, whatever its type.
void AddCommonProperties(Property::Set& p, const std::string& type, const std::string& name)
{
    const char* n = name.c_str();
    p.addString(kOfxPropType, 1, {kOfxTypeParameter}, true);
    p.addString(kOfxPropName, 1, {n}, true);
    p.addString(kOfxParamPropType, 1, {type.c_str()}, true);
    // The name stands in for all three labels and the script name, so a parameter defined as
    // "size" is also labelled "size" until the plug-in sets something else.
    p.addString(kOfxPropLabel, 1, {n});
    p.addString(kOfxPropShortLabel, 1, {n});
    p.addString(kOfxPropLongLabel, 1, {n});
    p.addInt(kOfxParamPropSecret, 1, {0});
    p.addString(kOfxParamPropHint, 1, {""});
    p.addString(kOfxParamPropScriptName, 1, {n});
    p.addString(kOfxParamPropParent, 1, {""});
    p.addInt(kOfxParamPropEnabled, 1, {1});
    p.addPointer(kOfxParamPropDataPtr, 1);
    p.addString(kOfxPropIcon, 2, {"", ""});
    p.addPointer(kOfxParamPropInteractV1, 1);
    p.addDouble(kOfxParamPropInteractSize, 2, {0.0, 0.0});
    p.addDouble(kOfxParamPropInteractSizeAspect, 1, {1.0});
    p.addInt(kOfxParamPropInteractMinimumSize, 2, {10, 10});
    p.addInt(kOfxParamPropInteractPreferedSize, 2, {10, 10});
    p.addInt(kOfxParamPropHasHostOverlayHandle, 1, {0}, true);
}

// Every parameter that holds a value.
void AddValueProperties(Property::Set& p)
{
    // Being allowed to animate and being animated now are separate properties: the first starts at
    // 1, the second at 0 since a new parameter has no keys.
    p.addInt(kOfxParamPropAnimates, 1, {1});
    p.addInt(kOfxParamPropIsAnimating, 1, {0});
    p.addInt(kOfxParamPropIsAutoKeying, 1, {0});
    p.addInt(kOfxParamPropPersistant, 1, {1});
    p.addInt(kOfxParamPropEvaluateOnChange, 1, {1});
    p.addInt(kOfxParamPropPluginMayWrite, 1, {0});
    p.addString(kOfxParamPropCacheInvalidation, 1, {kOfxParamInvalidateValueChange});
    p.addInt(kOfxParamPropCanUndo, 1, {1});
}

// Creates the default and the four limits with one entry per component, so an Integer2D gets two
// of each. The widest int values mean that there is no limit until the plug-in narrows the range.
void AddIntegerRange(Property::Set& p, int dim)
{
    Property::Property& def = p.createProperty(kOfxParamPropDefault, Type::Int, dim);
    Property::Property& min = p.createProperty(kOfxParamPropMin, Type::Int, dim);
    Property::Property& max = p.createProperty(kOfxParamPropMax, Type::Int, dim);
    Property::Property& dmin = p.createProperty(kOfxParamPropDisplayMin, Type::Int, dim);
    Property::Property& dmax = p.createProperty(kOfxParamPropDisplayMax, Type::Int, dim);
    for (int i = 0; i < dim; ++i) {
        def.setInt(i, 0);
        min.setInt(i, INT_MIN);
        max.setInt(i, INT_MAX);
        dmin.setInt(i, INT_MIN);
        dmax.setInt(i, INT_MAX);
    }
    // Has to follow the loop: keepAsDefault is meant to record the values just filled in, not
    // those the properties were created with.
    for (auto* prop : {&def, &min, &max, &dmin, &dmax}) {
        prop->keepAsDefault();
    }
}

// Floating-point counterpart of AddIntegerRange. The type is passed along with dim because one
// property below belongs to the plain Double alone.
void AddDoubleRange(Property::Set& p, const std::string& type, int dim)
{
    Property::Property& def = p.createProperty(kOfxParamPropDefault, Type::Double, dim);
    Property::Property& min = p.createProperty(kOfxParamPropMin, Type::Double, dim);
    Property::Property& max = p.createProperty(kOfxParamPropMax, Type::Double, dim);
    Property::Property& dmin = p.createProperty(kOfxParamPropDisplayMin, Type::Double, dim);
    Property::Property& dmax = p.createProperty(kOfxParamPropDisplayMax, Type::Double, dim);
    // The increment has a single entry whatever the dimension, so it is set once, outside the
    // loop.
    Property::Property& inc = p.createProperty(kOfxParamPropIncrement, Type::Double, 1);
    for (int i = 0; i < dim; ++i) {
        def.setDouble(i, 0.0);
        // The lowest double is -DBL_MAX. DBL_MIN would be wrong here, as it is the smallest
        // positive normal number and not the counterpart of INT_MIN.
        min.setDouble(i, -DBL_MAX);
        max.setDouble(i, DBL_MAX);
        dmin.setDouble(i, -DBL_MAX);
        dmax.setDouble(i, DBL_MAX);
    }
    inc.setDouble(0, 1.0);
    for (auto* prop : {&def, &min, &max, &dmin, &dmax, &inc}) {
        prop->keepAsDefault();
    }
    p.addInt(kOfxParamPropDigits, 1, {2});
    p.addString(kOfxParamPropDoubleType, 1, {kOfxParamDoubleTypePlain});
    p.addString(kOfxParamPropDefaultCoordinateSystem, 1, {kOfxParamCoordinatesCanonical});
    // Of the three double types only the one-component kind can stand for a time, so Double2D and
    // Double3D do not get this property.
    if (type == kOfxParamTypeDouble) {
        p.addInt(kOfxParamPropShowTimeMarker, 1, {0});
    }
}

// Colour components default to black and range over 0 to 1.
void AddColourRange(Property::Set& p, int dim)
{
    Property::Property& def = p.createProperty(kOfxParamPropDefault, Type::Double, dim);
    Property::Property& min = p.createProperty(kOfxParamPropMin, Type::Double, dim);
    Property::Property& max = p.createProperty(kOfxParamPropMax, Type::Double, dim);
    Property::Property& dmin = p.createProperty(kOfxParamPropDisplayMin, Type::Double, dim);
    Property::Property& dmax = p.createProperty(kOfxParamPropDisplayMax, Type::Double, dim);
    // The loop sets only the limits; the default keeps the value createProperty gave it. For RGBA
    // dim is 4, so alpha has the same limits as the colour components.
    for (int i = 0; i < dim; ++i) {
        min.setDouble(i, 0.0);
        max.setDouble(i, 1.0);
        dmin.setDouble(i, 0.0);
        dmax.setDouble(i, 1.0);
    }
    for (auto* prop : {&def, &min, &max, &dmin, &dmax}) {
        prop->keepAsDefault();
    }
}

// The default value and, for numbers, the range of a value parameter.
void AddDefaultAndRange(Property::Set& p, const std::string& type, int dim)
{
    // The type groups do not overlap, so the order of the tests does not matter. A type that
    // matches none of them gets no default property.
    if (IsOneOf(type, {kOfxParamTypeInteger, kOfxParamTypeInteger2D, kOfxParamTypeInteger3D})) {
        AddIntegerRange(p, dim);
    } else if (IsOneOf(type, {kOfxParamTypeDouble, kOfxParamTypeDouble2D, kOfxParamTypeDouble3D})) {
        AddDoubleRange(p, type, dim);
    } else if (IsOneOf(type, {kOfxParamTypeRGB, kOfxParamTypeRGBA})) {
        AddColourRange(p, dim);
    } else if (IsOneOf(type, {kOfxParamTypeBoolean, kOfxParamTypeChoice})) {
        // Booleans and choices both keep their default as an int: 0 is false for a boolean and the
        // first option for a choice.
        p.addInt(kOfxParamPropDefault, 1, {0});
        if (type == kOfxParamTypeChoice) {
            // Dimension 0 marks a list of variable length. Both lists start empty and grow as the
            // plug-in adds options.
            p.addString(kOfxParamPropChoiceOption, 0, {});
            p.addInt(kOfxParamPropChoiceOrder, 0, {});
        }
    } else if (IsOneOf(type, {kOfxParamTypeString, kOfxParamTypeCustom})) {
        p.addString(kOfxParamPropDefault, 1, {""});
        // Strings and custom parameters share a text default. Only a string has an editing mode,
        // and only a custom one has a callback for interpolating its encoded value.
        if (type == kOfxParamTypeString) {
            p.addString(kOfxParamPropStringMode, 1, {kOfxParamStringIsSingleLine});
            p.addInt(kOfxParamPropStringFilePathExists, 1, {1});
        } else {
            p.addPointer(kOfxParamPropCustomInterpCallbackV1, 1);
        }
    } else if (type == kOfxParamTypeParametric) {
        p.addInt(kOfxParamPropDefault, 0, {});
    }
}

void AddDimensionLabels(Property::Set& p, const std::string& type, int dim)
{
    // The colour types are tested before the dimension, because RGB also has dimension 3 and would
    // otherwise be labelled x, y, z. One-component types get no labels.
    if (type == kOfxParamTypeRGBA) {
        p.addString(kOfxParamPropDimensionLabel, 4, {"r", "g", "b", "a"});
    } else if (type == kOfxParamTypeRGB) {
        p.addString(kOfxParamPropDimensionLabel, 3, {"r", "g", "b"});
    } else if (dim == 2) {
        p.addString(kOfxParamPropDimensionLabel, 2, {"x", "y"});
    } else if (dim == 3) {
        p.addString(kOfxParamPropDimensionLabel, 3, {"x", "y", "z"});
    }
}

// The standard's default properties of a parameter descriptor of one type.
void AddDescriptorProperties(Property::Set& p, const std::string& type, const std::string& name)
{
    AddCommonProperties(p, type, name);

    // Groups, pages and push buttons hold no value. They return early, so they have neither a
    // default nor properties such as animation and persistence.
    if (type == kOfxParamTypeGroup) {
        p.addInt(kOfxParamPropGroupOpen, 1, {1});
        return;
    }
    if (type == kOfxParamTypePage) {
        p.addString(kOfxParamPropPageChild, 0, {});
        return;
    }
    if (type == kOfxParamTypePushButton) {
        return;
    }

    AddValueProperties(p);
    // The dimension is worked out once and used for values and labels alike, so the two agree:
    // RGBA gives 4 default entries and the 4 labels r, g, b, a.
    const int dim = DimensionOf(type);
    AddDefaultAndRange(p, type, dim);
    AddDimensionLabels(p, type, dim);
}

} // namespace

// Gate for SetDescriptor::paramDefine. A type added here also needs its defaults in
// AddDefaultAndRange, a class in newParam, and branches in GetValue and SetValue before a plug-in
// can use its value.
bool IsStandardType(const std::string& type)
{
    return IsOneOf(type, {kOfxParamTypeInteger, kOfxParamTypeDouble, kOfxParamTypeBoolean, kOfxParamTypeChoice,
                          kOfxParamTypeRGBA, kOfxParamTypeRGB, kOfxParamTypeDouble2D, kOfxParamTypeInteger2D,
                          kOfxParamTypeDouble3D, kOfxParamTypeInteger3D, kOfxParamTypeString, kOfxParamTypeCustom,
                          kOfxParamTypeGroup, kOfxParamTypePage, kOfxParamTypePushButton, kOfxParamTypeParametric});
}

// ---- Base, Descriptor, sets ---------------------------------------------------------

Base::Base(std::string name, std::string type) : name_(std::move(name)), type_(std::move(type))
{
    // Records the address of the Base part, the same address that FromHandle later looks for.
    Detail::Live<Base>().add(this);
}

// Runs after the destructors of the derived classes. From here on FromHandle no longer accepts
// this address.
Base::~Base() { Detail::Live<Base>().remove(this); }

// The handle is looked up by address and not dereferenced until it is known, so a stale or foreign
// one gives null. The result may be a descriptor or an instance; callers that need one kind cast
// further.
Base* Base::FromHandle(OfxParamHandle handle)
{
    return Detail::Live<Base>().contains(handle) ? reinterpret_cast<Base*>(handle) : nullptr;
}

// The arguments are (type, name) here but (name, type) in Base. Both are strings, so the compiler
// would not notice a mix-up.
Descriptor::Descriptor(const std::string& type, const std::string& name) : Base(name, type)
{
    AddDescriptorProperties(properties_, type, name);
}

// Sets are registered apart from parameters, so a set handle is looked up only among sets and a
// parameter handle only among parameters.
SetBase::SetBase() { Detail::Live<SetBase>().add(this); }

SetBase::~SetBase() { Detail::Live<SetBase>().remove(this); }

SetBase* SetBase::FromHandle(OfxParamSetHandle handle)
{
    return Detail::Live<SetBase>().contains(handle) ? reinterpret_cast<SetBase*>(handle) : nullptr;
}

SetDescriptor::SetDescriptor() = default;
SetDescriptor::~SetDescriptor() = default;

// Defines a parameter if its type is known and its name is free. Both tests come before anything
// is created, so a refused call leaves the set as it was. A second "size" gives kOfxStatErrExists,
// even with another type.
OfxStatus SetDescriptor::paramDefine(const std::string& type, const std::string& name, Descriptor** out)
{
    if (!IsStandardType(type)) {
        return kOfxStatErrUnknown;
    }
    if (byName_.count(name) != 0) {
        return kOfxStatErrExists;
    }
    auto descriptor = std::make_unique<Descriptor>(type, name);
    // The plain pointer is taken first because the unique_ptr is empty after the move. owned_
    // keeps the object alive, list_ keeps the order of definition and byName_ serves lookups. The
    // pointers stay valid when owned_ grows, since only the unique_ptrs are moved.
    Descriptor* added = descriptor.get();
    owned_.push_back(std::move(descriptor));
    list_.push_back(added);
    byName_[name] = added;
    if (out != nullptr) {
        *out = added;
    }
    return kOfxStatOK;
}

Descriptor* SetDescriptor::getParam(const std::string& name) const
{
    auto it = byName_.find(name);
    return it != byName_.end() ? it->second : nullptr;
}

// ---- Instances -------------------------------------------------------------------------

Instance::Instance(Descriptor& descriptor, SetInstance& paramSet)
    : Base(descriptor.getName(), descriptor.getType()), descriptor_(&descriptor), paramSet_(&paramSet)
{
    // The order matters: the copy brings the type of a descriptor, which the next line replaces
    // with that of an instance. The hook is set last, so that filling in the properties does not
    // call propertyChanged on an object still under construction.
    properties_.copyFrom(descriptor.getProperties());
    properties_.setString(kOfxPropType, 0, kOfxTypeParameterInstance);
    properties_.setNotifyHook(this);
}

// The derived part is already gone at this point, so the property set must not be able to call
// back into this object any more.
Instance::~Instance() { properties_.setNotifyHook(nullptr); }

// These five are called from propertyChanged. Their empty bodies mean that a change needs no
// action beyond the property itself.
void Instance::setEnabled() {}
void Instance::setSecret() {}
void Instance::setLabel() {}
void Instance::setDisplayRange() {}
void Instance::setEvaluateOnChange() {}

// Copying is refused by default. ParamCopy chooses this form when the plug-in gives a frame range
// and the shorter one when it does not.
OfxStatus Instance::copyFrom(const Instance&, OfxTime, const OfxRangeD*) { return kOfxStatErrMissingHostFeature; }

OfxStatus Instance::copyFrom(const Instance&, OfxTime) { return kOfxStatErrMissingHostFeature; }

// Called through the notify hook with the name of the changed property, and sorts the change to
// the matching method. Both display limits lead to the same call, and names not listed are
// ignored.
void Instance::propertyChanged(const std::string& name)
{
    if (name == kOfxParamPropEnabled) {
        setEnabled();
    } else if (name == kOfxParamPropSecret) {
        setSecret();
    } else if (name == kOfxPropLabel) {
        setLabel();
    } else if (name == kOfxParamPropDisplayMin || name == kOfxParamPropDisplayMax) {
        setDisplayRange();
    } else if (name == kOfxParamPropEvaluateOnChange) {
        setEvaluateOnChange();
    }
}

KeyframeParam::~KeyframeParam() = default;
// The default answers match what WithKeyframes returns for a parameter that is no KeyframeParam at
// all, so a plug-in sees one status for missing keyframe support.
OfxStatus KeyframeParam::getNumKeys(unsigned int&) const { return kOfxStatErrMissingHostFeature; }
OfxStatus KeyframeParam::getKeyTime(int, OfxTime&) const { return kOfxStatErrMissingHostFeature; }
OfxStatus KeyframeParam::getKeyIndex(OfxTime, int, int&) const { return kOfxStatErrMissingHostFeature; }
OfxStatus KeyframeParam::deleteKey(OfxTime) { return kOfxStatErrMissingHostFeature; }
OfxStatus KeyframeParam::deleteAllKeys() { return kOfxStatErrMissingHostFeature; }

// The default is read once, at construction. Changing the default property later does not move the
// stored value.
IntegerInstance::IntegerInstance(Descriptor& d, SetInstance& s)
    : Instance(d, s), storedValue_(d.getProperties().getInt(kOfxParamPropDefault))
{
}
// The time is dropped, as there is one value for all times: after a set of 7 at time 5, a get at
// time 0 also gives 7. The other value classes below work alike.
OfxStatus IntegerInstance::get(OfxTime, int& v) { return get(v); }
OfxStatus IntegerInstance::get(int& v)
{
    v = storedValue_;
    return kOfxStatOK;
}
OfxStatus IntegerInstance::set(OfxTime, int v) { return set(v); }
OfxStatus IntegerInstance::set(int v)
{
    storedValue_ = v;
    return kOfxStatOK;
}

DoubleInstance::DoubleInstance(Descriptor& d, SetInstance& s)
    : Instance(d, s), storedValue_(d.getProperties().getDouble(kOfxParamPropDefault))
{
}
OfxStatus DoubleInstance::get(OfxTime, double& v) { return get(v); }
OfxStatus DoubleInstance::get(double& v)
{
    v = storedValue_;
    return kOfxStatOK;
}
OfxStatus DoubleInstance::set(OfxTime, double v) { return set(v); }
OfxStatus DoubleInstance::set(double v)
{
    storedValue_ = v;
    return kOfxStatOK;
}
// A value that does not change over time has a slope of 0, whatever it is.
OfxStatus DoubleInstance::derive(OfxTime, double& v)
{
    v = 0.0;
    return kOfxStatOK;
}
// Area under a constant value: its size at t1 times the length of the interval. With a value of 3,
// going from 2 to 10 gives 3 * 8 = 24, and from 10 to 2 it gives -24. The status is that of the
// get.
OfxStatus DoubleInstance::integrate(OfxTime t1, OfxTime t2, double& v)
{
    double now = 0.0;
    OfxStatus st = get(t1, now);
    v = now * (t2 - t1);
    return st;
}

// The default property is an int, so any value other than 0 makes the parameter start as true.
BooleanInstance::BooleanInstance(Descriptor& d, SetInstance& s)
    : Instance(d, s), storedValue_(d.getProperties().getInt(kOfxParamPropDefault) != 0)
{
}
OfxStatus BooleanInstance::get(OfxTime, bool& v) { return get(v); }
OfxStatus BooleanInstance::get(bool& v)
{
    v = storedValue_;
    return kOfxStatOK;
}
OfxStatus BooleanInstance::set(OfxTime, bool v) { return set(v); }
OfxStatus BooleanInstance::set(bool v)
{
    storedValue_ = v;
    return kOfxStatOK;
}

// The value is the index of an option, not its label.
ChoiceInstance::ChoiceInstance(Descriptor& d, SetInstance& s)
    : Instance(d, s), storedValue_(d.getProperties().getInt(kOfxParamPropDefault))
{
}
OfxStatus ChoiceInstance::get(OfxTime, int& v) { return get(v); }
OfxStatus ChoiceInstance::get(int& v)
{
    v = storedValue_;
    return kOfxStatOK;
}
OfxStatus ChoiceInstance::set(OfxTime, int v) { return set(v); }
OfxStatus ChoiceInstance::set(int v)
{
    storedValue_ = v;
    return kOfxStatOK;
}

// Entries 0 to 3 of the default property are r, g, b and a, the same order as the labels from
// AddDimensionLabels and as the arguments of get and set.
RGBAInstance::RGBAInstance(Descriptor& d, SetInstance& s) : Instance(d, s)
{
    for (int i = 0; i < 4; ++i) {
        stored_[i] = d.getProperties().getDouble(kOfxParamPropDefault, i);
    }
}
OfxStatus RGBAInstance::get(OfxTime, double& r, double& g, double& b, double& a) { return get(r, g, b, a); }
OfxStatus RGBAInstance::get(double& r, double& g, double& b, double& a)
{
    r = stored_[0];
    g = stored_[1];
    b = stored_[2];
    a = stored_[3];
    return kOfxStatOK;
}
OfxStatus RGBAInstance::set(OfxTime, double r, double g, double b, double a) { return set(r, g, b, a); }
OfxStatus RGBAInstance::set(double r, double g, double b, double a)
{
    stored_[0] = r;
    stored_[1] = g;
    stored_[2] = b;
    stored_[3] = a;
    return kOfxStatOK;
}

// As RGBAInstance but without alpha. It is a class of its own, so the suite reads three arguments
// for it and not four.
RGBInstance::RGBInstance(Descriptor& d, SetInstance& s) : Instance(d, s)
{
    for (int i = 0; i < 3; ++i) {
        stored_[i] = d.getProperties().getDouble(kOfxParamPropDefault, i);
    }
}
OfxStatus RGBInstance::get(OfxTime, double& r, double& g, double& b) { return get(r, g, b); }
OfxStatus RGBInstance::get(double& r, double& g, double& b)
{
    r = stored_[0];
    g = stored_[1];
    b = stored_[2];
    return kOfxStatOK;
}
OfxStatus RGBInstance::set(OfxTime, double r, double g, double b) { return set(r, g, b); }
OfxStatus RGBInstance::set(double r, double g, double b)
{
    stored_[0] = r;
    stored_[1] = g;
    stored_[2] = b;
    return kOfxStatOK;
}

// Entry 0 of the default property is x and entry 1 is y.
Double2DInstance::Double2DInstance(Descriptor& d, SetInstance& s) : Instance(d, s)
{
    stored_[0] = d.getProperties().getDouble(kOfxParamPropDefault, 0);
    stored_[1] = d.getProperties().getDouble(kOfxParamPropDefault, 1);
}
OfxStatus Double2DInstance::get(OfxTime, double& x, double& y) { return get(x, y); }
OfxStatus Double2DInstance::get(double& x, double& y)
{
    x = stored_[0];
    y = stored_[1];
    return kOfxStatOK;
}
OfxStatus Double2DInstance::set(OfxTime, double x, double y) { return set(x, y); }
OfxStatus Double2DInstance::set(double x, double y)
{
    stored_[0] = x;
    stored_[1] = y;
    return kOfxStatOK;
}

// Reads the default with getInt, because AddIntegerRange created that property as Int where the
// Double2D one is Double.
Integer2DInstance::Integer2DInstance(Descriptor& d, SetInstance& s) : Instance(d, s)
{
    stored_[0] = d.getProperties().getInt(kOfxParamPropDefault, 0);
    stored_[1] = d.getProperties().getInt(kOfxParamPropDefault, 1);
}
OfxStatus Integer2DInstance::get(OfxTime, int& x, int& y) { return get(x, y); }
OfxStatus Integer2DInstance::get(int& x, int& y)
{
    x = stored_[0];
    y = stored_[1];
    return kOfxStatOK;
}
OfxStatus Integer2DInstance::set(OfxTime, int x, int y) { return set(x, y); }
OfxStatus Integer2DInstance::set(int x, int y)
{
    stored_[0] = x;
    stored_[1] = y;
    return kOfxStatOK;
}

// Holds no value, so GetValue and SetValue find no branch for it and answer
// kOfxStatErrUnsupported.
PushbuttonInstance::PushbuttonInstance(Descriptor& d, SetInstance& s) : Instance(d, s) {}

StringInstance::StringInstance(Descriptor& d, SetInstance& s)
    : Instance(d, s), storedValue_(d.getProperties().getString(kOfxParamPropDefault))
{
}
OfxStatus StringInstance::get(OfxTime, std::string& v) { return get(v); }
OfxStatus StringInstance::get(std::string& v)
{
    v = storedValue_;
    return kOfxStatOK;
}
OfxStatus StringInstance::set(OfxTime, const char* v) { return set(v); }
// Null is stored as an empty string, since assigning a null char pointer to a std::string is
// undefined. The text is copied, so the plug-in may reuse its buffer after the call.
OfxStatus StringInstance::set(const char* v)
{
    storedValue_ = v != nullptr ? v : "";
    return kOfxStatOK;
}

// Deriving from StringInstance is what gives custom parameters their get and set: the
// StringInstance branches of GetValue and SetValue match them too.
CustomInstance::CustomInstance(Descriptor& d, SetInstance& s) : StringInstance(d, s) {}

GroupInstance::GroupInstance(Descriptor& d, SetInstance& s) : Instance(d, s) {}

// Membership is stored in the child, as the name of its parent, so the whole set is searched on
// each call. Only direct children are returned, in the order of the set; the contents of a nested
// group have to be asked of that group.
std::vector<Instance*> GroupInstance::getChildren() const
{
    std::vector<Instance*> children;
    for (Instance* p : getParamSet().getParamList()) {
        // The first test keeps a group that names itself as parent out of its own children, where
        // a recursive walk would not end.
        if (p != this && p->getParentName() == getName()) {
            children.push_back(p);
        }
    }
    return children;
}

PageInstance::PageInstance(Descriptor& d, SetInstance& s) : Instance(d, s) {}

// Here the page lists its children, unlike a group, so the order is that of the property. Names
// without a parameter in the set are passed over, and a name listed twice appears twice.
std::vector<Instance*> PageInstance::getChildren() const
{
    std::vector<Instance*> children;
    for (const std::string& name : properties_.getStrings(kOfxParamPropPageChild)) {
        if (Instance* p = getParamSet().getParam(name)) {
            children.push_back(p);
        }
    }
    return children;
}

// ---- SetInstance -------------------------------------------------------------------------

SetInstance::SetInstance() = default;
SetInstance::~SetInstance() = default;

// Builds one instance per descriptor, in order of definition. It stops at the first that cannot be
// made, and the instances added before it stay in the set.
OfxStatus SetInstance::populateParams(const SetDescriptor& descriptors)
{
    for (Descriptor* descriptor : descriptors.getParamList()) {
        std::unique_ptr<Instance> param = newParam(descriptor->getName(), *descriptor);
        if (param == nullptr) {
            return kOfxStatFailed;
        }
        addParam(std::move(param));
    }
    return kOfxStatOK;
}

// Chooses the class by the type alone. The instance stores pointers to the descriptor and to this
// set, so both must outlive it. A type without a branch gives null, which populateParams reports
// as kOfxStatFailed.
std::unique_ptr<Instance> SetInstance::newParam(const std::string&, Descriptor& d)
{
    const std::string& type = d.getType();
    if (type == kOfxParamTypeInteger)
        return std::make_unique<IntegerInstance>(d, *this);
    if (type == kOfxParamTypeDouble)
        return std::make_unique<DoubleInstance>(d, *this);
    if (type == kOfxParamTypeBoolean)
        return std::make_unique<BooleanInstance>(d, *this);
    if (type == kOfxParamTypeChoice)
        return std::make_unique<ChoiceInstance>(d, *this);
    if (type == kOfxParamTypeRGBA)
        return std::make_unique<RGBAInstance>(d, *this);
    if (type == kOfxParamTypeRGB)
        return std::make_unique<RGBInstance>(d, *this);
    if (type == kOfxParamTypeDouble2D)
        return std::make_unique<Double2DInstance>(d, *this);
    if (type == kOfxParamTypeInteger2D)
        return std::make_unique<Integer2DInstance>(d, *this);
    if (type == kOfxParamTypePushButton)
        return std::make_unique<PushbuttonInstance>(d, *this);
    if (type == kOfxParamTypeString)
        return std::make_unique<StringInstance>(d, *this);
    if (type == kOfxParamTypeCustom)
        return std::make_unique<CustomInstance>(d, *this);
    if (type == kOfxParamTypeGroup)
        return std::make_unique<GroupInstance>(d, *this);
    if (type == kOfxParamTypePage)
        return std::make_unique<PageInstance>(d, *this);
    return nullptr;
}

// Edit blocks are accepted without effect by default, so a plug-in that groups its changes does
// not see an error.
OfxStatus SetInstance::editBegin(const std::string&) { return kOfxStatOK; }

OfxStatus SetInstance::editEnd() { return kOfxStatOK; }

// GuardedSet calls this after a value was set through the suite; the default does nothing.
void SetInstance::paramChangedByPlugin(Instance&) {}

Instance* SetInstance::getParam(const std::string& name) const
{
    auto it = byName_.find(name);
    return it != byName_.end() ? it->second : nullptr;
}

// Takes ownership in every case. Null is ignored, and an instance whose name is taken is destroyed
// on return while the first one stays, without a report to the caller.
void SetInstance::addParam(std::unique_ptr<Instance> param)
{
    if (param == nullptr || byName_.count(param->getName()) != 0) {
        return;
    }
    // Taken before the move, as param is empty afterwards; the name for the index is then read
    // through this pointer.
    Instance* added = param.get();
    owned_.push_back(std::move(param));
    list_.push_back(added);
    byName_[added->getName()] = added;
}

// ---- The suite ------------------------------------------------------------------------------

namespace {

// Descriptor handles are valid Base handles but give null here, so values can be read and set on
// instances only.
Instance* InstanceFromHandle(OfxParamHandle handle) { return dynamic_cast<Instance*>(Base::FromHandle(handle)); }

// Writes through a pointer supplied by the plug-in and says whether there was one. T is deduced
// from both arguments, so they must agree exactly: a bool has to be turned into an int before it
// goes to an int pointer.
template <class T> bool Store(T* out, T value)
{
    if (out == nullptr) {
        return false;
    }
    *out = value;
    return true;
}

// Reads the output pointers from ap and fills them. va_arg cannot check types, so the class of the
// parameter is the only guide to how many pointers the plug-in passed and of which type. A branch
// that reads them wrongly has undefined behaviour.
OfxStatus GetValue(Instance* param, bool atTime, OfxTime time, va_list ap)
{
    OfxStatus st = kOfxStatOK;
    if (auto* p = dynamic_cast<IntegerInstance*>(param)) {
        int* out = va_arg(ap, int*);
        int v = 0;
        st = atTime ? p->get(time, v) : p->get(v);
        // Groups as (st is not OK, or Store succeeded) ? st : kOfxStatErrValue. A failed get
        // returns its own status and writes nothing, and only a null pointer after a good get
        // gives kOfxStatErrValue.
        return st != kOfxStatOK || Store(out, v) ? st : kOfxStatErrValue;
    }
    if (auto* p = dynamic_cast<DoubleInstance*>(param)) {
        double* out = va_arg(ap, double*);
        double v = 0;
        st = atTime ? p->get(time, v) : p->get(v);
        return st != kOfxStatOK || Store(out, v) ? st : kOfxStatErrValue;
    }
    if (auto* p = dynamic_cast<BooleanInstance*>(param)) {
        // The C interface has no bool, so the plug-in passes an int pointer and receives 0 or 1.
        int* out = va_arg(ap, int*);
        bool v = false;
        st = atTime ? p->get(time, v) : p->get(v);
        return st != kOfxStatOK || Store(out, v ? 1 : 0) ? st : kOfxStatErrValue;
    }
    if (auto* p = dynamic_cast<ChoiceInstance*>(param)) {
        int* out = va_arg(ap, int*);
        int v = 0;
        st = atTime ? p->get(time, v) : p->get(v);
        return st != kOfxStatOK || Store(out, v) ? st : kOfxStatErrValue;
    }
    if (auto* p = dynamic_cast<RGBAInstance*>(param)) {
        double* o[4];
        // All four pointers are collected first, in the order r, g, b, a, because va_arg can only
        // step forward.
        for (auto& x : o) {
            x = va_arg(ap, double*);
        }
        double v[4] = {};
        st = atTime ? p->get(time, v[0], v[1], v[2], v[3]) : p->get(v[0], v[1], v[2], v[3]);
        if (st == kOfxStatOK) {
            for (int i = 0; i < 4; ++i) {
                // Components are written one by one, so those before a null pointer have already
                // been stored. If the third pointer is null, r and g are written and b and a are
                // not.
                if (!Store(o[i], v[i])) {
                    return kOfxStatErrValue;
                }
            }
        }
        return st;
    }
    if (auto* p = dynamic_cast<RGBInstance*>(param)) {
        double* o[3];
        for (auto& x : o) {
            x = va_arg(ap, double*);
        }
        double v[3] = {};
        st = atTime ? p->get(time, v[0], v[1], v[2]) : p->get(v[0], v[1], v[2]);
        if (st == kOfxStatOK) {
            for (int i = 0; i < 3; ++i) {
                if (!Store(o[i], v[i])) {
                    return kOfxStatErrValue;
                }
            }
        }
        return st;
    }
    if (auto* p = dynamic_cast<Double2DInstance*>(param)) {
        // The pointers are read in separate statements to fix their order; as arguments of a
        // single call, the two va_arg reads could happen in either order.
        double* ox = va_arg(ap, double*);
        double* oy = va_arg(ap, double*);
        double x = 0, y = 0;
        st = atTime ? p->get(time, x, y) : p->get(x, y);
        return st != kOfxStatOK || (Store(ox, x) && Store(oy, y)) ? st : kOfxStatErrValue;
    }
    if (auto* p = dynamic_cast<Integer2DInstance*>(param)) {
        int* ox = va_arg(ap, int*);
        int* oy = va_arg(ap, int*);
        int x = 0, y = 0;
        st = atTime ? p->get(time, x, y) : p->get(x, y);
        return st != kOfxStatOK || (Store(ox, x) && Store(oy, y)) ? st : kOfxStatErrValue;
    }
    // Also serves custom parameters, since CustomInstance derives from StringInstance.
    if (auto* p = dynamic_cast<StringInstance*>(param)) {
        const char** out = va_arg(ap, const char**);
        std::string v;
        st = atTime ? p->get(time, v) : p->get(v);
        if (st == kOfxStatOK) {
            if (out == nullptr) {
                return kOfxStatErrValue;
            }
            // The plug-in receives a bare pointer, so the text has to outlive this call and is
            // kept in a buffer of the parameter. The next string read of the same parameter
            // replaces it, and earlier pointers may then no longer be used.
            p->suiteReturnBuffer() = std::move(v);
            *out = p->suiteReturnBuffer().c_str();
        }
        return st;
    }
    // Groups, pages and push buttons end up here.
    return kOfxStatErrUnsupported;
}

// Mirror of GetValue, with the values themselves in ap. Variadic arguments are promoted, so
// integers and booleans are read as int and floating-point values as double. Reading a smaller
// type such as bool would be undefined.
OfxStatus SetValue(Instance* param, bool atTime, OfxTime time, va_list ap)
{
    if (auto* p = dynamic_cast<IntegerInstance*>(param)) {
        int v = va_arg(ap, int);
        return atTime ? p->set(time, v) : p->set(v);
    }
    if (auto* p = dynamic_cast<DoubleInstance*>(param)) {
        double v = va_arg(ap, double);
        return atTime ? p->set(time, v) : p->set(v);
    }
    if (auto* p = dynamic_cast<BooleanInstance*>(param)) {
        // Any int other than 0 counts as true, so a plug-in that sets 5 reads back 1.
        bool v = va_arg(ap, int) != 0;
        return atTime ? p->set(time, v) : p->set(v);
    }
    if (auto* p = dynamic_cast<ChoiceInstance*>(param)) {
        int v = va_arg(ap, int);
        return atTime ? p->set(time, v) : p->set(v);
    }
    if (auto* p = dynamic_cast<RGBAInstance*>(param)) {
        double v[4];
        // Runs over v from first to last, which matches the order in which the plug-in passed r,
        // g, b and a.
        for (auto& x : v) {
            x = va_arg(ap, double);
        }
        return atTime ? p->set(time, v[0], v[1], v[2], v[3]) : p->set(v[0], v[1], v[2], v[3]);
    }
    if (auto* p = dynamic_cast<RGBInstance*>(param)) {
        double v[3];
        for (auto& x : v) {
            x = va_arg(ap, double);
        }
        return atTime ? p->set(time, v[0], v[1], v[2]) : p->set(v[0], v[1], v[2]);
    }
    if (auto* p = dynamic_cast<Double2DInstance*>(param)) {
        // One statement per value, so x is sure to be read before y.
        double x = va_arg(ap, double);
        double y = va_arg(ap, double);
        return atTime ? p->set(time, x, y) : p->set(x, y);
    }
    if (auto* p = dynamic_cast<Integer2DInstance*>(param)) {
        int x = va_arg(ap, int);
        int y = va_arg(ap, int);
        return atTime ? p->set(time, x, y) : p->set(x, y);
    }
    if (auto* p = dynamic_cast<StringInstance*>(param)) {
        // A null pointer is passed on as it is; StringInstance::set makes an empty string of it.
        const char* v = va_arg(ap, const char*);
        return atTime ? p->set(time, v) : p->set(v);
    }
    return kOfxStatErrUnsupported;
}

// Parameters are defined on descriptor sets only, so the set of an instance fails the cast. An
// unknown type or a name already in use comes back as the status of SetDescriptor::paramDefine.
OfxStatus ParamDefine(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                      OfxPropertySetHandle* propertySet)
{
    return Detail::SuiteGuard("paramDefine", [&]() -> OfxStatus {
        auto* set = dynamic_cast<SetDescriptor*>(SetBase::FromHandle(paramSet));
        if (set == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (paramType == nullptr || name == nullptr) {
            return kOfxStatErrValue;
        }
        // IsStandardType accepts this type, so it has to be refused here, before a descriptor is
        // made for which newParam has no class.
        if (std::strcmp(paramType, kOfxParamTypeParametric) == 0) {
            return kOfxStatErrUnsupported;
        }
        Descriptor* d = nullptr;
        OfxStatus st = set->paramDefine(paramType, name, &d);
        // d is filled in only on success, so the status must be tested before it is used.
        if (st == kOfxStatOK && propertySet != nullptr) {
            *propertySet = d->getProperties().handle();
        }
        return st;
    });
}

// Works on the set of a descriptor or an instance. Both outputs are optional, and a null name is
// treated as an unknown one.
OfxStatus ParamGetHandle(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* propertySet)
{
    return Detail::SuiteGuard("paramGetHandle", [&]() -> OfxStatus {
        SetBase* set = SetBase::FromHandle(paramSet);
        if (set == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (name == nullptr) {
            return kOfxStatErrUnknown;
        }
        Base* p = set->findParam(name);
        if (p == nullptr) {
            return kOfxStatErrUnknown;
        }
        if (param != nullptr) {
            *param = p->getHandle();
        }
        if (propertySet != nullptr) {
            *propertySet = p->getProperties().handle();
        }
        return kOfxStatOK;
    });
}

// Gives the properties of the set as a whole, not those of a parameter in it; ParamGetPropertySet
// does the latter.
OfxStatus ParamSetGetPropertySet(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle)
{
    return Detail::SuiteGuard("paramSetGetPropertySet", [&]() -> OfxStatus {
        SetBase* set = SetBase::FromHandle(paramSet);
        if (set == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (propHandle == nullptr) {
            return kOfxStatErrValue;
        }
        *propHandle = set->getParamSetProperties().handle();
        return kOfxStatOK;
    });
}

// Uses Base::FromHandle without a further cast, so it serves descriptors while a plug-in is being
// described as well as instances later.
OfxStatus ParamGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* propHandle)
{
    return Detail::SuiteGuard("paramGetPropertySet", [&]() -> OfxStatus {
        Base* p = Base::FromHandle(param);
        if (p == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (propHandle == nullptr) {
            return kOfxStatErrValue;
        }
        *propHandle = p->getProperties().handle();
        return kOfxStatOK;
    });
}

// Only reads from ap. The variadic function that calls it owns the list and does the va_start and
// va_end.
OfxStatus GuardedGet(OfxParamHandle h, bool atTime, OfxTime time, va_list ap)
{
    return Detail::SuiteGuard("paramGetValue", [&]() -> OfxStatus {
        Instance* p = InstanceFromHandle(h);
        return p == nullptr ? kOfxStatErrBadHandle : GetValue(p, atTime, time, ap);
    });
}

OfxStatus GuardedSet(OfxParamHandle h, bool atTime, OfxTime time, va_list ap)
{
    return Detail::SuiteGuard("paramSetValue", [&]() -> OfxStatus {
        Instance* p = InstanceFromHandle(h);
        if (p == nullptr) {
            return kOfxStatErrBadHandle;
        }
        OfxStatus st = SetValue(p, atTime, time, ap);
        // The set is told only after the value has been stored, so it can read the new value, and
        // a failed set causes no notice. This step belongs to the suite: calling set on an
        // instance from C++ does not notify by itself.
        if (st == kOfxStatOK) {
            p->getParamSet().paramChangedByPlugin(*p);
        }
        return st;
    });
}

// The 0.0 only fills the time argument; with atTime false GetValue does not use it.
OfxStatus ParamGetValue(OfxParamHandle h, ...)
{
    va_list ap;
    va_start(ap, h);
    OfxStatus st = GuardedGet(h, false, 0.0, ap);
    va_end(ap);
    return st;
}

OfxStatus ParamGetValueAtTime(OfxParamHandle h, OfxTime time, ...)
{
    va_list ap;
    // va_start must name the last fixed parameter, which is time here and h in ParamGetValue.
    // Naming another would start reading in the wrong place.
    va_start(ap, time);
    OfxStatus st = GuardedGet(h, true, time, ap);
    va_end(ap);
    return st;
}

// Derivatives exist only for DoubleInstance; other kinds give kOfxStatErrUnsupported before an
// argument is read, since the type behind the pointer is known only once the class is.
OfxStatus ParamGetDerivative(OfxParamHandle h, OfxTime time, ...)
{
    va_list ap;
    va_start(ap, time);
    double* out = nullptr;
    OfxStatus st = Detail::SuiteGuard("paramGetDerivative", [&]() -> OfxStatus {
        Instance* p = InstanceFromHandle(h);
        if (p == nullptr) {
            return kOfxStatErrBadHandle;
        }
        auto* d = dynamic_cast<DoubleInstance*>(p);
        if (d == nullptr) {
            return kOfxStatErrUnsupported;
        }
        out = va_arg(ap, double*);
        double v = 0;
        OfxStatus s = d->derive(time, v);
        return s != kOfxStatOK || Store(out, v) ? s : kOfxStatErrValue;
    });
    va_end(ap);
    return st;
}

// Built like ParamGetDerivative, with the work done by DoubleInstance::integrate. The times are
// passed on in the order given, so swapping them changes the sign of the result for a constant
// value.
OfxStatus ParamGetIntegral(OfxParamHandle h, OfxTime time1, OfxTime time2, ...)
{
    va_list ap;
    va_start(ap, time2);
    OfxStatus st = Detail::SuiteGuard("paramGetIntegral", [&]() -> OfxStatus {
        Instance* p = InstanceFromHandle(h);
        if (p == nullptr) {
            return kOfxStatErrBadHandle;
        }
        auto* d = dynamic_cast<DoubleInstance*>(p);
        if (d == nullptr) {
            return kOfxStatErrUnsupported;
        }
        double* out = va_arg(ap, double*);
        double v = 0;
        OfxStatus s = d->integrate(time1, time2, v);
        return s != kOfxStatOK || Store(out, v) ? s : kOfxStatErrValue;
    });
    va_end(ap);
    return st;
}

// Goes through GuardedSet like ParamSetValueAtTime, so both notify the set after a successful
// change.
OfxStatus ParamSetValue(OfxParamHandle h, ...)
{
    va_list ap;
    va_start(ap, h);
    OfxStatus st = GuardedSet(h, false, 0.0, ap);
    va_end(ap);
    return st;
}

OfxStatus ParamSetValueAtTime(OfxParamHandle h, OfxTime time, ...)
{
    va_list ap;
    va_start(ap, time);
    OfxStatus st = GuardedSet(h, true, time, ap);
    va_end(ap);
    return st;
}

// Common opening of the keyframe calls, with three outcomes: kOfxStatErrBadHandle if the handle is
// no live instance, kOfxStatErrMissingHostFeature if the instance has no keyframe side, and
// otherwise the status of the body.
template <class F> OfxStatus WithKeyframes(OfxParamHandle h, const char* where, F&& body)
{
    return Detail::SuiteGuard(where, [&]() -> OfxStatus {
        Instance* p = InstanceFromHandle(h);
        if (p == nullptr) {
            return kOfxStatErrBadHandle;
        }
        auto* k = dynamic_cast<KeyframeParam*>(p);
        return k == nullptr ? kOfxStatErrMissingHostFeature : body(*k);
    });
}

OfxStatus ParamGetNumKeys(OfxParamHandle h, unsigned int* numberOfKeys)
{
    return WithKeyframes(h, "paramGetNumKeys", [&](KeyframeParam& k) -> OfxStatus {
        // The count goes into a local first, so the plug-in's variable is touched only after
        // success. The two calls below do the same.
        unsigned int n = 0;
        OfxStatus st = k.getNumKeys(n);
        if (st == kOfxStatOK && !Store(numberOfKeys, n)) {
            return kOfxStatErrValue;
        }
        return st;
    });
}

OfxStatus ParamGetKeyTime(OfxParamHandle h, unsigned int nthKey, OfxTime* time)
{
    return WithKeyframes(h, "paramGetKeyTime", [&](KeyframeParam& k) -> OfxStatus {
        OfxTime t = 0;
        OfxStatus st = k.getKeyTime(static_cast<int>(nthKey), t);
        if (st == kOfxStatOK && !Store(time, t)) {
            return kOfxStatErrValue;
        }
        return st;
    });
}

// The direction is handed on unchanged; how to search from the given time is up to getKeyIndex.
OfxStatus ParamGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index)
{
    return WithKeyframes(h, "paramGetKeyIndex", [&](KeyframeParam& k) -> OfxStatus {
        int i = 0;
        OfxStatus st = k.getKeyIndex(time, direction, i);
        if (st == kOfxStatOK && !Store(index, i)) {
            return kOfxStatErrValue;
        }
        return st;
    });
}

OfxStatus ParamDeleteKey(OfxParamHandle h, OfxTime time)
{
    return WithKeyframes(h, "paramDeleteKey", [&](KeyframeParam& k) { return k.deleteKey(time); });
}

OfxStatus ParamDeleteAllKeys(OfxParamHandle h)
{
    return WithKeyframes(h, "paramDeleteAllKeys", [&](KeyframeParam& k) { return k.deleteAllKeys(); });
}

// Both handles must be live instances. Whether their types can be copied to one another is left to
// copyFrom of the target, and a missing range selects the overload without one.
OfxStatus ParamCopy(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset, const OfxRangeD* frameRange)
{
    return Detail::SuiteGuard("paramCopy", [&]() -> OfxStatus {
        Instance* to = InstanceFromHandle(paramTo);
        Instance* from = InstanceFromHandle(paramFrom);
        if (to == nullptr || from == nullptr) {
            return kOfxStatErrBadHandle;
        }
        return frameRange != nullptr ? to->copyFrom(*from, dstOffset, frameRange) : to->copyFrom(*from, dstOffset);
    });
}

// Needs the set of an instance, as descriptors have no values to edit. A null name becomes an
// empty string, because editBegin takes a std::string, which cannot be made from null.
// ParamEditEnd closes the block.
OfxStatus ParamEditBegin(OfxParamSetHandle paramSet, const char* name)
{
    return Detail::SuiteGuard("paramEditBegin", [&]() -> OfxStatus {
        auto* set = dynamic_cast<SetInstance*>(SetBase::FromHandle(paramSet));
        if (set == nullptr) {
            return kOfxStatErrBadHandle;
        }
        return set->editBegin(name != nullptr ? name : "");
    });
}

OfxStatus ParamEditEnd(OfxParamSetHandle paramSet)
{
    return Detail::SuiteGuard("paramEditEnd", [&]() -> OfxStatus {
        auto* set = dynamic_cast<SetInstance*>(SetBase::FromHandle(paramSet));
        if (set == nullptr) {
            return kOfxStatErrBadHandle;
        }
        return set->editEnd();
    });
}

// Matched to the OFX header by position. ParamGetValue and ParamSetValue have the same signature,
// as do ParamGetValueAtTime, ParamGetDerivative and ParamSetValueAtTime, so a swap among them
// would compile and show only when a plug-in runs.
const OfxParameterSuiteV1 kSuite = {
    ParamDefine,         ParamGetHandle,     ParamSetGetPropertySet, ParamGetPropertySet, ParamGetValue,
    ParamGetValueAtTime, ParamGetDerivative, ParamGetIntegral,       ParamSetValue,       ParamSetValueAtTime,
    ParamGetNumKeys,     ParamGetKeyTime,    ParamGetKeyIndex,       ParamDeleteKey,      ParamDeleteAllKeys,
    ParamCopy,           ParamEditBegin,     ParamEditEnd,
};

} // namespace

// Used by ImageEffect::Host::fetchSuite to hand out the table, which cannot be named outside this
// source.
const OfxParameterSuiteV1* GetSuite() { return &kSuite; }

} // namespace OFX::Host::Param
