// OpenFX parameters: descriptors defined by a plug-in while it describes a
// context, the parameter sets, and the instances that hold the values of one
// effect instance. The value classes store one value that does not animate;
// a host that keeps values elsewhere overrides their get and set operations.
#pragma once

#include "platform/ofx/OfxAbi.h"
#include "platform/ofx/Property.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OFX::Host::Param {

// True for every parameter type of the standard; a descriptor can be made
// for each of them.
bool IsStandardType(const std::string& type);

// What parameter descriptors and instances share: the object behind an
// OfxParamHandle.
class Base {
public:
    Base(std::string name, std::string type);
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    virtual ~Base();

    OfxParamHandle getHandle() const { return reinterpret_cast<OfxParamHandle>(const_cast<Base*>(this)); }
    static Base* FromHandle(OfxParamHandle handle);

    const std::string& getName() const { return name_; }
    const std::string& getType() const { return type_; }
    Property::Set& getProperties() { return properties_; }
    const Property::Set& getProperties() const { return properties_; }

    std::string getLabel() const { return properties_.getString(kOfxPropLabel); }
    std::string getParentName() const { return properties_.getString(kOfxParamPropParent); }

protected:
    Property::Set properties_;

private:
    std::string name_;
    std::string type_;
};

// A parameter as the plug-in defined it, with the standard's default
// properties for its type.
class Descriptor : public Base {
public:
    Descriptor(const std::string& type, const std::string& name);
};

// What parameter sets share: the object behind an OfxParamSetHandle.
class SetBase {
public:
    SetBase();
    SetBase(const SetBase&) = delete;
    SetBase& operator=(const SetBase&) = delete;
    virtual ~SetBase();

    OfxParamSetHandle getParamSetHandle() const
    {
        return reinterpret_cast<OfxParamSetHandle>(const_cast<SetBase*>(this));
    }
    static SetBase* FromHandle(OfxParamSetHandle handle);
    Property::Set& getParamSetProperties() { return setProperties_; }

    // The parameter of that name, descriptor or instance.
    virtual Base* findParam(const std::string& name) const = 0;

private:
    Property::Set setProperties_;
};

class SetDescriptor : public SetBase {
public:
    SetDescriptor();
    ~SetDescriptor() override;

    // Defines a parameter: kOfxStatErrUnknown for a type that is not the
    // standard's, kOfxStatErrExists for a name already used.
    OfxStatus paramDefine(const std::string& type, const std::string& name, Descriptor** out);
    const std::vector<Descriptor*>& getParamList() const { return list_; }
    Descriptor* getParam(const std::string& name) const;
    Base* findParam(const std::string& name) const override { return getParam(name); }

private:
    std::vector<std::unique_ptr<Descriptor>> owned_;
    std::vector<Descriptor*> list_;
    std::map<std::string, Descriptor*> byName_;
};

class SetInstance;

// One parameter of an effect instance. Its properties start as a copy of the
// descriptor's; a plug-in may change them, and the hooks below hear of it.
class Instance : public Base, private Property::NotifyHook {
public:
    Instance(Descriptor& descriptor, SetInstance& paramSet);
    ~Instance() override;

    SetInstance& getParamSet() const { return *paramSet_; }
    Descriptor& getDescriptor() const { return *descriptor_; }

    // Told when the plug-in changed the matching property; empty here.
    virtual void setEnabled();
    virtual void setSecret();
    virtual void setLabel();
    virtual void setDisplayRange();
    virtual void setEvaluateOnChange();

    // Copying values between parameters: kOfxStatErrMissingHostFeature here.
    virtual OfxStatus copyFrom(const Instance& other, OfxTime offset, const OfxRangeD* range);
    virtual OfxStatus copyFrom(const Instance& other, OfxTime offset);

private:
    void propertyChanged(const std::string& name) override;

    Descriptor* descriptor_;
    SetInstance* paramSet_;
};

// Keyframe operations; this host keeps no keyframes: every operation answers
// kOfxStatErrMissingHostFeature.
class KeyframeParam {
public:
    virtual ~KeyframeParam();
    virtual OfxStatus getNumKeys(unsigned int& nKeys) const;
    virtual OfxStatus getKeyTime(int nth, OfxTime& time) const;
    virtual OfxStatus getKeyIndex(OfxTime time, int direction, int& index) const;
    virtual OfxStatus deleteKey(OfxTime time);
    virtual OfxStatus deleteAllKeys();
};

// ---- Value classes -------------------------------------------------------------
// Each starts with the descriptor's default and answers kOfxStatOK; the time
// of the "at time" forms is ignored.

class IntegerInstance : public Instance, public KeyframeParam {
public:
    IntegerInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, int& value);
    virtual OfxStatus get(int& value);
    virtual OfxStatus set(OfxTime time, int value);
    virtual OfxStatus set(int value);

protected:
    int storedValue_;
};

