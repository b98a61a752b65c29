// Property sets: the typed, named, multi-valued properties behind every
// OpenFX handle (host, descriptors, instances, clips, images, parameters,
// action arguments), and the plug-in side operations of the property suite.
#pragma once

#include "platform/ofx/OfxAbi.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace OFX::Host::Property {

enum class Type { Int, Double, String, Pointer };

// "int", "double", "string" or "pointer": the names the plug-in cache uses.
const char* TypeName(Type type);
bool TypeFromName(std::string_view name, Type& type);

class Property;

// Asked to refresh a property's values just before they are read, for values
// that the host's state decides rather than the stored ones.
class GetHook {
public:
    virtual void refreshProperty(Property& property) = 0;

protected:
    ~GetHook() = default;
};

// Told after a plug-in changed a property through the property suite.
class NotifyHook {
public:
    virtual void propertyChanged(const std::string& name) = 0;

protected:
    ~NotifyHook() = default;
};

class Property {
public:
    // dimension 0 means a variable number of values.
    Property(std::string name, Type type, int dimension, bool readOnly);

    const std::string& name() const { return name_; }
    Type type() const { return type_; }
    int dimension() const { return dimension_; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    GetHook* getHook() const { return getHook_; }
    void setGetHook(GetHook* hook) { getHook_ = hook; }

    // Number of values held now.
    int count() const;

    // Values by index; an index past the end reads as the type's zero.
    int intValue(int index) const;
    double doubleValue(int index) const;
    const std::string& stringValue(int index) const;
    void* pointerValue(int index) const;

    // Store a value; a variable-length property grows to hold the index,
    // a fixed one refuses an index at or past its dimension (false).
    bool setInt(int index, int value);
    bool setDouble(int index, double value);
    bool setString(int index, std::string_view value);
    bool setPointer(int index, void* value);

    // Number of values, padding with zeros or cutting (variable length only).
    void resize(int count);
    // Back to the values the property was created with.
    void reset();
    // The current values become the ones reset() restores.
    void keepAsDefault();

private:
    bool reserveIndex(int index);

    std::string name_;
    Type type_;
    int dimension_;
    bool readOnly_;
    GetHook* getHook_ = nullptr;
    std::vector<int> ints_;
    std::vector<double> doubles_;
    std::vector<std::string> strings_;
    std::vector<void*> pointers_;
    std::vector<int> defaultInts_;
    std::vector<double> defaultDoubles_;
    std::vector<std::string> defaultStrings_;
    std::vector<void*> defaultPointers_;
};

// A set of properties, the object behind an OfxPropertySetHandle. Every
// operation takes the set's recursive lock, so plug-ins may read a set from
// several render threads while the host changes it.
class Set {
public:
    Set();
    // Copies the properties with their values and defaults, not the hooks.
    Set(const Set& other);
    Set& operator=(const Set&) = delete;
    virtual ~Set();

    OfxPropertySetHandle handle() const { return reinterpret_cast<OfxPropertySetHandle>(const_cast<Set*>(this)); }
    // The live set behind a handle, or null for a null or foreign handle.
    static Set* FromHandle(OfxPropertySetHandle handle);

    // Creation by the host. An existing property of the same name is replaced.
    Property& createProperty(std::string_view name, Type type, int dimension, bool readOnly = false);
    Property& addInt(std::string_view name, int dimension, std::initializer_list<int> values, bool readOnly = false);
    Property& addDouble(std::string_view name, int dimension, std::initializer_list<double> values,
                        bool readOnly = false);
    Property& addString(std::string_view name, int dimension, std::initializer_list<const char*> values,
                        bool readOnly = false);
    Property& addPointer(std::string_view name, int dimension, bool readOnly = false);

    Property* find(std::string_view name);
    const Property* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }

    // Host-side reads: a missing property, a wrong type or an index past the
    // end reads as the zero of the type. Get hooks apply.
    int getInt(std::string_view name, int index = 0) const;
    double getDouble(std::string_view name, int index = 0) const;
    std::string getString(std::string_view name, int index = 0) const;
    void* getPointer(std::string_view name, int index = 0) const;
    int getDimension(std::string_view name) const;
    std::vector<std::string> getStrings(std::string_view name) const;

    // Host-side writes ignore the read-only flag; false when the property is
    // missing, of another type, or the index is past a fixed dimension.
    bool setInt(std::string_view name, int index, int value);
    bool setDouble(std::string_view name, int index, double value);
    bool setString(std::string_view name, int index, const std::string& value);
    bool setPointer(std::string_view name, int index, void* value);

    void setGetHook(std::string_view name, GetHook* hook);
    void setNotifyHook(NotifyHook* hook) { notifyHook_ = hook; }

    // Visits every property in ascending byte order of the names.
    template <class F> void forEach(F&& visit) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& property : properties_) {
            visit(*property);
        }
    }
    // Copies every property of the other set into this one (replacing those
    // of the same name).
    void copyFrom(const Set& other);
    // Room for that many properties without moving the list again.
    void reserve(size_t count);

    std::recursive_mutex& mutex() const { return mutex_; }

    // Plug-in side operations of the property suite, with the standard's
    // status codes. 'values' points at ints, doubles, const char* or void*
    // according to the type; 'out' at int, double, char* or void* slots.
    OfxStatus suiteSet(const char* name, Type type, int index, int count, const void* values);
    OfxStatus suiteGet(const char* name, Type type, int index, int count, void* out);
    OfxStatus suiteReset(const char* name);
    OfxStatus suiteGetDimension(const char* name, int* count);

private:
    Property* findRefreshed(std::string_view name) const;
    Property& insert(std::unique_ptr<Property> property);
    std::vector<std::unique_ptr<Property>>::const_iterator lowerBound(std::string_view name) const;
    Property* lookup(std::string_view name) const;

    mutable std::recursive_mutex mutex_;
    // In ascending byte order of the names: a few dozen properties at most,
    // searched by halving.
    std::vector<std::unique_ptr<Property>> properties_;
    NotifyHook* notifyHook_ = nullptr;
};

// The property suite table served to plug-ins.
const OfxPropertySuiteV1* GetSuite();

} // namespace OFX::Host::Property
