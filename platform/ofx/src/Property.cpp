/*
 * Keeps named, typed lists of values that host and plug-in share, and exposes them to the plug-in
 * as a C function table. A Property stores its values in the one vector that matches its type, and
 * a Set keeps its properties sorted by name under one lock. Plug-in calls go from the table
 * through WithSet, which turns the handle into a Set, to the suite methods, which check name, type
 * and range and return a status. Host code uses the typed getters and setters instead, which fall
 * back to zero, empty or false. Suite writes respect the read-only flag and notify a hook; host
 * setters do neither. Typed reads on both sides first run the property's get hook.
 */
#include "platform/ofx/Property.h"

#include "platform/ofx/src/Guard.h"
#include "platform/ofx/src/Handles.h"

#include <algorithm>

namespace OFX::Host::Property {

// The return after the switch covers a value outside the four enumerators, which a cast could
// produce.
const char* TypeName(Type type)
{
    switch (type) {
    case Type::Int: return "int";
    case Type::Double: return "double";
    case Type::String: return "string";
    case Type::Pointer: return "pointer";
    }
    return "int";
}

// Inverse of TypeName. Matching is exact and case-sensitive, and an unknown name leaves the
// caller's type untouched.
bool TypeFromName(std::string_view name, Type& type)
{
    if (name == "int") {
        type = Type::Int;
    } else if (name == "double") {
        type = Type::Double;
    } else if (name == "string") {
        type = Type::String;
    } else if (name == "pointer") {
        type = Type::Pointer;
    } else {
        return false;
    }
    return true;
}

// ---- Property ---------------------------------------------------------------

Property::Property(std::string name, Type type, int dimension, bool readOnly)
    : name_(std::move(name)), type_(type), dimension_(dimension < 0 ? 0 : dimension), readOnly_(readOnly)
{
    // A negative dimension has already become 0, which means a variable number of values. A fixed
    // dimension of 3 starts as three zeros, empty strings or null pointers, while dimension 0
    // starts with none. Taking defaults straight away means reset() works even if no initial
    // values are ever given.
    resize(dimension_);
    keepAsDefault();
}

// Counts the values actually stored, not the declared dimension, so a variable property reports
// its current length.
int Property::count() const
{
    switch (type_) {
    case Type::Int: return static_cast<int>(ints_.size());
    case Type::Double: return static_cast<int>(doubles_.size());
    case Type::String: return static_cast<int>(strings_.size());
    case Type::Pointer: return static_cast<int>(pointers_.size());
    }
    return 0;
}

// Reading out of range, or from a property of another type whose int vector is empty, gives 0
// rather than an error. The other value readers follow the same pattern.
int Property::intValue(int index) const
{
    return index >= 0 && index < static_cast<int>(ints_.size()) ? ints_[index] : 0;
}

double Property::doubleValue(int index) const
{
    return index >= 0 && index < static_cast<int>(doubles_.size()) ? doubles_[index] : 0.0;
}

const std::string& Property::stringValue(int index) const
{
    // The result is a reference, so the fallback must outlive the call; a static string does.
    static const std::string empty;
    return index >= 0 && index < static_cast<int>(strings_.size()) ? strings_[index] : empty;
}

void* Property::pointerValue(int index) const
{
    return index >= 0 && index < static_cast<int>(pointers_.size()) ? pointers_[index] : nullptr;
}

namespace {
// No property of the standard holds more than a handful of values; a wild
// index from a plug-in or a damaged cache file must not allocate gigabytes.
constexpr int kMaxValues = 1 << 16;
} // namespace

// Makes sure a slot exists before a setter writes to it. With a fixed dimension it only checks the
// range. With dimension 0 it grows the list: holding 2 values and asked for index 5, it resizes to
// 6, and slots 2 to 4 get the type's empty value. The highest index accepted is 65535.
bool Property::reserveIndex(int index)
{
    if (index < 0 || index >= kMaxValues) {
        return false;
    }
    if (dimension_ > 0) {
        return index < dimension_;
    }
    if (index >= count()) {
        resize(index + 1);
    }
    return true;
}

// The type is tested before reserveIndex so that a call of the wrong type cannot grow the
// property. The read-only flag is not looked at here; suiteSet does that for plug-in writes.
bool Property::setInt(int index, int value)
{
    if (type_ != Type::Int || !reserveIndex(index)) {
        return false;
    }
    ints_[index] = value;
    return true;
}

bool Property::setDouble(int index, double value)
{
    if (type_ != Type::Double || !reserveIndex(index)) {
        return false;
    }
    doubles_[index] = value;
    return true;
}

bool Property::setString(int index, std::string_view value)
{
    if (type_ != Type::String || !reserveIndex(index)) {
        return false;
    }
    // Assigning keeps the buffer when it is large enough, so a pointer that a
    // plug-in read earlier stays valid when the same text is stored again.
    strings_[index].assign(value);
    return true;
}

bool Property::setPointer(int index, void* value)
{
    if (type_ != Type::Pointer || !reserveIndex(index)) {
        return false;
    }
    pointers_[index] = value;
    return true;
}

// Only the vector of the property's own type ever changes size. A fixed dimension wins over the
// request, so resize(7) on a property of dimension 3 still leaves 3 values. There is no upper
// limit here, so callers must bound the count first, as reserveIndex and suiteSet do.
void Property::resize(int count)
{
    if (count < 0) {
        count = 0;
    }
    if (dimension_ > 0 && count != dimension_) {
        count = dimension_;
    }
    switch (type_) {
    case Type::Int: ints_.resize(count, 0); break;
    case Type::Double: doubles_.resize(count, 0.0); break;
    case Type::String: strings_.resize(count); break;
    case Type::Pointer: pointers_.resize(count, nullptr); break;
    }
}

// Restores the number of values as well as their contents: a variable property with 2 defaults
// that has grown to 5 goes back to 2. The vectors of the other types are empty on both sides, so
// copying all four needs no switch.
void Property::reset()
{
    ints_ = defaultInts_;
    doubles_ = defaultDoubles_;
    strings_ = defaultStrings_;
    pointers_ = defaultPointers_;
}

// Takes a snapshot of the current values for reset(). It must run again after initial values are
// stored, or a reset would bring back the zeros set by the constructor.
void Property::keepAsDefault()
{
    defaultInts_ = ints_;
    defaultDoubles_ = doubles_;
    defaultStrings_ = strings_;
    defaultPointers_ = pointers_;
}

// ---- Set ----------------------------------------------------------------------

Set::Set() { Detail::Live<Set>().add(this); }

Set::Set(const Set& other)
{
    // The contents are copied before the new set is registered, so its handle is not recognised
    // while it is still being filled. The notify hook is not carried over by the copy.
    copyFrom(other);
    Detail::Live<Set>().add(this);
}

// Unregisters before the members are destroyed, so a handle looked up from then on is refused.
Set::~Set() { Detail::Live<Set>().remove(this); }

// A handle is the address of a Set in disguise. It is cast only after being found among the live
// sets, so an unknown or stale handle gives null without being dereferenced.
Set* Set::FromHandle(OfxPropertySetHandle handle)
{
    return Detail::Live<Set>().contains(handle) ? reinterpret_cast<Set*>(handle) : nullptr;
}

// Merges rather than replaces: properties of the same name are overwritten, and those found only
// in this set stay.
void Set::copyFrom(const Set& other)
{
    if (&other == this) {
        return;
    }
    // Locks both mutexes together with deadlock avoidance, so two sets copying from each other at
    // the same time cannot block one another. The self-copy test above keeps the same mutex from
    // being passed twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    properties_.reserve(properties_.size() + other.properties_.size());
    for (const auto& property : other.properties_) {
        auto copy = std::make_unique<Property>(*property);
        // The copy drops the hook, so reading it returns the copied values instead of asking the
        // source's hook for fresh ones.
        copy->setGetHook(nullptr);
        insert(std::move(copy));
    }
}

// Binary search that relies on properties_ being sorted by name, an order insert() maintains. It
// takes no lock, so the caller must hold it.
std::vector<std::unique_ptr<Property>>::const_iterator Set::lowerBound(std::string_view name) const
{
    return std::lower_bound(properties_.begin(), properties_.end(), name,
                            [](const std::unique_ptr<Property>& p, std::string_view n) { return p->name() < n; });
}

// The lower bound is the first name not less than the one sought, so equality must still be
// checked. Runs no hook and takes no lock.
Property* Set::lookup(std::string_view name) const
{
    auto it = lowerBound(name);
    return it != properties_.end() && (*it)->name() == name ? it->get() : nullptr;
}

void Set::reserve(size_t count)
{
    std::lock_guard lock(mutex_);
    properties_.reserve(count);
}

Property& Set::insert(std::unique_ptr<Property> property)
{
    // lowerBound returns a const iterator; going through its offset yields a mutable one, needed
    // to replace the element.
    auto it = properties_.begin() + (lowerBound(property->name()) - properties_.cbegin());
    // A duplicate name replaces the old property and destroys it, along with its values, defaults
    // and get hook. Pointers or references to the old one then dangle. Inserting other names is
    // harmless to them, because the vector moves only the owning pointers, not the properties.
    if (it != properties_.end() && (*it)->name() == property->name()) {
        *it = std::move(property);
        return **it;
    }
    return **properties_.insert(it, std::move(property));
}

Property& Set::createProperty(std::string_view name, Type type, int dimension, bool readOnly)
{
    std::lock_guard lock(mutex_);
    return insert(std::make_unique<Property>(std::string(name), type, dimension, readOnly));
}

// Calls createProperty while already holding the lock, so mutex_ must be one that the same thread
// can lock again. Values beyond a fixed dimension are ignored because setInt refuses them; missing
// ones stay zero. With dimension 3 and values {7}, both contents and defaults become 7, 0, 0.
Property& Set::addInt(std::string_view name, int dimension, std::initializer_list<int> values, bool readOnly)
{
    std::lock_guard lock(mutex_);
    Property& p = createProperty(name, Type::Int, dimension, readOnly);
    int i = 0;
    for (int v : values) {
        p.setInt(i++, v);
    }
    p.keepAsDefault();
    return p;
}

Property& Set::addDouble(std::string_view name, int dimension, std::initializer_list<double> values, bool readOnly)
{
    std::lock_guard lock(mutex_);
    Property& p = createProperty(name, Type::Double, dimension, readOnly);
    int i = 0;
    for (double v : values) {
        p.setDouble(i++, v);
    }
    p.keepAsDefault();
    return p;
}

Property& Set::addString(std::string_view name, int dimension, std::initializer_list<const char*> values, bool readOnly)
{
    std::lock_guard lock(mutex_);
    Property& p = createProperty(name, Type::String, dimension, readOnly);
    int i = 0;
    for (const char* v : values) {
        // A null entry is stored as an empty string, since a string_view cannot be built from a
        // null pointer.
        p.setString(i++, v != nullptr ? v : "");
    }
    p.keepAsDefault();
    return p;
}

// Takes no initial values, so the defaults from the constructor, nulls or an empty list, are
// already right and need no second snapshot.
Property& Set::addPointer(std::string_view name, int dimension, bool readOnly)
{
    return createProperty(name, Type::Pointer, dimension, readOnly);
}

// Does not run the get hook, so the values seen may be older than those from the typed getters.
// The pointer is used after the lock is released and lasts only until the property is replaced or
// the set is destroyed.
Property* Set::find(std::string_view name)
{
    std::lock_guard lock(mutex_);
    return lookup(name);
}

const Property* Set::find(std::string_view name) const { return const_cast<Set*>(this)->find(name); }

// Lets the hook update the property just before it is read. The caller must hold the lock, which
// stays held during the hook. The hook must not recreate this property, since p is used
// afterwards, nor read it through this set's getters, which would call the hook again without end.
Property* Set::findRefreshed(std::string_view name) const
{
    Property* p = lookup(name);
    if (p == nullptr) {
        return nullptr;
    }
    if (GetHook* hook = p->getHook()) {
        hook->refreshProperty(*p);
    }
    return p;
}

int Set::getInt(std::string_view name, int index) const
{
    std::lock_guard lock(mutex_);
    const Property* p = findRefreshed(name);
    return p != nullptr && p->type() == Type::Int ? p->intValue(index) : 0;
}

double Set::getDouble(std::string_view name, int index) const
{
    std::lock_guard lock(mutex_);
    const Property* p = findRefreshed(name);
    return p != nullptr && p->type() == Type::Double ? p->doubleValue(index) : 0.0;
}

// Returns a copy, so the text remains usable after the lock is released, unlike the pointer that
// suiteGet hands out.
std::string Set::getString(std::string_view name, int index) const
{
    std::lock_guard lock(mutex_);
    const Property* p = findRefreshed(name);
    return p != nullptr && p->type() == Type::String ? p->stringValue(index) : std::string();
}

void* Set::getPointer(std::string_view name, int index) const
{
    std::lock_guard lock(mutex_);
    const Property* p = findRefreshed(name);
    return p != nullptr && p->type() == Type::Pointer ? p->pointerValue(index) : nullptr;
}

// Refreshes first because a hook may change how many values a variable property holds.
int Set::getDimension(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    const Property* p = findRefreshed(name);
    return p != nullptr ? p->count() : 0;
}

std::vector<std::string> Set::getStrings(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    const Property* p = findRefreshed(name);
    if (p != nullptr && p->type() == Type::String) {
        for (int i = 0; i < p->count(); ++i) {
            out.push_back(p->stringValue(i));
        }
    }
    return out;
}

// Host-side write: it works on read-only properties and does not call the notify hook. It returns
// false for an unknown name, a different type or a refused index, and never creates a property.
bool Set::setInt(std::string_view name, int index, int value)
{
    std::lock_guard lock(mutex_);
    Property* p = find(name);
    return p != nullptr && p->setInt(index, value);
}

bool Set::setDouble(std::string_view name, int index, double value)
{
    std::lock_guard lock(mutex_);
    Property* p = find(name);
    return p != nullptr && p->setDouble(index, value);
}

bool Set::setString(std::string_view name, int index, const std::string& value)
{
    std::lock_guard lock(mutex_);
    Property* p = find(name);
    return p != nullptr && p->setString(index, value);
}

bool Set::setPointer(std::string_view name, int index, void* value)
{
    std::lock_guard lock(mutex_);
    Property* p = find(name);
    return p != nullptr && p->setPointer(index, value);
}

// Does nothing if the name is unknown, so the property must be created first. Creating it again
// later loses the hook.
void Set::setGetHook(std::string_view name, GetHook* hook)
{
    if (Property* p = find(name)) {
        p->setGetHook(hook);
    }
}

// ---- Plug-in side ---------------------------------------------------------------

OfxStatus Set::suiteSet(const char* name, Type type, int index, int count, const void* values)
{
    NotifyHook* notify = nullptr;
    std::string changed;
    {
        std::lock_guard lock(mutex_);
        if (name == nullptr) {
            return kOfxStatErrUnknown;
        }
        Property* found = lookup(name);
        if (found == nullptr) {
            return kOfxStatErrUnknown;
        }
        Property& p = *found;
        if (p.type() != type || p.readOnly()) {
            return kOfxStatErrValue;
        }
        if (values == nullptr && count > 0) {
            return kOfxStatErrValue;
        }
        const bool single = index >= 0;
        const int first = single ? index : 0;
        const int n = single ? 1 : count;
        // For a fixed dimension of 3, index 2 passes because 2 + 1 is 3, and index 3 fails because
        // 3 + 1 is 4. A bulk write shorter than a fixed dimension is allowed and leaves the
        // remaining values as they were.
        if (n < 0 || n > kMaxValues || (p.dimension() > 0 && first + n > p.dimension())) {
            return kOfxStatErrBadIndex;
        }
        // A bulk write sets the length of a variable property, shrinking it if need be: writing 2
        // values over 4 leaves 2, and a count of 0 empties it. A single write can only extend it.
        if (!single && p.dimension() == 0) {
            p.resize(n);
        }
        for (int i = 0; i < n; ++i) {
            bool ok = false;
            switch (type) {
            case Type::Int: ok = p.setInt(first + i, static_cast<const int*>(values)[i]); break;
            case Type::Double: ok = p.setDouble(first + i, static_cast<const double*>(values)[i]); break;
            case Type::String: {
                const char* s = static_cast<const char* const*>(values)[i];
                ok = p.setString(first + i, s != nullptr ? s : "");
                break;
            }
            case Type::Pointer: ok = p.setPointer(first + i, static_cast<void* const*>(values)[i]); break;
            }
            // A single index of 65536 or more on a variable property gets past the range check
            // above and is refused here by reserveIndex.
            if (!ok) {
                return kOfxStatErrBadIndex;
            }
        }
        // The hook and the name are copied under the lock because the property may be replaced
        // once it is released.
        notify = notifyHook_;
        if (notify != nullptr) {
            changed = p.name();
        }
    }
    // Called after this method's lock is released, so the hook does not keep other threads out of
    // the set while it runs.
    if (notify != nullptr) {
        notify->propertyChanged(changed);
    }
    return kOfxStatOK;
}

// Counterpart of suiteSet with the same single and bulk forms, but it runs the get hook before
// checking type and range. A null output is accepted only with a count of 0.
OfxStatus Set::suiteGet(const char* name, Type type, int index, int count, void* out)
{
    std::lock_guard lock(mutex_);
    if (name == nullptr) {
        return kOfxStatErrUnknown;
    }
    Property* p = findRefreshed(name);
    if (p == nullptr) {
        return kOfxStatErrUnknown;
    }
    if (p->type() != type || (out == nullptr && count != 0)) {
        return kOfxStatErrValue;
    }
    const bool single = index >= 0;
    const int first = single ? index : 0;
    const int n = single ? 1 : count;
    // The limit is the number of values stored now, not the declared dimension. Asking for 3
    // values when 2 are stored is an error and writes nothing, rather than returning a partial
    // result.
    if (n < 0 || first + n > p->count()) {
        return kOfxStatErrBadIndex;
    }
    for (int i = 0; i < n; ++i) {
        switch (type) {
        case Type::Int: static_cast<int*>(out)[i] = p->intValue(first + i); break;
        case Type::Double: static_cast<double*>(out)[i] = p->doubleValue(first + i); break;
        // Hands out a pointer into the property's own string, not a copy. The plug-in must not
        // free it, and it can become invalid when a later write changes the text or the property
        // is resized or replaced.
        case Type::String: static_cast<char**>(out)[i] = const_cast<char*>(p->stringValue(first + i).c_str()); break;
        case Type::Pointer: static_cast<void**>(out)[i] = p->pointerValue(first + i); break;
        }
    }
    return kOfxStatOK;
}

// Read-only properties are refused, as in suiteSet. The notify hook runs after the unlock, even if
// the values already matched their defaults.
OfxStatus Set::suiteReset(const char* name)
{
    NotifyHook* notify = nullptr;
    std::string changed;
    {
        std::lock_guard lock(mutex_);
        if (name == nullptr) {
            return kOfxStatErrUnknown;
        }
        Property* p = lookup(name);
        if (p == nullptr) {
            return kOfxStatErrUnknown;
        }
        if (p->readOnly()) {
            return kOfxStatErrValue;
        }
        p->reset();
        notify = notifyHook_;
        changed = p->name();
    }
    if (notify != nullptr) {
        notify->propertyChanged(changed);
    }
    return kOfxStatOK;
}

OfxStatus Set::suiteGetDimension(const char* name, int* count)
{
    std::lock_guard lock(mutex_);
    if (name == nullptr) {
        return kOfxStatErrUnknown;
    }
    Property* p = findRefreshed(name);
    if (p == nullptr) {
        return kOfxStatErrUnknown;
    }
    if (count == nullptr) {
        return kOfxStatErrValue;
    }
    *count = p->count();
    return kOfxStatOK;
}

// ---- The suite table ---------------------------------------------------------------

namespace {

// Shared entry path for the suite functions. The handle is resolved inside the guarded call, and a
// handle that matches no live set yields a bad-handle status before body runs.
template <class F> OfxStatus WithSet(OfxPropertySetHandle handle, const char* where, F&& body)
{
    return Detail::SuiteGuard(where, [&]() -> OfxStatus {
        Set* set = Set::FromHandle(handle);
        if (set == nullptr) {
            return kOfxStatErrBadHandle;
        }
        return body(*set);
    });
}

OfxStatus PropSetPointer(OfxPropertySetHandle h, const char* property, int index, void* value)
{
    // Negative indices must be stopped here because suiteSet reads them as the bulk form: an index
    // of -1 would otherwise write slot 0 and, on a variable property, cut it to one value. The
    // other single-value setters and getters need the same test.
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    // Passing the address of the parameter makes the single value look like an array of one, the
    // layout suiteSet expects.
    return WithSet(h, "propSetPointer", [&](Set& s) { return s.suiteSet(property, Type::Pointer, index, 1, &value); });
}

OfxStatus PropSetString(OfxPropertySetHandle h, const char* property, int index, const char* value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propSetString", [&](Set& s) { return s.suiteSet(property, Type::String, index, 1, &value); });
}

OfxStatus PropSetDouble(OfxPropertySetHandle h, const char* property, int index, double value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propSetDouble", [&](Set& s) { return s.suiteSet(property, Type::Double, index, 1, &value); });
}

OfxStatus PropSetInt(OfxPropertySetHandle h, const char* property, int index, int value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propSetInt", [&](Set& s) { return s.suiteSet(property, Type::Int, index, 1, &value); });
}

OfxStatus PropSetPointerN(OfxPropertySetHandle h, const char* property, int count, void* const* value)
{
    // The -1 selects the bulk form, in which count is the number of elements in value.
    return WithSet(h, "propSetPointerN", [&](Set& s) { return s.suiteSet(property, Type::Pointer, -1, count, value); });
}

OfxStatus PropSetStringN(OfxPropertySetHandle h, const char* property, int count, const char* const* value)
{
    return WithSet(h, "propSetStringN", [&](Set& s) { return s.suiteSet(property, Type::String, -1, count, value); });
}

OfxStatus PropSetDoubleN(OfxPropertySetHandle h, const char* property, int count, const double* value)
{
    return WithSet(h, "propSetDoubleN", [&](Set& s) { return s.suiteSet(property, Type::Double, -1, count, value); });
}

OfxStatus PropSetIntN(OfxPropertySetHandle h, const char* property, int count, const int* value)
{
    return WithSet(h, "propSetIntN", [&](Set& s) { return s.suiteSet(property, Type::Int, -1, count, value); });
}

OfxStatus PropGetPointer(OfxPropertySetHandle h, const char* property, int index, void** value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propGetPointer", [&](Set& s) { return s.suiteGet(property, Type::Pointer, index, 1, value); });
}

OfxStatus PropGetString(OfxPropertySetHandle h, const char* property, int index, char** value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propGetString", [&](Set& s) { return s.suiteGet(property, Type::String, index, 1, value); });
}

OfxStatus PropGetDouble(OfxPropertySetHandle h, const char* property, int index, double* value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propGetDouble", [&](Set& s) { return s.suiteGet(property, Type::Double, index, 1, value); });
}

OfxStatus PropGetInt(OfxPropertySetHandle h, const char* property, int index, int* value)
{
    if (index < 0) {
        return kOfxStatErrBadIndex;
    }
    return WithSet(h, "propGetInt", [&](Set& s) { return s.suiteGet(property, Type::Int, index, 1, value); });
}

OfxStatus PropGetPointerN(OfxPropertySetHandle h, const char* property, int count, void** value)
{
    return WithSet(h, "propGetPointerN", [&](Set& s) { return s.suiteGet(property, Type::Pointer, -1, count, value); });
}

OfxStatus PropGetStringN(OfxPropertySetHandle h, const char* property, int count, char** value)
{
    return WithSet(h, "propGetStringN", [&](Set& s) { return s.suiteGet(property, Type::String, -1, count, value); });
}

OfxStatus PropGetDoubleN(OfxPropertySetHandle h, const char* property, int count, double* value)
{
    return WithSet(h, "propGetDoubleN", [&](Set& s) { return s.suiteGet(property, Type::Double, -1, count, value); });
}

OfxStatus PropGetIntN(OfxPropertySetHandle h, const char* property, int count, int* value)
{
    return WithSet(h, "propGetIntN", [&](Set& s) { return s.suiteGet(property, Type::Int, -1, count, value); });
}

OfxStatus PropReset(OfxPropertySetHandle h, const char* property)
{
    return WithSet(h, "propReset", [&](Set& s) { return s.suiteReset(property); });
}

OfxStatus PropGetDimension(OfxPropertySetHandle h, const char* property, int* count)
{
    return WithSet(h, "propGetDimension", [&](Set& s) { return s.suiteGetDimension(property, count); });
}

// Filled by position, so the order must match the fields of OfxPropertySuiteV1. The compiler will
// not catch every mix-up: PropGetInt and PropGetIntN, for example, have the same signature and
// could be swapped unnoticed.
const OfxPropertySuiteV1 kSuite = {
    PropSetPointer,  PropSetString,  PropSetDouble,  PropSetInt,    PropSetPointerN, PropSetStringN,
    PropSetDoubleN,  PropSetIntN,    PropGetPointer, PropGetString, PropGetDouble,   PropGetInt,
    PropGetPointerN, PropGetStringN, PropGetDoubleN, PropGetIntN,   PropReset,       PropGetDimension,
};

} // namespace

// The table is a constant with static storage, so the caller may keep the pointer and must not
// free it.
const OfxPropertySuiteV1* GetSuite() { return &kSuite; }

} // namespace OFX::Host::Property