class DoubleInstance : public Instance, public KeyframeParam {
public:
    DoubleInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, double& value);
    virtual OfxStatus get(double& value);
    virtual OfxStatus set(OfxTime time, double value);
    virtual OfxStatus set(double value);
    // A value that does not change: derivative 0, integral value × (t2 − t1).
    virtual OfxStatus derive(OfxTime time, double& value);
    virtual OfxStatus integrate(OfxTime time1, OfxTime time2, double& value);

protected:
    double storedValue_;
};

class BooleanInstance : public Instance, public KeyframeParam {
public:
    BooleanInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, bool& value);
    virtual OfxStatus get(bool& value);
    virtual OfxStatus set(OfxTime time, bool value);
    virtual OfxStatus set(bool value);

protected:
    bool storedValue_;
};

class ChoiceInstance : public Instance, public KeyframeParam {
public:
    ChoiceInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, int& value);
    virtual OfxStatus get(int& value);
    virtual OfxStatus set(OfxTime time, int value);
    virtual OfxStatus set(int value);

protected:
    int storedValue_;
};

class RGBAInstance : public Instance, public KeyframeParam {
public:
    RGBAInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, double& r, double& g, double& b, double& a);
    virtual OfxStatus get(double& r, double& g, double& b, double& a);
    virtual OfxStatus set(OfxTime time, double r, double g, double b, double a);
    virtual OfxStatus set(double r, double g, double b, double a);

protected:
    double stored_[4];
};

class RGBInstance : public Instance, public KeyframeParam {
public:
    RGBInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, double& r, double& g, double& b);
    virtual OfxStatus get(double& r, double& g, double& b);
    virtual OfxStatus set(OfxTime time, double r, double g, double b);
    virtual OfxStatus set(double r, double g, double b);

protected:
    double stored_[3];
};

class Double2DInstance : public Instance, public KeyframeParam {
public:
    Double2DInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, double& x, double& y);
    virtual OfxStatus get(double& x, double& y);
    virtual OfxStatus set(OfxTime time, double x, double y);
    virtual OfxStatus set(double x, double y);

protected:
    double stored_[2];
};

class Integer2DInstance : public Instance, public KeyframeParam {
public:
    Integer2DInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, int& x, int& y);
    virtual OfxStatus get(int& x, int& y);
    virtual OfxStatus set(OfxTime time, int x, int y);
    virtual OfxStatus set(int x, int y);

protected:
    int stored_[2];
};

class PushbuttonInstance : public Instance, public KeyframeParam {
public:
    PushbuttonInstance(Descriptor& descriptor, SetInstance& paramSet);
};

class StringInstance : public Instance, public KeyframeParam {
public:
    StringInstance(Descriptor& descriptor, SetInstance& paramSet);
    virtual OfxStatus get(OfxTime time, std::string& value);
    virtual OfxStatus get(std::string& value);
    virtual OfxStatus set(OfxTime time, const char* value);
    virtual OfxStatus set(const char* value);

    // The text handed to a plug-in by the parameter suite stays here until
    // the next read of this parameter.
    std::string& suiteReturnBuffer() { return returned_; }

protected:
    std::string storedValue_;

private:
    std::string returned_;
};

class CustomInstance : public StringInstance {
public:
    CustomInstance(Descriptor& descriptor, SetInstance& paramSet);
};

class GroupInstance : public Instance {
public:
    GroupInstance(Descriptor& descriptor, SetInstance& paramSet);
    // The parameters whose "OfxParamPropParent" names this group, in the order
    // the plug-in defined them.
    std::vector<Instance*> getChildren() const;
};

class PageInstance : public Instance {
public:
    PageInstance(Descriptor& descriptor, SetInstance& paramSet);
    // The parameters named by "OfxParamPropPageChild" that exist.
    std::vector<Instance*> getChildren() const;
};

// The parameters of one effect instance.
class SetInstance : public SetBase {
public:
    SetInstance();
    ~SetInstance() override;

    // Makes one parameter per descriptor, in the descriptors' order, through
    // newParam; kOfxStatFailed when the factory answers none for any.
    OfxStatus populateParams(const SetDescriptor& descriptors);

    // The factory: the base makes the value classes above for the types they
    // cover and none for any other type (3D, parametric).
    virtual std::unique_ptr<Instance> newParam(const std::string& name, Descriptor& descriptor);
    // Edits bracketed by the plug-in; kOfxStatOK here.
    virtual OfxStatus editBegin(const std::string& name);
    virtual OfxStatus editEnd();
    // Told after a plug-in changed a value through the parameter suite.
    virtual void paramChangedByPlugin(Instance& param);

    const std::vector<Instance*>& getParamList() const { return list_; }
    Instance* getParam(const std::string& name) const;
    Base* findParam(const std::string& name) const override { return getParam(name); }
    void addParam(std::unique_ptr<Instance> param);

private:
    std::vector<std::unique_ptr<Instance>> owned_;
    std::vector<Instance*> list_;
    std::map<std::string, Instance*> byName_;
};

// The parameter suite table served to plug-ins.
const OfxParameterSuiteV1* GetSuite();

} // namespace OFX::Host::Param
